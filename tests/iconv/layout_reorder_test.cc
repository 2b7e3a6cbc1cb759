// Bidirectional reordering and Arabic shaping of UCS-2 text, against ICU's ubidi (levels,
// maps and visual text, mirroring when swapping) and u_shapeArabic (letters, lam-alef,
// digits) where the layout's rules agree with Unicode's, and in cases of their own where
// they differ (no AL class, the seen's tail, U+066A).
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <string>
#include <vector>

#include "layout.h"
#include "layout_local.h"
#include "layout_testing.h"

namespace vek::layout::testing {
namespace {

// Text written with 'A' to 'Z' standing for Hebrew letters U+05D0 upwards.
Units Heb(const std::string& s) {
  Units u;
  for (unsigned char ch : s) u.push_back(ch >= 'A' && ch <= 'Z' ? 0x05D0 + (ch - 'A') : ch);
  return u;
}

struct Result {
  Units text;
  std::vector<size_t> to_out, to_inp;
  std::vector<uint8_t> levels;
  int rc = -1;
};

// Logical UCS-2 text through an object reading implicit text of orientation `in_orient`
// and writing visual left-to-right UCS-2.
Result Reorder(const Units& in, int in_orient, bool swap, int numerals_out = kNumNominal,
               int shaping_out = kShNominal, int out_orient = kOrientLtr, int table = 13488) {
  Layout l = Create(table);
  EXPECT_TRUE(l);
  Result r;
  if (!l) return r;
  EXPECT_EQ(0, Set(l.get(), kLayoutOrientation, {in_orient, out_orient}));
  EXPECT_EQ(0, Set(l.get(), kLayoutTypeOfText, {kTextImplicit, kTextVisual}));
  EXPECT_EQ(0, Set(l.get(), kLayoutSwapping, {kSwappingNo, swap ? kSwappingYes : kSwappingNo}));
  if (numerals_out != kNumNominal) {
    // Only a page that edits shapes shapes digits: an Arabic shape charset.
    char cs[] = "1256";
    LayoutValueRec v[] = {{kLayoutShapeCharset, cs}, {0, nullptr}};
    int index = 0;
    EXPECT_EQ(0, m_setvalues_layout(l.get(), v, &index));
  }
  Set(l.get(), kLayoutNumerals, {kNumNominal, numerals_out});
  EXPECT_EQ(0, Set(l.get(), kLayoutTextShaping, {kShNominal, shaping_out}));
  r.text.resize(in.size() + 4);
  r.to_out.resize(in.size());
  r.to_inp.resize(in.size() + 4);
  r.levels.resize(in.size());
  size_t size = r.text.size();
  r.rc = m_wtransform_layout(l.get(), in.data(), in.size(), r.text.data(), &size, r.to_out.data(),
                             r.to_inp.data(), r.levels.data(), nullptr);
  r.text.resize(size);
  r.to_inp.resize(size);
  return r;
}

// ICU's reordering of the same text at the base level.
Result Icu(const Units& in, int level, bool swap) {
  Result r;
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                static_cast<UBiDiLevel>(level), nullptr, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  const int32_t n = static_cast<int32_t>(in.size());
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
  r.levels.assign(levels, levels + n);
  std::vector<int32_t> lmap(in.size()), vmap(in.size());
  ubidi_getLogicalMap(bidi, lmap.data(), &err);
  ubidi_getVisualMap(bidi, vmap.data(), &err);
  r.to_out.assign(lmap.begin(), lmap.end());
  r.to_inp.assign(vmap.begin(), vmap.end());
  r.text.resize(in.size() + 4);
  int32_t len = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(r.text.data()),
                                     static_cast<int32_t>(r.text.size()),
                                     swap ? UBIDI_DO_MIRRORING : 0, &err);
  r.text.resize(static_cast<size_t>(len));
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(err));
  return r;
}

std::string Show(const Units& u) {
  std::string s;
  for (ArcUniCode ch : u) {
    if (ch >= 0x05D0 && ch <= 0x05EA)
      s += static_cast<char>('A' + (ch - 0x05D0));
    else if (ch < 0x80)
      s += static_cast<char>(ch);
    else
      s += "<" + std::to_string(ch) + ">";
  }
  return s;
}

