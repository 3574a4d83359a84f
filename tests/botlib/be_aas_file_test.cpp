// Area files: reading both versions, writing, the header checks, and the
// refusal of damaged files (every count, index and range checked).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "aas_fixture.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

// The loaded lumps as values: every 4-byte field as its bit pattern (so
// floats compare exactly), the 16-bit travel times as themselves. The same
// on every host.
std::vector<uint32_t> WorldValues()
{
	const AasWorld &w = aasworld;
	// The size column is bytes per record and is also the stride of the walk below, so it has to
	// match the layout of the struct behind each pointer. If a struct changes, its number here
	// changes too, or the values read are taken from the wrong places.
	struct Lump {
		const void *data;
		int count, size;
	} lumps[] = {
		{w.bboxes, w.numbboxes, 32}, {w.vertexes, w.numvertexes, 12}, {w.planes, w.numplanes, 20},
		{w.edges, w.numedges, 8}, {w.edgeindex, w.edgeindexsize, 4}, {w.faces, w.numfaces, 24},
		{w.faceindex, w.faceindexsize, 4}, {w.areas, w.numareas, 48}, {w.areasettings, w.numareasettings, 28},
		{w.reachability, w.reachabilitysize, 44}, {w.nodes, w.numnodes, 12}, {w.portals, w.numportals, 20},
		{w.portalindex, w.portalindexsize, 4}, {w.clusters, w.numclusters, 16},
	};
	std::vector<uint32_t> out;
	for (const Lump &l : lumps) {
		// The count goes in ahead of the records, so two worlds whose lumps differ only in where
		// one ends and the next begins still give different vectors.
		out.push_back(uint32_t(l.count));
		const unsigned char *p = static_cast<const unsigned char *>(l.data);
		for (int r = 0; r < l.count; r++, p += l.size) {
			// The 44-byte reachability record is told apart by its size alone: ten words cover
			// bytes 0 to 39, the 16-bit travel time sits at 40, and bytes 42 and 43 are left out
			// because nothing is stored there to compare. Other records divide evenly, for example
			// 32 bytes give 8 words.
			int words = l.size == 44 ? 10 : l.size / 4;
			for (int i = 0; i < words; i++) {
				// Copying the bits avoids reading floats through an integer pointer. It also makes
				// the later comparison stricter than a float compare, since 0 and -0 count as
				// different.
				uint32_t v;
				memcpy(&v, p + 4 * i, 4);
				out.push_back(v);
			}
			if (l.size == 44) {
				uint16_t t;
				memcpy(&t, p + 40, 2);
				out.push_back(t);
			}
		}
	}
	return out;
}

// Unused bytes between the header and the first lump, the lumps moved on.
void GapAfterHeader(std::vector<uint8_t> &f, int bytes)
{
	// The header fills bytes 0 to 123, so inserting at 124 leaves it in place and it can still be
	// read and patched afterwards. Each lump moves by the same amount, so the offsets all grow by
	// bytes and the lengths stay as they are.
	f.insert(f.begin() + 124, size_t(bytes), 0xcc);
	for (int lump = 0; lump < 14; lump++) {
		int ofs, len;
		kvjw_tools::AasLumpRange(f, lump, &ofs, &len);
		kvjw_tools::AasSetHeaderWord(f, LumpOffsetWord(lump), ofs + bytes);
	}
}

// Loops of thousands of loads give the hunk back as a map change does.
void ClearHunkNowAndThen(int round)
{
	if (round % 256 == 255) {
		// The world is dumped while its hunk blocks still exist, and only then is the hunk
		// cleared. The first time this happens is round 255, the next 511.
		AAS_DumpAASData();
		Hunk_Clear();
	}
}

// Null means freed here, which is not the same as empty: a world that loaded with an empty lump
// still has a block for it. This is therefore a check for a refused load and would fail on any
// loaded one.
bool AllLumpsFreed()
{
	const AasWorld &w = aasworld;
	return !w.loaded && !w.bboxes && !w.vertexes && !w.planes && !w.edges && !w.edgeindex && !w.faces &&
		!w.faceindex && !w.areas && !w.areasettings && !w.reachability && !w.nodes && !w.portals &&
		!w.portalindex && !w.clusters && w.numareas == 0 && w.numnodes == 0;
}

} // namespace

