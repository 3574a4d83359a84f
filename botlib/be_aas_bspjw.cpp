// The map as the engine knows it: its collision queries, wrapped for the
// rest of the library, and its entity list parsed into key/value pairs
// with typed lookups. Also the stubs of collision services the library does
// without (map-leaf links, hearing, light).
#include "botlib/be_aas.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "botlib/l_script.h"

// Keeps the map's entity text, and the key/value lists parsed from it, in one global that the
// lookups below read. AAS_LoadBSPFile drops the old contents, copies the engine's text and has
// AAS_ParseBSPEntities fill the entity array, so it must run before a lookup can find anything.
// Slot 0 of the array holds no entity, which leaves 0 free to mean none or failure. The typed
// lookups fetch the value as text through AAS_ValueForBSPEpairKey and then convert it. The
// collision queries use none of this state.
BspWorld bspworld;

// [SECTION] ENGINE QUERIES -------------------------------------------------------

BotTraceResult AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent,
	int contentmask)
{
	BotTraceResult trace{};
	botimport.Trace(&trace, start, mins, maxs, end, passent, contentmask);
	return trace;
}

int AAS_PointContents(const vec3_t point) { return botimport.PointContents(point); }

int AAS_EntityCollision(int entnum, const vec3_t start, const vec3_t boxmins, const vec3_t boxmaxs, const vec3_t end,
	int contentmask, BotTraceResult *trace)
{
	BotTraceResult enttrace{};
	botimport.EntityTrace(&enttrace, start, boxmins, boxmaxs, end, entnum, contentmask);
	if (enttrace.fraction < trace->fraction) {
		*trace = enttrace;
		return 1;
	}
	return 0;
}

int AAS_inPVS(const vec3_t p1, const vec3_t p2) { return botimport.inPVS(p1, p2); }
int AAS_inPHS(const vec3_t, const vec3_t) { return 1; }

void AAS_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin)
{
	botimport.BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
}

BspLink *AAS_BSPLinkEntity(const vec3_t, const vec3_t, int, int) { return nullptr; }
void AAS_UnlinkFromBSPLeaves(BspLink *) {}
int AAS_BoxEntities(const vec3_t, const vec3_t, int *, int) { return 0; }
int AAS_BSPTraceLight(const vec3_t, const vec3_t, vec3_t, int *, int *, int *) { return 0; }

// [SECTION] ENTITY LOOKUPS -------------------------------------------------------

int AAS_NextBSPEntity(int ent)
{
	// Starting from 0 this walks the list and comes back to 0 at its end: with numentities at 3,
	// successive calls give 1, 2, 0. An empty list gives 0 at once.
	if (ent >= 0 && ent < bspworld.numentities - 1)
		return ent + 1;
	return 0;
}

int AAS_BSPEntityInRange(int ent)
{
	if (ent <= 0 || ent >= bspworld.numentities) {
		botimport.Print(BotPrintMessage, "bsp entity out of range\n");
		return 0;
	}
	return 1;
}

int AAS_IntOfText(const char *text)
{
	// Parsed in 64 bits and then clamped, so "3000000000" gives 2147483647 instead of wrapping.
	// Text that starts with no number gives 0.
	long long v = strtoll(text ? text : "", nullptr, 10);
	return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size)
{
	// a buffer of no size has no room even for the terminator
	if (!value || size < 1)
		return 0;
	value[0] = '\0';
	if (!AAS_BSPEntityInRange(ent) || !key)
		return 0;
	// The parser adds pairs at the head of the list, so when an entity repeats a key, the last one
	// in the text is found.
	for (const BspEpair *epair = bspworld.entities[ent].epairs; epair; epair = epair->next) {
		if (!strcmp(epair->key, key)) {
			Dr_strncpyz(value, epair->value, size);
			return 1;
		}
	}
	return 0;
}

namespace {

constexpr int MAX_EPAIRKEY = 128;

// A double as a float: beyond the float range it becomes the infinity of
// its sign.
float AAS_FloatOfDouble(double d)
{
	// Converting a double outside the float range is undefined in C++, so the range is tested
	// first. A NaN fails both tests and is passed on.
	if (d > double(FLT_MAX))
		return HUGE_VALF;
	if (d < -double(FLT_MAX))
		return -HUGE_VALF;
	return float(d);
}

} // namespace

int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v)
{
	char buf[MAX_EPAIRKEY];
	v[0] = v[1] = v[2] = 0;
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, MAX_EPAIRKEY))
		return 0;
	double v1 = 0, v2 = 0, v3 = 0;
	// Components the text lacks keep their 0, so "10 20" gives (10, 20, 0) and still returns 1.
	sscanf(buf, "%lf %lf %lf", &v1, &v2, &v3);
	v[0] = AAS_FloatOfDouble(v1);
	v[1] = AAS_FloatOfDouble(v2);
	v[2] = AAS_FloatOfDouble(v3);
	return 1;
}

