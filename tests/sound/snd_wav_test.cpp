// The WAV reader and the codec layer: good files of every accepted shape,
// damaged headers with their exact messages, streams read in pieces, and a
// seeded run of mutated headers that must be refused or read within the file.
#include "snd_fixture.h"

#include <random>

namespace snd_test {
namespace {

using kvjw_tools::BuildRiff;
using kvjw_tools::RiffChunk;
using kvjw_tools::WavData16;
using kvjw_tools::WavData8;
using kvjw_tools::WavFmtChunk;
using kvjw_tools::WavFormat;

// Sound is started in SetUp, after the base class has prepared its own state, so each test can go
// straight to the codec calls. Load is the common path: it turns one S_CodecLoad call into a yes
// or no, a copy of the sample bytes and the exact text printed.
class WavTest : public SoundFixture {
protected:
	void SetUp() override
	{
		SoundFixture::SetUp();
		Start();
	}
	// Loads through the codec layer; answers the data as bytes (empty when
	// refused) and what was printed.
	bool Load(const char *name, SoundInfo *info, std::vector<uint8_t> *data, std::string *printed)
	{
		// The capture lives for one call, so the text handed back belongs to this load alone. It
		// is copied out before the null test because refused loads are judged by their messages.
		test_support::PrintCapture capture;
		void *p = S_CodecLoad(name, info);
		*printed = capture.Text();
		if (!p)
			return false;
		const byte *b = static_cast<const byte *>(p);
		data->assign(b, b + info->size);
		// The bytes are copied out first, then the temporary hunk block is given back; without
		// this the loops that load many files would pile up blocks.
		Hunk_FreeTempMemory(p);
		return true;
	}
};

// Builds a chunk of filler bytes. A lengthField other than -1 makes the head disagree with the
// body, as with 100000 claimed over 8 bytes. The filler reads as 0x5a5a, or 23130, so it cannot
// pass for the small sample values used here.
RiffChunk Chunk(const std::string &tag, size_t bytes, int64_t lengthField = -1)
{
	RiffChunk c;
	c.tag = tag;
	c.body.assign(bytes, 0x5a);
	c.lengthField = lengthField;
	return c;
}

// A nonzero extra lengthens the format chunk beyond its 16 basic bytes; an extra of 1 gives it an
// odd length, so padding is needed before the next chunk.
WavFormat Format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t extra = 0)
{
	WavFormat f;
	f.channels = channels;
	f.rate = rate;
	f.bits = bits;
	f.extraBytes = extra;
	return f;
}

// The index counts 16-bit values, not frames: in stereo data, frame n has its left value at 2n and
// its right at 2n + 1. memcpy avoids reading an int16_t through a byte pointer. The caller must
// keep 2 * i + 2 within the data.
int16_t HostValue(const std::vector<uint8_t> &data, size_t i)
{
	int16_t v;
	memcpy(&v, data.data() + 2 * i, 2);
	return v;
}

TEST_F(WavTest, SamplesArriveInHostOrder)
{
	// Each value changes when its bytes are swapped: 0x1234 would read as 0x3412, -2 as -257,
	// 32767 as -129 and -32768 as 128.
	WriteWav("sound/order.wav", kvjw_tools::BuildWav16(1, 22050, {0x1234, -2, 32767, -32768}));
	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	ASSERT_TRUE(Load("sound/order.wav", &info, &data, &printed)) << printed;
	EXPECT_EQ(info.rate, 22050);
	EXPECT_EQ(info.width, 2);
	EXPECT_EQ(info.channels, 1);
	EXPECT_EQ(info.samples, 4);
	// Size is in bytes: 4 samples of 1 channel and 2 bytes.
	EXPECT_EQ(info.size, 8);
	EXPECT_EQ(info.dataOffset, 0);
	EXPECT_EQ(HostValue(data, 0), 0x1234);
	EXPECT_EQ(HostValue(data, 1), -2);
	EXPECT_EQ(HostValue(data, 2), 32767);
	EXPECT_EQ(HostValue(data, 3), -32768);
}

// The samples field counts frames, so the six values of stereo16 make 3.
struct GoodCase {
	const char *label;
	std::vector<RiffChunk> chunks;
	int channels, width, samples;
};

TEST_F(WavTest, AcceptedShapes)
{
	const std::vector<int16_t> six = Ramp(6, 100);
	// Width is the bit count divided by 8 and rounded down, so 12 bits give 1 byte and four data
	// bytes make 4 samples. In partialFrame, 10 bytes hold two 4-byte frames and the last 2 bytes
	// are dropped.
	const GoodCase cases[] = {
		{"mono16", {WavFmtChunk(Format(1, 22050, 16)), WavData16(six)}, 1, 2, 6},
		{"stereo16", {WavFmtChunk(Format(2, 44100, 16)), WavData16(six)}, 2, 2, 3},
		{"mono8", {WavFmtChunk(Format(1, 11025, 8)), WavData8({0, 128, 255})}, 1, 1, 3},
		{"stereo8", {WavFmtChunk(Format(2, 8000, 8)), WavData8({1, 2, 3, 4})}, 2, 1, 2},
		{"listAround", {Chunk("LIST", 10), WavFmtChunk(Format(1, 22050, 16)), Chunk("LIST", 4), WavData16(six)},
			1, 2, 6},
		{"oddChunkPadded", {WavFmtChunk(Format(1, 22050, 16)), Chunk("junk", 3), WavData16(six)}, 1, 2, 6},
		{"extendedFmt", {WavFmtChunk(Format(1, 22050, 16, 2)), WavData16(six)}, 1, 2, 6},
		{"oddFmt", {WavFmtChunk(Format(1, 22050, 16, 1)), WavData16(six)}, 1, 2, 6},
		{"twelveBits", {WavFmtChunk(Format(1, 22050, 12)), WavData8({1, 2, 3, 4})}, 1, 1, 4},
		// A partial last frame is not a frame.
		{"partialFrame", {WavFmtChunk(Format(2, 22050, 16)), Chunk("data", 10)}, 2, 2, 2},
		// A data chunk that claims more than the file holds gives what is there.
		{"dataPastEnd", {WavFmtChunk(Format(1, 22050, 16)), Chunk("data", 8, 100000)}, 1, 2, 4},
	};
	for (const GoodCase &c : cases) {
		SCOPED_TRACE(c.label);
		WriteWav("sound/good.wav", BuildRiff(c.chunks));
		SoundInfo info{};
		std::vector<uint8_t> data;
		std::string printed;
		ASSERT_TRUE(Load("sound/good.wav", &info, &data, &printed)) << printed;
		EXPECT_EQ(info.channels, c.channels);
		EXPECT_EQ(info.width, c.width);
		EXPECT_EQ(info.samples, c.samples);
		// The size must cover whole frames only: partialFrame expects 2 * 2 * 2 = 8 bytes, not the
		// 10 in its chunk.
		EXPECT_EQ(info.size, c.samples * c.channels * c.width);
	}
}

TEST_F(WavTest, ChunkOrderIsFollowedExactly)
{
	// The samples after a LIST chunk between "fmt " and "data" are the data's.
	WriteWav("sound/list.wav", BuildRiff({Chunk("LIST", 7), WavFmtChunk(Format(1, 22050, 16)), Chunk("LIST", 5),
		WavData16({7, 8, 9})}));
	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	ASSERT_TRUE(Load("sound/list.wav", &info, &data, &printed));
	ASSERT_EQ(info.samples, 3);
	// Both LIST bodies have odd lengths, 7 and 5, so forgetting a pad byte would shift the search
	// for the next head. Taking a LIST for the data would give 23130 here instead of 7.
	EXPECT_EQ(HostValue(data, 0), 7);
	EXPECT_EQ(HostValue(data, 2), 9);
}

// Files are held as finished bytes rather than chunks so that a case can also be a truncated or
// empty file.
struct BadCase {
	const char *label;
	std::vector<uint8_t> file;
	const char *message;  // besides the format line, when not empty
};

// The body stays a valid 16-byte format; only the length in its head is false, so a refusal can
// come only from the claim.
RiffChunk FmtClaiming(int64_t length)
{
	RiffChunk c = WavFmtChunk(Format(1, 22050, 16));
	c.lengthField = length;
	return c;
}

// Works on its own copy and leaves the length fields as they were, so the heads still promise the
// bytes that were removed.
std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t size)
{
	file.resize(size);
	return file;
}

