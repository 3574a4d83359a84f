// The bridge to the server game module: its start, restart and stop, its
// entry points, and the system calls it makes back into the engine.
//
// Hostile input: everything a module passes. Every address comes with the
// length the engine will touch, and the whole block must lie inside the
// module's image (VM_CheckedBlock, over the machine's one checked helper) or the
// call is refused with a drop error; so are the arrays of system call 15
// (count, record sizes, alignment, extent), modes and origins the core would
// take as fatal, and entity records that are not records of the announced
// array. Strings are safe as given: the machine ends every string inside
// the image. A module that never announces its arrays is refused after its
// start, so no client is taken and no snapshot built without them.
#include "server/server_local.h"

#include "botlib/botlib.h"

#include <bit>
#include <cmath>
#include <cstring>

// Null while no game module is loaded. Restart, shutdown, the console command and the result text
// test it first; SV_SpawnServer calls through it untested, because SV_InitGameProgs ends in a
// fatal error when the machine cannot be created.
vm_t *gvm;

// [SECTION] MODULE MEMORY -------------------------------------------------------

// A text argument that may be absent.
static const char *SV_VmOptionalString(int32_t addr)
{
	return static_cast<const char *>(VM_ArgPtr(addr));
}

static float SV_Float(int32_t bits)
{
	// System call arguments are 32-bit words, so a float travels as its bit pattern. A numeric
	// conversion would turn the pattern 0x3f800000, which is 1.0, into 1065353216.0.
	return std::bit_cast<float>(bits);
}

static int32_t SV_FloatBits(float f)
{
	return std::bit_cast<int32_t>(f);
}

// A text the module answered with from an entry point, copied out. Outside
// a system call no module is current and the VM's helpers answer nothing,
// so the text is read as they would: its address reduced into the image,
// never past the image's end.
void SV_GameResultText(int32_t addr, char *out, int size)
{
	// Without room for even the end byte nothing is written. Past this test the buffer is emptied
	// first, so each early return still leaves a valid empty text.
	if (size < 1)
		return;
	out[0] = 0;
	if (!gvm || !addr || !gvm->dataImage)
		return;
	// The mask wraps the address into the image, and the scan is then limited to the bytes left
	// behind it. With a mask of 0xffff, address 0x12345 becomes offset 0x2345, and strnlen looks
	// at no more than 0xdcbb bytes.
	uint32_t offset = uint32_t(addr) & uint32_t(gvm->dataMask);
	const char *text = reinterpret_cast<const char *>(gvm->dataImage) + offset;
	size_t length = strnlen(text, size_t(gvm->dataMask) + 1 - offset);
	// A text longer than the buffer is cut, keeping one byte for the end: a size of 8 copies at
	// most 7 characters.
	if (length > size_t(size) - 1)
		length = size_t(size) - 1;
	memcpy(out, text, length);
	out[length] = 0;
}

// [SECTION] ACCESSORS -------------------------------------------------------------

bool SV_GameDataLocated()
{
	// SV_LocateGameData sets both pointers together and SV_ForgetGameData clears both, so this is
	// the test SV_InitGameVM makes after the module's start.
	return sv.gameEntities && sv.gameClients;
}

SharedEntity *SV_GentityNum(int num)
{
	// The bound is the count the module announced, not MAX_GENTITIES, since only that many records
	// were checked to lie inside the image.
	if (!sv.gameEntities || num < 0 || num >= sv.gameEntityCount)
		Com_Error(ErrorDrop, "SV_GentityNum: bad entity number %i", num);
	// Records are spaced by the module's own record size, which may be larger than SharedEntity,
	// so the step is made in bytes. Ordinary indexing on a SharedEntity pointer would land in the
	// middle of a larger record.
	return reinterpret_cast<SharedEntity *>(sv.gameEntities + size_t(num) * size_t(sv.gameEntitySize));
}

int SV_NumForGentity(const SharedEntity *ent)
{
	// The reverse of SV_GentityNum, with no checks: the pointer must come from the announced
	// array, and an array must be announced, because the record size is zero until then. A pointer
	// inside a record rounds down to that record's number.
	return int((reinterpret_cast<const byte *>(ent) - sv.gameEntities) / sv.gameEntitySize);
}

