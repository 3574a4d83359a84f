// Client-game bridge: loading and unloading the client-game module, its
// entry points, the system calls it makes back into the engine, what it
// reads of the client (game state, snapshots, user and server commands),
// and the time synchronisation that decides the server time it draws.
//
// Hostile input: everything a module passes. Every address comes with the
// length the engine will touch and the whole block must lie inside the
// module's image (VM_CheckedBlock, over the machine's one checked helper) or
// the call is refused with a drop error; so are snapshot, command, entity and
// sound numbers outside the client's limits, negative counts, and modes the
// engine would take as fatal. Strings are safe as given: the machine ends
// every string inside the image.
#include "client/client_local.h"

#include "botlib/botlib.h"
#include "collision/cm.h"
#include "server/server.h"
#include "sound/sound.h"
#include "vm/vm.h"

#include <bit>
#include <cmath>
#include <cstring>

// Runs a loaded game module and answers what it asks of the engine. CL_InitCGame creates the
// module and runs its init call, CL_SetCGameTime picks the time for the frame, and
// CL_CGameRendering passes that time in with the draw call. While it runs, the module calls back
// through CL_CgameSystemCalls, which checks addresses, copies records between module memory and
// the client's state in cl, clc and cls, and hands renderer numbers on to CL_RendererSystemCall.
// cgvm is null while no module is loaded, and the entry points that call into the module test it
// first.
vm_t *cgvm;

// A big configuration string sent in pieces ("bcs0", "bcs1", "bcs2").
static char bigConfigString[BIG_INFO_STRING];

// [SECTION] RECORDS --------------------------------------------------------------

// The module's snapshot record, written field by field at these offsets.
constexpr int CG_MAX_ENTITIES_IN_SNAPSHOT = 256;
// Byte offsets from the start of the record. The area mask takes 32 bytes (12 to 43) and the
// player state 468 (44 to 511). 256 entities of 208 bytes run from 516 to 53763, and the command
// sequence starts at 53768.
constexpr int SNAP_FLAGS = 0, SNAP_PING = 4, SNAP_SERVER_TIME = 8, SNAP_AREAMASK = 12, SNAP_PLAYER_STATE = 44,
	SNAP_ENTITY_COUNT = 512, SNAP_ENTITIES = 516, SNAP_SERVER_COMMAND_SEQUENCE = 53768;
// The last field starts at 53768 and is 4 bytes long, which gives 53772. System call 52 checks
// this many bytes before CL_GetSnapshot writes to them.
constexpr int CG_SNAPSHOT_SIZE = 53772;
// If PlayerState changes size, the build stops here instead of the entity count landing on top of
// the player state.
static_assert(SNAP_PLAYER_STATE + int(sizeof(PlayerState)) == SNAP_ENTITY_COUNT);
// The 4 covers the gap between the last entity slot and the command sequence. CL_GetSnapshot does
// not write those four bytes.
static_assert(SNAP_ENTITIES + CG_MAX_ENTITIES_IN_SNAPSHOT * int(sizeof(EntityState)) + 4 == SNAP_SERVER_COMMAND_SEQUENCE);
// System call 50 copies the structure whole into module memory, so its size is part of the
// interface with the module.
static_assert(sizeof(GameState) == 20100, "GameState is a module record");

// Records of the renderer the module passes whole.
constexpr int SCENE_DEFINITION_SIZE = 368;
// This length is both what call 48 checks in the module and the size of the local buffer the
// renderer fills, so the two cannot drift apart.
constexpr int TAG_ORIENTATION_SIZE = 48;
constexpr int FONT_INFO_SIZE = 20548;
// Bytes for one fragment. CL_CgameMarkFragments multiplies this by the module's maxFragments to
// get the length to check.
constexpr int MARK_FRAGMENT_SIZE = 8;
constexpr int SOUND_ENTITY_LIMIT = MAX_GENTITIES;  // what the sound system keeps per entity

// A bit mask to test against snapFlags. While it is set, CL_SetCGameTime does not let a snapshot
// start the active state.
constexpr int SNAPFLAG_NOT_ACTIVE = 2;

// [SECTION] MODULE MEMORY ----------------------------------------------------------

static float CL_Float(int32_t bits)
{
	// System call arguments are 32-bit integers, so a float travels as its bit pattern. The
	// argument 1065353216 is 1.0f here, where an ordinary conversion would give 1065353216.0f.
	return std::bit_cast<float>(bits);
}

// The way back for calls that return a float: for call 107 with the bits of 2.5, the module gets
// the bits of 2.0, not the integer 2.
static int32_t CL_FloatBits(float f)
{
	return std::bit_cast<int32_t>(f);
}

// Accepts 0 to SOUND_ENTITY_LIMIT - 1. The sound calls that take an entity number from the module
// run this before they pass the number on.
static void CL_CheckSoundEntity(int entityNum, const char *what)
{
	if (entityNum < 0 || entityNum >= SOUND_ENTITY_LIMIT)
		Com_Error(ErrorDrop, "%s: bad entity number %i", what, entityNum);
}

// [SECTION] CLIENT DATA ------------------------------------------------------------

void CL_GetGameState(GameState *gs)
{
	*gs = cl.gameState;
}

void CL_GetGlconfig(GlConfig *glconfig)
{
	*glconfig = cls.glConfig;
}

void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime)
{
	*snapshotNumber = cl.snap.messageNum;
	*serverTime = cl.snap.serverTime;
}

int CL_GetCurrentCmdNumber()
{
	return cl.cmdNumber;
}

