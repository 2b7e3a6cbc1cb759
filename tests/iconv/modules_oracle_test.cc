// Conversions through the generated tables against ICU's own converters: every byte and
// every UCS-2 unit of each single-byte page, every character of each double-byte,
// multi-byte and stateful page, and texts in them, both directions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules_testing.h"

namespace vek::iconv::modtest {
namespace {

bool IsSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDFFF; }

// Collects the first few differences of one page, so that a broken table reports a
// readable sample instead of thousands of lines.
class Diffs {
 public:
  explicit Diffs(std::string page) : page_(std::move(page)) {}
  ~Diffs() { EXPECT_EQ(count_, 0) << page_ << ": " << sample_; }
  void Add(const std::string& what) {
    if (count_++ < 5) sample_ += "\n  " + what;
  }

 private:
  std::string page_, sample_;
  int count_ = 0;
};

std::string Show(const std::optional<Bytes>& b) { return b ? Hex(*b) : "(fails)"; }
std::string Show(const std::optional<std::u16string>& s) { return s ? Hex(Ucs2(*s)) : "(fails)"; }

// ICU drops a default-ignorable character (U+034F, U+200B, ...) that a page lacks, even
// with its stop callback; a table has no way to write nothing for a unit and refuses it as
// any other character the page lacks.
bool IcuIgnores(const std::optional<Bytes>& icu_out) { return icu_out && icu_out->empty(); }

std::optional<std::u16string> ToUcs2(Conv& c, const Bytes& in) {
  auto out = Whole(c.get(), in);
  if (!out) return std::nullopt;
  return FromUcs2(*out);
}

TEST(TableOracle, SingleBytePagesMatchIcuForEveryByteAndEveryUnit) {
  auto pri = MakeStartup();
  for (const Page& p : Pages("sbcs")) {
    Icu icu(p.icu_name);
    ASSERT_TRUE(icu.ok()) << p.icu_name;
    Conv to(pri.get(), "UCS-2", p.cs_name);
    Conv from(pri.get(), p.cs_name + "@sub=none", "UCS-2");
    ASSERT_TRUE(to.ok() && from.ok()) << p.cs_name << " errno " << to.open_errno();
    Diffs diffs(p.cs_name);
    for (unsigned b = 0; b < 256; ++b) {
      const Bytes in{static_cast<uint8_t>(b)};
      auto want = icu.ToUcs2(in);
      auto got = ToUcs2(to, in);
      if (want != got) diffs.Add("byte " + Hex(in) + ": ICU " + Show(want) + " ours " + Show(got));
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
      if (IsSurrogate(u)) continue;
      const std::u16string s(1, static_cast<char16_t>(u));
      auto want = icu.FromUcs2(s);
      if (IcuIgnores(want)) want.reset();
      auto got = Whole(from.get(), Ucs2(s));
      if (want != got)
        diffs.Add("unit " + Hex(Ucs2(s)) + ": ICU " + Show(want) + " ours " + Show(got));
    }
  }
}

// Each character ICU can write, written alike and read back alike; each one ICU cannot
// write refused alike.
TEST(TableOracle, MultiBytePagesMatchIcuForEveryCharacter) {
  auto pri = MakeStartup();
  for (const char* cls : {"dbcs", "mbcs", "stateful"}) {
    for (const Page& p : Pages(cls)) {
      Icu icu(p.icu_name);
      ASSERT_TRUE(icu.ok()) << p.icu_name;
      Conv to(pri.get(), "UCS-2", p.cs_name);
      Conv from(pri.get(), p.cs_name + "@sub=none", "UCS-2");
      ASSERT_TRUE(to.ok() && from.ok()) << p.cs_name;
      Diffs diffs(p.cs_name);
      for (unsigned u = 0; u < 0x10000; ++u) {
        if (IsSurrogate(u)) continue;
        const std::u16string s(1, static_cast<char16_t>(u));
        auto want = icu.FromUcs2(s);
        if (IcuIgnores(want)) want.reset();
        auto got = Whole(from.get(), Ucs2(s));
        if (want != got) {
          diffs.Add("unit " + Hex(Ucs2(s)) + ": ICU " + Show(want) + " ours " + Show(got));
          continue;
        }
        if (!want) continue;
        auto back_want = icu.ToUcs2(*want);
        auto back_got = ToUcs2(to, *want);
        if (back_want != back_got)
          diffs.Add("code " + Hex(*want) + ": ICU " + Show(back_want) + " ours " + Show(back_got));
      }
    }
  }
}

// Every one- and two-byte sequence of the double-byte pages, and every double-byte code
// of the stateful pages, read alike (codes ICU reads but never writes included).
TEST(TableOracle, TwoBytePagesReadEverySequenceAsIcu) {
  auto pri = MakeStartup();
  for (const char* cls : {"dbcs", "stateful"}) {
    const bool stateful = std::string(cls) == "stateful";
    for (const Page& p : Pages(cls)) {
      Icu icu(p.icu_name);
      Conv to(pri.get(), "UCS-2", p.cs_name);
      ASSERT_TRUE(icu.ok() && to.ok()) << p.cs_name;
      Diffs diffs(p.cs_name);
      for (unsigned b = stateful ? 0x00 : 0x01; b < 0x100; ++b) {
        if (b == 0x0E || b == 0x0F) continue;
        for (unsigned c = 0; c < 0x100; ++c) {
          Bytes in{static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
          if (stateful) in = {0x0E, static_cast<uint8_t>(b), static_cast<uint8_t>(c), 0x0F};
          auto want = icu.ToUcs2(in);
          auto got = ToUcs2(to, in);
          if (want != got)
            diffs.Add("bytes " + Hex(in) + ": ICU " + Show(want) + " ours " + Show(got));
        }
      }
    }
  }
}

// Texts of the archive's languages, each converted whole where ICU converts it.
TEST(TableOracle, TextsConvertAsIcuDoes) {
  const std::u16string texts[] = {
      u"Invoice 2024-05: \u8acb\u6c42\u66f8 \u682a\u5f0f\u4f1a\u793e No.17",  // Japanese
      u"\u30c9\u30ad\u30e5\u30e1\u30f3\u30c8\u691c\u7d22 ABC \uff21\uff22",
      u"\ubb38\uc11c \ubcf4\uad00\uc18c \uac80\uc0c9 \uacb0\uacfc 123",               // Korean
      u"\u6587\u6863\u6863\u6848\u9986 \u641c\u7d22\u7ed3\u679c\uff1a\u7b2c5\u9875",  // Chinese (S)
      u"\u6587\u4ef6\u6a94\u6848\u9928 \u641c\u5c0b\u7d50\u679c",                     // Chinese (T)
      u"A\u4e00B\u4e8cC",  // shifts between every character
      u"\u4e00\u4e8c",     // a text that ends in the double-byte state
      u"plain ASCII only, no shifts",
      u"",
  };
  auto pri = MakeStartup();
  for (const char* cls : {"dbcs", "mbcs", "stateful"}) {
    for (const Page& p : Pages(cls)) {
      Icu icu(p.icu_name);
      Conv to(pri.get(), "UCS-2", p.cs_name);
      Conv from(pri.get(), p.cs_name + "@sub=none", "UCS-2");
      ASSERT_TRUE(icu.ok() && to.ok() && from.ok()) << p.cs_name;
      for (const std::u16string& text : texts) {
        auto want = icu.FromUcs2(text);
        auto got = Whole(from.get(), Ucs2(text));
        EXPECT_EQ(want, got) << p.cs_name << " text " << Hex(Ucs2(text));
        if (!want) continue;
        EXPECT_EQ(icu.ToUcs2(*want), ToUcs2(to, *want)) << p.cs_name << " bytes " << Hex(*want);
      }
    }
  }
}

// A long text per page made of every character the page has, ASCII between them, so that
// each code meets every kind of neighbour and shift.
TEST(TableOracle, EveryCharacterOfAPageInOneTextConvertsAsIcuDoes) {
  auto pri = MakeStartup();
  for (const char* cls : {"dbcs", "mbcs", "stateful"}) {
    for (const Page& p : Pages(cls)) {
      Icu icu(p.icu_name);
      Conv to(pri.get(), "UCS-2", p.cs_name);
      Conv from(pri.get(), p.cs_name + "@sub=none", "UCS-2");
      ASSERT_TRUE(icu.ok() && to.ok() && from.ok()) << p.cs_name;
      auto maps = [&](char16_t u) {
        auto b = icu.FromUcs2(std::u16string(1, u));
        return b && !b->empty();
      };
      std::u16string chars;
      for (unsigned u = 1; u < 0x10000; ++u)
        if (!IsSurrogate(u) && maps(static_cast<char16_t>(u))) chars += static_cast<char16_t>(u);
      ASSERT_FALSE(chars.empty()) << p.cs_name;
      // A page of rare ideographs alone has neither 'x' nor the ideographic space.
      const char16_t filler = maps(u'x') ? u'x' : maps(u'\u3000') ? u'\u3000' : chars[0];
      std::u16string text;
      for (char16_t u : chars) {
        text += u;
        if (u % 7 == 0) text += filler;
      }
      auto want = icu.FromUcs2(text);
      ASSERT_TRUE(want.has_value()) << p.cs_name;
      auto got = Whole(from.get(), Ucs2(text));
      EXPECT_TRUE(want == got) << p.cs_name << ": the text differs from ICU's";
      EXPECT_TRUE(icu.ToUcs2(*want) == ToUcs2(to, *want)) << p.cs_name << ": reading differs";
    }
  }
}

}  // namespace
}  // namespace vek::iconv::modtest
