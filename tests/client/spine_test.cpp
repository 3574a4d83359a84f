// The client's spine: the identity file, frame pacing, the time-out, the
// teardown and restart paths, and the automatic demo name.
#include "client/client_fixture.h"
#include "collision/cm.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace client_test;
using test_support::PrintCapture;

namespace {

// Tests here write straight into cls, clc and cl, so the client is reset on both sides of each
// test: before, so that nothing left over decides the result, and after, so that nothing forced
// here reaches the next suite.
struct ClientSpine : ::testing::Test {
	void SetUp() override { ResetClient(); }
	void TearDown() override { ResetClient(); }
};

std::string DrKeyPath()
{
	return EngineBase() + "/drkey";
}

// ---- identity file ---------------------------------------------------------

enum class KeyFile { Missing, Short, Exact, Unwritable };

// One row: what lies at the key's path and whether random bytes can be had, then the expected
// outcome. The three flags are separate because a short file gives both messages, while an exact
// one gives neither and still sets a guid.
struct DrKeyCase {
	const char *what;
	KeyFile file;
	bool randomWorks;
	bool sizeMessage;   // "DRKEY file size != 2048, regenerating"
	bool generated;     // "DRKEY generated"
	bool guid;          // cl_guid set
};

TEST_F(ClientSpine, IdentityFileTable)
{
	const DrKeyCase cases[] = {
		{"missing file is made, no size message", KeyFile::Missing, true, false, true, true},
		{"short file is made again", KeyFile::Short, true, true, true, true},
		{"exact file is kept", KeyFile::Exact, true, false, false, true},
		{"unwritable place leaves no guid", KeyFile::Unwritable, true, false, false, false},
		{"no random source: no weak key, no guid", KeyFile::Missing, false, false, false, false},
	};
	std::string exact(2048, '\0');
	// The values wrap at 256 and, 7 being odd, run through all 256 byte values: index 0 gives 3,
	// index 37 gives 262 - 256 = 6, index 219 gives 0. A read that stops at a zero or alters line
	// ends would therefore change the digest.
	for (int i = 0; i < 2048; i++)
		exact[size_t(i)] = char(i * 7 + 3);
	for (const DrKeyCase &c : cases) {
		// The row before may have left a file or, for Unwritable, a directory; remove_all takes
		// either and accepts a path that is not there.
		std::filesystem::remove_all(DrKeyPath());
		// Missing needs no branch, as the path was just cleared. Unwritable puts a directory in
		// the file's place, because opening one for writing fails whatever rights the test runs
		// with.
		if (c.file == KeyFile::Short)
			test_support::WriteText(DrKeyPath(), std::string(100, 'x'));
		else if (c.file == KeyFile::Exact)
			test_support::WriteText(DrKeyPath(), exact);
		else if (c.file == KeyFile::Unwritable)
			std::filesystem::create_directory(DrKeyPath());
		if (!c.randomWorks)
			UseFailingRandom();
		PrintCapture capture;
		CL_GenerateDrKey();
		std::string text = capture.Text();
		// Restored before the first check: the ASSERTs below leave the function at once, and the
		// failing source would then stay in force for later tests.
		UseRealRandom();

		EXPECT_EQ(text.find("DRKEY file size != 2048, regenerating\n") != std::string::npos, c.sizeMessage) << c.what << text;
		EXPECT_EQ(text.find("DRKEY generated\n") != std::string::npos, c.generated) << c.what << text;
		EXPECT_EQ(text.find("DRKEY found.\n") != std::string::npos, c.file == KeyFile::Exact) << c.what << text;
		EXPECT_EQ(text.find("Com_RandomBytes: using weak randomization"), std::string::npos) << c.what;
		if (c.file == KeyFile::Unwritable) {
			EXPECT_NE(text.find("DRKEY could not open drkey for write\n"), std::string::npos) << c.what << text;
		}
		std::string guid = Cvar_VariableString("cl_guid");
		// An empty guid has to be actively cleared: the exact-file row has just set cl_guid when
		// the unwritable row runs, so a leftover value would show here. Without a guid there is no
		// key file to examine, hence the continue.
		if (!c.guid) {
			EXPECT_EQ(guid, "") << c.what;
			continue;
		}
		std::string bytes = test_support::ReadText(DrKeyPath());
		ASSERT_EQ(bytes.size(), 2048u) << c.what;
		if (c.file == KeyFile::Exact) {
			EXPECT_EQ(bytes, exact) << c.what;
		}
		EXPECT_EQ(guid, test_support::Md5Hex(bytes, true)) << c.what;
		struct stat st;
		ASSERT_EQ(stat(DrKeyPath().c_str(), &st), 0);
		// The mask drops the file type bits from st_mode. The exact file was written by the test
		// itself, so its rights say nothing about the client and are not checked.
		if (c.generated) {
			EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
		}
	}
	std::filesystem::remove_all(DrKeyPath());
	// The last row ends with no key and an empty cl_guid; this makes a real pair again for the
	// tests that follow.
	CL_GenerateDrKey();
}

TEST_F(ClientSpine, RewrittenKeyFileLosesWiderRights)
{
	test_support::WriteText(DrKeyPath(), std::string(10, 'y'));
	// Opening an existing file for writing keeps its old mode, whatever mode the open call names,
	// so the client has to narrow the rights itself. The ten bytes written above are the wrong
	// size, which is what forces the rewrite.
	chmod(DrKeyPath().c_str(), 0644);
	CL_GenerateDrKey();
	struct stat st;
	ASSERT_EQ(stat(DrKeyPath().c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_EQ(st.st_size, 2048);
}

TEST_F(ClientSpine, ServerUniqueGuidDigestsTheAddressFirst)
{
	CL_GenerateDrKey();
	std::string bytes = test_support::ReadText(DrKeyPath());
	ASSERT_EQ(bytes.size(), 2048u);
	const char *prefix = "127.0.0.1:27960";
	// strlen leaves out the terminating zero, so the digest runs over the 15 address characters
	// followed directly by the 2048 key bytes.
	CL_UpdateGUID(prefix, int(strlen(prefix)));
	EXPECT_EQ(std::string(Cvar_VariableString("cl_guid")), test_support::Md5Hex(prefix + bytes, true));
	// every disconnect goes back to the plain digest
	CL_Disconnect(false);
	EXPECT_EQ(std::string(Cvar_VariableString("cl_guid")), test_support::Md5Hex(bytes, true));
}

// ---- frame pacing ----------------------------------------------------------

TEST(ClientFramePacing, CapturedFramesFollowTheFrameRate)
{
	struct PaceCase {
		float rate, timescale;
		std::vector<int> msec;
	};
	// A step is 1000 / (rate * timescale) milliseconds, so 60 at 0.5 equals 30 at 1: 33.33. The
	// fraction is carried over, and a 34 appears once it adds up to a whole millisecond; in floats
	// the third sum still falls just short, so the fourth step is the first 34. The last two rows
	// come to 0.5 ms and still give 1, so the clock moves on each captured frame.
	const PaceCase cases[] = {
		{25, 1, {40, 40, 40, 40}},
		{30, 1, {33, 33, 33, 34, 33, 33, 34}},  // single precision
		{60, 0.5f, {33, 33, 33, 34, 33, 33, 34}},
		{2000, 1, {1, 1, 1}},
		{500, 4, {1, 1}},
	};
	for (const PaceCase &c : cases) {
		// One remainder serves all calls of a row and starts at zero for the next; resetting it
		// per call would give 33 forever at rate 30.
		float remainder = 0;
		std::vector<int> got;
		for (size_t i = 0; i < c.msec.size(); i++)
			got.push_back(CL_AviFrameMsec(c.rate, c.timescale, &remainder));
		EXPECT_EQ(got, c.msec) << c.rate << " x " << c.timescale;
		EXPECT_GE(remainder, 0.0f);
		EXPECT_LT(remainder, 1.0f);
	}
}

TEST_F(ClientSpine, FrameAdvancesTheClockOnlyWhileRunning)
{
	int realTime = cls.realTime, frames = cls.frameCount;
	CL_Frame(16);
	EXPECT_EQ(cls.realTime, realTime + 16);
	EXPECT_EQ(cls.frameTime, 16);
	EXPECT_EQ(cls.realFrameTime, 16);
	EXPECT_EQ(cls.frameCount, frames + 1);

	// With cl_running at 0 all three calls below must leave the clock and the frame count as they
	// were. The cvar outlives the test, so it is set back at the end.
	Cvar_Set2("cl_running", "0", true);
	CL_Frame(16);
	CL_Disconnect(true);
	CL_StartHunkUsers(false);
	EXPECT_EQ(cls.realTime, realTime + 16);
	EXPECT_EQ(cls.frameCount, frames + 1);
	Cvar_Set2("cl_running", "1", true);
}

// ---- time-out ----------------------------------------------------------------

struct TimeoutCase {
	const char *what;
	int state;
	bool clientPaused, serverPaused;
	int silentMs;
	bool drops;
};

TEST_F(ClientSpine, TimeoutTable)
{
	// The limit here is 200000 ms and the comparison is strict: 200000 holds, 200001 counts. A
	// pause protects only when client and server are both paused, which the last three rows show
	// by switching one side at a time.
	const TimeoutCase cases[] = {
		{"silent connected client drops", StateConnected, false, false, 200001, true},
		{"silent active client drops", StateActive, false, false, 250000, true},
		{"at the limit it holds", StateActive, false, false, 200000, false},
		{"a cinematic never counts", StateCinematic, false, false, 900000, false},
		{"still connecting never counts", StateChallenging, false, false, 900000, false},
		{"paused on a paused local server holds", StateActive, true, true, 900000, false},
		{"paused on a remote server drops", StateActive, true, false, 900000, true},
		{"unpaused on a paused server drops", StateActive, false, true, 900000, true},
	};
	for (const TimeoutCase &c : cases) {
		ResetClient();
		clc.state = c.state;
		Cvar_Set2("cl_paused", c.clientPaused ? "1" : "0", true);
		// Setting cl_paused can mark it modified, and a change still pending counts as paused.
		// Clearing the mark lets the row test the value alone; otherwise an unpaused row could
		// hold where it must drop.
		Cvar_Get("cl_paused", "0", CVAR_ROM)->modified = 0;
		Cvar_Set2("sv_paused", c.serverPaused ? "1" : "0", true);
		clc.lastPacketTime = cls.realTime - c.silentMs;
		PrintCapture capture;
		// CL_CheckTimeout is called directly, so cls.realTime stands still and the silence is
		// equally long each time. Only the number of calls grows: five are tolerated, the sixth
		// drops.
		for (int frame = 1; frame <= 5; frame++)
			CL_CheckTimeout();
		EXPECT_EQ(clc.state, c.state) << c.what << ": five frames never drop";
		CL_CheckTimeout();
		bool dropped = clc.state == StateDisconnected;
		EXPECT_EQ(dropped, c.drops) << c.what;
		EXPECT_EQ(capture.Text().find("\nServer connection timed out.\n") != std::string::npos, c.drops) << c.what;
		// Zero, not merely below the limit: a row that holds must not have counted any of its six
		// calls.
		if (!c.drops) {
			EXPECT_EQ(cl.timeoutCount, 0) << c.what;
		}
	}
}

TEST_F(ClientSpine, AnswerInBetweenRestartsTheTimeoutCount)
{
	clc.state = StateActive;
	clc.lastPacketTime = cls.realTime - 300000;
	for (int i = 0; i < 5; i++)
		CL_CheckTimeout();
	EXPECT_EQ(cl.timeoutCount, 5);
	// The next call would have been the sixth and would have dropped the client; a fresh packet
	// time must clear the whole count instead of just pausing it.
	clc.lastPacketTime = cls.realTime;
	CL_CheckTimeout();
	EXPECT_EQ(cl.timeoutCount, 0);
	EXPECT_EQ(clc.state, StateActive);
}

// ---- teardown and restarts ---------------------------------------------------

TEST_F(ClientSpine, ShutdownAllKeepsOrDropsTheRenderer)
{
	CL_StartHunkUsers(false);
	ASSERT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
	ASSERT_NE(re.Shutdown, nullptr);

	CL_ShutdownAll(false);
	EXPECT_NE(re.Shutdown, nullptr) << "the renderer stays bound with its window";
	EXPECT_FALSE(cls.rendererStarted || cls.soundRegistered || cls.uiStarted || cls.cgameStarted);
	EXPECT_TRUE(cls.soundStarted) << "only the sound restart stops sound";

	CL_ShutdownAll(true);
	RendererExports zero{};
	// The whole export table must be zero, not only Shutdown, so no pointer into the stopped
	// renderer is left behind.
	EXPECT_EQ(memcmp(&re, &zero, sizeof(re)), 0);

	// starting the hunk users binds the renderer again rather than crash
	CL_StartHunkUsers(false);
	EXPECT_NE(re.Shutdown, nullptr);
	EXPECT_EQ(cls.glConfig.vidWidth, 640);
	// The console's input field follows the video width: 640 / 8 - 2 = 78 characters.
	EXPECT_EQ(g_console_field_width, 640 / 8 - 2);
}

// The client's binding starts the real renderer: its start-up report, the
// mode it set and the GL back end's strings reach the client's GlConfig.
TEST_F(ClientSpine, BindingStartsTheRenderer)
{
	// The renderer is taken down completely first, so the capture below holds a whole start-up and
	// not just a new registration.
	CL_ShutdownAll(true);
	PrintCapture capture;
	CL_StartHunkUsers(true);
	EXPECT_NE(capture.Text().find("----- Initializing Renderer ----\n"), std::string::npos) << capture.Text();
	EXPECT_NE(capture.Text().find("----- R_Init -----\n"), std::string::npos);
	EXPECT_NE(capture.Text().find("...setting mode 3: 640 480 "), std::string::npos);
	EXPECT_NE(capture.Text().find("----- finished R_Init -----\n"), std::string::npos);
	EXPECT_STREQ(cls.glConfig.rendererString, "null (no GL library)");
	EXPECT_EQ(cls.glConfig.vidHeight, 480);
	// The start above was renderer only; this one brings sound and interface back.
	CL_StartHunkUsers(false);
}

TEST_F(ClientSpine, FlushMemoryStartsTheHunkUsersAgain)
{
	CL_StartHunkUsers(false);
	CL_FlushMemory();
	EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
	EXPECT_NE(re.BeginRegistration, nullptr);
}

TEST_F(ClientSpine, RendererOnlyStartLeavesSoundAndInterface)
{
	CL_ShutdownAll(false);
	// CL_ShutdownAll leaves soundStarted set, so sound needs its own shutdown before the test can
	// show that a renderer-only start does not start it.
	CL_Snd_Shutdown();
	CL_StartHunkUsers(true);
	EXPECT_TRUE(cls.rendererStarted);
	EXPECT_FALSE(cls.soundStarted || cls.soundRegistered || cls.uiStarted);
	CL_StartHunkUsers(false);
	EXPECT_TRUE(cls.soundStarted && cls.soundRegistered && cls.uiStarted);
}

TEST_F(ClientSpine, VideoAndSoundRestartsRebindEverything)
{
	CL_StartHunkUsers(false);
	// Set so that the restart can be seen to clear it. EXEC_NOW runs the command inside the call,
	// so the checks need no frame in between.
	Cvar_Set2("cl_paused", "1", true);
	Cbuf_ExecuteText(EXEC_NOW, "vid_restart");
	EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
	EXPECT_NE(re.Shutdown, nullptr);
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_paused"), 0);

	Cbuf_ExecuteText(EXEC_NOW, "snd_restart");
	EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
}

TEST_F(ClientSpine, ShutdownRemovesCommandsAndInitBringsThemBack)
{
	PrintCapture capture;
	CL_Shutdown("test", true, false);
	EXPECT_NE(capture.Text().find("----- Client Shutdown (test) -----\n"), std::string::npos);
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
	EXPECT_EQ(Cmd_FindCommand("connect"), nullptr);
	EXPECT_EQ(Cmd_FindCommand("rcon"), nullptr);
	RendererExports zero{};
	EXPECT_EQ(memcmp(&re, &zero, sizeof(re)), 0);
	capture.Clear();
	// A second shutdown must be silent: with the client no longer running it has to return before
	// its banner.
	CL_Shutdown("again", true, false);
	EXPECT_EQ(capture.Text(), "");

	CL_Init();
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
	EXPECT_NE(Cmd_FindCommand("connect"), nullptr);
	EXPECT_NE(Cmd_FindCommand("sayto"), nullptr);
	CL_StartHunkUsers(false);
}

TEST_F(ClientSpine, MapLoadingOnTheLocalServer)
{
	// already connected to "LOCALHOST": back to connected, send at once
	Dr_strncpyz(clc.serverName, "LOCALHOST", sizeof(clc.serverName));
	clc.state = StateActive;
	Dr_strncpyz(clc.serverMessage, "old", sizeof(clc.serverMessage));
	CL_MapLoading();
	EXPECT_EQ(clc.state, StateConnected);
	EXPECT_EQ(clc.lastPacketSentTime, -9999);
	EXPECT_STREQ(clc.serverMessage, "");

	// elsewhere: disconnect, then "connect" to localhost without a challenge
	clc.state = StateDisconnected;
	CL_MapLoading();
	EXPECT_EQ(clc.state, StateChallenging);
	EXPECT_STREQ(clc.serverName, "localhost");
	EXPECT_EQ(clc.serverAddress.type, NA_LOOPBACK);
	EXPECT_EQ(clc.connectPacketCount, 1) << "the first connect goes out at once";
	EXPECT_EQ(clc.challenge, 0);
	// the loopback packet is the server's; empty its queue
	NetAddress from;
	byte buf[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buf, sizeof(buf));
	EXPECT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
	EXPECT_NE(OobText(std::vector<byte>(buf, buf + msg.size)).find("connect \""), std::string::npos);
}

TEST_F(ClientSpine, UserinfoChangeIsSentAsReliableCommand)
{
	clc.state = StateConnected;
	Cvar_Set("name", "Tester");
	ASSERT_TRUE(cvar_modifiedFlags & CVAR_USERINFO);
	CL_CheckUserinfo();
	EXPECT_FALSE(cvar_modifiedFlags & CVAR_USERINFO);
	ASSERT_EQ(clc.reliableSequence, 1);
	// The sequence is raised before the command is stored, so the first command sits in slot 1,
	// not 0.
	std::string cmd = clc.reliableCommands[1];
	EXPECT_EQ(cmd.rfind("userinfo \"", 0), 0u) << cmd;
	EXPECT_NE(cmd.find("\\name\\Tester"), std::string::npos) << cmd;

	// a paused client holds it back
	Cvar_Set("name", "Other");
	// The new name stays pending through the pause, and also through the unpause, since the change
	// of cl_paused itself still counts as a pause. The sequence therefore stays at 1 in both
	// checks.
	Cvar_Set2("cl_paused", "1", true);
	CL_CheckUserinfo();
	EXPECT_EQ(clc.reliableSequence, 1);
	Cvar_Set2("cl_paused", "0", true);
	CL_CheckUserinfo();
	EXPECT_EQ(clc.reliableSequence, 1) << "an unpause counts from the next snapshot";
	Cvar_Set("name", "UnnamedPlayer");
}

// ---- automatic demo name -----------------------------------------------------

TEST(ClientAutoRecord, DemoNameIsFileSafe)
{
	struct NameCase {
		const char *server, *map, *name;
	};
	// Only the first colon of the server turns into a dot; later ones and other unsafe characters
	// become underscores, so "[::1]:27960" gives "_._1__27960". The map loses its extension and
	// everything up to the last slash. A backslash does not separate directories and is replaced
	// like the rest.
	const NameCase cases[] = {
		{"10.0.0.5:27960", "maps/dock1.bsp", "20161205140309-10.0.0.5.27960-dock1"},
		{"[::1]:27960", "maps/a b.bsp", "20161205140309-_._1__27960-a_b"},
		{"host;quit", "maps/x\";exec evil.bsp", "20161205140309-host_quit-x__exec_evil"},
		{"h", "maps/../../up.bsp", "20161205140309-h-up"},
		{"h", "dir\\..\\x.bsp", "20161205140309-h-dir_.._x"},
	};
	// Fields run from seconds upwards, with months counted from 0 and years from 1900: 116 is
	// 2016, 11 is December, which gives 20161205 and then 140309.
	CalendarTime t = {9, 3, 14, 5, 11, 116, 1, 339, 0};
	for (const NameCase &c : cases) {
		char name[MAX_OSPATH];
		CL_AutoRecordDemoName(name, sizeof(name), t, c.server, c.map);
		EXPECT_STREQ(name, c.name) << c.server << " " << c.map;
	}
}

} // namespace

// The renderer's copy of what the client bound it with.
extern RendererImports ri;

namespace {

// Brings functions of different signatures to one pointer type, so that they can share a table and
// be compared by address.
template <class F> void *Slot(F f)
{
	return reinterpret_cast<void *>(f);
}

TEST_F(ClientSpine, RendererImportsFillTheirSlotsInOrder)
{
	// Unbinding first makes CL_InitRef hand over a fresh import table, which is what ri then
	// holds.
	CL_ShutdownRef();
	CL_InitRef();
	void *const expected[40] = {
		Slot(CL_RefPrintf), Slot(Com_Error), Slot(CL_ScaledMilliseconds), Slot(Hunk_Alloc),
		Slot(Hunk_AllocateTempMemory), Slot(Hunk_FreeTempMemory), Slot(CL_RefMalloc), Slot(Z_Free),
		Slot(Cvar_Get), Slot(Cvar_Set), Slot(Cvar_SetValue), Slot(Cvar_CheckRange), Slot(Cvar_SetDescription),
		Slot(Cvar_VariableIntegerValue), Slot(Cmd_AddCommand), Slot(Cmd_RemoveCommand), Slot(Cmd_Argc),
		Slot(Cmd_Argv), Slot(Cbuf_ExecuteText), Slot(CM_ClusterPVS), Slot(CM_DrawDebugSurface),
		Slot(FS_FileIsInPAK), Slot(FS_ReadFile), Slot(FS_FreeFile), Slot(FS_ListFiles), Slot(FS_FreeFileList),
		Slot(FS_WriteFile), Slot(FS_FileExists), Slot(CIN_UploadCinematic), Slot(CIN_PlayCinematic),
		Slot(CIN_RunCinematic), Slot(CL_WriteAVIVideoFrame), Slot(IN_Init), Slot(IN_Shutdown), Slot(IN_Restart),
		nullptr /* the rounding helper */, Slot(Sys_SetEnv), Slot(Sys_GLimpSafeInit), Slot(Sys_GLimpInit),
		Slot(Sys_LowPhysicalMemory),
	};
	void *got[40];
	// Ties the table to the struct: an import added or removed changes the size and stops the
	// build until the expected list is brought into line. A swap of two slots keeps the size, so
	// the loop below has to find it.
	static_assert(sizeof(got) == sizeof(ri));
	memcpy(got, &ri, sizeof(got));
	for (int i = 0; i < 40; i++) {
		if (expected[i]) {
			EXPECT_EQ(got[i], expected[i]) << "slot " << i;
		}
	}
	ASSERT_NE(ri.lrintf, nullptr);
	// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where adding a half and
	// cutting off would give 3 for the first. Plain truncation would turn -1.6 into -1.
	EXPECT_EQ(ri.lrintf(2.5f), 2);
	EXPECT_EQ(ri.lrintf(3.5f), 4);
	EXPECT_EQ(ri.lrintf(-1.6f), -2);

	// the print levels
	PrintCapture capture;
	ri.Printf(PrintAll, "plain %d\n", 1);
	ri.Printf(PrintWarning, "careful\n");
	// A level the client does not know prints nothing, while a warning gets the ^3 colour prefix.
	ri.Printf(7, "never\n");
	EXPECT_EQ(capture.Text(), "plain 1\n^3careful\n");
	CL_StartHunkUsers(false);
}

} // namespace
