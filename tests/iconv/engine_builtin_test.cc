// The built-in tables and the fallback conversion of handles whose converter could not be
// opened while VEK_IGN_ICONV_ERR is set.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>

#include "builtin_tables.h"
#include "engine_icu.h"
#include "engine_testing.h"
#include "iconv_engine.h"
#include "vekiconv.h"

namespace vek::iconv::testing {
namespace {

// The pages with tables of their own. Another EBCDIC page, such as 273 in SingleCorrespondences,
// is converted with the tables of 500.
constexpr ArcIconvCP kBuiltinPages[] = {37, 277, 500, 1047};

// Each byte value sits at the index equal to itself. After a conversion in place, the index is
// therefore the input byte and the element its output, which turns the buffer into the complete
// mapping table.
Bytes AllBytes() {
  Bytes b(256);
  std::iota(b.begin(), b.end(), 0);
  return b;
}

// The code page 850 bytes that stand for the C1 controls U+0080 to U+009F: the graphic
// characters that 850 adds to ISO 8859-1 take their places, U+009F going to 0x7F.
constexpr std::array<uint8_t, 32> kC1In850 = {
    0xC4, 0xB3, 0xC0, 0xD9, 0xBF, 0xDA, 0xC3, 0xC1, 0xB4, 0xC2, 0xC5, 0xB0, 0xB1, 0xB2, 0xD5, 0xF2,
    0xCD, 0xBA, 0xC8, 0xBC, 0xBB, 0xC9, 0xCC, 0xCA, 0xB9, 0xCB, 0xCE, 0xDF, 0xDC, 0xDB, 0xFE, 0x7F};

// ICU's code page 850 byte of an ISO 8859-1 character, with the C1 arrangement above.
uint8_t To850(uint8_t latin1) {
  // These have to come from the table: 850 has no C1 controls, so ICU offers no byte for them that
  // the built-in tables could be compared with.
  if (latin1 >= 0x80 && latin1 < 0xA0) return kC1In850[latin1 - 0x80];
  std::optional<Bytes> b = IcuConvert("ibm-850", "ISO-8859-1", Bytes{latin1});
  // Anything but a single byte becomes 0, which shows up as a mismatch in the caller for every
  // character except NUL.
  return b && b->size() == 1 ? (*b)[0] : 0;
}

TEST(IconvBuiltin, Latin1TablesAreTheIcuMappings) {
  for (ArcIconvCP cp : kBuiltinPages) {
    Bytes to_ebcdic = AllBytes();
    unicode_to_ebcdic(cp, to_ebcdic);
    // IcuConvert returns an optional, and an empty one never equals a byte vector, so a failed ICU
    // conversion fails the test instead of passing unnoticed.
    EXPECT_EQ(IcuConvert(IcuName(cp), "ISO-8859-1", AllBytes()), to_ebcdic) << cp;
    Bytes to_latin1 = AllBytes();
    ebcdic_to_unicode(cp, to_latin1);
    EXPECT_EQ(IcuConvert("ISO-8859-1", IcuName(cp), AllBytes()), to_latin1) << cp;
  }
}

TEST(IconvBuiltin, Cp850TablesFollowFromTheLatin1Ones) {
  for (ArcIconvCP cp : kBuiltinPages) {
    // The expected 850 byte is found in two steps, EBCDIC to ISO 8859-1 by ICU and from there by
    // To850. On page 500, 0x4A is '[', 0x5B in ISO 8859-1, and stays 0x5B in 850.
    Bytes latin1 = *IcuConvert("ISO-8859-1", IcuName(cp), AllBytes());
    Bytes to_850 = AllBytes();
    ebcdic_to_ascii(cp, to_850);
    for (int e = 0; e < 256; ++e) EXPECT_EQ(To850(latin1[e]), to_850[e]) << cp << " byte " << e;

    // 850 to EBCDIC: through ICU's 850 where ISO 8859-1 has the character, else SUB.
    Bytes from_850 = AllBytes();
    ascii_to_ebcdic(cp, from_850);
    // Indexed by the 850 byte, so it relies on one output byte for each input byte. Entries for
    // characters that ISO 8859-1 lacks are not used below.
    Bytes as_latin1 = *IcuConvert("ISO-8859-1", "ibm-850", AllBytes());
    for (int b = 0; b < 256; ++b) {
      // 0x9F is the florin sign, which ISO 8859-1 lacks but which holds no C1 control in kC1In850,
      // so it needs a test of its own.
      bool graphic_without_latin1 =
          b == 0x7F || std::find(kC1In850.begin(), kC1In850.end(), b) != kC1In850.end() ||
          b == 0x9F;
      uint8_t expected = graphic_without_latin1
                             ? 0x3F
                             : (*IcuConvert(IcuName(cp), "ISO-8859-1", Bytes{as_latin1[b]}))[0];
      EXPECT_EQ(expected, from_850[b]) << cp << " 850 byte " << b;
    }
  }
}

TEST(IconvBuiltin, RoundTripThrough850TurnsC1ControlsIntoSub) {
  Bytes text = AllBytes();
  ebcdic_to_ascii(37, text);
  ascii_to_ebcdic(37, text);
  Bytes latin1 = AllBytes();
  ebcdic_to_unicode(37, latin1);
  // A C1 control becomes an 850 graphic on the way out, and that graphic becomes SUB on the way
  // back. On page 37, 0x20 is U+0080: it turns into 0xC4 and returns as 0x3F. Every other byte
  // must survive.
  for (int e = 0; e < 256; ++e) {
    bool c1 = latin1[e] >= 0x80 && latin1[e] < 0xA0;
    EXPECT_EQ(c1 ? 0x3F : e, text[e]) << e;
  }
}

TEST(IconvBuiltin, SingleCorrespondences) {
  using Fn = void (*)(ArcIconvCP, std::span<uint8_t>);
  const struct {
    const char* what;
    Fn fn;
    ArcIconvCP cp;
    uint8_t in;
    uint8_t out;
  } cases[] = {
      {"500 [ to 850", ebcdic_to_ascii, 500, 0x4A, 0x5B},
      {"850 box drawing", ascii_to_ebcdic, 37, 0xC4, 0x3F},
      {"850 ! to 1047", ascii_to_ebcdic, 1047, '!', 0x5A},
      {"850 [ to 1047", ascii_to_ebcdic, 1047, '[', 0xAD},
      {"850 ] to 1047", ascii_to_ebcdic, 1047, ']', 0xBD},
      {"850 O umlaut to 1047", ascii_to_ebcdic, 1047, 0x99, 0xEC},
      {"850 U umlaut to 1047", ascii_to_ebcdic, 1047, 0x9A, 0xFC},
      {"Latin-1 yen to 277", unicode_to_ebcdic, 277, 0xA5, 0xB2},
      {"other EBCDIC pages use 500", ebcdic_to_ascii, 273, 0x4A, 0x5B},
  };
  for (const auto& c : cases) {
    uint8_t b = c.in;
    c.fn(c.cp, std::span<uint8_t>(&b, 1));
    EXPECT_EQ(c.out, b) << c.what;
  }
}

TEST(IconvBuiltin, EbcdicVariantsSwap) {
  // The variants are a few characters placed differently, such as '[', ']' and '@'; the other
  // bytes listed stay as they are. The change cannot always be undone: from 37 to 277 both 0xBA
  // and 0x9E end as 0x9E. The zero bytes in the last rows are data and do not end the text.
  const struct {
    ArcIconvCP from, to;
    Bytes in, out;
  } cases[] = {
      {37, 277, {0xBA, 0xBB, 0x7C, 0xC1, 0x9E}, {0x9E, 0x9F, 0x80, 0xC1, 0x9E}},
      {277, 1047, {0x9E, 0x9F, 0x80}, {0xAD, 0xBD, 0x7C}},
      {1047, 500, {0xAD, 0xBD, 0x7C}, {0x4A, 0x5A, 0x7C}},
      {500, 37, {0x4A, 0x5A}, {0xBA, 0xBB}},
      {37, 1140, {0xBA, 0xBB, 0x7C, 0x00, 0x00}, {0xBA, 0xBB, 0x7C, 0x00, 0x00}},
      {1140, 37, {0xBA, 0x00}, {0xBA, 0x00}},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    ebcdic_to_ebcdic(c.from, c.to, b);
    EXPECT_EQ(c.out, b) << c.from << " to " << c.to;
  }
}

// Handles on a locale directory without conversion tables, with VEK_IGN_ICONV_ERR set: every
// page other than UCS-2 and UTF-8 converts with the built-in tables.
class IconvFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("vekcpcs.cfg", "850 ZEL-850\n");
    // This ends with SetUp, so the setting is in force only while the engine is created. The tests
    // open their handles later and depend on the engine having taken it over at startup.
    ScopedEnv env("VEK_IGN_ICONV_ERR", "1");
    engine_ = std::make_unique<Engine>(dir_.path());
    ASSERT_EQ(ARCICONV_OKAY, engine_->rc());
  }
  ArcIconvStartupHandle s() const { return engine_->get(); }

