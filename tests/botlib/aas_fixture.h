// Shared set-up of the navigation tests: a file system with a "maps" folder,
// area files made by the tools' builder, and record access into built files.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib_harness.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace aas_test {

using kvjw_tools::AasFileDesc;

inline kvjw_tools::AasBoxDesc Box(float x0, float y0, float z0, float x1, float y1, float z1, int cluster = 0)
{
	kvjw_tools::AasBoxDesc b;
	const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
	for (int i = 0; i < 3; i++) {
		b.mins[i] = lo[i];
		b.maxs[i] = hi[i];
	}
	b.cluster = cluster;
	return b;
}

inline kvjw_tools::AasReachDesc Reach(int from, int to, int type = 2, int time = 100)
{
	kvjw_tools::AasReachDesc r;
	r.from = from;
	r.to = to;
	r.traveltype = type;
	r.traveltime = time;
	r.start[0] = float(from);
	r.end[0] = float(to);
	return r;
}

// Two rooms in clusters 1 and 2 joined through a portal area (area 2),
// walkable both ways; `complete` adds the reachabilities and clusters.
inline AasFileDesc TwoRooms(bool complete = true, int version = 5, int32_t checksum = 0)
{
	AasFileDesc d;
	d.version = version;
	d.checksum = checksum;
	d.areas.push_back(Box(0, 0, 0, 64, 64, 64, complete ? 1 : 0));
	kvjw_tools::AasBoxDesc portal = Box(64, 0, 0, 80, 64, 64);
	if (complete) {
		portal.portal = true;
		portal.frontcluster = 1;
		portal.backcluster = 2;
	}
	d.areas.push_back(portal);
	d.areas.push_back(Box(80, 0, 0, 144, 64, 64, complete ? 2 : 0));
	if (complete)
		d.reachabilities = {Reach(1, 2), Reach(2, 1), Reach(2, 3), Reach(3, 2, 5, 250)};
	return d;
}

// A chain of `count` boxes along x; every `clusterLength`-th box is a portal
// between the clusters on its two sides. Reachabilities join neighbours both
// ways and skip one box inside a cluster; their kind and time are drawn.
struct Chain {
	AasFileDesc desc;
	std::vector<int> clusterOf;   // by area, 0 for a portal
	std::vector<bool> portal;
};

inline Chain MakeChain(int count, int clusterLength, unsigned seed)
{
	std::mt19937 rng(seed);
	Chain c;
	c.clusterOf.assign(size_t(count) + 1, 0);
	c.portal.assign(size_t(count) + 1, false);
	int cluster = 1;
	for (int i = 1; i <= count; i++) {
		kvjw_tools::AasBoxDesc b = Box(float(i) * 16, 0, 0, float(i) * 16 + 16, 64, 64);
		bool isPortal = i % clusterLength == 0 && i < count;
		if (isPortal) {
			b.portal = true;
			b.frontcluster = cluster;
			b.backcluster = cluster + 1;
			cluster++;
		} else {
			b.cluster = cluster;
			c.clusterOf[size_t(i)] = cluster;
		}
		c.portal[size_t(i)] = isPortal;
		c.desc.areas.push_back(b);
	}
	auto reach = [&](int from, int to) {
		kvjw_tools::AasReachDesc r;
		r.from = from;
		r.to = to;
		r.traveltype = rng() % 4 == 0 ? 5 : 2;  // jump or walk
		r.traveltime = 1 + int(rng() % 300);
		c.desc.reachabilities.push_back(r);  // start and end at the origin: in-area times are 1
	};
	for (int i = 1; i <= count; i++) {
		if (i < count)
			reach(i, i + 1);
		if (i > 1)
			reach(i, i - 1);
		if (i + 2 <= count && !c.portal[size_t(i)] && !c.portal[size_t(i) + 1] && !c.portal[size_t(i) + 2]
		    && rng() % 2)
			reach(i, i + 2);
	}
	return c;
}