// Copies one command out of the ring of recent ones. A number ahead of the newest is a drop error,
// while one that has left the ring returns false and leaves *ucmd untouched.
bool CL_GetUserCmd(int cmdNumber, UserCommand *ucmd)
{
	if (cmdNumber > cl.cmdNumber)
		Com_Error(ErrorDrop, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
	// The ring keeps the newest CMD_BACKUP commands, so the oldest that can still be read is
	// cl.cmdNumber - CMD_BACKUP + 1. The slot of an older number already belongs to a later
	// command.
	if (cmdNumber <= cl.cmdNumber - CMD_BACKUP)
		return false;
	*ucmd = cl.cmds[cmdNumber & CMD_MASK];
	return true;
}

void CL_SetUserCmdValue(int userCmdValue, float sensitivityScale)
{
	cl.cgameUserCmdValue = userCmdValue;
	cl.cgameSensitivity = sensitivityScale;
}

// Fills the module's snapshot record at `dest` (CG_SNAPSHOT_SIZE bytes).
bool CL_GetSnapshot(int snapshotNumber, byte *dest)
{
	// Asking for a snapshot that has not arrived is treated as a module error. Asking for one that
	// is too old is normal and returns false below, with dest left as it was.
	if (snapshotNumber > cl.snap.messageNum)
		Com_Error(ErrorDrop, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
	// The ring holds 32; older ones are overwritten.
	if (int64_t(cl.snap.messageNum) - snapshotNumber >= PACKET_BACKUP)
		return false;
	// With 32 slots and newest message 100, numbers 69 to 100 pass the test above. The slot may
	// still hold a snapshot that cannot be used, hence the valid test next.
	const ClientSnapshot *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
	if (!clSnap->valid)
		return false;
	// Its entities may have been overwritten in the ring since.
	if (cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES)
		return false;
	memcpy(dest + SNAP_FLAGS, &clSnap->snapFlags, 4);
	memcpy(dest + SNAP_PING, &clSnap->ping, 4);
	memcpy(dest + SNAP_SERVER_TIME, &clSnap->serverTime, 4);
	memcpy(dest + SNAP_AREAMASK, clSnap->areaMask, MAX_MAP_AREA_BYTES);
	memcpy(dest + SNAP_PLAYER_STATE, &clSnap->playerState, sizeof(PlayerState));
	// Worked on as a local copy, because the limits below apply to what the module sees and must
	// not alter the stored snapshot.
	int32_t count = clSnap->entityCount;
	if (count > CG_MAX_ENTITIES_IN_SNAPSHOT) {
		Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, CG_MAX_ENTITIES_IN_SNAPSHOT);
		count = CG_MAX_ENTITIES_IN_SNAPSHOT;
	}
	if (count < 0)
		count = 0;
	// Written after the limits were applied, so the count the module reads matches the number of
	// entities copied below.
	memcpy(dest + SNAP_ENTITY_COUNT, &count, 4);
	for (int i = 0; i < count; i++) {
		// parseEntitiesNum is a running number, not an array index. Masking each sum lets a
		// snapshot's entities run past the end of the array and go on at its start, which needs
		// MAX_PARSE_ENTITIES to be a power of two.
		const EntityState &ent = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
		memcpy(dest + SNAP_ENTITIES + i * int(sizeof(EntityState)), &ent, sizeof(EntityState));
	}
	memcpy(dest + SNAP_SERVER_COMMAND_SEQUENCE, &clSnap->serverCommandNum, 4);
	return true;
}

// Handles the tokenized command "cs <index> <text>". The strings lie packed one after another in a
// single block, so a new text of another length means repacking them all.
void CL_ConfigstringModified()
{
	int index = atoi(Cmd_Argv(1));
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ErrorDrop, "CL_ConfigstringModified: bad index %i", index);
	const char *s = Cmd_ArgsFrom(2);
	// A string that was never set has offset 0, which holds the empty string, so the comparison
	// works for it too. Equal text returns early, and then CL_SystemInfoChanged does not run
	// either.
	const char *old = cl.gameState.stringData + cl.gameState.stringOffsets[index];
	if (!strcmp(old, s))
		return;

	// Rebuild the whole state from a copy, the new text in its place.
	static GameState oldGs;
	oldGs = cl.gameState;
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	// Starting at 1 keeps the zero byte at offset 0 free of text. Empty strings are skipped below
	// and keep offset 0 from the memset, so they read as "" without taking any space.
	cl.gameState.dataCount = 1;  // offset 0 stays the empty string
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		const char *dup = i == index ? s : oldGs.stringData + oldGs.stringOffsets[i];
		if (!dup[0])
			continue;
		int len = int(strlen(dup));
		// The 1 is for the terminating zero. With dataCount 1, the text "abc" fills bytes 1 to 4
		// and dataCount becomes 5, where the next string starts.
		if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS)
			Com_Error(ErrorDrop, "MAX_GAMESTATE_CHARS exceeded");
		cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
		memcpy(cl.gameState.stringData + cl.gameState.dataCount, dup, size_t(len) + 1);
		cl.gameState.dataCount += len + 1;
	}
	// Comes after the rebuild, so that whatever reads the system info string from cl.gameState
	// gets the new text.
	if (index == CS_SYSTEMINFO)
		CL_SystemInfoChanged();
}

