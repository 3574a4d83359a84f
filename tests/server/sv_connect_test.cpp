// Connections inside one engine: user-info rules, the leaky buckets and
// their pool, bans, challenge records, slots (private, reconnect, a full
// server for the local player) and the remote-console password rules.
// Replies to a loopback sender are read back from the client's loopback
// queue.
#include "server/sv_fixture.h"
#include "server/sv_udp.h"
#include "core/hooks.h"

#include <chrono>
#include <random>
#include <thread>

namespace sv_test {
namespace {

NetAddress LocalSender()
{
	NetAddress a = {};
	a.type = NA_LOOPBACK;
	return a;
}

// What the console shows and the log file takes, through the client's
// print slot of the seam (a print capture would end at the first remote
// console redirect).
struct ConsoleRecorder {
	static std::string &Text()
	{
		static std::string text;
		return text;
	}
	ConsoleRecorder() : saved(com_hooks.client.consolePrint)
	{
		Text().clear();
		com_hooks.client.consolePrint = [](const char *msg) { Text() += msg; };
	}
	~ConsoleRecorder() { com_hooks.client.consolePrint = saved; }
	void (*saved)(const char *);
};

class ConnectTest : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		SV_ResetRateLimits();
		serverBansCount = 0;
		Cvar_Set("sv_privateClients", "0");
		Cvar_Set("sv_privatePassword", "");
		Cvar_Set("rconPassword", "");
		Cvar_Set("sv_reconnectlimit", "3");
		WriteModule(RecordingModule());
		ASSERT_EQ(StartMap(), "");
		DrainLoopback();
	}

	void TearDown() override
	{
		serverBansCount = 0;
		ServerTest::TearDown();
	}

	// Hands one packet to the server as the network does.
	static void Deliver(const NetAddress &from, const std::vector<byte> &data)
	{
		std::vector<byte> buf(MAX_MSGLEN);
		std::copy(data.begin(), data.end(), buf.begin());
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		msg.size = int(data.size());
		SV_PacketEvent(from, &msg);
	}
	static void Packet(const NetAddress &from, const std::string &text) { Deliver(from, OobPacket(text)); }

	// The texts the server sent to the local client since the last call.
	static std::vector<std::string> DrainLoopback()
	{
		std::vector<std::string> texts;
		byte buf[MAX_MSGLEN];
		msg_t msg;
		NetAddress from;
		for (;;) {
			MSG_Init(&msg, buf, sizeof(buf));
			if (!NET_GetLoopPacket(NS_CLIENT, &from, &msg))
				break;
			texts.push_back(OobReply(std::vector<byte>(buf, buf + msg.size)));
		}
		return texts;
	}
	static std::string LastReply()
	{
		std::vector<std::string> all = DrainLoopback();
		return all.empty() ? "" : all.back();
	}

	static int SlotOf(const char *name)
	{
		for (int i = 0; i < sv_maxclients->integer; i++) {
			if (svs.clients[i].state >= CS_CONNECTED && !strcmp(svs.clients[i].name, name))
				return i;
		}
		return -1;
	}
};

TEST_F(ConnectTest, UserinfoGivesRateSnapshotIntervalAndHandicap)
{
	struct Case {
		const char *key, *value;
		int rate, interval;
		const char *handicap;  // the value kept, or null when not asked
	};
	const Case cases[] = {
		{"rate", "999", 1000, 50, nullptr},
		{"rate", "1000", 1000, 50, nullptr},
		{"rate", "90001", 90000, 50, nullptr},
		{"rate", "", 3000, 50, nullptr},
		{"snaps", "0", 3000, 1000, nullptr},
		{"snaps", "30", 3000, 50, nullptr},  // above sv_fps 20
		{"snaps", "7", 3000, 142, nullptr},
		{"snaps", "-4", 3000, 1000, nullptr},
		{"handicap", "0", 3000, 50, "100"},
		{"handicap", "101", 3000, 50, "100"},
		{"handicap", "0100", 3000, 50, "0100"},
		{"handicap", "00100", 3000, 50, "100"},
		{"handicap", "55", 3000, 50, "55"},
	};
	ServerClient *cl = ConnectClient(2);
	cl->channel.peerAddress = Ipv4(8, 8, 4, 4);
	for (const Case &tc : cases) {
		std::string info = std::string("\\name\\") + "0123456789012345678901234567890123456789" + "\\" + tc.key + "\\" +
		                   tc.value;
		Dr_strncpyz(cl->userinfo, info.c_str(), sizeof(cl->userinfo));
		cl->snapshotInterval = 0;
		SV_UserinfoChanged(cl);
		EXPECT_EQ(cl->rate, tc.rate) << tc.key << "=" << tc.value;
		EXPECT_EQ(cl->snapshotInterval, tc.interval) << tc.key << "=" << tc.value;
		if (tc.handicap) {
			EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "handicap"), tc.handicap) << tc.value;
		}
		EXPECT_STREQ(cl->name, "0123456789012345678901234567890");  // 31 characters
		EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), "8.8.4.4");
	}

	// A local-network client is not paced on a server that is not public.
	cl->channel.peerAddress = Ipv4(192, 168, 1, 5);
	Dr_strncpyz(cl->userinfo, "\\rate\\2000", sizeof(cl->userinfo));
	SV_UserinfoChanged(cl);
	EXPECT_EQ(cl->rate, 99999);
}

TEST_F(ConnectTest, AUserinfoTooLongDropsTheClientAndTheModuleHearsNoChange)
{
	ServerClient *cl = ConnectClient(3);
	cl->channel.peerAddress = Ipv4(8, 8, 4, 4);
	test_support::PrintCapture capture;
	std::string info = "\\name\\x\\pad\\" + std::string(1010, 'p');
	Cmd_TokenizeString(("userinfo \"" + info + "\"").c_str());
	SV_UpdateUserinfo_f(cl);
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_EQ(LastCommand(cl), "disconnect \"userinfo string length exceeded\"");
	EXPECT_NE(capture.Text().find("entry F"), std::string::npos) << "the module heard the drop";
	EXPECT_EQ(capture.Text().find("entry E"), std::string::npos) << capture.Text();

	ServerClient *ok = ConnectClient(4);
	ok->channel.peerAddress = Ipv4(8, 8, 4, 4);
	capture.Clear();
	Cmd_TokenizeString("userinfo \\name\\fine");
	SV_UpdateUserinfo_f(ok);
	EXPECT_STREQ(ok->name, "fine");
	EXPECT_NE(capture.Text().find("entry E"), std::string::npos) << capture.Text();
}

