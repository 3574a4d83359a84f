// Cinematics: the RoQ decoder (vector-quantised video in YUV codebooks with
// motion compensation, DPCM audio into raw sound stream 0) and the 16
// cinematic handles that the "cinematic" command, the game modules and the
// renderer's surface videos play through.
//
// Hostile input: RoQ files come from the search path, downloaded archives
// included, and shaders name them. Every size and offset a stream gives is
// checked before it selects memory: the picture is at most 512 x 512 (two
// frames fill the frame buffer), a chunk body and the header after it fit
// the chunk buffer, sound chunks are cut to the decoding buffer, the block
// decoder and the codebook reader never read past the chunk body, a motion
// copy whose source leaves the other frame is skipped, and a packet's inner
// chunks must lie within what was read. A stream that breaks one of these
// ends with a developer message.
//
// Sections (search for "[SECTION]"): DECODER STATE, TABLES, QUADS, CODEBOOK,
// BLOCKS, SOUND, STEP, HANDLES, COMMAND
#include "client/client_local.h"

#include "sound/sound.h"

#include <cstring>

// [SECTION] DECODER STATE -----------------------------------------------------

constexpr int ROQ_MAX_SIZE = 512;                       // widest and tallest picture
// Two RGBA frames of the largest picture: 512 * 512 * 4 * 2 = 2097152 bytes. Frame 0 starts at
// offset 0 and frame 1 at the stream's frameSize, so smaller pictures leave the tail unused.
constexpr int ROQ_FRAME_BUFFER = ROQ_MAX_SIZE * ROQ_MAX_SIZE * 4 * 2;
constexpr int ROQ_CHUNK_BUFFER = 65536;
// A 16 x 16 area needs 20 entries (four 8 x 8 blocks, each followed by its four 4 x 4 quarters),
// so a 512 x 512 picture takes 1024 * 20 = 20480 and leaves room for the -1 end mark.
constexpr int ROQ_QUAD_ENTRIES = 32768;
constexpr int ROQ_SOUND_VALUES = 32768;
constexpr int MAX_VIDEO_HANDLES = 16;

enum RoqChunk : int {
	RoqSignature = 0x1084,
	RoqInfo = 0x1001,
	RoqCodebook = 0x1002,
	RoqFrame = 0x1011,
	RoqSkipped = 0x1012,
	RoqNoBody = 0x1013,
	RoqSoundMono = 0x1020,
	RoqSoundStereo = 0x1021,
	RoqPacket = 0x1030,
};

// One decoder is shared by the 16 handles, so it holds the picture and tables of a single stream
// at a time. A handle that finds another stream in here restarts its own file from the beginning.
struct RoqDecoderState {
	byte frameBuffer[ROQ_FRAME_BUFFER];
	byte chunk[ROQ_CHUNK_BUFFER];
	// Signed squares for the sound decoder: entries 0 to 127 add, entries 128 to 255 subtract.
	int16_t sqrTable[256];
	int32_t motionOffsets[256];
	// frame-buffer offsets; -1 ends a list
	int32_t quadLists[2][ROQ_QUAD_ENTRIES];
	// The arguments and picture size the quad lists were last built for; setupQuad compares
	// against them to skip a rebuild.
	int32_t quadX, quadY, quadHeight, quadWidth;
	// The handle whose stream the decoder holds, or -1. CIN_RunCinematic compares it with its own
	// handle.
	int32_t handle;
};

static RoqDecoderState cin;
// The handle that RoQInterrupt and RoQShutdown act on. Callers set it first, since neither takes a
// handle argument.
static int currentHandle = -1;
// Colour conversion tables in fixed point with 6 fraction bits; ROQ_YuvToRgba adds the entries and
// shifts the sum right by 6.
static int32_t yyTable[256], ubTable[256], vrTable[256], ugTable[256], vgTable[256];
// Codebook cells as tightly packed RGBA rows, so a row of a cell is 8, 16 or 32 bytes long
// whatever the picture width. They lie outside cin and survive its clearing.
static byte vq2[256][2 * 2 * 4], vq4[256][4 * 4 * 4], vq8[256][8 * 8 * 4];

// One playing video. A slot counts as free when fileName is empty, so clearing the name is what
// releases it.
struct CinematicHandle {
	char fileName[MAX_OSPATH];
	int32_t frameWidth, frameHeight;
	int32_t x, y, w, h;
	int32_t looping, holdAtEnd, dirty, systemCinematic, silent, shader;
	FileHandle file;
	int32_t status;
	int32_t startTime, lastTime;
	int32_t framesDue;
	int32_t consumed;       // bytes of the file read as headers and bodies
	int32_t fileSize;
	int32_t chunkSize;
	int32_t quadCount;
	// Its lowest bit also selects the buffer being written: even counts decode into frame 0, odd
	// counts into frame 1.
	int32_t framesDecoded;  // -1 before the info chunk
	int32_t bytesPerLine;
	int32_t chunkType;
	int32_t frameSize;      // offset of frame 1
	int32_t infoWidth, infoHeight, infoA, infoB;
	// Chunks of the current packet whose headers are still to be read; 0 outside a packet.
	int32_t packetLeft;
	int32_t chunkArgument;
	int32_t meanX, meanY;
	// Byte distance from a block to the same place in the other frame: +frameSize while writing
	// frame 0, -frameSize while writing frame 1.
	int32_t evenBase, oddBase;
	int32_t frameRate;
	// 1 plays normally. When cl_inGameVideo is off, CIN_UploadCinematic moves it through 0 and -1
	// to -2, and below -1 CIN_RunCinematic stops decoding.
	int32_t inGameVideo;
	int32_t currentFrame;   // offset of the last decoded frame, -1 none
	int32_t uploadWidth, uploadHeight;
};

static CinematicHandle cinTable[MAX_VIDEO_HANDLES];
// The handle started by the cinematic command, or -1. The SCR_ functions work on this one.
static int CL_handle = -1;
// Playback time is read through this pointer, which has external linkage, so other code can
// substitute another clock.
int (*cin_milliseconds)() = CL_ScaledMilliseconds;

static bool CIN_ValidHandle(int handle)
{
	return handle >= 0 && handle < MAX_VIDEO_HANDLES;
}

// [SECTION] TABLES --------------------------------------------------------------

