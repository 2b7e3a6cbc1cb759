// Conversions through ArcICONV_ handles over the build's conversion tables, with ICU as
// the oracle: texts between pages of every class, the shift-out and shift-in modes of
// stateful EBCDIC, whole texts that never leak shift state into the next, buffers that
// grow, and resuming after the output filled up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_icu.h"
#include "engine_testing.h"
#include "vekiconv.h"

namespace vek::iconv::testing {
namespace {

// Texts are encoded by ICU into a source page, converted through a Handle, and compared byte for
// byte with what ICU gives for the same conversion. InPage makes the input and also proves that
// the page can hold the text. The tests use two ways in: Convert with a fixed output capacity, and
// ConvertAlloc, which finds its own buffer. Several tests run many texts or failures through a
// single handle, because a handle must carry nothing from one call to the next. The fixture starts
// an engine for each test and lends out its start-up handle through s().
const std::u16string kLatin =
    u"Grüße aus Köln: café, naïve, résumé [x] @ 100% {ok} ~ ^ | \\ ¡¿ ñ ø å æ ß ¥ £\n";
const std::u16string kJapanese = u"ABC 日本語のテキスト 123";
const std::u16string kKorean = u"ABC 한국어 텍스트 123";
const std::u16string kChinese = u"ABC 中文文本 123";
const std::u16string kTraditional = u"ABC 中文繁體 123";
const std::u16string kGreek = u"Ελληνικά κείμενα 42";
const std::u16string kCyrillic = u"Русский текст 42";
const std::u16string kPolish = u"Zażółć gęślą jaźń";
// Characters beyond the Basic Multilingual Plane: surrogate pairs in UCS-2.
const std::u16string kBeyondThePlane = u"Grüße 😀 𝄞 𠀋 € 日本";

class IconvConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Engine>(VEK_BUILD_LOCALE_DIR);
    // A fatal failure in SetUp keeps the test body from running, so the tests use s() without
    // checking it again.
    ASSERT_EQ(ARCICONV_OKAY, engine_->rc()) << "locale directory " << VEK_BUILD_LOCALE_DIR;
  }
  ArcIconvStartupHandle s() const { return engine_->get(); }

  // Owns the start-up record that s() only lends. Handles are locals of the test bodies, so they
  // are gone before the fixture releases it.
  std::unique_ptr<Engine> engine_;
};

// `text` in code page `cp`, as ICU writes it; the text must survive the page unchanged.
Bytes InPage(ArcIconvCP cp, const std::u16string& text) {
  // The failure is reported with EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value.
  std::optional<Bytes> b = IcuConvert(IcuName(cp), "UTF16_PlatformEndian", Ucs2(text));
  EXPECT_TRUE(b.has_value()) << cp;
  if (!b) return {};
  // ICU replaces characters a page lacks instead of reporting an error, so a result alone proves
  // little. Converting back exposes a replacement: the text that returns would differ from the one
  // sent.
  EXPECT_EQ(Ucs2(text), IcuConvert("UTF16_PlatformEndian", IcuName(cp), *b))
      << "test text does not fit code page " << cp;
  return *b;
}

struct Pair {
  ArcIconvCP from, to;
  const std::u16string* text;
};

// InPage checks a text against the source page only, so a new row should use a text that the
// target page holds too. The text with surrogate pairs appears only between Unicode forms. Rows
// such as 939 to 943 join two double-byte pages with no Unicode on either side.
const Pair kPairs[] = {
    {1200, 850, &kLatin},
    {850, 1200, &kLatin},
    {850, 1208, &kLatin},
    {1208, 850, &kLatin},
    {819, 1208, &kLatin},
    {1252, 13488, &kLatin},
    {1200, 37, &kLatin},
    {37, 1208, &kLatin},
    {850, 37, &kLatin},
    {37, 850, &kLatin},
    {273, 500, &kLatin},
    {1047, 1140, &kLatin},
    {277, 1208, &kLatin},
    {1208, 1148, &kLatin},
    {850, 1252, &kLatin},
    {1200, 939, &kJapanese},
    {939, 1200, &kJapanese},
    {1208, 930, &kJapanese},
    {930, 1208, &kJapanese},
    {939, 930, &kJapanese},
    {943, 1208, &kJapanese},
    {1208, 943, &kJapanese},
    {932, 1200, &kJapanese},
    {942, 1208, &kJapanese},
    {954, 1200, &kJapanese},
    {939, 943, &kJapanese},
    {943, 939, &kJapanese},
    {5026, 1200, &kJapanese},
    {1200, 5035, &kJapanese},
    {1200, 933, &kKorean},
    {933, 1208, &kKorean},
    {949, 1200, &kKorean},
    {1208, 949, &kKorean},
    {970, 1200, &kKorean},
    {1363, 1208, &kKorean},
    {933, 949, &kKorean},
    {1200, 935, &kChinese},
    {935, 1208, &kChinese},
    {1386, 1200, &kChinese},
    {1208, 1386, &kChinese},
    {1383, 1200, &kChinese},
    {1388, 1208, &kChinese},
    {936, 1200, &kChinese},
    {935, 1386, &kChinese},
    {1200, 937, &kTraditional},
    {937, 1208, &kTraditional},
    {950, 1200, &kTraditional},
    {964, 1208, &kTraditional},
    {950, 937, &kTraditional},
    {875, 1208, &kGreek},
    {1208, 813, &kGreek},
    {1025, 1200, &kCyrillic},
    {915, 1025, &kCyrillic},
    {870, 1208, &kPolish},
    {1200, 912, &kPolish},
    {1200, 1208, &kBeyondThePlane},
    {1208, 1200, &kBeyondThePlane},
    {13488, 1208, &kBeyondThePlane},
    {1208, 13488, &kBeyondThePlane},
};