TEST_F(ConnectTest, ALeakyBucketTakesTenAtOnceAndNoMore)
{
	RateLimitBucket bucket = {};
	bucket.lastTime = Sys_Milliseconds();
	for (int i = 0; i < 10; i++)
		EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 100000)) << i;
	EXPECT_TRUE(SVC_RateLimit(&bucket, 10, 100000));
	EXPECT_EQ(bucket.burst, 10);
	// A clock that went back starts the bucket over.
	bucket.lastTime = Sys_Milliseconds() + 5000;
	EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 100000));
	EXPECT_EQ(bucket.burst, 1);
	// Three whole periods gone give three more; the spare part carries over.
	bucket.burst = 10;
	bucket.lastTime = Sys_Milliseconds() - 3 * 1000 - 400;
	EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 1000));
	EXPECT_EQ(bucket.burst, 8);
	EXPECT_NEAR(Sys_Milliseconds() - bucket.lastTime, 400, 50);
	EXPECT_TRUE(SVC_RateLimit(nullptr, 10, 1000)) << "no bucket is over the limit";
}

TEST_F(ConnectTest, BucketsAreFoundByAddressAndLoopbackCannotUseThePoolUp)
{
	RateLimitBucket *a = SVC_BucketForAddress(Ipv4(10, 0, 0, 1), 10, 1000);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(SVC_BucketForAddress(Ipv4(10, 0, 0, 1, 5), 10, 1000), a) << "the port plays no part";
	EXPECT_NE(SVC_BucketForAddress(Ipv4(10, 0, 0, 2), 10, 1000), a);
	// 1*119 + 2*120 + 3*121 + 4*122 = 1210; 1210 ^ (1210 >> 10) = 1211; & 1023.
	EXPECT_EQ(SVC_BucketForAddress(Ipv4(1, 2, 3, 4), 10, 1000)->hash, 187);
	NetAddress six = {};
	six.type = NA_IP6;
	six.ip6[15] = 1;
	RateLimitBucket *b6 = SVC_BucketForAddress(six, 10, 1000);
	ASSERT_NE(b6, nullptr);
	EXPECT_EQ(b6->hash, 134) << "1 * (15 + 119)";
	EXPECT_EQ(SVC_BucketForAddress(six, 10, 1000), b6);
	for (int i = 0; i < MAX_BUCKETS + 10; i++)
		SVC_BucketForAddress(LocalSender(), 10, 1000);
	EXPECT_NE(SVC_BucketForAddress(Ipv4(10, 0, 0, 3), 10, 1000), nullptr);

}

// A full pool hands a new address the bucket unused longest, so filling it
// shuts no newcomer out; the addresses in use keep theirs.
TEST_F(ConnectTest, AFullBucketPoolReusesTheLeastRecentlyUsedBucket)
{
	auto filler = [](int i) { return Ipv4(11, i >> 16 & 255, i >> 8 & 255, i & 255); };
	RateLimitBucket *kept = SVC_BucketForAddress(Ipv4(10, 0, 0, 1), 10, 1000);
	for (int i = 0; i < 10; i++)
		SVC_RateLimit(kept, 10, 1000);
	for (int i = 0; i < MAX_BUCKETS + 5; i++) {
		ASSERT_NE(SVC_BucketForAddress(filler(i), 10, 1000), nullptr) << i;
		if (i % 1000 == 0) {
			EXPECT_EQ(SVC_BucketForAddress(Ipv4(10, 0, 0, 1), 10, 1000), kept) << "used again: not the oldest";
		}
	}
	EXPECT_FALSE(SVC_RateLimitAddress(Ipv4(12, 0, 0, 1), 10, 1000)) << "a new address is served";
	EXPECT_TRUE(SVC_RateLimitAddress(Ipv4(10, 0, 0, 1), 10, 1000)) << "a busy address keeps its limit";
	// The first fillers were unused longest and went; the last are there.
	RateLimitBucket *last = SVC_BucketForAddress(filler(MAX_BUCKETS + 4), 10, 1000);
	EXPECT_EQ(SVC_BucketForAddress(filler(MAX_BUCKETS + 4), 10, 1000), last);
	EXPECT_EQ(memcmp(last->address, filler(MAX_BUCKETS + 4).ip, 4), 0);
	int found = 0;
	for (int i = 0; i < 8; i++) {
		RateLimitBucket *b = SVC_BucketForAddress(filler(i), 10, 1000);
		found += b->burst != 0;
	}
	EXPECT_EQ(found, 0) << "a reused bucket starts empty";
}

// An address that used its budget keeps its limit however many others
// come after it: a full pool takes only buckets that have drained, and
// while none has, the newcomers share one.
TEST_F(ConnectTest, AnAddressThatUsedItsBudgetKeepsItsLimitInAFullPool)
{
	auto filler = [](int i) { return Ipv4(11, i >> 16 & 255, i >> 8 & 255, i & 255); };
	const NetAddress spent = Ipv4(10, 0, 0, 9);
	for (int i = 0; i < 10; i++)
		EXPECT_FALSE(SVC_RateLimitAddress(spent, 10, 1000));
	EXPECT_TRUE(SVC_RateLimitAddress(spent, 10, 1000));
	for (int i = 0; i < MAX_BUCKETS - 1; i++)
		ASSERT_FALSE(SVC_RateLimitAddress(filler(i), 10, 1000)) << i;
	// The pool is full and none of it has drained: the next newcomers share.
	int served = 0;
	for (int i = 0; i < 40; i++)
		served += !SVC_RateLimitAddress(filler(MAX_BUCKETS + i), 10, 1000);
	EXPECT_EQ(served, 10);
	EXPECT_TRUE(SVC_RateLimitAddress(spent, 10, 1000));
	// Once the fillers' single requests have drained, newcomers take their
	// buckets; the spent address still has none of its budget back.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	for (int i = 0; i < MAX_BUCKETS - 100; i++)
		ASSERT_FALSE(SVC_RateLimitAddress(filler(100000 + i), 10, 1000)) << i;
	int again = 0;
	for (int i = 0; i < 10; i++)
		again += !SVC_RateLimitAddress(spent, 10, 1000);
	EXPECT_LE(again, 2) << "one a second since it was spent, not a fresh ten";
}

TEST(ServerSecrets, CompareWholeTexts)
{
	struct Case {
		const char *secret, *given;
		bool equal;
	};
	const Case cases[] = {
		{"hunter22", "hunter22", true}, {"hunter22", "hunter2", false}, {"hunter22", "hunter222", false},
		{"hunter22", "Hunter22", false}, {"", "", true}, {"", "x", false}, {"x", "", false},
	};
	for (const Case &tc : cases)
		EXPECT_EQ(SV_SecretEquals(tc.secret, tc.given), tc.equal) << tc.secret << " / " << tc.given;
}