static void ROQ_GenYUVTables()
{
	for (int i = 0; i < 256; i++) {
		// Maps 0..255 to the odd numbers -255..255, centred between 127 and 128, so no chroma
		// value gives exactly zero.
		float x = float(2 * i - 255);
		// Repeats the top bits in the fraction so that white reaches the full range: 255 gives
		// 16320 | 63 = 16383, just below 256 * 64.
		yyTable[i] = (i << 6) | (i >> 2);
		ubTable[i] = int32_t(x * 57.204f + 32.0f);
		vrTable[i] = int32_t(x * 45.364f + 32.0f);
		// No rounding term here: green adds this entry to one from vgTable, which already carries
		// the 32 (half of 64).
		ugTable[i] = int32_t(x * -11.51248f);
		vgTable[i] = int32_t(x * -23.35248f + 32.0f);
	}
}

static void ROQ_InitSquareTable()
{
	// The largest square, 127 * 127 = 16129, fits int16_t. The table lives in cin, so a memset of
	// cin clears it with the rest.
	for (int i = 0; i < 128; i++) {
		cin.sqrTable[i] = int16_t(i * i);
		cin.sqrTable[i + 128] = int16_t(-(i * i));
	}
}

static byte ROQ_Clamp(int v)
{
	return byte(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Needs ROQ_GenYUVTables to have run. The masks keep any int a valid index, and the clamp takes
// sums that leave 0..255. For 128, 128, 128 the luma entry is 8224, red is (8224 + 77) >> 6 = 129,
// green (8224 - 11 + 8) >> 6 = 128 and blue (8224 + 89) >> 6 = 129.
void ROQ_YuvToRgba(int y, int u, int v, byte *out)
{
	int yy = yyTable[y & 255];
	out[0] = ROQ_Clamp((yy + vrTable[v & 255]) >> 6);
	out[1] = ROQ_Clamp((yy + ugTable[u & 255] + vgTable[v & 255]) >> 6);
	out[2] = ROQ_Clamp((yy + ubTable[u & 255]) >> 6);
	out[3] = 255;
}

void ROQ_SetupTables()
{
	ROQ_GenYUVTables();
	ROQ_InitSquareTable();
}

// [SECTION] QUADS -----------------------------------------------------------------

static void recurseQuad(CinematicHandle &c, int x, int y, int size, int xOff, int yOff)
{
	int w = c.infoWidth < c.frameWidth ? c.infoWidth : c.frameWidth;
	int h = c.infoHeight < c.frameHeight ? c.infoHeight : c.frameHeight;
	// Only blocks wholly inside the picture are listed, which is what lets ROQ_PutBlock write
	// without a bounds check. The 16 x 16 level gets no entry of its own, and one slot is held
	// back for the end mark.
	if (x >= 0 && y >= 0 && x + size <= w && y + size <= h && size <= 8 && c.quadCount < ROQ_QUAD_ENTRIES - 1) {
		int offset = (y + ((c.frameHeight - h) >> 1) + yOff) * c.bytesPerLine + (x + xOff) * 4;
		cin.quadLists[0][c.quadCount] = offset;
		// The same block in frame 1, so odd frames walk the second list with no further
		// arithmetic.
		cin.quadLists[1][c.quadCount] = offset + c.frameSize;
		c.quadCount++;
	}
	// The parent entry is written before its children, giving runs of five: an 8 x 8 block, then
	// its quarters. The block decoder's index += 5 depends on this order. In a 16 x 16 picture (64
	// bytes a line) the 8 x 8 blocks sit at indices 0, 5, 10 and 15 with offsets 0, 32, 512 and
	// 544.
	if (size != 4) {
		size >>= 1;
		recurseQuad(c, x, y, size, xOff, yOff);
		recurseQuad(c, x + size, y, size, xOff, yOff);
		recurseQuad(c, x, y + size, size, xOff, yOff);
		recurseQuad(c, x + size, y + size, size, xOff, yOff);
	}
}

static void setupQuad(CinematicHandle &c, int xOff, int yOff)
{
	// The line length and frame size follow from the picture size, so equal values mean equal
	// lists. After cin is cleared the stored width is 0, which no accepted picture has, so the
	// first info chunk builds them.
	if (xOff == cin.quadX && yOff == cin.quadY && c.infoHeight == cin.quadHeight && c.infoWidth == cin.quadWidth)
		return;
	cin.quadX = xOff;
	cin.quadY = yOff;
	cin.quadHeight = c.infoHeight;
	cin.quadWidth = c.infoWidth;
	c.quadCount = 0;
	for (int y = 0; y < c.infoHeight; y += 16)
		for (int x = 0; x < c.infoWidth; x += 16)
			recurseQuad(c, x, y, 16, xOff, yOff);
	// every list ends at the first empty entry after what was written
	for (int list = 0; list < 2; list++)
		for (int i = c.quadCount; i < ROQ_QUAD_ENTRIES; i++)
			cin.quadLists[list][i] = -1;
}

// [SECTION] CODEBOOK ---------------------------------------------------------------

static void decodeCodeBook(CinematicHandle &c, const byte *body, int size)
{
	int two, four;
	// An argument of 0 means a full codebook: 256 * 6 + 256 * 4 = 2560 bytes.
	if (!c.chunkArgument) {
		two = four = 256;
	} else {
		// The high byte counts 2 x 2 cells and the low byte 4 x 4 cells. Only a zero high byte is
		// read as 256: 0x0010 gives 256 small cells and 16 large ones, while 0x4000 gives 64 small
		// cells and no large ones.
		two = (c.chunkArgument >> 8) & 0xff;
		four = c.chunkArgument & 0xff;
		if (!two)
			two = 256;
	}
	// a short body fills what it holds
	int at = 0;
	// Six bytes a cell: four luma values, left to right and top to bottom, then one u and one v
	// shared by the four pixels. Cells beyond the count keep their earlier contents.
	for (int i = 0; i < two && at + 6 <= size; i++, at += 6) {
		const byte *e = body + at;
		byte *p = vq2[i];
		ROQ_YuvToRgba(e[0], e[4], e[5], p);
		ROQ_YuvToRgba(e[1], e[4], e[5], p + 4);
		ROQ_YuvToRgba(e[2], e[4], e[5], p + 8);
		ROQ_YuvToRgba(e[3], e[4], e[5], p + 12);
	}
	// Four indices into vq2 a cell, in the order top left, top right, bottom left, bottom right.
	// The pixels are copied now, so the 2 x 2 cells must be decoded first, and a later change to
	// vq2 does not alter a 4 x 4 cell already built.
	for (int i = 0; i < four && at + 4 <= size; i++, at += 4) {
		const byte *idx = body + at;
		byte *p4 = vq4[i];
		for (int half = 0; half < 2; half++) {
			const byte *a = vq2[idx[half * 2]], *b = vq2[idx[half * 2 + 1]];
			for (int row = 0; row < 2; row++) {
				// A row of the 4 x 4 cell is 16 bytes; the left small cell fills the first 8 and
				// the right one the rest.
				byte *dst = p4 + (half * 2 + row) * 16;
				memcpy(dst, a + row * 8, 8);
				memcpy(dst + 8, b + row * 8, 8);
			}
		}
		// The 8 x 8 cell is the 4 x 4 cell with each pixel doubled both ways: the pixel at row 1,
		// column 2 fills rows 2 and 3, columns 4 and 5.
		byte *p8 = vq8[i];
		for (int row = 0; row < 4; row++) {
			for (int col = 0; col < 4; col++) {
				const byte *src = p4 + row * 16 + col * 4;
				for (int dy = 0; dy < 2; dy++)
					for (int dx = 0; dx < 2; dx++)
						memcpy(p8 + (row * 2 + dy) * 32 + (col * 2 + dx) * 4, src, 4);
			}
		}
	}
}

// [SECTION] BLOCKS ----------------------------------------------------------------

// Codes and argument bytes from a chunk body, never past its end: running
// out ends the frame.
struct RoqReader {
	const byte *body;
	int size;
	int at = 0;
	uint32_t word = 0;
	int left = 0;   // codes left in word
	bool ended = false;
	// Takes the next 2-bit code, highest bits first. Code words and argument bytes share one
	// stream, so a new word must be fetched only when a code is wanted and none is left; fetching
	// early would swallow argument bytes. The bytes 0x1B 0xE4 form 0xE41B and give 3, 2, 1, 0, 0,
	// 1, 2, 3. A result of 0 is also a valid code, so callers test ended before using it.
	int Code()
	{
		if (!left) {
			if (at + 2 > size) {
				ended = true;
				return 0;
			}
			word = uint32_t(body[at]) | uint32_t(body[at + 1]) << 8;
			at += 2;
			left = 8;
		}
		left--;
		return int(word >> (left * 2)) & 3;
	}
	// Takes one argument byte from the current position, right after the last word or byte taken.
	// As with Code, 0 is returned at the end and ended tells the two cases apart.
	int Byte()
	{
		if (at >= size) {
			ended = true;
			return 0;
		}
		return body[at++];
	}
};

// Offsets are bytes into the frame buffer and are not checked here; ROQ_Motion does that before
// calling.
static void ROQ_CopyBlock(int dst, int src, int pixels, int bytesPerLine)
{
	for (int row = 0; row < pixels; row++)
		memmove(cin.frameBuffer + dst + row * bytesPerLine, cin.frameBuffer + src + row * bytesPerLine, size_t(pixels) * 4);
}

// Source rows are packed at size * 4 bytes while destination rows are a picture line apart. The
// destination comes from the quad lists, so it lies inside the frame.
static void ROQ_PutBlock(int dst, const byte *pixels, int size, int bytesPerLine)
{
	for (int row = 0; row < size; row++)
		memcpy(cin.frameBuffer + dst + row * bytesPerLine, pixels + row * size * 4, size_t(size) * 4);
}

// A motion copy of a size x size block: the source must lie inside the
// other frame (offsets come from the file), else the block stays.
static void ROQ_Motion(const CinematicHandle &c, int dst, int offset, int size, bool odd)
{
	// The offset already contains evenBase or oddBase, so this lands in the other frame: writing
	// frame 1 reads frame 0, and the reverse.
	int src = dst + offset;
	int frameStart = odd ? 0 : c.frameSize;
	// One past the last byte of the block's bottom row, hence the > in the test against the
	// frame's end.
	int last = src + (size - 1) * c.bytesPerLine + size * 4;
	if (src < frameStart || last > frameStart + c.frameSize)
		return;
	// A source may lie inside the frame and still run over the right edge into the next line. At
	// 512 pixels (2048 bytes a line) an 8-pixel block starting at byte 2020 would end at 2052, so
	// it is skipped.
	int column = (src - frameStart) % c.bytesPerLine;
	if (column + size * 4 > c.bytesPerLine)
		return;
	ROQ_CopyBlock(dst, src, size, c.bytesPerLine);
}

// Walks the quad list and the code stream together, one code for each 8 x 8 block. Running out of
// data returns at once and leaves the remaining blocks as they were.
static void blitVQQuad32fs(CinematicHandle &c, const int32_t *list, const byte *body, int size, bool odd)
{
	RoqReader in{body, size};
	int bpl = c.bytesPerLine;
	for (int index = 0; index < ROQ_QUAD_ENTRIES && list[index] >= 0;) {
		int block = list[index];
		int code = in.Code();
		if (in.ended)
			return;
		switch (code) {
		// Nothing is written, so the block keeps what this buffer already holds; with two buffers
		// taking turns, that is the picture of two frames earlier. The step of 5 passes the block
		// and its four quarters.
		case 0:
			index += 5;
			break;
		case 1: {
			int b = in.Byte();
			if (in.ended)
				return;
			ROQ_Motion(c, block, cin.motionOffsets[b], 8, odd);
			index += 5;
			break;
		}
		case 2: {
			int b = in.Byte();
			if (in.ended)
				return;
			ROQ_PutBlock(block, vq8[b], 8, bpl);
			index += 5;
			break;
		}
		default:
			// Code 3 splits the block: step from its entry to the quarters, each with a code of
			// its own. After four of them index stands on the next 8 x 8 block, as the other cases
			// leave it.
			index++;
			for (int q = 0; q < 4 && index < ROQ_QUAD_ENTRIES && list[index] >= 0; q++, index++) {
				int quarter = list[index];
				int sub = in.Code();
				if (in.ended)
					return;
				if (sub == 1) {
					int b = in.Byte();
					if (in.ended)
						return;
					ROQ_Motion(c, quarter, cin.motionOffsets[b], 4, odd);
				} else if (sub == 2) {
					int b = in.Byte();
					if (in.ended)
						return;
					ROQ_PutBlock(quarter, vq4[b], 4, bpl);
				} else if (sub == 3) {
					// Byte offsets of the four 2 x 2 cells in a quarter: 8 bytes are two pixels
					// across, 2 * bpl is two lines down.
					const int corners[4] = {0, 8, 2 * bpl, 2 * bpl + 8};
					for (int k = 0; k < 4; k++) {
						int b = in.Byte();
						if (in.ended)
							return;
						ROQ_PutBlock(quarter + corners[k], vq2[b], 2, bpl);
					}
				}
			}
			break;
		}
	}
}

static void ROQ_DecodeFrame(CinematicHandle &c, const byte *body, int size)
{
	if (c.framesDecoded < 0 || !c.frameSize)
		return;  // no picture size yet
	bool odd = c.framesDecoded & 1;
	int base = odd ? c.oddBase : c.evenBase;
	int s = 4, l = c.bytesPerLine;
	// Pictures four times as wide as high use motion vectors in steps of two pixels and two lines,
	// so both strides double.
	if (c.infoWidth == 4 * c.infoHeight) {
		s *= 2;
		l *= 2;
	}
	// Rebuilt for each frame because the mean vector comes with the frame's header. The high four
	// bits of a motion byte are x and the low four y, both offset by 8 and subtracted. With zero
	// means, 0x88 gives base, the same place in the other frame, and 0x79 gives base - l + s, one
	// line up and one pixel right.
	for (int x = 0; x < 16; x++)
		for (int y = 0; y < 16; y++)
			cin.motionOffsets[x * 16 + y] = base - ((y + c.meanY - 8) * l + (x + c.meanX - 8) * s);
	blitVQQuad32fs(c, cin.quadLists[odd ? 1 : 0], body, size, odd);
	c.currentFrame = odd ? c.frameSize : 0;
	// The second frame goes to the other buffer, where its skipped blocks keep what is there.
	// Copying the first frame gives them a picture to keep.
	if (!c.framesDecoded)
		memcpy(cin.frameBuffer + c.frameSize, cin.frameBuffer, size_t(c.frameSize));
	c.dirty = 1;
	// This count is what CIN_RunCinematic drives towards framesDue, so a frame cut short by
	// missing data still counts as decoded.
	c.framesDecoded++;
}

// [SECTION] SOUND ------------------------------------------------------------------

static void ROQ_Sqr(int16_t *pred, int code)
{
	*pred = int16_t(*pred + cin.sqrTable[code & 255]);
}

// Each byte adds a signed square to a running value that starts at flag and wraps at 16 bits. From
// 1000, the bytes 3 and 130 give 1009 and then 1005, since 130 stands for -(2 * 2).
int RllDecodeMonoToMono(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag)
{
	int16_t pred = int16_t(signedOutput ? flag - 0x8000 : flag);
	for (unsigned z = 0; z < size; z++) {
		ROQ_Sqr(&pred, from[z]);
		to[z] = pred;
	}
	return int(size);
}

// Writes each value twice, so the output needs room for 2 * size values. The return value counts
// left and right pairs, the unit ROQ_Sound hands to S_RawSamples.
int RllDecodeMonoToStereo(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag)
{
	int16_t pred = int16_t(signedOutput ? flag - 0x8000 : flag);
	for (unsigned z = 0; z < size; z++) {
		ROQ_Sqr(&pred, from[z]);
		to[z * 2] = to[z * 2 + 1] = pred;
	}
	return int(size);
}

// Here size counts bytes, not pairs, and an odd last byte is ignored. The flag holds the high byte
// of both starting values: 0x0201 starts left at 512 and right at 256.
int RllDecodeStereoToStereo(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag)
{
	int16_t left = int16_t(flag & 0xff00), right = int16_t((flag & 0xff) << 8);
	if (signedOutput) {
		left = int16_t(left - 0x8000);
		right = int16_t(right - 0x8000);
	}
	for (unsigned z = 0; z + 1 < size; z += 2) {
		ROQ_Sqr(&left, from[z]);
		ROQ_Sqr(&right, from[z + 1]);
		to[z] = left;
		to[z + 1] = right;
	}
	return int(size / 2);
}

// Here size counts output samples, so 2 * size bytes are read.
int RllDecodeStereoToMono(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag)
{
	int left = flag & 0xff00, right = (flag & 0xff) << 8;
	if (signedOutput) {
		left -= 0x8000;
		right -= 0x8000;
	}
	for (unsigned z = 0; z < size; z++) {
		left += cin.sqrTable[from[z * 2]];
		right += cin.sqrTable[from[z * 2 + 1]];
		to[z] = int16_t((left + right) / 2);
	}
	return int(size);
}

static void ROQ_Sound(CinematicHandle &c, const byte *body, int size, bool stereo)
{
	if (c.silent)
		return;
	// Static storage keeps these 64 KB off the stack.
	static int16_t samples[ROQ_SOUND_VALUES];
	// cut to the decoding buffer: two values a byte for mono, one for stereo
	if (!stereo) {
		// At most 16384 bytes, since each one becomes two values in samples.
		int count = size > ROQ_SOUND_VALUES / 2 ? ROQ_SOUND_VALUES / 2 : size;
		int n = RllDecodeMonoToStereo(body, samples, unsigned(count), false, uint16_t(c.chunkArgument));
		S_RawSamples(0, n, 22050, 2, 2, reinterpret_cast<const byte *>(samples), 1.0f, -1);
		return;
	}
	// Still -1 here means stereo sound has come ahead of the info chunk; the raw stream is then
	// started before the samples are queued.
	if (c.framesDecoded == -1) {
		S_Update();
		S_RawStreamStartNow(0);
	}
	int count = size > ROQ_SOUND_VALUES ? ROQ_SOUND_VALUES : size;
	int n = RllDecodeStereoToStereo(body, samples, unsigned(count), false, uint16_t(c.chunkArgument));
	S_RawSamples(0, n, 22050, 2, 2, reinterpret_cast<const byte *>(samples), 1.0f, -1);
}

// [SECTION] STEP -------------------------------------------------------------------

// The chunk header at p (8 bytes): type, size, argument.
static void ROQ_ReadHeader(CinematicHandle &c, const byte *p)
{
	// Fields are little endian. The two argument bytes are read twice, as one number and as signed
	// motion means: with p[6] = 0xFE and p[7] = 0x01 the argument is 0x01FE, meanX is 1 and meanY
	// is -2. Which reading applies depends on the chunk type.
	c.chunkType = p[0] | p[1] << 8;
	c.chunkSize = p[2] | p[3] << 8 | p[4] << 16;
	c.chunkArgument = p[6] | p[7] << 8;
	c.meanX = int8_t(p[7]);
	c.meanY = int8_t(p[6]);
}

// Expects the file's first 16 bytes in cin.chunk: the 8-byte file header, then the header of the
// first chunk, whose body the next read starts with.
static void RoQ_HeaderStep(CinematicHandle &c)
{
	c.startTime = c.lastTime = cin_milliseconds();
	c.consumed = 24;
	c.frameRate = cin.chunk[6] | cin.chunk[7] << 8;
	if (!c.frameRate)
		c.frameRate = 30;
	c.framesDecoded = -1;
	ROQ_ReadHeader(c, cin.chunk + 8);
}

// Reopens the file from its start, for looping and for taking back the shared decoder. The
// extents, flags and last frame offset in the handle are kept.
static void RoQ_Reset(int handle)
{
	CinematicHandle &c = cinTable[handle];
	if (c.file)
		FS_FCloseFile(c.file);
	c.file = 0;
	FS_FOpenFileRead(c.fileName, &c.file, true);
	// Cleared first so that a failed open or short read yields zeros and not bytes of an earlier
	// chunk.
	memset(cin.chunk, 0, 16);
	if (c.file)
		FS_Read(cin.chunk, 16, c.file);
	RoQ_HeaderStep(c);
	// Any status but playing ends the decode loop in CIN_RunCinematic, so a short video cannot
	// loop endlessly within one call; playing is set again afterwards.
	c.status = CinematicLooped;
}

static void RoQ_EndOfStream(int handle)
{
	CinematicHandle &c = cinTable[handle];
	// Hold is tested before loop, so a stream with both flags stays on its last frame.
	if (c.holdAtEnd)
		c.status = CinematicIdle;
	else if (c.looping)
		RoQ_Reset(handle);
	else
		c.status = CinematicEnded;
}

static void RoQ_Info(CinematicHandle &c, const byte *body, int size)
{
	// The size is taken once for each start of the stream; later info chunks cannot change it
	// while frames are in use.
	if (c.framesDecoded == -1 && size >= 8) {
		int w = body[0] | body[1] << 8, h = body[2] | body[3] << 8;
		// two frames must fit the frame buffer, their quads the lists
		if (w > ROQ_MAX_SIZE || h > ROQ_MAX_SIZE || w <= 0 || h <= 0) {
			Com_DPrintf("RoQ: picture size %d x %d is outside 1..%d\n", w, h, ROQ_MAX_SIZE);
			c.status = CinematicEnded;
			return;
		}
		c.infoWidth = w;
		c.infoHeight = h;
		c.infoA = body[4] | body[5] << 8;
		c.infoB = body[6] | body[7] << 8;
		c.frameWidth = w;
		c.frameHeight = h;
		// Derived sizes: 320 x 240 gives 1280 bytes a line and 307200 a frame.
		c.bytesPerLine = w * 4;
		c.frameSize = c.bytesPerLine * h;
		c.evenBase = c.frameSize;
		c.oddBase = -c.frameSize;
		c.uploadWidth = w;
		c.uploadHeight = h;
		// On such hardware the upload size is held to 256 a side; where that differs from the
		// frame size, dirty frames go through CIN_ResampleCinematic.
		if (cls.glConfig.hardwareType == 3 || cls.glConfig.maxTextureSize <= 256) {
			if (c.uploadWidth > 256)
				c.uploadWidth = 256;
			if (c.uploadHeight > 256)
				c.uploadHeight = 256;
			if (c.uploadWidth != 256 || c.uploadHeight != 256)
				Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
		}
		// Must follow the assignments above: recurseQuad reads the line length and frame size to
		// form its offsets.
		setupQuad(c, 0, 0);
		// The clock starts again with the picture, so time spent on earlier chunks does not count
		// as frames missed.
		c.startTime = c.lastTime = cin_milliseconds();
	}
	// Leaving -1 is what lets ROQ_DecodeFrame start.
	if (c.framesDecoded != 1)
		c.framesDecoded = 0;
}

static void RoQ_DecodeChunk(CinematicHandle &c, const byte *body, int size)
{
	switch (c.chunkType) {
	case RoqInfo:
		RoQ_Info(c, body, size);
		break;
	case RoqCodebook:
		decodeCodeBook(c, body, size);
		break;
	case RoqFrame:
		ROQ_DecodeFrame(c, body, size);
		break;
	case RoqSoundMono:
		ROQ_Sound(c, body, size, false);
		break;
	case RoqSoundStereo:
		ROQ_Sound(c, body, size, true);
		break;
	case RoqSkipped:
		break;
	case RoqNoBody:
		c.chunkSize = 0;
		break;
	case RoqPacket:
		// The argument is the number of chunks inside. Setting the size to 0 makes RoQInterrupt
		// look for the next header at the start of the packet's body, where the first inner chunk
		// begins.
		c.packetLeft = c.chunkArgument;
		c.chunkSize = 0;
		break;
	default:
		// An unknown type ends the stream, including the zero type left by a failed reopen.
		c.status = CinematicEnded;
		break;
	}
}

// One step: the current chunk (and, inside a packet, the packet's chunks)
// from one read of its body and the header after it.
static void RoQInterrupt()
{
	if (currentHandle < 0)
		return;
	const int handle = currentHandle;
	CinematicHandle &c = cinTable[handle];
	if (c.chunkSize < 0 || c.chunkSize > ROQ_CHUNK_BUFFER - 8) {
		Com_DPrintf("RoQ: chunk size %d above %d\n", c.chunkSize, ROQ_CHUNK_BUFFER - 8);
		c.status = CinematicEnded;
		return;
	}
	// Reads the body and the next chunk's header in one go, which is why the file position is
	// always one header ahead.
	int got = c.file ? FS_Read(cin.chunk, c.chunkSize + 8, c.file) : 0;
	if (got < 0)
		got = 0;
	if (c.consumed >= c.fileSize) {
		RoQ_EndOfStream(handle);
		return;
	}
	int bodyAt = 0;
	for (;;) {
		// a short read gives a short body: the decoders stop at its end
		int size = c.chunkSize;
		if (bodyAt + size > got)
			size = got > bodyAt ? got - bodyAt : 0;
		RoQ_DecodeChunk(c, cin.chunk + bodyAt, size);
		if (c.consumed >= c.fileSize) {
			RoQ_EndOfStream(handle);
			return;
		}
		// Uses the field and not the local size, because decoding a packet or a bodiless chunk
		// sets it to 0. For a packet of two chunks with s1 and s2 bytes, headers are read at 0, at
		// 8 + s1, and at 16 + s1 + s2, the last being the chunk after the packet.
		int next = bodyAt + c.chunkSize;
		if (next + 8 > got) {
			Com_DPrintf("RoQ: the chunk after %#x lies past the %d bytes read\n", unsigned(c.chunkType), got);
			c.status = CinematicEnded;
			return;
		}
		// Overwrites type, size and argument, so the current chunk must be fully decoded by now.
		ROQ_ReadHeader(c, cin.chunk + next);
		// a body and the header after it must fit the chunk buffer
		if (c.chunkSize > ROQ_CHUNK_BUFFER - 8 || c.chunkType == RoqSignature) {
			Com_DPrintf("RoQ: chunk size %d above %d, or a second signature (type %#x)\n", c.chunkSize,
				ROQ_CHUNK_BUFFER - 8, unsigned(c.chunkType));
			c.status = CinematicEnded;
			if (c.looping)
				RoQ_Reset(handle);
			return;
		}
		// Outside a packet, or after its last chunk, the header just read belongs to the next
		// call, which will read its body.
		if (!c.packetLeft || c.status == CinematicEnded) {
			c.consumed += c.chunkSize + 8;
			return;
		}
		c.packetLeft--;
		bodyAt = next + 8;
		// an inner chunk lies within what the packet's read brought in
		if (bodyAt + c.chunkSize + 8 > got) {
			Com_DPrintf("RoQ: packet chunk of %d bytes runs past the %d bytes read\n", c.chunkSize, got);
			c.status = CinematicEnded;
			c.packetLeft = 0;
			return;
		}
	}
}

// [SECTION] HANDLES ----------------------------------------------------------------

// Frees the current handle. A stream that ended before its first frame is
// freed too (and a system one still ends the connection's cinematic state):
// kept, its handle would stay taken for good.
static void RoQShutdown()
{
	if (currentHandle < 0)
		return;
	CinematicHandle &c = cinTable[currentHandle];
	// An idle handle is left alone, so a stream held on its last frame keeps its slot.
	if (c.status == CinematicIdle)
		return;
	Com_DPrintf("finished cinematic\n");
	c.status = c.currentFrame < 0 ? CinematicEnded : CinematicIdle;
	if (c.file) {
		FS_FCloseFile(c.file);
		c.file = 0;
	}
	if (c.systemCinematic) {
		clc.state = StateDisconnected;
		char next[MAX_STRING_CHARS];
		// Copied before the cvar is cleared; clearing it makes the queued command run once.
		Dr_strncpyz(next, Cvar_VariableString("nextmap"), sizeof(next));
		if (next[0]) {
			Cbuf_ExecuteText(EXEC_APPEND, va("%s\n", next));
			Cvar_Set("nextmap", "");
		}
		CL_handle = -1;
	}
	// An empty name frees the slot for CIN_PlayCinematic.
	c.fileName[0] = 0;
	currentHandle = -1;
}

int CIN_StopCinematic(int handle)
{
	if (!CIN_ValidHandle(handle) || cinTable[handle].status == CinematicEnded)
		return CinematicEnded;
	currentHandle = handle;
	CinematicHandle &c = cinTable[handle];
	Com_DPrintf("trFMV::stop(), closing %s\n", c.fileName);
	// A system cinematic that has shown a frame is left as it is once the client has moved on to
	// another state.
	if (c.currentFrame >= 0 && c.systemCinematic && clc.state != StateCinematic)
		return c.status;
	// Set before the shutdown, which returns early on an idle handle and would otherwise leave a
	// held stream open.
	c.status = CinematicEnded;
	RoQShutdown();
	return CinematicEnded;
}

int CIN_RunCinematic(int handle)
{
	if (!CIN_ValidHandle(handle) || cinTable[handle].status == CinematicEnded)
		return CinematicEnded;
	CinematicHandle &c = cinTable[handle];
	if (cin.handle != handle) {
		// the shared decoder held another stream: this one starts over
		cin.handle = handle;
		currentHandle = handle;
		c.status = CinematicEnded;
		RoQ_Reset(handle);
	}
	// Reached at -2, when the in-game video setting is off and the last uploads have been made.
	if (c.inGameVideo < -1)
		return c.status;
	currentHandle = handle;
	if (c.systemCinematic && clc.state != StateCinematic)
		return c.status;
	if (c.status == CinematicIdle)
		return c.status;

	int now = cin_milliseconds();
	// A surface video that was not run for over 100 ms, in either direction, has its start moved
	// by the gap. It goes on where it stopped and does not decode the missed frames in a burst: a
	// gap of 5000 ms moves the start by 5000.
	if (c.shader && (now - c.lastTime > 100 || c.lastTime - now > 100))
		c.startTime += now - c.lastTime;
	// 3 frames each 100 ms, so 1000 ms makes 30 due. The product is taken in 64 bits because three
	// times the milliseconds would pass 32 bits after about eight days.
	c.framesDue = int((int64_t(cin_milliseconds() - c.startTime) * 3) / 100);
	int start = c.startTime;
	// Each pass decodes one chunk or packet. Right after the header 0 frames are due and -1
	// decoded, so it runs on at least to the info chunk.
	while (c.framesDue != c.framesDecoded && c.status == CinematicPlaying) {
		RoQInterrupt();
		// The info chunk and a restart both move startTime. The target must be worked out again,
		// or the loop would chase a count taken from the old clock.
		if (start != c.startTime) {
			c.framesDue = int((int64_t(cin_milliseconds() - c.startTime) * 3) / 100);
			start = c.startTime;
		}
	}
	c.lastTime = now;
	if (c.status == CinematicLooped)
		c.status = CinematicPlaying;
	if (c.status == CinematicEnded) {
		// A looping stream that broke off restarts here; others are shut down and their slot is
		// freed.
		if (c.looping) {
			RoQ_Reset(handle);
		} else {
			RoQShutdown();
			return CinematicEnded;
		}
	}
	return c.status;
}

int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags)
{
	char fullName[MAX_OSPATH];
	if (strchr(name, '/') || strchr(name, '\\'))
		Dr_strncpyz(fullName, name, sizeof(fullName));
	else
		Com_sprintf(fullName, sizeof(fullName), "video/%s", name);

	if (!(flags & CinematicSystem)) {
		// A name already in use returns the running handle; the new extents and flags are not
		// applied to it.
		for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
			if (cinTable[i].fileName[0] && !strcmp(cinTable[i].fileName, fullName))
				return i;
	}

	Com_DPrintf("CIN_PlayCinematic( %s )\n", name);
	// Takes the decoder from whichever stream held it. That stream starts over at its next
	// CIN_RunCinematic, as cin.handle no longer matches.
	memset(&cin, 0, sizeof(cin));
	// 0 is a valid handle, so the cleared value must be replaced.
	cin.handle = -1;
	int handle = -1;
	for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
		if (!cinTable[i].fileName[0]) {
			handle = i;
			break;
		}
	}
	if (handle < 0)
		Com_Error(ErrorDrop, "CIN_HandleForVideo: none free");
	CinematicHandle &c = cinTable[handle];
	memset(&c, 0, sizeof(c));
	// Likewise 0 is a valid frame offset; -1 says no frame has been decoded, and the drawing and
	// upload functions test for it.
	c.currentFrame = -1;
	cin.handle = handle;
	currentHandle = handle;
	Dr_strncpyz(c.fileName, fullName, sizeof(c.fileName));

	c.fileSize = FS_FOpenFileRead(c.fileName, &c.file, true);
	if (c.fileSize <= 0) {
		Com_DPrintf("play(%s), ROQSize<=0\n", name);
		if (c.file)
			FS_FCloseFile(c.file);
		memset(&c, 0, sizeof(c));
		c.currentFrame = -1;
		currentHandle = -1;
		return -1;
	}

	c.x = x;
	c.y = y;
	c.w = w;
	c.h = h;
	c.dirty = 1;
	c.looping = (flags & CinematicLoop) ? 1 : 0;
	c.frameWidth = c.frameHeight = ROQ_MAX_SIZE;
	c.holdAtEnd = (flags & CinematicHold) ? 1 : 0;
	c.systemCinematic = (flags & CinematicSystem) ? 1 : 0;
	c.silent = (flags & CinematicSilent) ? 1 : 0;
	c.shader = (flags & CinematicSurface) ? 1 : 0;
	c.inGameVideo = 1;
	if (c.systemCinematic) {
		if (uivm)
			UI_SetActiveMenu(MenuNone);
	} else {
		// A system cinematic ignores the cvar and stays at the 1 set above; other videos take the
		// user's setting.
		c.inGameVideo = cl_inGameVideo ? cl_inGameVideo->integer : 1;
	}

	ROQ_SetupTables();
	// Cleared so a short read cannot match the signature by leftover bytes.
	memset(cin.chunk, 0, 16);
	FS_Read(cin.chunk, 16, c.file);
	if ((cin.chunk[0] | cin.chunk[1] << 8) == RoqSignature) {
		RoQ_HeaderStep(c);
		c.status = CinematicPlaying;
		Com_DPrintf("trFMV::play(), playing %s\n", name);
		if (c.systemCinematic)
			clc.state = StateCinematic;
		Con_Close();
		if (!c.silent)
			S_RawStreamStartNow(0);
		return handle;
	}
	Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
	FS_FCloseFile(c.file);
	memset(&c, 0, sizeof(c));
	c.currentFrame = -1;
	currentHandle = -1;
	return -1;
}

