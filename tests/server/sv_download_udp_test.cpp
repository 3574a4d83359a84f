// Downloads from the real executable as a dedicated server, over real UDP:
// a client fetches an archive of a game folder the server references, block
// by block, and gets a new gamestate after "donedl"; refused and aborted
// downloads end with their reasons while the server goes on serving the
// other clients.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "server/sv_fixture.h"
#include "server/sv_play.h"

namespace sv_test {
namespace {

constexpr const char *kOperatorPassword = "download-test-secret-3";

std::vector<byte> Pattern(size_t n, unsigned seed)
{
	std::vector<byte> v(n);
	uint32_t x = seed * 2654435761u + 1;
	for (byte &b : v) {
		x = x * 1664525u + 1013904223u;
		b = byte(x >> 24);
	}
	return v;
}

std::vector<byte> ReadBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dedicated server whose game folder "dlmod" (not the base game, so
// every archive in it is referenced) holds the test's archives.
class DownloadUdp : public ServerProcessTest {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	std::string Archive(const std::string &name) const { return home + "/dlmod/" + name + ".pk3"; }

	void SetUp() override
	{
		Prepare("server-download");
		std::filesystem::create_directories(home + "/dlmod");
		// Stored, so that the archives keep their size: more blocks than
		// one window holds.
		unsigned seed = 1;
		for (const char *name : {"extra", "big", "shrink"}) {
			kvjw_tools::ZipEntry entry{std::string("dl/") + name + ".dat", Pattern(150 * 1024 + 333, seed++), true};
			ASSERT_TRUE(kvjw_tools::WriteZipArchive(Archive(name), {entry}));
		}
		Launch(test_support::SampleServerArgs(home, port, "1", kOperatorPassword,
			       {"+set", "fs_game", "dlmod", "+set", "sv_lanForceRate", "0", "+set", "sv_timeout", "10", "+set",
				       "sv_pure", "0", "+set", "sv_allowDownload", "1", "+set", "sv_dlRate", "400"}),
			kOperatorPassword);
	}

	// Until `done` holds or `ms` passed: each client sends a packet every
	// 20 ms (a move once `moving` says so, else its commands alone) and at
	// once after anything arrived, as a client acknowledges blocks with its
	// next packet. True when `done` came.
	static bool Drive(const std::vector<PlayClient *> &clients, int ms, const std::function<bool()> &done,
		const std::function<bool(const PlayClient &)> &moving = nullptr)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		auto send = [&](PlayClient *c) {
			if (moving && moving(*c))
				c->SendMove(1, UserCommand{});
			else
				c->SendBody(c->Body(0, false, UserCommand{}));
		};
		while (std::chrono::steady_clock::now() < end) {
			for (PlayClient *c : clients)
				send(c);
			auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
			while (std::chrono::steady_clock::now() < next) {
				int got = 0;
				for (PlayClient *c : clients) {
					int n = c->Pump(0);
					if (n)
						send(c);
					got += n;
				}
				if (done())
					return true;
				if (!got)
					usleep(1000);
			}
		}
		return done();
	}

	// Connects and waits for the first gamestate.
	static void Join(PlayClient &c, const std::string &name, int drport, bool legacy = false)
	{
		ASSERT_EQ(c.Connect(name, drport, legacy, "\\rate\\90000\\snaps\\20"), "");
		ASSERT_TRUE(Drive({&c}, 5000, [&] { return c.gamestateReceived; }));
	}

	// Plays `c` into the world and answers whether its snapshots keep coming.
	static bool KeepsGettingSnapshots(PlayClient &c)
	{
		int before = c.snapshotsDecoded;
		Drive({&c}, 800, [] { return false; }, [](const PlayClient &) { return true; });
		return c.snapshotsDecoded > before + 5;
	}
};

// In the current protocol and in the legacy one, whose scramble covers the
// download messages too.
class DownloadProtocol : public DownloadUdp, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadProtocol, AClientDownloadsAReferencedArchiveAndGetsANewGamestate)
{
	PlayClient c(21, port);
	Join(c, "fetcher", 5101, GetParam());
	ASSERT_NE(c.configStrings[CS_SYSTEMINFO].find("dlmod/extra"), std::string::npos)
		<< "the server names the archive among its referenced ones";

	c.BeginDownload("dlmod/extra.pk3");
	ASSERT_TRUE(Drive({&c}, 20000, [&] { return c.downloadDone || !c.downloadRefusal.empty(); }))
		<< c.downloadBlock << " blocks";
	EXPECT_EQ(c.downloadRefusal, "");
	std::vector<byte> file = ReadBytes(Archive("extra"));
	EXPECT_EQ(c.downloadSize, int(file.size()));
	EXPECT_EQ(c.downloadBlock, int(file.size() / 1024) + 2) << "kilobyte blocks, then the end block";
	EXPECT_TRUE(c.downloadData == file) << "byte-identical";
	EXPECT_EQ(c.parseErrors, 0) << c.lastError;

	int gamestates = c.gamestates;
	c.AddReliableCommand("donedl");
	ASSERT_TRUE(Drive({&c}, 5000, [&] { return c.gamestates > gamestates; }));
	EXPECT_TRUE(KeepsGettingSnapshots(c)) << "the client enters the world";
	EXPECT_EQ(c.disconnectReason, "");

