// Server internals: the records every server file shares, and the functions
// the server's files call in each other. Other subsystems include
// server/server.h only; tests may include this header.
//
// Sections (search for "[SECTION]"):
//   RECORDS, INIT (sv_init), MAIN (sv_main), GAME (sv_game), WORLD (sv_world),
//   CLIENT (sv_client), SNAPSHOT (sv_snapshot), NETCHAN (sv_net_chan), BOT (sv_bot),
//   COMMANDS (sv_ccmds)
#pragma once

#include "server/server.h"

#include "collision/cm.h"
#include "net/net.h"
#include "vm/vm.h"

// [SECTION] RECORDS -------------------------------------------------------------

constexpr int MAX_CLIENTS = 64;
constexpr int MAX_CONFIGSTRINGS = 1024;
constexpr int MAX_RELIABLE_COMMANDS = 64;    // the ring of reliable server commands
constexpr int PACKET_BACKUP = 32;            // snapshots remembered per client
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int MAX_DOWNLOAD_WINDOW = 48;
constexpr int MAX_DOWNLOAD_BLKSIZE = 1024;
constexpr int MAX_MAP_AREA_BYTES = 32;
constexpr int MAX_ENT_CLUSTERS = 16;
constexpr int MAX_MASTER_SERVERS = 5;
constexpr int PORT_MASTER = 27950;           // of a master named without a port
constexpr int HEARTBEAT_MSEC = 300 * 1000;
constexpr int MAX_BUCKETS = 16384;           // the rate-limit bucket pool
constexpr int LEGACY_PORT_SILENCE_MSEC = 1000; // before a legacy client's new port is taken
// How far a legacy client's sequence may leap: past sixteen seconds of its
// fastest packets lost; and from a new port, a few lost at the change.
constexpr int LEGACY_SEQUENCE_WINDOW = 2048;
constexpr int LEGACY_HANDOVER_WINDOW = 32;
constexpr int MAX_HASHES = 1024;             // its hash chains
constexpr int BUCKET_EVICT_TRIES = 8;        // pool buckets looked at for one new address
// The longest connect line a client writes, its user info decoded.
constexpr int CONNECT_MAX_TEXT = MAX_STRING_CHARS + 10;
constexpr int SV_OUTPUTBUF_LENGTH = 1024 - 16; // the remote console's print packets
constexpr int SERVER_MAXBANS = 1024;
constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 64;
// What a client's gamestate can hold of the configuration strings: the
// 16000-byte text block less its leading empty string.
constexpr int MAX_GAMESTATE_CHARS = 16000;
// A configuration string this long or longer travels in pieces.
constexpr int CONFIGSTRING_PIECE = 999;

// Server-to-client message opcodes.
enum ServerOp : int32_t {
	svc_bad = 0, svc_nop, svc_gamestate, svc_configstring, svc_baseline, svc_serverCommand, svc_download,
	svc_snapshot, svc_EOF, svc_voipSpeex, svc_voipOpus
};
// Client-to-server message opcodes.
enum ClientOp : int32_t { ClientOpMove = 2, ClientOpMoveNoDelta = 3, ClientOpCommand = 4, ClientOpEnd = 5 };
constexpr int MAX_PACKET_USERCMDS = 32;     // user commands in one move
constexpr int MAX_SNAPSHOT_ENTITIES = 256;  // entities in one snapshot
// Messages one client may have waiting behind its fragments.
constexpr int SV_MAX_QUEUED_MESSAGES = 8;

// Configuration strings with a meaning to the engine.
constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int CS_WARMUP = 5;

// Server flags of a SharedEntity that the engine tests.
constexpr int32_t SVF_NOCLIENT = 0x1;
constexpr int32_t SVF_CLIENTMASK = 0x2;
constexpr int32_t SVF_BOT = 0x8;
constexpr int32_t SVF_BROADCAST = 0x20;
constexpr int32_t SVF_PORTAL = 0x40;
constexpr int32_t SVF_SINGLECLIENT = 0x100;
constexpr int32_t SVF_NOSERVERINFO = 0x200;
constexpr int32_t SVF_CAPSULE = 0x400;
constexpr int32_t SVF_NOTSINGLECLIENT = 0x800;

// Entity numbers in trace results.
constexpr int ENTITYNUM_WORLD = MAX_GENTITIES - 2;

enum ServerState : int32_t { ServerStateDead = 0, ServerStateLoading = 1, ServerStateGame = 2 };

