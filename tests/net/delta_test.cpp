// Delta coding of entity states, player states and user commands: the field
// tables and the exact bits, checked against vectors worked out by hand and
// against an encoder in this file that follows the published tables row by
// row (it shares only the bit writer, whose bytes msg_test pins down).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/bit_reference.h"
#include "net/net_local.h"
#include "support/capture.h"

namespace {

using test_support::DropMessage;

// One 32-bit word of a record. The offset is in bytes and is what Word and SetWord take; rows are
// compared and copied by offset, and the name serves the table test and its failure messages.
struct Row {
	const char *name;
	int offset;
	int bits;
};

// The wire tables as published: order, offset, width (0 float, < 0 signed).
const Row kEntityRows[] = {
	{"pos.trTime", 16, 32},
	{"pos.trBase[0]", 24, 0},
	{"pos.trBase[1]", 28, 0},
	{"pos.trDelta[0]", 36, 0},
	{"pos.trDelta[1]", 40, 0},
	{"pos.trBase[2]", 32, 0},
	{"apos.trBase[1]", 64, 0},
	{"pos.trDelta[2]", 44, 0},
	{"apos.trBase[0]", 60, 0},
	{"event", 180, 10},
	{"angles2[1]", 132, 0},
	{"eType", 4, 8},
	{"torsoAnim", 200, 8},
	{"eventParm", 184, 8},
	{"legsAnim", 196, 8},
	{"groundEntityNum", 148, 10},
	{"pos.trType", 12, 8},
	{"eFlags", 8, 19},
	{"otherEntityNum", 140, 10},
	{"weapon", 192, 8},
	{"clientNum", 168, 8},
	{"angles[1]", 120, 0},
	{"pos.trDuration", 20, 32},
	{"apos.trType", 48, 8},
	{"origin[0]", 92, 0},
	{"origin[1]", 96, 0},
	{"origin[2]", 100, 0},
	{"solid", 176, 24},
	{"powerups", 188, 16},
	{"modelindex", 160, 8},
	{"otherEntityNum2", 144, 10},
	{"loopSound", 156, 8},
	{"generic1", 204, 8},
	{"origin2[2]", 112, 0},
	{"origin2[0]", 104, 0},
	{"origin2[1]", 108, 0},
	{"modelindex2", 164, 8},
	{"angles[0]", 116, 0},
	{"time", 84, 32},
	{"apos.trTime", 52, 32},
	{"apos.trDuration", 56, 32},
	{"apos.trBase[2]", 68, 0},
	{"apos.trDelta[0]", 72, 0},
	{"apos.trDelta[1]", 76, 0},
	{"apos.trDelta[2]", 80, 0},
	{"time2", 88, 32},
	{"angles[2]", 124, 0},
	{"angles2[0]", 128, 0},
	{"angles2[2]", 136, 0},
	{"constantLight", 152, 32},
	{"frame", 172, 16},
};
// Row order is the wire order: a player delta sends one change bit per row up to the last changed
// one, so moving a row changes the bytes. Neither ping nor the four arrays of 16 words have rows
// here; RefPlayer sends the arrays after the rows.
const Row kPlayerRows[] = {
	{"commandTime", 0, 32},
	{"origin[0]", 20, 0},
	{"origin[1]", 24, 0},
	{"bobCycle", 8, 8},
	{"velocity[0]", 32, 0},
	{"velocity[1]", 36, 0},
	{"viewangles[1]", 156, 0},
	{"viewangles[0]", 152, 0},
	{"weaponTime", 44, -16},
	{"origin[2]", 28, 0},
	{"velocity[2]", 40, 0},
	{"legsTimer", 72, 8},
	{"pm_time", 16, -16},
	{"eventSequence", 108, 16},
	{"torsoAnim", 84, 8},
	{"movementDir", 88, 4},
	{"events[0]", 112, 8},
	{"legsAnim", 76, 8},
	{"events[1]", 116, 8},
	{"pm_flags", 12, 16},
	{"groundEntityNum", 68, 10},
	{"weaponstate", 148, 4},
	{"eFlags", 104, 16},
	{"externalEvent", 128, 10},
	{"gravity", 48, 16},
	{"speed", 52, 16},
	{"delta_angles[1]", 60, 16},
	{"externalEventParm", 132, 8},
	{"viewheight", 164, -8},
	{"damageEvent", 168, 8},
	{"damageYaw", 172, 8},
	{"damagePitch", 176, 8},
	{"damageCount", 180, 8},
	{"generic1", 440, 8},
	{"pm_type", 4, 8},
	{"delta_angles[0]", 56, 16},
	{"delta_angles[2]", 64, 16},
	{"torsoTimer", 80, 12},
	{"eventParms[0]", 120, 8},
	{"eventParms[1]", 124, 8},
	{"clientNum", 140, 8},
	{"weapon", 144, 5},
	{"viewangles[2]", 160, 0},
	{"grapplePoint[0]", 92, 0},
	{"grapplePoint[1]", 96, 0},
	{"grapplePoint[2]", 100, 0},
	{"jumppad_ent", 448, 10},
	{"loopSound", 444, 16},
};

// The array starts as 0xAA, so comparing the whole storage of two buffers also shows a write past
// the message's end or a byte one writer left alone. The msg points into storage, so a copied
// Buffer would still write into the array of the one it was copied from.
struct Buffer {
	std::vector<byte> storage;
	msg_t msg{};
	explicit Buffer(int capacity = 16384) : storage(size_t(capacity), 0xAA) { MSG_Init(&msg, storage.data(), capacity); }
	std::vector<byte> Bytes() const { return {storage.begin(), storage.begin() + msg.size}; }
};

int32_t Word(const void *record, int offset)
{
	int32_t w;
	memcpy(&w, static_cast<const byte *>(record) + offset, 4);
	return w;
}

void SetWord(void *record, int offset, int32_t w)
{
	memcpy(static_cast<byte *>(record) + offset, &w, 4);
}

float AsFloat(int32_t w)
{
	float f;
	memcpy(&f, &w, 4);
	return f;
}

// The bit writer the encoders below use: the engine's, or the bit-at-a-time
// one of bit_reference.h.
using WriteFn = void (*)(msg_t *, int, int);

// The float forms: a 13-bit biased integer when the value is one in
// -4096..4095, else its 32 bits.
void RefFloat(msg_t *m, int32_t w, WriteFn put)
{
	// Truncation decides the form: 3.0 equals its truncation and goes out as 0, then 3 + 4096 =
	// 4099, while 3.5 truncates to 3 and goes out as 1 and its raw word. A NaN equals nothing, so
	// it takes the raw form. The range test comes before the cast to int, which a huge value would
	// overflow.
	float f = AsFloat(w);
	double t = std::trunc(double(f));
	if (t == double(f) && t >= -4096 && t <= 4095) {
		put(m, 0, 1);
		put(m, int(t) + 4096, 13);
	} else {
		put(m, 1, 1);
		put(m, w, 32);
	}
}

// Writes the full form even when no row differs, as a changed entity with count 0. The engine has
// a shorter form for that case, so callers compare the rows first and don't use this for unchanged
// states.
void RefEntity(msg_t *m, const EntityState &from, const EntityState &to, WriteFn put = MSG_WriteBits)
{
	// Ends as the index of the last changed row plus one, so 0 means none. Rows after it are not
	// sent, and the reader keeps its baseline values for them. The entity number has no row and
	// doesn't count as a change.
	int lc = 0;
	for (int i = 0; i < 51; i++)
		if (Word(&from, kEntityRows[i].offset) != Word(&to, kEntityRows[i].offset))
			lc = i + 1;
	// The header is the number, a 0 for not removed, a 1 for changed, then the row count.
	put(m, to.number, 10);
	put(m, 0, 1);
	put(m, 1, 1);
	put(m, lc, 8);
	for (int i = 0; i < lc; i++) {
		const Row &r = kEntityRows[i];
		int32_t w = Word(&to, r.offset);
		if (w == Word(&from, r.offset)) {
			put(m, 0, 1);
			continue;
		}
		put(m, 1, 1);
		// Float rows are tested as floats, so -0.0, whose word is not zero, also goes out as the
		// single 0 bit and is read back as +0.0.
		bool zero = r.bits == 0 ? AsFloat(w) == 0.0f : w == 0;
		put(m, zero ? 0 : 1, 1);
		if (zero)
			continue;
		if (r.bits == 0)
			RefFloat(m, w, put);
		else
			put(m, w, r.bits);
	}
}

// Differs from the entity form in three ways: no number or removal bit comes first, a changed row
// has no zero bit, and the arrays follow the rows. Equal states still cost the count of 0 and the
// 0 bit for the arrays.
void RefPlayer(msg_t *m, const PlayerState &from, const PlayerState &to, WriteFn put = MSG_WriteBits)
{
	int lc = 0;
	for (int i = 0; i < 48; i++)
		if (Word(&from, kPlayerRows[i].offset) != Word(&to, kPlayerRows[i].offset))
			lc = i + 1;
	put(m, lc, 8);
	for (int i = 0; i < lc; i++) {
		const Row &r = kPlayerRows[i];
		int32_t w = Word(&to, r.offset);
		if (w == Word(&from, r.offset)) {
			put(m, 0, 1);
			continue;
		}
		put(m, 1, 1);
		if (r.bits == 0)
			RefFloat(m, w, put);
		else
			put(m, w, r.bits);
	}
	// arrays at 184 (stats), 248 (persistant), 376 (ammo), 312 (powerups)
	const int offsets[4] = {184, 248, 376, 312};
	// Bit i of masks[a] stands for word i of array a; changes in words 0 and 15 give 0x8001. The
	// arrays go in the order of offsets, so ammo at 376 is sent before powerups at 312.
	int masks[4] = {};
	for (int a = 0; a < 4; a++)
		for (int i = 0; i < 16; i++)
			if (Word(&from, offsets[a] + 4 * i) != Word(&to, offsets[a] + 4 * i))
				masks[a] |= 1 << i;
	if (!(masks[0] | masks[1] | masks[2] | masks[3])) {
		put(m, 0, 1);
		return;
	}
	put(m, 1, 1);
	for (int a = 0; a < 4; a++) {
		put(m, masks[a] ? 1 : 0, 1);
		if (!masks[a])
			continue;
		// The mask tells the reader which values follow, lowest index first. Powerups travel as 32
		// bits, the other three arrays as their low 16 bits.
		put(m, masks[a], 16);
		for (int i = 0; i < 16; i++)
			if (masks[a] & (1 << i))
				put(m, Word(&to, offsets[a] + 4 * i), a == 3 ? 32 : 16);
	}
}

// A changed value that suits a field's width and kind.
int32_t RandomValue(std::mt19937 &rng, int bits)
{
	if (bits == 0) {
		// These sit on both sides of the choice of float form: -4096 and 4095 are the last values
		// that fit 13 bits, 4096 is the first that doesn't, and the fractions need the raw word.
		float choices[] = {0.0f, 3.0f, -4096.0f, 4095.0f, 4096.0f, 3.5f, -117.25f, 1e9f};
		// Two draws in three take a listed value; the rest are quarter steps from -2500 to
		// 2499.75, of which about one in four is whole.
		float f = rng() % 3 ? choices[rng() % 8] : float(int(rng() % 20000) - 10000) / 4.0f;
		int32_t w;
		memcpy(&w, &f, 4);
		return w;
	}
	int n = bits < 0 ? -bits : bits;
	// The value is cut to the row's width so it can survive the round trip. Width 32 is handled
	// apart because a shift by 32 is undefined.
	uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1);
	// A signed row is read back sign extended, so the value must be too: for width -8, 0xEC has
	// bit 7 set and becomes 0xFFFFFFEC, which is -20.
	if (bits < 0 && n < 32 && (v & (1u << (n - 1))))
		v |= ~0u << n;
	// One draw in four becomes zero so that the entity form's zero bit is used often.
	if (rng() % 4 == 0)
		v = 0;
	return int32_t(v);
}

