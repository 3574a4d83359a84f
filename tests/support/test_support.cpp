// Helpers shared by every test program (see support/test_support.h).
#include "support/test_support.h"

#include "core/core.h"
#include "tools/tools.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Gives the test programs scratch files, child processes, engine start-up state and captured
// output. RunEngine forks a program with its streams on pipes and collects what it prints until
// the output ends or time runs out; MakeGameDir and DedicatedArgs prepare the folder and command
// line for such a run. The rest works inside the test process: EnsureConsole and StartFileSystem
// bring engine subsystems up through console variables. Print capture and drop-error pacing keep
// file-wide state, so captures must not overlap.
std::string MakeTempDir(const std::string &tag)
{
	return kvjw_tools::MakeScratchDir(tag);
}

// The parent folders are made first because opening an ofstream does not create them. An existing
// file is replaced.
void WriteText(const std::string &path, const std::string &text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// exitCode stays -1 when a pipe cannot be made, at the timeout, and when a signal ended the child.
// The child answers 127 when it cannot enter workDir or run the executable.
EngineRun RunEngine(const std::vector<std::string> &args, const EngineOptions &options)
{
	EngineRun run;
	int in[2], out[2];
	if (pipe(in) != 0 || pipe(out) != 0)
		return run;
	pid_t pid = fork();
	if (pid == 0) {
		// Both output streams share one pipe, so their text keeps the order in which it was
		// written. The original descriptors must go: an in[1] left open here would keep the
		// child's own standard input from ever ending.
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(out[1], 2);
		close(in[0]); close(in[1]); close(out[0]); close(out[1]);
		if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
			_exit(127);
		for (const std::string &e : options.environment) {
			size_t eq = e.find('=');
			// "A=" has its first '=' at the end and removes A; "A=b=c" splits at the first '=' and
			// sets A to "b=c".
			if (eq == e.size() - 1)
				unsetenv(e.substr(0, eq).c_str());
			else
				setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
		}
		std::vector<char *> argv;
		std::string exe = options.executable.empty() ? KVJW_EXE : options.executable;
		argv.push_back(exe.data());
		// execv takes pointers to mutable characters, so argv points into this copy, which must
		// not change once the pointers are taken.
		std::vector<std::string> copy = args;
		for (auto &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(exe.c_str(), argv.data());
		// Reached only when execv failed. _exit keeps the forked copy from running the test
		// program's exit handlers.
		_exit(127);
	}
	close(in[0]);
	// With this write end still open in the parent, the read below would never see the end of the
	// output.
	close(out[1]);
	if (!options.input.empty()) {
		ssize_t w = write(in[1], options.input.data(), options.input.size());
		(void)w;
	}
	// Closed even without input, so a child that reads its standard input finds the end instead of
	// waiting.
	close(in[1]);
	bool signalled = false, timedOut = false;
	size_t searchFrom = 0;
	int signalTextsSeen = 0;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
	for (;;) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			timedOut = true;
			break;
		}
		pollfd p = {out[0], POLLIN, 0};
		// The short wait brings the loop back to the deadline check while the child is silent.
		int r = poll(&p, 1, 50);
		if (r > 0) {
			char buf[4096];
			ssize_t n = read(out[0], buf, sizeof(buf));
			// The end comes when the last holder of the write end closes it, which includes
			// processes the child itself started.
			if (n <= 0)
				break;
			run.output.append(buf, size_t(n));
			if (!signalled && !options.signalAfter.empty()) {
				// Searches the collected output rather than the new piece, so a text split over
				// two reads is found, and each occurrence counts once. For "up" in "up up",
				// searchFrom goes to 2, then 5, and two are counted.
				for (size_t at; (at = run.output.find(options.signalAfter, searchFrom)) != std::string::npos;) {
					searchFrom = at + options.signalAfter.size();
					signalTextsSeen++;
				}
			}
			if (!signalled && !options.signalAfter.empty() && signalTextsSeen >= options.signalAfterCount) {
				if (options.onSignalAfter)
					options.onSignalAfter(int(pid));
				else if (options.signalNumber)
					kill(pid, options.signalNumber);
				signalled = true;
			}
		}
	}
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (!timedOut && WIFEXITED(status))
		run.exitCode = WEXITSTATUS(status);
	return run;
}

