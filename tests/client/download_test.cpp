// Downloads of the archives a server references and the client lacks: the
// choice between the game connection and HTTP with the warnings of each
// setting, UDP blocks (request, size or refusal, acknowledgements, repeats,
// the end), the checksum test of the ".tmp" file before it takes its name,
// the restart and "donedl" that bring the level, and HTTP through libcurl
// from a Python web server on 127.0.0.1 that this test starts (with a
// redirect, a redirect to a local file, a missing file and a wrong one).
// The pure checksums "cp" and "vdr" follow the level's start. Last, with
// every part a process (a pure server, Python's static web server, a
// client): a several-megabyte archive over HTTP while the server drops the
// client that left for it, and transfers that fail; none leaves a ".tmp".
#include "client/server_peer.h"

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tools/tools.h"

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

// [SECTION] FIXTURES -----------------------------------------------------------

std::vector<byte> FileBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<byte>(std::istreambuf_iterator<char>(in), {});
}

std::string GameDir()
{
	return EngineBase() + "/testgame";
}

// An archive of one text file, and the checksum the engine gives it (read
// from the search path with the archive loaded for a moment).
struct Archive {
	std::vector<byte> bytes;
	int32_t checksum = 0;
};

Archive MakeArchive(const std::string &text)
{
	const std::string scratch = GameDir() + "/zzchecksum.pk3";
	EXPECT_TRUE(kvjw_tools::WriteZipArchive(scratch, {kvjw_tools::ZipText("dl/" + text + ".txt", text)}));
	Archive a;
	a.bytes = FileBytes(scratch);
	FS_Restart(0);
	FsSearchElement e;
	for (int i = 0; FS_SearchPathInfo(i, &e); i++)
		if (e.isPack && !strcmp(e.baseName, "zzchecksum"))
			a.checksum = e.checksum;
	std::filesystem::remove(scratch);
	FS_Restart(0);
	EXPECT_NE(a.checksum, 0);
	return a;
}

class Download : public ::testing::Test {
protected:
	Peer server;
	static constexpr int kChallenge = 991;
	int sequence = 0;
	Archive wanted;

	void SetUp() override
	{
		ResetClient();
		RemoveDownloads();
		wanted = MakeArchive("wanted");
		Cvar_Set2("cl_allowDownload", "1", true);
	}
	void TearDown() override
	{
		Cvar_Set2("cl_allowDownload", "0", true);
		Cvar_Set2("developer", "0", true);
		CL_ShutdownCGame();
		ResetClient();
		RemoveDownloads();
		FS_Restart(0);
	}
	static void RemoveDownloads()
	{
		for (const char *name : {"dlpak.pk3", "dlpak.pk3.tmp", "other.pk3", "other.pk3.tmp"})
			std::filesystem::remove(GameDir() + "/" + name);
	}

	void Connect()
	{
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, kChallenge, false);
		clc.state = StateConnected;
		clc.challenge = kChallenge;
		Dr_strncpyz(clc.serverName, "127.0.0.1", sizeof(clc.serverName));
		clc.serverAddress = server.Address();
	}
	void Send(const std::vector<byte> &body)
	{
		Deliver(server.Address(), ServerDatagram(++sequence, kChallenge, false, body));
	}
	// For a message that may end in a drop error, whose long jump skips
	// destructors: Stage makes the datagram, DeliverStaged hands it over
	// with nothing but static storage alive.
	static inline byte staged[MAX_MSGLEN];
	static inline int stagedSize;
	void Stage(const std::vector<byte> &body)
	{
		std::vector<byte> d = ServerDatagram(++sequence, kChallenge, false, body);
		memcpy(staged, d.data(), d.size());
		stagedSize = int(d.size());
	}
	std::string DeliverStaged()
	{
		static byte buffer[MAX_MSGLEN];
		static NetAddress from;
		from = server.Address();
		return DropMessage([&] {
			memcpy(buffer, staged, size_t(stagedSize));
			msg_t msg;
			MSG_Init(&msg, buffer, sizeof(buffer));
			msg.size = stagedSize;
			CL_PacketEvent(from, &msg);
		});
	}
	// A gamestate whose server references testgame/dlpak with `checksum`.
	std::vector<byte> Gamestate(int allow, const std::string &url = "")
	{
		std::string serverInfo = "\\mapname\\scripted\\sv_allowDownload\\" + std::to_string(allow);
		if (!url.empty())
			serverInfo += "\\sv_dlURL\\" + url;
		std::string systemInfo = "\\sv_serverid\\9\\sv_referencedPaks\\" + std::to_string(wanted.checksum) +
			" \\sv_referencedPakNames\\testgame/dlpak";
		ServerMessage g(0);
		g.Gamestate(1, {{CS_SERVERINFO, serverInfo}, {CS_SYSTEMINFO, systemInfo}}, {}, 0, 0x77).End();
		return g.Bytes();
	}
	// One download block; block 0 carries the size.
	static std::vector<byte> Block(int block, const std::vector<byte> &data, int size = 0, int length = -1)
	{
		ServerMessage m(0);
		m.Byte(op_download);
		MSG_WriteShort(&m.msg, block);
		if (!block)
			m.Long(size);
		MSG_WriteShort(&m.msg, length >= 0 ? length : int(data.size()));
		MSG_WriteData(&m.msg, data.data(), int(data.size()));
		m.End();
		return m.Bytes();
	}
	static std::vector<byte> Refusal(const std::string &reason)
	{
		ServerMessage m(0);
		m.Byte(op_download);
		MSG_WriteShort(&m.msg, 0);
		m.Long(-1);
		MSG_WriteString(&m.msg, reason.c_str());
		m.End();
		return m.Bytes();
	}
	// The reliable commands queued after number `from`.
	static std::vector<std::string> CommandsAfter(int from)
	{
		std::vector<std::string> out;
		for (int n = from + 1; n <= clc.reliableSequence; n++)
			out.push_back(clc.reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)]);
		return out;
	}
	// Sends the archive in blocks of 1024 bytes and the empty end block.
	void SendFile(const std::vector<byte> &bytes, bool withEnd = true)
	{
		size_t at = 0;
		int block = 0;
		do {
			size_t n = std::min<size_t>(1024, bytes.size() - at);
			Send(Block(block++, std::vector<byte>(bytes.begin() + long(at), bytes.begin() + long(at + n)), int(bytes.size())));
			at += n;
		} while (at < bytes.size());
		if (withEnd)
			Send(Block(block, {}));
	}
};