TEST_F(IconvConvert, TextsConvertAsIcuConvertsThem) {
  for (const Pair& p : kPairs) {
    Bytes in = InPage(p.from, *p.text);
    std::optional<Bytes> expected = IcuConvert(p.to, p.from, in);
    ASSERT_TRUE(expected.has_value()) << p.from << " to " << p.to;
    Handle h(s(), p.from, p.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << p.from << " to " << p.to;

    // The capacity is exactly the size of the result, so a converter that wants spare room beyond
    // the last byte fails here.
    Converted exact = Convert(h.get(), in, expected->size());
    EXPECT_EQ(ARCICONV_OKAY, exact.rc) << p.from << " to " << p.to;
    EXPECT_EQ(*expected, exact.out) << p.from << " to " << p.to;
    // The second conversion uses the same handle, so it also shows that the first one left nothing
    // behind.
    Converted alloc = ConvertAlloc(h.get(), in);
    EXPECT_EQ(ARCICONV_OKAY, alloc.rc) << p.from << " to " << p.to;
    EXPECT_EQ(*expected, alloc.out) << p.from << " to " << p.to;
  }
}

TEST_F(IconvConvert, ShiftBytesFollowTheMode) {
  // A, one double-byte character, B: C1 0E xx yy 0F C2.
  const Bytes in = InPage(939, u"A日B");
  // One byte for A, one for shift-out, two for the character, one for shift-in and one for B make
  // six.
  ASSERT_EQ(6u, in.size());
  const struct {
    int mode;
    std::u16string text;
  } cases[] = {
      {'N', u"A日B"},   {'1', u"A 日 B"}, {'2', u"A日B"},
      {'3', u"A日  B"}, {'X', u"A日B"},   {0x100 | '1', u"A 日 B"},  // only the low byte counts
  };
  for (const auto& c : cases) {
    for (ArcIconvCP to : {1200u, 1208u}) {
      Handle h(s(), 939, to, c.mode);
      ASSERT_EQ(ARCICONV_OKAY, h.rc());
      Converted got = ConvertAlloc(h.get(), in);
      EXPECT_EQ(ARCICONV_OKAY, got.rc) << c.mode;
      // An empty optional never equals a byte string, so an error in ICU fails the comparison
      // instead of passing unseen.
      EXPECT_EQ(IcuConvert(IcuName(to), "UTF16_PlatformEndian", Ucs2(c.text)), got.out)
          << "mode " << c.mode << " to " << to;
    }
  }
}

TEST_F(IconvConvert, EveryTextStartsInTheSingleByteState) {
  // Texts that end in the double-byte state; the next text on the same handle is read and
  // written as if the handle were new.
  for (ArcIconvCP from : {1200u, 1208u, 850u}) {
    Handle h(s(), from, 939);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    // The order matters: each text that ends in a double-byte character is followed by a
    // single-byte one, whose output would show a stray shift byte if the state had survived.
    for (const std::u16string& text : {std::u16string(u"A日"), std::u16string(u"B"),
                                       std::u16string(u"日本"), std::u16string(u"C")}) {
      // Page 850 has no such character, so from 850 only the texts B and C are converted.
      if (from == 850 && text.find(u'日') != std::u16string::npos) continue;
      Bytes in = InPage(from, text);
      Converted got = ConvertAlloc(h.get(), in);
      EXPECT_EQ(ARCICONV_OKAY, got.rc);
      EXPECT_EQ(IcuConvert(939, from, in), got.out) << from << " text of " << text.size();
    }
  }

  // The same rule in the reading direction, where the state comes from the input bytes.
  Handle h(s(), 939, 1200);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  Bytes open_ended = InPage(939, u"A日");
  // Makes sure that the byte removed next really is the shift-in and not half of a character.
  ASSERT_EQ(0x0F, open_ended.back());
  open_ended.pop_back();  // no closing shift-in
  EXPECT_EQ(Ucs2(u"A日"), ConvertAlloc(h.get(), open_ended).out);
  // B is the single byte C2 in 939. Read in a leftover double-byte state, it would be half of a
  // code instead of a letter.
  EXPECT_EQ(Ucs2(u"B"), ConvertAlloc(h.get(), InPage(939, u"B")).out);
}

TEST_F(IconvConvert, ClosingShiftInNeedsRoom) {
  Handle h(s(), 1200, 939);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  const Bytes in = Ucs2(u"日");
  const Bytes expected = InPage(939, u"日");  // 0E xx yy 0F
  ASSERT_EQ(4u, expected.size());
  // Three bytes hold the shift-out and the character but not the closing shift-in, which counts as
  // part of the text.
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, Convert(h.get(), in, 3).rc);
  Converted got = Convert(h.get(), in, 4);
  EXPECT_EQ(ARCICONV_OKAY, got.rc);
  EXPECT_EQ(expected, got.out);
  // After a stop in the double-byte state the next text still starts fresh.
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, Convert(h.get(), Ucs2(u"日本"), 3).rc);
  // The stopped text needs 1 + 4 + 1 = 6 bytes and had 3, so the handle was left inside a run. B
  // must still come out as one byte with no shift-in before it.
  EXPECT_EQ(InPage(939, u"B"), Convert(h.get(), Ucs2(u"B"), 4).out);
}