TEST_F(AasTest, VersionFourLoadsWritesAsFiveAndLoadsEqual)
{
	WriteAas("old", BuildAasFile(TwoRooms(true, 4)));
	ASSERT_EQ(Load("old"), BotLibOk);
	EXPECT_EQ(aasworld.loaded, 1);
	// Counts include the unused record 0, so the three areas give 4, the two clusters 3, the
	// single portal 2 and the four reachabilities 5.
	EXPECT_EQ(aasworld.numareas, 4);
	EXPECT_EQ(aasworld.numclusters, 3);
	EXPECT_EQ(aasworld.numportals, 2);
	EXPECT_EQ(aasworld.reachabilitysize, 5);
	// A positive cluster is a cluster number, a negative one a negated portal number. Area 2 is
	// the portal between the rooms, so it holds -1 for portal 1.
	EXPECT_EQ(aasworld.areasettings[2].cluster, -1);
	EXPECT_EQ(aasworld.reachability[4].traveltime, 250);
	EXPECT_EQ(aasworld.reachability[4].traveltype, 5);
	EXPECT_EQ(aasworld.areas[3].maxs[0], 144.0f);
	std::vector<uint32_t> first = WorldValues();

	// The writer puts this value in the header. Four different bytes make it visible if the byte
	// order or the scrambling goes wrong.
	aasworld.bspchecksum = 0x04030201;
	ASSERT_EQ(AAS_WriteAASFile("maps/new.aas"), 1);
	// the world stays in host order after a write
	EXPECT_EQ(WorldValues(), first);
	std::vector<uint8_t> written = ReadGameFile("maps/new.aas");
	ASSERT_GE(written.size(), 124u);
	EXPECT_EQ(Com_ReadLE32(written.data()), 0x53414145u);
	EXPECT_EQ(Com_ReadLE32(written.data() + 4), 5u);
	// plain bytes 8-11 are the checksum 01 02 03 04: byte 8 stays, byte 9 is
	// XORed with 0x77 and byte 10 with 0xEE
	EXPECT_EQ(written[8], 0x01);
	EXPECT_EQ(written[9], 0x02 ^ 0x77);
	EXPECT_EQ(written[10], 0x03 ^ 0xEE);

	// The reader compares the header's checksum with this variable, and a mismatch is refused as
	// out of date. The variable is given in decimal, 67305985, and has to name the value set
	// before the write.
	Set("sv_mapChecksum", std::to_string(0x04030201).c_str());
	ASSERT_EQ(Load("new"), BotLibOk);
	EXPECT_EQ(WorldValues(), first);
}

TEST_F(AasTest, BothHostsLoadTheFixtureToTheSameRecords)
{
	WriteAas("rooms", BuildAasFile(TwoRooms()));
	ASSERT_EQ(Load("rooms"), BotLibOk);
	// spot values in host order, then a digest of all of them
	EXPECT_EQ(aasworld.bboxes[0].mins[2], -24.0f);
	EXPECT_EQ(aasworld.bboxes[0].maxs[2], 32.0f);
	EXPECT_EQ(aasworld.bboxes[1].presencetype, PRESENCE_CROUCH);
	// Planes come in pairs, an even one and its reverse right after it, so plane 1 faces down the
	// x axis. Nodes use the even plane of a pair, which the next check relies on.
	EXPECT_EQ(aasworld.planes[1].normal[0], -1.0f);
	EXPECT_EQ(aasworld.nodes[1].planenum % 2, 0);
	EXPECT_EQ(aasworld.reachability[1].areanum, 2);
	EXPECT_EQ(aasworld.portals[1].frontcluster, 1);
	EXPECT_EQ(aasworld.portals[1].backcluster, 2);
	// the rooms share a face with the portal area each: 18 sides, 16 faces
	EXPECT_EQ(aasworld.numfaces, 17);
	// Three boxes of six sides make 18 entries, one for each side of each area. This list has no
	// unused record 0, while the 16 faces do and so count 17.
	EXPECT_EQ(aasworld.faceindexsize, 18);
	const AasArea &portal = aasworld.areas[2];
	// A face index entry is negated when the area lies on the back of the face. The wall between
	// area 1 and area 2 is stored once, facing area 1, so area 2 lists it as a negative number and
	// the face is looked up under its positive one.
	int shared = aasworld.faceindex[portal.firstface];  // its low x side
	ASSERT_LT(shared, 0);
	EXPECT_EQ(aasworld.faces[-shared].frontarea, 1);
	EXPECT_EQ(aasworld.faces[-shared].backarea, 2);
	EXPECT_EQ(aasworld.faces[-shared].faceflags & FACE_SOLID, 0);
	// Every word is XORed in and the result multiplied, with unsigned 64-bit wraparound that is
	// the same on all hosts. Order counts as well as value, so a change to the fixture or to the
	// lump table in WorldValues needs a new expected number.
	uint64_t digest = 1469598103934665603ull;
	for (uint32_t v : WorldValues())
		digest = (digest ^ v) * 1099511628211ull;
	EXPECT_EQ(digest, 9870732295858450892ull) << "digest " << digest;
}

