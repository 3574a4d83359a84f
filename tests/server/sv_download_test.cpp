// Downloads inside one engine: which requests are refused and with what
// reason, the block layout and the 48-block window, acknowledgements,
// resending after a silent second, the client commands, files too large
// for the block numbers, files that cannot be read to their end, and the
// pacing of the download passes by sv_dlRate.
#include "server/sv_fixture.h"

#include <unistd.h>

#include <fstream>

namespace sv_test {
namespace {

constexpr const char *kArchive = "demojw/zz_dl.pk3";

// One download operation as a client reads it.
struct DownloadOp {
	bool wrote = false;
	int block = -1;
	int size = 0;  // block 0 only
	int length = -1;
	std::vector<byte> data;
	std::string reason;  // of a refusal
};

class DownloadTest : public ServerTest {
protected:
	std::string path;

	void SetUp() override
	{
		ServerTest::SetUp();
		path = GameDir() + "/zz_dl.pk3";
		std::filesystem::create_directories(GameDir());
		ASSERT_TRUE(kvjw_tools::WriteZipArchive(path, {kvjw_tools::ZipText("dl/probe.dat", "probe")}));
		Cvar_Set("sv_allowDownload", "1");
		Cvar_Set("sv_dlRate", "0");
		WriteModule(RecordingModule());
		ASSERT_EQ(StartMap(), "");
		// Reading from the archive makes the server reference it.
		ASSERT_GT(FS_ReadFile("dl/probe.dat", nullptr), 0);
		ASSERT_NE(std::string(FS_ReferencedPakNames()).find("demojw/zz_dl"), std::string::npos)
			<< FS_ReferencedPakNames();
	}

	void TearDown() override
	{
		ServerTest::TearDown();
		std::error_code ec;
		std::filesystem::remove(path, ec);
	}

	// Puts a new file under the archive's name; the search path keeps the
	// archive it loaded.
	void ReplaceArchive(const std::vector<byte> &bytes)
	{
		std::filesystem::remove(path);
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(path, bytes));
	}
	void ReplaceArchiveSparse(off_t size)
	{
		std::filesystem::remove(path);
		{
			std::ofstream create(path);
		}
		ASSERT_EQ(truncate(path.c_str(), size), 0);
	}

	static std::vector<byte> Pattern(size_t n)
	{
		std::vector<byte> v(n);
		for (size_t i = 0; i < n; i++)
			v[i] = byte(i * 7 + i / 251);
		return v;
	}

	static ServerClient *Downloader(int n, const std::string &name)
	{
		// Primed: a client asks for the archives its gamestate named.
		ServerClient *cl = ConnectClient(n, CS_PRIMED);
		Run(cl, "download " + name);
		return cl;
	}

	// A client command as the client's message hands it over.
	static void Run(ServerClient *cl, const std::string &text) { SV_ExecuteClientCommand(cl, text.c_str(), true); }

