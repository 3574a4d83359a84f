// Engine core: the seam for calls that go up a layer.
//
// The core, the network layer and the collision model sit below the server,
// the client, the sound system and the bot library, yet the frame loop, the
// event loop, error recovery and a few services must call into them. Those
// calls go through this one record of function pointers instead of an
// include of a higher subsystem's header, so that the lower libraries link
// and test on their own.
//
// The record starts with the core's own stand-ins (a process with no server,
// no client and no sound: nothing to do, commands reported unknown). The
// executable's link unit (engine/engine_link.cpp) fills it with the real
// subsystems before start-up; a test may install a recorder in one slot.
#pragma once

#include "core/core.h"

struct NetAddress;
struct msg_t;

struct ServerHooks {
	// Start-up and the frame loop drive the server.
	void (*init)();
	void (*frame)(int msec);
	// Errors, quitting and game-directory changes shut it down.
	void (*shutdown)(const char *finalmsg);
	// A dedicated server's frame pacing follows the server's next frame.
	int (*frameMsec)();
	// The frame wait flushes packets queued behind fragments.
	int (*sendQueuedPackets)();
	// Packets read while a server runs are the server's.
	void (*packetEvent)(const NetAddress &from, msg_t *msg);
	// A forced unload of game modules frees the server game.
	void (*shutdownGameProgs)();
	// Command dispatch offers unknown commands to the server game.
	bool (*gameCommand)();
};

struct ClientHooks {
	// Start-up, game-directory changes and the frame loop drive the client.
	void (*init)();
	void (*startHunkUsers)(bool rendererOnly);
	void (*frame)(int msec);
	// Errors, quitting and restarts shut it down and flush it.
	void (*shutdown)(const char *finalmsg, bool disconnect, bool quit);
	void (*disconnect)(bool showMainMenu);
	void (*flushMemory)();
	// A forced unload of game modules frees the client's two modules and
	// stops cinematics, which may hold module memory.
	void (*shutdownCGame)();
	void (*shutdownUI)();
	void (*closeAllVideos)();
	// The event loop hands input events to the client.
	void (*keyEvent)(int key, bool down, unsigned time);
	void (*charEvent)(int key);
	void (*mouseEvent)(int dx, int dy, int time);
	void (*joystickEvent)(int axis, int value, int time);
	// Packets read while no server runs are the client's.
	void (*packetEvent)(const NetAddress &from, msg_t *msg);
	// Every printed line reaches the client console.
	void (*consolePrint)(const char *text);
	// Start-up registers the key-binding commands; the configuration writer
	// writes the bindings; completion offers key names.
	void (*initKeyCommands)();
	void (*writeBindings)(FileHandle f);
	void (*keynameCompletion)(MatchCallback callback);
	// Command dispatch offers unknown commands to the client's modules, then
	// forwards them to the server (or reports them unknown).
	bool (*cgameCommand)();
	bool (*uiCommand)();
	void (*forwardCommandToServer)(const char *text);
	// The text console runs typed lines as commands only while not in game.
	int (*connectionState)();
};

struct InputHooks {
	// The platform's main loop polls the input driver each frame, and
	// in_restart restarts it.
	void (*frame)();
	void (*init)();
	void (*restart)();
};

struct SoundHooks {
	// File writes stop sound first: a long blocking write would loop the
	// last painted buffer.
	void (*clearSoundBuffer)();
};

struct BotHooks {
	// The collision model's debug pass also draws the bot library's polygons.
	void (*drawDebugPolygons)(DebugPolygonFunc drawPoly);
};

struct EngineHooks {
	ServerHooks server;
	ClientHooks client;
	InputHooks input;
	SoundHooks sound;
	BotHooks bot;
};

extern EngineHooks com_hooks;

// Puts the core's stand-ins back in every slot.
void Com_ResetHooks();

// Fills com_hooks with every subsystem of the executable; defined by the
// executable's link unit, not by the core.
void Engine_LinkSubsystems();