// Makes a numbered server command the current tokenized one. True means the module should read it
// with the argument calls 7 to 9. False means there is nothing for it to do: the command was a
// piece of a larger string, was refused, or is gone from a demo.
bool CL_GetServerCommand(int serverCommandNumber)
{
	static char bigCommand[BIG_INFO_STRING];

	// The ring holds the newest MAX_RELIABLE_COMMANDS commands, so the oldest still readable is
	// serverCommandSequence - MAX_RELIABLE_COMMANDS + 1.
	if (serverCommandNumber <= clc.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
		// A demo recording may start after many commands.
		if (clc.demoPlaying)
			return false;
		Com_Error(ErrorDrop, "CL_GetServerCommand: a reliable command was cycled out");
	}
	if (serverCommandNumber > clc.serverCommandSequence)
		Com_Error(ErrorDrop, "CL_GetServerCommand: requested a command not received");

	// Recorded before the command is handled, so it also counts commands that return false.
	// CL_InitCGame passes this number to the module as its starting point.
	clc.lastExecutedServerCommand = serverCommandNumber;
	const char *s = clc.serverCommands[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)];
	Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s);

	// A second pass happens only after "bcs2", when the joined text has become an ordinary "cs"
	// command and has to be tokenized and handled as such.
	for (;;) {
		Cmd_TokenizeString(s);
		const char *cmd = Cmd_Argv(0);
		if (!strcmp(cmd, "disconnect")) {
			if (Cmd_Argc() >= 2)
				Com_Error(ErrorServerDisconnect, "Server disconnected - %s", Cmd_Argv(1));
			Com_Error(ErrorServerDisconnect, "Server disconnected");
		}
		if (!strcmp(cmd, "bcs0")) {
			// Opens a quote that "bcs2" closes. The pieces "ab", "cd" and "ef" for index 5 join up
			// to: cs 5 "abcdef". The index comes from this first piece; the later two add only
			// their text.
			Com_sprintf(bigConfigString, BIG_INFO_STRING, "cs %s \"%s", Cmd_Argv(1), Cmd_Argv(2));
			return false;
		}
		if (!strcmp(cmd, "bcs1")) {
			const char *piece = Cmd_Argv(2);
			if (strlen(bigConfigString) + strlen(piece) >= BIG_INFO_STRING)
				Com_Error(ErrorDrop, "bcs exceeded BIG_INFO_STRING");
			strcat(bigConfigString, piece);
			return false;
		}
		if (!strcmp(cmd, "bcs2")) {
			const char *piece = Cmd_Argv(2);
			// One more byte than for "bcs1", because the closing quote is added as well. Equality
			// is refused too, since the terminating zero needs a place.
			if (strlen(bigConfigString) + strlen(piece) + 1 >= BIG_INFO_STRING)
				Com_Error(ErrorDrop, "bcs exceeded BIG_INFO_STRING");
			strcat(bigConfigString, piece);
			strcat(bigConfigString, "\"");
			// The tokens point into the command text: handle a copy.
			Dr_strncpyz(bigCommand, bigConfigString, sizeof(bigCommand));
			s = bigCommand;
			continue;
		}
		if (!strcmp(cmd, "cs")) {
			// Updates cl.gameState before the module hears of the change, so a module that fetches
			// the game state in response gets the new string.
			CL_ConfigstringModified();
			// The module reads the tokens again.
			Cmd_TokenizeString(s);
			return true;
		}
		if (!strcmp(cmd, "map_restart")) {
			Con_ClearNotify();
			Cmd_TokenizeString(s);
			// Empties the whole command ring but leaves cl.cmdNumber alone. Until new commands are
			// written, CL_GetUserCmd succeeds for recent numbers and returns zeroed commands.
			memset(cl.cmds, 0, sizeof(cl.cmds));
			return true;
		}
		if (!strcmp(cmd, "clientLevelShot")) {
			// Only a local server may ask for a level shot.
			if (!com_sv_running->integer)
				return false;
			Con_Close();
			Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
			return true;
		}
		// Any other command is left to the module, with its tokens ready to read.
		return true;
	}
}

void CL_AddCgameCommand(const char *cmdName)
{
	// Registered without a function, so the name is known to the console while the work stays with
	// the module, which CL_GameCommand asks.
	Cmd_AddCommand(cmdName, nullptr);
}

void CL_CM_LoadMap(const char *mapname)
{
	// CM_LoadMap wants a place for the checksum; the value is not used here.
	int checksum;
	disablevsynctamsel();
	CM_LoadMap(mapname, 1, &checksum);
}

// [SECTION] SYSTEM CALLS -----------------------------------------------------------

static void CL_CgameTrace(int32_t *args, bool transformed, int capsule)
{
	// One body serves calls 25, 26, 83 and 84. args[0] is the call number, args[1] the result
	// address and args[2] onwards the inputs. The inputs are copied to locals and the result is
	// written last, so a result block that overlaps an input cannot disturb the trace.
	vec3_t start, end, mins, maxs, origin, angles;
	VM_ReadVec3(args[2], start, "CM_BoxTrace");
	VM_ReadVec3(args[3], end, "CM_BoxTrace");
	VM_ReadOptionalVec3(args[4], mins, "CM_BoxTrace");
	VM_ReadOptionalVec3(args[5], maxs, "CM_BoxTrace");
	void *out = VM_CheckedBlock(args[1], sizeof(TraceResult), "CM_BoxTrace");
	TraceResult tr;
	if (transformed) {
		// args[8] and args[9] are read only in the transformed form; the plain calls do not use
		// them.
		VM_ReadVec3(args[8], origin, "CM_TransformedBoxTrace");
		VM_ReadVec3(args[9], angles, "CM_TransformedBoxTrace");
		CM_TransformedBoxTrace(&tr, start, end, mins, maxs, args[6], args[7], origin, angles, capsule);
	} else {
		CM_BoxTrace(&tr, start, end, mins, maxs, args[6], args[7], capsule);
	}
	memcpy(out, &tr, sizeof(tr));
}

static int32_t CL_CgameTempBox(int32_t *args, int capsule)
{
	vec3_t mins, maxs;
	VM_ReadVec3(args[1], mins, "CM_TempBoxModel");
	VM_ReadVec3(args[2], maxs, "CM_TempBoxModel");
	return CM_TempBoxModel(mins, maxs, capsule);
}

static int32_t CL_CgameMarkFragments(int32_t *args)
{
	// Signs are tested before the multiplications and the products are taken in 64 bits.
	// 400,000,000 points of 12 bytes make 4,800,000,000, which would wrap in 32 bits and let too
	// short a block pass.
	int numPoints = args[1], maxPoints = args[4], maxFragments = args[6];
	if (numPoints < 0 || maxPoints < 0 || maxFragments < 0)
		Com_Error(ErrorDrop, "R_MarkFragments: bad counts");
	const void *points = VM_CheckedBlock(args[2], int64_t(numPoints) * int64_t(sizeof(vec3_t)), "R_MarkFragments");
	vec3_t projection;
	VM_ReadVec3(args[3], projection, "R_MarkFragments");
	void *pointBuffer = VM_CheckedBlock(args[5], int64_t(maxPoints) * int64_t(sizeof(vec3_t)), "R_MarkFragments");
	void *fragments = VM_CheckedBlock(args[7], int64_t(maxFragments) * MARK_FRAGMENT_SIZE, "R_MarkFragments");
	// Stands after the checks, so a bad address is refused even when there is nothing to do.
	if (!re.MarkFragments || !numPoints)
		return 0;
	return re.MarkFragments(numPoints, static_cast<const vec3_t *>(points), projection, maxPoints,
	                        *static_cast<vec3_t *>(pointBuffer), maxFragments, fragments);
}

