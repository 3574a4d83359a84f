// Adaptive Huffman coding.
//
// One coder serves two purposes: fed the fixed byte counts of msg.cpp once,
// its trees become the static code of every bit-mode message; started empty,
// it compresses a byte stream in one pass (the connect request). Both ends
// must end up with the same tree after the same symbols, so every update
// step and tie-break below is part of the wire format.
//
// The tree keeps sibling order through a rank list of all nodes sorted by
// weight; nodes of equal weight form a block whose highest-ranked node is
// its leader, named by a slot that every node of the block shares.
//
// Bit I/O is bounded by the caller's array size: nothing here reads or
// writes outside it, whatever the input.
#include "net/net_local.h"

#include <cstring>

// ---- state -------------------------------------------------------------------

// The file's own state. The work areas of Huff_Compress and Huff_Decompress
// are static: too large for a small task stack, and only the main thread
// codes.
static struct HuffState {
	int bloc;   // the coder's current bit position; every bit operation goes through it
	HuffmanTree workTree;
	byte workBuffer[65536];
} huffs;

// ---- bit I/O -------------------------------------------------------------------

int Huff_getBloc() { return huffs.bloc; }
void Huff_setBloc(int b) { huffs.bloc = b; }

// Writes one bit at huffs.bloc; starting a byte clears it first.
static void Huff_PutBitAtBloc(int bit, byte *fout, int size)
{
	if (huffs.bloc >= 0 && (huffs.bloc >> 3) < size) {
		if ((huffs.bloc & 7) == 0)
			fout[huffs.bloc >> 3] = 0;
		fout[huffs.bloc >> 3] |= byte((bit & 1) << (huffs.bloc & 7));
	}
	huffs.bloc++;
}

static int Huff_GetBitAtBloc(const byte *fin, int size)
{
	int t = 0;
	if (huffs.bloc >= 0 && (huffs.bloc >> 3) < size)
		t = (fin[huffs.bloc >> 3] >> (huffs.bloc & 7)) & 1;
	huffs.bloc++;
	return t;
}

void Huff_putBit(int bit, byte *fout, int *offset, int size)
{
	huffs.bloc = *offset;
	Huff_PutBitAtBloc(bit, fout, size);
	*offset = huffs.bloc;
}

int Huff_getBit(const byte *fin, int *offset, int size)
{
	huffs.bloc = *offset;
	int t = Huff_GetBitAtBloc(fin, size);
	*offset = huffs.bloc;
	return t;
}

// ---- tree upkeep ---------------------------------------------------------------

static HuffmanSlot *Huff_GetSlot(HuffmanTree *huff)
{
	if (huff->freelist) {
		HuffmanSlot *s = huff->freelist;
		huff->freelist = s->nextFree;
		s->nextFree = nullptr;
		return s;
	}
	// A tree has at most 513 nodes, so at most 513 blocks: the pool of 768
	// cannot run dry.
	return &huff->slotList[huff->blocPtrs++];
}

static void Huff_FreeSlot(HuffmanTree *huff, HuffmanSlot *s)
{
	s->nextFree = huff->freelist;
	huff->freelist = s;
}

// Exchanges two nodes' places in the tree; subtrees move with them. The
// second assignment is made after the first on purpose: for two siblings it
// undoes the first, and that is the code both ends agree on.
static void Huff_SwapTree(HuffmanTree *huff, HuffmanNode *a, HuffmanNode *b)
{
	HuffmanNode *p1 = a->parent;
	HuffmanNode *p2 = b->parent;
	if (p1) {
		if (p1->left == a)
			p1->left = b;
		else
			p1->right = b;
	} else {
		huff->tree = b;
	}
	if (p2) {
		if (p2->left == b)
			p2->left = a;
		else
			p2->right = a;
	} else {
		huff->tree = a;
	}
	a->parent = p2;
	b->parent = p1;
}

// Exchanges two nodes' places in the rank list (neighbours included).
static void Huff_SwapList(HuffmanNode *a, HuffmanNode *b)
{
	HuffmanNode *t = a->next;
	a->next = b->next;
	b->next = t;
	t = a->prev;
	a->prev = b->prev;
	b->prev = t;
	if (a->next == a)
		a->next = b;
	if (b->next == b)
		b->next = a;
	if (a->next)
		a->next->prev = a;
	if (b->next)
		b->next->prev = b;
	if (a->prev)
		a->prev->next = a;
	if (b->prev)
		b->prev->next = b;
}