int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value)
{
	char buf[MAX_EPAIRKEY];
	*value = 0;
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, MAX_EPAIRKEY))
		return 0;
	*value = AAS_FloatOfDouble(atof(buf));
	return 1;
}

int AAS_IntForBSPEpairKey(int ent, const char *key, int *value)
{
	char buf[MAX_EPAIRKEY];
	*value = 0;
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, MAX_EPAIRKEY))
		return 0;
	*value = AAS_IntOfText(buf);
	return 1;
}

// [SECTION] ENTITY LIST ----------------------------------------------------------

void AAS_FreeBSPEntities()
{
	for (int i = 1; i < bspworld.numentities; i++) {
		BspEpair *next;
		for (BspEpair *epair = bspworld.entities[i].epairs; epair; epair = next) {
			next = epair->next;
			FreeMemory(epair->key);
			FreeMemory(epair->value);
			FreeMemory(epair);
		}
		bspworld.entities[i].epairs = nullptr;
	}
	bspworld.numentities = 0;
}

namespace {

// A hunk copy of a string token's text without its double quotes.
char *AAS_CopyStrippedToken(ScriptToken *token)
{
	StripDoubleQuotes(token->string);
	size_t length = strlen(token->string);
	char *copy = static_cast<char *>(GetHunkMemory(int(length) + 1));
	if (copy)
		memcpy(copy, token->string, length + 1);
	return copy;
}

// One entity's pairs after its "{"; 0 after the error that ends the parse.
int AAS_ParseBSPEntity(Script *script, BspEntity *ent)
{
	ScriptToken token;
	for (;;) {
		if (!PS_ReadToken(script, &token)) {
			ScriptError(script, "missing }");
			return 0;
		}
		if (!strcmp(token.string, "}"))
			return 1;
		BspEpair *epair = static_cast<BspEpair *>(GetClearedHunkMemory(int(sizeof(BspEpair))));
		if (!epair)
			return 0;
		epair->next = ent->epairs;
		// Linked in before it is filled, so AAS_FreeBSPEntities also reaches a pair whose parse
		// fails halfway.
		ent->epairs = epair;
		if (token.type != TokenString) {
			ScriptError(script, "invalid %s", token.string);
			return 0;
		}
		epair->key = AAS_CopyStrippedToken(&token);
		if (!PS_ExpectTokenType(script, TokenString, 0, &token))
			return 0;
		epair->value = AAS_CopyStrippedToken(&token);
		if (!epair->key || !epair->value)
			return 0;
	}
}

} // namespace

void AAS_ParseBSPEntities()
{
	const char *text = bspworld.dentdata ? bspworld.dentdata : "";
	Script *script = LoadScriptMemory(text, bspworld.entdatasize > 0 ? bspworld.entdatasize - 1 : 0, "entdata");
	if (!script)
		return;
	// A key and its value are neighbouring strings; joined into one token they would leave the
	// pair without a value.
	SetScriptFlags(script, ScriptFlagNoStringJoin | ScriptFlagNoEscapes);
	bspworld.numentities = 1;
	ScriptToken token;
	while (PS_ReadToken(script, &token)) {
		if (strcmp(token.string, "{")) {
			ScriptError(script, "invalid %s", token.string);
			AAS_FreeBSPEntities();
			break;
		}
		// Running out of slots keeps the entities read so far, while malformed text discards the
		// whole list.
		if (bspworld.numentities >= MAX_BSPENTITIES) {
			botimport.Print(BotPrintMessage, "too many entities in BSP file\n");
			break;
		}
		BspEntity *ent = &bspworld.entities[bspworld.numentities];
		ent->epairs = nullptr;
		// Counted before its pairs are parsed, because AAS_FreeBSPEntities visits only slots below
		// numentities.
		bspworld.numentities++;
		if (!AAS_ParseBSPEntity(script, ent)) {
			AAS_FreeBSPEntities();
			break;
		}
	}
	FreeScript(script);
}

void AAS_DumpBSPData()
{
	// The lists go first: the memset wipes the count and pointers needed to find them.
	AAS_FreeBSPEntities();
	FreeMemory(bspworld.dentdata);
	memset(&bspworld, 0, sizeof(bspworld));
}

int AAS_LoadBSPFile()
{
	AAS_DumpBSPData();
	const char *text = botimport.BSPEntityData();
	if (!text)
		text = "";
	size_t length = strlen(text);
	// The size with its terminator must fit an int. Failures here still return BotLibOk; loaded
	// staying 0 is what tells them from a map with no entities.
	if (length >= size_t(INT_MAX))
		return BotLibOk;
	bspworld.entdatasize = int(length) + 1;
	bspworld.dentdata = static_cast<char *>(GetClearedHunkMemory(bspworld.entdatasize));
	if (!bspworld.dentdata) {
		bspworld.entdatasize = 0;
		return BotLibOk;
	}
	memcpy(bspworld.dentdata, text, length + 1);
	AAS_ParseBSPEntities();
	bspworld.loaded = 1;
	return BotLibOk;
}
