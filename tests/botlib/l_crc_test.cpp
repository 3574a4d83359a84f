// CRC-16 with polynomial 0x1021 and start 0xFFFF, against published check
// values and a bit-by-bit reference.
#include <gtest/gtest.h>

#include <cstring>

#include "botlib/be_local.h"

namespace {

// Checks the library's CRC against fixed values and against this slow reference, which works
// through the data one bit at a time. The second test also feeds the same bytes in pieces, which
// must give the value of a single call.
unsigned short BitwiseCrc(const unsigned char *data, int length)
{
	unsigned int crc = 0xFFFF;
	for (int i = 0; i < length; i++) {
		crc ^= unsigned(data[i]) << 8;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
	}
	return static_cast<unsigned short>(crc);
}

} // namespace

TEST(BotLibCrc, CheckValues)
{
	const unsigned char *check = reinterpret_cast<const unsigned char *>("123456789");
	EXPECT_EQ(CRC_ProcessString(check, 9), 0x29B1);
	// Without any data the start value comes back unchanged, and a null pointer is then allowed.
	EXPECT_EQ(CRC_ProcessString(check, 0), 0xFFFF);
	EXPECT_EQ(CRC_ProcessString(nullptr, 0), 0xFFFF);
	const unsigned char a = 'A';
	EXPECT_EQ(CRC_ProcessString(&a, 1), 0xB915);
}

TEST(BotLibCrc, PiecewiseEqualsWholeAndHighBytesCountUnsigned)
{
	unsigned char data[300];
	// 37 is odd, so any 256 steps in a row pass through each byte value once.
	for (int i = 0; i < 300; i++)
		data[i] = static_cast<unsigned char>(i * 37 + 11);  // all byte values, high ones too
	unsigned short crc;
	CRC_Init(&crc);
	CRC_ContinueProcessString(&crc, data, 100);
	CRC_ProcessByte(&crc, data[100]);
	CRC_ContinueProcessString(&crc, data + 101, 199);
	EXPECT_EQ(CRC_Value(crc), CRC_ProcessString(data, 300));
	EXPECT_EQ(CRC_ProcessString(data, 300), BitwiseCrc(data, 300));
}