bool Contains(const std::vector<std::string> &list, const std::string &s)
{
	return std::find(list.begin(), list.end(), s) != list.end();
}

// [SECTION] UDP ------------------------------------------------------------------

// The whole road over the game connection: the request, blocks 0 to 2
// acknowledged, the archive byte-identical under its name, the restart and
// "donedl"; the next gamestate finds it and loads the level, then "cp".
TEST_F(Download, OverTheGameConnectionThenTheLevel)
{
	Cvar_Set2("cl_allowDownload", "3", true);  // no HTTP
	Connect();
	PrintCapture capture;
	int before = clc.reliableSequence;
	Send(Gamestate(2));
	EXPECT_NE(capture.Text().find("Need paks: @testgame/dlpak.pk3@testgame/dlpak.pk3\n"), std::string::npos)
		<< capture.Text();
	EXPECT_EQ(capture.Text().find("WARNING"), std::string::npos) << capture.Text();
	EXPECT_EQ(clc.state, StateConnected);
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"download testgame/dlpak.pk3"});
	EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "testgame/dlpak.pk3");
	EXPECT_STREQ(clc.downloadTempName, "testgame/dlpak.pk3.tmp");

	std::vector<byte> padded = wanted.bytes;
	ASSERT_LT(padded.size(), 2048u);
	before = clc.reliableSequence;
	std::vector<byte> first(padded.begin(), padded.begin() + 100), rest(padded.begin() + 100, padded.end());
	Send(Block(0, first, int(padded.size())));
	EXPECT_EQ(clc.downloadSize, int(padded.size()));
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadSize"), int(padded.size()));
	// a repeat of block 0 is ignored without an acknowledgement
	Send(Block(0, first, int(padded.size())));
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"nextdl 0"});
	Send(Block(1, rest));
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), int(padded.size()));
	EXPECT_TRUE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp"));
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3"));
	Send(Block(2, {}));
	EXPECT_EQ(CommandsAfter(before), (std::vector<std::string>{"nextdl 0", "nextdl 1", "nextdl 2", "donedl"}));
	EXPECT_EQ(FileBytes(GameDir() + "/dlpak.pk3"), wanted.bytes) << "byte-identical";
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp"));
	EXPECT_EQ(clc.state, StateConnected) << "waits for the new gamestate";

	capture.Clear();
	before = clc.reliableSequence;
	Send(Gamestate(2));
	EXPECT_EQ(capture.Text().find("Need paks"), std::string::npos) << capture.Text();
	EXPECT_EQ(clc.state, StatePrimed) << capture.Text();
	ASSERT_NE(cgvm, nullptr);
	std::vector<std::string> after = CommandsAfter(before);
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(after[0], std::string("cp 9 ") + FS_ReferencedPakPureChecksums());

	// a video restart makes the server forget the modules' archives
	before = clc.reliableSequence;
	Cmd_ExecuteString("vid_restart");
	after = CommandsAfter(before);
	EXPECT_TRUE(Contains(after, "vdr")) << after.size();
	EXPECT_EQ(after.back().rfind("cp 9 ", 0), 0u);
}

struct BlockCase {
	const char *name;
	int allow;                                        // cl_allowDownload
	int serverAllow;                                  // sv_allowDownload
	std::vector<byte> (*block)(Download *);  // after the request; none: the gamestate alone
	const char *printed;                              // printed on the way ("" nothing to look for)
	const char *drop;                                 // the drop error, or ""
	bool pk3Left;                                     // an archive under its name afterwards
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
	*os << c.name;
}