void CIN_SetExtents(int handle, int x, int y, int w, int h)
{
	if (!CIN_ValidHandle(handle) || cinTable[handle].status == CinematicEnded)
		return;
	CinematicHandle &c = cinTable[handle];
	c.x = x;
	c.y = y;
	c.w = w;
	c.h = h;
	c.dirty = 1;
}

void CIN_SetLooping(int handle, bool loop)
{
	if (!CIN_ValidHandle(handle) || cinTable[handle].status == CinematicEnded)
		return;
	cinTable[handle].looping = loop ? 1 : 0;
}

// Fills out with 256 * 256 * 4 = 262144 bytes. The caller must have a decoded frame and have asked
// CIN_CanResample first.
void CIN_ResampleCinematic(int handle, byte *out)
{
	const CinematicHandle &c = cinTable[handle];
	const byte *src = cin.frameBuffer + c.currentFrame;
	int xm = c.frameWidth / 256, ym = c.frameHeight / 256;
	int rowPixels = c.frameWidth == 512 ? 512 : 256;
	// a frame narrower than the rows read is only ever sampled inside it
	auto pixel = [&](int px, int py) { return src + (size_t(py) * size_t(rowPixels) + size_t(px)) * 4; };
	for (int j = 0; j < 256; j++) {
		for (int i = 0; i < 256; i++) {
			byte *o = out + (size_t(j) * 256 + size_t(i)) * 4;
			// A 512 x 512 frame averages four pixels: output (3, 5) comes from columns 6 and 7 of
			// rows 10 and 11. 512 x 256 averages pairs across, and other sizes pick single pixels.
			if (xm == 2 && ym == 2) {
				for (int b = 0; b < 4; b++)
					o[b] = byte((pixel(2 * i, 2 * j)[b] + pixel(2 * i + 1, 2 * j)[b] + pixel(2 * i, 2 * j + 1)[b]
						+ pixel(2 * i + 1, 2 * j + 1)[b]) >> 2);
			} else if (xm == 2 && ym == 1) {
				for (int b = 0; b < 4; b++)
					o[b] = byte((pixel(2 * i, j)[b] + pixel(2 * i + 1, j)[b]) >> 1);
			} else {
				memcpy(o, pixel(i * xm, j * ym), 4);
			}
		}
	}
}

