// Strings on the archive's wire: big-endian UCS-2 with a counted terminator, the code
// scheme, decoding into fixed arrays, and what a decoder does with a peer's length word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcxdr.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Hex;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::ToHex;

Bytes EncodeString(const char* text, ArcIconvCP cp = 819, ArcIconvCP network = 13488,
                   ArcXDRCodeScheme scheme = ARCXDR_CS_NONE) {
  MemStream e(ARCXDR_OP_ENCODE, 0, cp, network);
  e.get()->x_cs = scheme;
  char* p = const_cast<char*>(text);
  EXPECT_NE(0, ArcXDR_string(e.get(), &p, ARCXDR_NO_MAX)) << (text ? text : "(null)");
  return e.out();
}

// Decodes into a buffer the codec allocates; "(null)" when the pointer stays null.
std::string DecodeString(const Bytes& wire, ArcIconvCP cp = 819, ArcIconvCP network = 13488,
                         ArcXDRCodeScheme scheme = ARCXDR_CS_NONE) {
  MemStream d(ARCXDR_OP_DECODE, 0, cp, network);
  d.get()->x_cs = scheme;
  d.Feed(wire);
  char* p = nullptr;
  EXPECT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX)) << ToHex(wire);
  EXPECT_EQ(0u, d.left());
  std::string s = p != nullptr ? std::string(p) : "(null)";
  std::free(p);
  return s;
}

TEST(Strings, TravelAsBigEndianUcs2WithTheTerminatorCounted) {
  struct Case {
    ArcIconvCP cp;
    const char* text;
    const char* wire;
  };
  const Case cases[] = {
      {819, nullptr, "00000000"},
      {819, "", "00000002 00000000"},
      {819, "abc", "00000008 00610062 00630000"},
      {819, "ab", "00000006 00610062 00000000"},
      {819, "\xE9t\xE9", "00000008 00E90074 00E90000"},
      {850, "\x82t\x82", "00000008 00E90074 00E90000"},  // the same word from the PC page
      {923, "\xA4", "00000004 20AC0000"},                // the euro sign of Latin-9
  };
  for (const Case& c : cases) {
    const Bytes wire = Hex(c.wire);
    EXPECT_EQ(ToHex(wire), ToHex(EncodeString(c.text, c.cp))) << c.cp << " " << c.wire;
    EXPECT_EQ(c.text ? c.text : "(null)", DecodeString(wire, c.cp)) << c.wire;
  }
}

TEST(Strings, LengthZeroEmptiesAnArrayAndLeavesANullPointerNull) {
  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(Hex("00000000 00000000"));
  char arr[8] = "zzz";
  ASSERT_NE(0, ArcXDR_opaque_string(d.get(), arr, sizeof arr));
  EXPECT_STREQ("", arr);
  char* p = nullptr;
  ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(nullptr, p);
}