class DownloadCase : public Download, public ::testing::WithParamInterface<BlockCase> {
public:
	static std::vector<byte> MakeBlock(int block, const std::vector<byte> &data, int size = 0, int length = -1)
	{
		return Block(block, data, size, length);
	}
	static std::vector<byte> MakeRefusal(const std::string &reason) { return Refusal(reason); }
};

const BlockCase kBlockCases[] = {
	{"NotAllowedWarnsAndLoads", 0, 0, nullptr,
		"\nWARNING: You are missing some files referenced by the server:\ntestgame/dlpak.pk3\nYou might not be able to "
		"join the game\n", "", false},
	{"NoUdpAndNoRedirection", 5, 2, nullptr, "WARNING: server does not allow download redirection (sv_allowDownload is 2)\n",
		"UDP Downloads are disabled on your client. (cl_allowDownload is 5)", false},
	{"ServerWithoutUrl", 1, 0, nullptr, "WARNING: server allows download redirection, but does not have sv_dlURL set\n",
		"", false},
	{"ClientRefusesRedirection", 3, 0, nullptr,
		"WARNING: server allows download redirection, but it disabled by client configuration (cl_allowDownload is 3)\n",
		"", false},
	{"Refused", 3, 2, [](Download *) { return DownloadCase::MakeRefusal("File \"testgame/dlpak.pk3\" not found on server for autodownloading.\n"); },
		"", "File \"testgame/dlpak.pk3\" not found on server for autodownloading.\n", false},
	{"ChunkTooLong", 3, 2, [](Download *) { return DownloadCase::MakeBlock(0, {}, 10, 16385); }, "",
		"CL_ParseDownload: Invalid size 16385 for download chunk", false},
	{"ChunkNegative", 3, 2, [](Download *) { return DownloadCase::MakeBlock(0, {}, 10, 0x8000); }, "",
		"CL_ParseDownload: Invalid size -32768 for download chunk", false},
	{"EmptyFirstBlockFailsItsChecksum", 3, 2, [](Download *) { return DownloadCase::MakeBlock(0, {}, 0); }, "",
		"Incorrect checksum for file: testgame/dlpak.pk3", false},
	{"UnexpectedBlockIgnored", 3, 2, [](Download *) { return DownloadCase::MakeBlock(5, {1, 2, 3}); }, "", "", false},
};

TEST_P(DownloadCase, EndsAsItShould)
{
	const BlockCase &c = GetParam();
	Cvar_Set2("cl_allowDownload", std::to_string(c.allow).c_str(), true);
	Connect();
	PrintCapture capture;
	int before = clc.reliableSequence;
	Stage(Gamestate(c.serverAllow));
	std::string drop = DeliverStaged();
	if (drop.empty() && c.block) {
		Stage(c.block(this));
		drop = DeliverStaged();
	}
	EXPECT_EQ(drop, c.drop) << capture.Text();
	if (*c.printed) {
		EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << capture.Text();
	}
	EXPECT_EQ(std::filesystem::exists(GameDir() + "/dlpak.pk3"), c.pk3Left);
	if (std::string(c.name) == "UnexpectedBlockIgnored") {
		EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"download testgame/dlpak.pk3"});
	}
	if (std::string(c.name) == "EmptyFirstBlockFailsItsChecksum") {
		EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp")) << "the bad file is removed";
	}
	if (c.allow == 0) {
		EXPECT_EQ(clc.state, StatePrimed) << "the level loads anyway";
	}
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadCase, ::testing::ValuesIn(kBlockCases),
	[](const ::testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

// Another archive's bytes under the wanted name fail the checksum while
// still the ".tmp" file, and nothing stays behind.
TEST_F(Download, AWrongFileIsRemoved)
{
	Archive other = MakeArchive("other");
	Cvar_Set2("cl_allowDownload", "3", true);
	Connect();
	Send(Gamestate(2));
	SendFile(other.bytes, false);
	Stage(Block(clc.downloadBlock, {}));
	std::string drop = DeliverStaged();
	EXPECT_EQ(drop, "Incorrect checksum for file: testgame/dlpak.pk3");
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3"));
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp"));
}

// A download over the game connection abandoned after its first block (a
// drop, the user's "disconnect") takes its ".tmp" file with it.
TEST_F(Download, AnAbandonedDownloadLeavesNoTmp)
{
	Cvar_Set2("cl_allowDownload", "3", true);
	Connect();
	Send(Gamestate(2));
	Send(Block(0, std::vector<byte>(wanted.bytes.begin(), wanted.bytes.begin() + 100), int(wanted.bytes.size())));
	const std::string tmp = GameDir() + "/dlpak.pk3.tmp";
	ASSERT_TRUE(std::filesystem::exists(tmp));
	EXPECT_EQ(DropMessage([] { Cmd_ExecuteString("disconnect"); }), "Disconnected from server");
	EXPECT_FALSE(std::filesystem::exists(tmp));
	EXPECT_EQ(clc.download, 0);
}

// A block that nobody asked for is refused with "stopdl".
TEST_F(Download, UnrequestedBlockIsStopped)
{
	Connect();
	clc.state = StateActive;
	PrintCapture capture;
	int before = clc.reliableSequence;
	Send(Block(0, {1, 2}, 2));
	EXPECT_EQ(capture.Text(), "Server sending download, but no download was requested\n");
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"stopdl"});
}

