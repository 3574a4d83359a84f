// One server frame of the sample game on its map, as a share of the 50 ms
// frame at sv_fps 20: the module interpreted (vm_game 1) and in the mode a
// host runs by default (vm_game 2: compiled on 32-bit PowerPC, interpreted
// elsewhere), idle and with eight clients whose commands the module runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/hooks.h"
#include "server/server_local.h"

namespace {

std::string g_home;

void StartSample(int vmMode)
{
	if (g_home.empty()) {
		char templ[] = "/tmp/kvjw-sv-bench-XXXXXX";
		g_home = mkdtemp(templ);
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

} // namespace

BENCHMARK(BM_ServerFrame)->ArgNames({"vm_game", "clients"})->Args({1, 0})->Args({1, 8})->Args({2, 0})->Args({2, 8});
