// Platform layer and text console: the command line, directory listings,
// the clock, the frame-pacing delay, the console log ring and colour output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/core_local.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> SplitCommandLine(const std::string &text)
{
	static char buffer[MAX_STRING_CHARS];
	Dr_strncpyz(buffer, text.c_str(), sizeof(buffer));
	Com_ParseCommandLine(buffer);
	std::vector<std::string> lines;
	for (int i = 0; i < Com_NumConsoleLines(); i++)
		lines.push_back(Com_ConsoleLine(i));
	return lines;
}

std::vector<std::string> Listed(char **list, int count)
{
	std::vector<std::string> names;
	for (int i = 0; i < count; i++)
		names.push_back(list[i]);
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

TEST(CommandLine, SplitsAtPlusOutsideQuotes)
{
	struct Case {
		const char *text;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{"+set fs_game mymod +map arena1 ", {"", "set fs_game mymod ", "map arena1 "}},
		{"+set name \"A+B\" ", {"", "set name \"A+B\" "}},
		{"+set name \"A\nB\" ", {"", "set name \"A", "B\" "}},
		{"+echo a\r+echo b", {"", "echo a", "", "echo b"}},
		{"", {""}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(SplitCommandLine(c.text), c.lines);
	}
}

TEST(CommandLine, ThirtySecondLineKeepsTheRest)
{
	std::string text;
	for (int i = 0; i < 40; i++)
		text += "+c" + std::to_string(i);
	std::vector<std::string> lines = SplitCommandLine(text);
	ASSERT_EQ(lines.size(), 32u);
	EXPECT_EQ(lines[0], "");
	EXPECT_EQ(lines[1], "c0");
	EXPECT_EQ(lines[31], "c30+c31+c32+c33+c34+c35+c36+c37+c38+c39");
}

TEST(CommandLine, JoinedArgumentsQuoteBlanksAndStayBounded)
{
	char a0[] = "kvjw", a1[] = "+set", a2[] = "name", a3[] = "two words";
	char *argv[] = {a0, a1, a2, a3};
	char out[MAX_STRING_CHARS];
	Sys_JoinArguments(4, argv, out, sizeof(out));
	EXPECT_STREQ(out, "+set name \"two words\" ");

	EXPECT_EQ(Sys_JoinArguments(4, argv, out, sizeof(out)), 4);

	// an argument that does not fit leaves out its whole command, and all after it
	std::string longArg(2000, 'x');
	char a4[] = "+map", a5[] = "m1";
	char *argv2[] = {a0, a4, a5, a1, a2, longArg.data(), a3};
	EXPECT_EQ(Sys_JoinArguments(7, argv2, out, sizeof(out)), 3);
	EXPECT_STREQ(out, "+map m1 ");
	std::string fits = "+" + std::string(1020, 'y');
	char a6[] = "+quit";
	char *argv3[] = {a0, fits.data(), a6};
	EXPECT_EQ(Sys_JoinArguments(3, argv3, out, sizeof(out)), 2);
	EXPECT_EQ(strlen(out), 1022u);
}

class Listing : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir = test_support::MakeTempDir("listing");
		test_support::WriteText(dir + "/a.pk3", "x");
		test_support::WriteText(dir + "/B.PK3", "x");
		test_support::WriteText(dir + "/notes.txt", "x");
		test_support::WriteText(dir + "/maps/m1.bsp", "x");
		test_support::WriteText(dir + "/maps/deep/m2.bsp", "x");
		std::filesystem::create_directories(dir + "/folder.pk3");
	}
	void TearDown() override { std::filesystem::remove_all(dir); }
	std::string dir;
};

TEST_F(Listing, ExtensionMatchIgnoresCaseAndSkipsDirectories)
{
	int count = 0;
	char **list = Sys_ListFiles(dir.c_str(), ".pk3", nullptr, &count, false);
	EXPECT_EQ(Listed(list, count), (std::vector<std::string>{"B.PK3", "a.pk3"}));
	Sys_FreeFileList(list);
}

TEST_F(Listing, SlashListsOnlyDirectories)
{
	int count = 0;
	char **list = Sys_ListFiles(dir.c_str(), "/", nullptr, &count, false);
	EXPECT_EQ(Listed(list, count), (std::vector<std::string>{".", "..", "folder.pk3", "maps"}));
	Sys_FreeFileList(list);
}

TEST_F(Listing, FilterWalksSubdirectories)
{
	int count = 0;
	char **list = Sys_ListFiles(dir.c_str(), nullptr, "*.bsp", &count, false);
	EXPECT_EQ(Listed(list, count), (std::vector<std::string>{"maps/deep/m2.bsp", "maps/m1.bsp"}));
	Sys_FreeFileList(list);
}

TEST_F(Listing, MissingDirectoryGivesNothing)
{
	int count = 7;
	EXPECT_EQ(Sys_ListFiles((dir + "/nope").c_str(), "", nullptr, &count, false), nullptr);
	EXPECT_EQ(count, 0);
	Sys_FreeFileList(nullptr);
}

