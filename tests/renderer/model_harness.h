// What the model tests share: files served to the renderer from memory
// (counting the reads), byte access to built model files, and the fixture
// models of the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "renderer_harness.h"
#include "scene_harness.h"
#include "x11_probe.h"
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


inline std::vector<uint8_t> Bytes(const std::string &text)
{
	return std::vector<uint8_t>(text.begin(), text.end());
}

// Models drawn on Mesa at 320 x 240 in a scene without a world looking down
// +x from the origin (scene_harness.h's view), read back and checked by
// this test's own projection.
class ModelDraw : public renderer_test::MesaTest {
protected:
	// Serves the files from an archive and starts the renderer.
	void StartWith(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files)
	{
		renderer_test::UseGameArchive(files);
		renderer_test::Set("r_glBackend", GetParam());
		renderer_test::Set("r_mode", "0");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
	}
	static RenderEntity Entity(qhandle_t model, float x, int frame = 0, int oldframe = 0, float backlerp = 0)
	{
		RenderEntity e{};
		e.reType = RenderEntityModel;
		e.hModel = model;
		e.origin[0] = e.oldorigin[0] = x;
		for (int i = 0; i < 3; i++)
			e.axis[i][i] = 1;
		e.frame = frame;
		e.oldframe = oldframe;
		e.backlerp = backlerp;
		return e;
	}
	// One frame of the entity, read back top row first; the back end's
	// vertex count of it kept.
	void Render(const RenderEntity &e)
	{
		exports->BeginFrame(StereoCenter);
		R_IssuePendingRenderCommands();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
		exports->ClearScene();
		exports->AddRefEntityToScene(&e);
		AddExtras();
		SceneDefinition fd = scene_test::Scene(0, 0, 320, 240);
		exports->RenderScene(&fd);
		R_IssuePendingRenderCommands();
		vertexes = backEnd.pc.c_vertexes;
		frame = renderer_test::ReadFrameRows(320, 240);
		exports->EndFrame(nullptr, nullptr);
	}
	::testing::AssertionResult Near(int x, int y, int r, int g, int b) const
	{
		const byte *p = &frame[(size_t(y) * 320 + size_t(x)) * 4];
		if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
											 << "," << int(p[2]) << ", not " << r << "," << g << "," << b;
	}
	// Pixels 1.5 inside and outside each edge of the face at distance x
	// spanning y0..y1 (left) and z0..z1 (up): the colour inside, black out.
	void ExpectFace(float x, float y0, float y1, float z0, float z1, int r, int g, int b)
	{
		// a point (x, y, z) lands at ndc (-y / x, z / (0.75 x))
		float left = (1 - y1 / x) * 160, right = (1 - y0 / x) * 160;
		float top = (1 - z1 / (0.75f * x)) * 120, bottom = (1 - z0 / (0.75f * x)) * 120;
		int midX = int((left + right) / 2), midY = int((top + bottom) / 2);
		EXPECT_TRUE(Near(int(std::floor(left + 1)), midY, r, g, b));
		EXPECT_TRUE(Near(int(std::ceil(left - 2)), midY, 0, 0, 0));
		EXPECT_TRUE(Near(int(std::ceil(right - 2)), midY, r, g, b));
		EXPECT_TRUE(Near(int(std::floor(right + 1)), midY, 0, 0, 0));
		EXPECT_TRUE(Near(midX, int(std::floor(top + 1)), r, g, b));
		EXPECT_TRUE(Near(midX, int(std::ceil(top - 2)), 0, 0, 0));
		EXPECT_TRUE(Near(midX, int(std::ceil(bottom - 2)), r, g, b));
		EXPECT_TRUE(Near(midX, int(std::floor(bottom + 1)), 0, 0, 0));
	}
	// With the window back end: the last frame as the X server shows it
	// (a screenshot of the window) matches the read-back at these points.
	void ExpectWindowMatches(const std::vector<std::array<int, 2>> &points)
	{
		if (strcmp(GetParam(), "x11"))
			return;
		Window *window = mglGetWindowHandle(context);
		ASSERT_NE(window, nullptr);
		std::vector<unsigned char> shot;
		ASSERT_TRUE(renderer_test::X11WindowImage(window->systemId, 320, 240, &shot));
		for (const auto &p : points) {
			const byte *h = &frame[(size_t(p[1]) * 320 + size_t(p[0])) * 4];
			const unsigned char *w = &shot[(size_t(p[1]) * 320 + size_t(p[0])) * 3];
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(int(w[c]), int(h[c]), 4) << "point " << p[0] << "," << p[1] << " channel " << c;
		}
	}
	// What a test adds to the scene beside the entity.
	virtual void AddExtras() {}
	int vertexes = 0;
	std::vector<byte> frame;
};

} // namespace model_test