// Whether resampling the handle's frame reads only inside the frame buffer.
static bool CIN_CanResample(const CinematicHandle &c)
{
	int xm = c.frameWidth / 256, ym = c.frameHeight / 256;
	int rowPixels = c.frameWidth == 512 ? 512 : 256;
	// The furthest pixel the resampler can touch. For 512 x 512 that is (511, 511), so the end is
	// 1048576 bytes past the frame's start, and frame 1 ends exactly at the buffer's end.
	int lastX = (xm == 2 ? 511 : 255 * (xm ? xm : 1)), lastY = (ym == 2 ? 511 : 255 * (ym ? ym : 1));
	size_t end = size_t(c.currentFrame) + (size_t(lastY) * size_t(rowPixels) + size_t(lastX) + 1) * 4;
	return end <= sizeof(cin.frameBuffer);
}

void CIN_UploadCinematic(int handle)
{
	if (!CIN_ValidHandle(handle))
		return;
	CinematicHandle &c = cinTable[handle];
	if (c.currentFrame < 0)
		return;
	// With in-game video off, two more dirty uploads pass as the value goes from 0 to -1 to -2;
	// after that the dirty flag is dropped.
	if (c.inGameVideo <= 0 && c.dirty) {
		if (c.inGameVideo == 0)
			c.inGameVideo = -1;
		else if (c.inGameVideo == -1)
			c.inGameVideo = -2;
		else
			c.dirty = 0;
	}
	if (c.dirty && (c.frameWidth != c.uploadWidth || c.frameHeight != c.uploadHeight)) {
		if (CIN_CanResample(c)) {
			byte *copy = static_cast<byte *>(Hunk_AllocateTempMemory(256 * 256 * 4));
			CIN_ResampleCinematic(handle, copy);
			re.UploadCinematic(c.frameWidth, c.frameHeight, 256, 256, copy, handle, true);
			Hunk_FreeTempMemory(copy);
		}
	} else {
		// Sent even when the frame is unchanged; the last argument tells the renderer whether the
		// pixels are new.
		re.UploadCinematic(c.frameWidth, c.frameHeight, c.uploadWidth, c.uploadHeight,
			cin.frameBuffer + c.currentFrame, handle, c.dirty != 0);
	}
	c.dirty = 0;
	int inGame = cl_inGameVideo ? cl_inGameVideo->integer : 1;
	// Follows the cvar while the video runs: turning it off starts the countdown above at 0,
	// turning it on restores 1 and so lets decoding resume.
	if (!inGame && c.inGameVideo == 1)
		c.inGameVideo = 0;
	else if (inGame && c.inGameVideo != 1)
		c.inGameVideo = 1;
}