PlayerState *SV_GameClientNum(int num)
{
	// The same client count that SV_LocateGameData measured the array with, so a number below it
	// stays inside the checked block.
	if (!sv.gameClients || num < 0 || num >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_GameClientNum: bad client number %i", num);
	return reinterpret_cast<PlayerState *>(sv.gameClients + size_t(num) * size_t(sv.gameClientSize));
}

ServerEntity *SV_SvEntityForGentity(const SharedEntity *gEnt)
{
	// The number is read from the module's own memory, which the module can change at will, so it
	// is checked here each time before it indexes the engine's array.
	if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
		Com_Error(ErrorDrop, "SV_SvEntityForGentity: bad gEnt");
	return &sv.serverEntities[gEnt->s.number];
}

SharedEntity *SV_GEntityForSvEntity(const ServerEntity *svEnt)
{
	// The position in sv.serverEntities is the entity number. That array has room for
	// MAX_GENTITIES records, so SV_GentityNum may still refuse a number beyond the module's
	// announced count.
	return SV_GentityNum(int(svEnt - sv.serverEntities));
}

// An entity record the module names by address: one of the records of the
// array it announced.
static SharedEntity *SV_VmEntity(int32_t addr, const char *what)
{
	// The block check only proves that the bytes lie in the image. The steps after it prove that
	// the address is the start of a record, so a pointer into the middle of one or to some other
	// variable is refused.
	byte *p = static_cast<byte *>(VM_CheckedBlock(addr, sizeof(SharedEntity), what));
	if (!sv.gameEntities)
		Com_Error(ErrorDrop, "%s: no game entities located", what);
	ptrdiff_t offset = p - sv.gameEntities;
	// With records of 1000 bytes, offset 2500 leaves a remainder and is refused, while 3000 is
	// record 3 and needs a count of at least 4. Negative offsets need their own test: -1000 leaves
	// no remainder, and its quotient -1 is below any count.
	if (offset < 0 || offset % sv.gameEntitySize || offset / sv.gameEntitySize >= sv.gameEntityCount)
		Com_Error(ErrorDrop, "%s: 0x%x is not an entity of the game's array", what, unsigned(addr));
	return reinterpret_cast<SharedEntity *>(p);
}

// [SECTION] OPERATIONS ------------------------------------------------------------

void SV_LocateGameData(int32_t entities, int numEntities, int entitySize, int32_t clients, int clientSize)
{
	// Entity numbers also index sv.serverEntities, as in the baseline loop of SV_SpawnServer, so
	// the count may not pass MAX_GENTITIES.
	if (numEntities < 0 || numEntities > MAX_GENTITIES)
		Com_Error(ErrorDrop, "SV_LocateGameData: bad entity count %i", numEntities);
	// The module may append fields of its own behind the part the engine knows, so a larger record
	// is accepted and a smaller one is not. A size in multiples of four, together with the aligned
	// start tested below, keeps each record aligned.
	if (entitySize < int(sizeof(SharedEntity)) || (entitySize & 3))
		Com_Error(ErrorDrop, "SV_LocateGameData: bad entity size %i", entitySize);
	if (clientSize < int(sizeof(PlayerState)) || (clientSize & 3))
		Com_Error(ErrorDrop, "SV_LocateGameData: bad client size %i", clientSize);
	if ((entities & 3) || (clients & 3))
		Com_Error(ErrorDrop, "SV_LocateGameData: arrays not aligned");
	// The products are formed in 64 bits: 500 records of 10000000 bytes are 5000000000, which
	// would wrap in 32 bits and pass as a much smaller block. A count of zero is measured as one
	// record, so the address is still checked.
	int64_t entityBytes = int64_t(numEntities > 0 ? numEntities : 1) * entitySize;
	int64_t clientBytes = int64_t(sv_maxclients->integer) * clientSize;
	byte *ents = static_cast<byte *>(VM_CheckedBlock(entities, entityBytes, "SV_LocateGameData: entities"));
	byte *cls = static_cast<byte *>(VM_CheckedBlock(clients, clientBytes, "SV_LocateGameData: clients"));
	// Nothing is stored until both blocks have passed, so a refused announcement leaves the
	// earlier values untouched instead of a mixture.
	sv.gameEntities = ents;
	sv.gameEntityCount = numEntities;
	sv.gameEntitySize = entitySize;
	sv.gameClients = cls;
	sv.gameClientSize = clientSize;
}

void SV_GameDropClient(int clientNum, const char *reason)
{
	// A number out of range is ignored here, where SV_GetUsercmd raises a drop error for it.
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		return;
	SV_DropClient(&svs.clients[clientNum], reason);
}

void SV_GameSendServerCommand(int clientNum, const char *text)
{
	// The number -1 addresses all clients, which SV_SendServerCommand takes as a null client;
	// other numbers out of range are dropped silently. The text goes through "%s", so percent
	// signs in it are not read as a format.
	if (clientNum == -1)
		SV_SendServerCommand(nullptr, "%s", text);
	else if (clientNum >= 0 && clientNum < sv_maxclients->integer)
		SV_SendServerCommand(&svs.clients[clientNum], "%s", text);
}

void SV_GetServerinfo(char *buffer, int bufferSize)
{
	if (bufferSize < 1)
		Com_Error(ErrorDrop, "SV_GetServerinfo: bufferSize == %i", bufferSize);
	Dr_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO), bufferSize);
}

