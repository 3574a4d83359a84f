// Bot library bridge: the engine's services handed to the library, its
// linking, set-up and shutdown, bot client slots, what bots read in place of
// the network, debug polygons, and the calls the game module forwards to the
// library's export record.
//
// Library and engine are one executable: both records hold native function
// pointers. Everything a game module passes on to the library is checked
// here first, so the library only ever sees memory inside the module's image.
#include "server/server_local.h"

#include "botlib/botlib.h"

#include <bit>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

// Joins the server, the bot library and the game module in both directions. SV_BotInitBotLib fills
// botlib_import and trades its address for botlib_export, so it must run before set-up or a
// forwarded call can do anything. A module's system call reaches SV_BotLibForwardCall as 32-bit
// words, picks its row of kExportSlots by slot number, and has its arguments converted and checked
// by SV_ForwardArg before the library is entered. Library calls and BotDrawDebugPolygons share one
// store of debug polygons. Bots occupy ordinary entries of svs.clients, marked by the NA_BOT
// address type, and read snapshots and server commands straight from there.
BotLibExport *botlib_export;

BotLibExport *SV_BotLibExport()
{
	return botlib_export;
}
// The library is given this record's address, not a local's, so the record has to outlive
// SV_BotInitBotLib.
BotLibImport botlib_import;
// Zero turns SV_BotFrame, SV_BotLibSetup and the library's debug test into no-ops. Forwarded calls
// do not look at it; they depend on botlib_export alone.
int bot_enable;

// Number of elements in debugpolygons, kept in step with it by SV_BotInitBotLib. Usable ids run
// from 1 to this value less one, because 0 is the answer for "no slot".
int bot_maxdebugpolys;
// Zone memory owned here and replaced at each SV_BotInitBotLib. It is null when the configured
// count is zero or less, so users test it before indexing.
BotDebugPolygon *debugpolygons;

// [SECTION] VARIABLES -----------------------------------------------------------

void SV_BotInitCvars()
{
	// SV_BotInitBotLib later reads bot_maxdebugpolys by name, so these defaults have to be
	// registered before it runs. With the default of 2 the store has one usable slot, id 1.
	static constexpr struct {
		const char *name, *value;
		int flags;
	} kBotCvars[] = {
		{"bot_enable", "1", 0},
		{"bot_developer", "0", CVAR_CHEAT},
		{"bot_debug", "0", CVAR_CHEAT},
		{"bot_maxdebugpolys", "2", 0},
		{"bot_groundonly", "1", 0},
		{"bot_reachability", "0", 0},
		{"bot_visualizejumppads", "0", CVAR_CHEAT},
		{"bot_forceclustering", "0", 0},
		{"bot_forcereachability", "0", 0},
		{"bot_forcewrite", "0", 0},
		{"bot_aasoptimize", "0", 0},
		{"bot_saveroutingcache", "0", 0},
		{"bot_thinktime", "100", CVAR_CHEAT},
		{"bot_reloadcharacters", "0", 0},
		{"bot_testichat", "0", 0},
		{"bot_testrchat", "0", 0},
		{"bot_testsolid", "0", CVAR_CHEAT},
		{"bot_testclusters", "0", CVAR_CHEAT},
		{"bot_fastchat", "0", 0},
		{"bot_nochat", "0", 0},
		{"bot_pause", "0", CVAR_CHEAT},
		{"bot_report", "0", CVAR_CHEAT},
		{"bot_grapple", "0", 0},
		{"bot_rocketjump", "1", 0},
		{"bot_challenge", "0", 0},
		{"bot_minplayers", "0", 0},
		{"bot_interbreedchar", "", CVAR_CHEAT},
		{"bot_interbreedbots", "10", CVAR_CHEAT},
		{"bot_interbreedcycle", "20", CVAR_CHEAT},
		{"bot_interbreedwrite", "", CVAR_CHEAT},
	};
	for (const auto &v : kBotCvars)
		Cvar_Get(v.name, v.value, v.flags);
}

// [SECTION] IMPORT --------------------------------------------------------------