TEST_F(AasTest, HeaderErrorsGiveTheirCodesAndTexts)
{
	struct Case {
		const char *name;
		// A null function leaves the file as built; the checksum column then decides whether it
		// loads.
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *checksum;  // sv_mapChecksum, null for absent
		int code;
		const char *text;
	};
	const Case cases[] = {
		{"missing", nullptr, nullptr, BotLibCannotOpenAreaFile, "can't open maps/missing.aas\n"},
		{"ident", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, nullptr, BotLibBadAreaFileIdent,
			"maps/ident.aas is not an AAS file\n"},
		{"tiny", [](std::vector<uint8_t> &f) { f.resize(3); }, nullptr, BotLibBadAreaFileIdent,
			"maps/tiny.aas is not an AAS file\n"},
		{"v3", [](std::vector<uint8_t> &f) { f[4] = 3; }, nullptr, BotLibAreaFileOutOfDate,
			"aas file maps/v3.aas is version 3, not 5\n"},
		{"v6", [](std::vector<uint8_t> &f) { f[4] = 6; }, nullptr, BotLibAreaFileOutOfDate,
			"aas file maps/v6.aas is version 6, not 5\n"},
		{"stale", nullptr, "77", BotLibAreaFileOutOfDate, "aas file maps/stale.aas is out of date\n"},
		{"cut", [](std::vector<uint8_t> &f) { f.resize(100); }, nullptr, BotLibCannotReadAreaLump,
			"aas file maps/cut.aas: the header is cut short\n"},
		{"absent", nullptr, nullptr, BotLibOk, ""},
		{"zero", nullptr, "0", BotLibOk, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The missing case writes nothing, so that the open itself fails. All others get a fresh
		// file under their own name, which the expected texts repeat.
		if (strcmp(c.name, "missing")) {
			std::vector<uint8_t> f = BuildAasFile(TwoRooms());
			if (c.damage)
				c.damage(f);
			WriteAas(c.name, f);
		}
		if (c.checksum)
			Set("sv_mapChecksum", c.checksum);
		Harness().prints.clear();
		EXPECT_EQ(Load(c.name), c.code);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), c.text);
		EXPECT_EQ(aasworld.loaded, c.code == BotLibOk ? 1 : 0);
		// Drops the checksum variable again. Without this the 77 of the stale case would carry
		// over, and the absent case would be refused although it sets nothing.
		LibVarDeAllocAll();
	}
}