TEST_F(WavTest, DamagedHeadersAreRefused)
{
	const std::vector<int16_t> four = Ramp(4);
	// The cuts follow the layout: 12 bytes of RIFF head, then 8 + 16 of format, so the data head
	// starts at 36. A size of 40 ends inside that head, 30 inside the format body, and 11 one byte
	// short of the RIFF head. A length of 0x80000000 is negative as a signed 32-bit number and
	// ends the search, so the valid format chunk after it is not found.
	const BadCase cases[] = {
		{"fourBits", BuildRiff({WavFmtChunk(Format(1, 22050, 4)), WavData16(four)}),
			"^1ERROR: Less than 8 bit sound is not supported\n"},
		{"noChannels", BuildRiff({WavFmtChunk(Format(0, 22050, 16)), WavData16(four)}), ""},
		{"threeChannels", BuildRiff({WavFmtChunk(Format(3, 22050, 16)), WavData16(four)}), ""},
		{"manyChannels", BuildRiff({WavFmtChunk(Format(65535, 22050, 16)), WavData16(four)}), ""},
		{"threeBytes", BuildRiff({WavFmtChunk(Format(1, 22050, 24)), WavData16(four)}), ""},
		{"fourBytes", BuildRiff({WavFmtChunk(Format(2, 22050, 32)), WavData16(four)}), ""},
		{"hugeWidth", BuildRiff({WavFmtChunk(Format(1, 22050, 65535)), WavData16(four)}), ""},
		{"rateZero", BuildRiff({WavFmtChunk(Format(1, 0, 16)), WavData16(four)}), ""},
		{"rateNegative", BuildRiff({WavFmtChunk(Format(1, 0x80000000u, 16)), WavData16(four)}), ""},
		{"noFmt", BuildRiff({WavData16(four)}), "^1ERROR: Couldn't find \"fmt\" chunk\n"},
		{"noData", BuildRiff({WavFmtChunk(Format(1, 22050, 16))}), "^1ERROR: Couldn't find \"data\" chunk\n"},
		{"shortFmt", BuildRiff({Chunk("fmt ", 10), WavData16(four)}), ""},
		{"fmtPastEnd", BuildRiff({FmtClaiming(1000)}), ""},
		{"negativeLength", BuildRiff({Chunk("LIST", 4, 0x80000000LL), WavFmtChunk(Format(1, 22050, 16))}),
			"^3WARNING: Negative chunk length\n^1ERROR: Couldn't find \"fmt\" chunk\n"},
		{"skipPastEnd", BuildRiff({WavFmtChunk(Format(1, 22050, 16)), Chunk("LIST", 4, 0x7fffffff)}),
			"^1ERROR: Couldn't find \"data\" chunk\n"},
		{"cutInHead", Cut(BuildRiff({WavFmtChunk(Format(1, 22050, 16)), WavData16(four)}), 40),
			"^1ERROR: Couldn't find \"data\" chunk\n"},
		{"cutInFmt", Cut(BuildRiff({WavFmtChunk(Format(1, 22050, 16)), WavData16(four)}), 30), ""},
		{"elevenBytes", Cut(BuildRiff({}), 11), ""},
		{"empty", {}, ""},
	};
	for (const BadCase &c : cases) {
		SCOPED_TRACE(c.label);
		WriteWav("sound/bad.wav", c.file);
		SoundInfo info{};
		std::vector<uint8_t> data;
		std::string printed;
		EXPECT_FALSE(Load("sound/bad.wav", &info, &data, &printed));
		// The comparison is exact, so it also fixes the order: the specific cause, then the format
		// line, then the general failure.
		EXPECT_EQ(printed, std::string(c.message) + "^1ERROR: Incorrect/unsupported format in \"sound/bad.wav\"\n" +
			"^3WARNING: Failed to load sound sound/bad.wav!\n");
	}
}