static void KVJW_PRINTF(2, 3) BotImport_Print(int type, const char *fmt, ...)
{
	// Longer messages are cut to 2047 characters plus the terminator. The finished text is then
	// passed on as a "%s" argument, so a percent sign inside it is not read as a format a second
	// time.
	char str[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(str, sizeof(str), fmt, ap);
	va_end(ap);

	switch (type) {
	case BotPrintMessage:
		Com_Printf("%s", str);
		break;
	case BotPrintWarning:
		Com_Printf("^3Warning: %s", str);
		break;
	case BotPrintError:
		Com_Printf("^1Error: %s", str);
		break;
	case BotPrintFatal:
		// The library reports a bad handle or area number from a game module
		// this way and goes on after it: ending the level would let any
		// module's slip take the server's map down.
		Com_Printf("^1Fatal: %s", str);
		break;
	case BotPrintExit:
		// Com_Error with ErrorDrop does not return, which is why no break follows and the default
		// case is not reached from here.
		Com_Error(ErrorDrop, "^1Exit: %s", str);
	default:
		Com_Printf("unknown print type\n");
		break;
	}
}

// Shared by both trace wrappers, so a world trace and a single-entity trace give the library the
// same fields.
static void SV_BotTraceResult(BotTraceResult *bsptrace, const TraceResult &trace)
{
	bsptrace->allsolid = trace.allsolid;
	bsptrace->startsolid = trace.startsolid;
	bsptrace->fraction = trace.fraction;
	VectorCopy(trace.endpos, bsptrace->endpos);
	VectorCopy(trace.plane.normal, bsptrace->planeNormal);
	bsptrace->planeDist = trace.plane.dist;
	bsptrace->planeType = trace.plane.type;
	bsptrace->planeSignbits = trace.plane.signbits;
	// The engine's trace supplies nothing for these fields; they are zeroed so the library does
	// not read leftovers from the caller's struct.
	bsptrace->exp_dist = 0;
	bsptrace->sidenum = 0;
	bsptrace->surfaceFlags = trace.surfaceFlags;
	bsptrace->surfaceValue = 0;
	// What was hit: the library tells water from walls by it.
	bsptrace->contents = trace.contents;
	bsptrace->ent = trace.entityNum;
}

static void BotImport_Trace(BotTraceResult *bsptrace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
	const vec3_t end, int passent, int contentmask)
{
	TraceResult trace;
	SV_Trace(&trace, start, mins, maxs, end, passent, contentmask, 0);
	SV_BotTraceResult(bsptrace, trace);
}

static void BotImport_EntityTrace(BotTraceResult *bsptrace, const vec3_t start, const vec3_t mins,
	const vec3_t maxs, const vec3_t end, int entnum, int contentmask)
{
	TraceResult trace;
	// Unlike SV_Trace, this clips the move against the one entity entnum and ignores the world and
	// everything else in the way.
	SV_ClipToEntity(&trace, start, mins, maxs, end, entnum, contentmask, 0);
	SV_BotTraceResult(bsptrace, trace);
}

static int BotImport_PointContents(const vec3_t point)
{
	return SV_PointContents(point, -1);
}

static int BotImport_inPVS(const vec3_t p1, const vec3_t p2)
{
	return SV_inPVS(p1, p2);
}

static char *BotImport_BSPEntityData()
{
	return CM_EntityString();
}

static void BotImport_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t outmins, vec3_t outmaxs,
	vec3_t origin)
{
	vec3_t mins, maxs;
	CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
	// A turned model no longer fits its own box, so the box becomes a cube that holds it at any
	// angle. Bounds of (-3,-4,0) to (3,4,0) have a radius of 5, so every axis then runs from -5 to
	// 5. Null or all-zero angles keep the exact bounds.
	if (angles && (angles[0] || angles[1] || angles[2])) {
		float max = RadiusFromBounds(mins, maxs);
		for (int i = 0; i < 3; i++) {
			mins[i] = -max;
			maxs[i] = max;
		}
	}
	// Each output is optional; a null pointer skips it. The origin handed back is zero for every
	// model.
	if (outmins)
		VectorCopy(mins, outmins);
	if (outmaxs)
		VectorCopy(maxs, outmaxs);
	if (origin)
		origin[0] = origin[1] = origin[2] = 0;
}

// A command a bot "types": the game module hears it as that client's.
static void BotClientCommand(int client, const char *command)
{
	// The range test comes first because the state test indexes svs.clients. Commands for a slot
	// that is not yet connected are dropped silently.
	if (client < 0 || client >= sv_maxclients->integer || svs.clients[client].state < CS_CONNECTED)
		return;
	// The module fetches the command's words from the engine's tokenizer, so the text must be
	// tokenized before the call. This replaces whatever command was tokenized before.
	Cmd_TokenizeString(command);
	if (gvm && sv.state == ServerStateGame)
		VM_Call(gvm, GAME_CLIENT_COMMAND, client);
}

static void *BotImport_GetMemory(int size)
{
	// The tag marks these zone blocks as the library's, apart from other zone users. They go back
	// one at a time through BotImport_FreeMemory.
	return Z_TagMalloc(size, TAG_BOTLIB);
}

static void BotImport_FreeMemory(void *ptr)
{
	Z_Free(ptr);
}

static void *BotImport_HunkAlloc(int size)
{
	// Memory taken above a hunk mark is lost when the hunk is cleared back to that mark, while the
	// library would still hold the pointer. Allocation is therefore refused once a mark is set.
	if (Hunk_CheckMark())
		Com_Error(ErrorDrop, "SV_Bot_HunkAlloc: Alloc with marks already set");
	return Hunk_Alloc(size, h_high);
}

// [SECTION] DEBUG POLYGONS ------------------------------------------------------

// A slot the library or the module names: one of the store's, never slot 0.
static BotDebugPolygon *SV_BotDebugSlot(int id)
{
	// The null test covers a store that was never made or has size zero. Callers get null for a
	// bad id and quietly do nothing, so a stale or invented id cannot index outside the array.
	if (!debugpolygons || id < 1 || id >= bot_maxdebugpolys)
		return nullptr;
	return &debugpolygons[id];
}

static int SV_BotFreeDebugSlot()
{
	if (!debugpolygons)
		return 0;
	// First-fit scan that starts at 1 so a found id can never be mistaken for the failure answer
	// 0. The slot is not reserved here; the caller must set inUse before the next search.
	for (int i = 1; i < bot_maxdebugpolys; i++) {
		if (!debugpolygons[i].inUse)
			return i;
	}
	return 0;
}

static int BotImport_DebugLineCreate()
{
	int id = SV_BotFreeDebugSlot();
	if (!id)
		return 0;
	BotDebugPolygon *poly = &debugpolygons[id];
	// The slot is taken at once but has no points, so the line has no shape until
	// BotImport_DebugLineShow gives it corners.
	poly->inUse = 1;
	poly->color = 0;
	poly->numPoints = 0;
	return id;
}

static void BotImport_DebugLineDelete(int line)
{
	// Lines and polygons live in the same slots, so one delete serves both kinds of id.
	BotImport_DebugPolygonDelete(line);
}