  // Declared before engine_ so that it is destroyed after it; the directory outlasts the engine
  // that was started on it.
  TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(IconvFallback, WithoutTheSettingTheOpenFails) {
  ScopedEnv env("VEK_IGN_ICONV_ERR", nullptr);
  // A second engine is needed because the fixture's own was created with the setting in force.
  Engine engine(dir_.path());
  ArcIconvHandle* h = nullptr;
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(engine.get(), 1200, 37, &h));
  EXPECT_EQ(nullptr, h);
}

TEST_F(IconvFallback, ConvertsAsTheIcuTablesDo) {
  // Texts within ISO 8859-1, where the built-in tables and ICU agree.
  const std::u16string latin1_text = u"Zoë's café: [x] @ 12,50 ¥ ÄÖÜ äöü ß\n";
  Bytes latin1;
  // The cast loses nothing, since every character of the text is below U+0100.
  for (char16_t c : latin1_text) latin1.push_back(static_cast<uint8_t>(c));
  const struct {
    ArcIconvCP from, to;
  } pairs[] = {{1200, 37},   {1200, 277},  {13488, 500}, {1200, 1047}, {37, 1200},
               {277, 13488}, {1047, 1200}, {37, 1208},   {500, 1208},  {1208, 37},
               {1208, 1047}, {819, 1200},  {819, 1208}};
  for (const auto& p : pairs) {
    Handle h(s(), p.from, p.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << p.from << " to " << p.to;
    Bytes in = *IcuConvert(IcuName(p.from), "ISO-8859-1", latin1);
    Converted c = ConvertAlloc(h.get(), in);
    EXPECT_EQ(ARCICONV_OKAY, c.rc) << p.from << " to " << p.to;
    EXPECT_EQ(IcuConvert(IcuName(p.to), "ISO-8859-1", latin1), c.out) << p.from << " to " << p.to;
  }
}

TEST_F(IconvFallback, EdgeCases) {
  // Narrowing from UCS-2 keeps the low byte and reports success: U+0141 becomes 0x41. A UCS-2
  // input of odd length is an unusable character, while a UTF-8 sequence cut short is truncated
  // input. Capacity counts bytes, so two characters widened to UCS-2 need 4 and overflow 3.
  const struct {
    const char* what;
    ArcIconvCP from, to;
    Bytes in;
    size_t capacity;
    ArcIconvRC rc;
    Bytes out;
  } cases[] = {
      {"UCS-2 A to 37", 1200, 37, Ucs2(u"A"), 8, ARCICONV_OKAY, {0xC1}},
      {"37 A to UCS-2", 37, 1200, {0xC1}, 8, ARCICONV_OKAY, Ucs2(u"A")},
      {"high byte lost", 1200, 850, Ucs2(u"\u20AC\u0141"), 8, ARCICONV_OKAY, {0xAC, 0x41}},
      {"odd UCS-2", 1200, 37, {0x41, 0x00, 0x42}, 8, ARCICONV_UNUSABLE_CHAR, {}},
      {"UCS-2 too small", 1200, 37, Ucs2(u"AB"), 1, ARCICONV_OUTPUT_OVERFLOW, {}},
      {"widening", 819, 1200, {0xE9}, 8, ARCICONV_OKAY, Ucs2(u"\u00E9")},
      {"widening too small", 819, 1200, {0xE9, 0x41}, 3, ARCICONV_OUTPUT_OVERFLOW, {}},
      {"UTF-8 target", 819, 1208, {0xE9, 0x41}, 8, ARCICONV_OKAY, {0xC3, 0xA9, 0x41}},
      {"UTF-8 target too small", 37, 1208, {0x51}, 1, ARCICONV_OUTPUT_OVERFLOW, {}},
      {"500 [ to 850", 500, 850, {0x4A}, 8, ARCICONV_OKAY, {0x5B}},
      {"850 box to 37", 850, 37, {0xC4, 0x41}, 8, ARCICONV_OKAY, {0x3F, 0xC1}},
      {"37 to 277 variants", 37, 277, {0xBA, 0x7C}, 8, ARCICONV_OKAY, {0x9E, 0x80}},
      {"37 to 1140 unchanged", 37, 1140, {0xBA, 0x00}, 8, ARCICONV_OKAY, {0xBA, 0x00}},
      {"ASCII to ASCII copies", 850, 437, {0xC4, 0x00}, 8, ARCICONV_OKAY, {0xC4, 0x00}},
      {"copy too small", 850, 437, {0x41, 0x42}, 1, ARCICONV_OUTPUT_OVERFLOW, {}},
      {"bad UTF-8", 1208, 37, {0x80}, 8, ARCICONV_UNUSABLE_CHAR, {}},
      {"cut UTF-8", 1208, 37, {0x41, 0xC3}, 8, ARCICONV_INPUT_TRUNCATED, {}},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.what;
    Converted got = Convert(h.get(), c.in, c.capacity);
    EXPECT_EQ(c.rc, got.rc) << c.what;
    // On failure only the return code is checked; the empty output in those rows makes no claim
    // about the buffer.
    if (c.rc == ARCICONV_OKAY) {
      EXPECT_EQ(c.out, got.out) << c.what;
    }
  }
}

// Between UCS-2 and UTF-8 a step is left without converter only when the UTF-8 converter
// runs out of memory while opening, so these steps are made by hand.
TEST(IconvFallbackUnicode, StepsBetweenUcs2AndUtf8ConvertEveryCharacter) {
  // The characters take one, two and three bytes in UTF-8: 19 bytes in all, against 20 in UCS-2.
  // U+FFFD is ordinary text here and must not be taken for a conversion error.
  const std::u16string text = u"A é € 日本 \uFFFD";
  const struct {
    ArcIconvCP from, to;
    size_t capacity_short;  // how much smaller than the result the small buffer is
  } cases[] = {{1208, 1200, 1}, {1208, 13488, 2}, {1200, 1208, 1}, {13488, 1208, 3}};
  for (const auto& c : cases) {
    ArcIconvHandle step{};
    step.in_cp = c.from;
    step.out_cp = c.to;
    const Bytes in = *IcuConvert(IcuName(c.from), "UTF16_PlatformEndian", Ucs2(text));
    const Bytes expected = *IcuConvert(c.to, c.from, in);
    // Exactly as large as the result, so a fallback that asks for spare room fails.
    Bytes out(expected.size());
    size_t size = out.size();
    EXPECT_EQ(ARCICONV_OKAY, ArcICONVP_Fallback(step, in.data(), in.size(), out.data(), &size))
        << c.from << " to " << c.to;
    out.resize(size);
    EXPECT_EQ(expected, out) << c.from << " to " << c.to;
    // The call before replaced the capacity with the length written, so it is set anew. The
    // shortfalls leave the last character either no room or only part of it: one byte short of
    // UCS-2 leaves half a unit.
    size = expected.size() - c.capacity_short;
    EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW,
              ArcICONVP_Fallback(step, in.data(), in.size(), out.data(), &size));
  }
  ArcIconvHandle step{};
  step.in_cp = 1208;
  step.out_cp = 1200;
  // An 'A' followed by the first two of the three bytes of the euro sign.
  const Bytes cut = {0x41, 0xE2, 0x82};
  Bytes out(8);
  size_t size = out.size();
  EXPECT_EQ(ARCICONV_INPUT_TRUNCATED,
            ArcICONVP_Fallback(step, cut.data(), cut.size(), out.data(), &size));
}

TEST_F(IconvFallback, UnicodeAndUtf8StillUseTheUtf8Module) {
  Handle h(s(), 1200, 1208);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  // The euro sign would lose its high byte in the narrowing fallback, so its full three-byte form
  // shows that this pair does not go that way.
  Converted c = ConvertAlloc(h.get(), Ucs2(u"\u20AC"));
  EXPECT_EQ(ARCICONV_OKAY, c.rc);
  EXPECT_EQ((Bytes{0xE2, 0x82, 0xAC}), c.out);
}

}  // namespace
}  // namespace vek::iconv::testing