void SV_SetBrushModel(SharedEntity *ent, const char *name)
{
	if (!name)
		Com_Error(ErrorDrop, "SV_SetBrushModel: NULL");
	// Inline models are named by a star and their number: "*12" gives model 12. Any other name is
	// an error, as it has no number to read.
	if (name[0] != '*')
		Com_Error(ErrorDrop, "SV_SetBrushModel: %s isn't a brush model", name);
	ent->s.modelindex = atoi(name + 1);
	ClipHandle h = CM_InlineModel(ent->s.modelindex);
	CM_ModelBounds(h, ent->mins, ent->maxs);
	ent->brushModel = 1;
	// All bits are set, so the entity matches any contents mask. The link comes after this and the
	// bounds, so that SV_LinkEntity works on the finished record.
	ent->contents = -1;
	SV_LinkEntity(ent);
}

static bool SV_PointsSee(const vec3_t p1, const vec3_t p2, bool throughPortals)
{
	// Each point is resolved to its leaf, and the leaf to a cluster and an area. The cluster
	// answers whether the map's precomputed visibility lets the points see each other, the area
	// whether the portals between them are open.
	int leaf1 = CM_PointLeafnum(p1);
	int cluster1 = CM_LeafCluster(leaf1);
	int area1 = CM_LeafArea(leaf1);
	const byte *mask = CM_ClusterPVS(cluster1);
	int leaf2 = CM_PointLeafnum(p2);
	int cluster2 = CM_LeafCluster(leaf2);
	int area2 = CM_LeafArea(leaf2);
	// The visibility row holds one bit for each cluster: cluster 19 is bit 3 of byte 2. Without a
	// row this test is skipped and only the areas decide.
	if (mask && !(mask[cluster2 >> 3] & (1 << (cluster2 & 7))))
		return false;
	if (!throughPortals && !CM_AreasConnected(area1, area2))
		return false;
	return true;
}

bool SV_inPVS(const vec3_t p1, const vec3_t p2)
{
	return SV_PointsSee(p1, p2, false);
}

bool SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2)
{
	// Only the cluster test counts here, so a closed area portal between the points does not hide
	// one from the other.
	return SV_PointsSee(p1, p2, true);
}

void SV_AdjustAreaPortalState(SharedEntity *ent, bool open)
{
	ServerEntity *svEnt = SV_SvEntityForGentity(ent);
	// An entity without a second area does not stand between two areas, so there is no connection
	// to open or close.
	if (svEnt->areaNum2 == -1)
		return;
	CM_AdjustAreaPortalState(svEnt->areaNum, svEnt->areaNum2, open);
}

bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const SharedEntity *gEnt, int capsule)
{
	const vec3_t origin = {0, 0, 0};
	ClipHandle ch = SV_ClipHandleForEntity(gEnt);
	TraceResult trace;
	// The trace starts and ends at the same point, so the box does not move and startsolid alone
	// tells whether it overlaps the entity. Because that point is the world origin, mins and maxs
	// are world coordinates, not offsets from some position.
	CM_TransformedBoxTrace(&trace, origin, origin, mins, maxs, ch, -1, gEnt->currentOrigin, gEnt->currentAngles,
	                       capsule);
	return trace.startsolid != 0;
}

void SV_GetUsercmd(int clientNum, UserCommand *cmd)
{
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_GetUsercmd: bad clientNum:%i", clientNum);
	*cmd = svs.clients[clientNum].lastUserCommand;
}

// [SECTION] BOT LIBRARY FORWARDING ------------------------------------------------

namespace {

// Rows are found by their first number, the system call, so their order does not matter, but each
// call may appear once only, as the first match wins. Calls 200, 201 and 209 to 211 are absent
// because SV_GameSystemCalls handles them itself.
constexpr BotLibForward kBotLibForwards[] = {
	{202, 123, "pp", false}, {203, 124, "ppv", false}, {204, 125, "p", false}, {205, 130, "f", false},
	{206, 131, "p", false}, {207, 132, "vp", false}, {208, 133, "vppp", false},
	{300, 17, "vv", false}, {301, 7, "pppv", false}, {302, 8, "vp", false}, {303, 0, "vp", false},
	{304, 1, "", false}, {305, 2, "vpp", false}, {306, 3, "", true}, {307, 4, "p", false},
	{308, 6, "ppppv", false}, {309, 9, "p", false}, {310, 10, "v", false}, {311, 11, "vppv", false},
	{312, 12, "vpp", false}, {313, 13, "vpp", false}, {314, 14, "vpp", false}, {315, 15, "v", false},
	{316, 16, "vpvv", false}, {317, 20, "p", false}, {318, 21, "pvpvvppvvfvvv", false},
	{400, 23, "vp", false}, {401, 24, "vp", false}, {402, 22, "vp", false}, {403, 25, "vv", false},
	{404, 26, "v", false}, {405, 27, "v", false}, {406, 28, "v", false}, {407, 29, "v", false},
	{408, 30, "v", false}, {409, 37, "v", false}, {410, 31, "v", false}, {411, 32, "v", false},
	{412, 33, "v", false}, {413, 34, "v", false}, {414, 35, "v", false}, {415, 36, "v", false},
	{416, 38, "vv", false}, {417, 39, "v", false}, {418, 40, "v", false}, {419, 41, "vpf", false},
	{420, 42, "vp", false}, {421, 43, "vf", false}, {422, 44, "vfp", false}, {423, 45, "v", false},
	{500, 46, "pf", false}, {501, 47, "v", false}, {502, 48, "vv", true}, {503, 49, "vvff", true},
	{504, 50, "vv", false}, {505, 51, "vvvv", false}, {506, 52, "vvpv", false}, {507, 53, "", false},
	{508, 54, "v", false}, {509, 55, "vvp", false}, {510, 56, "vv", false}, {511, 57, "vp", false},
	{512, 58, "v", false}, {513, 59, "vpvpppppppp", false}, {514, 61, "vpvvpppppppp", false},
	{515, 62, "v", false}, {516, 63, "vvv", false}, {517, 65, "ppv", false}, {518, 66, "ppv", false},
	{519, 67, "pvpv", false}, {520, 68, "p", false}, {521, 69, "pv", false}, {522, 70, "vpp", false},
	{523, 71, "vv", false}, {524, 72, "vpv", false}, {525, 73, "v", false}, {526, 74, "v", false},
	{527, 76, "vp", false}, {528, 77, "v", false}, {529, 78, "v", false}, {530, 79, "v", false},
	{531, 80, "v", false}, {532, 81, "vpv", false}, {533, 82, "vp", false}, {534, 83, "vp", false},
	{535, 84, "vppv", false}, {536, 85, "vppvpf", false}, {537, 86, "pp", false}, {538, 87, "vppp", false},
	{539, 88, "vpp", false}, {540, 91, "vv", true}, {541, 93, "", false}, {542, 94, "", false},
	{543, 95, "vp", false}, {544, 96, "v", false}, {545, 98, "vp", false}, {546, 100, "v", false},
	{547, 101, "v", false}, {548, 102, "v", false}, {549, 103, "pvpv", false}, {550, 104, "vpfv", false},
	{551, 105, "v", false}, {552, 106, "v", false}, {553, 107, "pv", false}, {554, 108, "vpvfp", false},
	{555, 110, "", false}, {556, 111, "v", false}, {557, 112, "vp", false}, {558, 114, "vp", false},
	{559, 115, "vvp", false}, {560, 116, "vp", false}, {561, 117, "", false}, {562, 118, "v", false},
	{563, 119, "v", false}, {564, 120, "vpppp", false}, {565, 97, "vvv", false}, {566, 99, "vf", false},
	{567, 89, "vp", false}, {568, 90, "pp", false}, {569, 60, "vp", false}, {570, 64, "vpv", false},
	{571, 75, "vv", false}, {572, 109, "pvpvp", false}, {573, 92, "vvf", false}, {574, 113, "vpfv", false},
	{575, 19, "pvpvvpvv", false}, {576, 18, "pvpvvvvvvvv", false}, {577, 5, "p", false},
	{578, 126, "p", false}, {579, 127, "v", false}, {580, 128, "vp", false}, {581, 129, "vpp", false},
};

} // namespace