// Both light calls take the same arguments, so only the renderer function differs. Call 43 adds a
// normal light and call 85 an additive one; a renderer without the function ignores the light.
static void CL_CgameLight(int32_t *args, bool additive)
{
	vec3_t origin;
	VM_ReadVec3(args[1], origin, "RE_AddLightToScene");
	auto add = additive ? re.AddAdditiveLightToScene : re.AddLightToScene;
	if (add)
		add(origin, CL_Float(args[2]), CL_Float(args[3]), CL_Float(args[4]), CL_Float(args[5]));
}

static void CL_CgameLoopingSound(int32_t *args, bool real)
{
	CL_CheckSoundEntity(args[1], "S_AddLoopingSound");
	vec3_t origin, velocity;
	VM_ReadVec3(args[2], origin, "S_AddLoopingSound");
	VM_ReadOptionalVec3(args[3], velocity, "S_AddLoopingSound");
	(real ? S_AddRealLoopingSound : S_AddLoopingSound)(args[1], origin, velocity, args[4]);
}

// Call 42 passes 1 for polygons and call 87 passes the module's own count. args[3] points to verts
// * polygons vertices in one run.
static void CL_CgamePolygons(int32_t *args, int polygons)
{
	int verts = args[2];
	// Multiplied in 64 bits, so an oversized request is seen as such: 50,000 vertices times 50,000
	// polygons is 2,500,000,000, above INT32_MAX, and is refused.
	int64_t total = int64_t(verts) * polygons;
	if (verts < 0 || polygons < 0 || total > INT32_MAX)
		Com_Error(ErrorDrop, "RE_AddPolyToScene: bad counts");
	const void *v = VM_CheckedBlock(args[3], total * int64_t(sizeof(PolyVertex)), "RE_AddPolyToScene");
	if (re.AddPolyToScene && verts && polygons)
		re.AddPolyToScene(args[1], verts, static_cast<const PolyVertex *>(v), polygons);
}

// Serves system calls 64 to 68 as op 0 to 4. args is still the full array, so parameters begin at
// args[1]. Without a bot library each op returns 0, but strings and addresses are resolved first,
// so bad ones are refused either way.
int32_t CL_ScriptReaderCall(int op, int32_t *args)
{
	BotLibExport *bl = SV_BotLibExport();
	switch (op) {
	case 0: {
		const char *define = VM_ArgString(args[1]);
		return bl ? bl->PC_AddGlobalDefine(define) : 0;
	}
	case 1: {
		const char *name = VM_ArgString(args[1]);
		return bl ? bl->PC_LoadSourceHandle(name) : 0;
	}
	case 2:
		return bl ? bl->PC_FreeSourceHandle(args[1]) : 0;
	case 3: {
		void *out = VM_CheckedBlock(args[2], sizeof(HandleToken), "PC_ReadTokenHandle");
		static HandleToken token;
		// The token is static and is copied out whatever the result, so it is cleared first.
		// Otherwise a failed read could hand the module the token of an earlier call.
		token = {};
		int result = bl ? bl->PC_ReadTokenHandle(args[1], &token) : 0;
		memcpy(out, &token, sizeof(token));
		return result;
	}
	case 4: {
		char *file = VM_CheckedBuffer(args[2], MAX_QPATH, "PC_SourceFileAndLine");
		void *lineOut = VM_CheckedBlock(args[3], 4, "PC_SourceFileAndLine");
		char name[MAX_QPATH + 1] = {};  // the library writes up to MAX_QPATH + 1 bytes
		int line = 0;
		int result = bl ? bl->PC_SourceFileAndLine(args[1], name, &line) : 0;
		// Cuts the name to MAX_QPATH - 1 characters, so the MAX_QPATH bytes copied to the module
		// end in a zero even if the library filled the larger buffer.
		name[MAX_QPATH - 1] = 0;
		memcpy(file, name, MAX_QPATH);
		memcpy(lineOut, &line, 4);
		return result;
	}
	default:
		return 0;
	}
}

