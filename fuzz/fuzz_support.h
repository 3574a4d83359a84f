// What every fuzz target shares: the least of the engine brought up once per
// process, drop errors caught so that a refused input is no finding, and a
// way to take the input apart.
//
// A target is one file, <name>_fuzz.cpp, defining LLVMFuzzerTestOneInput;
// fuzz/CMakeLists.txt builds each file it finds into fuzz_<name>, and its
// seeds live in fuzz/corpus/<name>/ (written by tools/fuzzseeds).
//
// What counts as a finding: a sanitizer report, a crash, a hang, and a fatal
// error (Com_Error's fatal level ends the process, and an exit is a finding
// to libFuzzer). A drop error is the engine refusing the input and is not.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "core/core.h"

namespace fuzz_support {

// Zone, hunk, console variables, the command system and the engine's link
// of subsystems; prints go nowhere (KVJW_FUZZ_VERBOSE=1 shows them). Safe to
// call for every input: the work is done once.
void InitCore();

// InitCore and a file system over a fresh temporary root holding the game
// directory GameDirectory() with a default.cfg. The root is removed when the
// process ends.
void InitFileSystem();
// The whole engine started as the executable starts it, as a client (not a
// dedicated server) with its network off, over a fresh temporary root as
// InitFileSystem makes; the client is running. A target uses either this or
// InitCore and InitFileSystem, never both.
void InitEngine();
// The whole engine started as a dedicated server with its network off, its
// base path basePath (where the built sample game lies), com_basegame
// game, a fresh temporary home, and the extra command-line settings given
// (KVJW_FUZZ_VERBOSE=2 adds the developer prints).
// Like InitEngine, an alternative to InitCore.
void InitServerEngine(const char *basePath, const char *game, const char *settings);

// The game directory on disk, for targets that place files in it.
const char *GameDirectory();

// Before each input: the drop errors of earlier inputs no longer count
// towards Com_Error's series (each input stands alone), and prints are
// silenced again.
void BeginInput();

// Runs fn; answers true when it ended in a drop error (caught here, as the
// frame loop would). fn must not hold objects with destructors across the
// error.
template <class F> bool CatchDrop(F &&fn)
{
	BeginInput();
	if (setjmp(abortframe) == 0) {
		fn();
		return false;
	}
	return true;
}

// Reads the input front to back; what is missing reads as zero.
struct InputReader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	bool AtEnd() const { return pos >= size; }
	uint8_t Byte() { return pos < size ? data[pos++] : 0; }
	uint32_t Word()
	{
		uint32_t v = 0;
		for (int i = 0; i < 4; i++)
			v |= uint32_t(Byte()) << (8 * i);
		return v;
	}
	// Up to `want` bytes from here on; *got tells how many there were.
	const uint8_t *Take(size_t want, size_t *got)
	{
		size_t left = pos < size ? size - pos : 0;
		*got = want < left ? want : left;
		const uint8_t *p = data + pos;
		pos += *got;
		return p;
	}
	// A datagram behind its 16-bit little-endian length, copied to buffer
	// (cut at room); answers how many bytes it has.
	size_t Datagram(uint8_t *buffer, size_t room)
	{
		size_t length = Byte();
		length |= size_t(Byte()) << 8;
		size_t got;
		const uint8_t *p = Take(length < room ? length : room, &got);
		for (size_t i = 0; i < got; i++)
			buffer[i] = p[i];
		return got;
	}
};

} // namespace fuzz_support
