// What the model tests share: files served to the renderer from memory
// (counting the reads), byte access to built model files, and the fixture
// models of the tests.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "renderer_harness.h"
#include "tools/tools.h"

namespace model_test {

// Files the renderer's reads find, by exact name; every read is counted.
inline std::map<std::string, std::vector<uint8_t>> &Served()
{
	static std::map<std::string, std::vector<uint8_t>> files;
	return files;
}
inline int &ServedReads()
{
	static int reads;
	return reads;
}

inline long ServeFile(const char *name, void **buffer)
{
	ServedReads()++;
	auto it = Served().find(name);
	if (it == Served().end()) {
		if (buffer)
			*buffer = nullptr;
		return -1;
	}
	if (!buffer)
		return long(it->second.size());
	// one zero byte past the end, as the file system gives
	byte *copy = static_cast<byte *>(Z_Malloc(int(it->second.size()) + 1));
	if (!it->second.empty())
		memcpy(copy, it->second.data(), it->second.size());
	copy[it->second.size()] = 0;
	*buffer = copy;
	return long(it->second.size());
}

inline void FreeServed(void *buffer)
{
	Z_Free(buffer);
}

// Points the started renderer's file reads at Served().
inline void ServeFromMemory()
{
	Served().clear();
	ServedReads() = 0;
	ri.FS_ReadFile = ServeFile;
	ri.FS_FreeFile = FreeServed;
}

// What was printed without the image cache's lines about missing images
// (the fixtures' shaders have none).
inline std::string WithoutImageLines(const std::string &text)
{
	std::string out;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		end = end == std::string::npos ? text.size() : end + 1;
		std::string line = text.substr(at, end - at);
		if (line.rfind("Couldn't find image file", 0) != 0)
			out += line;
		at = end;
	}
	return out;
}

inline int32_t GetLE32(const std::vector<uint8_t> &f, size_t at)
{
	return int32_t(uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24);
}
inline void SetLE32(std::vector<uint8_t> &f, size_t at, int32_t v)
{
	for (int i = 0; i < 4; i++)
		f[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// An axial box of one frame's corners.
struct BoxCorners {
	float mins[3], maxs[3];
};

// A model of one box surface per entry of `boxes[surface]`, one frame per
// corner pair; frame bounds are the union of the frame's boxes.
inline kvjw_tools::Md3Desc BoxModel(const std::vector<std::string> &names, const std::vector<std::string> &shaders,
	const std::vector<std::vector<BoxCorners>> &boxes)
{
	kvjw_tools::Md3Desc d;
	d.name = "box";
	size_t numFrames = boxes[0].size();
	for (size_t f = 0; f < numFrames; f++) {
		kvjw_tools::Md3FrameDesc frame;
		for (int k = 0; k < 3; k++) {
			frame.mins[k] = 1e9f;
			frame.maxs[k] = -1e9f;
			for (const auto &surf : boxes) {
				frame.mins[k] = std::min(frame.mins[k], surf[f].mins[k]);
				frame.maxs[k] = std::max(frame.maxs[k], surf[f].maxs[k]);
			}
		}
		d.frames.push_back(frame);
		d.tags.emplace_back();
	}
	for (size_t s = 0; s < boxes.size(); s++) {
		kvjw_tools::Md3SurfaceDesc surf = kvjw_tools::Md3Box(names[s], shaders[s], boxes[s][0].mins, boxes[s][0].maxs);
		for (size_t f = 1; f < numFrames; f++)
			surf.frames.push_back(kvjw_tools::Md3Box(names[s], "", boxes[s][f].mins, boxes[s][f].maxs).frames[0]);
		d.surfaces.push_back(surf);
	}
	return d;
}

} // namespace model_test