static void BotImport_DebugLineShow(int line, const vec3_t start, const vec3_t end, int color)
{
	BotDebugPolygon *poly = SV_BotDebugSlot(line);
	if (!poly)
		return;
	// A line is stored as a flat strip four units wide, so the polygon drawer can show it. From
	// (0,0,0) to (10,0,0) the direction is (1,0,0), cross is (0,-1,0), and the corners are
	// (0,-2,0), (0,2,0), (10,2,0) and (10,-2,0).
	vec3_t dir, cross, up = {0, 0, 1};
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	// For a nearly vertical line the cross product with up shrinks towards zero and gives no
	// usable sideways direction, so the x axis is taken instead.
	if (dir[2] > 0.99f || dir[2] < -0.99f) {
		VectorSet(cross, 1, 0, 0);
	} else {
		CrossProduct(dir, up, cross);
		VectorNormalize(cross);
	}
	// The corners go round the outline: both sides at start, then end in the opposite order.
	// Swapping the last two would make the strip cross itself.
	VectorMA(start, 2, cross, poly->points[0]);
	VectorMA(start, -2, cross, poly->points[1]);
	VectorMA(end, -2, cross, poly->points[2]);
	VectorMA(end, 2, cross, poly->points[3]);
	// Showing also marks the slot used, so a line that was deleted comes back when its id is shown
	// again.
	poly->inUse = 1;
	poly->color = color;
	poly->numPoints = 4;
}

int BotImport_DebugPolygonCreate(int color, int numPoints, const vec3_t *points)
{
	// A polygon holds at most its slot's points; more is a caller's fault.
	if (numPoints < 0 || numPoints > BOT_MAX_DEBUGPOLY_POINTS || (numPoints && !points))
		return 0;
	int id = SV_BotFreeDebugSlot();
	if (!id)
		return 0;
	BotDebugPolygon *poly = &debugpolygons[id];
	poly->inUse = 1;
	poly->color = color;
	poly->numPoints = numPoints;
	memcpy(poly->points, points, sizeof(vec3_t) * size_t(numPoints));
	return id;
}

void BotImport_DebugPolygonDelete(int id)
{
	// Only the flag is cleared; the points stay until the slot is reused. Deleting an unknown or
	// already free id has no effect.
	if (BotDebugPolygon *poly = SV_BotDebugSlot(id))
		poly->inUse = 0;
}

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, const float *points))
{
	// The cvars are looked up once and the pointers kept, since the engine keeps a cvar at the
	// same address while its value changes.
	static cvar_t *bot_debug, *bot_groundonly, *bot_reachability, *bot_highlightarea;
	if (!debugpolygons)
		return;
	if (!bot_debug)
		bot_debug = Cvar_Get("bot_debug", "0", 0);
	// Stored polygons are drawn even when this test fails; the condition governs only the
	// library's own test call.
	if (bot_enable && bot_debug->integer && botlib_export) {
		if (!bot_reachability)
			bot_reachability = Cvar_Get("bot_reachability", "0", 0);
		if (!bot_groundonly)
			bot_groundonly = Cvar_Get("bot_groundonly", "1", 0);
		if (!bot_highlightarea)
			bot_highlightarea = Cvar_Get("bot_highlightarea", "0", 0);
		// The library keeps its own variables, so the current cvar value is copied across on each
		// draw, before Test can look at it.
		botlib_export->BotLibVarSet("bot_highlightarea", bot_highlightarea->string);
		// The view of client slot 0, when there is one to look from.
		bool haveSlot0 = svs.clients && sv_maxclients && sv_maxclients->integer > 0;
		const ServerClient *cl = haveSlot0 ? &svs.clients[0] : nullptr;
		// Flags for Test: 1 for button bit 0 of client slot 0, 2 for bot_reachability, 4 for
		// bot_groundonly. With the button held, reachability off and ground-only on, the value is
		// 1 | 4 = 5.
		int parm0 = 0;
		if (cl && (cl->lastUserCommand.buttons & 1))
			parm0 |= 1;
		if (bot_reachability->integer)
			parm0 |= 2;
		if (bot_groundonly->integer)
			parm0 |= 4;
		const vec3_t none = {0, 0, 0};
		// Once the server is dead the entity pointer may refer to a module image that is gone, so
		// it is not followed and the zero vector stands in for position and angles.
		const SharedEntity *ent = cl && sv.state != ServerStateDead ? cl->gameEntity : nullptr;
		botlib_export->Test(parm0, nullptr, ent ? ent->currentOrigin : none, ent ? ent->currentAngles : none);
	}
	// Runs after Test, so polygons the library creates there already appear in this draw.
	for (int i = 0; i < bot_maxdebugpolys; i++) {
		const BotDebugPolygon *poly = &debugpolygons[i];
		if (poly->inUse)
			drawPoly(poly->color, poly->numPoints, &poly->points[0][0]);
	}
}

// [SECTION] LINKING, SET-UP, FRAME ----------------------------------------------