// The list's pairs: the remote name is requested, the local one stored; a
// pair without its second at sign ends the downloads.
TEST_F(Download, ListPairs)
{
	Cvar_Set2("cl_allowDownload", "3", true);
	Connect();
	clc.serverAllowDownload = 2;
	Dr_strncpyz(clc.downloadList, "@testgame/a.pk3@testgame/b.pk3@testgame/c.pk3@testgame/d.pk3", sizeof(clc.downloadList));
	int before = clc.reliableSequence;
	CL_NextDownload();
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"download testgame/a.pk3"});
	EXPECT_STREQ(clc.downloadName, "testgame/b.pk3");
	EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "testgame/a.pk3");
	EXPECT_STREQ(clc.downloadList, "@testgame/c.pk3@testgame/d.pk3");
	EXPECT_EQ(clc.downloadRestart, 1);

	Dr_strncpyz(clc.downloadList, "@testgame/lonely.pk3", sizeof(clc.downloadList));
	clc.downloadRestart = 0;
	before = clc.reliableSequence;
	clc.state = StateConnected;
	CL_NextDownload();
	EXPECT_STREQ(clc.downloadName, "");
	EXPECT_EQ(clc.state, StatePrimed) << "the downloads ended and the level loaded";
	EXPECT_FALSE(Contains(CommandsAfter(before), "download testgame/lonely.pk3"));
}

// [SECTION] HTTP ----------------------------------------------------------------

// A web server on 127.0.0.1: /files/ serves a folder, /redir/ redirects to
// /files/, /tofile/ redirects to a local file, /stall/ sends the first half
// of a file of the folder and then nothing; each request's path, user agent
// and referer go to requests.log in the folder.
const char *kWebServer = R"(
import http.server, os, sys, time
port, root = int(sys.argv[1]), sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(root, 'requests.log'), 'a') as log:
            log.write('%s|%s|%s\n' % (self.path, self.headers.get('User-Agent'), self.headers.get('Referer')))
        p = self.path
        if p.startswith('/redir/'):
            self.send_response(302)
            self.send_header('Location', '/files/' + p[7:])
            self.end_headers()
            return
        if p.startswith('/stall/'):
            data = open(os.path.join(root, p[7:]), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            time.sleep(30)
            return
        if p.startswith('/tofile/'):
            self.send_response(302)
            self.send_header('Location', 'file://' + os.path.join(root, 'secret.txt'))
            self.end_headers()
            return
        f = os.path.join(root, p[7:]) if p.startswith('/files/') else ''
        if f and '..' not in p and os.path.isfile(f):
            data = open(f, 'rb').read()
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.send_response(404)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', port), Handler).serve_forever()
)";

int FreeTcpPort()
{
	int s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
	socklen_t len = sizeof(a);
	getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
	close(s);
	return ntohs(a.sin_port);
}

bool Listening(int port)
{
	int s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(uint16_t(port));
	bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
	close(s);
	return ok;
}

class HttpDownload : public Download {
protected:
	pid_t web = -1;
	int port = 0;
	std::string root;

