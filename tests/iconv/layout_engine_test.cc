// Bidirectional pairs through ArcICONV_Init over the build's tables and the layout engine:
// the Arabic and Hebrew pages to and from 13488 and 1200, 1208 through the pivot, pages the
// layout does not know through their tables, and nothing on standard output.
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ucnv.h>
#include <unicode/ushape.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine_icu.h"
#include "engine_testing.h"
#include "iconv_engine.h"
#include "vekiconv.h"

namespace vek::iconv::testing {
namespace {

class LayoutPairs : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Engine>(VEK_BUILD_LOCALE_DIR);
    ASSERT_EQ(ARCICONV_OKAY, engine_->rc());
  }
  ArcIconvStartupHandle s() const { return engine_->get(); }
  std::unique_ptr<Engine> engine_;
};

// Where two byte strings first differ, for a readable failure.
std::string FirstDifference(const Bytes& want, const Bytes& got) {
  size_t k = 0;
  while (k < want.size() && k < got.size() && want[k] == got[k]) ++k;
  if (k == want.size() && k == got.size()) return "equal";
  char buf[96];
  std::snprintf(buf, sizeof buf, "at %zu of %zu/%zu: %02X against %02X", k, want.size(), got.size(),
                k < want.size() ? want[k] : 0, k < got.size() ? got[k] : 0);
  return buf;
}

ArcIconvHandle2& StepsOf(ArcIconvHandle* h) { return *static_cast<ArcIconvHandle2*>(h->pri); }

// ICU's converter of a page; the pages ICU's data lacks from the compiled mapping files.
std::unique_ptr<UConverter, void (*)(UConverter*)> IcuOpen(ArcIconvCP cp) {
  std::string name = IcuName(cp);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = nullptr;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ucm") == 0)
    c = ucnv_openPackage(VEK_ICONV_CNV_DIR, name.substr(0, name.size() - 4).c_str(), &err);
  else
    c = ucnv_open(name.c_str(), &err);
  return {U_SUCCESS(err) ? c : nullptr, ucnv_close};
}

// `in` converted by ICU from `from` to `to` through UTF-16.
std::optional<Bytes> Oracle(ArcIconvCP to, ArcIconvCP from, const Bytes& in) {
  auto f = IcuOpen(from);
  auto t = IcuOpen(to);
  if (!f || !t) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  std::vector<UChar> u(in.size() * 2 + 4);
  int32_t n = ucnv_toUChars(f.get(), u.data(), static_cast<int32_t>(u.size()),
                            reinterpret_cast<const char*>(in.data()),
                            static_cast<int32_t>(in.size()), &err);
  Bytes out(static_cast<size_t>(n) * 4 + 4);
  int32_t m = ucnv_fromUChars(t.get(), reinterpret_cast<char*>(out.data()),
                              static_cast<int32_t>(out.size()), u.data(), n, &err);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(m));
  return out;
}

// The bytes of `page` that ICU maps to a character and back, but for the left-to-right
// mark: the engine drops it from UCS-2 input.
Bytes MappedBytes(ArcIconvCP page) {
  Bytes mapped;
  for (int b = 0; b < 256; ++b) {
    const Bytes one{static_cast<uint8_t>(b)};
    std::optional<Bytes> u = Oracle(1200, page, one);
    if (!u || u->size() != 2) continue;
    ArcUniCode ch = static_cast<ArcUniCode>((*u)[0] | (*u)[1] << 8);
    if (ch == 0xFFFD || ch == 0x200E || Oracle(page, 1200, *u) != one) continue;
    mapped.push_back(static_cast<uint8_t>(b));
  }
  return mapped;
}

TEST_F(LayoutPairs, ImplicitPagesRoundTripEveryMappedByte) {
  for (ArcIconvCP page : {856u, 916u, 1046u, 1089u, 1255u, 1256u, 5351u, 5352u}) {
    const ArcIconvCP table_page = page == 5351 ? 1255 : page == 5352 ? 1256 : page;
    const Bytes bytes = MappedBytes(table_page);
    ASSERT_FALSE(bytes.empty()) << page;
    for (ArcIconvCP unicode : {13488u, 1200u}) {
      Handle to(s(), page, unicode);
      Handle back(s(), unicode, page);
      ASSERT_EQ(ARCICONV_OKAY, to.rc()) << page << " to " << unicode;
      ASSERT_EQ(ARCICONV_OKAY, back.rc()) << unicode << " to " << page;
      EXPECT_EQ(1, StepsOf(to.get()).single);
      Converted u = ConvertAlloc(to.get(), bytes);
      ASSERT_EQ(ARCICONV_OKAY, u.rc) << page;
      Bytes icu = Oracle(1200, table_page, bytes).value_or(Bytes{});
      EXPECT_EQ("equal", FirstDifference(icu, u.out)) << page << " as ICU reads it";
      Converted again = ConvertAlloc(back.get(), u.out);
      ASSERT_EQ(ARCICONV_OKAY, again.rc) << page;
      EXPECT_EQ("equal", FirstDifference(bytes, again.out)) << page << " through " << unicode;
    }
  }
}