void SV_BotInitBotLib()
{
	// A repeated call starts over with an empty store: ids handed out earlier no longer mean
	// anything. The pointer is nulled before the new count is read, so a count of zero leaves no
	// dangling store.
	if (debugpolygons)
		Z_Free(debugpolygons);
	debugpolygons = nullptr;
	bot_maxdebugpolys = Cvar_VariableIntegerValue("bot_maxdebugpolys");
	// A negative cvar value would otherwise become a negative allocation size; clamped to zero it
	// just means no debug polygons.
	if (bot_maxdebugpolys < 0)
		bot_maxdebugpolys = 0;
	if (bot_maxdebugpolys > 0)
		debugpolygons = static_cast<BotDebugPolygon *>(Z_Malloc(int(sizeof(BotDebugPolygon)) * bot_maxdebugpolys));

	// Every entry is set before GetBotLibAPI receives the record, so the library can use any of
	// these services from its first call on.
	botlib_import.Print = BotImport_Print;
	botlib_import.Trace = BotImport_Trace;
	botlib_import.EntityTrace = BotImport_EntityTrace;
	botlib_import.PointContents = BotImport_PointContents;
	botlib_import.inPVS = BotImport_inPVS;
	botlib_import.BSPEntityData = BotImport_BSPEntityData;
	botlib_import.BSPModelMinsMaxsOrigin = BotImport_BSPModelMinsMaxsOrigin;
	botlib_import.BotClientCommand = BotClientCommand;
	botlib_import.GetMemory = BotImport_GetMemory;
	botlib_import.FreeMemory = BotImport_FreeMemory;
	botlib_import.AvailableMemory = Z_AvailableMemory;
	botlib_import.HunkAlloc = BotImport_HunkAlloc;
	botlib_import.FS_FOpenFile = FS_FOpenFileByMode;
	botlib_import.FS_Read = FS_Read2;
	botlib_import.FS_Write = FS_Write;
	botlib_import.FS_FCloseFile = FS_FCloseFile;
	botlib_import.FS_Seek = FS_Seek;
	botlib_import.DebugLineCreate = BotImport_DebugLineCreate;
	botlib_import.DebugLineDelete = BotImport_DebugLineDelete;
	botlib_import.DebugLineShow = BotImport_DebugLineShow;
	botlib_import.DebugPolygonCreate = BotImport_DebugPolygonCreate;
	botlib_import.DebugPolygonDelete = BotImport_DebugPolygonDelete;

	botlib_export = GetBotLibAPI(BOTLIB_API_VERSION, &botlib_import);
}

void SV_BotFrame(int time)
{
	if (!bot_enable || !gvm)
		return;
	// The module is called here, not the library; the module's bot code reaches the library
	// through forwarded system calls.
	VM_Call(gvm, BOTAI_START_FRAME, time);
}

int SV_BotLibSetup()
{
	// Disabled bots count as success and answer 0, while a library that was never linked answers
	// -1.
	if (!bot_enable)
		return 0;
	if (!botlib_export) {
		Com_Printf("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
		return -1;
	}
	// Set before BotLibSetup so that the value is already in place while the library sets itself
	// up.
	botlib_export->BotLibVarSet("basegame", com_basegame->string);
	return botlib_export->BotLibSetup();
}

int SV_BotLibShutdown()
{
	if (!botlib_export)
		return -1;
	return botlib_export->BotLibShutdown();
}

// [SECTION] BOT CLIENTS ---------------------------------------------------------

int SV_BotAllocateClient()
{
	// A bot takes an entity of the module's array: none before it is known.
	if (!SV_GameDataLocated())
		return -1;
	int i;
	// Takes the lowest free slot. With slots 0 to 2 in use and 3 free, the bot becomes client 3
	// and uses entity 3.
	for (i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state == CS_FREE)
			break;
	}
	// The first test means the server is full. The second keeps the entity index inside the array
	// the module has announced, which may be shorter than the client list.
	if (i == sv_maxclients->integer || i >= sv.gameEntityCount)
		return -1;
	ServerClient *cl = &svs.clients[i];
	cl->gameEntity = SV_GentityNum(i);
	cl->gameEntity->s.number = i;
	// A bot sends no connection handshake, so its slot goes straight to active.
	cl->state = CS_ACTIVE;
	cl->lastPacketTime = svs.time;
	// This type is what tells a bot's slot from a human's; SV_BotFreeClient refuses an occupied
	// slot without it.
	cl->channel.peerAddress.type = NA_BOT;
	cl->rate = 16384;
	return i;
}

void SV_BotFreeClient(int clientNum)
{
	// Com_Error leaves the function, so nothing below runs with an index out of range.
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_BotFreeClient: bad clientNum: %i", clientNum);
	ServerClient *cl = &svs.clients[clientNum];
	// Only a bot's slot is the module's to free: a human's would be lost
	// without a disconnect.
	if (cl->state != CS_FREE && cl->channel.peerAddress.type != NA_BOT)
		Com_Error(ErrorDrop, "SV_BotFreeClient: client %i is not a bot", clientNum);
	// Freeing a slot that is already free passes the check above and merely repeats the clearing.
	// The entity pointer itself is kept; only its bot flag is removed.
	cl->state = CS_FREE;
	cl->name[0] = 0;
	if (cl->gameEntity)
		cl->gameEntity->serverFlags &= ~SVF_BOT;
}

// Common index check for the calls with which bots read their data. A bad number drops the level,
// with the caller's name in the message, so the returned pointer is never null.
static ServerClient *SV_BotClient(int clientNum, const char *what)
{
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "%s: bad clientNum: %i", what, clientNum);
	return &svs.clients[clientNum];
}

