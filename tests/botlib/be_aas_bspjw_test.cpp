// The map's entity list and its typed lookups, and the engine queries.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "aas_fixture.h"

using namespace botlib_harness;

namespace {

// Every test fills the global entity list through Parse, and the list is dropped here before the
// base fixture is torn down.
class BspEntityTest : public BotLibTest {
protected:
	void TearDown() override
	{
		AAS_DumpBSPData();
		BotLibTest::TearDown();
	}
	void Parse(const std::string &text)
	{
		Harness().entityText = text;
		// Old messages go before the load, so a test that reads the prints sees what this text
		// caused. The load returns 0 for malformed text too, so the assertion below does not tell
		// good text from bad.
		Harness().prints.clear();
		ASSERT_EQ(AAS_LoadBSPFile(), 0);
	}
};

} // namespace

TEST_F(BspEntityTest, EntitiesAreNumberedFromOneAndWalkedInOrder)
{
	Parse("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"light\" \"light\" \"300\" }");
	EXPECT_EQ(bspworld.loaded, 1);
	// The count includes the unused slot 0: two entities give 3, and the valid numbers run from 1
	// to numentities - 1.
	EXPECT_EQ(bspworld.numentities, 3);
	EXPECT_EQ(be->AAS_NextBSPEntity(0), 1);
	EXPECT_EQ(be->AAS_NextBSPEntity(1), 2);
	EXPECT_EQ(be->AAS_NextBSPEntity(2), 0);
	EXPECT_EQ(be->AAS_NextBSPEntity(-1), 0);
	// 0 is the end of the walk and also the answer for a bad start. Adding one to INT_MAX before
	// the range check would overflow.
	EXPECT_EQ(be->AAS_NextBSPEntity(INT_MAX), 0);
	char value[32];
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(2, "classname", value, sizeof(value)), 1);
	EXPECT_STREQ(value, "light");
	// keys compare exactly
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(2, "ClassName", value, sizeof(value)), 0);
	// The buffer still held "light" from the lookup above, so a miss has to empty it.
	EXPECT_STREQ(value, "");
}

TEST_F(BspEntityTest, LookupsReadAndConvertValues)
{
	Parse("{ \"s\" \"abcdef\" \"v2\" \"1.5 -2\" \"i\" \"12abc\" \"f\" \"0.25\" \"k\" \"first\" \"k\" \"second\" "
		"\"big\" \"99999999999\" \"neg\" \"-99999999999\" \"huge\" \"1e300\" \"hv\" \"1e300 -1e300 5\" }");
	char small[4];
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "s", small, sizeof(small)), 1);
	// Four bytes hold three characters and the terminator. A cut value still counts as found.
	EXPECT_STREQ(small, "abc");
	char value[32];
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "k", value, sizeof(value)), 1);
	// With a key given twice, the later pair wins.
	EXPECT_STREQ(value, "second");

	struct VecCase {
		const char *key;
		int found;
		vec3_t v;
	};
	const VecCase vecs[] = {
		{"v2", 1, {1.5f, -2.0f, 0.0f}},
		{"absent", 0, {0, 0, 0}},
		{"hv", 1, {HUGE_VALF, -HUGE_VALF, 5.0f}},
	};
	for (const VecCase &c : vecs) {
		SCOPED_TRACE(c.key);
		// The sevens show that all three components are written: "1.5 -2" has no third number and
		// gives 0 there, and an absent key gives 0 throughout.
		vec3_t v = {7, 7, 7};
		EXPECT_EQ(be->AAS_VectorForBSPEpairKey(1, c.key, v), c.found);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(v[i], c.v[i]);
	}
	struct IntCase {
		const char *key;
		int found, value;
	};
	// "12abc" converts up to the first non-digit, and "abcdef" gives 0 but is still found, so only
	// the return value tells it from an absent key. Numbers past the int range stop at its ends.
	const IntCase ints[] = {{"i", 1, 12}, {"s", 1, 0}, {"absent", 0, 0}, {"big", 1, INT_MAX}, {"neg", 1, INT_MIN}};
	for (const IntCase &c : ints) {
		SCOPED_TRACE(c.key);
		int v = 7;
		EXPECT_EQ(be->AAS_IntForBSPEpairKey(1, c.key, &v), c.found);
		EXPECT_EQ(v, c.value);
	}
	float f = 7;
	EXPECT_EQ(be->AAS_FloatForBSPEpairKey(1, "f", &f), 1);
	EXPECT_EQ(f, 0.25f);
	EXPECT_EQ(be->AAS_FloatForBSPEpairKey(1, "huge", &f), 1);
	// 1e300 fits a double but not a float, so the stored value becomes infinity.
	EXPECT_EQ(f, HUGE_VALF);
	EXPECT_EQ(be->AAS_FloatForBSPEpairKey(1, "absent", &f), 0);
	EXPECT_EQ(f, 0.0f);
}