// Runs `fn` in a thread of its own whose stack is `bytes` long (a deep
// recursion would overflow it); false when the thread could not start.
inline bool RunWithStack(size_t bytes, const std::function<void()> &fn)
{
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	bool ok = pthread_attr_setstacksize(&attr, bytes) == 0;
	void *(*body)(void *) = [](void *f) -> void * {
		(*static_cast<const std::function<void()> *>(f))();
		return nullptr;
	};
	pthread_t thread;
	ok = ok && pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&fn)) == 0;
	if (ok)
		pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	return ok;
}

// Byte position of a field of a record in a lump of a built file.
inline size_t FieldAt(const std::vector<uint8_t> &file, int lump, int record, int field)
{
	int ofs, len;
	kvjw_tools::AasLumpRange(file, lump, &ofs, &len);
	return size_t(ofs) + size_t(record) * size_t(kvjw_tools::kAasRecordSize[lump]) + size_t(field);
}

inline void SetField(std::vector<uint8_t> &file, int lump, int record, int field, int32_t value)
{
	Com_WriteLE32(file.data() + FieldAt(file, lump, record, field), uint32_t(value));
}

inline int32_t GetField(const std::vector<uint8_t> &file, int lump, int record, int field)
{
	return int32_t(Com_ReadLE32(file.data() + FieldAt(file, lump, record, field)));
}

inline int LumpCount(const std::vector<uint8_t> &file, int lump)
{
	int ofs, len;
	kvjw_tools::AasLumpRange(file, lump, &ofs, &len);
	return len / kvjw_tools::kAasRecordSize[lump];
}

// Header word positions of a lump's offset and length.
inline int LumpOffsetWord(int lump) { return 12 + 8 * lump; }
inline int LumpLengthWord(int lump) { return 16 + 8 * lump; }

// A file served from memory instead of the file system (for loops that load
// thousands of files): every open gives this one.
struct MemoryFile {
	static inline const std::vector<uint8_t> *bytes = nullptr;
	static inline size_t position = 0;
	static int Open(const char *, FileHandle *f, int mode)
	{
		*f = mode == FS_MODE_READ && bytes ? 1 : 0;
		position = 0;
		return *f ? int(bytes->size()) : -1;
	}
	static int Read(void *buffer, int len, FileHandle)
	{
		size_t n = std::min(size_t(len < 0 ? 0 : len), bytes->size() - std::min(position, bytes->size()));
		if (n)  // an empty file has no data to copy from
			memcpy(buffer, bytes->data() + position, n);
		position += n;
		return int(n);
	}
	static int Seek(FileHandle, long offset, int origin)
	{
		if (origin != FS_SEEK_SET || offset < 0)
			return -1;
		position = size_t(offset);
		return 0;
	}
	static void Close(FileHandle) {}
	// Serves `file` through the library's file services.
	static void Serve(const std::vector<uint8_t> *file)
	{
		bytes = file;
		botimport.FS_FOpenFile = Open;
		botimport.FS_Read = Read;
		botimport.FS_Seek = Seek;
		botimport.FS_FCloseFile = Close;
	}
};

class AasTest : public botlib_harness::BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		game = botlib_harness::StartBotFileSystem("aas");
	}
	void TearDown() override
	{
		botimport = import;  // services a test replaced come back
		if (!botlibsetup) {
			AAS_DumpAASData();
			AAS_DumpBSPData();
		}
		BotLibTest::TearDown();
		std::filesystem::remove_all(std::filesystem::path(game).parent_path());
	}
	void WriteAas(const std::string &name, const std::vector<uint8_t> &file)
	{
		std::filesystem::create_directories(game + "/maps");
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(game + "/maps/" + name + ".aas", file));
	}
	std::vector<uint8_t> ReadGameFile(const std::string &path)
	{
		std::string text = test_support::ReadText(game + "/" + path);
		return std::vector<uint8_t>(text.begin(), text.end());
	}
	int Load(const std::string &name) { return AAS_LoadAASFile(("maps/" + name + ".aas").c_str()); }

	std::string game;
};

} // namespace aas_test