TEST_F(IconvConvert, GrowingBuffersGiveTheOneShotResult) {
  // Each first guess is too small: box drawing and the euro sign take three bytes of UTF-8
  // for one, a stateful page shift bytes besides two bytes for each character.
  const struct {
    ArcIconvCP from, to;
    std::u16string text;
  } cases[] = {
      {850, 1208, u"┌──────┐│ box │└──────┘"},
      {858, 1208, u"€€€€€€"},
      {1200, 939, u"日本語のテキスト"},
      {1208, 939, u"A日B本C語D"},
      {1200, 939, u"\u200E日本語\u200Eテキスト\u200E"},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    // The expected output is built without the left-to-right marks, since the converter drops
    // them.
    std::u16string without_marks;
    for (char16_t u : c.text)
      if (u != u'\u200E') without_marks += u;
    Bytes in = c.from == 1200 ? Ucs2(c.text) : InPage(c.from, c.text);
    Converted got = ConvertAlloc(h.get(), in);
    EXPECT_EQ(ARCICONV_OKAY, got.rc) << c.from << " to " << c.to;
    EXPECT_EQ(InPage(c.to, without_marks), got.out) << c.from << " to " << c.to;
    EXPECT_EQ(c.from == 1200 ? Ucs2(c.text) : InPage(c.from, c.text), in)
        << "the input is left as it was";
  }
}

