// The full client of the pixel tests (full_client.h).
#include "client/full_client.h"

#include "amiga/amiga.h"
#include "amiga/minigl.h"
#include "client/x11_input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace client_test {

void Picture::Save(const std::string &path) const
{
	std::ofstream out(path, std::ios::binary);
	out << "P6 " << width << " " << height << " 255\n";
	out.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

::testing::AssertionResult PixelNear(const Picture &p, int x, int y, int r, int g, int b, int tolerance)
{
	if (x < 0 || y < 0 || x >= p.width || y >= p.height)
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is outside " << p.width << " x "
											 << p.height;
	const uint8_t *got = p.At(x, y);
	if (std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance && std::abs(got[2] - b) <= tolerance)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(got[0]) << " " << int(got[1])
										 << " " << int(got[2]) << ", not " << r << " " << g << " " << b;
}

PictureDifference ComparePictures(const Picture &a, const Picture &b)
{
	PictureDifference d;
	if (a.width != b.width || a.height != b.height) {
		d.most = 256;
		return d;
	}
	for (int y = 0; y < a.height; y++)
		for (int x = 0; x < a.width; x++) {
			const uint8_t *p = a.At(x, y), *q = b.At(x, y);
			int worst = 0;
			for (int c = 0; c < 3; c++)
				worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
			if (worst)
				d.pixelsDiffering++;
			if (worst > d.most) {
				d.most = worst;
				d.x = x;
				d.y = y;
			}
		}
	return d;
}

namespace {

std::string GamePath(const std::string &path)
{
	return EngineBase() + "/testgame/" + path;
}

// Back to the renderer every other client test runs on.
void UseNullRenderer()
{
	Cvar_Set("r_glBackend", "null");
	CL_ShutdownAll(true);
	CL_StartHunkUsers(true);
}

} // namespace

FullClient::~FullClient()
{
	if (started) {
		Key_SetCatcher(0);
		UseNullRenderer();
		if (!uivm) {
			CL_InitUI();
			cls.uiStarted = 1;
		}
	}
	std::error_code ec;
	for (const std::string &path : added)
		std::filesystem::remove(GamePath(path), ec);
}

void FullClient::AddFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::string full = GamePath(path);
	std::filesystem::create_directories(std::filesystem::path(full).parent_path());
	std::ofstream out(full, std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	added.push_back(path);
}

void FullClient::AddSampleMap()
{
	for (const char *path : {"maps/jwdemo.bsp", "textures/demojw/floor.tga", "textures/demojw/wall.tga"}) {
		std::ifstream in(std::string(KVJW_BINARY_DIR "/sample-files/demojw/") + path, std::ios::binary);
		AddFile(path, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
	}
}

std::string FullClient::Start(const char *name)
{
#if KVJW_NO_MESA
	(void)name;
	return "this build has no Mesa (cross build)";
#else
	StartEngine();
	backEnd = name;
	if (backEnd == "x11" && !test_support::EnsureDisplay())
		return "no X server (Xvfb is not installed)";
	Cvar_Set("r_glBackend", name);
	Cvar_Set("r_mode", "3");
	Cvar_Set("r_fullscreen", "0");
	Cvar_Set("r_customwidth", "640");
	Cvar_Set("r_customheight", "480");
	CL_ShutdownAll(true);
	started = true;
	CL_StartHunkUsers(true);
	if (strstr(cls.glConfig.rendererString, "null") || !mini_CurrentContext)
		return "the " + backEnd + " back end did not start here (renderer " + cls.glConfig.rendererString + ")";
	if (cls.glConfig.vidWidth != 640 || cls.glConfig.vidHeight != 480)
		return "the window is " + std::to_string(cls.glConfig.vidWidth) + " x " +
			   std::to_string(cls.glConfig.vidHeight) + ", not 640 x 480";
	if (!uivm) {
		CL_InitUI();
		cls.uiStarted = 1;
	}
	return "";
#endif
}

Picture FullClient::Read() const
{
	Picture p;
	if (!started || !mini_CurrentContext)
		return p;
	int width = cls.glConfig.vidWidth, height = cls.glConfig.vidHeight;
	glFinish();
	if (backEnd == "x11") {
		Window *window = mglGetWindowHandle(mini_CurrentContext);
		if (!window || !window->systemId || !X11WindowImage(window->systemId, width, height, &p.rgb))
			return p;
		p.width = width;
		p.height = height;
		return p;
	}
	std::vector<uint8_t> rows(size_t(width) * size_t(height) * 3);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
	p.width = width;
	p.height = height;
	p.rgb.resize(rows.size());
	size_t row = size_t(width) * 3;
	for (int y = 0; y < height; y++)
		memcpy(&p.rgb[size_t(y) * row], &rows[size_t(height - 1 - y) * row], row);
	return p;
}

Picture FullClient::Update()
{
	SCR_UpdateScreen();
	return Read();
}

} // namespace client_test