TEST_F(ConnectTest, BansCoverTheirSubnetExceptWhereExcepted)
{
	serverBans[0] = {Ipv4(10, 0, 0, 0), 8, 0};
	serverBans[1] = {Ipv4(10, 1, 0, 0), 16, 1};
	serverBansCount = 2;
	EXPECT_TRUE(SV_IsBanned(Ipv4(10, 2, 3, 4), false));
	EXPECT_FALSE(SV_IsBanned(Ipv4(10, 1, 2, 3), false));
	EXPECT_FALSE(SV_IsBanned(Ipv4(11, 0, 0, 1), false));

	// A banned sender hears so and gets no slot, whatever its challenge.
	Packet(LocalSender(), "connect \"\\name\\banned\\protocol\\71\"");
	EXPECT_EQ(SlotOf("banned"), 0) << "loopback is not in the banned net";
	serverBans[2] = {LocalSender(), 0, 0};
	serverBansCount = 3;
	DrainLoopback();
	svs.clients[0].connectTime -= 10000;
	Packet(LocalSender(), "connect \"\\name\\banned2\\protocol\\71\"");
	EXPECT_EQ(LastReply(), "print\nYou are banned from this server.\n");
	EXPECT_EQ(SlotOf("banned2"), -1);
}

// A challenge is a hash of the address with its port and of the time
// under a key of the server's: the same for one sender within a tick,
// another for another port, address or key, and good for two time steps.
TEST_F(ConnectTest, AChallengeIsAKeyedHashOfTheSenderAndTheTime)
{
	auto connectLine = [](const std::string &name, int challenge) {
		return "connect \"\\name\\" + name + "\\protocol\\71\\drport\\7\\challenge\\" +
		       std::to_string(challenge) + "\"";
	};
	const NetAddress from = Ipv4(127, 0, 0, 77, 4000);
	NetAddress otherPort = from, otherAddress = from;
	otherPort.port = BigShort(4001);
	otherAddress.ip[3] = 78;
	svs.time = (svs.time / 8 + 1) * 8;
	int32_t first = SV_ChallengeFor(from);
	EXPECT_EQ(SV_ChallengeFor(from), first);
	EXPECT_NE(SV_ChallengeFor(otherPort), first);
	EXPECT_NE(SV_ChallengeFor(otherAddress), first);
	svs.time += 8;
	EXPECT_NE(SV_ChallengeFor(from), first) << "a tick later";
	svs.time -= 8;

	// Good at its port only, and for two steps of 4,096 ms.
	Packet(otherPort, connectLine("elsewhere", first));
	EXPECT_EQ(SlotOf("elsewhere"), -1);
	svs.time += 8191;
	Packet(from, connectLine("late", first));
	EXPECT_NE(SlotOf("late"), -1);
	SV_DropClient(&svs.clients[SlotOf("late")], "done");
	svs.time += 1;
	Packet(from, connectLine("later", first));
	EXPECT_EQ(SlotOf("later"), -1);

	// A new key makes the old challenges worthless.
	int32_t now = SV_ChallengeFor(from);
	SV_NewChallengeKey();
	EXPECT_NE(SV_ChallengeFor(from), now);
	Packet(from, connectLine("oldkey", now));
	EXPECT_EQ(SlotOf("oldkey"), -1);

	// With the legacy number set, no game name is needed; another name is refused.
	Cmd_TokenizeString("getchallenge 13");
	SV_GetChallenge(LocalSender());
	EXPECT_EQ(LastReply().rfind("challengeResponse ", 0), 0u);
	Cmd_TokenizeString("getchallenge 13 drune3vale");
	SV_GetChallenge(LocalSender());
	EXPECT_EQ(LastReply(), "print\nGame mismatch: This is a Drune3Vale server\n");
}

TEST_F(ConnectTest, PrivateSlotsOpenOnlyToThePrivatePassword)
{
	Cvar_Set("sv_privateClients", "2");
	Packet(LocalSender(), "connect \"\\name\\public\\protocol\\71\\password\\\"");
	EXPECT_EQ(SlotOf("public"), 2) << "an empty password never opens them, even an empty private one";
	Cvar_Set("sv_privatePassword", "letmein1");
	Packet(LocalSender(), "connect \"\\name\\guess\\protocol\\71\\drport\\9\\password\\letmein\"");
	EXPECT_EQ(SlotOf("guess"), -1) << "too soon after the first: same sender";
	svs.clients[2].connectTime -= 10000;
	Packet(LocalSender(), "connect \"\\name\\guess\\protocol\\71\\drport\\9\\password\\letmein\"");
	EXPECT_EQ(SlotOf("guess"), 2) << "a reconnect of the same sender reuses its slot";

	for (int i = 2; i < 8; i++)
		ConnectClient(i);
	svs.clients[2].channel.peerAddress.type = NA_IP;
	Packet(LocalSender(), "connect \"\\name\\insider\\protocol\\71\\password\\letmein1\"");
	EXPECT_EQ(SlotOf("insider"), 0);
}

TEST_F(ConnectTest, ALocalPlayerOnAFullServerIsRefusedOrReplacesABot)
{
	for (int i = 0; i < 8; i++)
		ConnectClient(i);
	test_support::PrintCapture capture;
	Packet(LocalSender(), "connect \"\\name\\me\\protocol\\71\"");
	EXPECT_EQ(LastReply(), "print\nServer is full.\n");
	EXPECT_NE(capture.Text().find("server is full on local connect"), std::string::npos);
	EXPECT_EQ(SlotOf("me"), -1);
	EXPECT_EQ(sv.state, ServerStateGame) << "the server runs on";

	for (int i = 0; i < 8; i++)
		svs.clients[i].channel.peerAddress.type = NA_BOT;
	Packet(LocalSender(), "connect \"\\name\\me\\protocol\\71\"");
	EXPECT_EQ(SlotOf("me"), 7);
}

TEST_F(ConnectTest, AReconnectEndsTheOldClientProperly)
{
	Packet(LocalSender(), "connect \"\\name\\first\\protocol\\71\\drport\\5\"");
	ServerClient *cl = &svs.clients[SlotOf("first")];
	EXPECT_EQ(LastReply(), "connectResponse 0");
	EXPECT_EQ(cl->gamestateMessage, -1);
	EXPECT_EQ(cl->channel.drport, 5);
	EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), "localhost");
	auto *queued = static_cast<QueuedMessage *>(Z_Malloc(sizeof(QueuedMessage)));
	queued->next = nullptr;
	cl->queueHead = queued;
	cl->queueTail = &queued->next;
	cl->downloadWindow[3] = static_cast<byte *>(Z_Malloc(MAX_DOWNLOAD_BLKSIZE));
	cl->connectTime -= 10000;

	test_support::PrintCapture capture;
	Packet(LocalSender(), "connect \"\\name\\second\\protocol\\71\\drport\\5\"");
	EXPECT_EQ(cl, &svs.clients[SlotOf("second")]);
	EXPECT_NE(capture.Text().find("localhost:reconnect\n"), std::string::npos);
	// The module hears the old client leave before the new one connects.
	size_t left = capture.Text().find("entry F"), joined = capture.Text().find("entry C");
	ASSERT_NE(left, std::string::npos) << capture.Text();
	EXPECT_LT(left, joined);
	EXPECT_EQ(cl->queueHead, nullptr);
	EXPECT_EQ(cl->downloadWindow[3], nullptr);
}

