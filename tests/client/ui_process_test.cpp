// The real executable as a user starts it, in a window on an X server of
// xvfb-run's own, on the sample game's packed archive: it loads the sample
// user interface, whose menu draws, and quits from the interface's own quit
// command with exit code 0. The quit comes from inside a module call, so
// the engine holds it back until the call returns (its warning says so).
#include "support/engine_udp.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

std::string Quoted(const std::string &word)
{
	std::string out = "'";
	for (char c : word)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

bool HaveGlx()
{
	for (const char *library : {"libGLX.so.0", "libGL.so.1"})
		if (void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
			bool found = dlsym(handle, "glXChooseVisual") != nullptr;
			dlclose(handle);
			if (found)
				return true;
		}
	return false;
}

TEST(UserInterfaceProcess, StartsInAWindowUnderXvfbShowsTheMenuAndQuitsFromIt)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	std::string missing = test_support::MissingCommands({"xvfb-run", "xauth", "Xvfb"});
	KVJW_NEED_INSTALLED(missing.empty(), missing);
	KVJW_NEED_INSTALLED(HaveGlx(), "no GLX library on this machine");
	std::string home = test_support::MakeTempDir("ui-process");
	// The quit waits some frames, so the menu has been drawn by then.
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(test_support::FreePort()), "+set", "r_glBackend", "x11",
		"+set", "r_fullscreen", "0", "+set", "r_mode", "3", "+set", "in_nograb", "1", "+set", "cl_motd", "0",
		"+wait", "30", "+ui_quit"};
	std::string command = "timeout 60 xvfb-run -a -s '-screen 0 800x600x24' " + Quoted(KVJW_EXE);
	for (const std::string &a : args)
		command += " " + Quoted(a);
	command += " </dev/null 2>&1";
	FILE *pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::string output;
	char chunk[4096];
	for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
		output.append(chunk, n);
	int status = pclose(pipe);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);

	ASSERT_TRUE(WIFEXITED(status)) << output;
	EXPECT_EQ(WEXITSTATUS(status), 0) << output;
	EXPECT_NE(output.find("demojw: ui init\n"), std::string::npos) << output;
	EXPECT_NE(output.find("demojw: ui first frame drawn\n"), std::string::npos) << output;
	EXPECT_NE(output.find("turning EXEC_NOW 'quit' into EXEC_INSERT\n"), std::string::npos) << output;
	EXPECT_NE(output.find("demojw: ui shutdown\n"), std::string::npos) << output;
	EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

} // namespace