	// One client's share of a pass, read back.
	static DownloadOp Pass(ServerClient *cl)
	{
		byte buffer[MAX_MSGLEN];
		msg_t msg;
		MSG_Init(&msg, buffer, sizeof(buffer));
		MSG_WriteLong(&msg, cl->clientCommandSequence);
		DownloadOp op;
		op.wrote = SV_WriteDownloadToClient(cl, &msg);
		if (!op.wrote)
			return op;
		MSG_BeginReading(&msg);
		EXPECT_EQ(MSG_ReadLong(&msg), cl->clientCommandSequence);
		EXPECT_EQ(MSG_ReadByte(&msg), svc_download);
		op.block = MSG_ReadShort(&msg) & 0xffff;
		if (op.block == 0) {
			op.size = MSG_ReadLong(&msg);
			if (op.size < 0) {
				op.reason = MSG_ReadString(&msg);
				return op;
			}
		}
		op.length = MSG_ReadShort(&msg);
		op.data.resize(size_t(std::max(op.length, 0)));
		MSG_ReadData(&msg, op.data.data(), op.length);
		EXPECT_FALSE(msg.readPosition > msg.size) << "the operation fits what was written";
		return op;
	}
};

TEST_F(DownloadTest, RequestsAreRefusedWithTheirReasons)
{
	const std::string disabledPure = "Could not download \"demojw/zz_dl.pk3\" because autodownloading is disabled "
	                                 "on the server.\n\nYou will need to get this file elsewhere before you can "
	                                 "connect to this pure server.\n";
	const std::string disabledOpen = "Could not download \"demojw/zz_dl.pk3\" because autodownloading is disabled "
	                                 "on the server.\n\nThe server you are connecting to is not a pure server, set "
	                                 "autodownload to No in your settings and you might be able to join the game "
	                                 "anyway.\n";
	auto notReferenced = [](const std::string &name) {
		return "File \"" + name + "\" is not referenced and cannot be downloaded.";
	};
	auto unreferencedLine = [](const std::string &name) {
		return "\"" + name + "\" is not referenced and cannot be downloaded.\n";
	};
	struct Case {
		const char *name;
		const char *allow;
		const char *pure;
		std::string reason;  // "" when accepted
		std::string console;
	};
	const Case cases[] = {
		{"demojw/default.cfg", "1", "0", notReferenced("demojw/default.cfg"), unreferencedLine("demojw/default.cfg")},
		{"demojw/default.cfg", "0", "1", notReferenced("demojw/default.cfg"), unreferencedLine("demojw/default.cfg")},
		{"demojw/zz_dl.cfg", "1", "0", notReferenced("demojw/zz_dl.cfg"), unreferencedLine("demojw/zz_dl.cfg")},
		{"demojw/zz_dl", "1", "0", notReferenced("demojw/zz_dl"), unreferencedLine("demojw/zz_dl")},
		{"demojw/zz_other.pk3", "1", "0", notReferenced("demojw/zz_other.pk3"), unreferencedLine("demojw/zz_other.pk3")},
		{"zz_dl.pk3", "1", "0", notReferenced("zz_dl.pk3"), unreferencedLine("zz_dl.pk3")},
		{"demojw/zz_dl.pk3", "0", "1", disabledPure, "\"demojw/zz_dl.pk3\" download disabled\n"},
		{"demojw/zz_dl.pk3", "0", "0", disabledOpen, "\"demojw/zz_dl.pk3\" download disabled\n"},
		{"demojw/zz_dl.pk3", "5", "0", disabledOpen, "\"demojw/zz_dl.pk3\" download disabled\n"},
		{"demojw/zz_dl.pk3", "4", "1", disabledPure, "\"demojw/zz_dl.pk3\" download disabled\n"},
		{"demojw/zz_dl.pk3", "1", "0", "", "beginning \"demojw/zz_dl.pk3\"\n"},
		{"demojw/zz_dl.pk3", "3", "1", "", "beginning \"demojw/zz_dl.pk3\"\n"},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(std::string(tc.name) + " allow " + tc.allow + " pure " + tc.pure);
		Cvar_Set("sv_allowDownload", tc.allow);
		Cvar_Set("sv_pure", tc.pure);
		ServerClient *cl = Downloader(1, tc.name);
		test_support::PrintCapture capture;
		DownloadOp op = Pass(cl);
		ASSERT_TRUE(op.wrote);
		EXPECT_NE(capture.Text().find("clientDownload: 1 : " + tc.console), std::string::npos) << capture.Text();
		if (tc.reason.empty()) {
			EXPECT_EQ(op.size, int(std::filesystem::file_size(path)));
			EXPECT_STREQ(cl->downloadName, tc.name);
		} else {
			EXPECT_EQ(op.block, 0);
			EXPECT_EQ(op.size, -1);
			EXPECT_EQ(op.reason, tc.reason);
			EXPECT_STREQ(cl->downloadName, "") << "a refusal ends the download";
			EXPECT_EQ(cl->downloadFile, 0);
			EXPECT_FALSE(Pass(cl).wrote) << "and is sent once";
		}
		SV_CloseDownload(cl);
	}
}

TEST_F(DownloadTest, AnArchiveMissingOnDiskIsNotFound)
{
	std::filesystem::remove(path);
	ServerClient *cl = Downloader(2, kArchive);
	DownloadOp op = Pass(cl);
	EXPECT_EQ(op.size, -1);
	EXPECT_EQ(op.reason, "File \"demojw/zz_dl.pk3\" not found on server for autodownloading.\n");
}

TEST_F(DownloadTest, FilesGoInKilobyteBlocksEndedByAnEmptyOne)
{
	struct Case {
		size_t size;
		std::vector<int> lengths;
	};
	const Case cases[] = {
		{2048, {1024, 1024, 0}},
		{2000, {1024, 976, 0}},
		{1024, {1024, 0}},
		{1, {1, 0}},
		{0, {0}},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE("size " + std::to_string(tc.size));
		std::vector<byte> file = Pattern(tc.size);
		ReplaceArchive(file);
		ServerClient *cl = Downloader(3, kArchive);
		std::vector<byte> got;
		for (size_t i = 0; i < tc.lengths.size(); i++) {
			DownloadOp op = Pass(cl);
			ASSERT_TRUE(op.wrote) << i;
			EXPECT_EQ(op.block, int(i));
			if (i == 0) {
				EXPECT_EQ(op.size, int(tc.size));
			}
			EXPECT_EQ(op.length, tc.lengths[i]);
			got.insert(got.end(), op.data.begin(), op.data.end());
		}
		EXPECT_FALSE(Pass(cl).wrote) << "nothing after the end block until a second passed";
		EXPECT_EQ(got, file);
		for (size_t i = 0; i < tc.lengths.size(); i++)
			Run(cl, "nextdl " + std::to_string(i));
		EXPECT_STREQ(cl->downloadName, "") << "the end block's acknowledgement completes it";
		EXPECT_EQ(cl->downloadFile, 0);
		for (byte *block : cl->downloadWindow)
			EXPECT_EQ(block, nullptr);
		EXPECT_EQ(cl->state, CS_PRIMED) << "a finished download leaves the client where it was";
	}
}

TEST_F(DownloadTest, AtMostFortyEightBlocksAreInFlight)
{
	std::vector<byte> file = Pattern(60 * 1024 + 5);
	ReplaceArchive(file);
	ServerClient *cl = Downloader(1, kArchive);
	for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++)
		ASSERT_EQ(Pass(cl).block, i);
	EXPECT_FALSE(Pass(cl).wrote) << "block 48 waits for block 0's acknowledgement";
	EXPECT_EQ(cl->downloadReadBlock, MAX_DOWNLOAD_WINDOW);
	Run(cl, "nextdl 0");
	DownloadOp op = Pass(cl);
	EXPECT_EQ(op.block, 48);
	EXPECT_EQ(op.data, std::vector<byte>(file.begin() + 48 * 1024, file.begin() + 49 * 1024));
	EXPECT_FALSE(Pass(cl).wrote);
}