TEST_F(ConnectTest, RemoteConsoleRefusesWithoutAPasswordAndNeverShowsIt)
{
	Packet(LocalSender(), "rcon anything status");
	EXPECT_EQ(LastReply(), "print\nNo rconpassword set on the server.\n");
	Cvar_Set("rconPassword", "abc");
	{
		test_support::PrintCapture console;
		Packet(LocalSender(), "rcon abd echo opened");
		EXPECT_EQ(LastReply(), "print\nBad rconpassword.\n");
		Packet(LocalSender(), "rcon abc echo opened");
		EXPECT_EQ(console.Text().find("abc"), std::string::npos) << "the password itself is never shown";
		EXPECT_EQ(console.Text().find("abd"), std::string::npos) << "nor a wrong guess";
	}
	EXPECT_EQ(LastReply(), "print\nopened\n");
}

TEST_F(ConnectTest, TheUserinfoPasswordIsNeverPrinted)
{
	Cvar_Set("developer", "1");
	test_support::PrintCapture capture;
	Packet(LocalSender(), "connect \"\\name\\secretive\\protocol\\71\\password\\swordfish77\"");
	Cmd_TokenizeString("userinfo \\name\\secretive\\password\\swordfish77");
	SV_UpdateUserinfo_f(&svs.clients[SlotOf("secretive")]);
	Cvar_Set("developer", "0");
	EXPECT_NE(SlotOf("secretive"), -1);
	EXPECT_EQ(capture.Text().find("swordfish77"), std::string::npos) << capture.Text();
}


// The "cp" proof against a map started with an archive that holds both
// client modules.
class PureProofTest : public ConnectTest {
protected:
	void SetUp() override
	{
		std::filesystem::create_directories(GameDir());
		ASSERT_TRUE(kvjw_tools::WriteZipArchive(GameDir() + "/zz_pure.pk3",
			{kvjw_tools::ZipText("vm/cgame.drvm", "cgame"), kvjw_tools::ZipText("vm/ui.drvm", "ui")}));
		Cvar_Set("sv_pure", "1");
		ConnectTest::SetUp();
	}
	void TearDown() override
	{
		ConnectTest::TearDown();
		std::error_code ec;
		std::filesystem::remove(GameDir() + "/zz_pure.pk3", ec);
	}

	// The proof a client that loaded `paks` sends, with `count` as its
	// encoded count (the right one when -1).
	static std::string Proof(const std::vector<int> &paks, int serverId, int count = -1)
	{
		int cgame = 0, ui = 0;
		FS_FileIsInPAK("vm/cgame.drvm", &cgame);
		FS_FileIsInPAK("vm/ui.drvm", &ui);
		std::string text = "cp " + std::to_string(serverId) + " " + std::to_string(cgame) + " " + std::to_string(ui) +
		                   " @";
		int feed = sv.checksumFeed;
		for (int p : paks) {
			text += " " + std::to_string(p);
			feed ^= p;
		}
		feed ^= int(paks.size());
		return text + " " + std::to_string(count == -1 ? feed : count);
	}
};

TEST_F(PureProofTest, ClientsProveTheirArchivesOrAreDropped)
{
	int sum = 0;
	ASSERT_EQ(FS_FileIsInPAK("vm/cgame.drvm", &sum), 1) << "the archive is on the search path";
	std::vector<int> loaded;
	for (const char *p = FS_LoadedPakPureChecksums(); *p; p++) {
		loaded.push_back(atoi(p));
		while (p[1] && p[1] != ' ')
			p++;
		while (p[1] == ' ')
			p++;
	}
	ASSERT_FALSE(loaded.empty());

	struct Case {
		const char *what;
		std::string proof;
		bool valid;
	};
	const Case cases[] = {
		{"the right proof", Proof(loaded, sv.serverId), true},
		{"one archive twice", Proof({loaded[0], loaded[0]}, sv.serverId), false},
		{"a wrong count", Proof(loaded, sv.serverId, 12345), false},
		{"an archive the server lacks", Proof({loaded[0] ^ 0x5555}, sv.serverId), false},
		{"too few words", "cp " + std::to_string(sv.serverId) + " 1 2", false},
		{"no at sign", "cp " + std::to_string(sv.serverId) + " 1 2 3 4", false},
	};
	for (const Case &tc : cases) {
		ServerClient *cl = ConnectClient(5, CS_PRIMED);
		cl->pureValidated = 0;
		Cmd_TokenizeString(tc.proof.c_str());
		SV_VerifyPaks_f(cl);
		EXPECT_EQ(cl->pureReportReceived, 1) << tc.what;
		EXPECT_EQ(cl->pureValidated, tc.valid ? 1 : 0) << tc.what;
		EXPECT_EQ(cl->state, tc.valid ? CS_PRIMED : CS_ZOMBIE) << tc.what;
		if (!tc.valid) {
			EXPECT_EQ(LastCommand(cl), "disconnect \"Unpure client detected. Invalid .PK3 files referenced!\"");
		}
		cl->state = CS_FREE;
	}

	// A proof of an earlier map changes nothing; "vdr" asks for a new one.
	ServerClient *cl = ConnectClient(6, CS_PRIMED);
	cl->pureValidated = 1;
	Cmd_TokenizeString(Proof({}, sv.checksumFeedServerId - 1).c_str());
	SV_VerifyPaks_f(cl);
	EXPECT_EQ(cl->state, CS_PRIMED);
	EXPECT_EQ(cl->pureReportReceived, 0);
	SV_ResetPureClient_f(cl);
	EXPECT_EQ(cl->pureValidated, 0);
}


// Heartbeats leave only a public dedicated server, at most every five
// minutes, to a master named without a port on the masters' port.
TEST_F(ConnectTest, HeartbeatsGoOutOnlyWhenPublicAndDue)
{
	int savedDedicated = com_dedicated->integer;
	std::string savedEnabled = Cvar_VariableString("net_enabled");
	Cvar_Set2("net_enabled", "1", true);
	Cvar_Set("sv_master1", "127.0.0.1");
	test_support::PrintCapture capture;

	svs.nextHeartbeatTime = -9999999;
	SV_MasterHeartbeat("DarkPlaces");
	EXPECT_EQ(capture.Text().find("Sending heartbeat"), std::string::npos) << "dedicated 1 is not public";

	com_dedicated->integer = 2;
	SV_MasterHeartbeat("DarkPlaces");
	std::string text = capture.Text();
	EXPECT_NE(text.find("Resolving 127.0.0.1 (IPv4)\n127.0.0.1 resolved to 127.0.0.1:27950\n"), std::string::npos)
		<< text;
	EXPECT_NE(text.find("Sending heartbeat to 127.0.0.1\n"), std::string::npos) << text;
	EXPECT_EQ(svs.nextHeartbeatTime, svs.time + 300000);

	capture.Clear();
	SV_MasterHeartbeat("DarkPlaces");
	EXPECT_EQ(capture.Text(), "") << "not due yet";
	SV_Heartbeat_f();
	SV_MasterHeartbeat("DarkPlaces");
	EXPECT_EQ(capture.Text(), "Sending heartbeat to 127.0.0.1\n") << "the address is kept";

	com_dedicated->integer = savedDedicated;
	Cvar_Set("sv_master1", "");
	Cvar_Set2("net_enabled", savedEnabled.c_str(), true);
}