TEST_F(Listing, MkdirOfAnExistingDirectoryIsSuccess)
{
	EXPECT_TRUE(Sys_Mkdir((dir + "/new").c_str()));
	EXPECT_TRUE(Sys_Mkdir((dir + "/new").c_str()));
	EXPECT_FALSE(Sys_Mkdir((dir + "/a.pk3/sub").c_str()));
	EXPECT_EQ(Sys_FOpen(dir.c_str(), "rb"), nullptr);
}

TEST(Platform, ClockIsMonotonicAndPacingWaits)
{
	int a = Sys_Milliseconds();
	int b = Sys_Milliseconds();
	EXPECT_GE(b, a);
	int start = Sys_Milliseconds();
	speedytimerTamsel(40);
	EXPECT_GE(Sys_Milliseconds() - start, 24); // 25 ms, read through a whole-millisecond clock
	start = Sys_Milliseconds();
	speedytimerTamsel(2000); // 1000 / 2000 is 0 ms
	speedytimerTamsel(0);
	EXPECT_LE(Sys_Milliseconds() - start, 5);
}

TEST(Platform, RandomBytesComeFromTheKernel)
{
	byte a[32] = {}, b[32] = {};
	ASSERT_TRUE(Sys_RandomBytes(a, sizeof(a)));
	ASSERT_TRUE(Sys_RandomBytes(b, sizeof(b)));
	EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(Platform, FixedAnswersOfThisPlatform)
{
	const char *chosen = getenv("KVJW_HOME");
	std::string home = chosen && chosen[0] ? chosen : std::string(getenv("HOME") ? getenv("HOME") : "") + "/.kvjw";
	EXPECT_EQ(Sys_DefaultHomePath(), home);
	EXPECT_EQ(Sys_Dialog(DT_YES_NO, "question", "title"), DR_YES);
	EXPECT_EQ(Sys_GetClipboardData(), nullptr);
	EXPECT_FALSE(Sys_WritePIDFile());
	EXPECT_STREQ(Sys_Dirname("/a/b/kvjw"), "/a/b");
	EXPECT_STREQ(Sys_Dirname("kvjw"), ".");
	EXPECT_STREQ(Sys_Dirname("/kvjw"), "/");
	EXPECT_STREQ(Sys_Basename("/a/b/kvjw"), "kvjw");
	EXPECT_GT(strlen(Sys_GetCurrentUser()), 0u);
}

TEST(ConsoleLog, KeepsTheNewestWholeLinesAcrossTheWrap)
{
	char drain[32768];
	while (CON_LogRead(drain, sizeof(drain)) > 0) {
	}
	std::string expected;
	for (int i = 0; i < 400; i++) {
		char line[101];
		snprintf(line, sizeof(line), "%04d%095d\n", i, 0);
		ASSERT_EQ(CON_LogWrite(line), 100);
	}
	// 32767 bytes fit: the newest 327 whole lines.
	EXPECT_EQ(CON_LogSize(), 32700);
	std::string all;
	int n;
	while ((n = CON_LogRead(drain, 1024)) > 0)
		all.append(drain, size_t(n));
	ASSERT_EQ(all.size(), 32700u);
	EXPECT_EQ(all.substr(0, 4), "0073");
	EXPECT_EQ(all.substr(all.size() - 100, 4), "0399");
}

TEST(ConsoleLog, TextTooLargeForTheRingIsNotStored)
{
	std::string huge(32768, 'x');
	EXPECT_EQ(CON_LogWrite(huge.c_str()), 0);
	std::string almost(32767, 'y');
	EXPECT_EQ(CON_LogWrite(almost.c_str()), 32767);
	char out[16];
	EXPECT_EQ(CON_LogRead(out, 0), 0);
}

namespace {

// Runs fn with standard error going to a file, and returns what was written.
template <typename Fn>
std::string CaptureStderr(Fn fn)
{
	std::string dir = test_support::MakeTempDir("stderr");
	std::string path = dir + "/err.txt";
	fflush(stderr);
	int saved = dup(2);
	FILE *f = fopen(path.c_str(), "wb");
	dup2(fileno(f), 2);
	fn();
	fflush(stderr);
	dup2(saved, 2);
	close(saved);
	fclose(f);
	std::string text = test_support::ReadText(path);
	std::filesystem::remove_all(dir);
	return text;
}

} // namespace

TEST(ConsoleColour, CodesBecomeTerminalEscapes)
{
	struct Case {
		const char *in;
		const char *out;
	};
	const Case cases[] = {
		{"^1red^7white\n", "\033[31mred\033[0mwhite\033[0m\n"},
		{"a^ b^!c", "a^ b^!c"},
		{"^4blue^6mag", "\033[34mblue\033[35mmag"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in);
		EXPECT_EQ(CaptureStderr([&] { Sys_AnsiColorPrint(c.in); }), c.out);
	}
}