// The count is an upper limit: a row can be drawn twice, and the new value can equal the old one.
// A count of 0 returns the base unchanged.
EntityState RandomEntity(std::mt19937 &rng, const EntityState &base, int changes)
{
	EntityState e = base;
	for (int i = 0; i < changes; i++) {
		const Row &r = kEntityRows[rng() % 51];
		SetWord(&e, r.offset, RandomValue(rng, r.bits));
	}
	return e;
}

PlayerState RandomPlayer(std::mt19937 &rng, const PlayerState &base, int changes)
{
	PlayerState p = base;
	for (int i = 0; i < changes; i++) {
		// About a third of the changes go to the arrays, which have no rows.
		if (rng() % 3 == 0) {
			int offsets[4] = {184, 248, 376, 312};
			int a = int(rng() % 4);
			// Stats, persistant and ammo values must fit a signed 16-bit number, since that is how
			// they are sent and read back; powerups may use all 32 bits.
			int32_t v = a == 3 ? int32_t(rng()) : int32_t(int16_t(rng()));
			SetWord(&p, offsets[a] + 4 * int(rng() % 16), v);
		} else {
			const Row &r = kPlayerRows[rng() % 48];
			SetWord(&p, r.offset, RandomValue(rng, r.bits));
		}
	}
	return p;
}

ConsoleVariable *Shownet()
{
	return Cvar_Get("cl_shownet", "0", CVAR_TEMP);
}