// Random packets of every kind the server takes, from loopback and from
// 127.0.0.x senders: refusals or silence, never a read or write out of
// bounds, and the server keeps answering.
TEST_F(ConnectTest, RandomPacketsLeaveTheServerServing)
{
	std::mt19937 random(test_support::FuzzSeed(20261231));
	const char *words[] = {"getstatus", "getinfo", "getchallenge", "connect", "rcon", "disconnect", "CONNECT", ""};
	Cvar_Set("rconPassword", "fuzzpassword");
	ServerClient *cl = ConnectClient(1, CS_CONNECTED);
	cl->channel.peerAddress = LocalSender();
	Netchan_Setup(NS_SERVER, &cl->channel, LocalSender(), 77, 4242, false);
	test_support::PrintCapture quiet;
	for (int round = 0; round < test_support::FuzzRounds(3000); round++) {
		if (round % 8 == 0)
			SV_ResetRateLimits();
		NetAddress from = (random() & 1) ? LocalSender() : Ipv4(127, 0, 0, int(2 + random() % 200), 27000);
		std::vector<byte> p;
		switch (random() % 4) {
		case 0: {  // a command word and random text
			std::string text = words[random() % std::size(words)];
			size_t n = random() % 1400;
			text += ' ';
			for (size_t i = 0; i < n; i++)
				text += char(1 + random() % 255);
			p = OobPacket(text);
			break;
		}
		case 1: {  // a well-formed coded connect with mangled coded bytes
			p = OobPacket("connect \"\\name\\f\\protocol\\71\\challenge\\" + std::to_string(random()) + "\"");
			for (int i = 0; i < 3; i++)
				p[12 + random() % (p.size() - 12)] = byte(random());
			if (random() & 1)
				p.resize(12 + random() % (p.size() - 11));
			break;
		}
		case 2: {  // noise behind the marker, or none at all
			p.resize(random() % 1500);
			for (byte &b : p)
				b = byte(random());
			if (p.size() >= 4 && (random() & 1))
				memset(p.data(), 0xff, 4);
			break;
		}
		default: {  // sequenced, for the connected client's port number
			std::vector<byte> body(random() % 1400);
			for (byte &b : body)
				b = byte(random());
			p = SequencedPacket(int(random() & 0x7fffffff), (random() & 1) ? 77 : int(random() & 0xffff),
				(random() & 3) ? 4242 : int(random()), body);
			p.resize(random() % (p.size() + 1));
			break;
		}
		}
		Deliver(from, p);
		if (round % 64 == 0)
			DrainLoopback();
	}
	DrainLoopback();
	SV_ResetRateLimits();
	EXPECT_EQ(sv.state, ServerStateGame);
	Packet(LocalSender(), "getinfo after");
	EXPECT_EQ(LastReply().rfind("infoResponse\n", 0), 0u);
}


// The ping a challenge measured decides for a remote sender; a refused
// challenge is dead. Networking is off meanwhile: the replies would go to
// a documentation address outside this host.
TEST_F(ConnectTest, ChallengePingsOutsideTheLimitsAreRefused)
{
	NET_Config(false);
	Cvar_Set("developer", "1");
	test_support::PrintCapture capture;
	NetAddress remote = Ipv4(192, 0, 2, 9, 5000);
	// Issued at the start of a tick, `pingAgo` ms before the connect.
	auto challengeFor = [&](int pingAgo) {
		svs.time = (svs.time / 8 + 1) * 8;
		int32_t challenge = SV_ChallengeFor(remote);
		svs.time += pingAgo;
		return challenge;
	};
	auto connect = [&](int32_t challenge, const char *name) {
		Cmd_TokenizeString(("connect \"\\name\\" + std::string(name) + "\\protocol\\71\\drport\\3\\challenge\\" +
			std::to_string(challenge) + "\"").c_str());
		SV_DirectConnect(remote);
	};

	Cvar_Set("sv_minPing", "100");
	int32_t fast = challengeFor(20);
	connect(fast, "fast");
	EXPECT_EQ(SlotOf("fast"), -1);
	EXPECT_NE(capture.Text().find("rejected on a too low ping"), std::string::npos) << capture.Text();
	connect(fast, "fast");
	EXPECT_EQ(SlotOf("fast"), -1) << "refused again at once";
	Cvar_Set("sv_minPing", "0");

	Cvar_Set("sv_maxPing", "50");
	int32_t slow = challengeFor(200);
	connect(slow, "slow");
	EXPECT_EQ(SlotOf("slow"), -1);
	EXPECT_NE(capture.Text().find("rejected on a too high ping"), std::string::npos) << capture.Text();

	int32_t fine = challengeFor(30);
	connect(fine, "fine");
	EXPECT_NE(SlotOf("fine"), -1);
	EXPECT_NE(capture.Text().find(" connecting with 30 challenge ping\n"), std::string::npos) << capture.Text();

	Cvar_Set("sv_maxPing", "0");
	Cvar_Set("developer", "0");
	NET_Config(true);
}


TEST_F(ConnectTest, APrimedClientEntersTheWorldAndADisconnectDropsIt)
{
	ServerClient *cl = ConnectClient(2, CS_PRIMED);
	cl->deltaMessage = 9;
	cl->lastSnapshotTime = 1234;
	UserCommand cmd = {};
	cmd.serverTime = 777;
	cmd.forwardMove = 12;
	test_support::PrintCapture capture;
	SV_ClientEnterWorld(cl, &cmd);
	EXPECT_EQ(cl->state, CS_ACTIVE);
	EXPECT_EQ(cl->deltaMessage, -1);
	EXPECT_EQ(cl->lastSnapshotTime, 0);
	EXPECT_EQ(cl->lastUserCommand.serverTime, 777);
	EXPECT_EQ(cl->gameEntity, SV_GentityNum(2));
	EXPECT_EQ(SV_GentityNum(2)->s.number, 2);
	EXPECT_NE(capture.Text().find("entry D"), std::string::npos) << capture.Text();

	SV_ClientEnterWorld(cl, nullptr);
	EXPECT_EQ(cl->lastUserCommand.serverTime, 0) << "no command: all zero";

	SV_Disconnect_f(cl);
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_EQ(LastCommand(cl), "disconnect \"disconnected\"");
}