TEST_F(DownloadTest, BlocksGoAgainAfterASilentSecond)
{
	ReplaceArchive(Pattern(3000));
	ServerClient *cl = Downloader(1, kArchive);
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(Pass(cl).block, i);
	Run(cl, "nextdl 0");
	svs.time += 1000;
	EXPECT_FALSE(Pass(cl).wrote) << "a second is not yet more than a second";
	svs.time += 1;
	EXPECT_EQ(Pass(cl).block, 1) << "the first unacknowledged block";
	EXPECT_EQ(Pass(cl).block, 2);
}

TEST_F(DownloadTest, AnAcknowledgementOutOfOrderDropsTheClient)
{
	ReplaceArchive(Pattern(3000));
	for (const char *ack : {"nextdl 1", "nextdl -1", "nextdl 70000"}) {
		SCOPED_TRACE(ack);
		ServerClient *cl = Downloader(4, kArchive);
		Pass(cl);
		Pass(cl);
		Run(cl, ack);
		EXPECT_EQ(cl->state, CS_ZOMBIE);
		EXPECT_EQ(LastCommand(cl), "disconnect \"broken download\"");
		EXPECT_STREQ(cl->downloadName, "");
		EXPECT_EQ(cl->downloadFile, 0);
		memset(cl, 0, sizeof(*cl));
	}
}

TEST_F(DownloadTest, StopAndANewRequestCloseTheRunningDownload)
{
	ReplaceArchive(Pattern(5000));
	ServerClient *cl = Downloader(1, kArchive);
	Pass(cl);
	ASSERT_NE(cl->downloadFile, 0);
	Run(cl, "stopdl");
	EXPECT_STREQ(cl->downloadName, "");
	EXPECT_EQ(cl->downloadFile, 0);
	EXPECT_EQ(cl->downloadWindow[0], nullptr);
	EXPECT_FALSE(Pass(cl).wrote);

	Run(cl, std::string("download ") + kArchive);
	Pass(cl);
	Pass(cl);
	Run(cl, "download " + std::string(80, 'x') + ".pk3");
	EXPECT_EQ(cl->downloadFile, 0) << "the old file is closed";
	EXPECT_EQ(strlen(cl->downloadName), size_t(MAX_QPATH - 1));
	DownloadOp op = Pass(cl);
	EXPECT_EQ(op.size, -1);
	EXPECT_NE(op.reason.find("is not referenced"), std::string::npos);
}

TEST_F(DownloadTest, DoneBringsAGamestateUnlessTheClientIsActive)
{
	ServerClient *active = ConnectClient(1, CS_ACTIVE);
	int sequence = active->channel.nextSendSequence;
	Run(active, "donedl");
	EXPECT_EQ(active->state, CS_ACTIVE);
	EXPECT_EQ(active->channel.nextSendSequence, sequence) << "nothing sent";

	ServerClient *waiting = ConnectClient(2, CS_CONNECTED);
	sequence = waiting->channel.nextSendSequence;
	Run(waiting, "donedl");
	EXPECT_EQ(waiting->state, CS_PRIMED);
	EXPECT_EQ(waiting->gamestateMessage, sequence);
}