// Sets cl_shownet for one test and puts it back.
struct ShownetScope {
	// Taken in the initialiser, before the constructor's body overwrites the variable. The
	// destructor restores it also when a test leaves its scope early.
	int saved;
	explicit ShownetScope(int value) : saved(Shownet()->integer) { Shownet()->integer = value; }
	~ShownetScope() { Shownet()->integer = saved; }
};

TEST(DeltaTables, MatchThePublishedWireTables)
{
	// Compared index by index, since the wire carries no field names: a row's position is what
	// tells the reader which field a bit belongs to.
	for (int i = 0; i < 51; i++) {
		EXPECT_STREQ(entityStateFields[i].name, kEntityRows[i].name) << i;
		EXPECT_EQ(entityStateFields[i].offset, kEntityRows[i].offset) << kEntityRows[i].name;
		EXPECT_EQ(entityStateFields[i].bits, kEntityRows[i].bits) << kEntityRows[i].name;
	}
	for (int i = 0; i < 48; i++) {
		EXPECT_STREQ(playerStateFields[i].name, kPlayerRows[i].name) << i;
		EXPECT_EQ(playerStateFields[i].offset, kPlayerRows[i].offset) << kPlayerRows[i].name;
		EXPECT_EQ(playerStateFields[i].bits, kPlayerRows[i].bits) << kPlayerRows[i].name;
	}
}

// Worked by hand from the codes of 0 (01) and 1 (11011): number 4 is raw 00
// then the byte 1; not removed, changed; count 1; row 1 changed, not zero,
// 1 in 32 bits (bytes 1, 0, 0, 0).
TEST(DeltaEntity, HandWorkedBytes)
{
	EntityState from = {}, to = {};
	to.number = 4;
	to.pos.trTime = 1;
	Buffer b;
	MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
	// Each byte fills from its low bit. The first eight bits sent are 0 0 1 1 0 1 1 0, which is 4
	// + 8 + 32 + 64 = 0x6C.
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{0x6C, 0xF7, 0x5B, 0x05}));
	// 2 + 5 for the number, 2 flags, 5 for the count, 2 for the row's flags and 5 + 2 + 2 + 2 for
	// the four value bytes.
	EXPECT_EQ(b.msg.bitPosition, 27);
}

// count 1 (11011); row 1 changed, 1 in 32 bits with no zero bit; arrays
// unchanged (0).
TEST(DeltaPlayer, HandWorkedBytes)
{
	PlayerState to = {};
	to.commandTime = 1;
	Buffer b;
	// A null baseline counts as all zeros, so commandTime is the one changed row. The bits come to
	// 5 + 1 + 11 + 1 = 18.
	MSG_WriteDeltaPlayerstate(&b.msg, nullptr, &to);
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{0xFB, 0x56, 0x01}));
	EXPECT_EQ(b.msg.bitPosition, 18);
}

// 1 ms later (1, then 1 as 11011); changed; the key makes k = 1, so the new
// buttons 1 go out as 0 in 16 bits (01 01); every other field unchanged.
TEST(DeltaUsercmd, HandWorkedBytes)
{
	UserCommand from = {}, to = {};
	from.serverTime = 100;
	to.serverTime = 101;
	to.buttons = 1;
	Buffer b;
	// The k of 1 is the key 100 XORed with the new time 101, so a reader must decode the time
	// before it can decode the other fields.
	MSG_WriteDeltaUsercmdKey(&b.msg, 100, &from, &to);
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{0x77, 0xA0, 0x02}));
	// The time takes 1 + 5 bits and the changed flag 1; six unchanged fields cost a 0 each,
	// buttons 1 + 4, and one last unchanged field a 0.
	EXPECT_EQ(b.msg.bitPosition, 19);
	MSG_BeginReading(&b.msg);
	UserCommand back = {};
	MSG_ReadDeltaUsercmdKey(&b.msg, 100, &from, &back);
	EXPECT_EQ(back.serverTime, 101);
	EXPECT_EQ(back.buttons, 1);
}

TEST(DeltaEntity, MatchesTheTableEncoderAndRoundTrips)
{
	// A fixed seed makes each run draw the same records, so a failing round number can be run
	// again.
	std::mt19937 rng(1234);
	EntityState base = {};
	base.number = 17;
	for (int round = 0; round < 300; round++) {
		EntityState from = RandomEntity(rng, base, 6);
		EntityState to = RandomEntity(rng, from, 1 + int(rng() % 10));
		// Gives 0 to 1022, leaving out 1023, the number a removed entity reads as.
		to.number = int(rng() % 1023);
		Buffer ours, ref;
		MSG_WriteDeltaEntity(&ours.msg, &from, &to, true);
		RefEntity(&ref.msg, from, to);
		bool changed = false;
		for (const Row &r : kEntityRows)
			changed |= Word(&from, r.offset) != Word(&to, r.offset);
		// With no changed row the two sides differ by design: the forced engine call sends its
		// short unchanged form, RefEntity a count of 0.
		if (!changed)
			continue;   // (rare) nothing but the number changed
		ASSERT_EQ(ours.Bytes(), ref.Bytes()) << "round " << round;

		MSG_BeginReading(&ours.msg);
		int number = MSG_ReadBits(&ours.msg, 10);
		ASSERT_EQ(number, to.number);
		EntityState back;
		// Filled with junk so that a field the reader forgets to set fails the comparison of whole
		// records below.
		memset(&back, 0x5C, sizeof(back));
		MSG_ReadDeltaEntity(&ours.msg, &from, &back, number);
		// zero floats come back as +0.0
		for (const Row &r : kEntityRows)
			if (r.bits == 0 && AsFloat(Word(&to, r.offset)) == 0.0f)
				SetWord(&to, r.offset, 0);
		ASSERT_EQ(memcmp(&back, &to, sizeof(to)), 0) << "round " << round;
		// Both positions are a byte index plus one, so they are equal when the reader stops in the
		// byte where the writer did.
		ASSERT_EQ(ours.msg.readPosition, ours.msg.size);
	}
}

TEST(DeltaPlayer, MatchesTheTableEncoderAndRoundTrips)
{
	std::mt19937 rng(99);
	for (int round = 0; round < 300; round++) {
		PlayerState from = RandomPlayer(rng, PlayerState{}, 10);
		PlayerState to = RandomPlayer(rng, from, 1 + int(rng() % 12));
		// No row covers ping, so the reader's copy keeps the baseline's value. The expected record
		// is given that value before it is compared.
		to.ping = 77;   // not sent
		Buffer ours, ref;
		MSG_WriteDeltaPlayerstate(&ours.msg, &from, &to);
		RefPlayer(&ref.msg, from, to);
		ASSERT_EQ(ours.Bytes(), ref.Bytes()) << "round " << round;

		MSG_BeginReading(&ours.msg);
		PlayerState back;
		memset(&back, 0x5C, sizeof(back));
		MSG_ReadDeltaPlayerstate(&ours.msg, &from, &back);
		to.ping = from.ping;
		ASSERT_EQ(memcmp(&back, &to, sizeof(to)), 0) << "round " << round;
	}
}

