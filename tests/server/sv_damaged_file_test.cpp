// A running dedicated server meets a damaged entry in an archive of its
// search path: the read fails with its warning and the server goes on. An
// archive cut short before the server starts is named once at the start,
// though every level restarts the search path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/engine_udp.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace {

TEST(DamagedArchiveEntry, ExecOnARunningServerFailsAndTheServerGoesOn)
{
	std::string home = test_support::MakeTempDir("sv-damaged");
	std::filesystem::create_directories(home + "/demojw");
	std::string path = home + "/demojw/zz_damaged.pk3";
	ASSERT_TRUE(kvjw_tools::WriteZipArchive(path, {kvjw_tools::ZipText("broken.cfg", std::string(600, ' ') + "echo ran\n")}));
	std::string bytes = test_support::ReadText(path);
	bytes[30 + strlen("broken.cfg")] |= 0x06;  // a deflate block type that does not exist
	test_support::WriteText(path, bytes);

	test_support::EngineOptions options;
	options.input = "exec broken.cfg\nstatus\nquit\n";
	options.timeoutMs = 60000;
	test_support::EngineRun run =
		test_support::RunEngine(test_support::SampleServerArgs(home, test_support::FreePort(), "1", "pw"), options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("broken.cfg: the file is damaged\n"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("\nran\n"), std::string::npos) << run.output;
	size_t warned = run.output.find("the file is damaged");
	EXPECT_NE(run.output.find("map: jwdemo", warned == std::string::npos ? 0 : warned), std::string::npos) << run.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

TEST(TruncatedArchive, IsNamedOnceAtTheStartAndItsMapIsMissing)
{
	std::string home = test_support::MakeTempDir("sv-truncated");
	std::filesystem::create_directories(home + "/demojw");
	std::string path = home + "/demojw/zz_cut.pk3";
	std::vector<uint8_t> map(64 * 1024, 7);
	ASSERT_TRUE(kvjw_tools::WriteZipArchive(path, {{"maps/cutmap.bsp", map, true}}));
	std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

	test_support::EngineOptions options;
	options.input = "map jwdemo\nmap cutmap\nquit\n";
	options.timeoutMs = 60000;
	test_support::EngineRun run =
		test_support::RunEngine(test_support::SampleServerArgs(home, test_support::FreePort(), "1", "pw"), options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	const std::string warning = "WARNING: " + path + " is not a readable zip archive (damaged or cut short): left out "
		"of the search path\n";
	size_t named = run.output.find(warning);
	ASSERT_NE(named, std::string::npos) << run.output;
	EXPECT_EQ(run.output.find(warning, named + 1), std::string::npos) << "named once\n" << run.output;
	size_t restarts = 0;
	for (size_t at = run.output.find("----- FS_Startup -----", named); at != std::string::npos;
		at = run.output.find("----- FS_Startup -----", at + 1))
		restarts++;
	EXPECT_GE(restarts, 2u) << "the levels restarted the search path\n" << run.output;
	EXPECT_LT(named, run.output.find("map: jwdemo")) << run.output;
	EXPECT_NE(run.output.find("Can't find map maps/cutmap.bsp\n", named), std::string::npos) << run.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

} // namespace