TEST(Strings, TheOnesComplementSchemeInvertsEveryUnitButTheTerminator) {
  struct Case {
    ArcIconvCP cp, network;
    ArcXDRCodeScheme scheme;
    const char* text;
    const char* wire;
  };
  const Case cases[] = {
      {819, 13488, ARCXDR_CS_ONES_COMPLEMENT, "A", "00000004 FFBE0000"},
      {819, 13488, ARCXDR_CS_ONES_COMPLEMENT, "pw1", "00000008 FF8FFF88 FFCE0000"},
      {819, 13488, ARCXDR_CS_NONE, "A", "00000004 00410000"},
      {850, 819, ARCXDR_CS_ONES_COMPLEMENT, "A", "00000002 BE000000"},  // byte network page
      {850, 819, ARCXDR_CS_ONES_COMPLEMENT, "pw1", "00000004 8F88CE00"},
      {850, 819, ARCXDR_CS_NONE, "A", "00000002 41000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Hex(c.wire)), ToHex(EncodeString(c.text, c.cp, c.network, c.scheme)))
        << c.text << " over " << c.network;
    EXPECT_EQ(c.text, DecodeString(Hex(c.wire), c.cp, c.network, c.scheme));
  }
}

TEST(Strings, TheSchemeWalkStopsAtTheReceivedLengthWhenNoTerminatorCame) {
  // The decoder's work buffer holds exactly the received bytes, so a walk past them would
  // be caught by the address sanitizer.
  struct Case {
    ArcIconvCP cp, network;
    ArcXDRCodeScheme scheme;
    const char* wire;
    const char* text;
  };
  const Case cases[] = {
      {819, 13488, ARCXDR_CS_ONES_COMPLEMENT, "00000004 FFBEFFBD", "AB"},
      {819, 13488, ARCXDR_CS_NONE, "00000006 00410042 00430000", "ABC"},
      {850, 819, ARCXDR_CS_ONES_COMPLEMENT, "00000003 BEBDBC00", "ABC"},
      {850, 819, ARCXDR_CS_NONE, "00000001 41000000", "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, DecodeString(Hex(c.wire), c.cp, c.network, c.scheme)) << c.wire;
  }
}

TEST(Strings, TextStopsAtTheFirstTerminatorUnit) {
  EXPECT_EQ("A", DecodeString(Hex("00000008 00410000 00420000")));
}

TEST(Strings, AnOddByteCountOnAUnicodePageFails) {
  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(Hex("00000003 00410000"));
  char* p = nullptr;
  EXPECT_EQ(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(ARCICONV_INPUT_TRUNCATED, d.get()->pri.hndl_rc);
}

TEST(Strings, DecodingIntoAnArrayThatIsTooSmallFailsWithOutputOverflow) {
  struct Case {
    const char* text;
    uint32_t size;
    bool fits;
  };
  const Case cases[] = {
      {"abc", 4, true}, {"abcd", 4, false}, {"abcdef", 4, false}, {"", 1, true}, {"a", 1, false},
  };
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    d.Feed(EncodeString(c.text));
    char arr[8];
    std::memset(arr, 'z', sizeof arr);
    int ok = ArcXDR_opaque_string(d.get(), arr, c.size);
    EXPECT_EQ(c.fits, ok != 0) << c.text << " into " << c.size;
    if (c.fits) {
      EXPECT_STREQ(c.text, arr);
    } else {
      EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, d.get()->pri.hndl_rc) << c.text;
      EXPECT_EQ('\0', arr[0]) << "a failed decode leaves the array empty";
    }
    EXPECT_EQ('z', arr[c.size]) << "nothing written past the array";
  }

  // The same through ArcXDR_string with a caller's buffer and its maximum.
  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(EncodeString("abcdef"));
  char buf[4];
  char* p = buf;
  EXPECT_EQ(0, ArcXDR_string(d.get(), &p, sizeof buf));
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, d.get()->pri.hndl_rc);
}

TEST(Strings, ASecondDecodeWithoutMaximumNeverWritesIntoTheEarlierText) {
  // A record decoded twice: its string already holds the first text, in a buffer no longer
  // than that text. Longer text from the peer must not be written into it.
  struct Case {
    const char* first;
    const char* second;  // nullptr: the length word 0
    const char* result;
  };
  const Case cases[] = {
      {"ab", "a much longer second text", "a much longer second text"},
      {"a longer first text", "short", "short"},
      {"ab", nullptr, ""},
  };
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    Bytes wire = EncodeString(c.first);
    const Bytes second = EncodeString(c.second);
    wire.insert(wire.end(), second.begin(), second.end());
    d.Feed(wire);
    char* p = nullptr;
    ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
    ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX)) << c.first;
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ(c.result, p);
    MemStream f(ARCXDR_OP_FREE);
    EXPECT_NE(0, ArcXDR_string(f.get(), &p, ARCXDR_NO_MAX));
  }

  // A failed second decode leaves the first text for free mode to release.
  MemStream d(ARCXDR_OP_DECODE);
  Bytes wire = EncodeString("first");
  const Bytes cut = Hex("00000010 0061");
  wire.insert(wire.end(), cut.begin(), cut.end());
  d.Feed(wire);
  char* p = nullptr;
  ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  EXPECT_STREQ("first", p);
  MemStream f(ARCXDR_OP_FREE);
  EXPECT_NE(0, ArcXDR_string(f.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(nullptr, p);
}

TEST(Strings, EncodingChecksNoMaximum) {
  const char* id = "a_user_id_of_thirty_characters";
  MemStream e(ARCXDR_OP_ENCODE);
  char* p = const_cast<char*>(id);
  ASSERT_NE(0, ArcXDR_string(e.get(), &p, 21));
  EXPECT_EQ(4u + 64u, e.out().size());
  EXPECT_EQ(id, DecodeString(e.out()));
}

TEST(Strings, APeersLengthWordIsBoundedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    const char* wire;
    bool hide_length;
  };
  const Case cases[] = {
      {"above the cap", "FFFFFFF0 00410000", false},
      {"above the cap, length unknown", "FFFFFFF0 00410000", true},
      {"just above the cap", "00400001 00410000", true},
      {"more than the stream holds", "00100000 00410042 00430000", false},
  };
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    if (c.hide_length) d.HideLength();
    d.Feed(Hex(c.wire));
    char* p = nullptr;
    EXPECT_EQ(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX)) << c.what;
    EXPECT_EQ(nullptr, p);
    // Only the length word was read: the decoder refused before reading (or allocating).
    EXPECT_EQ(std::vector<uint32_t>({4}), d.reads()) << c.what;
  }
}