// Readers that follow the published tables with the bit-at-a-time reader.
void RefReadEntity(msg_t *m, const EntityState &from, EntityState *to, int number)
{
	using bit_reference::ReadBits;
	// A 1 here means removed: the record becomes all zeros but for the number 1023, and neither
	// the baseline nor the number passed in is used.
	if (ReadBits(m, 1) == 1) {
		memset(to, 0, sizeof(*to));
		to->number = 1023;
		return;
	}
	*to = from;
	// Set after the copy, which brought in the baseline's number, and before the unchanged case
	// returns, so that case has the given number too.
	to->number = number;
	if (ReadBits(m, 1) == 0)
		return;
	int lc = ReadBits(m, 8) & 0xFF;
	// A read position past the size means the count itself came from beyond the data. It is
	// refused like a count above 51, before any row is read.
	if (lc > 51 || m->readPosition > m->size)
		Com_Error(ErrorDrop, "invalid entityState field count");
	for (int i = 0; i < lc; i++) {
		const Row &r = kEntityRows[i];
		if (!ReadBits(m, 1))
			continue;
		if (!ReadBits(m, 1))
			SetWord(to, r.offset, 0);
		else if (r.bits != 0)
			SetWord(to, r.offset, ReadBits(m, r.bits));
		else if (!ReadBits(m, 1)) {
			// Undoes the bias: 4099 becomes 3.0 and 0 becomes -4096.0.
			float f = float(ReadBits(m, 13) - 4096);
			int32_t w;
			memcpy(&w, &f, 4);
			SetWord(to, r.offset, w);
		} else
			SetWord(to, r.offset, ReadBits(m, 32));
	}
}

void RefReadPlayer(msg_t *m, const PlayerState &from, PlayerState *to)
{
	using bit_reference::ReadBits;
	*to = from;
	int lc = ReadBits(m, 8) & 0xFF;
	// A count read past the end is turned into -1, so a message that is cut short and one with too
	// large a count give the same error.
	if (m->readPosition > m->size)
		lc = -1;
	if (lc > 48 || lc < 0)
		Com_Error(ErrorDrop, "invalid playerState field count");
	for (int i = 0; i < lc; i++) {
		const Row &r = kPlayerRows[i];
		// A 0 bit leaves the baseline value that the copy above put there, as do the rows from lc
		// on.
		if (!ReadBits(m, 1))
			continue;
		if (r.bits != 0)
			SetWord(to, r.offset, ReadBits(m, r.bits));
		else if (!ReadBits(m, 1)) {
			float f = float(ReadBits(m, 13) - 4096);
			int32_t w;
			memcpy(&w, &f, 4);
			SetWord(to, r.offset, w);
		} else
			SetWord(to, r.offset, ReadBits(m, 32));
	}
	if (!ReadBits(m, 1))
		return;
	const int offsets[4] = {184, 248, 376, 312};
	for (int a = 0; a < 4; a++) {
		if (!ReadBits(m, 1))
			continue;
		const int mask = ReadBits(m, 16);
		for (int i = 0; i < 16; i++) {
			if (!(mask & (1 << i)))
				continue;
			// The cast restores the sign of the 16-bit arrays: 0xFFFB read from the wire becomes
			// -5.
			int v = a == 3 ? ReadBits(m, 32) : int16_t(ReadBits(m, 16));
			// An entry whose bits ran past the end is stored as -1 rather than as what the reader
			// made up. No error is raised, and the entries after it end up the same way.
			SetWord(to, offsets[a] + 4 * i, m->readPosition > m->size ? -1 : v);
		}
	}
}

