// Client playback. A timedemo (timedemo 1, headless on the null renderer)
// of a two-minute demo of the sample map, 2400 snapshots of a player
// walking with eight entities about, written here: its frames a second and
// the timedemo line it prints. And decoding a 512 x 512 RoQ stream as paced
// at 30 frames a second, as a share of a core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/hooks.h"
#include "tools/tools.h"

namespace {

// The scratch directory for the demo and the video. Empty until StartClient has run, which is how
// it knows to start the engine only once.
std::string g_home;

void StartClient()
{
	if (!g_home.empty())
		return;
	g_home = kvjw_tools::MakeScratchDir("playback-bench");
	// Static, so that the text outlives this call, and a plain std::string because Com_Init takes
	// a pointer it may write through. It must come after g_home, which it includes.
	static std::string line = "+set fs_basepath " KVJW_BINARY_DIR "/sample +set fs_homepath " + g_home +
		" +set com_basegame demojw +set dedicated 0 +set r_glBackend null +set cl_motd 0 +set developer 0";
	Engine_LinkSubsystems();
	Com_Init(line.data());
}

// Low byte first whatever the host: 0x77 becomes 77 00 00 00.
void PutLong(std::vector<uint8_t> &out, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		out.push_back(uint8_t(v >> (8 * i)));
}

// One demo record: sequence number, body length, body. The bytes are copied, so the caller may
// reuse the message's buffer at once.
void Record(std::vector<uint8_t> &out, int sequence, const msg_t &msg)
{
	PutLong(out, uint32_t(sequence));
	PutLong(out, uint32_t(msg.size));
	out.insert(out.end(), msg.data, msg.data + msg.size);
}

// The demo: a gamestate naming the sample map, then a snapshot every 50 ms
// for two minutes, each delta-coded on the one before.
std::vector<uint8_t> TwoMinuteDemo()
{
	static byte body[MAX_MSGLEN];
	std::vector<uint8_t> out;
	msg_t msg;
	MSG_Init(&msg, body, sizeof(body));
	MSG_Bitstream(&msg);
	MSG_WriteLong(&msg, 0);
	MSG_WriteByte(&msg, 2);
	MSG_WriteLong(&msg, 1);
	MSG_WriteByte(&msg, 3);
	MSG_WriteShort(&msg, 0);
	MSG_WriteBigString(&msg, "\\mapname\\jwdemo\\sv_maxclients\\8");
	MSG_WriteByte(&msg, 3);
	MSG_WriteShort(&msg, 1);
	MSG_WriteBigString(&msg, "\\sv_serverid\\7");
	MSG_WriteByte(&msg, 8);
	MSG_WriteLong(&msg, 0);
	MSG_WriteLong(&msg, 0x77);
	MSG_WriteByte(&msg, 8);
	Record(out, 0, msg);
	PlayerState before{}, ps{};
	EntityState old[8] = {}, now[8] = {};
	// Both arrays carry the numbers 10 to 17, so each entity and its delta base always agree on
	// who they are.
	for (int e = 0; e < 8; e++)
		now[e].number = old[e].number = 10 + e;
	// 2400 steps of 50 ms make the 120 seconds, with server times from 5050 to 125000.
	for (int i = 1; i <= 2400; i++) {
		ps.commandTime = 5000 + 50 * i;
		ps.origin[0] = float(i % 400) * 2.0f;
		ps.origin[1] = float(i % 123);
		MSG_Init(&msg, body, sizeof(body));
		MSG_Bitstream(&msg);
		MSG_WriteLong(&msg, 0);
		MSG_WriteByte(&msg, 7);
		MSG_WriteLong(&msg, 5000 + 50 * i);
		// The first snapshot has none before it, so it is written with 0 here and null bases
		// below; later ones refer one back.
		MSG_WriteByte(&msg, i > 1 ? 1 : 0);
		MSG_WriteByte(&msg, 0);
		MSG_WriteByte(&msg, 4);
		for (int a = 0; a < 4; a++)
			MSG_WriteByte(&msg, 0xff);
		MSG_WriteDeltaPlayerstate(&msg, i > 1 ? &before : nullptr, &ps);
		for (int e = 0; e < 8; e++) {
			// Each entity moves at its own pace, e + 1 units a snapshot, and wraps at 512: the
			// last one, at 8 units, is back at 0 when i is 64.
			now[e].pos.trBase[0] = float((i * (e + 1)) % 512);
			MSG_WriteDeltaEntity(&msg, i > 1 ? &old[e] : nullptr, &now[e], true);
			// The base moves on only after the delta is written. It has to equal what the reader
			// holds by then, or the next delta would decode wrongly; before, below, follows the
			// same rule.
			old[e] = now[e];
		}
		MSG_WriteBits(&msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
		MSG_WriteByte(&msg, 8);
		Record(out, i, msg);
		before = ps;
	}
	// A record head of -1 and -1, with no body, ends the demo.
	PutLong(out, 0xffffffffu);
	PutLong(out, 0xffffffffu);
	return out;
}

void BM_Timedemo(benchmark::State &state)
{
	StartClient();
	std::string dir = g_home + "/demojw/demos";
	std::filesystem::create_directories(dir);
	if (!kvjw_tools::WriteWholeFile(dir + "/bench.dm_71", TwoMinuteDemo())) {
		state.SkipWithError("cannot write the demo");
		return;
	}
	int frames = 0;
	double seconds = 0;
	for (auto _ : state) {
		// Set before the demo command, so that playback starts in timedemo mode.
		Cvar_Set("timedemo", "1");
		Cmd_ExecuteString("demo bench");
		auto start = std::chrono::steady_clock::now();
		// One iteration plays the whole demo, until the client itself drops demoPlaying. Frames
		// and seconds add up over the iterations, and starting the demo stays out of the seconds.
		while (clc.demoPlaying) {
			CL_Frame(1);
			frames++;
		}
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	state.counters["frames_per_second"] = seconds > 0 ? frames / seconds : 0;
}
BENCHMARK(BM_Timedemo)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 512 x 512 picture of moving tiles with detail, each frame different.
std::vector<kvjw_tools::RoqImage> BigFrames(int count)
{
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < count; n++) {
		kvjw_tools::RoqImage img;
		img.width = img.height = 512;
		img.rgb.resize(size_t(512) * 512 * 3);
		for (int y = 0; y < 512; y++)
			for (int x = 0; x < 512; x++) {
				uint8_t *p = &img.rgb[(size_t(y) * 512 + size_t(x)) * 3];
				// Tiles of 16 pixels whose pattern slides 3 pixels left and 1 up each frame. The
				// mask keeps tile in 0 to 15, so tile * 16 is at most 240 and fits a byte.
				int tile = (((x + 3 * n) >> 4) * 7 + ((y + n) >> 4) * 3) & 15;
				p[0] = uint8_t(tile * 16);
				p[1] = uint8_t(255 - tile * 12 + ((x * y + n) & 7));
				p[2] = uint8_t((x ^ y) & 8 ? 200 : 60);
			}
		frames.push_back(img);
	}
	return frames;
}

// The time the cinematic code sees. It moves only when the loop adds 34 ms, just over the 33.3 of
// a frame, so decoding never waits for real time.
int g_clock;
int BenchClock()
{
	return g_clock;
}

void BM_Roq512(benchmark::State &state)
{
	StartClient();
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(BigFrames(30));
	std::filesystem::create_directories(g_home + "/demojw/video");
	if (!roq.ok || !kvjw_tools::WriteWholeFile(g_home + "/demojw/video/bench.roq", roq.file)) {
		state.SkipWithError("cannot write the stream");
		return;
	}
	// Swapped in only after the early return above, and put back after the loop, so that the fake
	// clock does not outlast this benchmark.
	cin_milliseconds = BenchClock;
	int frames = 0;
	double seconds = 0;
	for (auto _ : state) {
		int h = CIN_PlayCinematic("bench.roq", 0, 0, 640, 480, CinematicSilent);
		int decodedBefore = frames;
		auto start = std::chrono::steady_clock::now();
		// A negative handle means that playback did not start, and the loop is skipped.
		while (h >= 0) {
			g_clock += 34;  // one frame due a call
			int status = CIN_RunCinematic(h);
			const byte *pixels;
			int w, hgt;
			int decoded = CIN_HandleFrame(h, &pixels, &w, &hgt);
			// decoded is used as this playback's running count, so it is added to the total from
			// before the playback, not to frames. With 12 before and 3 now, the total is 15.
			if (decoded)
				frames = decodedBefore + decoded;
			if (status == CinematicEnded)
				break;
		}
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	cin_milliseconds = CL_ScaledMilliseconds;
	// Stays 0 if nothing was decoded, which avoids a division by zero.
	double perFrame = frames ? seconds / frames : 0;
	state.counters["ms_per_frame"] = perFrame * 1000;
	// 30 frames a second of a core's time
	state.counters["core_share_at_30fps"] = perFrame * 30;
	state.counters["frames_decoded"] = frames;
}
BENCHMARK(BM_Roq512)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
