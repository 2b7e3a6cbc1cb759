// The big-endian helpers against literal byte strings, at every offset of a buffer (the
// sanitizer build checks that no access is misaligned).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "arcbigendian.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector, so that a comparison covers the whole value at once and a
// mismatch prints every byte of both sides.
Bytes At(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

// Each row wraps one writer in a lambda without captures, which converts to the plain function
// pointer put; writers with different argument types can then share one table.
TEST(BigEndian, WritersGiveTheDocumentedBytesAtEveryOffset) {
  struct Case {
    const char* what;
    void (*put)(uint8_t*);
    Bytes bytes;
  };
  const Case cases[] = {
      {"PutShort -2", [](uint8_t* p) { ArcXDR_PutShort(-2, p); }, {0xFF, 0xFE}},
      {"PutShort keeps low 16 bits", [](uint8_t* p) { ArcXDR_PutShort(0x12345, p); }, {0x23, 0x45}},
      {"PutUnsignedShort 65534",
       [](uint8_t* p) { ArcXDR_PutUnsignedShort(65534, p); },
       {0xFF, 0xFE}},
      {"PutInt -1", [](uint8_t* p) { ArcXDR_PutInt(-1, p); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"PutUnsignedInt", [](uint8_t* p) { ArcXDR_PutUnsignedInt(0x01020304u, p); }, {1, 2, 3, 4}},
      {"PutLong", [](uint8_t* p) { ArcXDR_PutLong(-2147483647 - 1, p); }, {0x80, 0, 0, 0}},
      {"PutUnsignedLong 1445",
       [](uint8_t* p) { ArcXDR_PutUnsignedLong(1445, p); },
       {0, 0, 0x05, 0xA5}},
      {"PutBigInt",
       [](uint8_t* p) { ArcXDR_PutBigInt(4294967298LL, p); },
       {0, 0, 0, 1, 0, 0, 0, 2}},
      {"PutBigInt -2",
       [](uint8_t* p) { ArcXDR_PutBigInt(-2, p); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"PutFloat 1.0", [](uint8_t* p) { ArcXDR_PutFloat(1.0f, p); }, {0x3F, 0x80, 0, 0}},
      {"PutDouble 1.0",
       [](uint8_t* p) { ArcXDR_PutDouble(1.0, p); },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"PutDouble -2.5",
       [](uint8_t* p) { ArcXDR_PutDouble(-2.5, p); },
       {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Eight consecutive offsets cover every alignment an eight-byte value can have. The longest
    // case ends at index 14 (offset 7 plus 8 bytes), which leaves filler behind it in the 24-byte
    // buffer.
    for (size_t offset = 0; offset < 8; ++offset) {
      uint8_t buf[24];
      // No expected byte in the table is 0xAA, so a value byte written to the wrong place differs
      // from the filler.
      std::memset(buf, 0xAA, sizeof buf);
      c.put(buf + offset);
      EXPECT_EQ(c.bytes, At(buf + offset, c.bytes.size())) << c.what << " at " << offset;
      // Nothing outside the value is touched.
      for (size_t i = 0; i < sizeof buf; ++i) {
        // For a four-byte value at offset 3, indexes 0 to 2 and 7 to 23 must still hold the
        // filler.
        if (i < offset || i >= offset + c.bytes.size()) {
          EXPECT_EQ(0xAA, buf[i]) << c.what;
        }
      }
    }
  }
}

TEST(BigEndian, ReadersGiveTheValueAtEveryOffset) {
  for (size_t offset = 0; offset < 8; ++offset) {
    uint8_t buf[24] = {};
    uint8_t* p = buf + offset;
    // The same two bytes serve both readers: 0xFFFE is 65534 unsigned, and 65534 - 65536 = -2
    // signed.
    p[0] = 0xFF;
    p[1] = 0xFE;
    EXPECT_EQ(-2, ArcXDR_GetShort(p));
    EXPECT_EQ(65534, ArcXDR_GetUnsignedShort(p));
    // 0xFFFFFA5B is 2^32 - 0x5A5, and 0x5A5 is 1445, so the signed readers give -1445.
    const uint8_t word[] = {0xFF, 0xFF, 0xFA, 0x5B};
    std::memcpy(p, word, 4);
    EXPECT_EQ(-1445, ArcXDR_GetInt(p));
    EXPECT_EQ(-1445, ArcXDR_GetLong(p));
    EXPECT_EQ(0xFFFFFA5Bu, ArcXDR_GetUnsignedInt(p));
    EXPECT_EQ(0xFFFFFA5Bu, ArcXDR_GetUnsignedLong(p));
    // A high word of 1 and a low word of 2 make 2^32 + 2 = 4294967298; swapped halves would give
    // another number.
    const uint8_t big[] = {0, 0, 0, 1, 0, 0, 0, 2};
    std::memcpy(p, big, 8);
    EXPECT_EQ(4294967298LL, ArcXDR_GetBigInt(p));
    const uint8_t one_f[] = {0x3F, 0x80, 0, 0};
    std::memcpy(p, one_f, 4);
    EXPECT_EQ(1.0f, ArcXDR_GetFloat(p));
    const uint8_t one_d[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    std::memcpy(p, one_d, 8);
    EXPECT_EQ(1.0, ArcXDR_GetDouble(p));
  }
}

TEST(BigEndian, FloatsTravelAsUnchangedBitPatterns) {
  // A NaN with payload and a subnormal come back bit for bit.
  const uint32_t nan_bits = 0x7FA12345u;
  float nan_value;
  // The bits go in and out through memcpy because a NaN compares unequal even to itself; only the
  // integer images can be compared.
  std::memcpy(&nan_value, &nan_bits, 4);
  uint8_t buf[9];
  ArcXDR_PutFloat(nan_value, buf + 1);
  float back = ArcXDR_GetFloat(buf + 1);
  uint32_t back_bits;
  std::memcpy(&back_bits, &back, 4);
  EXPECT_EQ(nan_bits, back_bits);

  const uint64_t sub_bits = 0x0000000000000001ull;
  double sub;
  std::memcpy(&sub, &sub_bits, 8);
  // The double takes indexes 1 to 8, the whole rest of the nine-byte buffer, and overwrites the
  // float tested before.
  ArcXDR_PutDouble(sub, buf + 1);
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 1}), At(buf + 1, 8));
  EXPECT_EQ(sub, ArcXDR_GetDouble(buf + 1));
}

}  // namespace