// A snapshot-like stream, one player state then entities changed, removed,
// unchanged and forced, written by the engine and by the table encoders over
// the bit-at-a-time writer: the same array bytes, position, size and flag,
// also in arrays too small for the stream (the engine then writes field by
// field near the end). Read back by the engine and by the table readers over
// the bit-at-a-time reader, whole and cut short: the same records,
// positions and errors.
TEST(DeltaStream, MatchesTheBitByBitPathWrittenAndRead)
{
	std::mt19937 rng(4343);
	for (int round = 0; round < 120; round++) {
		// Every third round has room for just 40 to 439 bytes, which many of the streams overflow.
		const int capacity = round % 3 == 0 ? 40 + int(rng() % 400) : 16384;
		Buffer fast(capacity), slow(capacity);
		PlayerState pfrom = RandomPlayer(rng, PlayerState{}, 10);
		PlayerState pto = RandomPlayer(rng, pfrom, int(rng() % 12));
		std::vector<EntityState> from, to;
		std::vector<int> kind;   // 0 delta, 1 removed, 2 forced
		const int count = 1 + int(rng() % 40);
		for (int i = 0; i < count; i++) {
			EntityState f = RandomEntity(rng, EntityState{}, 8);
			// At most 39 * 7 = 273, which fits the ten bits of a number.
			f.number = i * 7;
			// Up to five changes, and sometimes none, so the unchanged case occurs with and
			// without force.
			EntityState t = RandomEntity(rng, f, int(rng() % 6));
			from.push_back(f);
			to.push_back(t);
			kind.push_back(rng() % 6 == 0 ? 1 : rng() % 5 == 0 ? 2 : 0);
		}
		// Tells which form the slow side must write: RefEntity for a change, the short form for a
		// forced unchanged entity, and nothing for an unchanged one that isn't forced.
		auto changed = [](const EntityState &a, const EntityState &b) {
			for (const Row &r : kEntityRows)
				if (Word(&a, r.offset) != Word(&b, r.offset))
					return true;
			return false;
		};

		MSG_WriteLong(&fast.msg, round);
		MSG_WriteDeltaPlayerstate(&fast.msg, &pfrom, &pto);
		bit_reference::WriteBits(&slow.msg, round, 32);
		RefPlayer(&slow.msg, pfrom, pto, bit_reference::WriteBits);
		for (int i = 0; i < count; i++) {
			if (kind[i] == 1) {
				MSG_WriteDeltaEntity(&fast.msg, &from[i], nullptr, true);
				// A removal is the baseline's number and a 1 bit, with no fields after it.
				bit_reference::WriteBits(&slow.msg, from[i].number, 10);
				bit_reference::WriteBits(&slow.msg, 1, 1);
			} else {
				MSG_WriteDeltaEntity(&fast.msg, &from[i], &to[i], kind[i] == 2);
				if (changed(from[i], to[i])) {
					RefEntity(&slow.msg, from[i], to[i], bit_reference::WriteBits);
				} else if (kind[i] == 2) {
					// The short form: the number, 0 for not removed, 0 for unchanged.
					bit_reference::WriteBits(&slow.msg, to[i].number, 10);
					bit_reference::WriteBits(&slow.msg, 0, 1);
					bit_reference::WriteBits(&slow.msg, 0, 1);
				}
			}
			// Checked after each entity, so a failure names the first one where the two streams
			// part. Position, size and flag come before the bytes because they say more about the
			// cause.
			ASSERT_EQ(fast.msg.bitPosition, slow.msg.bitPosition) << round << "/" << i;
			ASSERT_EQ(fast.msg.size, slow.msg.size) << round << "/" << i;
			ASSERT_EQ(fast.msg.overflowed, slow.msg.overflowed) << round << "/" << i;
			ASSERT_EQ(fast.storage, slow.storage) << round << "/" << i;
		}
		// Ends the list with the number no entity here uses. The loops below go by count and leave
		// it unread.
		MSG_WriteBits(&fast.msg, 1023, 10);
		bit_reference::WriteBits(&slow.msg, 1023, 10);
		ASSERT_EQ(fast.storage, slow.storage) << round;

		for (int cut : {0, 1, 2}) {
			// Both copies read the same array, but each has its own size and positions, so one
			// reader cannot disturb the other.
			msg_t a = fast.msg, b = fast.msg;
			// Cuts 1 and 2 are two separate random lengths from 0 to the full size; cut 0 reads
			// the whole stream.
			if (cut)
				a.size = b.size = int(rng() % uint32_t(fast.msg.size + 1));
			MSG_BeginReading(&a);
			MSG_BeginReading(&b);
			std::vector<EntityState> gotA, gotB;
			PlayerState psA{}, psB{};
			// A drop error ends the reading early, so gotA then has just the entities finished
			// before it. Equal texts and equal counts mean both readers gave up at the same
			// record.
			std::string errA = DropMessage([&] {
				MSG_ReadLong(&a);
				MSG_ReadDeltaPlayerstate(&a, &pfrom, &psA);
				for (int i = 0; i < count; i++) {
					EntityState e;
					memset(&e, 0x5C, sizeof(e));
					// The number is an argument, so its ten bits are read before the call starts
					// on the rest of the record.
					MSG_ReadDeltaEntity(&a, &from[i], &e, MSG_ReadBits(&a, 10));
					gotA.push_back(e);
				}
			});
			std::string errB = DropMessage([&] {
				bit_reference::ReadBits(&b, 32);
				RefReadPlayer(&b, pfrom, &psB);
				for (int i = 0; i < count; i++) {
					EntityState e;
					memset(&e, 0x5C, sizeof(e));
					RefReadEntity(&b, from[i], &e, bit_reference::ReadBits(&b, 10));
					gotB.push_back(e);
				}
			});
			ASSERT_EQ(errA, errB) << round << " cut " << cut;
			ASSERT_EQ(memcmp(&psA, &psB, sizeof(psA)), 0) << round << " cut " << cut;
			ASSERT_EQ(gotA.size(), gotB.size()) << round << " cut " << cut;
			for (size_t i = 0; i < gotA.size(); i++)
				ASSERT_EQ(memcmp(&gotA[i], &gotB[i], sizeof(EntityState)), 0) << round << " cut " << cut << " " << i;
			ASSERT_EQ(a.bitPosition, b.bitPosition);
			ASSERT_EQ(a.readPosition, b.readPosition);
		}
	}
}

// Records with every field changed to words whose bytes all have the
// longest code, written until the array is full, at every capacity: where
// the engine stops writing whole records and starts refusing fields, it
// must do exactly what the bit-at-a-time path does.
TEST(DeltaStream, LongestRecordsUpToTheEndOfTheArray)
{
	// Strictly greater keeps the first of several symbols that share the longest code.
	int longest = 0, longestLength = 0;
	for (int s = 0; s < 256; s++) {
		if (bit_reference::CodeLength(s) > longestLength) {
			longestLength = bit_reference::CodeLength(s);
			longest = s;
		}
	}
	// The multiplication repeats the byte four times: 0x12 would become 0x12121212. A 32-bit field
	// then costs four of the longest codes.
	const int32_t word = int32_t(uint32_t(longest) * 0x01010101u);
	EntityState from = {}, to = {};
	for (const Row &r : kEntityRows)
		SetWord(&to, r.offset, word);
	PlayerState pfrom = {}, pto = {};
	for (const Row &r : kPlayerRows)
		SetWord(&pto, r.offset, word);
	// Powerups are the array sent in 32 bits, so filling them adds the most bits. The other arrays
	// stay unchanged and cost one 0 bit each.
	for (int i = 0; i < 16; i++)
		SetWord(&pto, 312 + 4 * i, word);
	// Steps of 3 from 8 to 1397 move the end of the array to many different places within a
	// record.
	for (int capacity = 8; capacity < 1400; capacity += 3) {
		Buffer fast(capacity), slow(capacity);
		for (int i = 0; i < 6; i++) {
			// Both records get the number so that it is never the difference between them; each
			// pass appends one entity and one player state to the same two messages.
			to.number = from.number = 100 + i;
			MSG_WriteDeltaEntity(&fast.msg, &from, &to, false);
			RefEntity(&slow.msg, from, to, bit_reference::WriteBits);
			MSG_WriteDeltaPlayerstate(&fast.msg, &pfrom, &pto);
			RefPlayer(&slow.msg, pfrom, pto, bit_reference::WriteBits);
			ASSERT_EQ(fast.msg.bitPosition, slow.msg.bitPosition) << capacity << "/" << i;
			ASSERT_EQ(fast.msg.size, slow.msg.size) << capacity << "/" << i;
			ASSERT_EQ(fast.msg.overflowed, slow.msg.overflowed) << capacity << "/" << i;
			ASSERT_EQ(fast.storage, slow.storage) << capacity << "/" << i;
		}
	}
}

TEST(DeltaEntity, IdenticalStatesCostNothingOrTwelveBits)
{
	EntityState e = {};
	e.number = 300;
	e.origin[0] = 5;
	Buffer b;
	MSG_WriteDeltaEntity(&b.msg, &e, &e, false);
	// Without force, equal states write nothing at all, not even the number.
	EXPECT_EQ(b.msg.bitPosition, 0);
	EXPECT_EQ(b.msg.size, 0);
	MSG_WriteDeltaEntity(&b.msg, &e, &e, true);
	Buffer ref;
	// The twelve bits are nominal. The number 300 is two raw bits and then the code of 300 >> 2 =
	// 75, so the length is compared with these three writes and not with 12.
	MSG_WriteBits(&ref.msg, 300, 10);
	MSG_WriteBits(&ref.msg, 0, 1);
	MSG_WriteBits(&ref.msg, 0, 1);
	EXPECT_EQ(b.Bytes(), ref.Bytes());
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 10), 300);
	EntityState back = {};
	MSG_ReadDeltaEntity(&b.msg, &e, &back, 300);
	EXPECT_EQ(memcmp(&back, &e, sizeof(e)), 0);
	EXPECT_EQ(b.msg.bitPosition, ref.msg.bitPosition);
}

