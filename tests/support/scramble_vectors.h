// Known answers of the legacy protocol's byte scramble, which the client's
// and the server's channel code must both give: the key stream XORed into
// zero bytes from `start` on. The key takes each character of the text in
// turn (restarting at its end; an empty text stirs nothing), '%' and bytes
// of 128 and more as '.', doubled at odd positions.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

struct ScrambleVector {
	const char *name;
	const char *text;
	int key;
	int start;
	std::vector<uint8_t> stream;  // from `start` on
};

inline const std::vector<ScrambleVector> &ScrambleVectors()
{
	static const std::vector<ScrambleVector> vectors = {
		{"two characters", "ab", 0, 0, {97, 165, 196, 0}},
		{"percent and high bytes", "%\x80", 0, 0, {46, 114, 92, 0}},
		{"empty text keeps the key", "", 0x5a, 0, {0x5a, 0x5a, 0x5a}},
		{"odd positions double", "a", 1, 0, {96, 162, 195, 1}},
		{"odd start", "ab", 0, 1, {194, 160, 98, 0}},
		{"client header end, text wraps", "cs 5 hello", 0x3c, 12,
			{95, 185, 153, 243, 211, 3, 102, 190, 210, 12, 111, 137}},
		{"server header end, mixed text", "kvt%\xe9", 0xa7, 4, {204, 32, 84, 8, 38, 240, 134}},
	};
	return vectors;
}

} // namespace test_support