// Handles the system calls that go to the renderer's function table. Entries are tested before
// use, and a missing one makes the call do nothing or return 0. A number added here must also be
// added to the range test at the end of CL_CgameSystemCalls, or it will not get this far.
int32_t CL_RendererSystemCall(int32_t *args)
{
	switch (args[0]) {
	case 36:
		if (re.LoadWorld)
			re.LoadWorld(VM_ArgString(args[1]));
		return 0;
	case 37:
		return re.RegisterModel ? re.RegisterModel(VM_ArgString(args[1])) : 0;
	case 38:
		return re.RegisterSkin ? re.RegisterSkin(VM_ArgString(args[1])) : 0;
	case 39:
		return re.RegisterShader ? re.RegisterShader(VM_ArgString(args[1])) : 0;
	case 40:
		if (re.ClearScene)
			re.ClearScene();
		return 0;
	case 41: {
		RenderEntity ent;
		// The renderer gets a local copy, so it does not work on module memory directly.
		memcpy(&ent, VM_CheckedBlock(args[1], sizeof(ent), "RE_AddRefEntityToScene"), sizeof(ent));
		if (re.AddRefEntityToScene)
			re.AddRefEntityToScene(&ent);
		return 0;
	}
	case 42:
		CL_CgamePolygons(args, 1);
		return 0;
	case 43:
		CL_CgameLight(args, false);
		return 0;
	case 44: {
		// A plain byte buffer has no alignment of its own; alignas(8) makes it fit to be read as a
		// SceneDefinition.
		alignas(8) byte scene[SCENE_DEFINITION_SIZE];
		memcpy(scene, VM_CheckedBlock(args[1], SCENE_DEFINITION_SIZE, "RE_RenderScene"), sizeof(scene));
		if (re.RenderScene)
			re.RenderScene(reinterpret_cast<const SceneDefinition *>(scene));
		return 0;
	}
	case 45: {
		float rgba[4];
		// Address 0 is a valid request here and reaches the renderer as a null colour, so it must
		// not go through the block check.
		const float *colour = nullptr;
		if (args[1]) {
			memcpy(rgba, VM_CheckedBlock(args[1], sizeof(rgba), "RE_SetColor"), sizeof(rgba));
			colour = rgba;
		}
		if (re.SetColor)
			re.SetColor(colour);
		return 0;
	}
	case 46:
		if (re.DrawStretchPic)
			re.DrawStretchPic(CL_Float(args[1]), CL_Float(args[2]), CL_Float(args[3]), CL_Float(args[4]),
			                  CL_Float(args[5]), CL_Float(args[6]), CL_Float(args[7]), CL_Float(args[8]), args[9]);
		return 0;
	case 47: {
		// Start values for a renderer without ModelBounds: the module then gets zero bounds, not
		// leftover stack contents.
		vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
		void *outMins = VM_CheckedBlock(args[2], sizeof(vec3_t), "R_ModelBounds");
		void *outMaxs = VM_CheckedBlock(args[3], sizeof(vec3_t), "R_ModelBounds");
		if (re.ModelBounds)
			re.ModelBounds(args[1], mins, maxs);
		memcpy(outMins, mins, sizeof(mins));
		memcpy(outMaxs, maxs, sizeof(maxs));
		return 0;
	}
	case 48: {
		void *tag = VM_CheckedBlock(args[1], TAG_ORIENTATION_SIZE, "R_LerpTag");
		if (!re.LerpTag)
			return 0;
		// Zeroed first and copied out whatever the result, so fields the renderer leaves alone
		// reach the module as 0. Without LerpTag the module's block stays as it was.
		alignas(8) byte out[TAG_ORIENTATION_SIZE] = {};
		int result = re.LerpTag(reinterpret_cast<TagOrientation *>(out), args[2], args[3], args[4],
		                        CL_Float(args[5]), VM_ArgString(args[6]));
		memcpy(tag, out, sizeof(out));
		return result;
	}
	case 57:
		return re.RegisterShaderNoMip ? re.RegisterShaderNoMip(VM_ArgString(args[1])) : 0;
	case 59: {
		void *font = VM_CheckedBlock(args[3], FONT_INFO_SIZE, "RE_RegisterFont");
		if (re.RegisterFont) {
			static byte out[FONT_INFO_SIZE];
			// Copied in as well as out. Whatever the renderer does not set goes back to the module
			// unchanged.
			memcpy(out, font, sizeof(out));
			re.RegisterFont(VM_ArgString(args[1]), args[2], reinterpret_cast<FontInfo *>(out));
			memcpy(font, out, sizeof(out));
		}
		return 0;
	}
	case 73: {
		vec3_t point, ambient = {0, 0, 0}, directed = {0, 0, 0}, direction = {0, 0, 0};
		VM_ReadVec3(args[1], point, "R_LightForPoint");
		// All three result addresses are checked before the renderer is asked, so a bad third one
		// cannot leave the first two already written.
		void *outs[3] = {VM_CheckedBlock(args[2], sizeof(vec3_t), "R_LightForPoint"),
		                 VM_CheckedBlock(args[3], sizeof(vec3_t), "R_LightForPoint"),
		                 VM_CheckedBlock(args[4], sizeof(vec3_t), "R_LightForPoint")};
		int result = re.LightForPoint ? re.LightForPoint(point, ambient, directed, direction) : 0;
		memcpy(outs[0], ambient, sizeof(vec3_t));
		memcpy(outs[1], directed, sizeof(vec3_t));
		memcpy(outs[2], direction, sizeof(vec3_t));
		return result;
	}
	case 79:
		if (re.RemapShader)
			re.RemapShader(VM_ArgString(args[1]), VM_ArgString(args[2]), VM_ArgString(args[3]));
		return 0;
	case 85:
		CL_CgameLight(args, true);
		return 0;
	case 86:
		return re.GetEntityToken
			? re.GetEntityToken(VM_CheckedBuffer(args[1], args[2], "R_GetEntityToken"), args[2])
			: 0;
	case 87:
		CL_CgamePolygons(args, args[4]);
		return 0;
	case 88: {
		vec3_t p1, p2;
		VM_ReadVec3(args[1], p1, "R_inPVS");
		VM_ReadVec3(args[2], p2, "R_inPVS");
		return re.inPVS ? re.inPVS(p1, p2) : 0;
	}
	default:
		return -1;
	}
}

