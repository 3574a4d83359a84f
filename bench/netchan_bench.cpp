// Fragmented messages between two net channels in one process, over the
// engine's UDP socket on 127.0.0.1: messages per second and CPU time per
// message (one benchmark iteration is one message sent and rebuilt).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/net_local.h"

namespace {

void NetchanStream(benchmark::State &state)
{
	if (Cvar_Flags("sv_cheats") == CVAR_NONEXISTENT)
		Cvar_Init();
	Netchan_Init(0x1234);
	int err = 0;
	ip_socket = NET_IPSocket("127.0.0.1", 0, &err);
	if (ip_socket == -1) {
		state.SkipWithError("no socket");
		return;
	}
	sockaddr_in bound = {};
	socklen_t len = sizeof(bound);
	getsockname(ip_socket, reinterpret_cast<sockaddr *>(&bound), &len);
	NetAddress self = {};
	self.type = NA_IP;
	memcpy(self.ip, &bound.sin_addr, 4);
	self.port = bound.sin_port;

	static NetChannel sender, receiver;
	Netchan_Setup(NS_CLIENT, &sender, self, 0x1234, 0x5eed, false);
	Netchan_Setup(NS_SERVER, &receiver, self, 0x1234, 0x5eed, false);

	const int size = int(state.range(0));
	std::vector<byte> message(static_cast<size_t>(size));
	for (int i = 0; i < size; i++)
		message[size_t(i)] = byte(i * 13);
	std::vector<byte> buffer(NET_PACKET_BUFFER);
	fd_set ready;
	FD_ZERO(&ready);
	FD_SET(ip_socket, &ready);
	int64_t delivered = 0;

	for (auto _ : state) {
		Netchan_Transmit(&sender, size, message.data());
		while (sender.fragmentsPending)
			Netchan_TransmitNextFragment(&sender);
		bool complete = false;
		while (!complete) {
			pollfd p = {ip_socket, POLLIN, 0};
			if (poll(&p, 1, 1000) <= 0)
				break;   // lost on the loopback: go on with the next message
			msg_t msg;
			MSG_Init(&msg, buffer.data(), int(buffer.size()));
			NetAddress from;
			if (NET_GetPacket(&from, &msg, &ready))
				complete = Netchan_Process(&receiver, &msg);
		}
		delivered += complete;
	}
	state.counters["messages/s"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
	state.counters["lost"] = double(state.iterations() - delivered);
	state.SetBytesProcessed(int64_t(state.iterations()) * size);
	close(ip_socket);
	ip_socket = -1;
}

} // namespace

BENCHMARK(NetchanStream)->Arg(1299)->Arg(2601)->Arg(8000)->Arg(16000)->UseRealTime();
