// One server frame of the sample game on its map, as a share of the 50 ms
// frame at sv_fps 20: the module interpreted (vm_game 1) and in the mode a
// host runs by default (vm_game 2: compiled on 32-bit PowerPC, interpreted
// elsewhere), idle and with eight clients whose commands the module runs.
// A getchallenge flood from new addresses: how many such packets a second
// the server refuses or answers, and the frame rate left at 24,000 a second.
// A flood of compressed connect requests too long to decode: how many a
// second the server refuses.
// And SV_Trace on the sample map with 256 linked entities against the same
// traces with none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "server/server_local.h"
#include "tools/tools.h"

namespace {

std::string g_home;

void StartSample(int vmMode)
{
	if (g_home.empty()) {
		g_home = kvjw_tools::MakeScratchDir("sv-bench");
		static std::string line = "+set fs_basepath " KVJW_BINARY_DIR "/sample +set fs_homepath " + g_home +
		                          " +set com_basegame demojw +set dedicated 1";
		Engine_LinkSubsystems();
		Com_Init(line.data());
	}
	Cvar_Set("vm_game", vmMode == 1 ? "1" : "2");
	Cmd_ExecuteString("map jwdemo");
}

void BM_ServerFrame(benchmark::State &state)
{
	StartSample(int(state.range(0)));
	int clients = int(state.range(1));
	for (int i = 0; i < clients; i++) {
		ServerClient *cl = &svs.clients[i];
		cl->state = CS_ACTIVE;
		cl->channel.peerAddress.type = NA_IP;
		cl->gameEntity = SV_GentityNum(i);
	}
	UserCommand cmd{};
	cmd.forwardMove = 1;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		for (int i = 0; i < clients; i++) {
			cmd.serverTime = sv.time;
			svs.clients[i].lastPacketTime = svs.time;
			SV_ClientThink(&svs.clients[i], &cmd);
		}
		SV_Frame(50);
	}
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	state.counters["percent_of_50ms"] = 100.0 * seconds / double(state.iterations()) / 0.050;
	for (int i = 0; i < clients; i++)
		svs.clients[i].state = CS_FREE;
	SV_Shutdown("benchmark over");
}

// Player-sized boxes across the room, a traced move each: the sector tree
// keeps a trace to the entities along its own box.
void BM_Trace(benchmark::State &state)
{
	StartSample(1);
	int linked = int(state.range(0));
	// The entities live in an array of our own in place of the module's.
	std::vector<SharedEntity> entities(MAX_GENTITIES);
	byte *moduleEntities = sv.gameEntities;
	int moduleCount = sv.gameEntityCount, moduleSize = sv.gameEntitySize;
	sv.gameEntities = reinterpret_cast<byte *>(entities.data());
	sv.gameEntityCount = MAX_GENTITIES;
	sv.gameEntitySize = int(sizeof(SharedEntity));

	std::mt19937 rng(5);
	auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
	for (int i = 0; i < linked; i++) {
		SharedEntity *e = &entities[size_t(i)];
		e->s.number = i;
		const float mins[3] = {-15, -15, -24}, maxs[3] = {15, 15, 32};
		memcpy(e->mins, mins, sizeof(mins));
		memcpy(e->maxs, maxs, sizeof(maxs));
		e->currentOrigin[0] = uniform(16, 496);
		e->currentOrigin[1] = uniform(16, 496);
		e->currentOrigin[2] = uniform(24, 200);
		e->contents = CONTENTS_BODY;
		e->ownerNumber = EntityNumberNone;
		SV_LinkEntity(e);
	}
	struct Move {
		vec3_t start, end;
	};
	std::vector<Move> moves(64);
	for (Move &m : moves) {
		for (int k = 0; k < 3; k++) {
			m.start[k] = uniform(8, k == 2 ? 248 : 504);
			m.end[k] = m.start[k] + uniform(-96, 96);
		}
	}
	const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	size_t next = 0;
	for (auto _ : state) {
		const Move &m = moves[next++ & 63];
		TraceResult tr;
		SV_Trace(&tr, m.start, mins, maxs, m.end, EntityNumberNone, CONTENTS_SOLID | CONTENTS_BODY, 0);
		benchmark::DoNotOptimize(tr);
	}
	for (int i = 0; i < linked; i++)
		SV_UnlinkEntity(&entities[size_t(i)]);
	sv.gameEntities = moduleEntities;
	sv.gameEntityCount = moduleCount;
	sv.gameEntitySize = moduleSize;
	SV_Shutdown("benchmark over");
}