TEST(DeltaEntity, OnlyTheLastRowChanged)
{
	EntityState from = {}, to = {};
	// The frame is row 51, the last, so the 50 rows before it must each cost a 0 bit.
	to.frame = 1;
	Buffer b;
	MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 10), 0);
	// The first bit on the wire is the low one, so 0 then 1 reads as 2.
	EXPECT_EQ(MSG_ReadBits(&b.msg, 2), 2);   // not removed, changed
	EXPECT_EQ(MSG_ReadByte(&b.msg), 51);
	for (int i = 0; i < 50; i++)
		ASSERT_EQ(MSG_ReadBits(&b.msg, 1), 0);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 1);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 1);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 16), 1);
}

// The fields an entity's float change puts on the wire, read back one by one
// as (value, width) pairs after the row's change bit.
std::vector<std::pair<int, int>> EntityFloatFields(float value)
{
	EntityState from = {}, to = {};
	// The word is a very large float that equals none of the tested values. Over a zero baseline,
	// 0.0 would not be a change and nothing would be written.
	SetWord(&from, 92, 0x7F000000);   // origin[0], row 25: 0.0 is a change too
	to.origin[0] = value;
	Buffer b;
	MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 10), 0);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 2), 2);
	EXPECT_EQ(MSG_ReadByte(&b.msg), 25);
	for (int i = 0; i < 24; i++)
		EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 1);
	std::vector<std::pair<int, int>> out;
	int nonzero = MSG_ReadBits(&b.msg, 1);
	out.emplace_back(nonzero, 1);
	if (nonzero) {
		int full = MSG_ReadBits(&b.msg, 1);
		out.emplace_back(full, 1);
		int width = full ? 32 : 13;
		out.emplace_back(MSG_ReadBits(&b.msg, width), width);
	}
	// No bits beyond the expected fields: origin[0] was the last row sent.
	EXPECT_EQ(b.msg.readPosition, b.msg.size);
	return out;
}

int Bits(float f)
{
	int32_t w;
	memcpy(&w, &f, 4);
	return w;
}

TEST(DeltaFloat, FormsOfAnEntityFloat)
{
	using F = std::vector<std::pair<int, int>>;
	EXPECT_EQ(EntityFloatFields(3.0f), (F{{1, 1}, {0, 1}, {4099, 13}}));
	EXPECT_EQ(EntityFloatFields(3.5f), (F{{1, 1}, {1, 1}, {Bits(3.5f), 32}}));
	EXPECT_EQ(EntityFloatFields(0.0f), (F{{0, 1}}));
	// The word of -0.0 is not zero, but as a float it equals 0.0, so it costs one bit and loses
	// its sign.
	EXPECT_EQ(EntityFloatFields(-0.0f), (F{{0, 1}}));
	EXPECT_EQ(EntityFloatFields(4096.0f), (F{{1, 1}, {1, 1}, {Bits(4096.0f), 32}}));
	EXPECT_EQ(EntityFloatFields(4095.0f), (F{{1, 1}, {0, 1}, {8191, 13}}));
	EXPECT_EQ(EntityFloatFields(-4096.0f), (F{{1, 1}, {0, 1}, {0, 13}}));
	EXPECT_EQ(EntityFloatFields(-4097.0f), (F{{1, 1}, {1, 1}, {Bits(-4097.0f), 32}}));
	// Entry 1 is the form flag, here the 32-bit one. The value itself is not compared.
	EXPECT_EQ(EntityFloatFields(NAN)[1], (std::pair<int, int>{1, 1}));
}

TEST(DeltaPlayer, FloatsHaveNoZeroBitAndUnchangedArraysCostOneBit)
{
	// 0.0 is in the list because an entity would send it as one bit; here it takes the 13-bit
	// form, as 4096.
	for (float v : {3.0f, 0.0f}) {
		PlayerState from = {}, to = {};
		SetWord(&from, 20, 0x7F000000);
		to.origin[0] = v;
		Buffer b;
		MSG_WriteDeltaPlayerstate(&b.msg, &from, &to);
		MSG_BeginReading(&b.msg);
		// The count is 2 because origin[0] is the second player row.
		EXPECT_EQ(MSG_ReadByte(&b.msg), 2);
		EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);   // commandTime unchanged
		EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 1);
		EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);   // 13-bit form
		EXPECT_EQ(MSG_ReadBits(&b.msg, 13), int(v) + 4096);
		EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);   // arrays
		EXPECT_EQ(b.msg.readPosition, b.msg.size);
	}
}

TEST(DeltaEntity, RemovalReadsAsNumberNoneAndZeros)
{
	EntityState from = {};
	from.number = 9;
	from.origin[1] = 4;
	Buffer b;
	// A null new state means removal, and the number is taken from the baseline.
	MSG_WriteDeltaEntity(&b.msg, &from, nullptr, false);
	MSG_WriteDeltaEntity(&b.msg, nullptr, nullptr, false);   // writes nothing
	MSG_BeginReading(&b.msg);
	int n = MSG_ReadBits(&b.msg, 10);
	EXPECT_EQ(n, 9);
	EntityState to;
	// Nonzero junk, so the comparison with a zeroed record proves that the reader cleared all of
	// it.
	memset(&to, 0x33, sizeof(to));
	MSG_ReadDeltaEntity(&b.msg, &from, &to, n);
	EXPECT_EQ(to.number, EntityNumberNone);
	EntityState zero = {};
	zero.number = EntityNumberNone;
	EXPECT_EQ(memcmp(&to, &zero, sizeof(to)), 0);
	EXPECT_EQ(b.msg.readPosition, b.msg.size);
}

TEST(DeltaEntity, AMissingBaselineIsAllZero)
{
	EntityState to = {}, zero = {};
	to.number = 4;
	to.pos.trTime = 1;
	Buffer a, b;
	MSG_WriteDeltaEntity(&a.msg, nullptr, &to, false);
	MSG_WriteDeltaEntity(&b.msg, &zero, &to, false);
	EXPECT_EQ(a.Bytes(), b.Bytes());
	MSG_BeginReading(&a.msg);
	EntityState back;
	MSG_ReadDeltaEntity(&a.msg, nullptr, &back, MSG_ReadBits(&a.msg, 10));
	EXPECT_EQ(memcmp(&back, &to, sizeof(to)), 0);

	UserCommand cmd = {};
	cmd.serverTime = 5000;
	cmd.weapon = 3;
	Buffer c;
	MSG_WriteDeltaUsercmdKey(&c.msg, 1, nullptr, &cmd);
	MSG_BeginReading(&c.msg);
	// Left unset on purpose: with a null baseline the reader must fill every byte that is compared
	// below.
	UserCommand cmdBack;
	MSG_ReadDeltaUsercmdKey(&c.msg, 1, nullptr, &cmdBack);
	EXPECT_EQ(memcmp(&cmdBack, &cmd, sizeof(cmd)), 0);
}