int SV_BotGetSnapshotEntity(int clientNum, int sequence)
{
	const ServerClient *cl = SV_BotClient(clientNum, "SV_BotGetSnapshotEntity");
	// Frames form a ring indexed by the low bits of the send sequence, so this is the frame in the
	// slot of the next sequence number to go out.
	const ClientSnapshotFrame *frame = &cl->snapshotFrames[cl->channel.nextSendSequence & PACKET_MASK];
	// Answers -1 at the end of the list, so a caller can count sequence up from 0 until it sees
	// that. The size test also guards the division below against zero.
	if (sequence < 0 || sequence >= frame->entityCount || svs.numSnapshotEntities <= 0 || !svs.snapshotEntities)
		return -1;
	// Snapshot entities sit in one ring shared by all clients, so a frame's run may wrap. With
	// 1024 entries, a first entity of 1000 and sequence 30, 1030 % 1024 gives entry 6. The sum is
	// made in 64 bits so it cannot overflow.
	int64_t index = (int64_t(frame->firstEntity) + sequence) % svs.numSnapshotEntities;
	// The remainder in C++ keeps the sign of the dividend: a sum of -3 stays -3 and becomes entry
	// 1021 in a ring of 1024.
	if (index < 0)
		index += svs.numSnapshotEntities;
	return svs.snapshotEntities[index].number;
}

int SV_BotGetConsoleMessage(int clientNum, char *buf, int size)
{
	ServerClient *cl = SV_BotClient(clientNum, "SV_BotGetConsoleMessage");
	// A bot has no packets to refresh this time, so reading its messages does.
	cl->lastPacketTime = svs.time;
	if (cl->serverCommandAcknowledged >= cl->serverCommandSequence)
		return 0;
	// Reading a command is also what acknowledges it, so each call moves on by one and no command
	// is returned twice. The increment comes before the lookup because the counter names the last
	// command already read.
	cl->serverCommandAcknowledged++;
	const char *msg = cl->serverCommands[cl->serverCommandAcknowledged & (MAX_RELIABLE_COMMANDS - 1)];
	// An empty command is still consumed but answers 0, the same as when nothing is waiting.
	if (!msg[0])
		return 0;
	Dr_strncpyz(buf, msg, size);
	return 1;
}

// [SECTION] FORWARDED CALLS -----------------------------------------------------
// Each slot of the export record gets a caller made from the slot's own
// type: the words of the system call become the slot's parameters (values,
// floats from their bits, and module addresses checked for the size of what
// they point at), so a forwarded call can never pass the library memory
// outside the module's image, and the call has the exact native signature.