const BotLibForward *SV_BotLibForwardRow(int32_t call)
{
	// A null answer means the number belongs to no bot call, which SV_GameSystemCalls turns into
	// its drop error.
	for (const BotLibForward &row : kBotLibForwards) {
		if (row.call == call)
			return &row;
	}
	return nullptr;
}

// [SECTION] SYSTEM CALLS ------------------------------------------------------------

// System call 37: the next token of the map's entity text.
static int32_t SV_GetEntityToken(char *buffer, int size)
{
	// COM_Parse moves the shared position forward, so successive calls walk through the text.
	// SV_InitGameVM sets it back to the beginning, and a restarted module reads all of it again.
	const char *token = COM_Parse(&sv.entityTextPosition);
	Dr_strncpyz(buffer, token, size);
	// Zero is returned only when no position is left and the token is empty. A last token that
	// uses up the text still counts as 1, and an empty quoted token in the middle does too.
	return sv.entityTextPosition || token[0] ? 1 : 0;
}

// Calls 24 and 43: a box or capsule trace.
static void SV_GameTrace(int32_t *args, int capsule)
{
	vec3_t start, mins, maxs, end;
	VM_ReadVec3(args[2], start, "SV_Trace");
	VM_ReadOptionalVec3(args[3], mins, "SV_Trace");
	VM_ReadOptionalVec3(args[4], maxs, "SV_Trace");
	VM_ReadVec3(args[5], end, "SV_Trace");
	// The result block is checked before the trace runs, so a bad address is refused before any
	// work is done.
	void *out = VM_CheckedBlock(args[1], sizeof(TraceResult), "SV_Trace");
	// A module names its pass entity from its own array.
	if (args[6] != EntityNumberNone)
		SV_GentityNum(args[6]);
	TraceResult tr;
	SV_Trace(&tr, start, mins, maxs, end, args[6], args[7], capsule);
	// The trace is built in a local record and copied bytewise, which asks no alignment of the
	// module's address.
	memcpy(out, &tr, sizeof(tr));
}

// Calls 33 and 44: whether a box touches an entity.
static int32_t SV_GameEntityContact(int32_t *args, int capsule)
{
	vec3_t mins, maxs;
	VM_ReadVec3(args[1], mins, "SV_EntityContact");
	VM_ReadVec3(args[2], maxs, "SV_EntityContact");
	return SV_EntityContact(mins, maxs, SV_VmEntity(args[3], "SV_EntityContact"), capsule);
}

