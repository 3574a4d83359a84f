// Damaged archives on the search path: a pk3 whose central directory, local
// headers, sizes, names or compression fields are wrong is either skipped,
// reads its broken entries as missing, or ends a whole-file read with a drop
// error; nothing reads or writes outside the buffers it was given. Bounded
// and seeded (KVJW_FUZZ_SCALE / KVJW_FUZZ_SEED explore further); run under
// AddressSanitizer (KVJW_SANITIZE) to see stray accesses.
#include "files_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

#include "support/capture.h"

using files_test::FsFixture;
using kvjw_tools::ZipEntry;
using kvjw_tools::ZipText;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t GetLE(const Bytes &b, size_t at, int width)
{
	uint32_t v = 0;
	for (int i = width - 1; i >= 0; i--)
		v = (v << 8) | b[at + size_t(i)];
	return v;
}

void PutLE(Bytes &b, size_t at, int width, uint32_t v)
{
	for (int i = 0; i < width && at + size_t(i) < b.size(); i++)
		b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Where the structures of an undamaged archive lie, so mutations can aim
// at the fields a reader trusts.
struct Field {
	size_t at;
	int width;
};
struct Layout {
	std::vector<Field> fields;        // sizes, counts, offsets, methods, lengths
	std::vector<std::pair<size_t, size_t>> names;  // offset, length
};

Layout Parse(const Bytes &zip)
{
	Layout l;
	size_t eocd = zip.size() - 22;
	while (eocd > 0 && GetLE(zip, eocd, 4) != 0x06054b50u)
		eocd--;
	for (int ofs : {4, 6, 8, 10})
		l.fields.push_back({eocd + size_t(ofs), 2});
	l.fields.push_back({eocd + 12, 4});  // directory size
	l.fields.push_back({eocd + 16, 4});  // directory offset
	l.fields.push_back({eocd + 20, 2});  // comment length
	size_t cd = GetLE(zip, eocd + 16, 4);
	const uint32_t entries = GetLE(zip, eocd + 10, 2);
	for (uint32_t i = 0; i < entries && cd + 46 <= zip.size(); i++) {
		// method, crc, compressed and uncompressed size, name, extra and
		// comment lengths, disk number, local header offset
		for (int ofs : {8, 10})
			l.fields.push_back({cd + size_t(ofs), 2});
		for (int ofs : {16, 20, 24})
			l.fields.push_back({cd + size_t(ofs), 4});
		for (int ofs : {28, 30, 32, 34})
			l.fields.push_back({cd + size_t(ofs), 2});
		l.fields.push_back({cd + 42, 4});
		const size_t nameLen = GetLE(zip, cd + 28, 2);
		l.names.push_back({cd + 46, nameLen});

		size_t local = GetLE(zip, cd + 42, 4);
		for (int ofs : {6, 8})
			l.fields.push_back({local + size_t(ofs), 2});
		for (int ofs : {14, 18, 22})
			l.fields.push_back({local + size_t(ofs), 4});
		for (int ofs : {26, 28})
			l.fields.push_back({local + size_t(ofs), 2});
		l.names.push_back({local + 30, GetLE(zip, local + 26, 2)});

		cd += 46 + nameLen + GetLE(zip, cd + 30, 2) + GetLE(zip, cd + 32, 2);
	}
	return l;
}

Bytes ReadBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const Bytes &b)
{
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(path, b));
}

class FsArchiveFuzz : public FsFixture {
protected:
	void SetUp() override
	{
		FsFixture::SetUp();
		std::mt19937 rng(99);
		std::string big;
		while (big.size() < 70000)  // past one seek block
			big += "line " + std::to_string(rng() % 1000) + " of the long script\n";
		std::string noise(3000, ' ');
		for (char &c : noise)
			c = char(rng());
		entries = {
			ZipText("scripts/a.txt", "set a 1\n", true),
			ZipText("scripts/b.cfg", "set b 2\nset c 3\n"),
			ZipText("maps/big.txt", big),
			ZipText("noise.dat", noise, true),
			ZipText("deflated-noise.dat", noise),
			ZipText("empty.txt", ""),
			ZipText(std::string(300, 'n') + ".txt", "a name longer than the reader keeps"),
		};
		pak = base + "/" + kGame + "/fuzz.pk3";
		Zip(pak, entries);
		original = ReadBytes(pak);
		layout = Parse(original);
		ASSERT_GT(layout.fields.size(), 50u);
	}