enum ClientState : int32_t { CS_FREE = 0, CS_ZOMBIE = 1, CS_CONNECTED = 2, CS_PRIMED = 3, CS_ACTIVE = 4 };

// The game module's entry points.
enum GameExport : int32_t {
	GAME_INIT = 0,
	GAME_SHUTDOWN = 1,
	GAME_CLIENT_CONNECT = 2,
	GAME_CLIENT_BEGIN = 3,
	GAME_CLIENT_USERINFO_CHANGED = 4,
	GAME_CLIENT_DISCONNECT = 5,
	GAME_CLIENT_COMMAND = 6,
	GAME_CLIENT_THINK = 7,
	GAME_RUN_FRAME = 8,
	GAME_CONSOLE_COMMAND = 9,
	BOTAI_START_FRAME = 10,
};

// The server part of a game module's entity record; the module's own fields
// follow it. It lives in module memory and is read by code compiled apart
// from the engine: host byte order, fixed offsets.
struct SharedEntity {
	EntityState s;           // the networked state
	byte reserved[208];      // never read or written by the server
	int32_t linked;
	int32_t linkCount;
	int32_t serverFlags;
	int32_t clientFilter;
	int32_t brushModel;
	vec3_t mins, maxs;
	int32_t contents;
	vec3_t absMin, absMax;
	vec3_t currentOrigin;
	vec3_t currentAngles;
	int32_t ownerNumber;
};
static_assert(sizeof(EntityState) == 208, "EntityState layout is an interface");
static_assert(sizeof(PlayerState) == 468, "PlayerState layout is an interface");
static_assert(sizeof(UserCommand) == 24, "UserCommand layout is an interface");
static_assert(sizeof(SharedEntity) == 516, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, linked) == 416, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, serverFlags) == 424, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, mins) == 436, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, contents) == 460, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, currentOrigin) == 488, "SharedEntity layout is an interface");
static_assert(offsetof(SharedEntity, ownerNumber) == 512, "SharedEntity layout is an interface");
static_assert(offsetof(PlayerState, ping) == 452, "PlayerState layout is an interface");

struct WorldSector;

// The server's record of one entity number.
struct ServerEntity {
	WorldSector *worldSector;
	ServerEntity *nextEntityInSector;
	EntityState baseline;
	int32_t numClusters;
	int32_t clusterNums[MAX_ENT_CLUSTERS];
	int32_t lastCluster;
	int32_t areaNum, areaNum2;
	int32_t snapshotCounter;
};

// One node of the world's sector tree.
struct WorldSector {
	int32_t axis;            // -1: a leaf
	float splitDistance;
	WorldSector *children[2];
	ServerEntity *entityList;
};

// One snapshot sent to a client.
struct ClientSnapshotFrame {
	int32_t areaByteCount;
	byte areaBits[MAX_MAP_AREA_BYTES];
	PlayerState playerState;
	int32_t entityCount;
	int32_t firstEntity;     // in the snapshot entity ring of svs
	int32_t timeSent;
	int32_t timeAcknowledged; // -1 until acknowledged
	int32_t messageSize;
};

// A message waiting for the channel behind a client's fragments.
struct QueuedMessage {
	msg_t message;
	byte buffer[MAX_MSGLEN];
	char clientCommandText[MAX_STRING_CHARS];
	QueuedMessage *next;
};

struct ServerClient {
	ClientState state;
	char userinfo[MAX_INFO_STRING];
	char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	int32_t serverCommandSequence;
	int32_t serverCommandAcknowledged;
	int32_t messageAcknowledged;
	int32_t gamestateMessage;
	int32_t challenge;
	UserCommand lastUserCommand;
	int32_t clientCommandSequence;
	char lastClientCommandText[MAX_STRING_CHARS];
	SharedEntity *gameEntity;
	char name[32];
	// downloads
	char downloadName[MAX_QPATH];
	FileHandle downloadFile;
	int32_t downloadSize;
	int32_t downloadBytesRead;
	int32_t downloadAckedBlock;
	int32_t downloadReadBlock;
	int32_t downloadSendBlock;
	byte *downloadWindow[MAX_DOWNLOAD_WINDOW];
	int32_t downloadWindowSizes[MAX_DOWNLOAD_WINDOW];
	int32_t downloadEndQueued;
	int32_t downloadLastSend;
	int32_t deltaMessage;
	int32_t nextCommandTime;
	int32_t lastPacketTime;
	int32_t connectTime;
	int32_t lastSnapshotTime;
	int32_t snapshotDelayed;
	int32_t timeoutCount;
	ClientSnapshotFrame snapshotFrames[PACKET_BACKUP];
	int32_t ping;
	int32_t rate;
	int32_t snapshotInterval;
	int32_t pureValidated;
	int32_t pureReportReceived;
	NetChannel channel;
	QueuedMessage *queueHead;
	QueuedMessage **queueTail;
	int32_t oldServerTime;
	bool configStringUpdated[MAX_CONFIGSTRINGS];
	int32_t legacyProtocol;
	// Since when it has been on its way to the game: its connect, or the
	// last download block it acknowledged (which block that was).
	int32_t joinProgressTime;
	int32_t joinProgressBlock;
};