void CIN_DrawCinematic(int handle)
{
	if (!CIN_ValidHandle(handle))
		return;
	CinematicHandle &c = cinTable[handle];
	if (c.status == CinematicEnded || c.currentFrame < 0)
		return;
	float x = float(c.x), y = float(c.y), w = float(c.w), h = float(c.h);
	SCR_AdjustFrom640(&x, &y, &w, &h);
	// A clean frame takes this path whatever its size.
	if (!c.dirty || (c.frameWidth == c.uploadWidth && c.frameHeight == c.uploadHeight)) {
		re.DrawStretchRaw(int(x), int(y), int(w), int(h), c.uploadWidth, c.uploadHeight,
			cin.frameBuffer + c.currentFrame, handle, c.dirty != 0);
	} else if (CIN_CanResample(c)) {
		byte *copy = static_cast<byte *>(Hunk_AllocateTempMemory(256 * 256 * 4));
		CIN_ResampleCinematic(handle, copy);
		re.DrawStretchRaw(int(x), int(y), int(w), int(h), 256, 256, copy, handle, true);
		Hunk_FreeTempMemory(copy);
	}
	c.dirty = 0;
}

void CIN_CloseAllVideos()
{
	for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
		if (cinTable[i].fileName[0] && cinTable[i].status != CinematicEnded)
			CIN_StopCinematic(i);
}