	Bytes Mutate(std::mt19937 &rng)
	{
		Bytes b = original;
		const uint32_t specials[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x7fffffff, 0x80000000u,
			0xffffffffu, 0xfffffffeu, uint32_t(b.size()), uint32_t(b.size() - 1), uint32_t(b.size() + 1)};
		int edits = 1 + int(rng() % 3);
		for (int e = 0; e < edits; e++) {
			switch (rng() % 6) {
			case 0:
			case 1: {  // a trusted field to a boundary value, or moved a little
				const Field &f = layout.fields[rng() % layout.fields.size()];
				uint32_t v = specials[rng() % std::size(specials)];
				if (rng() % 3 == 0)
					v = GetLE(b, f.at, f.width) + uint32_t(int(rng() % 9) - 4);
				PutLE(b, f.at, f.width, v);
				break;
			}
			case 2: {  // a name's byte
				const auto &n = layout.names[rng() % layout.names.size()];
				if (!n.second)
					break;
				const char odd[] = {'/', '\\', '.', ':', 0, char(0xff), ' ', '%'};
				b[n.first + rng() % n.second] = uint8_t(rng() % 2 ? odd[rng() % std::size(odd)] : char(rng()));
				break;
			}
			case 3:  // a bit anywhere
				b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
				break;
			case 4:  // a byte anywhere
				b[rng() % b.size()] = uint8_t(rng());
				break;
			default:  // cut short
				if (rng() % 3 == 0)
					b.resize(rng() % b.size());
				break;
			}
		}
		return b;
	}

	// Reads every entry every way a game or the engine does; the buffers are
	// exactly as large as asked for, so a sanitizer sees any overrun.
	void Exercise(std::mt19937 &rng)
	{
		std::vector<std::string> names;
		for (const ZipEntry &e : entries)
			names.push_back(e.name);
		names.push_back("SCRIPTS/A.TXT");
		int count = 0;
		char **list = FS_ListFiles("", "", &count);
		for (int i = 0; list && i < count && i < 64; i++)
			names.push_back(list[i]);
		if (list)
			FS_FreeFileList(list);
		list = FS_ListFilteredFiles("scripts", ".txt", nullptr, &count, false);
		if (list)
			FS_FreeFileList(list);
		list = FS_ListFilteredFiles("", "", "*.t?t", &count, false);
		if (list)
			FS_FreeFileList(list);

		for (const std::string &name : names) {
			if (name.empty() || name.size() >= MAX_QPATH)
				continue;
			const char *qpath = name.c_str();
			FS_FOpenFileRead(qpath, nullptr, false);
			int sum;
			FS_FileIsInPAK(qpath, &sum);

			for (bool unique : {false, true}) {
				FileHandle h = 0;
				int len = FS_FOpenFileRead(qpath, &h, unique);
				if (!h)
					continue;
				EXPECT_GE(len, 0) << qpath;
				int total = 0;
				for (int step = 0; step < 6; step++) {
					const int want = 1 + int(rng() % 40000);
					Bytes buf(static_cast<size_t>(want));
					int got = FS_Read(buf.data(), want, h);
					EXPECT_LE(got, want) << qpath;
					if (got <= 0)
						break;
					total += got;
					FS_FTell(h);
				}
				EXPECT_LE(total, len < 0 ? 0 : len) << qpath;
				FS_Seek(h, long(rng() % 80000), FS_SEEK_SET);
				FS_Seek(h, long(rng() % 100), FS_SEEK_CUR);
				Bytes tail(64);
				FS_Read(tail.data(), int(tail.size()), h);
				FS_FTell(h);
				FS_FCloseFile(h);
			}

			void *buf = nullptr;
			long len = -1;
			std::string err = test_support::DropMessage([&] { len = FS_ReadFile(qpath, &buf); });
			if (err.empty() && buf) {
				EXPECT_GE(len, 0);
				EXPECT_EQ(static_cast<char *>(buf)[len], 0) << qpath;
				FS_FreeFile(buf);
			} else if (!err.empty()) {
				EXPECT_EQ(FS_LoadStack(), 0) << err;
				drops++;
			}
		}
		FS_LoadedPakChecksums();
		FS_LoadedPakPureChecksums();
		FS_ReferencedPakChecksums();
	}

	std::vector<ZipEntry> entries;
	std::string pak;
	Bytes original;
	Layout layout;
	int drops = 0;
};

} // namespace

TEST_F(FsArchiveFuzz, DamagedArchivesReadAsMissingOrFailCleanly)
{
	Start();
	ASSERT_EQ(Read("scripts/a.txt"), "set a 1\n");
	std::mt19937 rng(test_support::FuzzSeed(4242));
	test_support::PrintCapture quiet;
	const int rounds = test_support::FuzzRounds(60);
	int stillAnArchive = 0;
	for (int round = 0; round < rounds; round++) {
		FS_Shutdown(true);
		WriteBytes(pak, Mutate(rng));
		Start();
		if (!Packs().empty())
			stillAnArchive++;
		Exercise(rng);
		quiet.Clear();
		if (HasFailure())
			break;
	}
	// The damage reached the entry reader, not only the archive test.
	EXPECT_GT(stillAnArchive, rounds / 3);
	RecordProperty("drops", drops);
}