TEST_F(WavTest, SamplesThatCannotFitAreRefusedWithTheFileClosed)
{
	WriteWav("sound/big.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(5000)));
	// The mark must come before the filling allocation, so that clearing to it returns that
	// memory. The 4096 bytes left over are too few for the 10000 bytes of samples.
	Hunk_SetMark();
	Hunk_Alloc(Hunk_MemoryRemaining() - 4096, h_low);
	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	// Many more tries than there are file handles.
	for (int i = 0; i < 100; i++)
		ASSERT_FALSE(Load("sound/big.wav", &info, &data, &printed));
	Hunk_ClearToMark();
	// This is the text of the last try only. Had the earlier tries kept their handles, the file
	// could no longer be opened by then and the message would differ.
	EXPECT_EQ(printed, "^1ERROR: \"sound/big.wav\" does not fit in memory (10000 bytes of samples)\n"
			   "^3WARNING: Failed to load sound sound/big.wav!\n");
	EXPECT_TRUE(Load("sound/big.wav", &info, &data, &printed));
}

// A sound in an archive whose compressed bytes are damaged: the reader
// hands on only what inflating delivered, in whole frames.
TEST_F(WavTest, DamagedArchiveEntryGivesWhatWasRead)
{
	// The fixed seed gives the same noise, and so the same damaged spot, on every run.
	std::mt19937 rng(7);
	std::vector<int16_t> noise(20000);
	for (int16_t &v : noise)  // small values: coded blocks, not stored ones
		v = int16_t(rng() % 64);
	std::vector<uint8_t> wav = kvjw_tools::BuildWav16(2, 22050, noise);
	kvjw_tools::ZipEntry entry{"sound/packed.wav", wav, false};
	std::string pk3 = root + "/" + kGame + "/sounds.pk3";
	ASSERT_TRUE(kvjw_tools::WriteZipArchive(pk3, {entry}));
	std::string bytes = test_support::ReadText(pk3);
	// Past the local header and the first part of the deflated stream.
	for (size_t i = 0; i < 64; i++)
		bytes[bytes.size() / 2 + i] = char(0xff);
	test_support::WriteText(pk3, bytes);
	// The file system is started again only after the damaged archive is on disk, so that is the
	// one it finds.
	test_support::StartFileSystem(root, root, kGame);

	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	ASSERT_TRUE(Load("sound/packed.wav", &info, &data, &printed)) << printed;
	// The undamaged entry holds 20000 values, or 40000 bytes.
	EXPECT_LT(info.size, int(noise.size() * 2));
	EXPECT_EQ(info.size % 4, 0);
	EXPECT_EQ(info.samples, info.size / 4);
	// The frames before the damage are the file's own.
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(HostValue(data, size_t(i)), noise[size_t(i)]) << i;
	SoundStream *stream = S_CodecOpenStream("sound/packed.wav");
	ASSERT_NE(stream, nullptr);
	std::vector<uint8_t> piece(30000);
	int total = 0;
	// Two reads of 30000 would cover the whole sound. The guard ends the loop after 10 reads even
	// if the damaged stream never reports its end.
	for (int got, guard = 0; guard < 10 && (got = S_CodecReadStream(stream, 30000, piece.data())) > 0; guard++)
		total += got;
	EXPECT_LT(total, int(noise.size() * 2));
	S_CodecCloseStream(stream);
}

TEST_F(WavTest, NamesWithoutExtensionTryWav)
{
	WriteWav("sound/plain.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(3)));
	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	EXPECT_TRUE(Load("sound/plain", &info, &data, &printed));
	EXPECT_EQ(info.samples, 3);

	EXPECT_FALSE(Load("sound/missing.wav", &info, &data, &printed));
	// With no file found there is no header to judge, so the format line is absent.
	EXPECT_EQ(printed, "^3WARNING: Failed to load sound sound/missing.wav!\n");
}

TEST_F(WavTest, StreamDeliversPiecesThenNothing)
{
	std::vector<int16_t> samples = Ramp(40000, -20000);
	WriteWav("music/song.wav", kvjw_tools::BuildWav16(2, 22050, samples));
	SoundStream *stream = S_CodecOpenStream("music/song.wav");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->info.channels, 2);
	EXPECT_EQ(stream->info.samples, 20000);
	std::vector<uint8_t> all;
	std::vector<uint8_t> piece(30000);
	std::vector<int> sizes;
	// Only the first got bytes of the piece are new; the rest may be left from the read before.
	// The 80000 bytes come as 30000, 30000 and 20000, and a fourth read ends the loop.
	for (int got; (got = S_CodecReadStream(stream, 30000, piece.data())) > 0;) {
		sizes.push_back(got);
		all.insert(all.end(), piece.begin(), piece.begin() + got);
	}
	S_CodecCloseStream(stream);
	EXPECT_EQ(sizes, (std::vector<int>{30000, 30000, 20000}));
	ASSERT_EQ(all.size(), 80000u);
	// The odd step lands on left and right values in turn and reaches index 39880, so all three
	// pieces are sampled.
	for (size_t i = 0; i < samples.size(); i += 997)
		EXPECT_EQ(HostValue(all, i), samples[i]);
}

TEST_F(WavTest, ShortStreamReportsBytesRead)
{
	// The header claims far more data than the file holds.
	WriteWav("music/short.wav", BuildRiff({WavFmtChunk(Format(1, 22050, 16)), Chunk("data", 1000, 500000)}));
	SoundStream *stream = S_CodecOpenStream("music/short.wav");
	ASSERT_NE(stream, nullptr);
	std::vector<uint8_t> piece(30000);
	// The result is the count really read, neither the 30000 asked for nor the 500000 claimed.
	EXPECT_EQ(S_CodecReadStream(stream, 30000, piece.data()), 1000);
	EXPECT_EQ(S_CodecReadStream(stream, 30000, piece.data()), 0);
	S_CodecCloseStream(stream);

	test_support::PrintCapture capture;
	WriteWav("music/bad.wav", BuildRiff({WavFmtChunk(Format(3, 22050, 16)), WavData16(Ramp(6))}));
	EXPECT_EQ(S_CodecOpenStream("music/bad.wav"), nullptr);
	// Opening a stream reports only this general warning, where a full load of such a file also
	// prints the format line.
	EXPECT_EQ(capture.Text(), "^3WARNING: Failed to open sound music/bad.wav!\n");
}

// Random damage to a good header: every file is either refused or read
// within its own bytes with an accepted shape, and a registered sound from
// it loads or fails cleanly.
TEST_F(WavTest, MutatedHeadersAreRefusedOrReadInBounds)
{
	// The first sample lies at byte 60: 12 for the RIFF head, 14 for the LIST chunk, 26 for the
	// format with its 2 extra bytes and 8 for the data head. The ramp runs from -30000 to 26700,
	// inside 16 bits.
	const std::vector<uint8_t> good =
		BuildRiff({Chunk("LIST", 6), WavFmtChunk(Format(2, 22050, 16, 2)), WavData16(Ramp(64, -30000, 900))});
	std::mt19937 rng(test_support::FuzzSeed(0x5eed32));
	int rounds = test_support::FuzzRounds(400);
	int refused = 0;
	for (int r = 0; r < rounds; r++) {
		std::vector<uint8_t> file = good;
		int edits = 1 + int(rng() % 6);
		for (int e = 0; e < edits; e++) {
			size_t at = rng() % 60;  // the heads and the format
			switch (rng() % 4) {
			case 0: file[at] = uint8_t(rng()); break;
			case 1: file[at] ^= uint8_t(1u << (rng() % 8)); break;
			// Rounding down to a multiple of 4 puts the last write at 56 to 59, still ahead of the
			// samples.
			case 2: Com_WriteLE32(file.data() + (at & ~size_t(3)), uint32_t(rng())); break;
			case 3: file.resize(rng() % file.size()); break;
			}
			// Later edits index up to byte 59 and take a remainder by the file size, so a file cut
			// this short gets no more edits.
			if (file.size() < 64)
				break;
		}
		WriteWav("sound/fuzz.wav", file);
		SoundInfo info{};
		std::vector<uint8_t> data;
		std::string printed;
		if (!Load("sound/fuzz.wav", &info, &data, &printed)) {
			refused++;
			continue;
		}
		SCOPED_TRACE(r);
		EXPECT_TRUE(info.channels == 1 || info.channels == 2);
		EXPECT_TRUE(info.width == 1 || info.width == 2);
		EXPECT_GT(info.rate, 0);
		EXPECT_GE(info.size, 0);
		// Whatever length the damaged head claims, no more bytes may come out than the file has.
		EXPECT_LE(size_t(info.size), file.size());
		EXPECT_EQ(info.size, info.samples * info.channels * info.width);
	}
	// Without a single refusal the damage would not have exercised the error paths at all.
	EXPECT_GT(refused, 0);
	// Every refusal closed its file: there are far fewer handles than rounds.
	WriteWav("sound/after.wav", good);
	SoundInfo info{};
	std::vector<uint8_t> data;
	std::string printed;
	EXPECT_TRUE(Load("sound/after.wav", &info, &data, &printed)) << printed;

	// The same kind of damage through the loader and its resampling (into a
	// record of its own, so the registry does not fill up on long runs).
	std::mt19937 rng2(test_support::FuzzSeed(0x5eed33));
	// These edits touch bytes 20 to 55, which take in the format chunk and the data tag but not
	// the data length, and the file keeps its full size.
	for (int r = 0; r < rounds / 4; r++) {
		std::vector<uint8_t> file = good;
		for (int e = 0; e < 3; e++)
			file[20 + rng2() % 36] = uint8_t(rng2());
		WriteWav("sound/fz.wav", file);
		// Starting zeroed, the record has no chunks, so a null list after a failed load shows that
		// nothing was left attached.
		sfx_t record{};
		Dr_strncpyz(record.name, "sound/fz.wav", sizeof(record.name));
		test_support::PrintCapture quiet;
		if (!S_LoadSound(&record)) {
			EXPECT_EQ(record.chunks, nullptr);
			continue;
		}
		SCOPED_TRACE(r);
		EXPECT_TRUE(record.channelCount == 1 || record.channelCount == 2);
		EXPECT_EQ(int(SoundValues(&record).size()), record.length * record.channelCount);
		// The division rounds up: at 1024 values to a chunk, 1025 values need 2 chunks and 0
		// values need none.
		EXPECT_EQ(ChunkCount(&record), (record.length * record.channelCount + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE);
		// The record is outside the registry, which therefore cannot page it out; the test has to
		// return its chunks itself.
		S_FreeChunkList(&record);
	}
	// The one chunk still in use belongs to record 0, the default sound loaded at the start. Any
	// other count means a load, failed or not, kept chunks.
	EXPECT_EQ(SND_FreeChunks(), 8 * SND_CHUNKS_PER_MEG - 1);
}

} // namespace
} // namespace snd_test
