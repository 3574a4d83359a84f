// Net channels and loopback. Not built yet: the least the core calls.
#include "net/net.h"

void Netchan_Init(int) {}
void NET_FlushPacketQueue() {}
void NET_DeliverLoopback() {}