std::vector<std::string> DedicatedArgs(const std::string &base, const std::string &game, std::vector<std::string> extra)
{
	std::vector<std::string> a = {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame", game, "+set", "dedicated", "1"};
	a.insert(a.end(), extra.begin(), extra.end());
	return a;
}

std::string MakeGameDir(const std::string &tag, const std::string &game, const std::string &cfg)
{
	std::string base = MakeTempDir(tag);
	WriteText(base + "/" + game + "/default.cfg", cfg);
	// A client start loads a user-interface module: the sample's.
	std::filesystem::create_directories(base + "/" + game + "/vm");
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/vm/ui.drvm", base + "/" + game + "/vm/ui.drvm",
		std::filesystem::copy_options::overwrite_existing);
	return base;
}

// Cvar_Get covers a variable that does not exist yet, Cvar_Set2 one that already has another
// value.
void SetCvar(const char *name, const std::string &value)
{
	Cvar_Get(name, value.c_str(), 0);
	Cvar_Set2(name, value.c_str(), true);
}

// Variables and commands are probed by a name that their set-up registers, so another fixture's
// work is noticed. The command buffer is tracked only by the local flag.
void EnsureConsole()
{
	static bool buffered;
	if (Cvar_Flags("sv_cheats") == CVAR_NONEXISTENT)
		Cvar_Init();
	if (!buffered) {
		Cbuf_Init();
		buffered = true;
	}
	if (!Cmd_FindCommand("echo"))
		Cmd_Init();
}

// The variables are set between shutdown and start, so that the new file system comes up with
// these paths and games.
void StartFileSystem(const std::string &base, const std::string &home, const std::string &baseGame,
	const std::string &game, const std::string &fsBaseGame)
{
	if (FS_Initialized())
		FS_Shutdown(true);
	SetCvar("fs_basepath", base);
	SetCvar("fs_homepath", home);
	SetCvar("fs_game", game);
	SetCvar("fs_basegame", fsBaseGame);
	SetCvar("com_basegame", baseGame);
	FS_InitFilesystem();
}

std::string HexDigits(const unsigned char *bytes, size_t count, bool upperCase)
{
	const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < count; i++) {
		out += digits[bytes[i] >> 4];
		out += digits[bytes[i] & 15];
	}
	return out;
}

std::string Md5Hex(const std::string &bytes, bool upperCase)
{
	MD5Context ctx;
	MD5Init(&ctx);
	MD5Update(&ctx, reinterpret_cast<const byte *>(bytes.data()), unsigned(bytes.size()));
	byte digest[16];
	MD5Final(&ctx, digest);
	return HexDigits(digest, sizeof(digest), upperCase);
}

// Unset and empty both give the fallback, but text without leading digits gives 0.
static long EnvNumber(const char *name, long fallback)
{
	const char *v = getenv(name);
	return v && *v ? strtol(v, nullptr, 10) : fallback;
}

// A scale of 0 or less, which includes text that is no number, leaves the rounds as they are; 200
// rounds at scale 5 become 1000.
int FuzzRounds(int rounds)
{
	long scale = EnvNumber("KVJW_FUZZ_SCALE", 1);
	return scale > 0 ? int(rounds * scale) : rounds;
}

// The sum wraps as unsigned, so a shift of -1 turns seed 7 into 6.
uint32_t FuzzSeed(uint32_t seed)
{
	return seed + uint32_t(EnvNumber("KVJW_FUZZ_SEED", 0));
}

} // namespace test_support

// ---- print capture ----------------------------------------------------------

#include "support/capture.h"

#include <regex>