TEST_F(DownloadTest, AFileTooLargeForTheBlockNumbersIsRefused)
{
	// 65535 full blocks and the end block as number 65535 still fit; one
	// byte more would need block 65536.
	const off_t largest = off_t(65535) * 1024;
	ReplaceArchiveSparse(largest + 1);
	ServerClient *cl = Downloader(1, kArchive);
	test_support::PrintCapture capture;
	DownloadOp op = Pass(cl);
	EXPECT_EQ(op.size, -1);
	EXPECT_EQ(op.reason, "File \"demojw/zz_dl.pk3\" is too large for autodownloading.\n");
	EXPECT_NE(capture.Text().find("clientDownload: 1 : \"demojw/zz_dl.pk3\" is too large to download"),
		std::string::npos);
	EXPECT_EQ(cl->downloadFile, 0);
	EXPECT_STREQ(cl->downloadName, "");

	ReplaceArchiveSparse(largest);
	cl = Downloader(2, kArchive);
	op = Pass(cl);
	EXPECT_EQ(op.size, int(largest));
	EXPECT_EQ(op.length, 1024);
	SV_CloseDownload(cl);
}

TEST_F(DownloadTest, AFileThatCannotBeReadToItsEndAbortsTheDownload)
{
	std::vector<byte> file = Pattern(60 * 1024);
	ReplaceArchive(file);
	ServerClient *cl = Downloader(5, kArchive);
	for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++)
		ASSERT_EQ(Pass(cl).block, i);
	// The file shrinks under the open download: the rest cannot be read.
	ASSERT_EQ(truncate(path.c_str(), 40 * 1024), 0);
	Run(cl, "nextdl 0");
	test_support::PrintCapture capture;
	EXPECT_FALSE(Pass(cl).wrote);
	EXPECT_NE(capture.Text().find("clientDownload: 5 : \"demojw/zz_dl.pk3\" could not be read, download aborted"),
		std::string::npos)
		<< capture.Text();
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_EQ(LastCommand(cl),
		"disconnect \"Download of demojw/zz_dl.pk3 aborted: the file could not be read on the server.\"");
	EXPECT_STREQ(cl->downloadName, "");
	EXPECT_EQ(cl->downloadFile, 0);
	for (byte *block : cl->downloadWindow)
		EXPECT_EQ(block, nullptr);
}

// Several downloads in one pass, each message through the channel.
TEST_F(DownloadTest, PassesSendABlockToEachDownloaderAndKeepToTheRate)
{
	ReplaceArchive(Pattern(10 * 1024));
	ServerClient *cls[4];
	for (int i = 0; i < 4; i++)
		cls[i] = Downloader(i + 1, kArchive);
	ServerClient *other = ConnectClient(6, CS_CONNECTED);
	int otherSequence = other->channel.nextSendSequence;

	EXPECT_EQ(SV_SendDownloadMessages(), 4);
	for (ServerClient *cl : cls)
		EXPECT_EQ(cl->downloadSendBlock, 1);
	EXPECT_EQ(other->channel.nextSendSequence, otherSequence);

	// 100 kilobytes a second: four blocks make the next pass wait 40 ms.
	Cvar_Set("sv_dlRate", "100");
	int wait = SV_SendQueuedPackets();
	EXPECT_GT(wait, 30);
	EXPECT_LE(wait, 40);
	for (ServerClient *cl : cls)
		EXPECT_EQ(cl->downloadSendBlock, 2);
	int again = SV_SendQueuedPackets();
	EXPECT_GT(again, 0);
	EXPECT_LE(again, 41);
	for (ServerClient *cl : cls)
		EXPECT_EQ(cl->downloadSendBlock, 2) << "no pass before its time";

	// Without pacing each call runs a pass and asks for no sleep while
	// blocks went out.
	Cvar_Set("sv_dlRate", "0");
	EXPECT_EQ(SV_SendQueuedPackets(), 0);
	for (ServerClient *cl : cls)
		EXPECT_EQ(cl->downloadSendBlock, 3);
	for (ServerClient *cl : cls)
		SV_CloseDownload(cl);
	EXPECT_GT(SV_SendQueuedPackets(), 0) << "nothing to send: sleep as long as the queues allow";
}

} // namespace
} // namespace sv_test