// One row per check of the reader: each damages one field of a good file.
TEST_F(AasTest, DamagedFilesAreRefusedNamingWhatIsWrong)
{
	using F = std::vector<uint8_t>;
	// Lump numbers in the order of the file, 0 to 13, so the order of these names must not change.
	// Later tests pass the numbers directly: 8 is the area settings, 9 the reachabilities and 13
	// the clusters.
	enum { BB, VX, PL, ED, EI, FA, FI, AR, AS, RE, NO, PO, PI, CL };
	// The field is a byte offset inside the record, not a field number: offset 8 of an area is its
	// first face, offset 4 its face count. The values are captured by copy because the returned
	// function runs after this call has ended.
	auto set = [](int lump, int record, int field, int32_t value) {
		return [=](F &f) { SetField(f, lump, record, field, value); };
	};
	auto header = [](int at, int32_t value) { return [=](F &f) { kvjw_tools::AasSetHeaderWord(f, at, value); }; };
	struct Case {
		const char *what;
		std::function<void(F &)> damage;
		const char *text;
	};
	// The limits follow from the fixture's counts. With 18 face index entries and six faces per
	// area, a first face of 15 would end at 21 and is refused. A signed index may be negated, so
	// with 29 edges -28 is the lowest good one and -29 is not. The INT_MAX rows catch a start plus
	// count that overflows, and the INT_MIN rows a value that cannot be negated.
	const Case cases[] = {
		{"negative offset", header(LumpOffsetWord(PL), -8), "lump planes (offset -8, length 320) lies outside the file"},
		{"negative length", header(LumpLengthWord(NO), -12), "lump nodes (offset 2192, length -12) lies outside the file"},
		{"past the end", [](F &f) { f.resize(f.size() - 4); }, "lump clusters (offset 2444, length 48) lies outside the file"},
		{"offset overflow", header(LumpOffsetWord(VX), INT_MAX - 4),
			"lump vertexes (offset 2147483643, length 192) lies outside the file"},
		{"edge vertex", [](F &f) { SetField(f, ED, 1, 4, LumpCount(f, VX)); }, "edges 1: vertex 16 out of range"},
		{"negative vertex", set(ED, 2, 0, -1), "edges 2: vertex -1 out of range"},
		{"edge index", [](F &f) { SetField(f, EI, 3, 0, -LumpCount(f, ED)); }, "edge index 3: edge -29 out of range"},
		{"edge index min", set(EI, 0, 0, INT_MIN), "edge index 0: edge -2147483648 out of range"},
		{"face plane", [](F &f) { SetField(f, FA, 1, 0, LumpCount(f, PL)); }, "faces 1: plane 16 out of range"},
		{"face plane twin",
			[](F &f) {
				// 15 planes: plane 14 is there, its twin 15 is not
				kvjw_tools::AasSetHeaderWord(f, LumpLengthWord(PL), 15 * 20);
				SetField(f, FA, 1, 0, 14);
			},
			"faces 1: plane 14 out of range"},
		{"negative face plane", set(FA, 1, 0, -2), "faces 1: plane -2 out of range"},
		{"face edges", set(FA, 4, 12, 100000), "faces 4: first edge 100000 out of range"},
		{"face edge count", set(FA, 4, 8, -1), "faces 4: edge count -1 out of range"},
		{"face edge overflow", set(FA, 3, 12, INT_MAX - 1), "faces 3: first edge 2147483646 out of range"},
		{"front area", set(FA, 5, 16, 4), "faces 5: front area 4 out of range"},
		{"back area", set(FA, 6, 20, -1), "faces 6: back area -1 out of range"},
		{"face index", [](F &f) { SetField(f, FI, 7, 0, LumpCount(f, FA)); }, "face index 7: face 17 out of range"},
		{"face index min", set(FI, 2, 0, INT_MIN), "face index 2: face -2147483648 out of range"},
		{"area faces", set(AR, 3, 8, 15), "areas 3: first face 15 out of range"},
		{"area face count", set(AR, 1, 4, -6), "areas 1: face count -6 out of range"},
		{"area face overflow", set(AR, 2, 8, INT_MAX), "areas 2: first face 2147483647 out of range"},
		{"settings count", header(LumpLengthWord(AS), 28 * 3), "area settings: one record per area wanted, records 3"},
		{"reach range", set(AS, 3, 24, 5), "area settings 3: first reachability 5 out of range"},
		{"reach count", set(AS, 3, 20, -1), "area settings 3: reachability count -1 out of range"},
		{"cluster", set(AS, 1, 12, 3), "area settings 1: cluster 3 out of range"},
		{"portal number", set(AS, 2, 12, -2), "area settings 2: cluster -2 out of range"},
		{"portal number min", set(AS, 2, 12, INT_MIN), "area settings 2: cluster -2147483648 out of range"},
		{"cluster area", set(AS, 3, 16, 2), "area settings 3: cluster area 2 out of range"},
		{"negative cluster area", set(AS, 1, 16, -1), "area settings 1: cluster area -1 out of range"},
		{"destination", set(RE, 2, 0, 4), "reachabilities 2: destination area 4 out of range"},
		{"travel type", set(RE, 3, 36, 32), "reachabilities 3: travel type 32 out of range"},
		{"travel type high", set(RE, 3, 36, 0x01000020), "reachabilities 3: travel type 32 out of range"},
		{"node plane", [](F &f) { SetField(f, NO, 1, 0, LumpCount(f, PL)); }, "nodes 1: plane 16 out of range"},
		{"node child", [](F &f) { SetField(f, NO, 1, 4, LumpCount(f, NO)); }, "nodes 1: child 17 out of range"},
		{"node area", set(NO, 2, 8, -4), "nodes 2: child -4 out of range"},
		{"node child min", set(NO, 1, 8, INT_MIN), "nodes 1: child -2147483648 out of range"},
		{"node loop", set(NO, 2, 4, 1), "nodes: the tree reaches a node twice, node 1"},
		{"node shared", [](F &f) { SetField(f, NO, 1, 8, GetField(f, NO, 1, 4)); },
			"nodes: the tree reaches a node twice, node 2"},
		{"no root", header(LumpLengthWord(NO), 12), "nodes: no root node, records 1"},
		{"portal area", set(PO, 1, 0, 4), "portals 1: area 4 out of range"},
		{"front cluster", set(PO, 1, 4, 3), "portals 1: front cluster 3 out of range"},
		{"back cluster", set(PO, 1, 8, -1), "portals 1: back cluster -1 out of range"},
		{"portal cluster area", set(PO, 1, 16, 2), "portals 1: back cluster area 2 out of range"},
		{"portal index", set(PI, 1, 0, 2), "portal index 1: portal 2 out of range"},
		{"cluster portals", set(CL, 2, 12, 2), "clusters 2: first portal 2 out of range"},
		{"cluster portal count", set(CL, 1, 8, -1), "clusters 1: portal count -1 out of range"},
		{"cluster areas", set(CL, 1, 0, -1), "clusters 1: area count -1 out of range"},
		{"reachability areas", set(CL, 1, 4, 3), "clusters 1: reachability area count 3 out of range"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Each case starts from an undamaged file, so one row's fault cannot hide or cause
		// another's.
		F f = BuildAasFile(TwoRooms());
		c.damage(f);
		WriteAas("bad", f);
		Harness().prints.clear();
		EXPECT_EQ(Load("bad"), BotLibCannotReadAreaLump);
		// The whole fatal output is compared, so the reader has to stop at the first fault and
		// print it once. A row that upsets several records expects the message of the one checked
		// first.
		EXPECT_EQ(PrintedOfType(BotPrintFatal), std::string("aas file maps/bad.aas: ") + c.text + "\n");
		// Lumps read before the fault was found must be given back too, not just the damaged one.
		EXPECT_TRUE(AllLumpsFreed());
	}
}

TEST_F(AasTest, TheTravelTypeTeamBitsPass)
{
	std::vector<uint8_t> f = BuildAasFile(TwoRooms());
	// Byte 36 of a reachability holds the travel type. Only its low part is checked against the
	// range, so type 2 with both high bits set gives 0x03000002 and is stored with the bits kept.
	SetField(f, 9, 1, 36, 2 | 0x01000000 | 0x02000000);
	WriteAas("teams", f);
	ASSERT_EQ(Load("teams"), BotLibOk);
	EXPECT_EQ(aasworld.reachability[1].traveltype, 0x03000002);
}

TEST_F(AasTest, FilesStillToBeCompletedLoadWithEmptyLumps)
{
	// Built without reachabilities, portals and clusters, the parts that are computed for a map
	// after its areas exist.
	WriteAas("bare", BuildAasFile(TwoRooms(false)));
	ASSERT_EQ(Load("bare"), BotLibOk);
	EXPECT_EQ(aasworld.reachabilitysize, 0);
	EXPECT_EQ(aasworld.numportals, 0);
	EXPECT_EQ(aasworld.portalindexsize, 0);
	EXPECT_EQ(aasworld.numclusters, 0);
	// an empty lump still has a zeroed block one record long
	ASSERT_NE(aasworld.reachability, nullptr);
	EXPECT_EQ(aasworld.reachability[0].areanum, 0);
	ASSERT_NE(aasworld.clusters, nullptr);

	// ... but nothing may point into them
	std::vector<uint8_t> f = BuildAasFile(TwoRooms(false));
	// Gives area 1 the cluster number 1 while there are no clusters. The check has to go by the
	// record count, since the zeroed block would make the pointer look usable.
	SetField(f, 8, 1, 12, 1);
	WriteAas("pointing", f);
	Harness().prints.clear();
	EXPECT_EQ(Load("pointing"), BotLibCannotReadAreaLump);
	EXPECT_NE(PrintedOfType(BotPrintFatal).find("area settings 1: cluster 1"), std::string::npos);
}

TEST_F(AasTest, LumpsOutOfSequenceAndPartRecordsStillLoad)
{
	// four bytes between the header and the first lump
	std::vector<uint8_t> f = BuildAasFile(TwoRooms());
	GapAfterHeader(f, 4);
	// and three bytes of a part record after the last lump
	int ofs, len;
	kvjw_tools::AasLumpRange(f, 13, &ofs, &len);
	// Clusters are the last lump, so bytes added at the end of the file can be claimed by its
	// length alone. The 48 bytes become 51, which at 16 per record still gives 3 whole records.
	kvjw_tools::AasSetHeaderWord(f, LumpLengthWord(13), len + 3);
	f.insert(f.end(), 3, 0xdd);
	WriteAas("gaps", f);
	Harness().prints.clear();
	ASSERT_EQ(Load("gaps"), BotLibOk);
	// A lump that does not start where the last read ended costs a warning and a seek, not the
	// load.
	EXPECT_EQ(PrintedOfType(BotPrintWarning), "AAS file not sequentially read\n");
	EXPECT_EQ(aasworld.numclusters, 3);
}

namespace {

int g_closes;
// Has to be set before ShortRead is installed, because ShortRead calls through it for the actual
// data.
int (*g_realRead)(void *, int, FileHandle);
void CountingClose(FileHandle f)
{
	g_closes++;
	FS_FCloseFile(f);
}
int FailingSeek(FileHandle, long, int) { return -1; }
// All the bytes do reach the buffer and only the returned count is one less, so the reader can
// notice this only by comparing the count with the length it asked for.
int ShortRead(void *buffer, int len, FileHandle f)
{
	// the header comes whole, lumps one byte short
	return len == 124 ? g_realRead(buffer, len, f) : g_realRead(buffer, len, f) - (len > 1 ? 1 : 0);
}

} // namespace

TEST_F(AasTest, FailedSeeksAndShortReadsCloseTheFileOnce)
{
	std::vector<uint8_t> f = BuildAasFile(TwoRooms());
	// Without the gap the lumps follow each other from the header on and the failing seek would
	// not be needed.
	GapAfterHeader(f, 4);
	WriteAas("seek", f);
	WriteAas("short", BuildAasFile(TwoRooms()));
	botimport.FS_FCloseFile = CountingClose;

	g_closes = 0;
	botimport.FS_Seek = FailingSeek;
	Harness().prints.clear();
	EXPECT_EQ(Load("seek"), BotLibCannotReadAreaLump);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "can't seek to aas lump\n");
	// Zero would be a leaked handle and two a double close, so the error path has to close exactly
	// once.
	EXPECT_EQ(g_closes, 1);
	EXPECT_TRUE(AllLumpsFreed());
	// The real seek comes back so that the second half can fail only through the short read. The
	// counting close stays in place for both halves.
	botimport.FS_Seek = import.FS_Seek;

	g_closes = 0;
	g_realRead = import.FS_Read;
	botimport.FS_Read = ShortRead;
	Harness().prints.clear();
	EXPECT_EQ(Load("short"), BotLibCannotReadAreaLump);
	// The bounding boxes are the first lump, so they are the first read that comes up short.
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "aas file maps/short.aas: lump bounding boxes is cut short\n");
	EXPECT_EQ(g_closes, 1);
	EXPECT_TRUE(AllLumpsFreed());
}