// Sequenced packets find their client by address and port number; only a
// packet the channel accepts may move the client to a new UDP port, and a
// zombie's channel takes packets without anything else happening.
TEST_F(ConnectTest, SequencedPacketsFindTheirClientAndOnlyAcceptedOnesMoveIt)
{
	ServerClient *a = ConnectClient(1, CS_CONNECTED);
	ServerClient *b = ConnectClient(2, CS_CONNECTED);
	Netchan_Setup(NS_SERVER, &a->channel, Ipv4(127, 0, 0, 9, 6000), 11, 1111, false);
	Netchan_Setup(NS_SERVER, &b->channel, Ipv4(127, 0, 0, 9, 6001), 12, 2222, false);
	a->lastPacketTime = b->lastPacketTime = 0;

	Deliver(Ipv4(127, 0, 0, 9, 6001), SequencedPacket(1, 12, 2222, {0}));
	EXPECT_EQ(b->channel.lastReceivedSequence, 1) << "told apart by the port number";
	EXPECT_EQ(a->channel.lastReceivedSequence, 0);
	EXPECT_EQ(b->lastPacketTime, svs.time);

	Deliver(Ipv4(127, 0, 0, 9, 7000), SequencedPacket(2, 11, 9999, {0}));
	EXPECT_EQ(BigShort(int16_t(a->channel.peerAddress.port)), 6000) << "a forged packet moves nothing";
	Deliver(Ipv4(127, 0, 0, 9, 7000), SequencedPacket(2, 11, 1111, {0}));
	EXPECT_EQ(BigShort(int16_t(a->channel.peerAddress.port)), 7000) << "a translated port is adopted";
	EXPECT_EQ(a->channel.lastReceivedSequence, 2);

	b->state = CS_ZOMBIE;
	b->lastPacketTime = 5;
	Deliver(Ipv4(127, 0, 0, 9, 6001), SequencedPacket(3, 12, 2222, {0}));
	EXPECT_EQ(b->channel.lastReceivedSequence, 3) << "the zombie's channel still takes it";
	EXPECT_EQ(b->lastPacketTime, 5);
}

// A legacy datagram has no check word: one from another port of the
// client's address moves nothing while the client still talks, however far
// ahead its sequence; after a second of silence the new port is taken.
TEST_F(ConnectTest, ALegacyClientsPortMovesOnlyAfterSilence)
{
	auto legacyPacket = [](int sequence, int drport) {
		std::vector<byte> buf(64);
		msg_t msg;
		MSG_InitOOB(&msg, buf.data(), int(buf.size()));
		MSG_WriteLong(&msg, sequence);
		MSG_WriteShort(&msg, drport);
		MSG_WriteLong(&msg, 0);
		buf.resize(size_t(msg.size));
		return buf;
	};
	ServerClient *a = ConnectClient(1, CS_CONNECTED);
	a->legacyProtocol = 1;
	Netchan_Setup(NS_SERVER, &a->channel, Ipv4(127, 0, 0, 9, 6000), 11, 1111, true);
	a->lastPacketTime = svs.time;

	for (int forged : {5, 1000, 0x7ffffff0}) {
		Deliver(Ipv4(127, 0, 0, 9, 7000), legacyPacket(forged, 11));
		EXPECT_EQ(BigShort(int16_t(a->channel.peerAddress.port)), 6000) << forged;
		EXPECT_EQ(a->channel.lastReceivedSequence, 0) << forged;
	}
	Deliver(Ipv4(127, 0, 0, 9, 6000), legacyPacket(1, 11));
	EXPECT_EQ(a->channel.lastReceivedSequence, 1) << "the honest stream goes on";

	a->lastPacketTime = svs.time - LEGACY_PORT_SILENCE_MSEC;
	Deliver(Ipv4(127, 0, 0, 9, 7000), legacyPacket(2, 11));
	EXPECT_EQ(BigShort(int16_t(a->channel.peerAddress.port)), 7000) << "a quiet port gives way";
	EXPECT_EQ(a->channel.lastReceivedSequence, 2);
}

// Control bytes in a name would reach the console and forge lines of the
// status list; they are gone before anything prints it.
TEST_F(ConnectTest, NamesAreStoredWithoutControlBytes)
{
	ServerClient *cl = ConnectClient(2);
	const struct {
		const char *given, *stored;
	} cases[] = {
		{"plain", "plain"},
		{"^1red^7", "^1red^7"},
		{"esc\x1b[2Jcleared", "esc[2Jcleared"},
		{"two\nlines\r", "twolines"},
		{"bell\x07" "del\x7f", "belldel"},
		{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
		{"\x01\x02", ""},
	};
	for (const auto &c : cases) {
		Dr_strncpyz(cl->userinfo, "\\rate\\25000", sizeof(cl->userinfo));
		Info_SetValueForKey(cl->userinfo, "name", c.given);
		SV_UserinfoChanged(cl);
		EXPECT_STREQ(cl->name, c.stored) << c.given;
		EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "name"), c.stored) << "the module reads the same";
	}
	Info_SetValueForKey(cl->userinfo, "name", "fake\n0 0 forged");
	SV_UserinfoChanged(cl);
	Packet(LocalSender(), "getstatus");
	std::string status = LastReply();
	EXPECT_NE(status.find(" \"fake0 0 forged\"\n"), std::string::npos) << status;
	EXPECT_EQ(status.find("\n0 0 forged"), std::string::npos) << status;
}

TEST_F(ConnectTest, ASinglePlayerGameAnswersNoQueries)
{
	Cvar_Get("ui_singlePlayerActive", "0", 0);
	Cvar_Set("ui_singlePlayerActive", "1");
	for (const char *query : {"getinfo", "getstatus", "getchallenge 5 Drune3Vale"}) {
		Packet(LocalSender(), query);
		EXPECT_EQ(LastReply(), "") << query;
	}
	Cvar_Set("ui_singlePlayerActive", "0");
	Packet(LocalSender(), "getstatus");
	EXPECT_EQ(LastReply().rfind("statusResponse\n", 0), 0u);
	Packet(LocalSender(), "");
	Packet(LocalSender(), "getinfo");
	std::string info = LastReply();
	EXPECT_EQ(info.find("challenge"), std::string::npos) << "an empty argument adds no key: " << info;
}