// Adds one to a node's weight and restores sibling order up to the root.
// The depth is the tree's height, at most 257 levels.
static void Huff_Increment(HuffmanTree *huff, HuffmanNode *node)
{
	if (!node)
		return;
	if (node->next && node->next->weight == node->weight) {
		HuffmanNode *lnode = node->head->leader;
		if (lnode != node->parent)
			Huff_SwapTree(huff, lnode, node);
		Huff_SwapList(lnode, node);
	}
	if (node->prev && node->prev->weight == node->weight) {
		node->head->leader = node->prev;
	} else {
		node->head->leader = nullptr;
		Huff_FreeSlot(huff, node->head);
	}
	node->weight++;
	if (node->next && node->next->weight == node->weight) {
		node->head = node->next->head;
	} else {
		node->head = Huff_GetSlot(huff);
		node->head->leader = node;
	}
	if (node->parent) {
		Huff_Increment(huff, node->parent);
		if (node->prev == node->parent) {
			Huff_SwapList(node, node->parent);
			if (node->head->leader == node)
				node->head->leader = node->parent;
		}
	}
}

void Huff_addRef(HuffmanTree *huff, byte ch)
{
	if (huff->loc[ch]) {
		Huff_Increment(huff, huff->loc[ch]);
		return;
	}

	// A new byte: the not-yet-transmitted leaf splits into an internal node
	// with itself on the left and the new leaf on the right.
	HuffmanNode *leaf = &huff->nodeList[huff->blocNode++];
	HuffmanNode *inner = &huff->nodeList[huff->blocNode++];
	HuffmanNode *nyt = huff->lhead;

	inner->symbol = HUFF_INTERNAL_NODE;
	inner->weight = 1;
	inner->next = nyt->next;
	if (nyt->next) {
		nyt->next->prev = inner;
		if (nyt->next->weight == 1) {
			inner->head = nyt->next->head;
		} else {
			inner->head = Huff_GetSlot(huff);
			inner->head->leader = inner;
		}
	} else {
		inner->head = Huff_GetSlot(huff);
		inner->head->leader = inner;
	}
	nyt->next = inner;
	inner->prev = nyt;

	leaf->symbol = ch;
	leaf->weight = 1;
	leaf->next = inner;
	inner->prev = leaf;
	leaf->head = inner->head;
	nyt->next = leaf;
	leaf->prev = nyt;
	leaf->left = leaf->right = nullptr;

	if (nyt->parent) {
		if (nyt->parent->left == nyt)
			nyt->parent->left = inner;
		else
			nyt->parent->right = inner;
	} else {
		huff->tree = inner;
	}
	inner->right = leaf;
	inner->left = nyt;
	inner->parent = nyt->parent;
	nyt->parent = leaf->parent = inner;
	huff->loc[ch] = leaf;

	Huff_Increment(huff, inner->parent);
}

void Huff_InitTree(HuffmanTree *huff)
{
	memset(huff, 0, sizeof(*huff));
	HuffmanNode *nyt = &huff->nodeList[huff->blocNode++];
	nyt->symbol = HUFF_NYT;
	nyt->weight = 0;
	huff->tree = huff->lhead = huff->ltail = huff->loc[HUFF_NYT] = nyt;
}

void Huff_Init(HuffmanCodec *huff)
{
	Huff_InitTree(&huff->compressor);
	Huff_InitTree(&huff->decompressor);
}

// ---- codes ---------------------------------------------------------------------

// Sends the path from the root down to a node: 1 for a right branch.
static void Huff_SendPath(const HuffmanNode *node, byte *fout, int size)
{
	// Gathered leaf-up, sent root-down. A tree of 257 leaves is at most 256
	// edges deep.
	byte path[HUFF_POOL];
	int depth = 0;
	for (const HuffmanNode *n = node; n->parent && depth < HUFF_POOL; n = n->parent)
		path[depth++] = n->parent->right == n ? 1 : 0;
	while (depth > 0)
		Huff_PutBitAtBloc(path[--depth], fout, size);
}

void Huff_transmit(HuffmanTree *huff, int ch, byte *fout, int size)
{
	if (ch < 0 || ch > 255) // only bytes travel here; 256 has no 8-bit form
		return;
	if (!huff->loc[ch]) {
		Huff_SendPath(huff->loc[HUFF_NYT], fout, size);
		for (int i = 7; i >= 0; i--)
			Huff_PutBitAtBloc((ch >> i) & 1, fout, size);
	} else {
		Huff_SendPath(huff->loc[ch], fout, size);
	}
}