	StopServer();
	EXPECT_NE(run.output.find("clientDownload: 0 : beginning \"dlmod/extra.pk3\""), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("clientDownload: 0 : file \"dlmod/extra.pk3\" completed"), std::string::npos);
	EXPECT_EQ(run.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Udp, DownloadProtocol, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool> &info) { return info.param ? "legacy68" : "protocol71"; });

// A download that takes longer than the join time-out keeps its slot, as
// each block moves the deadline on; a client that only idles on its way to
// the game loses its slot.
TEST_F(DownloadUdp, ADownloadOutlastsTheJoinTimeOutAndIdlingDoesNot)
{
	UdpClient op(30);
	op.SendText(port, std::string("rcon ") + kOperatorPassword + " sv_joinTimeout 2");
	op.SendText(port, std::string("rcon ") + kOperatorPassword + " sv_dlRate 30");
	usleep(300 * 1000);
	PlayClient c(22, port), idler(23, port);
	Join(c, "slowfetch", 5111);
	Join(idler, "idler", 5112);
	c.BeginDownload("dlmod/extra.pk3");
	auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(Drive({&c, &idler}, 20000, [&] { return c.downloadDone || !c.downloadRefusal.empty(); }))
		<< c.downloadBlock << " blocks";
	EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "longer than the time-out";
	EXPECT_EQ(c.downloadRefusal, "");
	EXPECT_EQ(c.disconnectReason, "");
	int gamestates = c.gamestates;
	c.AddReliableCommand("donedl");
	ASSERT_TRUE(Drive({&c}, 5000, [&] { return c.gamestates > gamestates; }));
	EXPECT_TRUE(KeepsGettingSnapshots(c)) << "the client enters the world";
	EXPECT_EQ(c.disconnectReason, "");
	EXPECT_NE(idler.disconnectReason.find("did not enter the game in time"), std::string::npos)
		<< idler.disconnectReason;
}

TEST_F(DownloadUdp, RefusalsComeWithTheirReasonsAndTheServerServesOthers)
{
	// The archive the server loaded is replaced on disk by one too large
	// for 16-bit block numbers.
	std::filesystem::remove(Archive("big"));
	{
		std::ofstream create(Archive("big"));
	}
	ASSERT_EQ(truncate(Archive("big").c_str(), off_t(65535) * 1024 + 1), 0);

	PlayClient player(22, port);
	Join(player, "player", 5102);
	PlayClient asker(23, port);
	Join(asker, "asker", 5103);

	struct Case {
		const char *name;
		const char *reason;
	};
	const Case cases[] = {
		{"dlmod/missing.pk3", "File \"dlmod/missing.pk3\" is not referenced and cannot be downloaded."},
		{"dlmod/server.cfg", "File \"dlmod/server.cfg\" is not referenced and cannot be downloaded."},
		{"dlmod/big.pk3", "File \"dlmod/big.pk3\" is too large for autodownloading.\n"},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		asker.BeginDownload(tc.name);
		ASSERT_TRUE(Drive({&asker, &player}, 5000, [&] { return !asker.downloadRefusal.empty(); },
			[&](const PlayClient &c) { return &c == &player; }));
		EXPECT_EQ(asker.downloadRefusal, tc.reason);
		EXPECT_EQ(asker.downloadSize, -1);
	}
	EXPECT_EQ(asker.disconnectReason, "");
	EXPECT_TRUE(KeepsGettingSnapshots(player));

	// After the refusals the same client still downloads what it may.
	asker.BeginDownload("dlmod/extra.pk3");
	ASSERT_TRUE(Drive({&asker}, 20000, [&] { return asker.downloadDone || !asker.downloadRefusal.empty(); }));
	EXPECT_TRUE(asker.downloadData == ReadBytes(Archive("extra")));
	EXPECT_EQ(player.disconnectReason, "");

	StopServer();
	EXPECT_NE(run.output.find("clientDownload: 1 : \"dlmod/missing.pk3\" is not referenced and cannot be downloaded."),
		std::string::npos)
		<< run.output;
	EXPECT_NE(run.output.find("clientDownload: 1 : \"dlmod/big.pk3\" is too large to download"), std::string::npos);
	EXPECT_EQ(run.exitCode, 0);
}

TEST_F(DownloadUdp, AFileThatCannotBeReadAbortsTheDownloadWithItsReason)
{
	PlayClient player(24, port);
	Join(player, "player", 5104);
	PlayClient fetcher(25, port);
	Join(fetcher, "fetcher", 5105);
	PlayClient other(26, port);
	Join(other, "other", 5106);

	fetcher.BeginDownload("dlmod/shrink.pk3");
	other.BeginDownload("dlmod/extra.pk3");
	auto moving = [&](const PlayClient &c) { return &c == &player; };
	ASSERT_TRUE(Drive({&fetcher, &other, &player}, 10000, [&] { return fetcher.downloadBlock >= 5; }, moving));
	// The archive shrinks on disk under the running download.
	ASSERT_EQ(truncate(Archive("shrink").c_str(), 20 * 1024), 0);
	ASSERT_TRUE(Drive({&fetcher, &other, &player}, 20000, [&] { return !fetcher.disconnectReason.empty(); }, moving));
	EXPECT_EQ(fetcher.disconnectReason,
		"disconnect \"Download of dlmod/shrink.pk3 aborted: the file could not be read on the server.\"");
	EXPECT_FALSE(fetcher.downloadDone) << "never taken for a complete file";

	// The others go on: the second download completes, the player plays.
	ASSERT_TRUE(Drive({&other, &player}, 20000, [&] { return other.downloadDone; }, moving));
	EXPECT_TRUE(other.downloadData == ReadBytes(Archive("extra")));
	EXPECT_TRUE(KeepsGettingSnapshots(player));
	EXPECT_EQ(player.disconnectReason, "");
	EXPECT_EQ(other.disconnectReason, "");

	StopServer();
	EXPECT_NE(run.output.find("clientDownload: 1 : \"dlmod/shrink.pk3\" could not be read, download aborted"),
		std::string::npos)
		<< run.output;
	EXPECT_EQ(run.exitCode, 0);
}

} // namespace
} // namespace sv_test