// Hands `count` copies of `packet` to the server as the network does, each
// from a new address (`next` counts them) or all from one.
void FeedPackets(const std::vector<byte> &packet, int count, uint32_t *next, bool newAddresses)
{
	static std::vector<byte> buf(MAX_MSGLEN);
	for (int i = 0; i < count; i++) {
		uint32_t n = newAddresses ? (*next)++ : 1;
		NetAddress from = {};
		from.type = NA_IP;
		from.ip[0] = 127;
		from.ip[1] = byte(n >> 16);
		from.ip[2] = byte(n >> 8);
		from.ip[3] = byte(n | 1);
		from.port = 27000;
		memcpy(buf.data(), packet.data(), packet.size());
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		msg.size = int(packet.size());
		SV_PacketEvent(from, &msg);
	}
}

// Each packet from an address never seen before, so every one takes a
// bucket (the pool full after the first 16384) and meets the shared limit.
void BM_ChallengeFlood(benchmark::State &state)
{
	StartSample(1);
	NET_Config(false);   // the answers would go out to the loopback addresses
	std::vector<byte> packet = {0xff, 0xff, 0xff, 0xff};
	const char text[] = "getchallenge 12345 Drune3Vale";
	packet.insert(packet.end(), text, text + sizeof(text) - 1);
	uint32_t next = 0;
	double packetSeconds = 0, frameSeconds = 0;
	int64_t packets = 0, frames = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		FeedPackets(packet, 1000, &next, true);
		auto mid = std::chrono::steady_clock::now();
		SV_Frame(50);
		auto end = std::chrono::steady_clock::now();
		packetSeconds += std::chrono::duration<double>(mid - start).count();
		frameSeconds += std::chrono::duration<double>(end - mid).count();
		packets += 1000;
		frames++;
	}
	double perPacket = packetSeconds / double(packets), perFrame = frameSeconds / double(frames);
	state.counters["packets_per_second"] = 1.0 / perPacket;
	// A second at 24,000 packets leaves this much for frames of sv_fps 20.
	double left = 1.0 - 24000.0 * perPacket;
	state.counters["fps_at_24k_pps"] = left <= 0 ? 0.0 : std::min(20.0, left / perFrame);
	SV_Shutdown("benchmark over");
}

// A 1,392-byte connect request whose compressed user info would decode to
// 11,009 characters: refused before it is decoded, from one address over
// its limit or from ever-new ones within theirs. How many a second the
// server refuses, and the share of one core 20,000 a second take.
void BM_CostlyConnectFlood(benchmark::State &state)
{
	StartSample(1);
	NET_Config(false);
	std::string text = "connect \"\\name\\" + std::string(11001, 'x') + "\"";
	std::vector<byte> packet(MAX_MSGLEN * 2);
	memset(packet.data(), 0xff, 4);
	memcpy(packet.data() + 4, text.data(), text.size());
	msg_t msg;
	MSG_Init(&msg, packet.data(), int(packet.size()));
	msg.size = int(text.size()) + 4;
	Huff_Compress(&msg, 12);
	packet.resize(size_t(msg.size));
	state.SetLabel(std::to_string(packet.size()) + " bytes, decoding to " + std::to_string(text.size() - 8));
	bool newAddresses = state.range(0) != 0;
	uint32_t next = 0;
	double seconds = 0;
	int64_t packets = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		FeedPackets(packet, 1000, &next, newAddresses);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		packets += 1000;
	}
	state.counters["refused_per_second"] = double(packets) / seconds;
	state.counters["core_percent_at_20k"] = 100.0 * 20000.0 * seconds / double(packets);
	SV_Shutdown("benchmark over");
}

} // namespace

BENCHMARK(BM_ChallengeFlood);
BENCHMARK(BM_CostlyConnectFlood)->ArgNames({"new_addresses"})->Arg(0)->Arg(1);
BENCHMARK(BM_Trace)->ArgNames({"linked"})->Arg(0)->Arg(256);
BENCHMARK(BM_ServerFrame)->ArgNames({"vm_game", "clients"})->Args({1, 0})->Args({1, 8})->Args({2, 0})->Args({2, 8});