// Inside an archive a seek may only go forward or restart the entry; a
// lump placed before the file start is refused before any seek.
TEST_F(AasTest, AreaFilesLoadFromArchivesAndBadOffsetsNeverSeek)
{
	std::vector<uint8_t> good = BuildAasFile(TwoRooms());
	std::vector<uint8_t> gap = good;
	GapAfterHeader(gap, 8);
	std::vector<uint8_t> negative = good;
	kvjw_tools::AasSetHeaderWord(negative, LumpOffsetWord(2), -400);
	kvjw_tools::ZipEntry entries[] = {
		{"maps/packed.aas", good, false}, {"maps/gap.aas", gap, false}, {"maps/negative.aas", negative, true}};
	ASSERT_TRUE(kvjw_tools::WriteZipArchive(game + "/pak0.pk3", {entries[0], entries[1], entries[2]}));
	// Started only after the archive is written, so that the pak is there when the search path is
	// built.
	test_support::StartFileSystem(std::filesystem::path(game).parent_path().string(),
		std::filesystem::path(game).parent_path().string(), "botgame");

	ASSERT_EQ(Load("packed"), BotLibOk) << Printed();
	std::vector<uint32_t> packed = WorldValues();
	ASSERT_EQ(Load("gap"), BotLibOk) << Printed();
	// The gap forces a seek inside the archive entry. Equal values show that it landed on the
	// right byte.
	EXPECT_EQ(WorldValues(), packed);
	Harness().prints.clear();
	EXPECT_EQ(Load("negative"), BotLibCannotReadAreaLump);
	EXPECT_NE(PrintedOfType(BotPrintFatal).find("lump planes (offset -400"), std::string::npos);
}