// One leaky bucket of the rate limits of connectionless requests.
struct RateLimitBucket {
	int32_t type;            // NetAddressType; NA_BAD marks a free bucket
	byte address[16];        // IPv4 in the first 4 bytes, or IPv6
	int32_t lastTime;        // Sys_Milliseconds when last drained
	int8_t burst;
	int32_t fullTime;        // when the requests counted in burst have all drained
	int32_t hash;
	RateLimitBucket *prev, *next;      // its hash chain
	RateLimitBucket *older, *newer;    // the pool's order of last use
};

// One ban or exception; the port of the address is ignored.
struct BanEntry {
	NetAddress address;
	int32_t subnet;          // leading address bits that must match
	int32_t exception;
};

// Everything that lives for one map; cleared at every map start.
struct Server {
	ServerState state;
	int32_t restarting;
	int32_t serverId;
	int32_t restartedServerId;
	int32_t checksumFeed;
	int32_t checksumFeedServerId;
	int32_t snapshotCounter;
	int32_t timeResidual;
	char *configStrings[MAX_CONFIGSTRINGS];
	ServerEntity serverEntities[MAX_GENTITIES];
	const char *entityTextPosition;
	// Where the game module keeps its arrays (system call 15), as engine
	// pointers into its image once checked; none before.
	byte *gameEntities;
	int32_t gameEntitySize;
	int32_t gameEntityCount;
	byte *gameClients;
	int32_t gameClientSize;
	int32_t restartTime;
	int32_t time;
};

// What lives from the first map start to shutdown.
struct ServerStatic {
	int32_t initialized;
	int32_t time;
	int32_t snapshotServerBit;
	ServerClient *clients;
	int32_t numSnapshotEntities;
	int32_t nextSnapshotEntities;
	EntityState *snapshotEntities;
	int32_t nextHeartbeatTime;
	NetAddress redirectAddress;
};

extern Server sv;
extern ServerStatic svs;
extern BanEntry serverBans[SERVER_MAXBANS];
extern int serverBansCount;
extern vm_t *gvm;

extern cvar_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword, *sv_allowDownload,
	*sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS], *sv_reconnectlimit,
	*sv_showloss, *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum, *sv_serverid, *sv_minRate,
	*sv_maxRate, *sv_dlRate, *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure, *sv_floodProtect,
	*sv_lanForceRate, *sv_banFile, *sv_joinTimeout, *sv_clientsPerAddress, *sv_oobReplyRate;

// [SECTION] INIT (sv_init.cpp) --------------------------------------------------

void SV_SpawnServer(const char *mapname, bool killBots);
void SV_ChangeMaxClients();
void SV_FinalMessage(const char *message);
void SV_SetConfigstring(int index, const char *text);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_UpdateConfigstrings(ServerClient *client);
void SV_SetUserinfo(int index, const char *text);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);
// Bytes a gamestate needs for the configuration strings with string
// `index` replaced by one of `length` characters (index -1: as they are).
int SV_ConfigstringsSize(int index, int length);

// [SECTION] MAIN (sv_main.cpp) --------------------------------------------------

