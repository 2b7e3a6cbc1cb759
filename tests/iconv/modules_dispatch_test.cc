// The dispatcher and the universal module: which module serves a pair of names, bad
// instances, the modifier parser, and conversion in pieces: after an output-full stop,
// converting the rest gives exactly the one-shot result, no character twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "modules_testing.h"

namespace vek::iconv::modtest {
namespace {

TEST(Dispatcher, ChoosesTheModuleForEachPairOfNames) {
  struct Case {
    const char* to;
    const char* from;
    _LC_core_xqiconv_t* module;
  };
  const Case cases[] = {
      {"utf8", "ucs2", VekICONV_utf8_instantiate()},
      {"UCS-2", "Utf-8", VekICONV_utf8_instantiate()},
      {"ZEL-850", "UTF-8", VekICONV___uniucs_instantiate()},
      {"ZEL-850", "ZEL-037", VekICONV___uniucs_instantiate()},
      {"UTF-8", "UTF8", VekICONV___uniucs_instantiate()},
      {"ZEL-850", "ucs-2", VekICONV_instantiate()},
      {"UCS2", "ZEL-939", VekICONV_instantiate()},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.to, c.from);
    ASSERT_TRUE(conv.ok()) << c.to << " from " << c.from;
    EXPECT_EQ(c.module->close, conv.get()->close) << c.to << " from " << c.from;
  }
  Conv neither(pri.get(), "UCS-2", "UCS-2");
  EXPECT_FALSE(neither.ok());
  EXPECT_EQ(EINVAL, neither.open_errno());
  Conv half(pri.get(), "ZEL-850", "ZEL-99999");
  EXPECT_FALSE(half.ok());
  EXPECT_EQ(EINVAL, half.open_errno());
  EXPECT_EQ(nullptr, pri->_uc_table_anchor);  // the half that opened was closed again
}

TEST(Dispatcher, BadInstancesGiveEbadf) {
  const char* in = "A";
  size_t il = 1;
  char buf[4];
  char* op = buf;
  size_t ol = sizeof buf;
  for (xqiconv_t bad : {xqiconv_failed(), static_cast<xqiconv_t>(nullptr)}) {
    errno = 0;
    EXPECT_EQ(kXqiconvError, xqiconv(bad, &in, &il, &op, &ol));
    EXPECT_EQ(EBADF, errno);
    errno = 0;
    EXPECT_EQ(-1, xqiconv_close(nullptr, bad));
    EXPECT_EQ(EBADF, errno);
  }
}

TEST(Dispatcher, SuccessLeavesErrnoAsItWas) {
  auto pri = MakeStartup();
  Conv conv(pri.get(), "UCS-2", "ZEL-850");
  Bytes in{0x41};
  Bytes out(4);
  const char* ip = reinterpret_cast<const char*>(in.data());
  size_t il = 1;
  char* op = reinterpret_cast<char*>(out.data());
  size_t ol = out.size();
  errno = ENOENT;
  EXPECT_EQ(0u, xqiconv(conv.get(), &ip, &il, &op, &ol));
  EXPECT_EQ(ENOENT, errno);
}

TEST(Dispatcher, NamesCompareIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {{"utf-8", "UTF-8", 0},      {"Ucs2", "uCS2", 0}, {"", "", 0},
                        {"ZEL-850", "ZEL-851", -1}, {"b", "A", 1},       {"abc", "ab", 1}};
  for (const Case& c : cases) {
    const int r = xq_stricmp(c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " / " << c.b;
  }
}

TEST(Modifiers, ParseAgainstAList) {
  struct Case {
    const char* text;
    int count;
  };
  const Case cases[] = {
      {"@sub=yes", 1},
      {"map=irv,sub=no", 2},
      {"sub", -1},
      {"sub=", -1},
      {"sub=yes,sub=no", -1},
      {"color=red", -1},
      {"", 0},
      {"sub=yes,", -1},
      {"Sub=yes", -1},
      {"subchar=a=b", 1},
      {"endian=big,map=none,sub=yes,subchar=x", 4},
  };
  for (const Case& c : cases) {
    _m_entry_t list[] = {{"map", nullptr, nullptr, nullptr, 0},
                         {"sub", nullptr, nullptr, nullptr, 0},
                         {"subchar", nullptr, nullptr, nullptr, 0},
                         {"endian", nullptr, nullptr, nullptr, 0},
                         {nullptr, nullptr, nullptr, nullptr, 0}};
    EXPECT_EQ(c.count, __get_modifier(c.text, list)) << c.text;
  }
  EXPECT_EQ(-1, __get_modifier(nullptr, nullptr));
}

TEST(Modifiers, ValuesPointIntoTheStringAndPassTheirCheck) {
  int seen = 0;
  auto check = [](const char* value, void* arg) {
    *static_cast<int*>(arg) = static_cast<int>(std::string(value).size());
    return std::string(value) == "no" ? -1 : 0;
  };
  _m_entry_t list[] = {{"sub", check, &seen, nullptr, 0},
                       {"map", nullptr, nullptr, nullptr, 0},
                       {nullptr, nullptr, nullptr, nullptr, 0}};
  const char* text = "map=irv,sub=yes";
  ASSERT_EQ(2, __get_modifier(text, list));
  EXPECT_EQ(3, seen);
  EXPECT_EQ(text + 12, list[0].value);
  EXPECT_EQ(3u, list[0].length);
  EXPECT_EQ(text + 4, list[1].value);
  EXPECT_EQ(-1, __get_modifier("sub=no", list));
  EXPECT_EQ(-1, __get_modifier(("sub=" + std::string(4096, 'y')).c_str(), list));
}

// Converts `in` through `cd` as one whole text, giving each call at most `room` bytes of
// output (more only when a single character needs it), and checks every stop.
std::optional<Bytes> Piecewise(xqiconv_t cd, const Bytes& in, size_t room) {
  Bytes result;
  xqiconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t offset = 0;
  size_t cap = room;
  while (offset < in.size()) {
    Step s = Call(cd, in, cap, offset);
    result.insert(result.end(), s.out.begin(), s.out.end());
    offset += s.in_used;
    if (s.rc != kXqiconvError) {
      if (offset != in.size()) return std::nullopt;
      break;
    }
    if (s.err != E2BIG) return std::nullopt;
    // Output without input consumed would be written again by the next call.
    if (s.in_used == 0 && !s.out.empty()) return std::nullopt;
    // No progress: the next character needs more room than this.
    cap = (s.in_used == 0 && s.out.empty()) ? cap * 2 : room;
    if (cap > 64) return std::nullopt;
  }
  Bytes tail(4);
  char* op = reinterpret_cast<char*>(tail.data());
  size_t ol = tail.size();
  if (xqiconv(cd, nullptr, nullptr, &op, &ol) == kXqiconvError) return std::nullopt;
  result.insert(result.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(4 - ol));
  return result;
}

TEST(Resumption, PiecesGiveExactlyTheOneShotResult) {
  const std::u16string text =
      u"Kunde Mueller: \u8acb\u6c42\u66f8 A\u4e00B\u4e8cC \u30c9\u30ad\u30e5 end \u4e00";
  Icu icu939("ibm-939");
  Icu icu850("ibm-850");
  Icu icu037("ibm-37");
  const Bytes ucs = Ucs2(text);
  const Bytes latin = Ucs2(u"Kunde M\u00FCller, Stra\u00DFe 5 \u00E9t\u00E9 [x] {y}");
  ASSERT_TRUE(icu939.FromUcs2(text).has_value());
  const Bytes utf8 = *Icu("UTF-8").FromUcs2(text);
  const Bytes e939 = *icu939.FromUcs2(text);
  struct Case {
    const char* to;
    const char* from;
    Bytes in;
    int mode = 'N';
  };
  const Case cases[] = {
      {"UCS-2", "ZEL-850", *icu850.FromUcs2(FromUcs2(latin))},
      {"ZEL-939", "UCS-2", ucs},
      {"UCS-2", "ZEL-939", e939},
      {"UTF-8", "UCS-2", ucs},
      {"UCS-2", "UTF-8", utf8},
      {"UTF-8", "ZEL-037", *icu037.FromUcs2(FromUcs2(latin))},
      {"UTF-8", "ZEL-939", e939},
      {"UTF-8", "ZEL-939", e939, '1'},  // shift bytes shown as spaces
      {"UTF-8", "ZEL-939", e939, '3'},  // a shift-in shown as two spaces, split between calls
      {"UCS-2", "ZEL-939", e939, '3'},
      {"ZEL-939", "UTF-8", utf8},
      {"ZEL-930", "ZEL-939", e939},
      {"ZEL-1047", "ZEL-850", *icu850.FromUcs2(FromUcs2(latin))},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.to, c.from, c.mode);
    ASSERT_TRUE(conv.ok()) << c.to << " from " << c.from;
    auto one_shot = Whole(conv.get(), c.in);
    ASSERT_TRUE(one_shot.has_value()) << c.to << " from " << c.from;
    for (size_t room : {1, 2, 3, 4, 5, 7, 16}) {
      EXPECT_EQ(one_shot, Piecewise(conv.get(), c.in, room))
          << c.to << " from " << c.from << " mode " << char(c.mode) << " room " << room;
    }
  }
}

// The universal module's stop: the input stands just after the last character written.
TEST(Resumption, UniversalStopLeavesInputAfterTheLastCharacterWritten) {
  auto pri = MakeStartup();
  Conv conv(pri.get(), "UTF-8", "ZEL-850");
  const Bytes in{0x41, 0x82, 0x42, 0x82};  // A é B é
  Step s = Call(conv.get(), in, 4);        // A (1) and é (2) fit, B fits, the second é not
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(3u, s.in_used);
  EXPECT_EQ((Bytes{0x41, 0xC3, 0xA9, 0x42}), s.out);
  Step rest = Call(conv.get(), in, 8, s.in_used);
  EXPECT_EQ(0u, rest.rc);
  EXPECT_EQ((Bytes{0xC3, 0xA9}), rest.out);
}

// The universal module stops at a character its target lacks, as a table would.
TEST(Resumption, UniversalStopsAtACharacterTheTargetLacks) {
  auto pri = MakeStartup();
  Conv conv(pri.get(), "ZEL-850@sub=none", "UTF-8");
  const Bytes in{0x41, 0xE4, 0xB8, 0x80, 0x42};  // A, U+4E00, B
  Step s = Call(conv.get(), in, 16);
  EXPECT_EQ(EILSEQ, s.err);
  EXPECT_EQ(1u, s.in_used);
  EXPECT_EQ(Bytes{0x41}, s.out);
  Conv bad_input(pri.get(), "ZEL-850", "UTF-8");
  s = Call(bad_input.get(), {0x41, 0xC3}, 16);  // cut: what came before is still written
  EXPECT_EQ(EINVAL, s.err);
  EXPECT_EQ(1u, s.in_used);
  EXPECT_EQ(Bytes{0x41}, s.out);
}

// UTF-8 into a single-byte table in one pass gives, for every page, what the chain through
// UCS-2 gives: the whole plane but the surrogates, characters beyond it, and surrogates
// written one by one, three bytes each: a high and a low one that make a pair in UCS-2, and
// lone ones (high, low, and high at the very end).
TEST(OnePass, Utf8IntoEverySingleBytePageGivesWhatTheChainGives) {
  std::u16string text;
  for (unsigned u = 1; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) text += static_cast<char16_t>(u);
  text += u"A\U0001F600B\U00010000\U0010FFFF";
  Bytes utf8 = *Icu("UTF-8").FromUcs2(text);
  const Bytes lone{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xED, 0xA0, 0x80,
                   0x41, 0xED, 0xBF, 0xBF, 0x42, 0xED, 0xA0, 0x80};
  utf8.insert(utf8.end(), lone.begin(), lone.end());
  auto pri = MakeStartup();
  Conv to_ucs(pri.get(), "UCS-2", "UTF-8");
  const std::optional<Bytes> ucs = Whole(to_ucs.get(), utf8);
  ASSERT_TRUE(ucs.has_value());
  const std::u16string units = FromUcs2(*ucs);
  ASSERT_EQ((std::u16string{0xD83D, 0xDE00, 0xD800, u'A', 0xDFFF, u'B', 0xD800}),
            units.substr(units.size() - 7));
  for (const Page& p : Pages("sbcs")) {
    Conv one_pass(pri.get(), p.cs_name, "UTF-8");
    Conv table(pri.get(), p.cs_name, "UCS-2");
    ASSERT_TRUE(one_pass.ok() && table.ok()) << p.cs_name;
    const std::optional<Bytes> want = Whole(table.get(), *ucs);
    ASSERT_TRUE(want.has_value()) << p.cs_name;
    const std::optional<Bytes> got = Whole(one_pass.get(), utf8);
    EXPECT_TRUE(want == got) << p.cs_name;
  }
}

// Its stops, counts and substitutions: each character is written whole or not at all, and
// the input stands just after the last one written.
TEST(OnePass, StopsAndSubstitutionsAreThoseOfTheChain) {
  struct Case {
    const char* what;
    const char* to;
    Bytes in;
    size_t room;
    size_t rc;  // the answer: substitutions, or kXqiconvError
    int err;
    size_t consumed;
    Bytes out;
  };
  const Bytes euro{0xE2, 0x82, 0xAC}, smiley{0xF0, 0x9F, 0x98, 0x80};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  const Case cases[] = {
      {"text", "ZEL-037", cat({{0x41}, {0xC3, 0xA9}, {0x42}}), 16, 0, 0, 4, {0xC1, 0x51, 0xC2}},
      {"substituted", "ZEL-037", cat({{0x41}, euro, {0x42}}), 16, 1, 0, 5, {0xC1, 0x3F, 0xC2}},
      {"a pair, each unit substituted",
       "ZEL-037",
       cat({{0x41}, smiley}),
       16,
       2,
       0,
       5,
       {0xC1, 0x3F, 0x3F}},
      {"the character of the substitution byte", "ZEL-037", {0x1A}, 16, 0, 0, 1, {0x3F}},
      {"lacking", "ZEL-037@sub=none", cat({{0x41}, euro}), 16, kXqiconvError, EILSEQ, 1, {0xC1}},
      {"lacking pair",
       "ZEL-037@sub=none",
       cat({{0x41}, smiley}),
       16,
       kXqiconvError,
       EILSEQ,
       1,
       {0xC1}},
      {"full", "ZEL-037", {0x41, 0x42, 0x43}, 2, kXqiconvError, E2BIG, 2, {0xC1, 0xC2}},
      {"no room for both bytes of a pair",
       "ZEL-037",
       cat({{0x41}, smiley}),
       2,
       kXqiconvError,
       E2BIG,
       1,
       {0xC1}},
      {"no room at all", "ZEL-037", {0x41}, 0, kXqiconvError, E2BIG, 0, {}},
      {"bad byte", "ZEL-037", {0x41, 0x80}, 16, kXqiconvError, EILSEQ, 1, {0xC1}},
      {"cut", "ZEL-037", {0x41, 0xE2, 0x82}, 16, kXqiconvError, EINVAL, 1, {0xC1}},
      {"cut where no character can begin so",
       "ZEL-037",
       {0x41, 0xF4, 0x90},
       16,
       kXqiconvError,
       EILSEQ,
       1,
       {0xC1}},
      {"cut before a full output",
       "ZEL-037",
       {0x41, 0x42, 0xE2},
       1,
       kXqiconvError,
       E2BIG,
       1,
       {0xC1}},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.to, "UTF-8");
    ASSERT_TRUE(conv.ok()) << c.what;
    Step s = Call(conv.get(), c.in, c.room);
    EXPECT_EQ(c.rc, s.rc) << c.what;
    EXPECT_EQ(c.err, s.err) << c.what;
    EXPECT_EQ(c.consumed, s.in_used) << c.what;
    EXPECT_EQ(c.out, s.out) << c.what;
  }
}

}  // namespace
}  // namespace vek::iconv::modtest