TEST_F(ConnectTest, TheLegacyProtocolNumberGivesALegacyConnection)
{
	Packet(LocalSender(), "connect \"\\name\\old\\protocol\\68\\drport\\4\"");
	ASSERT_NE(SlotOf("old"), -1);
	const ServerClient *cl = &svs.clients[SlotOf("old")];
	EXPECT_EQ(cl->legacyProtocol, 1);
	EXPECT_EQ(cl->channel.legacyProtocol, 1);
	EXPECT_EQ(cl->channel.drport, 4);
	Packet(LocalSender(), "connect \"\\name\\odd\\protocol\\72\\drport\\5\"");
	EXPECT_EQ(LastReply(), "print\nServer uses protocol version 71 (yours is 72).\n");
}

TEST_F(ConnectTest, StatusListsConnectedPrimedAndActiveClientsInSlotOrder)
{
	ConnectClient(1, CS_ACTIVE)->ping = 40;
	ConnectClient(3, CS_ZOMBIE);
	ConnectClient(4, CS_CONNECTED)->ping = 999;
	ConnectClient(6, CS_PRIMED)->ping = 12;
	SV_GameClientNum(6)->persistant[0] = 7;
	Packet(LocalSender(), "getstatus");
	std::string status = LastReply();
	size_t players = status.find('\n', 15);
	ASSERT_NE(players, std::string::npos) << status;
	EXPECT_EQ(status.substr(players + 1), "0 40 \"player1\"\n0 999 \"player4\"\n7 12 \"player6\"\n");

	Packet(LocalSender(), "getinfo");
	std::string info = LastReply();
	EXPECT_STREQ(Info_ValueForKey(info.c_str() + 13, "clients"), "3");
	Cvar_Set("sv_privateClients", "2");
	Packet(LocalSender(), "getinfo");
	info = LastReply();
	EXPECT_STREQ(Info_ValueForKey(info.c_str() + 13, "clients"), "2") << "private slots are not counted";
	EXPECT_STREQ(Info_ValueForKey(info.c_str() + 13, "sv_maxclients"), "6");
}

// Every guess, right or wrong, from all addresses together, takes from one
// limit before it is compared: more source addresses buy no more guesses.
// The operator gets in again once the flood is over.
TEST_F(ConnectTest, RemoteConsoleGuessesShareOneLimitBeforeTheyAreCompared)
{
	Cvar_Set("rconPassword", "longenough");
	ConsoleRecorder capture;
	for (int i = 0; i < 40; i++)
		Packet(Ipv4(127, 0, 0, 20 + i, 27000), "rcon wrong status");
	EXPECT_EQ(SV_RconComparisons(), 10);
	EXPECT_EQ(DrainLoopback().size(), 0u);
	Packet(LocalSender(), "rcon longenough echo held back");
	EXPECT_EQ(LastReply(), "") << "compared after the flood's ten, not before";
	EXPECT_EQ(SV_RconComparisons(), 10);
	std::string said = capture.Text();
	EXPECT_NE(said.find("WARNING: remote console flood: 1 requests held back\n"), std::string::npos) << said;
	EXPECT_EQ(said.find("requests held back", said.find("held back") + 9), std::string::npos) << "once a second";

	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	Packet(LocalSender(), "rcon longenough echo still open");
	EXPECT_EQ(LastReply(), "print\nstill open\n");
	EXPECT_EQ(SV_RconComparisons(), 11);
}

// The console log holds the commands an operator sends, never the value
// they give a secret.
TEST_F(ConnectTest, RemoteConsoleLogMasksTheSecretsItSets)
{
	Cvar_Set("rconPassword", "firstpass");
	ConsoleRecorder capture;
	const char *commands[] = {
		"set rconPassword newpass1",
		"sv_privatePassword privpass2",
		"seta sv_privatePassword \"priv pass3\"",
		"set rconPassword \"newpass4;x\"",
	};
	std::string password = "firstpass";
	for (const char *command : commands) {
		SV_ResetRateLimits();
		Packet(LocalSender(), "rcon " + password + " " + command);
		password = Cvar_VariableString("rconPassword");
	}
	EXPECT_STREQ(Cvar_VariableString("rconPassword"), "newpass4;x");
	EXPECT_STREQ(Cvar_VariableString("sv_privatePassword"), "priv pass3");
	std::string said = capture.Text();
	for (const char *value : {"newpass1", "privpass2", "pass3", "newpass4"})
		EXPECT_EQ(said.find(value), std::string::npos) << value << " in " << said;
	EXPECT_NE(said.find("Rcon from loopback: set rconPassword ********\n"), std::string::npos) << said;
	EXPECT_NE(said.find("Rcon from loopback: sv_privatePassword ********\n"), std::string::npos) << said;
	Packet(LocalSender(), "rcon wrong set rconPassword guessed");
	EXPECT_NE(capture.Text().find("Bad rcon from loopback: set rconPassword ********\n"), std::string::npos);
	Cvar_Set("sv_privatePassword", "");
}

// The challenge the server issued to `from` for the client's number `mine`.
int IssuedChallenge(const NetAddress &from, int mine)
{
	Cmd_TokenizeString(("getchallenge " + std::to_string(mine) + " Drune3Vale").c_str());
	SV_GetChallenge(from);
	return SV_ChallengeFor(from);
}

std::string ConnectLine(const char *name, int drport, int challenge, int protocol = 71)
{
	return "connect \"\\name\\" + std::string(name) + "\\protocol\\" + std::to_string(protocol) + "\\drport\\" +
	       std::to_string(drport) + "\\challenge\\" + std::to_string(challenge) + "\"";
}

// One challenge, one connect: a sweep of channel port numbers with one
// challenge takes no slot after the first, least of all a player's.
TEST_F(ConnectTest, AChallengeServesOneConnectAndASweepTakesNoSlot)
{
	Cvar_Set("sv_reconnectlimit", "0");
	const NetAddress player = Ipv4(127, 0, 0, 40, 5000), attacker = Ipv4(127, 0, 0, 40, 6000);
	Packet(player, ConnectLine("honest", 777, IssuedChallenge(player, 1)));
	int slot = SlotOf("honest");
	ASSERT_NE(slot, -1);
	ServerClient *honest = &svs.clients[slot];
	int challenge = IssuedChallenge(attacker, 2);
	Packet(attacker, ConnectLine("sweep0", 100, challenge));
	EXPECT_NE(SlotOf("sweep0"), -1) << "the first connect with it is a connection";
	for (int drport = 101; drport < 900; drport++) {
		SV_ResetRateLimits();
		Packet(attacker, ConnectLine("sweep", drport, challenge));
	}
	int connected = 0;
	for (int i = 0; i < sv_maxclients->integer; i++)
		connected += svs.clients[i].state >= CS_CONNECTED;
	EXPECT_EQ(connected, 2) << "the player's and the sweeper's own first one";
	EXPECT_EQ(SlotOf("honest"), slot);
	EXPECT_TRUE(NET_CompareAdr(honest->channel.peerAddress, player));
	EXPECT_EQ(honest->channel.drport, 777);
	// The connected client itself may send its connect again.
	Packet(player, ConnectLine("honest", 777, honest->challenge));
	EXPECT_EQ(SlotOf("honest"), slot);
	EXPECT_NE(LastReply(), "print\nNo or bad challenge for your address.\n");
}