static int32_t SV_GameAreaEntities(int32_t *args)
{
	vec3_t mins, maxs;
	VM_ReadVec3(args[1], mins, "SV_AreaEntities");
	VM_ReadVec3(args[2], maxs, "SV_AreaEntities");
	int32_t maxcount = args[4];
	// The whole room the module claims must lie in the image, although fewer entries may be
	// written.
	void *out = VM_CheckedBlock(args[3], int64_t(maxcount) * 4, "SV_AreaEntities");
	int list[MAX_GENTITIES];
	// The local list holds MAX_GENTITIES numbers, so a larger claim is cut to that; otherwise the
	// search could write past its end.
	int count = SV_AreaEntities(mins, maxs, list, maxcount < MAX_GENTITIES ? maxcount : MAX_GENTITIES);
	for (int i = 0; i < count; i++) {
		int32_t v = list[i];
		memcpy(static_cast<byte *>(out) + 4 * i, &v, 4);
	}
	return count;
}

static void SV_GameMatrixMultiply(int32_t *args)
{
	float a[3][3], b[3][3], out[3][3];
	// Both factors are copied out and the product is built in a local matrix, so the module may
	// name one of its factors as the destination.
	memcpy(a, VM_CheckedBlock(args[1], sizeof(a), "MatrixMultiply"), sizeof(a));
	memcpy(b, VM_CheckedBlock(args[2], sizeof(b), "MatrixMultiply"), sizeof(b));
	void *dest = VM_CheckedBlock(args[3], sizeof(out), "MatrixMultiply");
	MatrixMultiply(a, b, out);
	memcpy(dest, out, sizeof(out));
}

static void SV_GameAngleVectors(int32_t *args)
{
	vec3_t angles, v[3];
	VM_ReadVec3(args[1], angles, "AngleVectors");
	void *dest[3];
	// A zero address means the module does not want that vector. All three are computed into
	// locals anyway, and only the wanted ones are copied back.
	for (int i = 0; i < 3; i++)
		dest[i] = args[2 + i] ? VM_CheckedBlock(args[2 + i], sizeof(vec3_t), "AngleVectors") : nullptr;
	AngleVectors(angles, v[0], v[1], v[2]);
	for (int i = 0; i < 3; i++) {
		if (dest[i])
			memcpy(dest[i], v[i], sizeof(vec3_t));
	}
}