// Entry point for calls from the module: args[0] is the call number and its parameters start at
// args[1]. The CL_ helpers take the whole array, while the shared VM_ helpers take args + 1 and
// count from their own first parameter. Mixing the two shifts every parameter by one.
int32_t CL_CgameSystemCalls(int32_t *args)
{
	switch (args[0]) {
	case 0:
		Com_Printf("%s", VM_ArgString(args[1]));
		return 0;
	case 1:
		// Com_Error does not return, so control cannot fall into the next case.
		Com_Error(ErrorDrop, "%s", VM_ArgString(args[1]));
	case 2:
		return Sys_Milliseconds();
	case 3:
		VM_CvarRegisterCall(args + 1);
		return 0;
	case 4:
		VM_CvarUpdateCall(args + 1);
		return 0;
	case 5:
		Cvar_SetSafe(VM_ArgString(args[1]), static_cast<const char *>(VM_ArgPtr(args[2])));
		return 0;
	case 6:
		// The length checked and the length handed to the writer are the same argument. The two
		// have to stay the same wherever a buffer is passed on.
		Cvar_VariableStringBufferSafe(VM_ArgString(args[1]),
		                              VM_CheckedBuffer(args[2], args[3], "Cvar_VariableStringBuffer"), args[3]);
		return 0;
	case 7:
		return Cmd_Argc();
	case 8:
		Cmd_ArgvBuffer(args[1], VM_CheckedBuffer(args[2], args[3], "Cmd_ArgvBuffer"), args[3]);
		return 0;
	case 9:
		Cmd_ArgsBuffer(VM_CheckedBuffer(args[1], args[2], "Cmd_ArgsBuffer"), args[2]);
		return 0;
	case 10:
		return VM_OpenFileCall(args + 1);
	case 11:
		FS_Read2(VM_CheckedBlock(args[1], args[2], "FS_Read2"), args[2], args[3]);
		return 0;
	case 12:
		FS_Write(VM_CheckedBlock(args[1], args[2], "FS_Write"), args[2], args[3]);
		return 0;
	case 13:
		FS_FCloseFile(args[1]);
		return 0;
	case 14:
		Cbuf_AddText(VM_ArgString(args[1]));
		return 0;
	case 15:
		CL_AddCgameCommand(VM_ArgString(args[1]));
		return 0;
	case 16:
		CL_AddReliableCommand(VM_ArgString(args[1]), false);
		return 0;
	case 17:
		SCR_UpdateScreen();
		return 0;
	case 18:
		CL_CM_LoadMap(VM_ArgString(args[1]));
		return 0;
	case 19:
		return CM_NumInlineModels();
	case 20:
		return CM_InlineModel(args[1]);
	case 22:
		return CL_CgameTempBox(args, 0);
	case 23: {
		vec3_t p;
		VM_ReadVec3(args[1], p, "CM_PointContents");
		return CM_PointContents(p, args[2]);
	}
	case 24: {
		vec3_t p, origin, angles;
		VM_ReadVec3(args[1], p, "CM_TransformedPointContents");
		VM_ReadVec3(args[3], origin, "CM_TransformedPointContents");
		VM_ReadVec3(args[4], angles, "CM_TransformedPointContents");
		return CM_TransformedPointContents(p, args[2], origin, angles);
	}
	case 25:
		CL_CgameTrace(args, false, 0);
		return 0;
	case 26:
		CL_CgameTrace(args, true, 0);
		return 0;
	case 27:
		return CL_CgameMarkFragments(args);
	case 28: {
		vec3_t origin;
		// Address 0 means no origin and is passed on as a null pointer; any other address is read
		// as a vector.
		const float *o = nullptr;
		if (args[1]) {
			VM_ReadVec3(args[1], origin, "S_StartSound");
			o = origin;
		}
		CL_CheckSoundEntity(args[2], "S_StartSound");
		S_StartSound(o, args[2], args[3], args[4]);
		return 0;
	}
	case 29:
		S_StartLocalSound(args[1], args[2]);
		return 0;
	case 30:
		S_ClearLoopingSounds(args[1] != 0);
		return 0;
	case 31:
		CL_CgameLoopingSound(args, false);
		return 0;
	case 32: {
		CL_CheckSoundEntity(args[1], "S_UpdateEntityPosition");
		vec3_t origin;
		VM_ReadVec3(args[2], origin, "S_UpdateEntityPosition");
		S_UpdateEntityPosition(args[1], origin);
		return 0;
	}
	case 33: {
		CL_CheckSoundEntity(args[1], "S_Respatialize");
		vec3_t origin;
		AxisMatrix axis;
		VM_ReadVec3(args[2], origin, "S_Respatialize");
		memcpy(axis, VM_CheckedBlock(args[3], sizeof(AxisMatrix), "S_Respatialize"), sizeof(AxisMatrix));
		S_Respatialize(args[1], origin, axis);
		return 0;
	}
	case 34:
		return S_RegisterSound(VM_ArgString(args[1]), args[2] != 0);
	case 35:
		S_StartBackgroundTrack(VM_ArgString(args[1]), VM_ArgString(args[2]));
		return 0;
	case 49: {
		GlConfig *out = static_cast<GlConfig *>(VM_CheckedBlock(args[1], sizeof(GlConfig), "CL_GetGlconfig"));
		CL_GetGlconfig(out);
		return 0;
	}
	case 50: {
		GameState *out = static_cast<GameState *>(VM_CheckedBlock(args[1], sizeof(GameState), "CL_GetGameState"));
		CL_GetGameState(out);
		return 0;
	}
	case 51: {
		// Both addresses are checked before either value is written, so a bad second one leaves
		// the first untouched.
		void *numberOut = VM_CheckedBlock(args[1], 4, "CL_GetCurrentSnapshotNumber");
		void *timeOut = VM_CheckedBlock(args[2], 4, "CL_GetCurrentSnapshotNumber");
		int number, time;
		CL_GetCurrentSnapshotNumber(&number, &time);
		memcpy(numberOut, &number, 4);
		memcpy(timeOut, &time, 4);
		return 0;
	}
	case 52:
		return CL_GetSnapshot(args[1], static_cast<byte *>(VM_CheckedBlock(args[2], CG_SNAPSHOT_SIZE, "CL_GetSnapshot")));
	case 53:
		return CL_GetServerCommand(args[1]);
	case 54:
		return CL_GetCurrentCmdNumber();
	case 55: {
		void *out = VM_CheckedBlock(args[2], sizeof(UserCommand), "CL_GetUserCmd");
		UserCommand cmd;
		// On failure the module gets 0 and its block is not written. On success the command is
		// filled in locally and then copied.
		if (!CL_GetUserCmd(args[1], &cmd))
			return 0;
		memcpy(out, &cmd, sizeof(cmd));
		return 1;
	}
	case 56:
		CL_SetUserCmdValue(args[1], CL_Float(args[2]));
		return 0;
	case 58:
		return Hunk_MemoryRemaining();
	case 60:
		return Key_IsDown(args[1]) ? 1 : 0;
	case 61:
		return Key_GetCatcher();
	case 62:
		// The module cannot close the console.
		Key_SetCatcher(args[1] | (Key_GetCatcher() & CatcherConsole));
		return 0;
	case 63:
		return Key_GetKey(VM_ArgString(args[1]));
	case 64:
	case 65:
	case 66:
	case 67:
	case 68:
		// Numbers 64 to 68 become 0 to 4; call 67, for example, reads a token as op 3.
		return CL_ScriptReaderCall(args[0] - 64, args);
	case 69:
		S_StopBackgroundTrack();
		return 0;
	case 70:
		return VM_RealTimeCall(args + 1);
	case 71:
		VM_RoundVectorCall(args + 1);
		return 0;
	case 72:
		Cmd_RemoveCommandSafe(VM_ArgString(args[1]));
		return 0;
	case 74:
		return CIN_PlayCinematic(VM_ArgString(args[1]), args[2], args[3], args[4], args[5], args[6]);
	case 75:
		return CIN_StopCinematic(args[1]);
	case 77:
		CIN_DrawCinematic(args[1]);
		return 0;
	case 78:
		CIN_SetExtents(args[1], args[2], args[3], args[4], args[5]);
		return 0;
	case 76:
		return CIN_RunCinematic(args[1]);
	case 80:
		CL_CgameLoopingSound(args, true);
		return 0;
	case 81:
		CL_CheckSoundEntity(args[1], "S_StopLoopingSound");
		S_StopLoopingSound(args[1]);
		return 0;
	case 82:
		return CL_CgameTempBox(args, 1);
	case 83:
		CL_CgameTrace(args, false, 1);
		return 0;
	case 84:
		CL_CgameTrace(args, true, 1);
		return 0;
	case 89:
		return VM_SeekCall(args + 1);

	case 107:
		return CL_FloatBits(std::floor(CL_Float(args[1])));
	case 108:
		return CL_FloatBits(std::ceil(CL_Float(args[1])));
	case 111:
		return CL_FloatBits(Dr_acos(CL_Float(args[1])));
	default:
		break;
	}
	int32_t result;
	// The shared memory and math calls get the first try at numbers the switch did not take.
	// result is read only when the function reports that it handled the call.
	if (VM_MemoryAndMathCall(args[0], args + 1, &result))
		return result;
	// Matches the case labels of CL_RendererSystemCall one for one. Numbers outside it end in the
	// drop error below.
	if ((args[0] >= 36 && args[0] <= 48) || args[0] == 57 || args[0] == 59 || args[0] == 73 || args[0] == 79 ||
	    (args[0] >= 85 && args[0] <= 88))
		return CL_RendererSystemCall(args);
	Com_Error(ErrorDrop, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
}

// [SECTION] MODULE LIFE ------------------------------------------------------------

void CL_InitCGame()
{
	int t1 = Sys_Milliseconds();
	Con_Close();
	Con_ClearNotify();

	// The server info must already be in cl.gameState. A mapname of "abc" gives "maps/abc.bsp".
	const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
	Com_sprintf(cl.mapName, sizeof(cl.mapName), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));

	int mode = int(unsigned(Cvar_VariableIntegerValue("vm_cgame")));
	// On a pure server, any mode other than bytecode or compiled is replaced by compiled.
	if (cl_connectedToPureServer && mode != VMI_BYTECODE && mode != VMI_COMPILED)
		mode = VMI_COMPILED;
	cgvm = VM_Create("cgame", CL_CgameSystemCalls, mode);
	if (!cgvm)
		Com_Error(ErrorDrop, "VM_Create on cgame failed");
	// The module's init call runs in the loading state. StatePrimed is set only once it has
	// returned, and CL_SetCGameTime does nothing before that.
	clc.state = StateLoading;

	// Not serverCommandSequence: commands that came just before the game
	// state must not be lost.
	VM_Call(cgvm, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNumber);

	if (!clc.demoPlaying && !cl_connectedToCheatServer)
		Cvar_SetCheatState();

	clc.state = StatePrimed;
	Com_Printf("CL_InitCGame: %5.2f seconds\n", (Sys_Milliseconds() - t1) * 0.001);

	// After CG_INIT has returned, so that what the module registers during init comes before the
	// end of registration.
	if (re.EndRegistration)
		re.EndRegistration();
	if (!Sys_LowPhysicalMemory())
		Com_TouchMemory();
}