	void SetUp() override
	{
		Download::SetUp();
		if (!CL_cURL_Init())
			GTEST_SKIP() << "this build has no HTTP downloads";
		KVJW_NEED_INSTALLED(access("/usr/bin/python3", X_OK) == 0, "python3");
		root = test_support::MakeTempDir("client-web");
		std::filesystem::create_directories(root + "/testgame");
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(root + "/testgame/dlpak.pk3", wanted.bytes));
		test_support::WriteText(root + "/secret.txt", "local secret\n");
		test_support::WriteText(root + "/server.py", kWebServer);
		port = FreeTcpPort();
		web = fork();
		if (web == 0) {
			execl("/usr/bin/python3", "python3", (root + "/server.py").c_str(), std::to_string(port).c_str(),
				root.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		for (int i = 0; i < 200 && !Listening(port); i++)
			usleep(20 * 1000);
		ASSERT_TRUE(Listening(port)) << "the web server did not start";
	}
	void TearDown() override
	{
		if (web > 0) {
			kill(web, SIGTERM);
			waitpid(web, nullptr, 0);
		}
		std::error_code ec;
		if (!root.empty())
			std::filesystem::remove_all(root, ec);
		Download::TearDown();
	}
	std::string Url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

	// Client frames while the transfer runs (at most 10 s); the drop error
	// that ended it, or "".
	std::string RunTransfer()
	{
		return DropMessage([&] {
			for (int i = 0; i < 2000 && clc.downloadCurlMulti; i++) {
				com_frameTime += 5;
				CL_Frame(5);
				usleep(5000);
			}
		});
	}
};

TEST_F(HttpDownload, DisconnectsFirstFetchesAndReconnects)
{
	Connect();
	Dr_strncpyz(cl_reconnectArgs, ("127.0.0.1:" + std::to_string(server.port)).c_str(), sizeof(cl_reconnectArgs));
	PrintCapture capture;
	int before = clc.reliableSequence;
	Send(Gamestate(0, Url("/redir")));
	EXPECT_NE(capture.Text().find("URL: " + Url("/redir/testgame/dlpak.pk3") + "\n"), std::string::npos) << capture.Text();
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"disconnect"}) << "the server drops the client first";
	EXPECT_EQ(clc.curlDisconnected, 1);
	EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "testgame/dlpak.pk3");
	// the server's answer is the drop the client asked for: the transfer
	// goes on
	ServerMessage drop(clc.reliableSequence);
	drop.Command(2, "disconnect \"disconnected\"").End();
	Stage(drop.Bytes());
	EXPECT_EQ(DeliverStaged(), "");
	EXPECT_NE(clc.downloadCurlMulti, nullptr);
	EXPECT_EQ(clc.state, StateConnected);
	EXPECT_EQ(RunTransfer(), "");
	EXPECT_EQ(FileBytes(GameDir() + "/dlpak.pk3"), wanted.bytes);
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp"));
	EXPECT_EQ(clc.downloadCurlMulti, nullptr);
	EXPECT_EQ(clc.curlDisconnected, 1) << "the old connection's packets are still not heard";
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), int(wanted.bytes.size()));
	std::string requests = test_support::ReadText(root + "/requests.log");
	EXPECT_NE(requests.find("/redir/testgame/dlpak.pk3|kvjw 1.36 libcurl/"), std::string::npos) << requests;
	EXPECT_NE(requests.find("/files/testgame/dlpak.pk3|"), std::string::npos) << "the redirect was followed\n" << requests;
	EXPECT_NE(requests.find("|kvJW://127.0.0.1\n"), std::string::npos) << requests;
	// the reconnect after the last file
	Cbuf_Execute();
	EXPECT_EQ(clc.state, StateConnecting);
	EXPECT_EQ(clc.curlDisconnected, 0);
	EXPECT_STREQ(clc.serverName, cl_reconnectArgs);
	cl_reconnectArgs[0] = 0;
}

// With bit 8 the server keeps the client: no disconnect, and the end is
// the restart and "donedl" as after the game connection.
TEST_F(HttpDownload, StaysConnectedWithBit8)
{
	Connect();
	int before = clc.reliableSequence;
	Send(Gamestate(8, Url("/files")));
	EXPECT_EQ(clc.curlDisconnected, 0);
	EXPECT_EQ(RunTransfer(), "");
	EXPECT_EQ(FileBytes(GameDir() + "/dlpak.pk3"), wanted.bytes);
	EXPECT_EQ(CommandsAfter(before), std::vector<std::string>{"donedl"});
}

struct HttpCase {
	const char *name;
	const char *path;     // sv_dlURL's path
	bool wrongFile;       // the server's copy is another archive
	const char *drop;     // how the drop error begins
};

void PrintTo(const HttpCase &c, std::ostream *os)
{
	*os << c.name;
}

const HttpCase kHttpCases[] = {
	{"Missing", "/nothing", false, "Download Error: HTTP response code said error Code: 404 URL: "},
	{"RedirectToLocalFile", "/tofile", false, "Download Error: Unsupported protocol Code: 302 URL: "},
	{"WrongFile", "/files", true, "Incorrect checksum for file: testgame/dlpak.pk3"},
};

class HttpFailure : public HttpDownload, public ::testing::WithParamInterface<HttpCase> {};

TEST_P(HttpFailure, DropsAndLeavesNoArchive)
{
	const HttpCase &c = GetParam();
	if (c.wrongFile) {
		Archive other = MakeArchive("other");
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(root + "/testgame/dlpak.pk3", other.bytes));
	}
	Connect();
	Stage(Gamestate(8, Url(c.path)));
	std::string drop = DeliverStaged();
	ASSERT_EQ(drop, "");
	drop = RunTransfer();
	EXPECT_EQ(drop.rfind(c.drop, 0), 0u) << drop;
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3"));
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp")) << "a failed download leaves nothing";
	if (std::filesystem::exists(GameDir() + "/dlpak.pk3.tmp")) {
		std::vector<byte> tmp = FileBytes(GameDir() + "/dlpak.pk3.tmp");
		EXPECT_EQ(std::string(tmp.begin(), tmp.end()).find("local secret"), std::string::npos)
			<< "the local file was not read";
	}
	EXPECT_EQ(clc.downloadCurlMulti, nullptr) << "the handles went with the connection";
}

INSTANTIATE_TEST_SUITE_P(Table, HttpFailure, ::testing::ValuesIn(kHttpCases),
	[](const ::testing::TestParamInfo<HttpCase> &info) { return std::string(info.param.name); });