int32_t SV_GameSystemCalls(int32_t *args)
{
	// The first word is the call number and its parameters start at index 1. Helpers that are
	// given args + 1 therefore find their first parameter at index 0.
	switch (args[0]) {
	case 0:
		Com_Printf("%s", VM_ArgString(args[1]));
		return 0;
	case 1:
		// Com_Error does not return, so control cannot run on into call 2.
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
		Cvar_SetSafe(VM_ArgString(args[1]), SV_VmOptionalString(args[2]));
		return 0;
	case 6:
		return Cvar_VariableIntegerValue(VM_ArgString(args[1]));
	case 7:
		Cvar_VariableStringBufferSafe(VM_ArgString(args[1]), VM_CheckedBuffer(args[2], args[3], "Cvar_VariableStringBuffer"),
		                              args[3]);
		return 0;
	case 8:
		return Cmd_Argc();
	case 9:
		Cmd_ArgvBuffer(args[1], VM_CheckedBuffer(args[2], args[3], "Cmd_ArgvBuffer"), args[3]);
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
		if (args[1] < EXEC_NOW || args[1] > EXEC_APPEND)
			Com_Error(ErrorDrop, "Cbuf_ExecuteText: bad exec_when %i", args[1]);
		Cbuf_ExecuteText(args[1], VM_ArgString(args[2]));
		return 0;
	case 15:
		SV_LocateGameData(args[1], args[2], args[3], args[4], args[5]);
		return 0;
	case 16:
		SV_GameDropClient(args[1], VM_ArgString(args[2]));
		return 0;
	case 17:
		SV_GameSendServerCommand(args[1], VM_ArgString(args[2]));
		return 0;
	case 18:
		SV_SetConfigstring(args[1], SV_VmOptionalString(args[2]));
		return 0;
	case 19:
		SV_GetConfigstring(args[1], VM_CheckedBuffer(args[2], args[3], "SV_GetConfigstring"), args[3]);
		return 0;
	case 20:
		SV_GetUserinfo(args[1], VM_CheckedBuffer(args[2], args[3], "SV_GetUserinfo"), args[3]);
		return 0;
	case 21:
		SV_SetUserinfo(args[1], SV_VmOptionalString(args[2]));
		return 0;
	case 22:
		SV_GetServerinfo(VM_CheckedBuffer(args[1], args[2], "SV_GetServerinfo"), args[2]);
		return 0;
	case 23:
		SV_SetBrushModel(SV_VmEntity(args[1], "SV_SetBrushModel"), SV_VmOptionalString(args[2]));
		return 0;
	case 24:
		SV_GameTrace(args, 0);
		return 0;
	case 25: {
		vec3_t p;
		VM_ReadVec3(args[1], p, "SV_PointContents");
		return SV_PointContents(p, args[2]);
	}
	case 26:
	case 27: {
		vec3_t p1, p2;
		VM_ReadVec3(args[1], p1, "SV_inPVS");
		VM_ReadVec3(args[2], p2, "SV_inPVS");
		return args[0] == 26 ? SV_inPVS(p1, p2) : SV_inPVSIgnorePortals(p1, p2);
	}
	case 28:
		SV_AdjustAreaPortalState(SV_VmEntity(args[1], "SV_AdjustAreaPortalState"), args[2] != 0);
		return 0;
	case 29:
		return CM_AreasConnected(args[1], args[2]);
	case 30:
		SV_LinkEntity(SV_VmEntity(args[1], "SV_LinkEntity"));
		return 0;
	case 31:
		SV_UnlinkEntity(SV_VmEntity(args[1], "SV_UnlinkEntity"));
		return 0;
	case 32:
		return SV_GameAreaEntities(args);
	case 33:
		return SV_GameEntityContact(args, 0);
	case 34:
		return SV_BotAllocateClient();
	case 35:
		SV_BotFreeClient(args[1]);
		return 0;
	case 36: {
		void *out = VM_CheckedBlock(args[2], sizeof(UserCommand), "SV_GetUsercmd");
		UserCommand cmd;
		SV_GetUsercmd(args[1], &cmd);
		memcpy(out, &cmd, sizeof(cmd));
		return 0;
	}
	case 37:
		return SV_GetEntityToken(VM_CheckedBuffer(args[1], args[2], "SV_GetEntityToken"), args[2]);
	case 38:
		return FS_GetFileList(VM_ArgString(args[1]), VM_ArgString(args[2]),
		                      VM_CheckedBuffer(args[3], args[4], "FS_GetFileList"), args[4]);
	case 39: {
		// The byte count is formed in 64 bits, so a huge point count cannot wrap to a small block:
		// 400000000 points of 12 bytes are 4800000000 bytes.
		const void *points = VM_CheckedBlock(args[3], int64_t(args[2]) * int64_t(sizeof(vec3_t)),
		                                "BotImport_DebugPolygonCreate");
		return BotImport_DebugPolygonCreate(args[1], args[2], static_cast<const vec3_t *>(points));
	}
	case 40:
		BotImport_DebugPolygonDelete(args[1]);
		return 0;
	case 41:
		return VM_RealTimeCall(args + 1);
	case 42:
		VM_RoundVectorCall(args + 1);
		return 0;
	case 43:
		SV_GameTrace(args, 1);
		return 0;
	case 44:
		return SV_GameEntityContact(args, 1);
	case 45:
		return VM_SeekCall(args + 1);

	case 107:
		SV_GameMatrixMultiply(args);
		return 0;
	case 108:
		SV_GameAngleVectors(args);
		return 0;
	case 109: {
		vec3_t src, dst;
		VM_ReadVec3(args[2], src, "PerpendicularVector");
		void *out = VM_CheckedBlock(args[1], sizeof(vec3_t), "PerpendicularVector");
		PerpendicularVector(dst, src);
		memcpy(out, dst, sizeof(dst));
		return 0;
	}
	case 110:
		// Bits in and bits out: 2.5 arrives as 0x40200000, and its floor 2.0 goes back as
		// 0x40000000.
		return SV_FloatBits(std::floor(SV_Float(args[1])));
	case 111:
		return SV_FloatBits(std::ceil(SV_Float(args[1])));

	case 200:
		return SV_BotLibSetup();
	case 201:
		return SV_BotLibShutdown();
	case 209:
		return SV_BotGetSnapshotEntity(args[1], args[2]);
	case 210:
		return SV_BotGetConsoleMessage(args[1], VM_CheckedBuffer(args[2], args[3], "SV_BotGetConsoleMessage"), args[3]);
	case 211: {
		// Unlike call 36, a client number out of range is answered with 0 and no error, and the
		// command's address is then not looked at.
		if (args[1] < 0 || args[1] >= sv_maxclients->integer)
			return 0;
		UserCommand cmd;
		memcpy(&cmd, VM_CheckedBlock(args[2], sizeof(cmd), "SV_ClientThink"), sizeof(cmd));
		SV_ClientThink(&svs.clients[args[1]], &cmd);
		return 0;
	}
	default:
		break;
	}
	int32_t result;
	// Numbers the switch does not know are offered to the shared memory and math calls first, then
	// to the bot table. Only a number that neither takes ends in the drop error.
	if (VM_MemoryAndMathCall(args[0], args + 1, &result))
		return result;
	if (const BotLibForward *row = SV_BotLibForwardRow(args[0]))
		return SV_BotLibForwardCall(*row, args + 1);
	Com_Error(ErrorDrop, "Bad game system trap: %ld", static_cast<long>(args[0]));
}