TEST(DeltaEntity, UnchangedReadCopiesWithTheGivenNumber)
{
	EntityState from = {};
	from.number = 9;
	from.eType = 3;
	Buffer b;
	// Two 0 bits, not removed and not changed. The number is not in this message because the
	// caller passes it in.
	MSG_WriteBits(&b.msg, 0, 2);
	MSG_BeginReading(&b.msg);
	EntityState to = {};
	MSG_ReadDeltaEntity(&b.msg, &from, &to, 12);
	EXPECT_EQ(to.number, 12);
	EXPECT_EQ(to.eType, 3);
}

TEST(DeltaErrors, BadCountsAndNumbersAreDropErrors)
{
	EntityState e = {}, out = {};
	PlayerState p = {};
	{
		Buffer b;
		MSG_WriteBits(&b.msg, 2, 2);   // not removed, changed
		// One more than the 51 rows of the table.
		MSG_WriteByte(&b.msg, 52);
		MSG_BeginReading(&b.msg);
		EXPECT_EQ(DropMessage([&] { MSG_ReadDeltaEntity(&b.msg, &e, &out, 1); }), "invalid entityState field count");
	}
	{
		Buffer b;
		MSG_WriteBits(&b.msg, 2, 2);   // the count is missing
		MSG_BeginReading(&b.msg);
		EXPECT_EQ(DropMessage([&] { MSG_ReadDeltaEntity(&b.msg, &e, &out, 1); }), "invalid entityState field count");
	}
	{
		Buffer b;
		MSG_WriteByte(&b.msg, 49);
		MSG_BeginReading(&b.msg);
		EXPECT_EQ(DropMessage([&] { MSG_ReadDeltaPlayerstate(&b.msg, &p, &p); }), "invalid playerState field count");
	}
	{
		Buffer b;
		// The buffer is empty, yet the error is about the number, so the number is checked before
		// anything is read. The ten-bit range ends at 1023.
		EXPECT_EQ(DropMessage([&] { MSG_ReadDeltaEntity(&b.msg, &e, &out, 1024); }), "Bad delta entity number: 1024");
		EntityState bad = {};
		bad.number = 1024;
		bad.eType = 1;
		EXPECT_EQ(DropMessage([&] { MSG_WriteDeltaEntity(&b.msg, &e, &bad, false); }),
			"MSG_WriteDeltaEntity: Bad entity number: 1024");
		bad.number = -1;
		EXPECT_EQ(DropMessage([&] { MSG_WriteDeltaEntity(&b.msg, &e, &bad, false); }),
			"MSG_WriteDeltaEntity: Bad entity number: -1");
		// Both refused writes left the message as it was, with no half-written record.
		EXPECT_EQ(b.msg.size, 0);
	}
}

TEST(DeltaPlayer, ArrayEntriesPastTheEndBecomeMinusOne)
{
	Buffer b;
	// A count of 0: no rows follow, and the arrays come next.
	MSG_WriteByte(&b.msg, 0);
	MSG_WriteBits(&b.msg, 1, 1);       // arrays changed
	MSG_WriteBits(&b.msg, 1, 1);       // stats
	// Bits 0 and 15 announce two values, but just one is written. The reader stores it, then runs
	// past the end on the second.
	MSG_WriteBits(&b.msg, 0x8001, 16);
	MSG_WriteShort(&b.msg, -5);        // stats[0]; stats[15] never arrives
	MSG_BeginReading(&b.msg);
	PlayerState from = {}, to;
	MSG_ReadDeltaPlayerstate(&b.msg, &from, &to);
	EXPECT_EQ(to.stats[0], -5);
	EXPECT_EQ(to.stats[15], -1);
	// An entry whose mask bit is clear keeps the baseline's 0 even though the message ended early.
	EXPECT_EQ(to.stats[1], 0);
}

TEST(DeltaPlayer, SignedRowsAndArraysComeBackSigned)
{
	PlayerState to = {};
	// These rows have the negative widths -16 and -8. Read without sign extension, -20 in 8 bits
	// would come back as 236.
	to.weaponTime = -300;
	to.viewheight = -20;
	to.stats[3] = -2;
	to.ammo[15] = 32767;
	to.powerups[2] = int32_t(0x80000001);
	Buffer b;
	MSG_WriteDeltaPlayerstate(&b.msg, nullptr, &to);
	MSG_BeginReading(&b.msg);
	PlayerState back;
	MSG_ReadDeltaPlayerstate(&b.msg, nullptr, &back);
	EXPECT_EQ(memcmp(&back, &to, sizeof(to)), 0);
}

TEST(DeltaUsercmd, TimeFormsAndUnchangedCost)
{
	UserCommand from = {}, to = {};
	from.serverTime = 1000;
	to = from;
	Buffer b;
	MSG_WriteDeltaUsercmdKey(&b.msg, 5, &from, &to);
	EXPECT_EQ(b.msg.bitPosition, 1 + 2 + 1);   // 1, the code of 0, 0
	const int sameTime = b.msg.bitPosition;
	// A step of 300 doesn't fit the 8-bit form, so the time goes out whole.
	to.serverTime = 1300;
	MSG_WriteDeltaUsercmdKey(&b.msg, 5, &from, &to);
	// A step of -1 cut to 8 bits would be 255 and would read back as 1255.
	to.serverTime = 999;   // backwards: the full form, not a wrapped 8-bit step
	MSG_WriteDeltaUsercmdKey(&b.msg, 5, &from, &to);
	MSG_BeginReading(&b.msg);
	UserCommand back = {};
	MSG_ReadDeltaUsercmdKey(&b.msg, 5, &from, &back);
	EXPECT_EQ(back.serverTime, 1000);
	// The first command ends exactly where its writer stopped, so the next reads start on the
	// second one.
	EXPECT_EQ(b.msg.bitPosition, sameTime);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);   // 32-bit form
	EXPECT_EQ(MSG_ReadBits(&b.msg, 32), 1300);
	// The second command's changed bit. Reading it by hand leaves the message at the start of the
	// third.
	EXPECT_EQ(MSG_ReadBits(&b.msg, 1), 0);
	MSG_ReadDeltaUsercmdKey(&b.msg, 5, &from, &back);
	EXPECT_EQ(back.serverTime, 999);
}