// A transfer abandoned halfway (here by the user's "disconnect") takes its
// ".tmp" file with it: a later attempt starts from nothing anyway.
TEST_F(HttpDownload, AnAbandonedTransferLeavesNoTmp)
{
	Connect();
	Send(Gamestate(8, Url("/stall")));
	const std::string tmp = GameDir() + "/dlpak.pk3.tmp";
	std::string drop = DropMessage([&] {
		for (int i = 0; i < 2000 && !clc.downloadCount; i++) {
			com_frameTime += 5;
			CL_Frame(5);
			usleep(5000);
		}
	});
	ASSERT_EQ(drop, "");
	ASSERT_GT(clc.downloadCount, 0) << "the first half arrived";
	EXPECT_TRUE(std::filesystem::exists(tmp));
	EXPECT_EQ(DropMessage([] { Cmd_ExecuteString("disconnect"); }), "Disconnected from server");
	EXPECT_FALSE(std::filesystem::exists(tmp));
	EXPECT_FALSE(std::filesystem::exists(GameDir() + "/dlpak.pk3"));
	EXPECT_EQ(clc.downloadCurlMulti, nullptr);
}

// The write callback answers what it wrote: a failed write fails the
// transfer.
TEST(DownloadCallbacks, WriteAnswersTheBytesWritten)
{
	StartEngine();
	const std::string name = "testgame/zzwrite.tmp";
	FileHandle f = FS_SV_FOpenFileWrite(name.c_str());
	ASSERT_NE(f, 0);
	char data[10] = "123456789";
	EXPECT_EQ(CL_cURL_CallbackWrite(data, 3, 3, reinterpret_cast<void *>(intptr_t(f))), 9u);
	FS_FCloseFile(f);
	EXPECT_EQ(FileBytes(EngineBase() + "/" + name).size(), 9u);
	// a handle that is not open writes nothing and says so
	EXPECT_EQ(CL_cURL_CallbackWrite(data, 1, 9, reinterpret_cast<void *>(intptr_t(0))), 0u);
	std::filesystem::remove(EngineBase() + "/" + name);
	EXPECT_EQ(CL_cURL_CallbackProgress(nullptr, 2048.9, 100.2, 0, 0), 0);
	EXPECT_EQ(clc.downloadSize, 2048);
	EXPECT_EQ(clc.downloadCount, 100);
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), 100);
	memset(&clc, 0, sizeof(clc));
	clc.state = StateDisconnected;
}

} // namespace

// [SECTION] FROM THE REAL SERVER -----------------------------------------------

