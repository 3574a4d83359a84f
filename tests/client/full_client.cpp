// The full client of the pixel tests (full_client.h).
#include "client/full_client.h"

#include "amiga/amiga.h"
#include "amiga/minigl.h"
#include "client/x11_input.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace client_test {

// Restarts the in-process engine's renderer on a real back end, runs it, and turns the frames it
// draws into pictures that tests can compare. Start sets the cvars and restarts the renderer, Read
// and Update fetch pixels with the top row first, and the destructor goes back to the null
// renderer and deletes the added files. RecordSampleDemo queues commands and lets RunFrames pump
// the engine until its conditions hold. These steps meet in the engine's globals (cls, clc, cl,
// uivm, mini_CurrentContext), so just one client can sensibly be started at a time.
void Picture::Save(const std::string &path) const
{
	std::ofstream out(path, std::ios::binary);
	out << "P6 " << width << " " << height << " 255\n";
	out.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

::testing::AssertionResult PixelNear(const Picture &p, int x, int y, int r, int g, int b, int tolerance)
{
	// At does no range check, so this test has to come first. An empty picture has width 0, which
	// makes each pixel of a failed Read a reported failure instead of a bad access.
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
		// 256 is one more than two bytes can differ by, so a size mismatch fails any limit set on
		// `most`; x and y stay -1.
		d.most = 256;
		return d;
	}
	for (int y = 0; y < a.height; y++)
		for (int x = 0; x < a.width; x++) {
			const uint8_t *p = a.At(x, y), *q = b.At(x, y);
			int worst = 0;
			for (int c = 0; c < 3; c++)
				worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
			// A pixel counts once, however many channels differ: (10, 20, 30) against (12, 20, 25)
			// adds one pixel with a worst difference of 5.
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

std::string ShellOutput(const std::string &command)
{
	std::string out;
	FILE *p = popen(command.c_str(), "r");
	// A command that could not be run gives the same empty text as one that printed nothing.
	if (!p)
		return out;
	char line[512];
	while (fgets(line, sizeof(line), p))
		out += line;
	pclose(p);
	return out;
}

bool HaveFfmpeg()
{
	return system("ffprobe -version >/dev/null 2>&1") == 0 && system("ffmpeg -version >/dev/null 2>&1") == 0;
}

void ExpectFrameIsTheScreenshot(const byte *decoded, const std::vector<byte> &shot, bool jpeg, int frame)
{
	const size_t frameBytes = 640 * 480 * 3;
	// 921600 picture bytes plus 18 make 921618. A wrong size leaves this function before the loop
	// indexes `shot`; `decoded` has no length to check, so the caller must supply the full 921600
	// bytes.
	ASSERT_EQ(shot.size(), frameBytes + 18) << "frame " << frame;
	double total = 0;
	size_t differ = 0;
	for (size_t k = 0; k < frameBytes; k++) {
		int d = std::abs(int(decoded[k]) - int(shot[18 + k]));
		total += d;
		differ += d != 0;
	}
	if (jpeg)
		EXPECT_LT(total / double(frameBytes), 3.0) << "frame " << frame;
	else
		EXPECT_EQ(differ, 0u) << "frame " << frame;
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
	// `started` is still false when Start gave up before touching the renderer, and then there is
	// nothing to put back.
	if (started) {
		Key_SetCatcher(0);
		UseNullRenderer();
		if (!uivm) {
			CL_InitUI();
			cls.uiStarted = 1;
		}
	}
	// With an error code, remove does not throw out of the destructor when a file is already gone,
	// for instance one that was added twice.
	std::error_code ec;
	for (const std::string &path : added)
		std::filesystem::remove(GamePath(path), ec);
}

void FullClient::Keep(const std::string &path)
{
	added.push_back(path);
}

void FullClient::AddFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::string full = GamePath(path);
	std::filesystem::create_directories(std::filesystem::path(full).parent_path());
	std::ofstream out(full, std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	added.push_back(path);
}

void FullClient::AddSampleMap(bool withServerModule)
{
	std::vector<const char *> paths = {"maps/jwdemo.bsp", "textures/demojw/floor.tga", "textures/demojw/wall.tga"};
	if (withServerModule)
		paths.push_back("vm/dragame.drvm");
	for (const char *path : paths) {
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
	// Checked before the cvars and the renderer are touched, so a missing display leaves the
	// client as it was.
	if (backEnd == "x11" && !test_support::EnsureDisplay())
		return "no X server (Xvfb is not installed)";
	Cvar_Set("r_glBackend", name);
	Cvar_Set("r_mode", "3");
	Cvar_Set("r_fullscreen", "0");
	Cvar_Set("r_customwidth", "640");
	Cvar_Set("r_customheight", "480");
	CL_ShutdownAll(true);
	// Set before the checks below, so the destructor restores the null renderer even when one of
	// them fails.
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

void FullClient::ClearScreen() const
{
	if (!started || !mini_CurrentContext)
		return;
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
}

Picture FullClient::Read() const
{
	Picture p;
	if (!started || !mini_CurrentContext)
		return p;
	int width = cls.glConfig.vidWidth, height = cls.glConfig.vidHeight;
	// Drawing must have completed before either path below copies the pixels.
	glFinish();
	if (backEnd == "x11") {
		Window *window = mglGetWindowHandle(mini_CurrentContext);
		// The size is filled in after the image has arrived; on failure it stays 0 x 0.
		if (!window || !window->systemId || !X11WindowImage(window->systemId, width, height, &p.rgb))
			return p;
		p.width = width;
		p.height = height;
		return p;
	}
	std::vector<uint8_t> rows(size_t(width) * size_t(height) * 3);
	// Rows must be packed without padding to fit the buffer. 640 * 3 = 1920 divides by 4 anyway,
	// but a width of 639 would be padded from 1917 to 1920 bytes a row and overrun it.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
	p.width = width;
	p.height = height;
	p.rgb.resize(rows.size());
	size_t row = size_t(width) * 3;
	// GL returns the bottom row first: of 480 rows, picture row 0 comes from GL row 479.
	for (int y = 0; y < height; y++)
		memcpy(&p.rgb[size_t(y) * row], &rows[size_t(height - 1 - y) * row], row);
	return p;
}

bool RunFrames(const std::function<bool()> &done, int timeoutMs)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	// `done` is asked after a frame, never before one, so a condition that already holds still
	// costs a frame, and a timeout of 0 runs none and returns false.
	while (std::chrono::steady_clock::now() < deadline) {
		Com_Frame();
		if (done())
			return true;
	}
	return false;
}

std::string RecordSampleDemo(FullClient *client, const std::string &name, int durationMs, float walkUnits)
{
	client->AddSampleMap(true);
	std::filesystem::remove(GamePath("demos/" + name + ".dm_71"));
	Cvar_Set2("sv_pure", "0", true);  // the sample's files are loose here
	Cbuf_AddText("map jwdemo\n");
	if (!RunFrames([] { return clc.state == StateActive && cl.snap.valid; }, 30000))
		return "the listen server's client never became active (state " + std::to_string(clc.state) + ")";
	Cmd_ExecuteString(("record " + name).c_str());
	if (!clc.demoRecording)
		return "record did not start";
	// The sample game moves a player by each command's whole move: at ten
	// commands a second the walk stays inside the room and takes a few
	// snapshots.
	std::string maxfps = Cvar_VariableString("com_maxfps");
	Cvar_Set("com_maxfps", "10");
	int first = 0;
	float startX = cl.snap.playerState.origin[0];
	enum { Waiting, Walking, Stopped } walk = Waiting;
	bool ran = RunFrames([&] {
		// 0 means that no recorded snapshot has been seen yet. With a first snapshot at 5000 and a
		// duration of 3000, recording ends at the first snapshot stamped 8000 or later.
		if (!clc.demoWaiting && !first)
			first = cl.snap.serverTime;
		if (first && walk == Waiting) {
			Cmd_ExecuteString("+forward");
			walk = Walking;
		}
		if (walk == Walking && cl.snap.playerState.origin[0] - startX >= walkUnits) {
			Cmd_ExecuteString("-forward");
			walk = Stopped;
		}
		return first && cl.snap.serverTime >= first + durationMs;
	}, 30000 + durationMs);
	// The recording can end before walkUnits is reached, which would leave the key held down.
	Cmd_ExecuteString("-forward");
	Cvar_Set("com_maxfps", maxfps.c_str());
	Cmd_ExecuteString("stoprecord");
	Cbuf_AddText("disconnect\nkillserver\n");
	// The two commands above are only queued; these frames carry them out. The result is checked
	// after that, so a recording that ran too short still shuts the server.
	Com_Frame();
	Com_Frame();
	if (!ran)
		return "less than " + std::to_string(durationMs) + " ms of snapshots recorded";
	client->Keep("demos/" + name + ".dm_71");
	return "";
}

Picture FullClient::Update()
{
	SCR_UpdateScreen();
	return Read();
}

} // namespace client_test
