// The server's pack lists as the client splits them: the same words on
// every host, whatever the signedness of its characters.
#include "files_fixture.h"

#include <string>

using files_test::FsFixture;
using kvjw_tools::ZipText;

namespace {

using FsServerLists = FsFixture;

} // namespace

// Bytes 128 to 255 separate words, as in every other command-line text; a
// host whose characters are unsigned must not glue two checksums into one.
TEST_F(FsServerLists, HighBytesSeparateTheWordsOfTheReferencedList)
{
	Start();
	char buf[256] = "";
	FS_PureServerSetReferencedPaks("12\xe9-7", "basejw/a\xe9" "basejw/b");
	EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "basejw/a.pk3\nbasejw/b.pk3\n");
}

TEST_F(FsServerLists, HighBytesSeparateTheWordsOfTheLoadedList)
{
	Zip(base + "/gamejw/pak0.pk3", {ZipText("zero.txt", "pak0")});
	Zip(base + "/gamejw/pak1.pk3", {ZipText("one.txt", "pak1")});
	Start();
	const std::string list = std::to_string(Pack("gamejw/pak0").checksum) + "\xa0"
		+ std::to_string(Pack("gamejw/pak1").checksum);
	FS_PureServerSetLoadedPaks(list.c_str(), "");
	FS_ConditionalRestart(0, false);
	EXPECT_EQ(Read("zero.txt"), "pak0");
	EXPECT_EQ(Read("one.txt"), "pak1") << "both archives are on the server's list";
}