// Seeded damage anywhere in the file: every load ends in a code, never
// out of bounds (run the test program under AddressSanitizer to see it).
TEST_F(AasTest, SeededMutationsNeverReadOutOfBounds)
{
	const std::vector<uint8_t> good = BuildAasFile(TwoRooms());
	// A fixed seed repeats the same sequence on each run, so the round number printed on a failure
	// is enough to find the file again.
	std::mt19937 rng(20261231);
	int loaded = 0;
	std::vector<uint8_t> f;
	// The vector is handed over once by address and changed in place from then on, so it is
	// declared outside the loop and outlives every load.
	MemoryFile::Serve(&f);
	for (int round = 0; round < 2000; round++) {
		ClearHunkNowAndThen(round);
		f = good;
		int flips = 1 + int(rng() % 4);
		for (int i = 0; i < flips; i++) {
			size_t at = rng() % f.size();
			switch (rng() % 3) {
			case 0: f[at] ^= uint8_t(1u << (rng() % 8)); break;
			case 1: f[at] = uint8_t(rng()); break;
			// Rounds the position down to the start of its word and sets that one byte, the lowest
			// of a little-endian field. Position 126 becomes 124, and a count of 5 there turns
			// into 255.
			default: f[at & ~size_t(3)] = 0xff; break;
			}
		}
		// About one file in eight is cut as well, possibly to nothing. The cut comes after the
		// byte changes, which take a remainder by the size and so need a file that is not empty.
		if (rng() % 8 == 0)
			f.resize(rng() % f.size());
		Harness().prints.clear();
		int code = Load("mutant");
		// The comparison relies on the refusal codes being consecutive numbers, from the failed
		// open to the unreadable lump.
		ASSERT_TRUE(code == BotLibOk || (code >= BotLibCannotOpenAreaFile && code <= BotLibCannotReadAreaLump))
			<< round << " " << code;
		if (code == BotLibOk) {
			loaded++;
			// A mutant that was accepted has to pass the validation again on the loaded data.
			EXPECT_TRUE(AAS_ValidateAASData("maps/mutant.aas"));
		} else {
			EXPECT_TRUE(AllLumpsFreed());
		}
	}
	// most flips land in floats, which the reader does not judge
	EXPECT_GT(loaded, 0);
}

