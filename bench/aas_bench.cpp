// Area-file loading on a generated file of 50 000 box areas, in its three
// costs: reading the lumps, converting them to host order and checking
// every count, index and range. The file is served from memory, so disk
// speed plays no part; the checks should cost no more than the reading.
// On a little-endian host the conversion has nothing to do.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

std::vector<uint8_t> &GeneratedFile()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::AasFileDesc d;
	// a 50 x 50 x 20 block of rooms in 125 clusters, each room walking to
	// the next one along x
	for (int z = 0; z < 20; z++)
		for (int y = 0; y < 50; y++)
			for (int x = 0; x < 50; x++) {
				kvjw_tools::AasBoxDesc b;
				const float lo[3] = {x * 64.0f, y * 64.0f, z * 96.0f};
				for (int i = 0; i < 3; i++) {
					b.mins[i] = lo[i];
					b.maxs[i] = lo[i] + (i == 2 ? 96.0f : 64.0f);
				}
				b.cluster = 1 + (x / 10) + 5 * (y / 10) + 25 * (z / 4);
				d.areas.push_back(b);
				int n = int(d.areas.size());
				if (x > 0) {
					kvjw_tools::AasReachDesc r;
					r.from = n - 1;
					r.to = n;
					d.reachabilities.push_back(r);
				}
			}
	file = kvjw_tools::BuildAasFile(d);
	return file;
}

void Prepare()
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	bench_aas::ServeFile(GeneratedFile());
}

void LoadOnce()
{
	AAS_DumpAASData();
	Hunk_Clear();
	if (AAS_LoadAASFile("maps/generated.aas") != 0)
		abort();
}

void BM_AasLoadWhole(benchmark::State &state)
{
	Prepare();
	for (auto _ : state)
		LoadOnce();
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GeneratedFile().size()));
}
BENCHMARK(BM_AasLoadWhole)->Unit(benchmark::kMillisecond);

// The lumps read into their blocks as the reader does, nothing else.
void BM_AasReadLumps(benchmark::State &state)
{
	Prepare();
	const std::vector<uint8_t> &file = GeneratedFile();
	for (auto _ : state) {
		Hunk_Clear();
		FileHandle f;
		bench_aas::Open("", &f, 0);
		for (int lump = 0; lump < AAS_NUM_LUMPS; lump++) {
			int ofs, len;
			kvjw_tools::AasLumpRange(file, lump, &ofs, &len);
			void *block = GetClearedHunkMemory(len + 1);
			bench_aas::Seek(f, ofs, 0);
			bench_aas::Read(block, len, f);
			benchmark::DoNotOptimize(block);
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_AasReadLumps)->Unit(benchmark::kMillisecond);

void BM_AasByteOrder(benchmark::State &state)
{
	Prepare();
	LoadOnce();
	for (auto _ : state) {
		AAS_SwapAASData();
		benchmark::ClobberMemory();
	}
	AAS_DumpAASData();
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GeneratedFile().size()));
}
BENCHMARK(BM_AasByteOrder)->Unit(benchmark::kMillisecond);

void BM_AasValidate(benchmark::State &state)
{
	Prepare();
	LoadOnce();
	for (auto _ : state)
		if (!AAS_ValidateAASData("maps/generated.aas"))
			abort();
	AAS_DumpAASData();
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GeneratedFile().size()));
}
BENCHMARK(BM_AasValidate)->Unit(benchmark::kMillisecond);

} // namespace
