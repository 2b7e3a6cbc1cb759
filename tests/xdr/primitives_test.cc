// Word units against Sun XDR (libtirpc): every unit the two wire forms share must give the
// same bytes both ways. Characters, which Sun XDR sends as bytes, travel here as one UCS-2
// unit per word.
#include <gtest/gtest.h>
#include <rpc/xdr.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "arcxdr.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Encode;
using vek::xdr::testing::Hex;
using vek::xdr::testing::MemStream;

// Compares the stored bytes, so a NaN matches itself and -0.0 differs from 0.0, neither of which
// holds for ==. T must have no padding bytes, whose content could differ between equal values.
template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Encodes each value with ours and with Sun XDR, and decodes each side's bytes with the
// other side.
template <typename T, typename S>
void CheckAgainstSunXdr(const char* what, int (*ours)(ArcXDR*, T*), bool_t (*sun)(XDR*, S*),
                        const std::vector<T>& values) {
  for (const T& value : values) {
    // The codecs take a pointer to a non-const object even when encoding, so each one gets a copy.
    T v = value;
    Bytes mine = Encode(ours, v, 0);

    char buf[16] = {};
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    // S may be another type than T, but it has to represent every listed value; otherwise the two
    // sides would encode different numbers.
    S s = static_cast<S>(value);
    ASSERT_TRUE(sun(&x, &s)) << what;
    Bytes theirs(buf, buf + xdr_getpos(&x));
    xdr_destroy(&x);
    EXPECT_EQ(theirs, mine) << what << " " << +value;

    MemStream d(ARCXDR_OP_DECODE);
    d.Feed(theirs);
    T back{};
    ASSERT_NE(0, ours(d.get(), &back)) << what;
    EXPECT_TRUE(SameBits(value, back)) << what << " " << +value;
    // Nothing may remain, so a unit of two words has to consume both.
    EXPECT_EQ(0u, d.left());

    // The stream reads straight from the vector's storage, so mine must stay alive and unresized
    // until xdr_destroy.
    xdrmem_create(&x, reinterpret_cast<char*>(mine.data()), static_cast<u_int>(mine.size()),
                  XDR_DECODE);
    S sun_back{};
    ASSERT_TRUE(sun(&x, &sun_back)) << what;
    EXPECT_TRUE(SameBits(static_cast<S>(value), sun_back)) << what << " " << +value;
    xdr_destroy(&x);
  }
}

TEST(Primitives, WordUnitsAreByteIdenticalWithSunXdr) {
  // The type arguments are spelled out so that the braced lists convert to T. Negative values
  // matter here: a short of -1 fills its whole word, FFFFFFFF, by sign extension.
  CheckAgainstSunXdr<int16_t, short>("short", ArcXDR_short, xdr_short,
                                     {0, 1, -1, -2, SHRT_MAX, SHRT_MIN});
  CheckAgainstSunXdr<uint16_t, u_short>("u_short", ArcXDR_u_short, xdr_u_short,
                                        {0, 1, 65534, 65535});
  CheckAgainstSunXdr<int32_t, int>("int", ArcXDR_int, xdr_int, {0, -1, 1445, INT_MAX, INT_MIN});
  // ArcXDR_long works on an int32_t, so its partner is xdr_int and not a routine for the
  // platform's long, which may be wider.
  CheckAgainstSunXdr<int32_t, int>("long", ArcXDR_long, xdr_int, {0, -2, INT_MAX, INT_MIN});
  CheckAgainstSunXdr<uint32_t, u_int>("u_int", ArcXDR_u_int, xdr_u_int,
                                      {0, 1, 0x80000000u, 0xFFFFFFFFu});
  CheckAgainstSunXdr<uint32_t, u_int>("u_long", ArcXDR_u_long, xdr_u_int, {0, 0xDEADBEEFu});
  CheckAgainstSunXdr<uint32_t, u_int>("size_t", ArcXDR_size_t, xdr_u_int, {0, 8192});
  // 4294967298 is 2^32 + 2, sent as the words 1 and 2, so an exchange of the halves would show.
  CheckAgainstSunXdr<ArcBigInt, int64_t>("int64", ArcXDR_int64, xdr_int64_t,
                                         {0, -1, 4294967298LL, std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max()});
  // The list includes -0.0, a subnormal and a NaN, which pass only if the bit pattern is kept;
  // SameBits makes that visible.
  CheckAgainstSunXdr<double, double>(
      "double", ArcXDR_double, xdr_double,
      {1.0, -2.5, -0.0, 1e300, std::numeric_limits<double>::denorm_min(),
       std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()});
  CheckAgainstSunXdr<float, float>("float", ArcXDR_float, xdr_float,
                                   {1.0f, -0.0f, FLT_MAX, std::numeric_limits<float>::denorm_min(),
                                    std::numeric_limits<float>::quiet_NaN()});
}