TEST_F(LayoutPairs, Page864RoundTripsItsLettersAndSigns) {
  // 864 read as implicit text turns presentation forms into base letters, and diacritics do
  // not go to 864: the other bytes come back.
  Bytes bytes;
  for (uint8_t b : MappedBytes(864)) {
    std::optional<Bytes> u = Oracle(1200, 864, Bytes{b});
    ArcUniCode ch = static_cast<ArcUniCode>((*u)[0] | (*u)[1] << 8);
    if ((ch >= 0xFE70 && ch <= 0xFEFC) || (ch >= 0x064B && ch <= 0x0652)) continue;
    bytes.push_back(b);
  }
  Handle to(s(), 864, 13488);
  Handle back(s(), 13488, 864);
  Converted u = ConvertAlloc(to.get(), bytes);
  ASSERT_EQ(ARCICONV_OKAY, u.rc);
  Converted again = ConvertAlloc(back.get(), u.out);
  ASSERT_EQ(ARCICONV_OKAY, again.rc);
  EXPECT_EQ(bytes, again.out);
}

// Hebrew written with 'A' upwards.
std::u16string Heb(const std::string& s) {
  std::u16string u;
  for (unsigned char ch : s)
    u += static_cast<char16_t>(ch >= 'A' && ch <= 'Z' ? 0x05D0 + (ch - 'A') : ch);
  return u;
}

std::u16string Reordered(const std::u16string& in, int level, bool inverse) {
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  if (inverse) ubidi_setReorderingMode(bidi, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                static_cast<UBiDiLevel>(level), nullptr, &err);
  std::u16string out(in.size() + 8, u'\0');
  int32_t n = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), UBIDI_DO_MIRRORING, &err);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST_F(LayoutPairs, VisualPagesComeOutInLogicalOrder) {
  // Right-to-left lines as they stand in visual text, turned back by ICU's inverse
  // reordering of a right-to-left paragraph.
  const char* lines[] = {"ABC", "ABC DEF", "ABC 12", "AB (CD) EF", "ABC, DE."};
  for (ArcIconvCP page : {424u, 862u}) {
    Handle h(s(), page, 13488);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    for (const char* line : lines) {
      std::u16string visual = Reordered(Heb(line), 1, false);
      std::optional<Bytes> bytes = Oracle(page, 1200, Ucs2(visual));
      ASSERT_TRUE(bytes) << line;
      Converted logical = ConvertAlloc(h.get(), *bytes);
      ASSERT_EQ(ARCICONV_OKAY, logical.rc);
      EXPECT_EQ(Ucs2(Reordered(visual, 1, true)), logical.out) << page << ": " << line;
      EXPECT_EQ(Ucs2(Heb(line)), logical.out) << page << ": " << line;
    }
  }
}

TEST_F(LayoutPairs, LogicalTextGoesOutInVisualOrder) {
  // Logical Hebrew to the visual pages: ubidi's order of a right-to-left paragraph (the
  // first strong character sets it), mirrored.
  const char* lines[] = {"ABC", "ABC DEF", "ABC 12", "AB (CD) EF"};
  for (ArcIconvCP page : {424u, 862u}) {
    for (ArcIconvCP unicode : {13488u, 1200u}) {
      Handle h(s(), unicode, page);
      ASSERT_EQ(ARCICONV_OKAY, h.rc());
      for (const char* line : lines) {
        Converted visual = ConvertAlloc(h.get(), Ucs2(Heb(line)));
        ASSERT_EQ(ARCICONV_OKAY, visual.rc);
        EXPECT_EQ(Oracle(page, 1200, Ucs2(Reordered(Heb(line), 1, false))), visual.out)
            << unicode << " to " << page << ": " << line;
      }
    }
  }
}