namespace {

// The real dedicated server process on the sample map, pure, downloads
// allowed, whose only archive (the sample's, here "extra.pk3") the client
// lacks: the client fetches it over UDP in blocks, the archive arrives
// byte for byte, the restart and the new gamestate load the level from it,
// and the server accepts the pure checksums the client then sends.
TEST(DownloadFromServer, AnArchiveTheClientLacksComesOverUdpAndTheLevelLoads)
{
	ResetClient();
	const std::string mine = GameDir() + "/extra.pk3";
	std::filesystem::remove(mine);
	std::string base = test_support::MakeTempDir("dl-server");
	std::filesystem::create_directories(base + "/testgame");
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample/demojw/pak0.pk3", base + "/testgame/extra.pk3");
	const std::string password = "dl-test-secret";
	int port = FreePort();
	test_support::EngineRun run;
	std::thread server = test_support::StartServerProcess(
		{"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame", "testgame", "+set",
			"dedicated", "1", "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
			std::to_string(port), "+set", "rconPassword", password, "+set", "sv_pure", "1", "+set",
			"sv_allowDownload", "1", "+set", "developer", "1", "+map", "jwdemo"},
		port, &run);
	struct Cleanup {
		int port;
		std::string password, base, mine;
		std::thread *server;
		~Cleanup()
		{
			Cvar_Set2("cl_allowDownload", "0", true);
			Cvar_Set2("cl_timeout", "200", true);
			Cbuf_AddText("disconnect\n");
			Com_Frame();
			if (server->joinable())
				test_support::StopServerProcess(port, password, server);
			std::error_code ec;
			std::filesystem::remove_all(base, ec);
			std::filesystem::remove(mine, ec);
			FS_Restart(0);
			ResetClient();
		}
	} cleanup{port, password, base, mine, &server};

	Cvar_Set2("cl_allowDownload", "1", true);
	Cvar_Set2("cl_timeout", "30", true);
	PrintCapture capture;
	Cbuf_AddText(("connect 127.0.0.1:" + std::to_string(port) + "\n").c_str());
	bool downloading = false;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < deadline && !(clc.state == StateActive && cl.snap.valid && cgvm)) {
		Com_Frame();
		downloading |= clc.download != 0;
	}
	ASSERT_EQ(clc.state, StateActive) << capture.Text();
	EXPECT_TRUE(downloading) << "the archive came in blocks over the game connection";
	EXPECT_NE(capture.Text().find("Need paks: "), std::string::npos) << capture.Text();
	EXPECT_EQ(FileBytes(mine), FileBytes(base + "/testgame/extra.pk3")) << "byte for byte";
	EXPECT_FALSE(std::filesystem::exists(mine + ".tmp"));
	EXPECT_STREQ(Info_ValueForKey(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO], "mapname"),
		"jwdemo");
	// the level's modules come from the downloaded archive now
	FsSearchElement e;
	bool loaded = false;
	for (int i = 0; FS_SearchPathInfo(i, &e); i++)
		loaded |= e.isPack && !strcmp(e.baseName, "extra");
	EXPECT_TRUE(loaded) << "the restart put the archive on the search path";
	// a while active: the server has read the checksums and kept the client
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
	while (std::chrono::steady_clock::now() < until)
		Com_Frame();
	EXPECT_EQ(clc.state, StateActive);
	Cbuf_AddText("disconnect\n");
	Com_Frame();
	test_support::StopServerProcess(port, password, &server);
	EXPECT_NE(run.output.find("clientDownload: 0 : beginning \"testgame/extra.pk3\""), std::string::npos)
		<< run.output;
	EXPECT_NE(run.output.find("clientDownload: 0 : file \"testgame/extra.pk3\" completed"), std::string::npos)
		<< run.output;
	EXPECT_NE(run.output.find("Going from CS_PRIMED to CS_ACTIVE"), std::string::npos) << run.output;
	// the level came with a second gamestate, after "donedl"; entering
	// the world on a pure server takes a "cp" that proves the archive
	size_t first = run.output.find("SV_SendClientGameState() for"), done = run.output.find("completed");
	ASSERT_NE(first, std::string::npos) << run.output;
	EXPECT_LT(first, done);
	EXPECT_NE(run.output.find("SV_SendClientGameState() for", done), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("Unpure client detected"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("Cannot validate pure client"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

} // namespace

// [SECTION] OVER HTTP, EVERY PART A PROCESS -------------------------------------

namespace {

bool HavePython()
{
	return access("/usr/bin/python3", X_OK) == 0;
}

// Python's own static web server on 127.0.0.1, serving `root`, on a port
// the system chose (read from the line it starts with, so parallel tests
// never meet); stopped with the record.
struct StaticWebServer {
	pid_t pid = -1;
	int port = 0;
	int out = -1;

	bool Start(const std::string &root)
	{
		int fds[2];
		if (pipe(fds))
			return false;
		pid = fork();
		if (pid == 0) {
			dup2(fds[1], 1);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 2);
			close(fds[0]);
			close(fds[1]);
			execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
				root.c_str(), "0", static_cast<char *>(nullptr));
			_exit(127);
		}
		close(fds[1]);
		out = fds[0];
		// "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
		std::string text;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
		while (!port && std::chrono::steady_clock::now() < deadline && test_support::Readable(out, 200)) {
			char buf[256];
			ssize_t n = read(out, buf, sizeof(buf));
			if (n <= 0)
				break;
			text.append(buf, size_t(n));
			size_t at = text.find(" port ");
			if (at != std::string::npos && text.find(' ', at + 6) != std::string::npos)
				port = atoi(text.c_str() + at + 6);
		}
		return port > 0;
	}
	~StaticWebServer()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
		if (out >= 0)
			close(out);
	}
};

// The sample game's files as one archive, with several megabytes of data
// that no compression shrinks: what a real server offers for download.
std::vector<kvjw_tools::ZipEntry> SampleArchiveEntries()
{
	std::vector<kvjw_tools::ZipEntry> entries;
	const std::filesystem::path root = KVJW_BINARY_DIR "/sample-files/demojw";
	for (const auto &file : std::filesystem::recursive_directory_iterator(root)) {
		if (!file.is_regular_file())
			continue;
		kvjw_tools::ZipEntry e;
		e.name = std::filesystem::relative(file.path(), root).generic_string();
		e.data = FileBytes(file.path().string());
		entries.push_back(std::move(e));
	}
	kvjw_tools::ZipEntry padding{"dl/padding.dat", std::vector<byte>(6 * 1024 * 1024 + 77), true};
	uint32_t x = 12345;
	for (byte &b : padding.data) {
		x = x * 1664525u + 1013904223u;
		b = byte(x >> 24);
	}
	entries.push_back(std::move(padding));
	return entries;
}

constexpr const char *kHttpPassword = "dl-http-secret";

// A pure server process whose only archive the client lacks, offered at a
// URL, that lets a client leave for the download (sv_allowDownload 1), and
// a client process with downloads allowed that joins it and is stopped
// once a line of `stopOn` is printed (it is in the game, or the drop error).
struct HttpDownloadRun {
	std::string serverBase, clientBase;
	std::vector<byte> archive;
	test_support::EngineRun server, client;

