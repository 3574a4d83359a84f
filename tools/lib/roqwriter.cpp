// RoQ cinematics for the tests: chunks from text exactly as given, and an
// encoder from RGB frames that predicts what the decoder makes of them.
#include "tools/tools.h"

#include <cstring>

namespace kvjw_tools {

namespace {

// Turns cinematic descriptions or RGB frames into chunked byte streams, with 16-bit fields written
// low byte first. The text route holds one chunk in hand until the next item arrives, so that
// later lines can still alter it, and nests finished chunks into open packets. The encoder route
// builds a codebook per frame, picks a code for each block and repeats the decoder's drawing on
// two alternating buffers. Both routes frame their chunks through RoqChunkBytes. Frames must be
// encoded in order, because skip and motion codes refer to what earlier frames left in those
// buffers.
void Put16(std::vector<uint8_t> &out, unsigned v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
}

// Limits a computed colour value to 0..255 before the cast, which would otherwise wrap: 260 gives
// 255, not 4, and -3 gives 0.
uint8_t Clamp(int v)
{
	return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// [SECTION] CHUNKS -----------------------------------------------------------------

std::vector<uint8_t> RoqChunkBytes(const RoqChunkSpec &chunk)
{
	std::vector<uint8_t> out;
	Put16(out, chunk.type);
	// A sizeField of zero or more replaces the real body length, so a test can make a header that
	// disagrees with its body; a negative one means "use the body's size". The body is appended
	// whole in both cases.
	uint32_t size = chunk.sizeField >= 0 ? uint32_t(chunk.sizeField) : uint32_t(chunk.body.size());
	out.push_back(uint8_t(size));
	out.push_back(uint8_t(size >> 8));
	out.push_back(uint8_t(size >> 16));
	// The size fills three bytes and the fourth is zero, so bits above 24 are dropped. With the
	// type and the argument the header comes to eight bytes.
	out.push_back(0);
	Put16(out, chunk.argument);
	out.insert(out.end(), chunk.body.begin(), chunk.body.end());
	return out;
}

// Has the same eight-byte shape as a chunk header, but the four size bytes are all ff and the
// argument slot carries the frame rate. No body follows.
std::vector<uint8_t> RoqSignatureBytes(uint16_t frameRate, uint16_t type)
{
	std::vector<uint8_t> out;
	Put16(out, type);
	for (int i = 0; i < 4; i++)
		out.push_back(0xff);
	Put16(out, frameRate);
	return out;
}

bool RoqFromText(const std::string &text, std::vector<uint8_t> *out, std::string *error)
{
	out->clear();
	struct Pending {
		RoqChunkSpec chunk;
		int packetLeft = 0;   // packet: inner chunks still to come
		std::vector<uint8_t> inner;
	};
	std::vector<Pending> packets;   // open packets, innermost last
	bool haveChunk = false;
	RoqChunkSpec current;
	// Sends finished bytes to the innermost open packet, or to the output when none is open. A
	// packet's bytes must wait in `inner`, because its header states a size known only once its
	// last chunk is in.
	auto place = [&](const std::vector<uint8_t> &bytes) {
		if (packets.empty()) {
			out->insert(out->end(), bytes.begin(), bytes.end());
			return;
		}
		Pending &p = packets.back();
		p.inner.insert(p.inner.end(), bytes.begin(), bytes.end());
	};
	// closes the chunk in hand, and every packet that it completes
	auto flush = [&]() {
		if (!haveChunk)
			return;
		haveChunk = false;
		std::vector<uint8_t> bytes = RoqChunkBytes(current);
		place(bytes);
		// A completed packet is itself one chunk of the packet around it, so the loop goes on to
		// count it there. With a packet of 1 inside a packet of 2, one chunk takes the inner count
		// to 0 and closes it, then the outer count goes from 2 to 1 and the loop stops.
		while (!packets.empty() && --packets.back().packetLeft <= 0) {
			// The copy is taken before the pop, since place() must then see the enclosing packet
			// as the innermost one.
			Pending p = packets.back();
			packets.pop_back();
			p.chunk.body = p.inner;
			place(RoqChunkBytes(p.chunk));
		}
	};
	auto readBytes = [](DescLine &line, std::vector<uint8_t> *body) {
		std::string word;
		while (line.rest >> word) {
			size_t at = 0;
			unsigned v = unsigned(std::stoul(word, &at, 16));
			// Comparing `at` with the word's length refuses trailing characters: in "1g" the
			// conversion stops after one character of two.
			if (at != word.size() || v > 255)
				return false;
			body->push_back(uint8_t(v));
		}
		return true;
	};
	bool ok = ParseDescription(text, error, [&](DescLine &line) -> std::string {
		const std::string &w = line.word;
		if (w == "signature") {
			flush();
			unsigned rate = 30, type = 0x1084;
			std::string a, b;
			if (line.rest >> a)
				rate = unsigned(std::stoul(a));
			if (line.rest >> b)
				type = unsigned(std::stoul(b, nullptr, 16));
			std::vector<uint8_t> sig = RoqSignatureBytes(uint16_t(rate), uint16_t(type));
			place(sig);
			return "";
		}
		if (w == "size") {
			long long n;
			if (!haveChunk || !(line.rest >> n))
				return "size needs a chunk before it and a number";
			// Changes the chunk in hand, which is why neither this item nor "fill" flushes first.
			// After a flush there would be no chunk left to change.
			current.sizeField = n;
			return "";
		}
		if (w == "fill") {
			int n;
			std::string b;
			if (!haveChunk || !(line.rest >> n >> b) || n < 0)
				return "fill needs a chunk before it, a count and a byte";
			current.body.insert(current.body.end(), size_t(n), uint8_t(std::stoul(b, nullptr, 16)));
			return "";
		}
		// Items from here on start something new, so the previous chunk is finished first. For
		// "packet" this also puts that chunk outside the packet about to open.
		flush();
		RoqChunkSpec c;
		if (w == "info") {
			int width, height;
			if (!(line.rest >> width >> height))
				return "info needs a width and a height";
			c.type = 0x1001;
			Put16(c.body, unsigned(width));
			Put16(c.body, unsigned(height));
			Put16(c.body, 8);
			Put16(c.body, 4);
		} else if (w == "packet") {
			int n;
			if (!(line.rest >> n) || n <= 0)
				return "packet needs a count of chunks";
			Pending p;
			p.chunk.type = 0x1030;
			p.chunk.argument = uint16_t(n);
			p.packetLeft = n;
			// The packet waits on the stack and haveChunk stays false, so a "size" or "fill"
			// directly after a "packet" line is refused. The argument records the count of chunks,
			// while packetLeft is the copy that runs down.
			packets.push_back(p);
			return "";
		} else {
			static const std::map<std::string, uint16_t> types = {
				{"codebook", 0x1002}, {"frame", 0x1011}, {"mono", 0x1020}, {"stereo", 0x1021}};
			std::string a;
			if (w == "chunk") {
				if (!(line.rest >> a))
					return "chunk needs a type";
				c.type = uint16_t(std::stoul(a, nullptr, 16));
			} else if (types.count(w)) {
				c.type = types.at(w);
			} else {
				return "unknown item " + w;
			}
			if (!(line.rest >> a))
				return w + " needs an argument";
			c.argument = uint16_t(std::stoul(a, nullptr, 16));
			if (!readBytes(line, &c.body))
				return "bytes are hexadecimal, 00 to ff";
		}
		current = c;
		haveChunk = true;
		return "";
	});
	// The last chunk has no following item to push it out. This also runs after a parse error, so
	// `out` then holds the chunks read before the bad line.
	flush();
	// Checked only when parsing succeeded, so that an earlier message with its line number is not
	// overwritten.
	if (ok && !packets.empty()) {
		*error = "a packet lacks its chunks";
		return false;
	}
	return ok;
}

// [SECTION] COLOUR -----------------------------------------------------------------

void RoqYuvToRgba(int y, int u, int v, uint8_t *out)
{
	// Works in units of 1/64. Each product is cut to an integer by itself before the sum, so
	// merging the terms could change a result by one. The 32 is half a unit for rounding and
	// enters each channel once, which is why the U term of green adds 0.
	auto table = [](int i, float k, float add) { return int(float(2 * i - 255) * k + add); };
	// Scales Y by 64 and repeats its top bits below, so 255 becomes 16383. With y, u and v all
	// 128, yy is 8224 and the red term is 77; 8301 >> 6 gives red 129, while green comes to 128
	// and blue to 129.
	int yy = (y << 6) | (y >> 2);
	out[0] = Clamp((yy + table(v, 45.364f, 32.0f)) >> 6);
	out[1] = Clamp((yy + table(u, -11.51248f, 0.0f) + table(v, -23.35248f, 32.0f)) >> 6);
	out[2] = Clamp((yy + table(u, 57.204f, 32.0f)) >> 6);
	out[3] = 255;
}

// [SECTION] ENCODER ----------------------------------------------------------------

namespace {

using Entry = std::array<uint8_t, 6>;   // Y0 Y1 Y2 Y3 U V

// Holds the state of one encoding run. The two buffers last from frame to frame, while the books
// and the codes are cleared for each frame. `result` is borrowed from the caller and must outlive
// the calls to EncodeFrame.
struct Encoder {
	int w = 0, h = 0;
	RoqEncodeOptions options;
	std::vector<uint8_t> buffers[2];     // the decoder's two frames, as predicted
	std::vector<Entry> entries;           // this frame's 2 x 2 codebook
	std::map<Entry, int> entryIndex;
	std::vector<std::array<uint8_t, 4>> quads;   // 4 x 4 entries
	std::map<std::array<uint8_t, 4>, int> quadIndex;
	std::vector<uint8_t> codes;           // the frame body
	size_t wordAt = 0;
	// Eight means that no word is open, so the next code reserves a new one.
	int codesInWord = 8;
	RoqEncoded *result = nullptr;

	void Code(int c)
	{
		// Codes are two bits wide, eight to a word, and argument bytes lie between the words. The
		// word's place is reserved when its first code arrives and patched afterwards, so
		// arguments land behind the word that holds their code.
		if (codesInWord == 8) {
			wordAt = codes.size();
			codes.push_back(0);
			codes.push_back(0);
			codesInWord = 0;
		}
		unsigned word = unsigned(codes[wordAt]) | unsigned(codes[wordAt + 1]) << 8;
		// The first code takes the top two bits. Codes 3 and then 2 make the word e000, stored as
		// the bytes 00 e0.
		word |= unsigned(c & 3) << (14 - 2 * codesInWord);
		codes[wordAt] = uint8_t(word);
		codes[wordAt + 1] = uint8_t(word >> 8);
		codesInWord++;
	}
	void Byte(int b) { codes.push_back(uint8_t(b)); }

	// Samples four pixels `step` apart: 1 takes a 2 x 2 block as it is, 2 takes one pixel from
	// each group of a halved block. Pure red gives Y 76, U 85 and V 255.
	static Entry EntryOf(const RoqImage &img, int x, int y, int step)
	{
		Entry e{};
		int sumU = 0, sumV = 0;
		for (int k = 0; k < 4; k++) {
			int px = x + (k & 1) * step, py = y + (k >> 1) * step;
			const uint8_t *p = &img.rgb[(size_t(py) * size_t(img.width) + size_t(px)) * 3];
			float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
			e[size_t(k)] = Clamp(int(luma + 0.5f));
			sumU += int((float(p[2]) - luma) / 1.772f);
			sumV += int((float(p[0]) - luma) / 1.402f);
		}
		// One U and one V serve all four pixels, as the mean of their differences moved up by 128.
		// Fine colour detail inside a block is therefore lost, and the prediction has to show that
		// loss.
		e[4] = Clamp(sumU / 4 + 128);
		e[5] = Clamp(sumV / 4 + 128);
		return e;
	}

	int AddEntry(const Entry &e)
	{
		auto it = entryIndex.find(e);
		if (it != entryIndex.end())
			return it->second;
		// An index must fit one byte, hence the limit of 256. Equal blocks share an entry through
		// the map, so only distinct ones use up space.
		if (entries.size() < 256) {
			entryIndex[e] = int(entries.size());
			entries.push_back(e);
			return int(entries.size()) - 1;
		}
		// full: the nearest entry stands in
		int best = 0, bestCost = 1 << 30;
		for (size_t i = 0; i < entries.size(); i++) {
			int cost = 0;
			for (int k = 0; k < 6; k++) {
				int d = int(entries[i][size_t(k)]) - int(e[size_t(k)]);
				cost += d * d;
			}
			// The strict comparison keeps the lowest index on a tie. The substitute is not
			// recorded in entryIndex, so the same block is searched for again next time.
			if (cost < bestCost) {
				bestCost = cost;
				best = int(i);
			}
		}
		return best;
	}
	// The 4 x 4 entry of four 2 x 2 indexes, or -1 when the book is full.
	int AddQuad(const std::array<uint8_t, 4> &q)
	{
		auto it = quadIndex.find(q);
		if (it != quadIndex.end())
			return it->second;
		// Stops at 255 so that the count fits the low byte of the codebook argument without
		// becoming 0. Callers need another way to code the block when they get -1.
		if (quads.size() >= 255)
			return -1;
		quadIndex[q] = int(quads.size());
		quads.push_back(q);
		return int(quads.size()) - 1;
	}

	void EntryPixels(int index, uint8_t out[4][4])
	{
		const Entry &e = entries[size_t(index)];
		for (int k = 0; k < 4; k++)
			RoqYuvToRgba(e[size_t(k)], e[4], e[5], out[k]);
	}
	// Writes a 2 x 2 entry's pixels into a picture at (x, y), each pixel
	// `scale` wide and high.
	void Paint(std::vector<uint8_t> &pic, int index, int x, int y, int scale)
	{
		uint8_t px[4][4];
		EntryPixels(index, px);
		for (int k = 0; k < 4; k++)
			for (int dy = 0; dy < scale; dy++)
				for (int dx = 0; dx < scale; dx++) {
					int X = x + (k & 1) * scale + dx, Y = y + (k >> 1) * scale + dy;
					memcpy(&pic[(size_t(Y) * size_t(w) + size_t(X)) * 4], px[k], 4);
				}
	}
	// Compares all four channels, alpha included. Both pictures must have the encoder's width, as
	// `w` is the row length for each.
	bool Same(const std::vector<uint8_t> &a, int ax, int ay, const std::vector<uint8_t> &b, int bx, int by, int size)
	{
		for (int row = 0; row < size; row++)
			if (memcmp(&a[(size_t(ay + row) * size_t(w) + size_t(ax)) * 4], &b[(size_t(by + row) * size_t(w) + size_t(bx)) * 4],
				size_t(size) * 4))
				return false;
		return true;
	}
	void Copy(std::vector<uint8_t> &to, int x, int y, const std::vector<uint8_t> &from, int fx, int fy, int size)
	{
		for (int row = 0; row < size; row++)
			memmove(&to[(size_t(y + row) * size_t(w) + size_t(x)) * 4], &from[(size_t(fy + row) * size_t(w) + size_t(fx)) * 4],
				size_t(size) * 4);
	}
	// A motion byte whose source in the other frame shows the target block.
	int FindMotion(const std::vector<uint8_t> &target, const std::vector<uint8_t> &other, int x, int y, int size)
	{
		if (!options.motion)
			return -1;
		int s = 1, l = 1;
		if (w == 4 * h)
			s = l = 2;
		// no displacement first, then the rest in byte order
		for (int order = -1; order < 256; order++) {
			// The high four bits hold the horizontal step and the low four the vertical one, both
			// offset by 8, so 136 means no movement. Byte 0x79 has mx 7 and my 9 and reads from
			// one pixel right and one pixel up.
			int b = order < 0 ? 8 * 16 + 8 : order;
			if (order >= 0 && b == 8 * 16 + 8)
				continue;
			int mx = b / 16, my = b % 16;
			int sx = x - (mx - 8) * s, sy = y - (my - 8) * l;
			// A source block that leaves the picture is passed over, which also keeps Same()
			// within its buffers.
			if (sx < 0 || sy < 0 || sx + size > w || sy + size > h)
				continue;
			if (Same(target, x, y, other, sx, sy, size))
				return b;
		}
		return -1;
	}
	// Must use the same scale and offsets as FindMotion, including the doubled step for pictures
	// four times as wide as high; otherwise the predicted block would not be the one that was
	// matched.
	void MotionCopy(std::vector<uint8_t> &cur, const std::vector<uint8_t> &other, int x, int y, int size, int b)
	{
		int s = 1, l = 1;
		if (w == 4 * h)
			s = l = 2;
		int mx = b / 16, my = b % 16;
		Copy(cur, x, y, other, x - (mx - 8) * s, y - (my - 8) * l, size);
	}

	// One frame: codebook and frame chunks; the prediction follows.
	void EncodeFrame(const RoqImage &img, int n, std::vector<uint8_t> *file)
	{
		entries.clear();
		entryIndex.clear();
		quads.clear();
		quadIndex.clear();
		codes.clear();
		codesInWord = 8;

		// the book: every 2 x 2 block, and the halved picture of blocks that
		// are 2 x 2 groups of equal pixels (their 8 x 8 entries)
		std::vector<int> blockEntry(size_t(w / 2) * size_t(h / 2));
		// The plain 2 x 2 blocks enter the book before the halved ones, so they have first claim
		// on the 256 places. The indexes are kept because the target picture and the 4 x 4 entries
		// are both built from them.
		for (int y = 0; y < h; y += 2)
			for (int x = 0; x < w; x += 2)
				blockEntry[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)] = AddEntry(EntryOf(img, x, y, 1));
		auto flatBlock = [&](int x, int y) {
			for (int yy = 0; yy < 8; yy += 2)
				for (int xx = 0; xx < 8; xx += 2) {
					const uint8_t *a = &img.rgb[(size_t(y + yy) * size_t(w) + size_t(x + xx)) * 3];
					for (int k = 1; k < 4; k++) {
						const uint8_t *b = &img.rgb[(size_t(y + yy + k / 2) * size_t(w) + size_t(x + xx + k % 2)) * 3];
						if (memcmp(a, b, 3))
							return false;
					}
				}
			return true;
		};

		// Even frames draw into buffer 0 and odd ones into buffer 1. At this point `cur` still
		// shows the frame before last and `other` the previous one, so a skip keeps the former and
		// a motion code copies from the latter.
		std::vector<uint8_t> &cur = buffers[n & 1];
		std::vector<uint8_t> &other = buffers[(n & 1) ^ 1];
		// the picture the book gives, the target of every code
		std::vector<uint8_t> target(size_t(w) * size_t(h) * 4);
		for (int y = 0; y < h; y += 2)
			for (int x = 0; x < w; x += 2)
				Paint(target, blockEntry[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)], x, y, 1);

		auto quadOf = [&](int x, int y) {
			std::array<uint8_t, 4> q;
			for (int k = 0; k < 4; k++)
				q[size_t(k)] = uint8_t(blockEntry[size_t(y / 2 + k / 2) * size_t(w / 2) + size_t(x / 2 + k % 2)]);
			return q;
		};

		for (int by = 0; by < h; by += 16) {
			for (int bx = 0; bx < w; bx += 16) {
				for (int b8 = 0; b8 < 4; b8++) {
					int x = bx + (b8 & 1) * 8, y = by + (b8 >> 1) * 8;
					int motion;
					// The cheapest codes are tried first: a skip costs two bits, a motion copy one
					// byte more. Frame 0 uses neither, as no earlier picture exists.
					if (options.skips && n > 0 && Same(target, x, y, cur, x, y, 8)) {
						Code(0);
						result->skipBlocks++;
						continue;
					}
					if (n > 0 && (motion = FindMotion(target, other, x, y, 8)) >= 0) {
						Code(1);
						Byte(motion);
						MotionCopy(cur, other, x, y, 8, motion);
						result->motionBlocks++;
						continue;
					}
					if (options.bigBlocks && flatBlock(x, y)) {
						// the halved block's 2 x 2 entries, as a 4 x 4 entry
						std::array<uint8_t, 4> q;
						bool fits = true;
						for (int k = 0; k < 4; k++) {
							int e = AddEntry(EntryOf(img, x + (k & 1) * 4, y + (k >> 1) * 4, 2));
							q[size_t(k)] = uint8_t(e);
						}
						int qi = AddQuad(q);
						fits = qi >= 0;
						if (fits) {
							Code(2);
							Byte(qi);
							// Paints what the decoder will draw, not the target. The two can
							// differ, because here one U and V pair covers 4 x 4 pixels, and later
							// frames must compare against the real result.
							for (int k = 0; k < 4; k++)
								Paint(cur, q[size_t(k)], x + (k & 1) * 4, y + (k >> 1) * 4, 2);
							result->bigBlocks++;
							continue;
						}
					}
					// Splits the block into four 4 x 4 parts, whose codes follow in the same run
					// of words as the 8 x 8 codes.
					Code(3);
					result->splitBlocks++;
					for (int q4 = 0; q4 < 4; q4++) {
						int qx = x + (q4 & 1) * 4, qy = y + (q4 >> 1) * 4;
						if (options.skips && n > 0 && Same(target, qx, qy, cur, qx, qy, 4)) {
							Code(0);
							continue;
						}
						if (n > 0 && (motion = FindMotion(target, other, qx, qy, 4)) >= 0) {
							Code(1);
							Byte(motion);
							MotionCopy(cur, other, qx, qy, 4, motion);
							continue;
						}
						std::array<uint8_t, 4> q = quadOf(qx, qy);
						int qi = AddQuad(q);
						if (qi >= 0) {
							Code(2);
							Byte(qi);
						} else {
							// With the 4 x 4 book full, the four 2 x 2 indexes are written out
							// directly. The picture is the same as for code 2, at four bytes
							// instead of one.
							Code(3);
							for (int k = 0; k < 4; k++)
								Byte(q[size_t(k)]);
						}
						for (int k = 0; k < 4; k++)
							Paint(cur, q[size_t(k)], qx + (k & 1) * 2, qy + (k >> 1) * 2, 1);
					}
				}
			}
		}
		// Gives frame 1 a defined picture in its own buffer, so its skips refer to frame 0.
		if (n == 0)
			buffers[1] = buffers[0];

		// 256 entries of 2 x 2 are written as a high byte of 0, which with a
		// low byte of 0 would mean 256 of each: one 4 x 4 entry keeps it apart
		if (entries.size() == 256 && quads.empty())
			quads.push_back({0, 0, 0, 0});
		RoqChunkSpec book;
		book.type = 0x1002;
		// The high byte counts 2 x 2 entries and the low byte 4 x 4 entries: 10 and 3 give 0a03,
		// while 256 and 40 give 0028.
		book.argument = uint16_t(((entries.size() & 0xff) << 8) | (quads.size() & 0xff));
		for (const Entry &e : entries)
			book.body.insert(book.body.end(), e.begin(), e.end());
		for (const auto &q : quads)
			book.body.insert(book.body.end(), q.begin(), q.end());
		RoqChunkSpec frame;
		frame.type = 0x1011;
		frame.body = codes;
		std::vector<uint8_t> a = RoqChunkBytes(book), b = RoqChunkBytes(frame);
		if (options.packets) {
			RoqChunkSpec packet;
			packet.type = 0x1030;
			packet.argument = 2;
			packet.body = a;
			packet.body.insert(packet.body.end(), b.begin(), b.end());
			std::vector<uint8_t> p = RoqChunkBytes(packet);
			file->insert(file->end(), p.begin(), p.end());
		} else {
			file->insert(file->end(), a.begin(), a.end());
			file->insert(file->end(), b.begin(), b.end());
		}
		// Stores the predicted picture of this frame now, since the buffer is drawn over two
		// frames later.
		result->frames.push_back(cur);
	}
};

} // namespace

RoqEncoded EncodeRoq(const std::vector<RoqImage> &frames, const RoqEncodeOptions &options)
{
	RoqEncoded r;
	if (frames.empty()) {
		r.error = "no frames";
		return r;
	}
	Encoder e;
	e.w = frames[0].width;
	e.h = frames[0].height;
	e.options = options;
	e.result = &r;
	// The block loops walk in steps of 16 and do not handle partial blocks. The test comes before
	// the buffers are sized from these numbers.
	if (e.w <= 0 || e.h <= 0 || e.w % 16 || e.h % 16 || e.w > 512 || e.h > 512) {
		r.error = "width and height are multiples of 16, at most 512";
		return r;
	}
	for (const RoqImage &f : frames) {
		// EntryOf and flatBlock index the pixels without a bounds check, so every frame is
		// measured before the first one is encoded.
		if (f.width != e.w || f.height != e.h || f.rgb.size() != size_t(e.w) * size_t(e.h) * 3) {
			r.error = "frames differ in size";
			return r;
		}
	}
	// the decoder starts from zeroed frames
	e.buffers[0].assign(size_t(e.w) * size_t(e.h) * 4, 0);
	e.buffers[1] = e.buffers[0];
	r.file = RoqSignatureBytes();
	RoqChunkSpec info;
	info.type = 0x1001;
	Put16(info.body, unsigned(e.w));
	Put16(info.body, unsigned(e.h));
	Put16(info.body, 8);
	Put16(info.body, 4);
	std::vector<uint8_t> bytes = RoqChunkBytes(info);
	r.file.insert(r.file.end(), bytes.begin(), bytes.end());
	for (size_t n = 0; n < frames.size(); n++)
		e.EncodeFrame(frames[n], int(n), &r.file);
	// the decoder ends the stream on reading the last chunk's header: one
	// empty chunk after the last frame lets that frame play
	RoqChunkSpec end;
	end.type = 0x1012;
	bytes = RoqChunkBytes(end);
	r.file.insert(r.file.end(), bytes.begin(), bytes.end());
	r.ok = true;
	return r;
}

} // namespace kvjw_tools
