// Building and sending the snapshots of 64 clients on the sample map with
// 256 moving entities, per server frame, as a share of the 50 ms frame at
// sv_fps 20, the module interpreted. The clients are remote to rate
// control but their packets go nowhere (networking is off).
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

void BM_SnapshotsFor64Clients(benchmark::State &state)
{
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

	// The entities live in an array of our own in place of the module's.
	std::vector<SharedEntity> entities(MAX_GENTITIES);
	byte *moduleEntities = sv.gameEntities;
	int moduleCount = sv.gameEntityCount, moduleSize = sv.gameEntitySize;
	sv.gameEntities = reinterpret_cast<byte *>(entities.data());
	sv.gameEntityCount = 256;
	sv.gameEntitySize = int(sizeof(SharedEntity));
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
	for (int i = 0; i < 64; i++) {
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

	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		for (int i = 0; i < 256; i++) {
			SharedEntity *e = &entities[size_t(i)];
			e->currentOrigin[0] = std::fmod(e->currentOrigin[0] + 3.0f, 480.0f) + 16;
			e->s.origin[0] = e->currentOrigin[0];
			e->s.pos.trBase[0] = e->currentOrigin[0];
			SV_LinkEntity(e);
		}
		sv.time += 50;
		svs.time += 50;
		for (int i = 0; i < 64; i++) {
			ServerClient *cl = &svs.clients[i];
			// Each client acknowledged the last snapshot: delta-coded ones.
			cl->deltaMessage = cl->channel.nextSendSequence - 1;
			SV_SendClientSnapshot(cl);
			// The rest of a fragmented snapshot goes out in the idle time.
			while (SV_Netchan_TransmitNextFragment(cl) >= 0) {
			}
		}
	}
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	state.counters["percent_of_50ms"] = 100.0 * seconds / double(state.iterations()) / 0.050;
	for (int i = 0; i < 256; i++)
		SV_UnlinkEntity(&entities[size_t(i)]);
	for (int i = 0; i < 64; i++)
		svs.clients[i].state = CS_FREE;
	sv.gameEntities = moduleEntities;
	sv.gameEntityCount = moduleCount;
	sv.gameEntitySize = moduleSize;
	SV_Shutdown("benchmark over");
}
BENCHMARK(BM_SnapshotsFor64Clients)->Unit(benchmark::kMillisecond);

} // namespace