// Queues one reliable command for a client; a client whose ring overflows
// is dropped.
void SV_AddServerCommand(ServerClient *client, const char *cmd);
// To one client, or to every connected client when client is none.
void SV_SendServerCommand(ServerClient *client, const char *fmt, ...) KVJW_PRINTF(2, 3);
void SV_CalcPings();
void SV_CheckTimeouts();
void SV_MasterHeartbeat(const char *tag);
void SV_MasterShutdown();
// Status replies, all addresses together; the info replies a server
// browser asks for have a bucket of their own, so a status flood leaves
// the browsers answered.
extern RateLimitBucket outboundLeakyBucket;
extern RateLimitBucket infoBucket;
// Every connectionless reply goes out through here: all of them together
// keep to sv_oobReplyRate bytes a second (the local player's excepted), so
// a flood from forged addresses gets back no more than that.
void SV_OobPrint(const NetAddress &to, const char *fmt, ...) KVJW_PRINTF(2, 3);
// True when the request is over the limit (and must be dropped); a missing
// bucket is over the limit.
bool SVC_RateLimit(RateLimitBucket *bucket, int burst, int period);
RateLimitBucket *SVC_BucketForAddress(const NetAddress &address, int burst, int period);
bool SVC_RateLimitAddress(const NetAddress &from, int burst, int period);
// Empties every bucket and forgets the resolved masters (tests).
void SV_ResetRateLimits();
void SVC_Info(const NetAddress &from);
void SV_FlushRedirect(const char *text);
bool SV_SinglePlayerRunning();
// Compares a secret with a guess in time that depends on the lengths only.
bool SV_SecretEquals(const char *secret, const char *given);
// Remote-console passwords compared since the last reset of the limits.
int SV_RconComparisons();

// [SECTION] GAME (sv_game.cpp) --------------------------------------------------

void SV_InitGameProgs();
void SV_RestartGameProgs();
int32_t SV_GameSystemCalls(int32_t *args);
SharedEntity *SV_GentityNum(int num);
int SV_NumForGentity(const SharedEntity *ent);
PlayerState *SV_GameClientNum(int num);
ServerEntity *SV_SvEntityForGentity(const SharedEntity *gEnt);
SharedEntity *SV_GEntityForSvEntity(const ServerEntity *svEnt);
void SV_GameResultText(int32_t addr, char *out, int size);
// True once the game module has told where its arrays are.
bool SV_GameDataLocated();
void SV_LocateGameData(int32_t entities, int numEntities, int entitySize, int32_t clients, int clientSize);
void SV_GameDropClient(int clientNum, const char *reason);
void SV_GameSendServerCommand(int clientNum, const char *text);
void SV_GetServerinfo(char *buffer, int bufferSize);
void SV_SetBrushModel(SharedEntity *ent, const char *name);
bool SV_inPVS(const vec3_t p1, const vec3_t p2);
bool SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2);
void SV_AdjustAreaPortalState(SharedEntity *ent, bool open);
bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const SharedEntity *gEnt, int capsule);
void SV_GetUsercmd(int clientNum, UserCommand *cmd);

// One row of the forwarding of system calls to the bot library.
struct BotLibForward {
	int32_t call;
	int32_t slot;          // of the library's export record
	const char *args;      // one letter an argument: p address, v value, f float
	bool floatResult;
};
// The row for system call `call`, none outside the forwarded ranges.
const BotLibForward *SV_BotLibForwardRow(int32_t call);

// [SECTION] WORLD (sv_world.cpp) ------------------------------------------------

extern WorldSector sv_worldSectors[AREA_NODES];
extern int sv_numworldSectors;
WorldSector *SV_CreateworldSector(int depth, const vec3_t mins, const vec3_t maxs);
void SV_ClearWorld();
// No tree while no map runs: the lists would name records of the last map.
void SV_ForgetWorld();
// The sectorlist command: how many entities each sector holds.
void SV_SectorList_f();
void SV_LinkEntity(SharedEntity *ent);
void SV_UnlinkEntity(SharedEntity *ent);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount);
ClipHandle SV_ClipHandleForEntity(const SharedEntity *ent);
void SV_Trace(TraceResult *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int passEntityNum, int contentmask, int capsule);
// The sweep of SV_Trace against entity `entityNum` alone.
void SV_ClipToEntity(TraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int entityNum, int contentmask, int capsule);
int SV_PointContents(const vec3_t p, int passEntityNum);

// [SECTION] CLIENT (sv_client.cpp) ----------------------------------------------