TEST(Primitives, OpaqueBytesArePaddedAsSunXdrPadsThem) {
  // Lengths 0 to 9 cover the empty case and every remainder modulo 4. Five bytes take 8 on the
  // wire, and nine take 12, which still fits the 16-byte buffer.
  for (uint32_t n = 0; n <= 9; ++n) {
    Bytes data(n);
    // The values start at 0xA0, so no data byte can be mistaken for a zero padding byte.
    for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);

    MemStream e(ARCXDR_OP_ENCODE);
    ASSERT_NE(0, ArcXDR_opaque(e.get(), data.data(), n));

    char buf[16] = {};
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    ASSERT_TRUE(xdr_opaque(&x, reinterpret_cast<char*>(data.data()), n));
    Bytes theirs(buf, buf + xdr_getpos(&x));
    xdr_destroy(&x);
    EXPECT_EQ(theirs, e.out()) << n << " bytes";

    // Decoding reads the padding and ignores it, whatever it holds.
    Bytes wire = theirs;
    // Starts at n so that only padding changes: for n = 5 these are indexes 5 to 7. When n is a
    // multiple of four there is none, and the loop does nothing.
    for (size_t i = n; i < wire.size(); ++i) wire[i] = 0x55;
    MemStream d(ARCXDR_OP_DECODE);
    d.Feed(wire);
    Bytes back(n);
    ASSERT_NE(0, ArcXDR_opaque(d.get(), back.data(), n));
    EXPECT_EQ(data, back);
    // The padding has to be consumed as well, or the next unit in a stream would start in the
    // middle of a word.
    EXPECT_EQ(0u, d.left());
  }
}

TEST(Primitives, ANarrowValueKeepsTheLowBitsOfItsWord) {
  MemStream d(ARCXDR_OP_DECODE);
  // The upper half of each word is 0001, which no 16-bit value could produce; dropping it leaves
  // FFFE, -2 signed and 65534 unsigned.
  d.Feed(Hex("0001FFFE 0001FFFE"));
  int16_t s = 0;
  uint16_t us = 0;
  ASSERT_NE(0, ArcXDR_short(d.get(), &s));
  ASSERT_NE(0, ArcXDR_u_short(d.get(), &us));
  EXPECT_EQ(-2, s);
  EXPECT_EQ(65534, us);
}