// [SECTION] MODULE LIFE ---------------------------------------------------------------

// What module start and restart share.
static void SV_InitGameVM(bool restart)
{
	// This must precede GAME_INIT, during which the module may already ask for tokens by call 37.
	sv.entityTextPosition = CM_EntityString();
	for (int i = 0; i < sv_maxclients->integer; i++)
		svs.clients[i].gameEntity = nullptr;
	// Call 15 is expected to arrive from inside this call, which is why the arrays are tested
	// right after it.
	VM_Call(gvm, GAME_INIT, sv.time, Com_Milliseconds(), restart);
	if (!SV_GameDataLocated())
		Com_Error(ErrorDrop, "The game module did not locate its game data");
}

// The module's arrays go with its image.
static void SV_ForgetGameData()
{
	sv.gameEntities = nullptr;
	sv.gameClients = nullptr;
	sv.gameEntityCount = 0;
	sv.gameEntitySize = 0;
	sv.gameClientSize = 0;
	// The client array may not exist. When it does, its entity pointers lead into the image that
	// is going away and must not outlive it.
	if (!svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++)
		svs.clients[i].gameEntity = nullptr;
}

void SV_InitGameProgs()
{
	cvar_t *var = Cvar_Get("bot_enable", "1", CVAR_LATCH);
	// Read afresh at each full module start; a restart through SV_RestartGameProgs keeps the
	// value.
	bot_enable = var ? var->integer : 0;
	gvm = VM_Create("dragame", SV_GameSystemCalls, Cvar_VariableIntegerValue("vm_game"));
	if (!gvm)
		Com_Error(ErrorFatal, "VM_Create on game failed");
	SV_InitGameVM(false);
}

void SV_RestartGameProgs()
{
	if (!gvm)
		return;
	// The argument tells the module that a restart follows; SV_ShutdownGameProgs passes 0. It runs
	// before the arrays are forgotten, so its system calls can still name entities.
	VM_Call(gvm, GAME_SHUTDOWN, 1);
	SV_ForgetGameData();
	// The result replaces the old handle, since the restart can fail and answer null.
	gvm = VM_Restart(gvm);
	if (!gvm)
		Com_Error(ErrorFatal, "VM_Restart on game failed");
	SV_InitGameVM(true);
}

void SV_ShutdownGameProgs()
{
	if (!gvm)
		return;
	vm_t *vm = gvm;
	// A drop error from the module's own shutdown must not bring it back here.
	gvm = nullptr;
	// While this runs, gvm is already null, so SV_GameCommand and SV_RestartGameProgs do nothing.
	// The arrays are still known, so the module's entity calls keep working until
	// SV_ForgetGameData.
	VM_Call(vm, GAME_SHUTDOWN, 0);
	VM_Free(vm);
	SV_ForgetGameData();
}

bool SV_GameCommand()
{
	// SV_SpawnServer sets this state near its end, so the module is offered no console commands
	// while the map is still loading.
	if (sv.state != ServerStateGame || !gvm)
		return false;
	return VM_Call(gvm, GAME_CONSOLE_COMMAND) != 0;
}
