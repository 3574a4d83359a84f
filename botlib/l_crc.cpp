// CRC-16 (polynomial 0x1021, start 0xFFFF, no reflection, no final XOR):
// the fingerprint of area-file lumps that the route-cache file keeps.
#include "botlib/be_local.h"

#include <array>

namespace {

// 256 entries of the table, then one entry 0.
constexpr std::array<unsigned short, 257> MakeCrcTable()
{
	std::array<unsigned short, 257> table{};
	for (int i = 0; i < 256; i++) {
		unsigned int crc = unsigned(i) << 8;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
		table[size_t(i)] = static_cast<unsigned short>(crc & 0xFFFF);
	}
	return table;
}

constexpr std::array<unsigned short, 257> crctable = MakeCrcTable();
static_assert(crctable[1] == 0x1021 && crctable[256] == 0);

} // namespace

void CRC_Init(unsigned short *crcvalue) { *crcvalue = 0xFFFF; }

void CRC_ProcessByte(unsigned short *crcvalue, byte data)
{
	*crcvalue = static_cast<unsigned short>(((*crcvalue << 8) ^ crctable[size_t((*crcvalue >> 8) ^ data)]) & 0xFFFF);
}

unsigned short CRC_Value(unsigned short crcvalue) { return crcvalue; }

void CRC_ContinueProcessString(unsigned short *crc, const unsigned char *data, int length)
{
	for (int i = 0; i < length; i++)
		CRC_ProcessByte(crc, data[i]);
}

unsigned short CRC_ProcessString(const unsigned char *data, int length)
{
	unsigned short crc;
	CRC_Init(&crc);
	CRC_ContinueProcessString(&crc, data, length);
	return CRC_Value(crc);
}