	HttpDownloadRun()
	{
		serverBase = test_support::MakeTempDir("dl-http-server");
		clientBase = test_support::MakeClientGameDir("dl-http-client", "set activeAction \"echo clientisactive\"\n");
		std::filesystem::create_directories(serverBase + "/testgame");
		EXPECT_TRUE(kvjw_tools::WriteZipArchive(serverBase + "/testgame/extra.pk3", SampleArchiveEntries()));
		archive = FileBytes(serverBase + "/testgame/extra.pk3");
	}
	~HttpDownloadRun()
	{
		std::error_code ec;
		std::filesystem::remove_all(serverBase, ec);
		std::filesystem::remove_all(clientBase, ec);
	}
	void Play(const std::string &url, const std::string &stopOn)
	{
		int port = FreePort();
		std::thread runner = test_support::StartServerProcess(
			{"+set", "fs_basepath", serverBase, "+set", "fs_homepath", serverBase, "+set", "com_basegame", "testgame",
				"+set", "dedicated", "1", "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
				std::to_string(port), "+set", "rconPassword", kHttpPassword, "+set", "sv_pure", "1", "+set",
				"sv_allowDownload", "1", "+set", "sv_dlURL", "\"" + url + "\"", "+set", "developer", "1", "+map",
				"jwdemo"},
			port, &server);
		test_support::EngineOptions options;
		options.signalAfter = stopOn;
		options.signalNumber = SIGTERM;
		options.timeoutMs = 60000;
		client = test_support::RunEngine(test_support::ClientProcessArgs(clientBase, FreePort(),
			{"+set", "r_glBackend", "null", "+set", "cl_allowDownload", "1", "+connect",
				"127.0.0.1:" + std::to_string(port)}),
			options);
		test_support::StopServerProcess(port, kHttpPassword, &runner);
	}
	std::string Mine() const { return clientBase + "/testgame/extra.pk3"; }
};

// The server drops the client when it leaves for the download, as asked;
// the transfer runs on, the client comes back, enters the game with the
// archive and the server takes its pure checksums. The web server serves
// the server's own folder.
TEST(HttpDownloadProcesses, ASeveralMegabyteArchiveComesOverHttpWhileTheServerDropsTheClient)
{
	if (!CL_cURL_Init())
		GTEST_SKIP() << "this build has no HTTP downloads";
	KVJW_NEED_INSTALLED(HavePython(), "python3");
	HttpDownloadRun r;
	ASSERT_GT(r.archive.size(), 6u * 1024 * 1024);
	StaticWebServer web;
	ASSERT_TRUE(web.Start(r.serverBase)) << "the web server did not start";
	const std::string url = "http://127.0.0.1:" + std::to_string(web.port);
	r.Play(url, "clientisactive");

	const std::string &out = r.client.output;
	EXPECT_NE(out.find("URL: " + url + "/testgame/extra.pk3\n"), std::string::npos) << out;
	EXPECT_NE(out.find("\nclientisactive\n"), std::string::npos) << "the client entered the game\n" << out << r.server.output;
	EXPECT_EQ(out.find("Server disconnected"), std::string::npos) << out;
	EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
	EXPECT_TRUE(FileBytes(r.Mine()) == r.archive) << "byte for byte";
	EXPECT_FALSE(std::filesystem::exists(r.Mine() + ".tmp"));
	// it left once for the download and came back to play
	const std::string &sv = r.server.output;
	size_t left = sv.find("disconnected");
	ASSERT_NE(left, std::string::npos) << sv;
	EXPECT_NE(sv.find("Going from CS_PRIMED to CS_ACTIVE", left), std::string::npos) << sv;
	EXPECT_EQ(sv.find("Unpure client detected"), std::string::npos) << sv;
	EXPECT_EQ(sv.find("Cannot validate pure client"), std::string::npos) << sv;
}

struct HttpFailureCase {
	const char *name;
	bool webServerUp;      // else nothing listens at the URL's port
	const char *path;      // the URL's path
	const char *error;     // how the error line begins
};

void PrintTo(const HttpFailureCase &c, std::ostream *os)
{
	*os << c.name;
}

const HttpFailureCase kHttpFailureCases[] = {
	{"WebServerDown", false, "", "ERROR: Download Error: Couldn't connect to server Code: 0 URL: "},
	{"NotOnTheWebServer", true, "/nothing", "ERROR: Download Error: HTTP response code said error Code: 404 URL: "},
};

class HttpFailureProcesses : public ::testing::TestWithParam<HttpFailureCase> {};

// A transfer that fails says why and leaves neither the archive nor its
// ".tmp" file.
TEST_P(HttpFailureProcesses, SaysWhyAndLeavesNothing)
{
	const HttpFailureCase &c = GetParam();
	if (!CL_cURL_Init())
		GTEST_SKIP() << "this build has no HTTP downloads";
	KVJW_NEED_INSTALLED(HavePython(), "python3");
	HttpDownloadRun r;
	StaticWebServer web;
	int webPort = FreeTcpPort();
	if (c.webServerUp) {
		ASSERT_TRUE(web.Start(r.serverBase)) << "the web server did not start";
		webPort = web.port;
	}
	r.Play("http://127.0.0.1:" + std::to_string(webPort) + c.path, "Download Error");
	const std::string &out = r.client.output;
	EXPECT_NE(out.find(c.error), std::string::npos) << out;
	EXPECT_FALSE(std::filesystem::exists(r.Mine())) << out;
	EXPECT_FALSE(std::filesystem::exists(r.Mine() + ".tmp")) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, HttpFailureProcesses, ::testing::ValuesIn(kHttpFailureCases),
	[](const ::testing::TestParamInfo<HttpFailureCase> &info) { return std::string(info.param.name); });

} // namespace