// A visual Arabic text in 420 bytes: each shaped form that 420 has, else its base letter
// (the page has few final and isolated forms).
Bytes In420(const std::u16string& shaped) {
  auto c = IcuOpen(420);
  Bytes out;
  for (char16_t ch : shaped) {
    for (char16_t u : {ch, static_cast<char16_t>(0)}) {
      if (u == 0) {
        UErrorCode err = U_ZERO_ERROR;
        UChar base = 0;
        u_shapeArabic(reinterpret_cast<const UChar*>(&ch), 1, &base, 1, U_SHAPE_LETTERS_UNSHAPE,
                      &err);
        u = base;
      }
      UErrorCode err = U_ZERO_ERROR;
      ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
      char b[4];
      int32_t n = ucnv_fromUChars(c.get(), b, 4, reinterpret_cast<const UChar*>(&u), 1, &err);
      if (U_SUCCESS(err) && n == 1) {
        out.push_back(static_cast<uint8_t>(b[0]));
        break;
      }
    }
  }
  return out;
}

TEST_F(LayoutPairs, ShapedArabicOf420ComesOutLogicalAndUnshaped) {
  // Arabic shaped in visual order (u_shapeArabic on ubidi's visual text), written in 420:
  // the layout gives the logical base letters back.
  const std::u16string lines[] = {
      u"\u0628\u064A\u062A",
      u"\u0645\u0646 \u0647\u0648",
      u"\u0643\u062A\u0628 12",
  };
  Handle h(s(), 420, 13488);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  for (const std::u16string& line : lines) {
    std::u16string visual = Reordered(line, 1, false);
    std::u16string shaped(visual.size(), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    u_shapeArabic(reinterpret_cast<const UChar*>(visual.data()),
                  static_cast<int32_t>(visual.size()), reinterpret_cast<UChar*>(shaped.data()),
                  static_cast<int32_t>(shaped.size()),
                  U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    Bytes bytes = In420(shaped);
    ASSERT_EQ(shaped.size(), bytes.size());
    Converted logical = ConvertAlloc(h.get(), bytes);
    ASSERT_EQ(ARCICONV_OKAY, logical.rc);
    EXPECT_EQ(Ucs2(line), logical.out);
  }
}

TEST_F(LayoutPairs, Utf8GoesThroughThePivot) {
  // 1255 as ICU converts it; 424 reordered on its way.
  const Bytes bytes = MappedBytes(1255);
  Handle h(s(), 1255, 1208);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  EXPECT_EQ(0, StepsOf(h.get()).single);
  EXPECT_EQ("equal", FirstDifference(Oracle(1208, 1255, bytes).value_or(Bytes{}),
                                     ConvertAlloc(h.get(), bytes).out));
  Handle v(s(), 424, 1208);
  ASSERT_EQ(ARCICONV_OKAY, v.rc());
  EXPECT_EQ(0, StepsOf(v.get()).single);
  const Bytes visual = {0x43, 0x42, 0x41};  // gimel bet alef
  EXPECT_EQ(Str("\xD7\x90\xD7\x91\xD7\x92"), ConvertAlloc(v.get(), visual).out);
  Handle back(s(), 1208, 1255);
  ASSERT_EQ(ARCICONV_OKAY, back.rc());
  EXPECT_EQ(bytes, ConvertAlloc(back.get(), *Oracle(1208, 1255, bytes)).out);
}

TEST_F(LayoutPairs, PagesTheLayoutDoesNotKnowConvertThroughTheirTables) {
  for (ArcIconvCP page : {720u, 803u, 868u, 918u, 1008u, 1097u, 1098u}) {
    const Bytes bytes = MappedBytes(page);
    for (ArcIconvCP other : {13488u, 1208u}) {
      Handle to(s(), page, other);
      ASSERT_EQ(ARCICONV_OKAY, to.rc()) << page << " to " << other;
      Converted c = ConvertAlloc(to.get(), bytes);
      ASSERT_EQ(ARCICONV_OKAY, c.rc) << page;
      EXPECT_EQ(Oracle(other, page, bytes), c.out) << page << " to " << other;
      Handle back(s(), other, page);
      ASSERT_EQ(ARCICONV_OKAY, back.rc()) << other << " to " << page;
      EXPECT_EQ(bytes, ConvertAlloc(back.get(), c.out).out) << other << " to " << page;
    }
  }
}

TEST_F(LayoutPairs, NothingGoesToStandardOutput) {
  const ArcIconvCP pages[] = {420, 424, 856, 862, 864, 916, 1046, 1089, 1255, 1256, 5351, 5352};
  ::testing::internal::CaptureStdout();
  for (ArcIconvCP page : pages) {
    for (ArcIconvCP other : {13488u, 1200u, 1208u}) {
      Handle to(s(), page, other);
      Handle from(s(), other, page);
      EXPECT_EQ(ARCICONV_OKAY, to.rc()) << page << " to " << other;
      EXPECT_EQ(ARCICONV_OKAY, from.rc()) << other << " to " << page;
      ConvertAlloc(to.get(), Str("abc 123"));
    }
  }
  std::fflush(stdout);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace vek::iconv::testing