// [SECTION] COMMAND -----------------------------------------------------------------

void SCR_RunCinematic()
{
	if (CIN_ValidHandle(CL_handle))
		CIN_RunCinematic(CL_handle);
}

void SCR_DrawCinematic()
{
	if (CIN_ValidHandle(CL_handle))
		CIN_DrawCinematic(CL_handle);
}

void SCR_StopCinematic()
{
	if (CIN_ValidHandle(CL_handle) && cinTable[CL_handle].status != CinematicEnded) {
		CIN_StopCinematic(CL_handle);
		S_StopAllSounds();
		CL_handle = -1;
	}
}

void CL_PlayCinematic_f()
{
	Com_DPrintf("CL_PlayCinematic_f\n");
	if (clc.state == StateCinematic)
		SCR_StopCinematic();
	const char *name = Cmd_Argv(1);
	const char *mode = Cmd_Argv(2);
	int flags = CinematicSystem;
	// Mode 1 and the two ending videos stay on their last frame.
	if (mode[0] == '1' || !Dr_stricmp(name, "demoend.roq") || !Dr_stricmp(name, "end.roq"))
		flags |= CinematicHold;
	if (mode[0] == '2')
		flags |= CinematicLoop;
	char fileName[MAX_OSPATH];
	Dr_strncpyz(fileName, name, sizeof(fileName));
	S_StopAllSounds();
	CL_handle = CIN_PlayCinematic(fileName, 0, 0, 640, 480, flags);
	// the codebook and the first sound before the first screen; a stream
	// that loops without ever showing a frame is given a second at most
	if (CIN_ValidHandle(CL_handle)) {
		int began = cin_milliseconds();
		do {
			// Runs at least once, then until a frame exists, the status leaves playing or the
			// second is over.
			SCR_RunCinematic();
		} while (CIN_ValidHandle(CL_handle) && cinTable[CL_handle].currentFrame < 0
			&& cinTable[CL_handle].status == CinematicPlaying && cin_milliseconds() - began < 1000);
	}
}

// Returns 0 and leaves the outputs untouched when there is no frame. The pixels point into the
// shared buffer and change with later decoding. After a loop restart the last frame stays
// available while the returned count begins again at -1.
int CIN_HandleFrame(int handle, const byte **pixels, int *width, int *height)
{
	if (!CIN_ValidHandle(handle) || cinTable[handle].currentFrame < 0)
		return 0;
	*pixels = cin.frameBuffer + cinTable[handle].currentFrame;
	*width = cinTable[handle].frameWidth;
	*height = cinTable[handle].frameHeight;
	return cinTable[handle].framesDecoded;
}

// -1 marks a bad handle or a free slot, which keeps both apart from the status of a slot in use.
int CIN_HandleStatus(int handle)
{
	return CIN_ValidHandle(handle) && cinTable[handle].fileName[0] ? cinTable[handle].status : -1;
}
