// Interpreter and compiler speed: a compute-heavy module (a loop with a
// call, loads and stores, integer and float arithmetic) run interpreted and,
// on a 32-bit PowerPC host, compiled, against the same algorithm in C++.
// Reports bytecode instructions per second; BM_CompiledSpeedUp runs the two
// modes side by side and reports the ratio; BM_Compile the time to compile
// the module. The native loop's count comes through an opaque value and
// its result is kept, so the compiler can neither fold nor drop it; the
// interpreted loop's time over the native one is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench_ratio.h"
#include "tools/tools.h"
#include "vm/vm_local.h"

namespace {

// The benchmark loop, with or without its float work. Without it, the loop
// is integer code, where the emulator that runs the PowerPC build is close
// to the real processor's speed.
std::string LoopModule(bool floats)
{
	std::string s = R"(
	.equ COUNT 52          ; the entry's first argument after enter 40
entry:
	enter 40
)";
	if (floats)
		s += R"(
	const arr              ; arr = {} (zeros is never written)
	const zeros
	block_copy 256
)";
	s += R"(
	local 16
	const 0
	store4                 ; i = 0
	local 20
	const 0
	store4                 ; acc = 0
)";
	if (floats)
		s += R"(
	local 24
	const 0.0
	store4                 ; f = 0
)";
	s += R"(
	const test
	jump
loop:
	local 20               ; acc = mix(acc, i)
	local 20
	load4
	arg 8
	local 16
	load4
	arg 12
	const mix
	call
	store4
	const arr              ; arr[i & 63] += acc
	local 16
	load4
	const 63
	band
	const 2
	lsh
	add
	const arr
	local 16
	load4
	const 63
	band
	const 2
	lsh
	add
	load4
	local 20
	load4
	add
	store4
)";
	if (floats)
		s += R"(
	local 24               ; f += (float)(i & 255) * 0.5
	local 24
	load4
	local 16
	load4
	const 255
	band
	cvif
	const 0.5
	mulf
	addf
	store4
)";
	s += R"(
	local 16               ; i++
	local 16
	load4
	const 1
	add
	store4
test:
	local 16
	load4
	local COUNT
	load4
	lti loop
loop_end:
	local 20               ; acc + arr[5] (+ (int)f)
	load4
	const arr+20
	load4
	add
)";
	if (floats)
		s += R"(
	local 24
	load4
	cvfi
	add
)";
	s += R"(
	leave 40
mix:                       ; (a * 31 + b) ^ (b >> 3)
	enter 8
	local 16
	load4
	const 31
	muli
	local 20
	load4
	add
	local 20
	load4
	const 3
	rshi
	bxor
	leave 8
mix_end:
	.bss
arr: .space 256
)";
	if (floats)
		s += "zeros: .space 256\n";
	return s;
}

int32_t Mix(int32_t a, int32_t b)
{
	return int32_t((uint32_t(a) * 31u + uint32_t(b)) ^ uint32_t(b >> 3));
}

// The module's algorithm in C++.
template <bool kFloats> __attribute__((noinline)) int32_t Native(int32_t count)
{
	int32_t arr[64] = {};
	int32_t acc = 0;
	float f = 0;
	for (int32_t i = 0; i < count; i++) {
		acc = Mix(acc, i);
		arr[i & 63] = int32_t(uint32_t(arr[i & 63]) + uint32_t(acc));
		if constexpr (kFloats)
			f += float(i & 255) * 0.5f;
	}
	uint32_t result = uint32_t(acc) + uint32_t(arr[5]);
	if constexpr (kFloats)
		result += uint32_t(int32_t(f));
	return int32_t(result);
}

int32_t NoSystemCalls(int32_t *)
{
	return 0;
}

constexpr int32_t kCount = 100000;

struct ModuleDef {
	std::string source;
	int32_t (*native)(int32_t count);
};

// Argument 0 of the benchmarks: the loop with float work, 1: integer only.
const ModuleDef kModules[] = {{LoopModule(true), Native<true>}, {LoopModule(false), Native<false>}};

// The module of a benchmark run, interpreted and (on a host with the
// compiler) compiled, taken down again when the run ends: the hunk and
// the three module slots are shared by all benchmarks.
struct Loaded {
	vm_t *vm = nullptr;
	vm_t *compiled = nullptr;  // none where it would be interpreted
	int64_t perIteration = 0;
	int32_t expected = 0;
	std::vector<uint8_t> file;

