// The UTF-8 module: encoding and decoding of every length, surrogate pairs as four-byte
// sequences and lone surrogates as three, the exact stop position and error of each kind of
// bad input, full output, and the UCS-2 side's byte order and odd bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include "modules_testing.h"

namespace vek::iconv::modtest {
namespace {

class Utf8Module : public ::testing::Test {
 protected:
  std::unique_ptr<XQIconvStartupPri> pri_ = MakeStartup();
  Conv to_utf8_{pri_.get(), "UTF-8", "UCS-2"};
  Conv to_ucs_{pri_.get(), "UCS-2", "UTF-8"};
};

TEST_F(Utf8Module, EncodesEachLengthAsRfc3629) {
  struct Case {
    std::u16string units;
    Bytes utf8;
  };
  const char16_t high = 0xD83D, low = 0xDE00;  // U+1F600 as a pair
  const Case cases[] = {
      {u"\u0041", {0x41}},
      {std::u16string(1, u'\0'), {0x00}},
      {u"\u007F", {0x7F}},
      {u"\u0080", {0xC2, 0x80}},
      {u"\u00E9", {0xC3, 0xA9}},
      {u"\u07FF", {0xDF, 0xBF}},
      {u"\u0800", {0xE0, 0xA0, 0x80}},
      {u"\u20AC", {0xE2, 0x82, 0xAC}},
      {u"\uFFFF", {0xEF, 0xBF, 0xBF}},
      // Beyond the plane: a pair is one four-byte sequence.
      {u"\U00010000", {0xF0, 0x90, 0x80, 0x80}},
      {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {u"\U0010FFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
      {u"A\U0001F600\u00E9", {0x41, 0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9}},
      // A surrogate outside a pair is a unit of its range, three bytes.
      {std::u16string(1, char16_t{0xD800}), {0xED, 0xA0, 0x80}},
      {std::u16string(1, high), {0xED, 0xA0, 0xBD}},
      {std::u16string(1, low), {0xED, 0xB8, 0x80}},
      {std::u16string{high, u'A'}, {0xED, 0xA0, 0xBD, 0x41}},
      {std::u16string{low, high}, {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}},
      {std::u16string{high, high, low}, {0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
  };
  ASSERT_TRUE(to_utf8_.ok() && to_ucs_.ok());
  for (const Case& c : cases) {
    const Bytes ucs = Ucs2(c.units);
    Step s = Call(to_utf8_.get(), ucs, 8);
    EXPECT_EQ(0u, s.rc);
    EXPECT_EQ(c.utf8, s.out) << Hex(ucs);
    s = Call(to_ucs_.get(), c.utf8, 8);
    EXPECT_EQ(0u, s.rc);
    EXPECT_EQ(ucs, s.out) << Hex(c.utf8);
  }
}

// Every character of Unicode (those beyond the plane as surrogate pairs), as ICU's UTF-8
// converter writes and reads it.
TEST_F(Utf8Module, AgreesWithIcuOverAllOfUnicode) {
  Icu icu("UTF-8");
  ASSERT_TRUE(icu.ok());
  std::u16string all;
  for (unsigned u = 0; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
  for (unsigned c = 0x10000; c <= 0x10FFFF; ++c) {
    all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  const Bytes ucs = Ucs2(all);
  const std::optional<Bytes> want = icu.FromUcs2(all);
  ASSERT_TRUE(want.has_value());
  const std::optional<Bytes> written = Whole(to_utf8_.get(), ucs);
  const std::optional<Bytes> read = Whole(to_ucs_.get(), *want);
  EXPECT_TRUE(want == written);
  EXPECT_TRUE(read.has_value() && ucs == *read);
}

TEST_F(Utf8Module, StopsAtTheFirstByteOfABadSequence) {
  struct Case {
    const char* what;
    Bytes in;
    int err;
    size_t consumed;
    std::u16string out;
  };
  const Case cases[] = {
      {"overlong two bytes", {0xC0, 0x80}, EILSEQ, 0, u""},
      {"overlong after text", {0x41, 0xC1, 0xBF}, EILSEQ, 1, u"A"},
      {"overlong three bytes", {0x42, 0xE0, 0x80, 0x80}, EILSEQ, 1, u"B"},
      {"overlong four bytes", {0x41, 0xF0, 0x8F, 0xBF, 0xBF}, EILSEQ, 1, u"A"},
      {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, EILSEQ, 0, u""},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, EILSEQ, 0, u""},
      {"bad four-byte continuation", {0xF0, 0x9F, 0x41, 0x80}, EILSEQ, 0, u""},
      {"cut four-byte", {0x41, 0xF0, 0x9F, 0x98}, EINVAL, 1, u"A"},
      {"five-byte lead", {0x41, 0xF8, 0x88, 0x80, 0x80, 0x80}, EILSEQ, 1, u"A"},
      {"lone continuation", {0x80}, EILSEQ, 0, u""},
      {"bad continuation", {0x41, 0xE2, 0x41, 0x42}, EILSEQ, 1, u"A"},
      {"bad last continuation", {0xE2, 0x82, 0xC3}, EILSEQ, 0, u""},
      {"FF", {0xC3, 0xA9, 0xFF}, EILSEQ, 2, u"\u00E9"},
      {"cut three-byte", {0xE2, 0x82}, EINVAL, 0, u""},
      {"cut after text", {0x41, 0x42, 0xE2, 0x82}, EINVAL, 2, u"AB"},
      {"cut two-byte", {0x41, 0xC3}, EINVAL, 1, u"A"},
  };
  for (const Case& c : cases) {
    Step s = Call(to_ucs_.get(), c.in, 64);
    EXPECT_EQ(kXqiconvError, s.rc) << c.what;
    EXPECT_EQ(c.err, s.err) << c.what;
    EXPECT_EQ(c.consumed, s.in_used) << c.what;
    EXPECT_EQ(Ucs2(c.out), s.out) << c.what;
  }
}

// The end of the input inside a character is "truncated" only while more bytes could still
// make it valid; a beginning no further byte can save is "invalid" at once, at the end of
// the input as anywhere else. After ED every second byte stays open: surrogate units
// decode like any other.
TEST_F(Utf8Module, ACutCharacterIsTruncatedOnlyWhileMoreInputCouldCompleteIt) {
  const Bytes truncated[] = {
      {0xC2},       {0xDF}, {0xE0, 0xA0}, {0xE0, 0xBF},       {0xE1},
      {0xEC, 0xBF}, {0xED}, {0xED, 0x9F}, {0xED, 0xA0},       {0xED, 0xBF},
      {0xEF, 0xBF}, {0xF0}, {0xF0, 0x90}, {0xF0, 0xBF, 0xBF}, {0xF1, 0x80},
      {0xF3, 0xBF}, {0xF4}, {0xF4, 0x80}, {0xF4, 0x8F, 0xBF},
  };
  const Bytes impossible[] = {
      {0x80},
      {0xBF},
      {0xC0},
      {0xC1},
      {0xC0, 0x80},
      {0xE0, 0x80},
      {0xE0, 0x9F},
      {0xE1, 0x41},
      {0xE1, 0xC0},
      {0xF0, 0x80},
      {0xF0, 0x8F},
      {0xF0, 0x8F, 0xBF},
      {0xF1, 0x80, 0x41},
      {0xF4, 0x90},
      {0xF4, 0xBF},
      {0xF4, 0x90, 0x80},
      {0xF5},
      {0xF6, 0x80},
      {0xF7, 0xBF, 0xBF},
      {0xF8},
      {0xFF},
  };
  for (const auto& [list, err] : {std::pair{std::span<const Bytes>(truncated), EINVAL},
                                  std::pair{std::span<const Bytes>(impossible), EILSEQ}}) {
    for (const Bytes& prefix : list) {
      Bytes in{0x41};
      in.insert(in.end(), prefix.begin(), prefix.end());
      const Step s = Call(to_ucs_.get(), in, 16);
      EXPECT_EQ(kXqiconvError, s.rc) << Hex(prefix);
      EXPECT_EQ(err, s.err) << Hex(prefix);
      EXPECT_EQ(1u, s.in_used) << Hex(prefix);
      EXPECT_EQ(Ucs2(u"A"), s.out) << Hex(prefix);
    }
  }
}

// ICU's UTF-8 converter tells a cut character (U_TRUNCATED_CHAR_FOUND) from an illegal one
// (U_ILLEGAL_CHAR_FOUND) by the same rule: over every beginning of up to three bytes, both
// agree on whether it is whole, cut or invalid. ICU alone rejects the surrogate forms
// (ED A0 to ED BF), which this module reads as units; they are left out.
TEST_F(Utf8Module, TellsCutFromInvalidAsIcuDoes) {
  std::unique_ptr<UConverter, IcuCloser> icu(OpenIcu("UTF-8"));
  ASSERT_TRUE(icu != nullptr);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(icu.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  auto icu_answer = [&](const Bytes& in) {
    ucnv_resetToUnicode(icu.get());
    UChar out[8];
    UChar* t = out;
    const char* src = reinterpret_cast<const char*>(in.data());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(icu.get(), &t, out + 8, &src, src + in.size(), nullptr, true, &err);
    return err == U_TRUNCATED_CHAR_FOUND ? EINVAL
           : err == U_ILLEGAL_CHAR_FOUND ? EILSEQ
           : U_SUCCESS(err)              ? 0
                                         : -1;
  };
  std::vector<Bytes> inputs;
  for (unsigned a = 0x80; a <= 0xFF; ++a) {
    inputs.push_back({static_cast<uint8_t>(a)});
    if (a < 0xC0) continue;
    for (unsigned b = 0; b <= 0xFF; ++b) {
      inputs.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
      if (a < 0xE0 || b < 0x80 || b > 0xBF) continue;
      for (unsigned c = 0x80; c <= 0xBF; ++c)
        inputs.push_back(
            {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
    }
  }
  int failures = 0;
  for (const Bytes& in : inputs) {
    if (in.size() > 1 && in[0] == 0xED && in[1] >= 0xA0) continue;
    const Step s = Call(to_ucs_.get(), in, 16);
    const int ours = s.rc == 0 ? 0 : s.err;
    if (ours != icu_answer(in) && ++failures <= 10)
      ADD_FAILURE() << Hex(in) << ": ours " << ours << ", ICU " << icu_answer(in);
  }
  EXPECT_EQ(0, failures);
}

TEST_F(Utf8Module, OutputTooSmallWritesNoPartOfACharacter) {
  // U+20AC needs three bytes; two are given.
  Step s = Call(to_utf8_.get(), Ucs2(u"\u20AC"), 2);
  EXPECT_EQ(kXqiconvError, s.rc);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(0u, s.in_used);
  EXPECT_TRUE(s.out.empty());
  // "A" fits, U+00E9 does not.
  s = Call(to_utf8_.get(), Ucs2(u"A\u00E9"), 2);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(2u, s.in_used);
  EXPECT_EQ(Bytes{0x41}, s.out);
  // Towards UCS-2: one unit of room (and an odd byte that stays unused) for two characters.
  s = Call(to_ucs_.get(), {0xC3, 0xA9, 0x41}, 3);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(2u, s.in_used);
  EXPECT_EQ(Ucs2(u"\u00E9"), s.out);
  s = Call(to_ucs_.get(), {0x41}, 1);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(0u, s.in_used);
  // A pair needs four bytes, and its sequence two units: neither is written in part.
  s = Call(to_utf8_.get(), Ucs2(u"A\U0001F600"), 4);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(2u, s.in_used);
  EXPECT_EQ(Bytes{0x41}, s.out);
  s = Call(to_ucs_.get(), {0x41, 0xF0, 0x9F, 0x98, 0x80}, 5);
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(1u, s.in_used);
  EXPECT_EQ(Ucs2(u"A"), s.out);
}

TEST_F(Utf8Module, OddUcs2ByteConvertsTheWholeUnitsThenReportsIncomplete) {
  Bytes in = Ucs2(u"AB");
  in.push_back(0x43);
  Step s = Call(to_utf8_.get(), in, 16);
  EXPECT_EQ(kXqiconvError, s.rc);
  EXPECT_EQ(EINVAL, s.err);
  EXPECT_EQ(4u, s.in_used);
  EXPECT_EQ((Bytes{0x41, 0x42}), s.out);
}

// The dispatcher gives this module no modifiers; its own init takes the endian one.
TEST_F(Utf8Module, EndianModifierSwapsTheUcs2Side) {
  _LC_core_xqiconv_t* core = VekICONV_utf8_instantiate();
  xqiconv_t from = core->init(pri_.get(), core, "UTF-8@endian=big", "", 'N');
  xqiconv_t to = core->init(pri_.get(), core, "@endian=little:big", "UTF-8", 'N');
  ASSERT_NE(xqiconv_failed(), from);
  ASSERT_NE(xqiconv_failed(), to);
  Bytes swapped = Ucs2(u"\u20AC");
  std::swap(swapped[0], swapped[1]);
  EXPECT_EQ((Bytes{0xE2, 0x82, 0xAC}), Call(from, swapped, 8).out);
  EXPECT_EQ(swapped, Call(to, {0xE2, 0x82, 0xAC}, 8).out);
  EXPECT_EQ(0, xqiconv_close(pri_.get(), from));
  EXPECT_EQ(0, xqiconv_close(pri_.get(), to));
  errno = 0;
  EXPECT_EQ(xqiconv_failed(), core->init(pri_.get(), core, "UTF-8@endian=middle", "", 'N'));
  EXPECT_EQ(EINVAL, errno);
}

}  // namespace
}  // namespace vek::iconv::modtest