TEST(LayoutReorder, HebrewLatinAndDigitsAsUbidi) {
  struct Case {
    const char* text;
    int orient;  // input orientation: the base level
    bool swap;
  };
  const Case cases[] = {
      {"abcABC", kOrientLtr, false},     {"abc ABC def", kOrientLtr, false},
      {"ABC 123 DE", kOrientLtr, false}, {"a (AB) c", kOrientLtr, true},
      {"AB(C)D", kOrientLtr, true},      {"12 AB 34", kOrientLtr, false},
      {"AB 12.5 CD", kOrientLtr, false}, {"ABC abc", kOrientRtl, false},
      {"abc 123", kOrientRtl, false},    {"AB (cd) EF", kOrientRtl, true},
      {"A(B)C", kOrientRtl, true},       {"AB, CD. ef", kOrientRtl, false},
      {"x  AB  y", kOrientLtr, false},   {"AB  ", kOrientLtr, false},
      {"ab [AB] cd", kOrientLtr, true},  {"AB 1-2 CD", kOrientRtl, false},
      {"AB 10% CD", kOrientLtr, false},  {"ab 12 AB", kOrientRtl, false},
  };
  for (const Case& c : cases) {
    Units in = Heb(c.text);
    int level = c.orient == kOrientRtl ? 1 : 0;
    Result mine = Reorder(in, c.orient, c.swap);
    Result icu = Icu(in, level, c.swap);
    ASSERT_EQ(0, mine.rc) << c.text;
    EXPECT_EQ(Show(icu.text), Show(mine.text)) << c.text;
    EXPECT_EQ(icu.levels, mine.levels) << c.text;
    EXPECT_EQ(icu.to_out, mine.to_out) << c.text;
    EXPECT_EQ(icu.to_inp, mine.to_inp) << c.text;
  }
}

TEST(LayoutReorder, EdgeCasesOfTheLayout) {
  // Latin then Hebrew: the Hebrew letters at level 1, after the Latin ones, reversed.
  Result r = Reorder(Heb("abcABC"), kOrientLtr, false);
  EXPECT_EQ("abcCBA", Show(r.text));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 1, 1}), r.levels);
  // A left parenthesis between Hebrew letters in a right-to-left run, swapping on.
  EXPECT_EQ("B)A", Show(Reorder(Heb("A(B"), kOrientRtl, true).text));
  EXPECT_EQ("B(A", Show(Reorder(Heb("A(B"), kOrientRtl, false).text));
  // An Arabic letter followed by 1 and 2: Arabic-Indic under contextual numerals (an
  // Arabic page's object, which edits shapes; 0xC8 is 1256's beh).
  for (int numerals : {kNumContextual, kNumNominal}) {
    Layout a = Create(1256);
    char cs[] = "13488";
    LayoutValueRec v[] = {{kLayoutShapeCharset, cs}, {0, nullptr}};
    int index = 0;
    ASSERT_EQ(0, m_setvalues_layout(a.get(), v, &index));
    ASSERT_EQ(0, Set(a.get(), kLayoutOrientation, {kOrientRtl, kOrientLtr}));
    ASSERT_EQ(0, Set(a.get(), kLayoutTypeOfText, {kTextImplicit, kTextVisual}));
    ASSERT_EQ(0, Set(a.get(), kLayoutTextShaping, {kShNominal, kShNominal}));
    ASSERT_EQ(0, Set(a.get(), kLayoutNumerals, {kNumNominal, numerals}));
    Units out(3);
    size_t size = out.size();
    ASSERT_EQ(0, m_transform_layout(a.get(),
                                    "\xC8"
                                    "12",
                                    3, out.data(), &size, nullptr, nullptr, nullptr, nullptr));
    if (numerals == kNumContextual)
      EXPECT_EQ((Units{0x0661, 0x0662, 0x0628}), out);
    else
      EXPECT_EQ((Units{'1', '2', 0x0628}), out);
  }
  // U+066A is written as '%' wherever it stands.
  for (const Units& in : {Units{0x066A}, Units{'a', 0x066A, 'b'}, Units{0x0628, 0x066A}}) {
    Units out = Reorder(in, kOrientLtr, false).text;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '%'));
    EXPECT_EQ(0, std::count(out.begin(), out.end(), 0x066A));
  }
}

