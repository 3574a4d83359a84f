// A running dedicated server meets a damaged entry in an archive of its
// search path: the read fails with its warning and the server goes on.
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

} // namespace