TEST_F(BspEntityTest, EntitiesOutOfRangeAreRefusedByEveryLookup)
{
	Parse("{ \"a\" \"1\" }");
	// Entity 1 is the only one, so 0 and 2 are its nearest invalid neighbours.
	for (int ent : {0, 2, -1, INT_MIN, INT_MAX}) {
		SCOPED_TRACE(ent);
		Harness().prints.clear();
		// The outputs start non-zero, so the checks below prove that a refused lookup clears them.
		char value[8] = "x";
		vec3_t v = {1, 1, 1};
		float f = 1;
		int i = 1;
		EXPECT_EQ(be->AAS_ValueForBSPEpairKey(ent, "a", value, sizeof(value)), 0);
		EXPECT_STREQ(value, "");
		EXPECT_EQ(be->AAS_VectorForBSPEpairKey(ent, "a", v), 0);
		EXPECT_EQ(v[0], 0.0f);
		EXPECT_EQ(be->AAS_FloatForBSPEpairKey(ent, "a", &f), 0);
		EXPECT_EQ(f, 0.0f);
		EXPECT_EQ(be->AAS_IntForBSPEpairKey(ent, "a", &i), 0);
		EXPECT_EQ(i, 0);
		std::string once = "bsp entity out of range\n";
		// One message for each of the four lookups: a typed lookup that reported the same bad
		// number twice would fail here.
		EXPECT_EQ(PrintedOfType(BotPrintMessage), once + once + once + once);
	}
	// a buffer of no size is never written
	for (int size : {0, -1, INT_MIN}) {
		char value[4] = "xyz";
		// Entity 1 does have the key "a", so the 0 comes from the size alone. Not even a
		// terminator may be stored.
		EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "a", value, size), 0);
		EXPECT_STREQ(value, "xyz") << size;
	}
}

TEST_F(BspEntityTest, MalformedTextsLeaveNoEntities)
{
	struct Case {
		const char *text;
		const char *error;
	};
	// The second text breaks off after a complete first entity, which must be discarded as well.
	const Case cases[] = {
		{"{ \"a\" \"b\"", "file entdata, line 1: missing }\n"},
		{"{ \"a\" \"b\" }\n( \"a\" \"b\" }", "file entdata, line 2: invalid (\n"},
		{"{ a \"b\" }", "file entdata, line 1: invalid a\n"},
		{"{ \"a\" 12 }", "file entdata, line 1: expected a string, found 12\n"},
		{"{ \"a\" }", "file entdata, line 1: expected a string, found }\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Parse(c.text);
		// A failed parse leaves 0, while the empty text below leaves 1, the count with just slot 0
		// in it.
		EXPECT_EQ(bspworld.numentities, 0);
		EXPECT_EQ(be->AAS_NextBSPEntity(0), 0);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.error);
	}
	// an empty text and escapes: no entities, and backslashes kept as they are
	Parse("");
	EXPECT_EQ(bspworld.numentities, 1);
	// The doubled backslash puts a backslash and an n into the text, so the value has four
	// characters and no line break. A line break between two pairs of an entity is accepted.
	Parse("{ \"path\" \"a\\nb\" \"x\" \"1\"\n\"y\" \"2\" }");
	char value[8];
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "path", value, sizeof(value)), 1);
	EXPECT_STREQ(value, "a\\nb");
}

TEST_F(BspEntityTest, AtMost2047EntitiesAreKept)
{
	// Each entity stores its own number under "n", so the last one kept can be recognised.
	std::string text;
	for (int i = 0; i < 2100; i++)
		text += "{ \"n\" \"" + std::to_string(i + 1) + "\" }\n";
	Parse(text);
	EXPECT_EQ(bspworld.numentities, MAX_BSPENTITIES);
	// 53 of the 2100 entities do not fit, yet the message comes once and the load still succeeds.
	EXPECT_EQ(PrintedOfType(BotPrintMessage), "too many entities in BSP file\n");
	int n = 0;
	EXPECT_EQ(be->AAS_IntForBSPEpairKey(2047, "n", &n), 1);
	EXPECT_EQ(n, 2047);
	EXPECT_EQ(be->AAS_NextBSPEntity(2047), 0);
}

TEST_F(BspEntityTest, EngineQueriesForwardToTheServices)
{
	Harness().traceResult.fraction = 0.5f;
	Harness().traceResult.ent = 9;
	const vec3_t a = {1, 2, 3}, b = {4, 5, 6}, mins = {-1, -1, -1}, maxs = {1, 1, 1};
	BotTraceResult tr = AAS_Trace(a, mins, maxs, b, 3, 0x11);
	EXPECT_EQ(tr.fraction, 0.5f);
	EXPECT_EQ(tr.ent, 9);
	ASSERT_EQ(Harness().traces.size(), 1u);
	EXPECT_EQ(Harness().traces[0].entity, 3);
	EXPECT_EQ(Harness().traces[0].contentmask, 0x11);

	// the entity trace replaces a longer trace only
	BotTraceResult longer{};
	// The service reports 0.5: that is nearer than 0.75 and is copied in, but farther than 0.25,
	// which stays as it was.
	longer.fraction = 0.75f;
	EXPECT_EQ(AAS_EntityCollision(7, a, mins, maxs, b, 1, &longer), 1);
	EXPECT_EQ(longer.fraction, 0.5f);
	BotTraceResult shorter{};
	shorter.fraction = 0.25f;
	EXPECT_EQ(AAS_EntityCollision(7, a, mins, maxs, b, 1, &shorter), 0);
	EXPECT_EQ(shorter.fraction, 0.25f);
	EXPECT_EQ(Harness().entityTraces.back().entity, 7);

	Harness().pointContents = 0x20;
	EXPECT_EQ(be->AAS_PointContents(a), 0x20);
	Harness().inPVS = 0;
	EXPECT_EQ(AAS_inPVS(a, b), 0);
	// The PHS answer stays 1 while the PVS answer is 0, so the one must not be derived from the
	// other.
	EXPECT_EQ(AAS_inPHS(a, b), 1);
	EXPECT_EQ(AAS_BSPLinkEntity(a, b, 1, 0), nullptr);
	// The list is null although the size says 4, so the call has to return 0 without storing
	// anything.
	EXPECT_EQ(AAS_BoxEntities(a, b, nullptr, 4), 0);
	vec3_t end;
	int r, g, bl;
	EXPECT_EQ(AAS_BSPTraceLight(a, b, end, &r, &g, &bl), 0);
}
