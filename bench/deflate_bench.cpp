// DEFLATE decoding and MD5 digests: the engine's against zlib's inflate and
// OpenSSL's MD5 on the same few megabytes of mixed text and binary data,
// and DEFLATE again on many small streams like an archive's entries (most
// are a few kilobytes), each decoded on its own. Prints the
// engine/reference time ratio of each pair at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench_ratio.h"
#include "core/core_local.h"

namespace {

using Bytes = std::vector<byte>;

// Shader-like text, model-like binary, runs and repeats, about 4 MB.
const Bytes &Data()
{
	// Built on the first call and kept for the whole run. The fixed seed gives the same bytes each
	// time, so both sides of a pair, and separate runs, work on identical input.
	static Bytes b = [] {
		Bytes d;
		std::mt19937 rng(42);
		static const char *words[] = {"textures/base_wall/", "{\n\tmap $lightmap\n\trgbGen identity\n}\n",
			"blendFunc GL_DST_COLOR GL_ZERO\n", "surfaceparm nomarks\n", "models/players/", "0.25 0.5 1.0 "};
		// Whole pieces are appended until the size reaches 4,194,304 bytes, so the last one may
		// run a little past it.
		while (d.size() < 4u << 20) {
			switch (rng() % 5) {
			case 0:
			case 1: {
				const char *w = words[rng() % 6];
				d.insert(d.end(), w, w + strlen(w));
				break;
			}
			case 2: // vertex-like floats: similar, not equal
				for (int i = 0; i < 64; i++) {
					float f = float(rng() % 1000) * 0.125f;
					byte raw[4];
					memcpy(raw, &f, 4);
					d.insert(d.end(), raw, raw + 4);
				}
				break;
			case 3: // noise
				for (int i = 0; i < 128; i++)
					d.push_back(byte(rng()));
				break;
			default:
				// With at least 5,001 bytes present, from is 1,001 or more and cannot wrap below
				// zero. Before that this case adds nothing and the loop draws again.
				if (d.size() > 5000) {
					size_t from = d.size() - 1 - rng() % 4000;
					size_t n = 20 + rng() % 200;
					// d grows by one with each push, so the index stays at from + i and names a
					// byte that already exists. When the distance back is shorter than n, the copy
					// reads bytes it has just written: with a distance of 1 the last byte is
					// repeated 20 to 219 times, a run that DEFLATE codes as an overlapping match.
					for (size_t i = 0; i < n; i++)
						d.push_back(d[from + i % (d.size() - from)]);
				}
			}
		}
		return d;
	}();
	return b;
}

const Bytes &Packed()
{
	static Bytes p = [] {
		const Bytes &d = Data();
		z_stream z = {};
		// Negative window bits make a raw DEFLATE stream with no zlib header or checksum, the form
		// puff reads. The inflate calls below must pass the same -15.
		deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
		// deflateBound gives the worst-case size, so one deflate call with Z_FINISH completes the
		// stream. The buffer is then cut to the bytes really written.
		Bytes out(deflateBound(&z, uLong(d.size())));
		z.next_in = const_cast<byte *>(d.data());
		z.avail_in = uInt(d.size());
		z.next_out = out.data();
		z.avail_out = uInt(out.size());
		deflate(&z, Z_FINISH);
		out.resize(z.total_out);
		deflateEnd(&z);
		return out;
	}();
	return p;
}

void BM_PuffDecode(benchmark::State &state)
{
	const Bytes &packed = Packed();
	Bytes out(Data().size());
	for (auto _ : state) {
		// Both lengths go in by pointer and puff may change them, so they are set afresh for each
		// pass: the room in the output and the bytes of input.
		uint32_t destlen = uint32_t(out.size()), srclen = uint32_t(packed.size());
		if (puff(out.data(), &destlen, packed.data(), &srclen) != 0 || out != Data())
			state.SkipWithError("puff failed");
		benchmark::DoNotOptimize(out.data());
	}
	// The rate counts decompressed bytes, as in the zlib benchmark, so the two can be compared
	// directly.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_ZlibInflate(benchmark::State &state)
{
	const Bytes &packed = Packed();
	Bytes out(Data().size());
	for (auto _ : state) {
		z_stream z = {};
		// Setting up and ending the stream are timed too, since the state cannot decode a second
		// stream without a reset.
		inflateInit2(&z, -15);
		z.next_in = const_cast<byte *>(packed.data());
		z.avail_in = uInt(packed.size());
		z.next_out = out.data();
		z.avail_out = uInt(out.size());
		if (inflate(&z, Z_FINISH) != Z_STREAM_END)
			state.SkipWithError("inflate failed");
		inflateEnd(&z);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_EngineMd5(benchmark::State &state)
{
	const Bytes &d = Data();
	byte digest[16];
	for (auto _ : state) {
		MD5Context ctx;
		MD5Init(&ctx);
		MD5Update(&ctx, d.data(), unsigned(d.size()));
		MD5Final(&ctx, digest);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_OpensslMd5(benchmark::State &state)
{
	const Bytes &d = Data();
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int len;
	// One context serves all passes. EVP_DigestInit_ex starts it over each time, so its allocation
	// stays out of the timing.
	EVP_MD_CTX *ctx = EVP_MD_CTX_new();
	for (auto _ : state) {
		EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
		EVP_DigestUpdate(ctx, d.data(), d.size());
		EVP_DigestFinal_ex(ctx, digest, &len);
		benchmark::DoNotOptimize(digest);
	}
	EVP_MD_CTX_free(ctx);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

// 400 entries of 512 bytes to 16 KB cut from the data, each deflated alone.
struct SmallStreams {
	// The two lists run in parallel: packed[i] decodes to raw[i]. total is the sum of the raw
	// sizes, the bytes one pass over all entries produces.
	std::vector<Bytes> raw, packed;
	size_t total = 0;
};

const SmallStreams &Entries()
{
	static SmallStreams e = [] {
		SmallStreams s;
		const Bytes &d = Data();
		std::mt19937 rng(43);
		for (int i = 0; i < 400; i++) {
			// Lengths run from 512 to 16,895 bytes. Taking the start below d.size() - length keeps
			// the slice inside the data.
			size_t length = 512 + rng() % (16 << 10);
			size_t from = rng() % (d.size() - length);
			Bytes raw(d.begin() + long(from), d.begin() + long(from + length));
			z_stream z = {};
			deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
			Bytes out(deflateBound(&z, uLong(raw.size())));
			z.next_in = raw.data();
			z.avail_in = uInt(raw.size());
			z.next_out = out.data();
			z.avail_out = uInt(out.size());
			deflate(&z, Z_FINISH);
			out.resize(z.total_out);
			deflateEnd(&z);
			// The size must be added before raw is moved into the list, as a moved-from vector no
			// longer holds it.
			s.total += raw.size();
			s.raw.push_back(std::move(raw));
			s.packed.push_back(std::move(out));
		}
		return s;
	}();
	return e;
}

void BM_PuffSmallStreams(benchmark::State &state)
{
	const SmallStreams &e = Entries();
	// 16,384 | 512 is 16,896, one byte more than the longest entry, so a single buffer fits them
	// all.
	Bytes out(16 << 10 | 512);
	for (auto _ : state) {
		for (size_t i = 0; i < e.packed.size(); i++) {
			uint32_t destlen = uint32_t(out.size()), srclen = uint32_t(e.packed[i].size());
			if (puff(out.data(), &destlen, e.packed[i].data(), &srclen) != 0 || destlen != e.raw[i].size())
				state.SkipWithError("puff failed");
			benchmark::DoNotOptimize(out.data());
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.total));
}

void BM_ZlibSmallStreams(benchmark::State &state)
{
	const SmallStreams &e = Entries();
	Bytes out(16 << 10 | 512);
	for (auto _ : state) {
		for (size_t i = 0; i < e.packed.size(); i++) {
			z_stream z = {};
			inflateInit2(&z, -15);
			z.next_in = const_cast<byte *>(e.packed[i].data());
			z.avail_in = uInt(e.packed[i].size());
			z.next_out = out.data();
			z.avail_out = uInt(out.size());
			if (inflate(&z, Z_FINISH) != Z_STREAM_END)
				state.SkipWithError("inflate failed");
			inflateEnd(&z);
			benchmark::DoNotOptimize(out.data());
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.total));
}

BENCHMARK(BM_PuffDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PuffSmallStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibSmallStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslMd5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	bench_ratio::RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// These calls build the data and its packed form if a filter left out the benchmarks that use
	// them.
	printf("data %zu bytes, deflated %zu bytes\n", Data().size(), Packed().size());
	reporter.PrintRatio("BM_PuffDecode", "BM_ZlibInflate");
	reporter.PrintRatio("BM_PuffSmallStreams", "BM_ZlibSmallStreams");
	reporter.PrintRatio("BM_EngineMd5", "BM_OpensslMd5");
	benchmark::Shutdown();
	return 0;
}
