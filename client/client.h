// Client: connection, input, keys, console, screen, cinematics, and the
// bridges to the client-game and user-interface modules.
//
// The core reaches the client through its seam (core/hooks.h); the server
// calls the lifecycle entries directly around map changes. The client's
// records and internals are in client/client_local.h.
#pragma once

#include "core/core.h"

struct NetAddress;
struct msg_t;

void CL_Init();
void CL_StartHunkUsers(bool rendererOnly);
void CL_Frame(int msec);
void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit);
void CL_Disconnect(bool showMainMenu);
void CL_FlushMemory();
void CL_MapLoading();
void CL_ShutdownAll(bool shutdownRef);
void CL_ShutdownCGame();
void CL_ShutdownUI();
void CIN_CloseAllVideos();

void IN_Frame();
void IN_Init();
void IN_Restart();
void IN_Shutdown();
void CL_KeyEvent(int key, bool down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void CL_PacketEvent(const NetAddress &from, msg_t *msg);

void CL_ConsolePrint(const char *text);
void CL_InitKeyCommands();
void Key_WriteBindings(FileHandle f);
void Key_KeynameCompletion(MatchCallback callback);
bool CL_GameCommand();
bool UI_GameCommand();
void CL_ForwardCommandToServer(const char *string);

// The client's connection state as the text console reads it.
int CL_ConnectionState();

// Video capture (cl_avi.cpp), for the mixer: whether a capture file is
// open, the blocks it sends to the device (16-bit samples in host order),
// and the sound clock's fraction of a sample carried from frame to frame.
bool CL_VideoRecording();
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);
float &CL_AviSoundFrameRemainder();