namespace {

// Tells whether sizeof works on T. SV_ForwardArg needs this because the export record may point at
// types that are only declared here; for those it checks a single byte.
template <class T, class = void> struct IsComplete : std::false_type {};
template <class T> struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

// Arrays whose length is another argument: (slot, pointer argument) and the
// argument that counts its elements.
struct CountedArray {
	int slot, arg, countArg;
	int elementBytes;  // 0: the size of the pointed-at type
};
// The ranks row gives its element size because a float pointer otherwise counts as a point of 12
// bytes: 8 ranks need 32 bytes, not 96.
constexpr CountedArray kCountedArrays[] = {
	{6, 2, 4, 0},                // AAS_TraceAreas: areas
	{6, 3, 4, 0},                //                 points
	{7, 2, 3, 0},                // AAS_BBoxAreas: areas
	{19, 5, 6, 0},               // AAS_AlternativeRouteGoals: goals
	{120, 1, 0, sizeof(float)},  // GeneticParentsAndChildSelection: ranks
};

// Buffers whose size the library knows without being told: the bytes it
// reads or writes there.
struct FixedBuffer {
	int slot, arg, bytes;
};
constexpr int kInventoryBytes = BOTLIB_MAX_INVENTORY * int(sizeof(int));
constexpr FixedBuffer kFixedBuffers[] = {
	{69, 0, BOTLIB_MAX_MESSAGE},  // BotReplaceSynonyms: the text it changes in place
	{84, 2, kInventoryBytes},     // BotChooseLTGItem: the inventory
	{85, 2, kInventoryBytes},     // BotChooseNBGItem: the inventory
	{114, 1, kInventoryBytes},    // BotChooseBestFightWeapon: the inventory
	{129, 1, MAX_QPATH + 1},      // PC_SourceFileAndLine: the file name
};

constexpr int SV_FixedBufferBytes(int slot, int arg)
{
	for (const FixedBuffer &f : kFixedBuffers) {
		if (f.slot == slot && f.arg == arg)
			return f.bytes;
	}
	return 0;
}

constexpr const CountedArray *SV_CountedArray(int slot, int arg)
{
	for (const CountedArray &c : kCountedArrays) {
		if (c.slot == slot && c.arg == arg)
			return &c;
	}
	return nullptr;
}

// The letters make up the signature string: p for an address, f for a float, v for any other
// value.
template <class P> constexpr char SV_ArgLetter()
{
	if constexpr (std::is_pointer_v<P>)
		return 'p';
	else if constexpr (std::is_floating_point_v<P>)
		return 'f';
	else
		return 'v';
}

// Asking about an argument past the last one answers false, which lets SV_ForwardArg look at I + 1
// even for the final argument.
template <size_t J, class Params> constexpr bool SV_IsIntArg()
{
	if constexpr (J < std::tuple_size_v<Params>)
		return std::is_same_v<std::tuple_element_t<J, Params>, int>;
	else
		return false;
}

// Argument `I` of slot `Slot`, of type P, from the call's words.
template <int Slot, size_t I, class Params> auto SV_ForwardArg(const int32_t *args)
{
	using P = std::tuple_element_t<I, Params>;
	if constexpr (std::is_floating_point_v<P>) {
		// Floats travel as raw bits in an integer word: 0x3F800000 becomes 1.0f. An ordinary
		// conversion would give 1065353216.0f.
		return std::bit_cast<float>(args[I]);
	} else if constexpr (!std::is_pointer_v<P>) {
		return P(args[I]);
	} else {
		using T = std::remove_pointer_t<P>;
		using Element = std::remove_cv_t<T>;
		int32_t addr = args[I];
		// 64 bits wide so that a count times an element size cannot wrap to a small number that
		// would pass the check.
		int64_t bytes;
		if constexpr (std::is_same_v<Element, char>) {
			// A text the library fills comes with its size next; any other
			// text is read up to its end, which the image always holds.
			constexpr bool sized = !std::is_const_v<T> && SV_IsIntArg<I + 1, Params>();
			constexpr int fixed = SV_FixedBufferBytes(Slot, int(I));
			if constexpr (fixed > 0)
				bytes = fixed;
			else if constexpr (sized)
				bytes = args[I + 1] > 0 ? args[I + 1] : 0;
			else
				return static_cast<P>(VM_ArgPtr(addr));
		} else if constexpr (SV_FixedBufferBytes(Slot, int(I)) > 0) {
			bytes = SV_FixedBufferBytes(Slot, int(I));
		} else {
			int64_t element = 1;
			if constexpr (std::is_same_v<Element, float>)
				element = sizeof(vec3_t);  // every float the library takes by address is a point
			else if constexpr (IsComplete<Element>::value)
				element = sizeof(Element);
			constexpr const CountedArray *counted = SV_CountedArray(Slot, int(I));
			if constexpr (counted != nullptr) {
				if (counted->elementBytes)
					element = counted->elementBytes;
				bytes = args[counted->countArg] > 0 ? element * args[counted->countArg] : 0;
			} else {
				bytes = element;
			}
		}
		// Address 0 is the module's null pointer and reaches the library as a native null, without
		// a size check.
		if (!addr)
			return static_cast<P>(nullptr);
		// 200,000,000 points of 12 bytes make 2,400,000,000, above the 32-bit limit. The request
		// is cut to INT32_MAX, which is still less than bytes, so the test below refuses it.
		int32_t got = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
		void *p = VM_ArgBlock(addr, &got);
		if (!p || got < bytes)
			Com_Error(ErrorDrop, "bot library call %i: bad address 0x%x for %lld bytes", Slot, unsigned(addr),
			          static_cast<long long>(bytes));
		return static_cast<P>(p);
	}
}

// Left undefined on purpose of the match below: a member that is not a plain function pointer does
// not compile as a slot.
template <int Slot, class Member> struct SlotCaller;

template <int Slot, class R, class... A> struct SlotCaller<Slot, R (*BotLibExport::*)(A...)> {
	using Params = std::tuple<A...>;
	static constexpr bool floatResult = std::is_floating_point_v<R>;

	// One letter for each parameter and a closing zero, so a function taking an int, a float and a
	// text reads "vfp".
	static constexpr char signature[] = {SV_ArgLetter<A>()..., 0};

	template <R (*BotLibExport::*Member)(A...), size_t... I>
	static int32_t Invoke([[maybe_unused]] const int32_t *args, std::index_sequence<I...>)
	{
		// Read from the record at each call rather than stored in the table, so a newly linked
		// library is used at once.
		R (*fn)(A...) = botlib_export->*Member;
		if (!fn)
			Com_Error(ErrorDrop, "bot library call %i: no such function", Slot);
		// Each argument is checked before any reaches the library.
		std::tuple<A...> values{SV_ForwardArg<Slot, I, Params>(args)...};
		if constexpr (std::is_void_v<R>) {
			fn(std::get<I>(values)...);
			return 0;
		} else if constexpr (std::is_floating_point_v<R>) {
			// A float result goes back as its bits in the integer word, the reverse of how float
			// arguments come in, so 1.0f returns as 0x3F800000.
			return std::bit_cast<int32_t>(float(fn(std::get<I>(values)...)));
		} else {
			return int32_t(fn(std::get<I>(values)...));
		}
	}
};

// What differs between slots is hidden behind one plain function type, so a single array can hold
// them all.
struct SlotEntry {
	int32_t (*call)(const int32_t *args);
	const char *signature;
	bool floatResult;
};

template <int Slot, auto Member> constexpr SlotEntry MakeSlot()
{
	using Caller = SlotCaller<Slot, decltype(Member)>;
	// The lambda captures nothing and therefore converts to an ordinary function pointer; the slot
	// number and member are fixed at compile time.
	return {[](const int32_t *args) {
		        return Caller::template Invoke<Member>(
			        args, std::make_index_sequence<std::tuple_size_v<typename Caller::Params>>{});
	        },
	        Caller::signature, Caller::floatResult};
}

} // namespace

