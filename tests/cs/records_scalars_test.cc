// The scalar types shared by every record: bytes, identifiers, enumerations, the
// level-gated support word and dates, and data blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcrecs.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Hex;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel2114;
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::kLevel2210;
using vek::xdr::testing::kLevel7112;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::ToHex;

// Takes the value by copy so that literals can be passed. Calls name T explicitly, because a
// literal such as 'S' or -2 could otherwise deduce a type other than the codec's. The default of 0
// sets no level bit.
template <typename T>
Bytes Enc(int (*codec)(ArcXDR*, T*), T value, uint32_t levels = 0) {
  return vek::xdr::testing::Encode(codec, value, levels);
}

// Decodes hex text into one value. A failed decode is recorded with the wire text but does not
// stop the test, and the value is returned as it then stands.
template <typename T>
T Dec(int (*codec)(ArcXDR*, T*), const char* wire, uint32_t levels = 0, T start = T{}) {
  T value = start;
  EXPECT_TRUE(vek::xdr::testing::Decode(codec, Hex(wire), value, levels)) << wire;
  return value;
}

// Encoding fills the other three bytes with zeros, while decoding ignores them: 53FFFFFF still
// reads as 'S'.
TEST(Scalars, ABytesValueSitsInTheFirstByteOfItsWord) {
  EXPECT_EQ(Hex("53000000"), Enc<ArcByte>(ArcXDR_ArcByte, 'S'));
  EXPECT_EQ('S', Dec<ArcByte>(ArcXDR_ArcByte, "53FFFFFF"));
  EXPECT_EQ(Hex("41000000"), Enc<ArcPrinterType>(ArcXDR_ArcPrinterType, 'A'));
}

TEST(Scalars, IdentifiersAndEnumerationsAreOneWord) {
  EXPECT_EQ(Hex("FFFFFFFE"), Enc<ArcNid>(ArcXDR_ArcNid, -2));
  EXPECT_EQ(-2, Dec<ArcNid>(ArcXDR_ArcNid, "FFFFFFFE"));
  EXPECT_EQ(Hex("00008001"), Enc<ArcUsrAdmin>(ArcXDR_ArcUsrAdmin, 0x8001));
  EXPECT_EQ(Hex("7FFFFFFF"), Enc<ArcAgid>(ArcXDR_ArcAgid, 0x7FFFFFFF));
  EXPECT_EQ(Hex("0000000B"), Enc<ArcCS>(ArcXDR_ArcCS, ARCCS_NOT_EXIST));
  EXPECT_EQ(ARCCS_VERSION, Dec<ArcCS>(ArcXDR_ArcCS, "00000010"));
  EXPECT_EQ(Hex("00000002"), Enc<ArcPasswdRC>(ArcXDR_ArcPasswdRC, ARC_PASSWD_USEREXIT));
  EXPECT_EQ(ARC_OS_SUNOS_INTEL, Dec<ArcOS>(ArcXDR_ArcOS, "00000015"));
  // A value this side does not know is kept as the peer sent it.
  EXPECT_EQ(99, static_cast<int>(Dec<ArcCS>(ArcXDR_ArcCS, "00000063")));
}

// Each case is encoded and then its wire is decoded again. The separate back column is needed
// because a value that does not fit 32 bits changes on an old level. 1700000000 is 0x6553F100,
// below the sign bit, so it comes back unchanged.
TEST(Scalars, DatesAreSixtyFourBitsFromLevel2210) {
  struct Case {
    ArcDateType value;
    uint32_t levels;
    const char* wire;
    ArcDateType back;
  };
  const Case cases[] = {
      {-1, kLevel2209, "FFFFFFFF", -1},
      {-1, kLevel2210, "FFFFFFFF FFFFFFFF", -1},
      {1700000000, kLevel2114, "6553F100", 1700000000},
      {0x100000005LL, kLevel2209, "00000005", 5},             // the low word only
      {0x80000000LL, kLevel2209, "80000000", -2147483648LL},  // sign-extended back
      {0x100000005LL, kLevel7112, "00000001 00000005", 0x100000005LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.wire), Enc<ArcDateType>(ArcXDR_ArcDateType, c.value, c.levels)) << c.wire;
    EXPECT_EQ(c.back, Dec<ArcDateType>(ArcXDR_ArcDateType, c.wire, c.levels)) << c.wire;
  }
}

