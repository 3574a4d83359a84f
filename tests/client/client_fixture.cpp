// The client tests' in-process engine and scripted peer (client_fixture.h).
#include "client/client_fixture.h"

namespace client_test {

namespace {

// Empty until StartEngine has run, so it doubles as the flag that the engine is up; one engine and
// one game directory serve the whole process.
std::string base;
uint32_t fixedWord;

bool FixedRandom(byte *buffer, int length)
{
	// Repeats the word's four bytes, lowest first: 0x11223344 fills a buffer with 44 33 22 11 44
	// and so on.
	for (int i = 0; i < length; i++)
		buffer[i] = byte(fixedWord >> (8 * (i & 3)));
	return true;
}

bool FailingRandom(byte *, int)
{
	return false;
}

} // namespace

const std::string &EngineBase()
{
	return base;
}

void StartEngine()
{
	if (!base.empty())
		return;
	base = MakeClientGameDir("client");
	// Static, so the writable text handed to Com_Init stays in place after this function returns.
	static std::string line;
	line = "+set fs_basepath " + base + " +set fs_homepath " + base +
	       " +set com_basegame testgame +set dedicated 0 +set cl_motd 0 +set r_glBackend null +set net_enabled 1"
	       " +set net_ip 127.0.0.1 +set net_port " + std::to_string(FreePort());
	Com_Init(line.data());
	NET_Init();
	// What the start-up queued (the logo) is not for the tests.
	Cbuf_ExecuteText(EXEC_NOW, "");
}

void ResetClient()
{
	StartEngine();
	// Comes before CL_Init and the disconnect, so neither draws from a fixed or failing source
	// that an earlier test left in place.
	UseRealRandom();
	if (!Cvar_VariableIntegerValue("cl_running"))
		CL_Init();
	CL_Disconnect(false);
	clc.state = StateDisconnected;
	cls.realTime = 100000;
	Cvar_Set2("cl_paused", "0", true);
	// the snapshot parser clears this; a pause counts until it does
	Cvar_Get("cl_paused", "0", CVAR_ROM)->modified = 0;
	Cvar_Set2("sv_paused", "0", true);
	Cvar_Set2("sv_running", "0", true);
	Cvar_Set2("cl_timeout", "200", true);
	Cvar_Set2("rconPassword", "", true);
	Cvar_Set2("rconAddress", "", true);
	Cvar_Set2("cl_motd", "0", true);
	// Cleared last, so a userinfo change flagged by an earlier test or by the sets above does not
	// carry into the next test.
	cvar_modifiedFlags &= ~CVAR_USERINFO;
}

Peer::Peer()
{
	fd = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the kernel pick a free port, which is then read back from the socket.
	bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
	port = test_support::BoundPort(fd);
}

Peer::~Peer()
{
	if (fd >= 0)
		close(fd);
}

bool Peer::Receive(std::vector<byte> *data, int *fromPort, int timeoutMs)
{
	pollfd p = {fd, POLLIN, 0};
	if (poll(&p, 1, timeoutMs) <= 0)
		return false;
	byte buf[65536];  // any datagram whole
	sockaddr_in from = {};
	socklen_t len = sizeof(from);
	ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
	// An empty datagram gives 0 and still counts as received, with empty data.
	if (n < 0)
		return false;
	data->assign(buf, buf + n);
	if (fromPort)
		*fromPort = ntohs(from.sin_port);
	return true;
}

// The grace time starts afresh for each datagram, so this returns only after a gap of graceMs with
// nothing arriving.
int Peer::Drain(int graceMs)
{
	int count = 0;
	std::vector<byte> data;
	while (Receive(&data, nullptr, graceMs))
		count++;
	return count;
}

void Peer::SendTo(int toPort, const std::vector<byte> &data)
{
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(uint16_t(toPort));
	sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
}

std::vector<byte> Oob(const std::string &text)
{
	std::vector<byte> d(4 + text.size(), 0xff);
	memcpy(d.data() + 4, text.data(), text.size());
	return d;
}

std::string OobText(std::vector<byte> data)
{
	if (data.size() < 4 || data[0] != 0xff || data[1] != 0xff || data[2] != 0xff || data[3] != 0xff)
		return "";
	// The first 12 bytes, the marker and "connect ", are plain and the rest is Huffman coded. It
	// is unpacked in place, hence the MAX_MSGLEN buffer, and msg.size then holds the unpacked
	// length, marker included.
	if (data.size() > 12 && !memcmp(data.data() + 4, "connect ", 8)) {
		std::vector<byte> buf(MAX_MSGLEN);
		std::copy(data.begin(), data.end(), buf.begin());
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		msg.size = int(data.size());
		Huff_Decompress(&msg, 12);
		return std::string(reinterpret_cast<char *>(buf.data()) + 4, size_t(msg.size - 4));
	}
	return std::string(data.begin() + 4, data.end());
}

// Goes straight to the client's packet handler without a socket, so a test can claim any sender
// address.
void Deliver(const NetAddress &from, std::vector<byte> data)
{
	std::vector<byte> buf(MAX_MSGLEN);
	std::copy(data.begin(), data.end(), buf.begin());
	msg_t msg;
	MSG_Init(&msg, buf.data(), int(buf.size()));
	msg.size = int(data.size());
	CL_PacketEvent(from, &msg);
}

// Stays in force until UseRealRandom, which ResetClient calls.
void UseFixedRandom(uint32_t word)
{
	fixedWord = word;
	cl_randomSource = FixedRandom;
}

void UseFailingRandom()
{
	cl_randomSource = FailingRandom;
}

void UseRealRandom()
{
	cl_randomSource = Sys_RandomBytes;
}

} // namespace client_test