void Huff_offsetTransmit(HuffmanTree *huff, int ch, byte *fout, int *offset, int size)
{
	huffs.bloc = *offset;
	if (ch >= 0 && ch < HUFF_MAX_SYMBOLS && huff->loc[ch])
		Huff_SendPath(huff->loc[ch], fout, size);
	*offset = huffs.bloc;
}

int Huff_Receive(const HuffmanNode *node, int *ch, const byte *fin, int size)
{
	while (node && node->symbol == HUFF_INTERNAL_NODE)
		node = Huff_GetBitAtBloc(fin, size) ? node->right : node->left;
	if (!node) {
		*ch = 0;
		return 0;
	}
	return (*ch = node->symbol);
}

void Huff_offsetReceive(const HuffmanNode *node, int *ch, const byte *fin, int *offset, int size)
{
	huffs.bloc = *offset;
	while (node && node->symbol == HUFF_INTERNAL_NODE)
		node = Huff_GetBitAtBloc(fin, size) ? node->right : node->left;
	if (!node) {
		*ch = 0;
		return;
	}
	*ch = node->symbol;
	*offset = huffs.bloc;
}

// ---- one-pass stream coding ------------------------------------------------------

// The usable bytes of a message from an offset: never past its capacity.
static int Huff_MessageBytes(const msg_t *mbuf, int offset)
{
	if (!mbuf->data || offset < 0 || offset >= mbuf->maxsize)
		return 0;
	int size = mbuf->size < mbuf->maxsize ? mbuf->size : mbuf->maxsize;
	return size - offset;
}

// Compresses the message from the byte offset on, in place, behind a
// big-endian 16-bit length. A result that would not fit the message's
// capacity (or a length that 16 bits cannot hold) leaves the message as it
// was and sets its overflowed flag.
void Huff_Compress(msg_t *mbuf, int offset)
{
	int n = Huff_MessageBytes(mbuf, offset);
	if (n <= 0)
		return;
	int capacity = mbuf->maxsize - offset;
	if (capacity > int(sizeof(huffs.workBuffer)))
		capacity = int(sizeof(huffs.workBuffer));
	if (n > 0xFFFF || capacity < 3) {
		mbuf->overflowed = 1;
		return;
	}

	byte *seq = huffs.workBuffer;
	const byte *buffer = mbuf->data + offset;
	Huff_InitTree(&huffs.workTree);
	seq[0] = byte(n >> 8);
	seq[1] = byte(n & 0xFF);
	huffs.bloc = 16;
	const int limit = capacity * 8;
	for (int i = 0; i < n && huffs.bloc <= limit; i++) {
		Huff_transmit(&huffs.workTree, buffer[i], seq, capacity);
		Huff_addRef(&huffs.workTree, buffer[i]);
	}

	// One spare byte when the bits end on a byte boundary, as peers expect.
	int outBytes = (huffs.bloc + 8) >> 3;
	if (huffs.bloc > limit || outBytes > capacity) {
		mbuf->overflowed = 1;
		return;
	}
	if ((huffs.bloc & 7) == 0)
		seq[huffs.bloc >> 3] = 0;
	mbuf->size = offset + outBytes;
	memcpy(mbuf->data + offset, seq, size_t(outBytes));
}

// Decompresses the message from the byte offset on, in place. The declared
// length is cut to the capacity; input that runs out early ends the output
// there, and the message size covers only what was decoded.
void Huff_Decompress(msg_t *mbuf, int offset)
{
	int n = Huff_MessageBytes(mbuf, offset);
	if (n <= 0)
		return;
	const byte *buffer = mbuf->data + offset;
	int length = buffer[0] << 8;
	if (n >= 2)
		length |= buffer[1];
	if (length > mbuf->maxsize - offset)
		length = mbuf->maxsize - offset;
	if (length > int(sizeof(huffs.workBuffer)))
		length = int(sizeof(huffs.workBuffer));

	byte *seq = huffs.workBuffer;
	Huff_InitTree(&huffs.workTree);
	huffs.bloc = 16;
	int j;
	for (j = 0; j < length; j++) {
		if ((huffs.bloc >> 3) >= n)
			break;
		int ch;
		Huff_Receive(huffs.workTree.tree, &ch, buffer, n);
		if (ch == HUFF_NYT) {
			ch = 0;
			for (int i = 0; i < 8; i++)
				ch = (ch << 1) | Huff_GetBitAtBloc(buffer, n);
		}
		seq[j] = byte(ch);
		Huff_addRef(&huffs.workTree, byte(ch));
	}
	mbuf->size = offset + j;
	memcpy(mbuf->data + offset, seq, size_t(j));
}
