// Server: map start and restart, the server game module, clients, snapshots,
// connectionless queries, master heartbeats, bans and downloads.
//
// What other subsystems call: start-up, the frame and its pacing, shutdown
// (sv_init.cpp, sv_main.cpp), packets (sv_main.cpp), the game module's
// console commands and unload (sv_game.cpp), and the bot library's debug
// drawing (sv_bot.cpp). The server's records and its files' own functions
// are in server/server_local.h.
#pragma once

#include "core/core.h"

struct NetAddress;
struct msg_t;

void SV_Init();
// The bot library's entry points, made by SV_Init: its script reader also
// serves the client's modules. None before SV_Init.
struct BotLibExport;
BotLibExport *SV_BotLibExport();
void SV_Frame(int msec);
void SV_Shutdown(const char *finalmsg);
int SV_FrameMsec();
int SV_SendQueuedPackets();
void SV_PacketEvent(const NetAddress &from, msg_t *msg);
void SV_ShutdownGameProgs();
// Offers the current command line to the server game module; true when it
// handled the command.
bool SV_GameCommand();

// Draws the bot library's debug polygons through the renderer's polygon
// function (colour code, point count, points).
void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, const float *points));