TEST(Primitives, FreeModeTouchesNothingAndAnUnknownOperationFailsEveryCodec) {
  MemStream f(ARCXDR_OP_FREE);
  int16_t s = 7;
  uint16_t us = 7;
  int32_t i = 7;
  uint32_t u = 7;
  ArcBigInt ll = 7;
  double d = 7;
  float fl = 7;
  char c = 'x';
  uint8_t raw[3] = {1, 2, 3};
  EXPECT_NE(0, ArcXDR_void(f.get()));
  EXPECT_NE(0, ArcXDR_short(f.get(), &s));
  EXPECT_NE(0, ArcXDR_u_short(f.get(), &us));
  EXPECT_NE(0, ArcXDR_int(f.get(), &i));
  EXPECT_NE(0, ArcXDR_u_long(f.get(), &u));
  EXPECT_NE(0, ArcXDR_int64(f.get(), &ll));
  EXPECT_NE(0, ArcXDR_double(f.get(), &d));
  EXPECT_NE(0, ArcXDR_float(f.get(), &fl));
  EXPECT_NE(0, ArcXDR_char(f.get(), &c));
  EXPECT_NE(0, ArcXDR_opaque(f.get(), raw, 3));
  EXPECT_EQ(7, s + 0);
  EXPECT_EQ(7, i);
  EXPECT_EQ(7, ll);
  EXPECT_EQ(7.0, d);
  EXPECT_EQ('x', c);
  EXPECT_EQ(3, raw[2]);
  // Beyond leaving the variables alone, free mode must neither read from nor write to the stream.
  EXPECT_EQ(0u, f.reads().size());
  EXPECT_TRUE(f.out().empty());

  MemStream bad(ARCXDR_OP_ENCODE);
  // The stream is created for encoding and then has its operation overwritten, so the failures
  // below come from x_op and not from a stream that was badly set up.
  bad.get()->x_op = static_cast<ArcXDROps>(3);
  EXPECT_EQ(0, ArcXDR_void(bad.get()));
  EXPECT_EQ(0, ArcXDR_short(bad.get(), &s));
  EXPECT_EQ(0, ArcXDR_int64(bad.get(), &ll));
  EXPECT_EQ(0, ArcXDR_double(bad.get(), &d));
  EXPECT_EQ(0, ArcXDR_char(bad.get(), &c));
  EXPECT_EQ(0, ArcXDR_opaque(bad.get(), raw, 3));
  // The pointer starts out null, so the string codec is refused with no text to encode or release.
  char* text = nullptr;
  EXPECT_EQ(0, ArcXDR_string(bad.get(), &text, ARCXDR_NO_MAX));
  EXPECT_TRUE(bad.out().empty());
}

// The code page belongs to the stream, not to the call: bytes E9 on page 819 and 82 on page 850
// are the same letter and give the same word, 000000E9.
TEST(Primitives, ACharacterTravelsAsOneNetworkUnitInAWord) {
  struct Case {
    ArcIconvCP cp;
    char c;
    const char* wire;
  };
  const Case cases[] = {
      {819, 'A', "00000041"},
      {819, '\xE9', "000000E9"},  // e acute
      {850, '\x82', "000000E9"},  // the same letter on the PC page
      {850, '\0', "00000000"},
  };
  for (const Case& k : cases) {
    MemStream e(ARCXDR_OP_ENCODE, 0, k.cp);
    char c = k.c;
    ASSERT_NE(0, ArcXDR_char(e.get(), &c));
    EXPECT_EQ(Hex(k.wire), e.out()) << k.cp;

    MemStream d(ARCXDR_OP_DECODE, 0, k.cp);
    d.Feed(Hex(k.wire));
    // No case expects 'x', so a decode that reported success without storing anything would be
    // noticed.
    char back = 'x';
    ASSERT_NE(0, ArcXDR_char(d.get(), &back));
    EXPECT_EQ(k.c, back) << k.cp;

    // The unsigned codec must give the same word, which for bytes above 0x7F shows that the sign
    // of char does not leak into the unit.
    unsigned char uc = static_cast<unsigned char>(k.c);
    MemStream eu(ARCXDR_OP_ENCODE, 0, k.cp);
    ASSERT_NE(0, ArcXDR_u_char(eu.get(), &uc));
    EXPECT_EQ(Hex(k.wire), eu.out());
  }
}

TEST(Primitives, ACharacterThatIsNotOneClientByteFailsWithTheConverterResult) {
  // U+4E2D is two bytes of the Japanese PC page.
  MemStream d(ARCXDR_OP_DECODE, 0, 943);
  // Without a stream for page 943 the decode below could fail for a different reason, so the test
  // stops here.
  ASSERT_TRUE(d.created());
  d.Feed(Hex("00004E2D"));
  char c = 'x';
  EXPECT_EQ(0, ArcXDR_char(d.get(), &c));
  // The codec itself returns only 0; the converter's reason is kept in the stream, where the
  // caller can read it.
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, d.get()->pri.hndl_rc);
  // The caller's character keeps its old value: no first half of the two-byte result is stored.
  EXPECT_EQ('x', c);
}

}  // namespace
