// One server frame on the sample map with 256 moving entities and 8, 16, 32
// or 64 clients, as a share of the 50 ms frame at sv_fps 20, split into its
// parts: the module's frame (interpreted), linking the moved entities,
// building the snapshots (visibility and entity filters), delta coding them
// into messages, and the channel (fragments included). The engine's share
// is the frame without the module. The clients are remote to rate control
// but their packets go nowhere (networking is off).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "server/server_local.h"
#include "tools/tools.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
	return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_ServerFrame(benchmark::State &state)
{
	const int clients = int(state.range(0));
	static std::string home;
	if (home.empty()) {
		home = kvjw_tools::MakeScratchDir("sv-snap-bench");
		static std::string line = "+set fs_basepath " KVJW_BINARY_DIR "/sample +set fs_homepath " + home +
		                          " +set com_basegame demojw +set dedicated 1 +set sv_maxclients 64";
		Engine_LinkSubsystems();
		Com_Init(line.data());
	}
	Cvar_Set("vm_game", "1");
	Cmd_ExecuteString("map jwdemo");
	NET_Config(false);

	// The entities live in an array of our own in place of the module's;
	// the module's own array is put back for its frame.
	std::vector<SharedEntity> entities(MAX_GENTITIES);
	byte *moduleEntities = sv.gameEntities;
	int moduleCount = sv.gameEntityCount, moduleSize = sv.gameEntitySize;
	auto useOurs = [&] {
		sv.gameEntities = reinterpret_cast<byte *>(entities.data());
		sv.gameEntityCount = 256;
		sv.gameEntitySize = int(sizeof(SharedEntity));
	};
	auto useModules = [&] {
		sv.gameEntities = moduleEntities;
		sv.gameEntityCount = moduleCount;
		sv.gameEntitySize = moduleSize;
	};
	useOurs();
	std::mt19937 rng(9);
	auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
	const float mins[3] = {-15, -15, -24}, maxs[3] = {15, 15, 32};
	for (int i = 0; i < 256; i++) {
		SharedEntity *e = &entities[size_t(i)];
		e->s.number = i;
		memcpy(e->mins, mins, sizeof(mins));
		memcpy(e->maxs, maxs, sizeof(maxs));
		e->currentOrigin[0] = uniform(16, 496);
		e->currentOrigin[1] = uniform(16, 496);
		e->currentOrigin[2] = uniform(24, 200);
		VectorCopy(e->currentOrigin, e->s.origin);
		e->s.modelindex = 1 + i % 7;
		SV_LinkEntity(e);
	}
	for (int i = 0; i < clients; i++) {
		ServerClient *cl = &svs.clients[i];
		cl->state = CS_ACTIVE;
		cl->channel.peerAddress.type = NA_IP;
		cl->channel.nextSendSequence = 1;
		cl->gameEntity = &entities[size_t(i)];
		cl->rate = 90000;
		cl->snapshotInterval = 50;
		cl->deltaMessage = -1;
		PlayerState *ps = SV_GameClientNum(i);
		ps->clientNum = i;
		VectorCopy(entities[size_t(i)].currentOrigin, ps->origin);
	}

	double module = 0, link = 0, build = 0, code = 0, send = 0;
	static byte buffer[MAX_MSGLEN];
	for (auto _ : state) {
		sv.time += 50;
		svs.time += 50;
		Clock::time_point t0 = Clock::now();
		useModules();
		VM_Call(gvm, GAME_RUN_FRAME, sv.time);
		useOurs();
		Clock::time_point t1 = Clock::now();
		module += Ms(t0, t1);

		for (int i = 0; i < 256; i++) {
			SharedEntity *e = &entities[size_t(i)];
			e->currentOrigin[0] = std::fmod(e->currentOrigin[0] + 3.0f, 480.0f) + 16;
			e->s.origin[0] = e->currentOrigin[0];
			e->s.pos.trBase[0] = e->currentOrigin[0];
			SV_LinkEntity(e);
		}
		Clock::time_point t2 = Clock::now();
		link += Ms(t1, t2);

		for (int i = 0; i < clients; i++) {
			ServerClient *cl = &svs.clients[i];
			// Each client acknowledged the last snapshot: delta-coded ones.
			cl->deltaMessage = cl->channel.nextSendSequence - 1;
			Clock::time_point a = Clock::now();
			SV_BuildClientSnapshot(cl);
			Clock::time_point b = Clock::now();
			msg_t msg;
			MSG_Init(&msg, buffer, sizeof(buffer));
			SV_WriteClientSnapshotMessage(cl, &msg);
			Clock::time_point c = Clock::now();
			SV_SendMessageToClient(&msg, cl);
			// The rest of a fragmented snapshot goes out in the idle time.
			while (SV_Netchan_TransmitNextFragment(cl) >= 0) {
			}
			Clock::time_point d = Clock::now();
			build += Ms(a, b);
			code += Ms(b, c);
			send += Ms(c, d);
		}
	}
	const double n = double(state.iterations());
	const double engine = (link + build + code + send) / n;
	state.counters["module_ms"] = module / n;
	state.counters["link_ms"] = link / n;
	state.counters["build_ms"] = build / n;
	state.counters["delta_ms"] = code / n;
	state.counters["send_ms"] = send / n;
	state.counters["engine_ms"] = engine;
	state.counters["frame_ms"] = engine + module / n;
	state.counters["percent_of_50ms"] = 100.0 * (engine + module / n) / 50.0;

	for (int i = 0; i < 256; i++)
		SV_UnlinkEntity(&entities[size_t(i)]);
	for (int i = 0; i < clients; i++)
		svs.clients[i].state = CS_FREE;
	useModules();
	SV_Shutdown("benchmark over");
}
BENCHMARK(BM_ServerFrame)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