// Every 4-byte word of the file set to each value a damaged count, index
// or offset is likely to hold: each load ends in success or code 7 (the
// header's first words have their own codes), never out of bounds.
TEST_F(AasTest, EveryWordSetToAnEdgeValueLoadsOrIsRefused)
{
	const std::vector<uint8_t> good = BuildAasFile(TwoRooms());
	const int32_t values[] = {-1, INT_MIN, INT_MAX, 1 << 20, 3};
	int refused = 0;
	std::vector<uint8_t> f;
	MemoryFile::Serve(&f);
	// Starts behind the ident, the version and the checksum. The 620 words left, times five
	// values, make 3100 loads.
	for (size_t at = 12; at + 4 <= good.size(); at += 4) {
		ClearHunkNowAndThen(int(at / 4));
		for (int32_t v : values) {
			f = good;
			// Header words go through the helper, as the header is stored scrambled from byte 8
			// on; the lumps behind it are plain little-endian.
			if (at < 124)
				kvjw_tools::AasSetHeaderWord(f, int(at), v);
			else
				Com_WriteLE32(f.data() + at, uint32_t(v));
			Harness().prints.clear();
			int code = Load("word");
			ASSERT_TRUE(code == BotLibOk || code == BotLibCannotReadAreaLump) << at << " " << v << " " << code;
			refused += code != BotLibOk;
		}
	}
	// Keeps the sweep from passing if the reader stopped refusing anything.
	EXPECT_GT(refused, 0);
}

TEST_F(AasTest, BoundingBoxesSurviveALoadAndAWrite)
{
	WriteAas("boxes", BuildAasFile(TwoRooms()));
	ASSERT_EQ(Load("boxes"), BotLibOk);
	ASSERT_EQ(AAS_WriteAASFile("maps/boxes2.aas"), 1);
	ASSERT_EQ(Load("boxes2"), BotLibOk);
	const float mins[3] = {-15, -15, -24}, maxs[3] = {15, 15, 32};
	for (int i = 0; i < 3; i++) {
		// Compared with fixed numbers and not with the first load, so a mistake that both loads
		// make alike still shows. Box 0 is a real record; this lump has no unused first one.
		EXPECT_EQ(aasworld.bboxes[0].mins[i], mins[i]);
		EXPECT_EQ(aasworld.bboxes[0].maxs[i], maxs[i]);
	}
}

namespace {
int FailingWrite(const void *, int, FileHandle) { return 0; }
} // namespace

TEST_F(AasTest, WriteFailuresAreReportedAsFailures)
{
	WriteAas("w", BuildAasFile(TwoRooms()));
	ASSERT_EQ(Load("w"), BotLibOk);
	std::vector<uint32_t> before = WorldValues();
	botimport.FS_Write = FailingWrite;
	EXPECT_EQ(AAS_WriteAASFile("maps/w2.aas"), 0);
	// A failed write has to put the world back in host order as well, or a big-endian host would
	// go on with swapped data.
	EXPECT_EQ(WorldValues(), before);
	// Writing works again from here, so the next failure can only come from opening the empty
	// name.
	botimport.FS_Write = import.FS_Write;
	Harness().prints.clear();
	EXPECT_EQ(AAS_WriteAASFile(""), 0);
	EXPECT_EQ(PrintedOfType(BotPrintError), "error opening \n");
}