// A connect from the player's address with its channel port number and a
// challenge of its own takes the slot over; the old client hears why.
TEST_F(ConnectTest, ATakeOverNeedsItsOwnChallengeAndTellsTheOldClient)
{
	Cvar_Set("sv_reconnectlimit", "0");
	// The server's own socket, so that the old client's datagrams go out.
	std::string savedEnabled = Cvar_VariableString("net_enabled");
	Cvar_Set2("net_enabled", "1", true);
	Cvar_Set2("net_ip", "127.0.0.1", true);
	Cvar_Set2("net_port", std::to_string(test_support::FreePort()).c_str(), true);
	NET_Config(true);
	test_support::UdpClient victim(40), attacker(41);
	auto addressOf = [](const test_support::UdpClient &c) {
		NetAddress a = {};
		NET_StringToAdr(c.ip.c_str(), &a, NA_IP);
		a.port = BigShort(int16_t(c.Port()));
		return a;
	};
	NetAddress victimAt = addressOf(victim), attackerAt = addressOf(attacker);
	attackerAt.ip[3] = victimAt.ip[3];   // the same host, another port
	Packet(victimAt, ConnectLine("victim", 321, IssuedChallenge(victimAt, 1)));
	int slot = SlotOf("victim");
	ASSERT_NE(slot, -1);
	svs.clients[slot].state = CS_ACTIVE;
	victim.ReceiveAll(100);

	Packet(attackerAt, ConnectLine("taker", 321, 12345));
	EXPECT_EQ(SlotOf("victim"), slot) << "no challenge of its own: nothing taken";
	Packet(attackerAt, ConnectLine("taker", 321, IssuedChallenge(attackerAt, 2)));
	EXPECT_EQ(SlotOf("taker"), slot);
	EXPECT_FALSE(victim.ReceiveAll(300).empty()) << "the old client got its disconnect";
	Cvar_Set2("net_enabled", savedEnabled.c_str(), true);
	NET_Config(false);
}

// Challenges have a limit of their own: a status flood leaves them alone.
TEST_F(ConnectTest, AStatusFloodLeavesChallengesAlone)
{
	for (int i = 0; i < 200; i++)
		Packet(Ipv4(127, 0, 1, i, 27000), "getstatus");
	DrainLoopback();
	EXPECT_NE(IssuedChallenge(Ipv4(127, 0, 2, 1, 27000), 9), 0);
	// All replies together keep to their byte rate, whatever the senders.
	Cvar_Set("sv_oobReplyRate", "4000");
	Cvar_Set("developer", "1");
	SV_ResetRateLimits();
	int dropped = 0;
	int started = Sys_Milliseconds();
	{
		test_support::PrintCapture capture;
		for (int i = 0; i < 250; i++) {
			for (int k = 0; k < 8; k++) {
				Cmd_TokenizeString("getchallenge 5 Drune3Vale");
				SV_GetChallenge(Ipv4(127, 0, 3, i, 27000 + k));
			}
		}
		for (size_t at = 0; (at = capture.Text().find("over sv_oobReplyRate", at)) != std::string::npos; at++)
			dropped++;
	}
	int took = Sys_Milliseconds() - started;
	Cvar_Set("developer", "0");
	Cvar_Set("sv_oobReplyRate", "256000");
	// Every reply is 4 + "challengeResponse " + at most 11 digits + " 5 71".
	int issued = 2000 - dropped;
	int smallest = 4 + 18 + 1 + 5;
	EXPECT_LE(issued * smallest, 4000 + 4000 * (took + 1) / 1000) << took << " ms";
	EXPECT_GE(issued * (smallest + 10), 4000) << "the first second's worth goes out";
}

TEST_F(ConnectTest, OnlyTheMarkerIsABadConnectionlessPacket)
{
	Cvar_Set("developer", "1");
	test_support::PrintCapture capture;
	Packet(LocalSender(), "");
	Packet(LocalSender(), "disconnect");
	Packet(LocalSender(), "Frob two words");
	Cvar_Set("developer", "0");
	std::string text = capture.Text();
	EXPECT_NE(text.find("bad connectionless packet from loopback:\n\n"), std::string::npos) << text;
	EXPECT_NE(text.find("bad connectionless packet from loopback:\nFrob two words\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("loopback:\ndisconnect"), std::string::npos) << "disconnect is ignored quietly";
	EXPECT_EQ(LastReply(), "");
}

// A request is judged by its first word, its sender's limit and its size
// before it is decoded or split: a connect that would decode past the
// longest line a client writes is dropped unread, one of the longest a
// client writes (its user info of the hardest text to code) connects, and
// an oversize query is dropped.
TEST_F(ConnectTest, RequestsAreSizedBeforeTheyAreDecoded)
{
	Cvar_Set("sv_reconnectlimit", "0");
	const NetAddress from = Ipv4(127, 0, 0, 90, 5000);
	std::string hard;
	std::mt19937 rng(3);
	while (hard.size() < 900) {
		char c = char(33 + rng() % 94);
		if (c != '\\' && c != '"' && c != ';')
			hard += c;
	}
	std::string info = "\\name\\longest\\protocol\\71\\drport\\5\\challenge\\" +
	                   std::to_string(IssuedChallenge(from, 3)) + "\\x\\" + hard;
	ASSERT_LE(info.size() + 10, size_t(CONNECT_MAX_TEXT));
	std::vector<byte> longest = OobPacket("connect \"" + info + "\"");
	Deliver(from, longest);
	EXPECT_NE(SlotOf("longest"), -1) << longest.size() << " bytes";

	const NetAddress costlyFrom = Ipv4(127, 0, 0, 91, 5000);
	std::string costly = "connect \"\\name\\costly\\protocol\\71\\challenge\\" +
	                     std::to_string(IssuedChallenge(costlyFrom, 4)) + "\\x\\" + std::string(11000, 'x') + "\"";
	Deliver(costlyFrom, OobPacket(costly));
	EXPECT_EQ(SlotOf("costly"), -1);
	Deliver(LocalSender(), OobPacket(costly));
	EXPECT_EQ(SlotOf("costly"), -1) << "nor from the local player";
	EXPECT_EQ(LastReply(), "");

	Packet(Ipv4(127, 0, 0, 92, 5000), "getinfo " + std::string(300, 'y'));
	Packet(LocalSender(), "getstatus " + std::string(300, 'y'));
	EXPECT_EQ(LastReply(), "");
	Packet(LocalSender(), "getstatus " + std::string(100, 'y'));
	EXPECT_EQ(LastReply().rfind("statusResponse\n", 0), 0u);
}

} // namespace
} // namespace sv_test
