// Adaptive Huffman coder: the static code's known codes, the adaptive
// stream's exact bytes, the bounded stream coders, and a walk that meets a
// missing branch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "net/net_local.h"

namespace {

// Path of a symbol's leaf from the root, read off the tree (0 left, 1 right).
std::vector<int> CodeOf(const HuffmanTree &tree, int symbol)
{
	std::vector<int> rev;
	for (const HuffmanNode *n = tree.loc[symbol]; n && n->parent; n = n->parent)
		rev.push_back(n->parent->right == n ? 1 : 0);
	return std::vector<int>(rev.rbegin(), rev.rend());
}

bool SameShape(const HuffmanNode *a, const HuffmanNode *b)
{
	if (!a || !b)
		return a == b;
	return a->symbol == b->symbol && a->weight == b->weight && SameShape(a->left, b->left) &&
		SameShape(a->right, b->right);
}

TEST(StaticCode, KnownCodesOfTheByteTable)
{
	const HuffmanCodec *code = MSG_StaticCode();
	EXPECT_EQ(CodeOf(code->compressor, 0), (std::vector<int>{0, 1}));
	EXPECT_EQ(CodeOf(code->compressor, 1), (std::vector<int>{1, 1, 0, 1, 1}));
	EXPECT_EQ(CodeOf(code->compressor, 255), (std::vector<int>{0, 0, 1, 0, 0, 1}));
	EXPECT_EQ(CodeOf(code->compressor, 0xE8).size(), 7u);
	EXPECT_EQ(CodeOf(code->compressor, 0x03).size(), 7u);
	EXPECT_EQ(CodeOf(code->compressor, HUFF_NYT).size(), 11u);
	EXPECT_EQ(code->compressor.loc[HUFF_NYT]->weight, 0);
}

TEST(StaticCode, IsCompleteWithLengthsTwoToEleven)
{
	const HuffmanCodec *code = MSG_StaticCode();
	// A complete prefix code: the leaves' 2^-length add up to exactly one.
	uint64_t kraft = 0;
	for (int s = 0; s <= HUFF_NYT; s++) {
		ASSERT_NE(code->compressor.loc[s], nullptr) << s;
		size_t len = CodeOf(code->compressor, s).size();
		EXPECT_GE(len, 2u) << s;
		EXPECT_LE(len, 11u) << s;
		kraft += uint64_t(1) << (11 - len);
	}
	EXPECT_EQ(kraft, uint64_t(1) << 11);
	EXPECT_TRUE(SameShape(code->compressor.tree, code->decompressor.tree));
}

TEST(StaticCode, OffsetTransmitAndReceiveWalkTheTree)
{
	const HuffmanCodec *code = MSG_StaticCode();
	byte buf[8] = {};
	int pos = 0;
	Huff_offsetTransmit(const_cast<HuffmanTree *>(&code->compressor), 1, buf, &pos, sizeof(buf));
	EXPECT_EQ(pos, 5);
	EXPECT_EQ(buf[0], 0x1B);
	pos = 0;
	int sym = -1;
	Huff_offsetReceive(code->decompressor.tree, &sym, buf, &pos, sizeof(buf));
	EXPECT_EQ(sym, 1);
	EXPECT_EQ(pos, 5);
	EXPECT_EQ(Huff_getBloc(), 5);
}

TEST(AdaptiveTree, FirstReferenceSplitsTheNotYetTransmittedLeaf)
{
	static HuffmanTree tree;
	Huff_InitTree(&tree);
	EXPECT_EQ(tree.tree, tree.loc[HUFF_NYT]);
	Huff_addRef(&tree, 'x');
	const HuffmanNode *root = tree.tree;
	EXPECT_EQ(root->symbol, HUFF_INTERNAL_NODE);
	EXPECT_EQ(root->weight, 1);
	EXPECT_EQ(root->left, tree.loc[HUFF_NYT]);
	EXPECT_EQ(root->right, tree.loc['x']);
	EXPECT_EQ(root->right->weight, 1);
}

TEST(AdaptiveTree, SiblingOrderHoldsAfterEveryReference)
{
	static HuffmanTree tree;
	Huff_InitTree(&tree);
	std::mt19937 rng(7);
	for (int i = 0; i < 3000; i++) {
		Huff_addRef(&tree, byte(rng() % 40 + (rng() % 3 == 0 ? rng() % 200 : 0)));
		// the rank list is sorted by weight and every internal node weighs
		// what its children weigh
		int count = 0;
		for (const HuffmanNode *n = tree.lhead; n; n = n->next, count++) {
			if (n->next) {
				ASSERT_LE(n->weight, n->next->weight) << "after " << i;
			}
			if (n->symbol == HUFF_INTERNAL_NODE) {
				ASSERT_EQ(n->weight, n->left->weight + n->right->weight);
			}
			if (n != tree.lhead) {
				ASSERT_NE(n->head, nullptr);
				ASSERT_EQ(n->head->leader->weight, n->weight);
			}
		}
		ASSERT_EQ(count, tree.blocNode);
	}
}

struct Message {
	std::vector<byte> data;
	msg_t msg{};
	explicit Message(int capacity, std::vector<byte> content = {}) : data(size_t(capacity), 0xCC)
	{
		MSG_Init(&msg, data.data(), capacity);
		std::copy(content.begin(), content.end(), data.begin());
		msg.size = int(content.size());
	}
	std::vector<byte> Bytes() const { return {data.begin(), data.begin() + msg.size}; }
};

// Worked by hand: a fresh tree codes a new byte as the (empty, then 1-bit)
// code of the not-yet-transmitted leaf and its 8 bits, high bit first.
TEST(HuffCompress, GoldenStreams)
{
	struct Case {
		std::vector<byte> in;
		std::vector<byte> out;
	};
	const Case cases[] = {
		{{'A'}, {0x00, 0x01, 0x82, 0x00}},
		{{'A', 'A'}, {0x00, 0x02, 0x82, 0x01}},
		{{'A', 'B'}, {0x00, 0x02, 0x82, 0x84, 0x00}},
	};
	for (const Case &c : cases) {
		Message m(64, c.in);
		Huff_Compress(&m.msg, 0);
		EXPECT_EQ(m.Bytes(), c.out);
		Huff_Decompress(&m.msg, 0);
		EXPECT_EQ(m.Bytes(), c.in);
	}
}

TEST(HuffCompress, RoundTripsFromAnOffset)
{
	std::mt19937 rng(11);
	for (int len : {1, 2, 13, 300, 1400}) {
		std::vector<byte> in(static_cast<size_t>(len));
		for (byte &b : in)
			b = byte(rng() % 7 == 0 ? rng() : rng() % 16);
		std::vector<byte> withHeader(in.size() + 12, 0x5A);
		for (size_t i = 0; i < in.size(); i++)
			withHeader[i + 12] = in[i];
		Message m(4096, withHeader);
		Huff_Compress(&m.msg, 12);
		EXPECT_FALSE(m.msg.overflowed);
		for (int i = 0; i < 12; i++)
			EXPECT_EQ(m.data[size_t(i)], 0x5A);
		Huff_Decompress(&m.msg, 12);
		EXPECT_EQ(m.Bytes(), withHeader) << len;
	}
}

TEST(HuffCompress, EmptyInputLeavesTheMessageAlone)
{
	Message m(16, std::vector<byte>{1, 2, 3});
	Huff_Compress(&m.msg, 3);
	EXPECT_EQ(m.msg.size, 3);
	Huff_Decompress(&m.msg, 3);
	EXPECT_EQ(m.msg.size, 3);
	Huff_Compress(&m.msg, 10);
	EXPECT_EQ(m.msg.size, 3);
}

TEST(HuffCompress, OutputThatWouldPassTheCapacityIsRefused)
{
	// 40 distinct bytes cost far more than 40 bytes on first sight.
	std::vector<byte> in;
	for (int i = 0; i < 40; i++)
		in.push_back(byte(i * 5 + 1));
	std::vector<byte> storage(48 + 16, 0xEE);
	msg_t msg;
	MSG_Init(&msg, storage.data(), 48);
	std::copy(in.begin(), in.end(), storage.begin());
	msg.size = 40;
	Huff_Compress(&msg, 0);
	EXPECT_TRUE(msg.overflowed);
	EXPECT_EQ(msg.size, 40);
	EXPECT_TRUE(std::equal(in.begin(), in.end(), storage.begin()));
	for (size_t i = 48; i < storage.size(); i++)
		EXPECT_EQ(storage[i], 0xEE);
}

TEST(HuffDecompress, DeclaredLengthIsCutToTheCapacity)
{
	Message m(64, {'h', 'e', 'l', 'l', 'o'});
	Huff_Compress(&m.msg, 0);
	m.data[0] = 0xFF;   // claims 65280 bytes
	m.data[1] = 0x00;
	Huff_Decompress(&m.msg, 0);
	EXPECT_LE(m.msg.size, 64);
	EXPECT_EQ(std::vector<byte>(m.data.begin(), m.data.begin() + 5), (std::vector<byte>{'h', 'e', 'l', 'l', 'o'}));
}

TEST(HuffDecompress, StopsAtTheEndOfItsInput)
{
	std::vector<byte> in(200);
	for (size_t i = 0; i < in.size(); i++)
		in[i] = byte(i * 7);
	Message m(1024, in);
	Huff_Compress(&m.msg, 0);
	int full = m.msg.size;
	m.msg.size = full / 2;   // half the packet was lost
	Huff_Decompress(&m.msg, 0);
	EXPECT_GT(m.msg.size, 0);
	EXPECT_LT(m.msg.size, 200);
	for (int i = 0; i + 1 < m.msg.size; i++)
		EXPECT_EQ(m.data[size_t(i)], in[size_t(i)]) << i;

	Message one(16, {0x00});   // a lone length byte
	Huff_Decompress(&one.msg, 0);
	EXPECT_EQ(one.msg.size, 0);
}

} // namespace

// ---- a tree walk that meets a missing branch --------------------------------

TEST(HuffAuditWalk, AMissingBranchGivesZeroAndKeepsThePosition)
{
	// An internal node without children: whichever bit comes, the walk ends.
	HuffmanNode root = {};
	root.symbol = HUFF_INTERNAL_NODE;
	const byte input[2] = {0x01, 0x00};

	int sym = -1;
	int pos = 0;
	Huff_offsetReceive(&root, &sym, input, &pos, sizeof(input));
	EXPECT_EQ(sym, 0);
	EXPECT_EQ(pos, 0);

	sym = -1;
	Huff_setBloc(8);
	EXPECT_EQ(Huff_Receive(&root, &sym, input, sizeof(input)), 0);
	EXPECT_EQ(sym, 0);
}