TEST(LayoutReorder, LongRunsCostTheirLength) {
  // Long runs of number terminators and of marks: each run is looked at once (a quadratic
  // walk would not end within the test's time).
  Units terminators = Heb("AB ");
  terminators.insert(terminators.end(), 400000, '%');
  terminators.push_back('1');
  Result r = Reorder(terminators, kOrientLtr, false);
  ASSERT_EQ(0, r.rc);
  EXPECT_EQ(2, r.levels[3]) << "terminators before a European number join it";
  Units marks = {0x0628};
  marks.insert(marks.end(), 400000, 0x064E);
  marks.push_back(0x0628);
  EXPECT_EQ(0, Reorder(marks, kOrientRtl, false, kNumNominal, kShaped).rc);
}

// Where the layout's own rules differ from Unicode's, they hold.
TEST(LayoutReorder, OwnRulesWhereUnicodeDiffers) {
  // No AL class: a European number after an Arabic letter stays European (Unicode makes it
  // an Arabic number), and keeps its digits under nominal numerals.
  const Units alef_12 = {0x0627, ' ', '1', '2'};
  Result r = Reorder(alef_12, kOrientLtr, false);
  EXPECT_EQ((Units{0x0627, ' ', '1', '2'}).size(), r.text.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 2}), r.levels);
  EXPECT_EQ((Units{'1', '2', ' ', 0x0627}), r.text);
  // The hamza has a joining link and takes its presentation form (ICU leaves it).
  EXPECT_EQ((Units{0xFE80}), Reorder(Units{0x0621}, kOrientRtl, false, kNumNominal, kShaped).text);
  // Embeddings are bidi controls without effect on levels.
  const Units lre = {0x202B, 'a', 'b', 0x202C};
  Result emb = Reorder(lre, kOrientLtr, false);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), emb.levels);
  EXPECT_EQ(lre, emb.text);
}

TEST(LayoutReorder, SeensTailIn864VisualOutput) {
  // A seen and a space, visual output to 864: the space becomes U+200B with the seen's
  // level, which the 864 table writes as a blank.
  Layout l = Create(13488);
  char cs[] = "864";
  LayoutValueRec v[] = {{kLayoutShapeCharset, cs}, {0, nullptr}};
  int index = 0;
  ASSERT_EQ(0, m_setvalues_layout(l.get(), v, &index));
  ASSERT_EQ(0, Set(l.get(), kLayoutOrientation, {kOrientLtr, kOrientLtr}));
  ASSERT_EQ(0, Set(l.get(), kLayoutTypeOfText, {kTextImplicit, kTextVisual}));
  const Units in = {'a', 0x0633, ' ', 'b'};
  uint8_t out[8];
  uint8_t levels[4];
  size_t size = sizeof out;
  ASSERT_EQ(0, m_wtransform_layout(l.get(), in.data(), in.size(), out, &size, nullptr, nullptr,
                                   levels, nullptr));
  EXPECT_EQ(1, levels[1]);
  EXPECT_EQ(1, levels[2]) << "the tail keeps the seen's level";
  EXPECT_EQ(0, levels[3]);
  ASSERT_EQ(4u, size);
  EXPECT_EQ('a', out[0]);
  EXPECT_EQ(0x9F, out[1]) << "864's byte of U+200B, on the seen's left";
  EXPECT_EQ('b', out[3]);
}