TEST(AasScramble, IsItsOwnInverseAndLeavesByteZero)
{
	// 116 is the 124 bytes of the header without the first 8, the ident and version, which stay
	// readable. Byte 0 here is therefore byte 8 of a file.
	unsigned char data[116], copy[116];
	for (int i = 0; i < 116; i++)
		data[i] = copy[i] = (unsigned char)(i * 7 + 3);
	AAS_DData(data, 116);
	EXPECT_EQ(data[0], copy[0]);
	EXPECT_EQ(data[1], copy[1] ^ 0x77);
	EXPECT_EQ(data[2], copy[2] ^ 0xEE);
	// XOR with the same key twice cancels out, so one function both scrambles and restores.
	AAS_DData(data, 116);
	EXPECT_EQ(memcmp(data, copy, 116), 0);
}

TEST(AasDescription, TextDescribesWhatCodeDoes)
{
	const char *text =
		"# two rooms and the portal between them\n"
		"version 5\n"
		"checksum 0\n"
		"area 0 0 0 64 64 64 cluster 1\n"
		"portal 64 0 0 80 64 64 1 2\n"
		"area 80 0 0 144 64 64 cluster 2\n"
		"reach 1 2 2 100\nreach 2 1 2 100\nreach 2 3 2 100\nreach 3 2 5 250\n";
	kvjw_tools::AasFileDesc d;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseAasDesc(text, &d, &error)) << error;
	AasFileDesc coded = TwoRooms();
	// The coded fixture has end points of its own, so they are replaced before comparing. Areas
	// are numbered from 1 but stored from 0, hence the minus one. For the way from area 1 to area
	// 2 the x values become 32 and 72.
	for (kvjw_tools::AasReachDesc &r : coded.reachabilities) {
		// the text's reachabilities run from centre to centre
		for (int i = 0; i < 3; i++) {
			r.start[i] = (coded.areas[size_t(r.from - 1)].mins[i] + coded.areas[size_t(r.from - 1)].maxs[i]) / 2;
			r.end[i] = (coded.areas[size_t(r.to - 1)].mins[i] + coded.areas[size_t(r.to - 1)].maxs[i]) / 2;
		}
	}
	// The built bytes are compared, so the order of the records matters and not only their
	// content.
	EXPECT_EQ(BuildAasFile(d), BuildAasFile(coded));

	struct Bad {
		const char *text, *error;
	};
	const Bad bad[] = {
		{"version 6\n", "line 1: version is 4 or 5"},
		{"area 0 0 0 1 1\n", "line 1: area needs two corners"},
		{"area 0 0 0 1 1 1 colour 3\n", "line 1: unknown or incomplete colour"},
		{"portal 0 0 0 1 1 1 0 2\n", "line 1: portal needs its front and back cluster (1 and up)"},
		{"reach 1 2 2 100\n", "line 1: reach between areas described before it"},
		{"\nmap /nonexistent/x.bsp\n", "line 2: can't read the map /nonexistent/x.bsp"},
		{"room 1\n", "line 1: unknown item room"},
	};
	for (const Bad &b : bad) {
		kvjw_tools::AasFileDesc out;
		EXPECT_FALSE(kvjw_tools::ParseAasDesc(b.text, &out, &error)) << b.text;
		// The same string serves all cases, so each failure has to replace the text of the one
		// before.
		EXPECT_EQ(error, b.error);
	}
}

// The command-line builder writes what the builder's code writes.
TEST(AasDescription, TheCommandLineToolWritesTheDescribedFile)
{
	std::string dir = test_support::MakeTempDir("aasbuild");
	const std::string text = "version 4\nchecksum -17\narea 0 0 0 64 64 64\narea 64 0 0 128 64 64\n";
	test_support::WriteText(dir + "/rooms.txt", text);
	test_support::WriteText(dir + "/bad.txt", "area 1 2\n");
	// The cross build's tool runs under the same emulator as this program.
	std::string tool = KVJW_EMULATOR " " KVJW_BINARY_DIR "/tools/aasbuild";
	// Runs through the shell and compares the exit status. The emulator part of the command may be
	// empty, which leaves just a leading space.
	EXPECT_EQ(std::system((tool + " " + dir + "/rooms.txt " + dir + "/rooms.aas").c_str()), 0);
	kvjw_tools::AasFileDesc d;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseAasDesc(text, &d, &error));
	std::string written = test_support::ReadText(dir + "/rooms.aas");
	std::vector<uint8_t> expected = BuildAasFile(d);
	// The file was read into a string, which keeps zero bytes because it knows its length, and is
	// converted to unsigned bytes for the comparison.
	EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);
	EXPECT_NE(std::system((tool + " " + dir + "/bad.txt " + dir + "/bad.aas 2>/dev/null").c_str()), 0);
	// A description that fails to parse must leave no output behind, so a build cannot pick up a
	// partial file.
	EXPECT_FALSE(std::filesystem::exists(dir + "/bad.aas"));
	std::filesystem::remove_all(dir);
}