TEST(DeltaUsercmd, KeyedRoundTripAndTheMoveOfMinus128)
{
	std::mt19937 rng(5);
	UserCommand from = {};
	for (int i = 0; i < 200; i++) {
		UserCommand to = from;
		// Steps of 0 to 399 cover both the 8-bit and the 32-bit time forms.
		to.serverTime += int(rng() % 400);
		if (rng() % 2)
			to.angles[rng() % 3] = int(rng() % 65536);
		if (rng() % 2)
			to.buttons = int(rng() % 65536);
		if (rng() % 2)
			to.weapon = uint8_t(rng());
		// Draws -127 to 127. The value -128 is left out because it does not survive the round
		// trip, as the end of this test shows.
		if (rng() % 2)
			to.forwardMove = int8_t(int(rng() % 255) - 127);
		if (rng() % 3 == 0)
			to.rightMove = int8_t(int(rng() % 255) - 127);
		const int key = int(rng());
		Buffer b;
		MSG_WriteDeltaUsercmdKey(&b.msg, key, &from, &to);
		MSG_BeginReading(&b.msg);
		UserCommand back = {};
		MSG_ReadDeltaUsercmdKey(&b.msg, key, &from, &back);
		ASSERT_EQ(memcmp(&back, &to, sizeof(to)), 0) << i;
		// Each command is the baseline of the next, so the fields a round leaves alone are mostly
		// nonzero.
		from = to;
	}
	UserCommand to = from;
	to.upMove = -128;
	Buffer b;
	MSG_WriteDeltaUsercmdKey(&b.msg, 77, &from, &to);
	MSG_BeginReading(&b.msg);
	UserCommand back = {};
	MSG_ReadDeltaUsercmdKey(&b.msg, 77, &from, &back);
	// The one move value that changes on the wire: -128 is read as -127.
	EXPECT_EQ(back.upMove, -127);
}

TEST(DeltaSingle, FieldCoders)
{
	Buffer b;
	// Each coder writes an unchanged value, then a changed one. The reads below must keep this
	// order and use the same old value, width and key, since the message carries none of these.
	MSG_WriteDelta(&b.msg, 5, 5, 8);
	MSG_WriteDelta(&b.msg, 5, 6, 8);
	MSG_WriteDeltaFloat(&b.msg, 1.5f, 1.5f);
	MSG_WriteDeltaFloat(&b.msg, 1.5f, -2.25f);
	MSG_WriteDeltaKey(&b.msg, 0x1234, 7, 7, 16);
	MSG_WriteDeltaKey(&b.msg, 0x1234, 7, 9, 16);
	MSG_WriteDeltaKeyFloat(&b.msg, 0x1234, 1.0f, 1.0f);
	MSG_WriteDeltaKeyFloat(&b.msg, 0x1234, 1.0f, 8.5f);
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadDelta(&b.msg, 5, 8), 5);
	EXPECT_EQ(MSG_ReadDelta(&b.msg, 5, 8), 6);
	EXPECT_EQ(MSG_ReadDeltaFloat(&b.msg, 1.5f), 1.5f);
	EXPECT_EQ(MSG_ReadDeltaFloat(&b.msg, 1.5f), -2.25f);
	EXPECT_EQ(MSG_ReadDeltaKey(&b.msg, 0x1234, 7, 16), 7);
	EXPECT_EQ(MSG_ReadDeltaKey(&b.msg, 0x1234, 7, 16), 9);
	EXPECT_EQ(MSG_ReadDeltaKeyFloat(&b.msg, 0x1234, 1.0f), 1.0f);
	EXPECT_EQ(MSG_ReadDeltaKeyFloat(&b.msg, 0x1234, 1.0f), 8.5f);
	// the key travels XORed in: the raw bits are 9 ^ 0x1234
	Buffer c;
	MSG_WriteDeltaKey(&c.msg, 0x1234, 7, 9, 16);
	MSG_BeginReading(&c.msg);
	EXPECT_EQ(MSG_ReadBits(&c.msg, 1), 1);
	EXPECT_EQ(MSG_ReadBits(&c.msg, 16), 9 ^ 0x1234);
}

// The key covers only the field's own width, whatever the width.
TEST(DeltaSingle, KeyedFieldsKeepTheirWidth)
{
	const int key = int(0xA5C3F00Fu);
	for (int bits : {1, 7, 8, 16, 17, 31, 32}) {
		// Width 32 is a case of its own because shifting by 32 is undefined.
		const uint32_t mask = bits == 32 ? ~0u : (1u << bits) - 1;
		// The constant's lowest bit is set, so the value differs from the old value 0 at each
		// width, even at 1, and is really sent.
		const int value = int(0x6B2D9E47u & mask);
		Buffer b;
		MSG_WriteDeltaKey(&b.msg, key, 0, value, bits);
		MSG_BeginReading(&b.msg);
		EXPECT_EQ(MSG_ReadDeltaKey(&b.msg, key, 0, bits), value) << bits;
	}
}

TEST(DeltaTrace, EntityAndPlayerTraces)
{
	EntityState from = {}, to = {};
	to.number = 4;
	to.pos.trTime = 1;
	PlayerState pto = {};
	pto.commandTime = 1;
	pto.stats[0] = 1;
	Buffer b;
	MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
	MSG_WriteDeltaEntity(&b.msg, &to, nullptr, false);
	// Marks where the player state starts, so the expected bit count is measured from the writer
	// and not fixed by hand.
	const int playerStart = b.msg.bitPosition;
	MSG_WriteDeltaPlayerstate(&b.msg, nullptr, &pto);
	const std::string playerBits = " (" + std::to_string(b.msg.bitPosition - playerStart) + " bits)\n";

	// Reads the same three records again from the start for each setting. The scope restores
	// cl_shownet once the text has been returned.
	auto run = [&](int shownet) {
		ShownetScope scope(shownet);
		test_support::PrintCapture capture;
		MSG_BeginReading(&b.msg);
		EntityState e;
		PlayerState p;
		MSG_ReadDeltaEntity(&b.msg, &from, &e, MSG_ReadBits(&b.msg, 10));
		MSG_ReadDeltaEntity(&b.msg, &to, &e, MSG_ReadBits(&b.msg, 10));
		MSG_ReadDeltaPlayerstate(&b.msg, nullptr, &p);
		return capture.Text();
	};
	EXPECT_EQ(run(0), "");
	EXPECT_EQ(run(1), "");
	// the body's bits (20 here) and the number's nominal 10
	const std::string entity = "  2: #4   pos.trTime:1  (30 bits)\n  5: #4   remove\n";
	// The leading numbers agree with the byte read position: 14 bits in, after the count, gives
	// (14 >> 3) + 1 = 2; 35 bits in, after the removal bit, gives 5.
	EXPECT_EQ(run(-1), entity);
	const std::string player = "  5: playerstate commandTime:1 ";
	// The settings -1 and -2 each pick one kind of record, entities or player states, while 2
	// prints both.
	EXPECT_EQ(run(-2), player + playerBits);
	EXPECT_EQ(run(2), entity + player + playerBits);
	// At 4 the changed array is named as well, before the closing bit count.
	EXPECT_EQ(run(4), entity + player + "PS_STATS " + playerBits);
}

} // namespace