namespace test_support {

// The whole message must match: a known form with text before or after it is refused.
bool IsAllocationFailure(const std::string &message)
{
	static const std::regex forms(
		"Hunk_Alloc failed on [0-9]+|Hunk_AllocateTempMemory: failed on [0-9]+|"
		"Z_Malloc: failed on allocation of [0-9]+ bytes from the (main|small) zone");
	return std::regex_match(message, forms);
}

static std::string g_captured;
static char g_redirectBuffer[8192];

static void CaptureFlush(const char *text)
{
	g_captured += text;
}

PrintCapture::PrintCapture()
{
	g_captured.clear();
	Com_BeginRedirect(g_redirectBuffer, sizeof(g_redirectBuffer), CaptureFlush);
}

PrintCapture::~PrintCapture()
{
	Com_EndRedirect();
}

// Flushed text comes first, then what still waits in the redirect buffer, so no flush is needed to
// read it.
std::string PrintCapture::Text()
{
	return g_captured + g_redirectBuffer;
}

void PrintCapture::Clear()
{
	g_captured.clear();
	// Otherwise text not yet flushed would turn up again in the next Text().
	g_redirectBuffer[0] = 0;
}

// One record for the whole test program: the engine's count of close errors
// is one too, whichever test file provoked them.
static std::chrono::steady_clock::time_point g_lastDropError;
static int g_closeDropErrors;
// The engine's 100 ms and a small margin.
static constexpr std::chrono::milliseconds kErrorWindow(110);

// With errors at 0, 20 and 40 ms the count is 3; a call at 50 ms finds 10 ms gone and sleeps the
// other 100.
void PaceDropErrors()
{
	if (g_closeDropErrors < 3)
		return;
	auto since = std::chrono::steady_clock::now() - g_lastDropError;
	if (since < kErrorWindow)
		std::this_thread::sleep_for(kErrorWindow - since);
	g_closeDropErrors = 0;
}

void NoteDropError()
{
	auto now = std::chrono::steady_clock::now();
	// An error outside the window starts a new series at 1.
	g_closeDropErrors = now - g_lastDropError < kErrorWindow ? g_closeDropErrors + 1 : 1;
	g_lastDropError = now;
}

bool SetupInstalledEverything()
{
	const char *all = getenv("KVJW_ALL_INSTALLED");
	return all && strcmp(all, "1") == 0;
}

// Empty PATH entries are skipped, and an unset PATH makes every command missing.
std::string MissingCommands(const std::vector<std::string> &commands)
{
	const char *path = getenv("PATH");
	std::string missing;
	for (const std::string &command : commands) {
		bool found = false;
		std::stringstream folders(path ? path : "");
		for (std::string folder; !found && std::getline(folders, folder, ':');)
			found = !folder.empty() && access((folder + "/" + command).c_str(), X_OK) == 0;
		if (!found)
			missing += (missing.empty() ? "not installed: " : ", ") + command;
	}
	return missing;
}

// A started server's number goes into DISPLAY, so later calls return at once and child processes
// inherit it.
bool EnsureDisplay()
{
	const char *display = getenv("DISPLAY");
	if (display && display[0])
		return true;
	int fds[2];
	if (pipe(fds) != 0)
		return false;
	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		// The server goes when the test program has gone, not from one of
		// its exit handlers, so nothing of the program's end (the leak
		// check runs after those handlers) loses its X connection early.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		// If the parent died before prctl took effect, no signal would come; being adopted by
		// process 1 shows that case.
		if (getppid() == 1)
			_exit(127);
		std::string fd = std::to_string(fds[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
			"-noreset", static_cast<char *>(nullptr));
		_exit(127);
	}
	// Only the child may hold the write end now: if Xvfb is not there, its exit then ends the read
	// below instead of leaving it waiting.
	close(fds[1]);
	if (pid < 0) {
		close(fds[0]);
		return false;
	}
	// Xvfb writes its display number once it accepts connections.
	std::string number;
	char c;
	while (read(fds[0], &c, 1) == 1 && c != '\n')
		number += c;
	close(fds[0]);
	if (number.empty()) {
		waitpid(pid, nullptr, 0);
		return false;
	}
	setenv("DISPLAY", (":" + number).c_str(), 1);
	return true;
}

} // namespace test_support