void SV_GetChallenge(const NetAddress &from);
// Draws the key the challenges are made with (server start).
void SV_NewChallengeKey();
// The challenge `from` gets now, or got at challenge tick `tick` (8 ms).
int32_t SV_ChallengeFor(const NetAddress &from);
int32_t SV_ChallengeAt(const NetAddress &from, int tick);
void SV_DirectConnect(const NetAddress &from);
bool SV_IsBanned(const NetAddress &from, bool isexception);
void SV_UserinfoChanged(ServerClient *cl);
void SV_UpdateUserinfo_f(ServerClient *cl);
void SV_Disconnect_f(ServerClient *cl);
void SV_VerifyPaks_f(ServerClient *cl);
void SV_ResetPureClient_f(ServerClient *cl);
void SV_ClientEnterWorld(ServerClient *client, const UserCommand *cmd);
void SV_ExecuteClientMessage(ServerClient *cl, msg_t *msg);
void SV_DropClient(ServerClient *drop, const char *reason);
// The same for a client still out there: its disconnect goes out at once,
// before the slot is cleared.
void SV_DropClientTellingIt(ServerClient *drop, const char *reason);
void SV_FreeClient(ServerClient *client);
void SV_ClientThink(ServerClient *cl, const UserCommand *cmd);
// Downloads: the client commands, closing one (the file, the name, the
// window), one client's share of a pass (true when it wrote a download
// operation) and a pass over all clients (the messages sent).
void SV_BeginDownload_f(ServerClient *cl);
void SV_NextDownload_f(ServerClient *cl);
void SV_StopDownload_f(ServerClient *cl);
void SV_DoneDownload_f(ServerClient *cl);
void SV_CloseDownload(ServerClient *cl);
bool SV_WriteDownloadToClient(ServerClient *cl, msg_t *msg);
int SV_SendDownloadMessages();

// [SECTION] SNAPSHOT (sv_snapshot.cpp) ------------------------------------------

void SV_SendClientMessages();
// Sending a snapshot is three steps, apart for the frame benchmark: the
// visible entities into the next frame record, the message (reliable
// commands and the delta-coded snapshot; cleared when it overflowed), and
// the channel.
void SV_SendClientSnapshot(ServerClient *client);
void SV_BuildClientSnapshot(ServerClient *client);
void SV_WriteClientSnapshotMessage(ServerClient *client, msg_t *msg);
void SV_UpdateServerCommandsToClient(ServerClient *client, msg_t *msg);
void SV_SendMessageToClient(msg_t *msg, ServerClient *client);
int SV_RateMsec(ServerClient *client);
int SV_SendQueuedMessages();

// [SECTION] NETCHAN (sv_net_chan.cpp) -------------------------------------------

void SV_Netchan_Transmit(ServerClient *client, msg_t *msg);
int SV_Netchan_TransmitNextFragment(ServerClient *client);
void SV_Netchan_TransmitNextInQueue(ServerClient *client);
void SV_Netchan_FreeQueue(ServerClient *client);
bool SV_Netchan_Process(ServerClient *client, msg_t *msg);
// The legacy scramble's key stream over data[start..end), stirred by text.
void SV_Netchan_Stir(const char *text, int key, byte *data, int start, int end);

// Gamestate and the client's messages (sv_client.cpp).
void SV_SendClientGameState(ServerClient *client);
void SV_ExecuteClientCommand(ServerClient *cl, const char *s, bool clientOK);
void SV_UserMove(ServerClient *cl, msg_t *msg, bool delta);

// [SECTION] BOT (sv_bot.cpp) ----------------------------------------------------

struct BotLibExport;
struct BotLibImport;
extern BotLibExport *botlib_export;
// The engine's services as the library was handed them.
extern BotLibImport botlib_import;
extern int bot_enable;

constexpr int BOT_MAX_DEBUGPOLY_POINTS = 128;
// One debug polygon the library or the game module keeps for drawing.
struct BotDebugPolygon {
	int32_t inUse;
	int32_t color;
	int32_t numPoints;
	vec3_t points[BOT_MAX_DEBUGPOLY_POINTS];
};
extern int bot_maxdebugpolys;
extern BotDebugPolygon *debugpolygons;

void SV_BotInitCvars();
void SV_BotInitBotLib();
void SV_BotFrame(int time);
int SV_BotLibSetup();
int SV_BotLibShutdown();
int SV_BotAllocateClient();
void SV_BotFreeClient(int clientNum);
int SV_BotGetSnapshotEntity(int clientNum, int sequence);
int SV_BotGetConsoleMessage(int clientNum, char *buf, int size);
int BotImport_DebugPolygonCreate(int color, int numPoints, const vec3_t *points);
void BotImport_DebugPolygonDelete(int id);
// One forwarded system call (argument words after the call number).
int32_t SV_BotLibForwardCall(const BotLibForward &row, const int32_t *args);
// The argument letters (p address, v value, f float) of export slot `slot`
// as its own type gives them, and whether it answers a float; none outside.
const char *SV_BotLibSlotSignature(int slot, bool *floatResult);

// [SECTION] COMMANDS (sv_ccmds.cpp) ---------------------------------------------

void SV_AddOperatorCommands();
void SV_RemoveOperatorCommands();
void SV_Heartbeat_f();
// Reads the ban file unless the list already holds it; a running server only.
void SV_LoadBans();
