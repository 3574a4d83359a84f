// A file system over two fresh roots (base and home) with a base game of
// its own, so it runs standalone; shared by the file-system, pure-list and
// listing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace files_test {

namespace fs = std::filesystem;


// SetUp makes the directories but does not start the file system, so a test can write its archives
// first and then call Start.
class FsFixture : public ::testing::Test {
protected:
	static constexpr const char *kGame = "gamejw";

	void SetUp() override
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		root = test_support::MakeTempDir("fsx");
		base = root + "/base";
		home = root + "/home";
		fs::create_directories(base);
		fs::create_directories(home);
		// Tests that run another base game, such as staging or basejw, have to put a default.cfg
		// there themselves.
		test_support::WriteText(base + "/" + kGame + "/default.cfg", "// defaults\n");
	}
	void TearDown() override
	{
		// FsOfficial hands over a pointer into its own member table, which ends with the fixture,
		// so it is replaced while the table still exists.
		FS_SetOfficialChecksums(nullptr);
		FS_PureServerSetLoadedPaks("", "");
		FS_PureServerSetReferencedPaks("", "");
		if (FS_Initialized())
			FS_Shutdown(true);
		std::error_code ec;
		fs::remove_all(root, ec);
	}
	void Start(const std::string &game = "", const std::string &basegame = kGame, int feed = 0)
	{
		test_support::StartFileSystem(base, home, basegame, game);
		// A nonzero feed needs a second start, since the helper above takes none.
		if (feed)
			FS_Restart(feed);
	}
	void Zip(const std::string &path, const std::vector<kvjw_tools::ZipEntry> &entries)
	{
		fs::create_directories(fs::path(path).parent_path());
		ASSERT_TRUE(kvjw_tools::WriteZipArchive(path, entries));
	}
	std::vector<FsSearchElement> Packs()
	{
		std::vector<FsSearchElement> out;
		FsSearchElement e;
		for (int i = 0; FS_SearchPathInfo(i, &e); i++)
			if (e.isPack)
				out.push_back(e);
		return out;
	}
	FsSearchElement Pack(const std::string &gameAndBase)
	{
		for (const FsSearchElement &e : Packs())
			if (gameAndBase == std::string(e.gameName) + "/" + e.baseName)
				return e;
		// The failure is recorded but the test runs on, with a zeroed element whose checksum is 0.
		ADD_FAILURE() << "no archive " << gameAndBase;
		return FsSearchElement{};
	}
	std::string Read(const char *qpath)
	{
		void *buf = nullptr;
		long len = FS_ReadFile(qpath, &buf);
		if (len < 0)
			return "<missing>";
		// Built from the length, so zero bytes inside the data are kept.
		std::string s(static_cast<char *>(buf), size_t(len));
		EXPECT_EQ(static_cast<char *>(buf)[len], 0) << "a 0 byte follows the data";
		FS_FreeFile(buf);
		return s;
	}

	std::string root, base, home;
};

} // namespace files_test