	explicit Loaded(const ModuleDef &def)
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		VM_Init();
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(def.source);
		if (!out.ok)
			return;
		file = out.drvm;
		perIteration = (out.labels["loop_end"] - out.labels["loop"]) + (out.labels["mix_end"] - out.labels["mix"]);
		expected = def.native(kCount);
		vm = VM_CreateFromMemory("bench", file.data(), int32_t(file.size()), NoSystemCalls, VMI_BYTECODE);
		vm_t *c = VM_CreateFromMemory("bench_compiled", file.data(), int32_t(file.size()), NoSystemCalls,
		                              VMI_COMPILED);
		if (c && c->compiled)
			compiled = c;
	}
	~Loaded()
	{
		VM_Clear();
		Hunk_Clear();
	}
	Loaded(const Loaded &) = delete;
	Loaded &operator=(const Loaded &) = delete;
};

void SetRates(benchmark::State &state, const Loaded &m)
{
	state.counters["instructions/s"] =
	    benchmark::Counter(double(m.perIteration) * kCount * double(state.iterations()), benchmark::Counter::kIsRate);
	state.counters["loops/s"] = benchmark::Counter(double(kCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Times one mode's calls of the loop once its result is checked against
// the C++ version.
void TimeLoop(benchmark::State &state, const Loaded &m, vm_t *vm, const char *missing, const char *differs)
{
	if (!vm) {
		state.SkipWithError(missing);
		return;
	}
	if (VM_Call(vm, 0, kCount) != m.expected) {
		state.SkipWithError(differs);
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(VM_Call(vm, 0, kCount));
	SetRates(state, m);
}

void BM_InterpretedLoop(benchmark::State &state)
{
	Loaded m(kModules[state.range(0)]);
	TimeLoop(state, m, m.vm, "the benchmark module did not load", "interpreted and native results differ");
}
BENCHMARK(BM_InterpretedLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NativeLoop(benchmark::State &state)
{
	int32_t count = kCount;
	int32_t (*native)(int32_t) = kModules[state.range(0)].native;
	for (auto _ : state) {
		benchmark::DoNotOptimize(count);
		benchmark::DoNotOptimize(native(count));
	}
	state.counters["loops/s"] = benchmark::Counter(double(kCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CompiledLoop(benchmark::State &state)
{
	Loaded m(kModules[state.range(0)]);
	TimeLoop(state, m, m.compiled, "no compiler on this host", "compiled and native results differ");
}
BENCHMARK(BM_CompiledLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One interpreted and one compiled call per iteration, timed apart.
void BM_CompiledSpeedUp(benchmark::State &state)
{
	Loaded m(kModules[state.range(0)]);
	if (!m.compiled) {
		state.SkipWithError("no compiler on this host");
		return;
	}
	using Clock = std::chrono::steady_clock;
	double interpreted = 0, compiled = 0;
	for (auto _ : state) {
		Clock::time_point t0 = Clock::now();
		benchmark::DoNotOptimize(VM_Call(m.vm, 0, kCount));
		Clock::time_point t1 = Clock::now();
		benchmark::DoNotOptimize(VM_Call(m.compiled, 0, kCount));
		Clock::time_point t2 = Clock::now();
		interpreted += std::chrono::duration<double, std::milli>(t1 - t0).count();
		compiled += std::chrono::duration<double, std::milli>(t2 - t1).count();
	}
	double n = double(state.iterations());
	state.counters["interpreted_ms"] = interpreted / n;
	state.counters["compiled_ms"] = compiled / n;
	state.counters["speed_up"] = compiled > 0 ? interpreted / compiled : 0;
}
BENCHMARK(BM_CompiledSpeedUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Compiling the module, into ordinary memory (so on every host): the image
// takes over the interpreted copy's table of instruction positions, which
// is not called again.
void BM_Compile(benchmark::State &state)
{
	Loaded m(kModules[state.range(0)]);
	if (!m.vm) {
		state.SkipWithError("the benchmark module did not load");
		return;
	}
	vmHeader_t header;
	VM_LoadDRVMBuffer(m.vm, "vm/bench.drvm", m.file.data(), int32_t(m.file.size()), false, &header);
	std::vector<uint32_t> image;
	for (auto _ : state)
		VM_CompileImage(m.vm, &header, &image);
	state.counters["image_bytes"] = double(image.size() * 4);
	state.counters["instructions"] = double(m.vm->instructionCount);
}
BENCHMARK(BM_Compile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	bench_ratio::RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatio("BM_InterpretedLoop/0", "BM_NativeLoop/0");
	reporter.PrintRatio("BM_InterpretedLoop/1", "BM_NativeLoop/1");
	reporter.PrintRatio("BM_CompiledLoop/0", "BM_NativeLoop/0");
	reporter.PrintRatio("BM_CompiledLoop/1", "BM_NativeLoop/1");
	benchmark::Shutdown();
	return 0;
}