// Arabic text shaped in visual order, against u_shapeArabic on ICU's visual text.
TEST(LayoutShape, LettersAndLamAlefAsShapeArabic) {
  const Units cases[] = {
      {0x0628, 0x064A, 0x062A},                          // beh yeh teh: one word
      {0x0633, 0x0644, 0x0627, 0x0645},                  // seen lam alef meem
      {0x0627, 0x0644, 0x0639, 0x0631, 0x0628, 0x064A},  // alef lam ain reh beh yeh
      {0x0645, 0x0646, ' ', 0x0647, 0x0648},             // two words
      {0x0644, 0x0627},                                  // lam alef
      {0x0644, 0x0623, ' ', 0x0628},                     // lam alef-hamza, beh
      {0x0628, 0x0644, 0x0622, ' ', 0x0647},             // beh lam-alef-madda, heh
  };
  for (const Units& in : cases) {
    Result mine = Reorder(in, kOrientRtl, false, kNumNominal, kShaped);
    ASSERT_EQ(0, mine.rc);
    Result icu = Icu(in, 1, false);
    Units shaped(icu.text.size());
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_shapeArabic(
        reinterpret_cast<const UChar*>(icu.text.data()), static_cast<int32_t>(icu.text.size()),
        reinterpret_cast<UChar*>(shaped.data()), static_cast<int32_t>(shaped.size()),
        U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR | U_SHAPE_LAMALEF_BEGIN, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    shaped.resize(static_cast<size_t>(n));
    EXPECT_EQ(shaped, mine.text) << Show(in);
  }
}

// Contextual digits of 1256 text against u_shapeArabic's digit shaping of the logical text
// (European digits after an Arabic letter become Arabic-Indic), reordered by ubidi.
TEST(LayoutShape, ContextualDigitsAsShapeArabic) {
  const Units cases[] = {
      {0x0628, ' ', '1', '2'},
      {'1', ' ', 0x0628, '2', '3'},
      {0x0628, ' ', 'a', ' ', '4'},
      {0x0645, '5', '.', '6'},
  };
  for (const Units& in : cases) {
    Units digits(in.size());
    UErrorCode err = U_ZERO_ERROR;
    u_shapeArabic(reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                  reinterpret_cast<UChar*>(digits.data()), static_cast<int32_t>(digits.size()),
                  U_SHAPE_DIGITS_ALEN2AN_INIT_LR | U_SHAPE_DIGIT_TYPE_AN, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    Units want = Icu(digits, 1, false).text;
    // The same text in 1256 bytes through an object of that page.
    std::string bytes;
    for (ArcUniCode ch : in)
      bytes += ch == 0x0628 ? '\xC8' : ch == 0x0645 ? '\xE3' : static_cast<char>(ch);
    Layout a = Create(1256);
    char cs[] = "13488";
    LayoutValueRec v[] = {{kLayoutShapeCharset, cs}, {0, nullptr}};
    int index = 0;
    ASSERT_EQ(0, m_setvalues_layout(a.get(), v, &index));
    ASSERT_EQ(0, Set(a.get(), kLayoutOrientation, {kOrientRtl, kOrientLtr}));
    ASSERT_EQ(0, Set(a.get(), kLayoutTypeOfText, {kTextImplicit, kTextVisual}));
    ASSERT_EQ(0, Set(a.get(), kLayoutTextShaping, {kShNominal, kShNominal}));
    ASSERT_EQ(0, Set(a.get(), kLayoutNumerals, {kNumNominal, kNumContextual}));
    Units out(in.size());
    size_t size = out.size();
    ASSERT_EQ(0, m_transform_layout(a.get(), bytes.data(), bytes.size(), out.data(), &size, nullptr,
                                    nullptr, nullptr, nullptr));
    EXPECT_EQ(want, out) << Show(in);
  }
}

TEST(LayoutShape, LamAlefLeavesABlankAtTheEdge) {
  const Units lam_alef = {0x0644, 0x0627};
  Result r = Reorder(lam_alef, kOrientRtl, false, kNumNominal, kShaped);
  EXPECT_EQ((Units{0x20, 0xFEFB}), r.text) << "one ligature, the filler leaves at the start";
}

TEST(LayoutShape, SingleByteShapingLeavesTextAsItIs) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  const unsigned char* texts[] = {reinterpret_cast<const unsigned char*>("  ab c  "), all.data()};
  const size_t sizes[] = {8, 256};
  for (int orient : {0, 1}) {
    for (int csd : {kShaped, kShNominal, kShForm1, kShForm2, kShForm3, kShForm4}) {
      for (size_t t = 0; t < 2; ++t) {
        std::vector<unsigned char> buf(texts[t], texts[t] + sizes[t]);
        EXPECT_EQ(0, BidiShape(buf.data(), buf.size(), 0x40000000, 0, orient, csd));
        EXPECT_EQ(std::vector<unsigned char>(texts[t], texts[t] + sizes[t]), buf);
      }
    }
  }
  EXPECT_EQ(0, BidiShape(nullptr, 0, 0, 0, 0, kShaped));
}

}  // namespace
}  // namespace vek::layout::testing