namespace {

// A row's position is how it is called, while the number given to MakeSlot selects the size rules
// and appears in error messages, so the two must agree. Moving a slot also means changing its
// number in kCountedArrays and kFixedBuffers.
constexpr SlotEntry kExportSlots[] = {
	MakeSlot<0, &BotLibExport::AAS_EntityInfo>(),
	MakeSlot<1, &BotLibExport::AAS_Initialized>(),
	MakeSlot<2, &BotLibExport::AAS_PresenceTypeBoundingBox>(),
	MakeSlot<3, &BotLibExport::AAS_Time>(),
	MakeSlot<4, &BotLibExport::AAS_PointAreaNum>(),
	MakeSlot<5, &BotLibExport::AAS_PointReachabilityAreaIndex>(),
	MakeSlot<6, &BotLibExport::AAS_TraceAreas>(),
	MakeSlot<7, &BotLibExport::AAS_BBoxAreas>(),
	MakeSlot<8, &BotLibExport::AAS_AreaInfo>(),
	MakeSlot<9, &BotLibExport::AAS_PointContents>(),
	MakeSlot<10, &BotLibExport::AAS_NextBSPEntity>(),
	MakeSlot<11, &BotLibExport::AAS_ValueForBSPEpairKey>(),
	MakeSlot<12, &BotLibExport::AAS_VectorForBSPEpairKey>(),
	MakeSlot<13, &BotLibExport::AAS_FloatForBSPEpairKey>(),
	MakeSlot<14, &BotLibExport::AAS_IntForBSPEpairKey>(),
	MakeSlot<15, &BotLibExport::AAS_AreaReachability>(),
	MakeSlot<16, &BotLibExport::AAS_AreaTravelTimeToGoalArea>(),
	MakeSlot<17, &BotLibExport::AAS_EnableRoutingArea>(),
	MakeSlot<18, &BotLibExport::AAS_PredictRoute>(),
	MakeSlot<19, &BotLibExport::AAS_AlternativeRouteGoals>(),
	MakeSlot<20, &BotLibExport::AAS_Swimming>(),
	MakeSlot<21, &BotLibExport::AAS_PredictClientMovement>(),
	MakeSlot<22, &BotLibExport::EA_Command>(),
	MakeSlot<23, &BotLibExport::EA_Say>(),
	MakeSlot<24, &BotLibExport::EA_SayTeam>(),
	MakeSlot<25, &BotLibExport::EA_Action>(),
	MakeSlot<26, &BotLibExport::EA_Gesture>(),
	MakeSlot<27, &BotLibExport::EA_Talk>(),
	MakeSlot<28, &BotLibExport::EA_Attack>(),
	MakeSlot<29, &BotLibExport::EA_Use>(),
	MakeSlot<30, &BotLibExport::EA_Respawn>(),
	MakeSlot<31, &BotLibExport::EA_MoveUp>(),
	MakeSlot<32, &BotLibExport::EA_MoveDown>(),
	MakeSlot<33, &BotLibExport::EA_MoveForward>(),
	MakeSlot<34, &BotLibExport::EA_MoveBack>(),
	MakeSlot<35, &BotLibExport::EA_MoveLeft>(),
	MakeSlot<36, &BotLibExport::EA_MoveRight>(),
	MakeSlot<37, &BotLibExport::EA_Crouch>(),
	MakeSlot<38, &BotLibExport::EA_SelectWeapon>(),
	MakeSlot<39, &BotLibExport::EA_Jump>(),
	MakeSlot<40, &BotLibExport::EA_DelayedJump>(),
	MakeSlot<41, &BotLibExport::EA_Move>(),
	MakeSlot<42, &BotLibExport::EA_View>(),
	MakeSlot<43, &BotLibExport::EA_EndRegular>(),
	MakeSlot<44, &BotLibExport::EA_GetInput>(),
	MakeSlot<45, &BotLibExport::EA_ResetInput>(),
	MakeSlot<46, &BotLibExport::BotLoadCharacter>(),
	MakeSlot<47, &BotLibExport::BotFreeCharacter>(),
	MakeSlot<48, &BotLibExport::Characteristic_Float>(),
	MakeSlot<49, &BotLibExport::Characteristic_BFloat>(),
	MakeSlot<50, &BotLibExport::Characteristic_Integer>(),
	MakeSlot<51, &BotLibExport::Characteristic_BInteger>(),
	MakeSlot<52, &BotLibExport::Characteristic_String>(),
	MakeSlot<53, &BotLibExport::BotAllocChatState>(),
	MakeSlot<54, &BotLibExport::BotFreeChatState>(),
	MakeSlot<55, &BotLibExport::BotQueueConsoleMessage>(),
	MakeSlot<56, &BotLibExport::BotRemoveConsoleMessage>(),
	MakeSlot<57, &BotLibExport::BotNextConsoleMessage>(),
	MakeSlot<58, &BotLibExport::BotNumConsoleMessages>(),
	MakeSlot<59, &BotLibExport::BotInitialChat>(),
	MakeSlot<60, &BotLibExport::BotNumInitialChats>(),
	MakeSlot<61, &BotLibExport::BotReplyChat>(),
	MakeSlot<62, &BotLibExport::BotChatLength>(),
	MakeSlot<63, &BotLibExport::BotEnterChat>(),
	MakeSlot<64, &BotLibExport::BotGetChatMessage>(),
	MakeSlot<65, &BotLibExport::StringContains>(),
	MakeSlot<66, &BotLibExport::BotFindMatch>(),
	MakeSlot<67, &BotLibExport::BotMatchVariable>(),
	MakeSlot<68, &BotLibExport::UnifyWhiteSpaces>(),
	MakeSlot<69, &BotLibExport::BotReplaceSynonyms>(),
	MakeSlot<70, &BotLibExport::BotLoadChatFile>(),
	MakeSlot<71, &BotLibExport::BotSetChatGender>(),
	MakeSlot<72, &BotLibExport::BotSetChatName>(),
	MakeSlot<73, &BotLibExport::BotResetGoalState>(),
	MakeSlot<74, &BotLibExport::BotResetAvoidGoals>(),
	MakeSlot<75, &BotLibExport::BotRemoveFromAvoidGoals>(),
	MakeSlot<76, &BotLibExport::BotPushGoal>(),
	MakeSlot<77, &BotLibExport::BotPopGoal>(),
	MakeSlot<78, &BotLibExport::BotEmptyGoalStack>(),
	MakeSlot<79, &BotLibExport::BotDumpAvoidGoals>(),
	MakeSlot<80, &BotLibExport::BotDumpGoalStack>(),
	MakeSlot<81, &BotLibExport::BotGoalName>(),
	MakeSlot<82, &BotLibExport::BotGetTopGoal>(),
	MakeSlot<83, &BotLibExport::BotGetSecondGoal>(),
	MakeSlot<84, &BotLibExport::BotChooseLTGItem>(),
	MakeSlot<85, &BotLibExport::BotChooseNBGItem>(),
	MakeSlot<86, &BotLibExport::BotTouchingGoal>(),
	MakeSlot<87, &BotLibExport::BotItemGoalInVisButNotVisible>(),
	MakeSlot<88, &BotLibExport::BotGetLevelItemGoal>(),
	MakeSlot<89, &BotLibExport::BotGetNextCampSpotGoal>(),
	MakeSlot<90, &BotLibExport::BotGetMapLocationGoal>(),
	MakeSlot<91, &BotLibExport::BotAvoidGoalTime>(),
	MakeSlot<92, &BotLibExport::BotSetAvoidGoalTime>(),
	MakeSlot<93, &BotLibExport::BotInitLevelItems>(),
	MakeSlot<94, &BotLibExport::BotUpdateEntityItems>(),
	MakeSlot<95, &BotLibExport::BotLoadItemWeights>(),
	MakeSlot<96, &BotLibExport::BotFreeItemWeights>(),
	MakeSlot<97, &BotLibExport::BotInterbreedGoalFuzzyLogic>(),
	MakeSlot<98, &BotLibExport::BotSaveGoalFuzzyLogic>(),
	MakeSlot<99, &BotLibExport::BotMutateGoalFuzzyLogic>(),
	MakeSlot<100, &BotLibExport::BotAllocGoalState>(),
	MakeSlot<101, &BotLibExport::BotFreeGoalState>(),
	MakeSlot<102, &BotLibExport::BotResetMoveState>(),
	MakeSlot<103, &BotLibExport::BotMoveToGoal>(),
	MakeSlot<104, &BotLibExport::BotMoveInDirection>(),
	MakeSlot<105, &BotLibExport::BotResetAvoidReach>(),
	MakeSlot<106, &BotLibExport::BotResetLastAvoidReach>(),
	MakeSlot<107, &BotLibExport::BotReachabilityArea>(),
	MakeSlot<108, &BotLibExport::BotMovementViewTarget>(),
	MakeSlot<109, &BotLibExport::BotPredictVisiblePosition>(),
	MakeSlot<110, &BotLibExport::BotAllocMoveState>(),
	MakeSlot<111, &BotLibExport::BotFreeMoveState>(),
	MakeSlot<112, &BotLibExport::BotInitMoveState>(),
	MakeSlot<113, &BotLibExport::BotAddAvoidSpot>(),
	MakeSlot<114, &BotLibExport::BotChooseBestFightWeapon>(),
	MakeSlot<115, &BotLibExport::BotGetWeaponInfo>(),
	MakeSlot<116, &BotLibExport::BotLoadWeaponWeights>(),
	MakeSlot<117, &BotLibExport::BotAllocWeaponState>(),
	MakeSlot<118, &BotLibExport::BotFreeWeaponState>(),
	MakeSlot<119, &BotLibExport::BotResetWeaponState>(),
	MakeSlot<120, &BotLibExport::GeneticParentsAndChildSelection>(),
	MakeSlot<121, &BotLibExport::BotLibSetup>(),
	MakeSlot<122, &BotLibExport::BotLibShutdown>(),
	MakeSlot<123, &BotLibExport::BotLibVarSet>(),
	MakeSlot<124, &BotLibExport::BotLibVarGet>(),
	MakeSlot<125, &BotLibExport::PC_AddGlobalDefine>(),
	MakeSlot<126, &BotLibExport::PC_LoadSourceHandle>(),
	MakeSlot<127, &BotLibExport::PC_FreeSourceHandle>(),
	MakeSlot<128, &BotLibExport::PC_ReadTokenHandle>(),
	MakeSlot<129, &BotLibExport::PC_SourceFileAndLine>(),
	MakeSlot<130, &BotLibExport::BotLibStartFrame>(),
	MakeSlot<131, &BotLibExport::BotLibLoadMap>(),
	MakeSlot<132, &BotLibExport::BotLibUpdateEntity>(),
	MakeSlot<133, &BotLibExport::Test>(),
};
// Compares the number of rows with the interface's slot count, which the range tests below rely
// on. It does not compare the order.
static_assert(std::size(kExportSlots) == BOTLIB_EXPORT_SLOTS);

} // namespace

// The caller must supply at least as many words as the slot's signature has letters, since args
// carries no length.
int32_t SV_BotLibForwardCall(const BotLibForward &row, const int32_t *args)
{
	// Without a library every forwarded call answers 0.
	if (!botlib_export || row.slot < 0 || row.slot >= BOTLIB_EXPORT_SLOTS)
		return 0;
	return kExportSlots[row.slot].call(args);
}

// Describes a slot without calling it, so it works before the library is linked. The text has
// static storage and must not be freed. A bad slot answers null and leaves floatResult untouched;
// pass null there if the result kind is not wanted.
const char *SV_BotLibSlotSignature(int slot, bool *floatResult)
{
	if (slot < 0 || slot >= BOTLIB_EXPORT_SLOTS)
		return nullptr;
	if (floatResult)
		*floatResult = kExportSlots[slot].floatResult;
	return kExportSlots[slot].signature;
}