TEST(Strings, ALengthTheStreamCannotBackCostsAtMostOneStepWhenItsLengthIsUnknown) {
  // Like the transport, this stream cannot tell how much is left: the decoder reads (and
  // allocates) in steps, so a 1 MiB claim over 8 bytes stops after the first step.
  MemStream d(ARCXDR_OP_DECODE);
  d.HideLength();
  d.Feed(Hex("00100000 00410042 00430000"));
  char* p = nullptr;
  EXPECT_EQ(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  ASSERT_EQ(2u, d.reads().size());
  EXPECT_LE(d.reads()[1], 64u * 1024);
}

TEST(Strings, LongTextArrivesInStepsAndDecodesWhole) {
  std::string text(200000, 'x');
  text[0] = 'a';
  text.back() = 'z';
  Bytes wire = EncodeString(text.c_str());
  for (int hide = 0; hide < 2; ++hide) {
    MemStream d(ARCXDR_OP_DECODE);
    if (hide) d.HideLength();
    d.Feed(wire);
    char* p = nullptr;
    ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
    EXPECT_EQ(text, p);
    std::free(p);
  }
}

TEST(Strings, FreeModeReleasesTheStringAndLeavesArraysAlone) {
  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(EncodeString("secret"));
  char* p = nullptr;
  ASSERT_NE(0, ArcXDR_string(d.get(), &p, ARCXDR_NO_MAX));
  ASSERT_NE(nullptr, p);
  MemStream f(ARCXDR_OP_FREE);
  EXPECT_NE(0, ArcXDR_string(f.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(nullptr, p);
  EXPECT_NE(0, ArcXDR_string(f.get(), &p, ARCXDR_NO_MAX));  // null is fine
  char arr[8] = "keep";
  EXPECT_NE(0, ArcXDR_opaque_string(f.get(), arr, sizeof arr));
  EXPECT_STREQ("keep", arr);
}

TEST(Strings, AStreamWithoutClientCodePageCodesNoText) {
  MemStream e(ARCXDR_OP_ENCODE, 0, 0);
  ASSERT_TRUE(e.created());
  char* none = nullptr;
  EXPECT_NE(0, ArcXDR_string(e.get(), &none, ARCXDR_NO_MAX));
  char text[] = "abc";
  char* p = text;
  EXPECT_EQ(0, ArcXDR_string(e.get(), &p, ARCXDR_NO_MAX));
  EXPECT_EQ(ARCICONV_FAILED, e.get()->pri.hndl_rc);
  EXPECT_EQ(Hex("00000000"), e.out());
}

TEST(Strings, AConversionFailureIsLeftInTheStream) {
  // A lone lead byte of the Japanese PC page is not a character.
  MemStream e(ARCXDR_OP_ENCODE, 0, 943);
  ASSERT_TRUE(e.created());
  char text[] = "\x82";
  char* p = text;
  EXPECT_EQ(0, ArcXDR_string(e.get(), &p, ARCXDR_NO_MAX));
  EXPECT_NE(ARCICONV_OKAY, e.get()->pri.hndl_rc);
  EXPECT_TRUE(e.out().empty());
}

}  // namespace