TEST_F(IconvConvert, ResumingAfterAFullBufferRepeatsNothing) {
  // No stateful EBCDIC page is listed. Each call starts in the single-byte state, so a run cut
  // between two calls would get extra shift bytes and the pieces would not add up to the one-shot
  // result.
  const Pair pairs[] = {
      {850, 1208, &kLatin},   {1208, 850, &kLatin},    {1200, 1208, &kJapanese},
      {1208, 1200, &kKorean}, {943, 1200, &kJapanese}, {1200, 943, &kJapanese},
      {949, 1208, &kKorean},  {37, 1200, &kLatin},     {1386, 950, &kChinese},
  };
  for (const Pair& p : pairs) {
    Handle h(s(), p.from, p.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    const Bytes in = InPage(p.from, *p.text);
    const Bytes one_shot = ConvertAlloc(h.get(), in).out;
    // Checks the one-shot result against ICU first, so that the comparison of the pieces below
    // rests on a proven value.
    ASSERT_EQ(IcuConvert(p.to, p.from, in), one_shot);
    // With capacity 1 from 850 to UTF-8, G and r come out singly. The two-byte ü then overflows
    // with nothing written, the capacity grows to 2, ü is written, and the capacity falls back to
    // 1.
    for (size_t start_capacity : {1, 2, 3, 5, 8}) {
      Bytes rest = in;
      Bytes collected;
      size_t capacity = start_capacity;
      // The limit on calls ends the loop if a converter makes no progress. The rest is then not
      // empty and the check after the loop fails.
      for (int calls = 0; calls < 1000 && !rest.empty(); ++calls) {
        Converted c = Convert(h.get(), rest, capacity);
        if (c.rc == ARCICONV_OKAY) {
          collected.insert(collected.end(), c.out.begin(), c.out.end());
          rest.clear();
          break;
        }
        ASSERT_EQ(ARCICONV_OUTPUT_OVERFLOW, c.rc);
        if (c.out.empty()) {
          ++capacity;  // the next character alone does not fit
          continue;
        }
        // What was written is whole characters: it reads back into the start of the rest.
        std::optional<Bytes> consumed = IcuConvert(p.from, p.to, c.out);
        // The call reports how much it wrote but not how much input it used. Converting the
        // written part back to the source page gives that length, which works because these texts
        // survive the trip both ways.
        ASSERT_TRUE(consumed.has_value());
        ASSERT_LE(consumed->size(), rest.size());
        ASSERT_TRUE(std::equal(consumed->begin(), consumed->end(), rest.begin()))
            << p.from << " to " << p.to << ": written output is not a prefix";
        collected.insert(collected.end(), c.out.begin(), c.out.end());
        rest.erase(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(consumed->size()));
        // Room added for one wide character must not enlarge the pieces that follow.
        capacity = start_capacity;
      }
      EXPECT_TRUE(rest.empty());
      EXPECT_EQ(one_shot, collected)
          << p.from << " to " << p.to << " in pieces of " << start_capacity;
    }
  }
}

TEST_F(IconvConvert, ErrorsOfTheConverters) {
  const struct {
    const char* what;
    ArcIconvCP from, to;
    Bytes in;
    ArcIconvRC rc;
  } cases[] = {
      {"stray continuation byte", 1208, 1200, {0x41, 0x80}, ARCICONV_UNUSABLE_CHAR},
      {"cut four-byte sequence", 1208, 1200, {0x41, 0xF0, 0x9F, 0x98}, ARCICONV_INPUT_TRUNCATED},
      {"beyond U+10FFFF", 1208, 1200, {0xF4, 0x90, 0x80, 0x80}, ARCICONV_UNUSABLE_CHAR},
      {"cut UTF-8", 1208, 1200, {0x41, 0xE2, 0x82}, ARCICONV_INPUT_TRUNCATED},
      {"odd UCS-2", 1200, 850, {0x41, 0x00, 0x42}, ARCICONV_INPUT_TRUNCATED},
      {"cut double-byte code", 943, 1200, {0x41, 0x93}, ARCICONV_INPUT_TRUNCATED},
      {"shift-in outside a run", 939, 1200, {0xC1, 0x0F}, ARCICONV_UNUSABLE_CHAR},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.what;
    // Sixty-four bytes are far more than these inputs need, so an overflow cannot hide the
    // expected error.
    EXPECT_EQ(c.rc, Convert(h.get(), c.in, 64).rc) << c.what;
    // The handle has just failed, and the same input must give the same error again.
    EXPECT_EQ(c.rc, ConvertAlloc(h.get(), c.in).rc) << c.what;
  }
}

TEST_F(IconvConvert, LeftToRightMarksAreDropped) {
  const struct {
    ArcIconvCP from, to;
    std::u16string text;
    Bytes out;
  } cases[] = {
      {1200, 850, u"\u200E\u200E", {}},
      {1200, 850, u"A\u200EB\u200E", Str("AB")},
      {13488, 1208, u"a\u200Eb", Str("ab")},
      {1200, 37, u"\u200EA", {0xC1}},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    const Bytes in = Ucs2(c.text);
    Bytes mutable_in = in;
    Bytes out(16);
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    size_t size = out.size();
    EXPECT_EQ(ARCICONV_OKAY,
              ArcICONV_Convert(h.get(), mutable_in.data(), mutable_in.size(), out.data(), &size));
    out.resize(size);
    EXPECT_EQ(c.out, out);
    // The marks are skipped on the way to the output and are not squeezed out of the caller's
    // buffer.
    EXPECT_EQ(in, mutable_in);
  }
}

}  // namespace
}  // namespace vek::iconv::testing