void CL_ShutdownCGame()
{
	// Done before the test for a module, so the input catcher and the started flag are cleared
	// even when none is loaded.
	Key_SetCatcher(Key_GetCatcher() & ~CatcherClientGame);
	cls.cgameStarted = 0;
	if (!cgvm)
		return;
	vm_t *vm = cgvm;
	// A drop error from the module's own shutdown must not bring it back here.
	cgvm = nullptr;
	// Called through the local pointer, since cgvm is already null. The module can still make
	// system calls while it shuts down, so it is freed only afterwards.
	VM_Call(vm, CG_SHUTDOWN);
	VM_Free(vm);
	enablevsynctamsel();
}

// Lets the module try the current console command. True means it took the command; without a
// module the answer is false.
bool CL_GameCommand()
{
	if (!cgvm)
		return false;
	return VM_Call(cgvm, CG_CONSOLE_COMMAND) != 0;
}

void CL_CGameRendering(int stereo)
{
	// A screen update the module asks for while it draws draws a whole frame
	// inside this one; the screen's nesting guard bounds how deep.
	if (!cgvm)
		return;
	// cl.serverTime is the value CL_SetCGameTime chose, so that function has to run first in the
	// frame.
	VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereo, clc.demoPlaying);
	VM_Debug(0);
}

