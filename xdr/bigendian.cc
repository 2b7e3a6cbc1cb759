// Big-endian reads and writes at any byte address, built from single bytes so that no
// alignment or host byte order enters.
#include <bit>
#include <cstdint>

#include "arcbigendian.h"

namespace {

const uint8_t* In(const void* buf) { return static_cast<const uint8_t*>(buf); }
uint8_t* Out(void* buf) { return static_cast<uint8_t*>(buf); }

// The bytes promote to int, so b[0] << 8 is at most 0xFF00 and cannot overflow. Bytes 12 34 give
// 0x1200 | 0x34 = 0x1234.
uint16_t Get16(const void* buf) {
  const uint8_t* b = In(buf);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t Get32(const void* buf) {
  const uint8_t* b = In(buf);
  // The first three bytes are widened to uint32_t before shifting; as an int, a first byte of 0x80
  // or more would be shifted into the sign bit. Bytes 80 00 00 01 give 0x80000001.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Two 32-bit halves, the more significant first: plain big-endian order of the 8 bytes.
uint64_t Get64(const void* buf) { return (uint64_t{Get32(buf)} << 32) | Get32(In(buf) + 4); }

void Put16(uint16_t v, void* buf) {
  uint8_t* b = Out(buf);
  // The cast keeps the low eight bits, so each shift only has to bring its byte to the bottom:
  // 0x1234 is stored as 12 34.
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

void Put32(uint32_t v, void* buf) {
  uint8_t* b = Out(buf);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

void Put64(uint64_t v, void* buf) {
  // The upper half goes to bytes 0 to 3 and the lower half to bytes 4 to 7, which is the layout
  // Get64 reads.
  Put32(static_cast<uint32_t>(v >> 32), buf);
  Put32(static_cast<uint32_t>(v), Out(buf) + 4);
}

}  // namespace

// The cast reads the bits as two's complement: FF FE is 0xFFFE, hence -2.
int16_t ArcXDR_GetShort(const void* buf) { return static_cast<int16_t>(Get16(buf)); }
uint16_t ArcXDR_GetUnsignedShort(const void* buf) { return Get16(buf); }
int32_t ArcXDR_GetInt(const void* buf) { return static_cast<int32_t>(Get32(buf)); }
uint32_t ArcXDR_GetUnsignedInt(const void* buf) { return Get32(buf); }
int32_t ArcXDR_GetLong(const void* buf) { return static_cast<int32_t>(Get32(buf)); }
uint32_t ArcXDR_GetUnsignedLong(const void* buf) { return Get32(buf); }
ArcBigInt ArcXDR_GetBigInt(const void* buf) { return static_cast<ArcBigInt>(Get64(buf)); }
// The bit pattern is carried over, not the number: 3F 80 00 00 becomes 1.0f.
float ArcXDR_GetFloat(const void* buf) { return std::bit_cast<float>(Get32(buf)); }
double ArcXDR_GetDouble(const void* buf) { return std::bit_cast<double>(Get64(buf)); }

// The int is reduced modulo 65536 without a range check: -2 is stored as FF FE, 65537 as 00 01.
void ArcXDR_PutShort(int s, void* buf) { Put16(static_cast<uint16_t>(s), buf); }
void ArcXDR_PutUnsignedShort(int us, void* buf) { Put16(static_cast<uint16_t>(us), buf); }
void ArcXDR_PutInt(int32_t i, void* buf) { Put32(static_cast<uint32_t>(i), buf); }
void ArcXDR_PutUnsignedInt(uint32_t ui, void* buf) { Put32(ui, buf); }
void ArcXDR_PutLong(int32_t l, void* buf) { Put32(static_cast<uint32_t>(l), buf); }
void ArcXDR_PutUnsignedLong(uint32_t ul, void* buf) { Put32(ul, buf); }
void ArcXDR_PutBigInt(ArcBigInt ll, void* buf) { Put64(static_cast<uint64_t>(ll), buf); }
void ArcXDR_PutFloat(float fp, void* buf) { Put32(std::bit_cast<uint32_t>(fp), buf); }
void ArcXDR_PutDouble(double d, void* buf) { Put64(std::bit_cast<uint64_t>(d), buf); }