// Checks the two gated scalars on both sides of their thresholds.
TEST(Scalars, TheLevelGatedScalarsAtEveryLevel) {
  for (uint32_t levels : kEveryLevel) {
    const bool v2208 = (levels & ARCXDR_LEVEL_2208) != 0;
    const bool v2210 = (levels & ARCXDR_LEVEL_2210) != 0;

    // The support word travels only from 2208; below it a decode leaves the caller's value
    // and the next word unread.
    EXPECT_EQ(v2208 ? Hex("0000ABCD") : Bytes{},
              Enc<ArcServerSupport>(ArcXDR_ArcServerSupport, 0xABCD, levels))
        << levels;
    MemStream d(ARCXDR_OP_DECODE, levels);
    // Exactly one word is supplied, so the count left over tells whether the codec read it: 0 from
    // 2208, 4 below.
    d.Feed(Hex("00000010"));
    ArcServerSupport support = 0xABCD;
    // The codec reports success even where the field is skipped.
    ASSERT_NE(0, ArcXDR_ArcServerSupport(d.get(), &support));
    EXPECT_EQ(v2208 ? 0x10u : 0xABCDu, support) << levels;
    EXPECT_EQ(v2208 ? 0u : 4u, d.left()) << levels;

    // A date of -1: eight FF bytes from 2210, one word below, -1 in 64 bits either way.
    const char* date_wire = v2210 ? "FFFFFFFF FFFFFFFF" : "FFFFFFFF";
    EXPECT_EQ(Hex(date_wire), Enc<ArcDateType>(ArcXDR_ArcDateType, -1, levels)) << levels;
    EXPECT_EQ(-1, Dec<ArcDateType>(ArcXDR_ArcDateType, date_wire, levels)) << levels;
  }
}

// Five bytes travel as the length word 5, the bytes themselves and three zero bytes that fill the
// second data word. The zeros inside the data show that the length, not a terminator, decides the
// size.
TEST(Scalars, DataBlocksCarryTheirLengthAndPadding) {
  char bytes[] = {1, 0, 2, 0, 3};
  char* buf = bytes;
  uint32_t len = 5;
  MemStream e(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, ArcXDR_DATA(e.get(), &buf, &len));
  EXPECT_EQ(Hex("00000005 01000200 03000000"), e.out());

  // The second pass hides the stream's length, so a decode has to work without knowing how much
  // input remains.
  for (int hide = 0; hide < 2; ++hide) {
    MemStream d(ARCXDR_OP_DECODE);
    if (hide) d.HideLength();
    d.Feed(e.out());
    // A null pointer makes the decode allocate the block. The caller then owns it and gives it
    // back through a stream in free mode, which also nulls the pointer.
    char* got = nullptr;
    uint32_t got_len = 0;
    ASSERT_NE(0, ArcXDR_DATA(d.get(), &got, &got_len));
    ASSERT_EQ(5u, got_len);
    EXPECT_EQ(0, std::memcmp(bytes, got, 5));
    MemStream f(ARCXDR_OP_FREE);
    ASSERT_NE(0, ArcXDR_DATA(f.get(), &got, &got_len));
    EXPECT_EQ(nullptr, got);
  }

  // Length 0 nulls the pointer.
  MemStream z(ARCXDR_OP_DECODE);
  z.Feed(Hex("00000000"));
  char other[4];
  // Starts from a set pointer and a capacity of 4, so the checks show that both are overwritten.
  char* p = other;
  uint32_t n = sizeof other;
  ASSERT_NE(0, ArcXDR_DATA(z.get(), &p, &n));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0u, n);

  // Encoding a length without bytes fails.
  char* none = nullptr;
  uint32_t some = 3;
  MemStream bad(ARCXDR_OP_ENCODE);
  EXPECT_EQ(0, ArcXDR_DATA(bad.get(), &none, &some));
}

// With a non-null pointer the length argument is the capacity of the caller's buffer. Four bytes
// fill it exactly and pass; five are refused.
TEST(Scalars, ADataBlockDecodesIntoACallersBufferOnlyWhenItFits) {
  char mine[4] = {};
  struct Case {
    const char* wire;
    bool fits;
  };
  const Case cases[] = {{"00000004 61626364", true}, {"00000005 61626364 65000000", false}};
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    d.Feed(Hex(c.wire));
    char* p = mine;
    uint32_t n = sizeof mine;
    EXPECT_EQ(c.fits, ArcXDR_DATA(d.get(), &p, &n) != 0) << c.wire;
    // The pointer is the caller's own in both cases, so a refusal does not replace it with an
    // allocated block.
    EXPECT_EQ(mine, p);
    EXPECT_EQ(4u, n) << "the capacity stays as it was";
  }
}

TEST(Scalars, ADataBlockLengthIsBoundedBeforeAnythingIsAllocated) {
  struct Case {
    const char* wire;
    bool hide_length;
  };
  // Each row isolates one limit. Hiding the length in the first leaves only the cap to refuse
  // 0x10000001. The second claims 65536 bytes while just four follow the length word.
  const Case cases[] = {
      {"10000001 00000000", true},   // above the cap
      {"00010000 00000000", false},  // more than the stream holds
  };
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    if (c.hide_length) d.HideLength();
    d.Feed(Hex(c.wire));
    char* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(0, ArcXDR_DATA(d.get(), &p, &n)) << c.wire;
    EXPECT_EQ(nullptr, p);
    // The only read was the four bytes of the length word, so the refusal came before any data was
    // fetched.
    EXPECT_EQ(std::vector<uint32_t>({4}), d.reads()) << c.wire;
  }
}

}  // namespace