// A pure server ignores the client's moves until it has this proof of the
// archives the client loaded.
void CL_SendPureChecksums()
{
	char text[1024];
	Com_sprintf(text, sizeof(text), "cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums());
	CL_AddReliableCommand(text, false);
}

void CL_ResetPureClientAtServer()
{
	CL_AddReliableCommand("vdr", false);
}

// [SECTION] TIME ---------------------------------------------------------------------

void CL_FirstSnapshot()
{
	clc.state = StateActive;
	// The delta is reset and the drawn time starts at the snapshot's.
	clc.timeDemoBaseTime = cl.snap.serverTime;
	// The offset that turns the local clock into server time. With a snapshot at 5000 and realTime
	// 12000 it is -7000, so at realTime 12016 the drawn time is 5016.
	cl.serverTimeDelta = cl.snap.serverTime - cls.realTime;
	cl.oldServerTime = cl.snap.serverTime;

	if (activeAction->string[0]) {
		// Ended as a line: text queued after it must not run on into it.
		Cbuf_AddText(activeAction->string);
		Cbuf_AddText("\n");
		// Emptied after queueing, so the action runs once and not again at the next first
		// snapshot.
		Cvar_Set("activeAction", "");
	}
}

// Corrects serverTimeDelta by how far it is from what the newest snapshot suggests: over 500 ms it
// jumps, over 100 ms it goes half way, and below that it moves by a millisecond or two.
void CL_AdjustTimeDelta()
{
	cl.newSnapshots = 0;
	// A demo's delta never drifts.
	if (clc.demoPlaying)
		return;
	int newDelta = cl.snap.serverTime - cls.realTime;
	int deltaDelta = std::abs(newDelta - cl.serverTimeDelta);
	if (deltaDelta > 500) {
		cl.serverTimeDelta = newDelta;
		// Must be set along with the delta. After a jump backwards, the test against running
		// backwards in CL_SetCGameTime would otherwise hold the drawn time at the old, later
		// value.
		cl.oldServerTime = cl.snap.serverTime;
		cl.serverTime = cl.snap.serverTime;
		if (cl_showTimeDelta->integer)
			Com_Printf("<RESET> ");
	} else if (deltaDelta > 100) {
		if (cl_showTimeDelta->integer)
			Com_Printf("<FAST> ");
		// The mean of the old and new delta. With -7000 and -6800 the difference is 200, and the
		// result is -6900.
		cl.serverTimeDelta = int(int64_t(cl.serverTimeDelta) + newDelta) >> 1;
	} else if (com_timescale->value == 0 || com_timescale->value == 1) {
		// Drift slowly towards the snapshots, faster back when the drawn
		// time ran into the newest one.
		if (cl.extrapolatedSnapshot) {
			cl.extrapolatedSnapshot = 0;
			// Two back against one forward: the delta creeps up until the drawn time comes close
			// to the newest snapshot, then steps away from it.
			cl.serverTimeDelta -= 2;
		} else {
			cl.serverTimeDelta++;
		}
	}
	if (cl_showTimeDelta->integer)
		Com_Printf("%i ", cl.serverTimeDelta);
}

// Chooses cl.serverTime for the frame. A primed client first waits here for a usable snapshot.
// After that the time follows the local clock plus the delta, and for a demo messages are read
// until the snapshots have caught up.
void CL_SetCGameTime()
{
	if (clc.state != StateActive) {
		if (clc.state != StatePrimed)
			return;
		if (clc.demoPlaying) {
			// The first snapshot must not arrive in the frame of the game state.
			if (!clc.firstDemoFrameSkipped) {
				clc.firstDemoFrameSkipped = 1;
				return;
			}
			CL_ReadDemoMessage();
		}
		// The counter is cleared even when the snapshot is marked not active, so the client stays
		// primed until another arrives.
		if (cl.newSnapshots) {
			cl.newSnapshots = 0;
			if (!(cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE))
				CL_FirstSnapshot();
		}
		// CL_FirstSnapshot may have changed the state just above; in that case the function goes
		// on and sets the time in this same frame.
		if (clc.state != StateActive)
			return;
	}

	if (!cl.snap.valid)
		Com_Error(ErrorDrop, "CL_SetCGameTime: !cl.snap.valid");

	// The drawn time stands still while a paused local server waits.
	if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && com_sv_running->integer)
		return;

	// Equal times are fine, since several frames can pass on one snapshot. A snapshot older than
	// that of the last frame means the order of time is broken, and the game is dropped.
	if (cl.snap.serverTime < cl.oldFrameServerTime)
		Com_Error(ErrorDrop, "cl.snap.serverTime < cl.oldFrameServerTime");
	cl.oldFrameServerTime = cl.snap.serverTime;

	// With cl_freezeDemo set, a demo skips this block and the drawn time stays where it was.
	if (!clc.demoPlaying || !cl_freezeDemo->integer) {
		int tn = cl_timeNudge->integer;
		if (tn < -30)
			tn = -30;
		else if (tn > 30)
			tn = 30;
		// A positive nudge draws further in the past. With realTime 10000, delta -2000 and a nudge
		// of 50, the nudge is held to 30 and the drawn time is 7970.
		cl.serverTime = cls.realTime + cl.serverTimeDelta - tn;
		// Never run backwards, even when the delta was lowered.
		if (cl.serverTime < cl.oldServerTime)
			cl.serverTime = cl.oldServerTime;
		cl.oldServerTime = cl.serverTime;
		// Tested without the nudge, so the player's setting does not influence the drift. With a
		// snapshot at 8003, a clock of 8000 already counts, because it has reached 7998.
		// CL_AdjustTimeDelta uses the flag and clears it.
		if (cls.realTime + cl.serverTimeDelta >= cl.snap.serverTime - 5)
			cl.extrapolatedSnapshot = 1;
	}

	// Comes after the drawn time was computed, so a small correction shows in the next frame. Only
	// the jump for large errors changes cl.serverTime at once.
	if (cl.newSnapshots)
		CL_AdjustTimeDelta();

	if (!clc.demoPlaying) {
		enablevsynctamsel();
		return;
	}

	if (cl_timedemo->integer) {
		// Real time is used only to measure frame lengths; the drawn time of a timed demo does not
		// depend on it.
		int now = Sys_Milliseconds();
		if (!clc.timeDemoStart) {
			clc.timeDemoStart = clc.timeDemoLastFrame = now;
			clc.timeDemoMinDuration = INT32_MAX;
			clc.timeDemoMaxDuration = 0;
		}
		int duration = now - clc.timeDemoLastFrame;
		clc.timeDemoLastFrame = now;
		// The first measurement is always 0.
		if (clc.timeDemoFrames > 0) {
			if (duration > clc.timeDemoMaxDuration)
				clc.timeDemoMaxDuration = duration;
			if (duration < clc.timeDemoMinDuration)
				clc.timeDemoMinDuration = duration;
			// Holds the latest MAX_TIMEDEMO_DURATIONS frames, one byte each, with older entries
			// overwritten. A frame of 300 ms is stored as 255, while the maximum above keeps the
			// full 300.
			clc.timeDemoDurations[(clc.timeDemoFrames - 1) % MAX_TIMEDEMO_DURATIONS] =
				uint8_t(duration > 255 ? 255 : duration);
		}
		clc.timeDemoFrames++;
		// Replaces the time worked out above with a fixed 50 ms step, so the same moments are
		// drawn on a fast and a slow machine. From a base of 1000, the third frame is drawn at
		// 1150.
		cl.serverTime = clc.timeDemoBaseTime + clc.timeDemoFrames * 50;
	}
	// Read until the drawn time lies inside the snapshots; the demo's end
	// disconnects.
	while (cl.serverTime >= cl.snap.serverTime) {
		CL_ReadDemoMessage();
		// Reading can take the client out of the active state. Without this test the loop would go
		// on reading with no newer snapshot to end it.
		if (clc.state != StateActive) {
			enablevsynctamsel();
			return;
		}
	}
	enablevsynctamsel();
}
