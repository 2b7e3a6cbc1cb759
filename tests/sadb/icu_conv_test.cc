// The code-page conversions of the segment indexes, with glibc's iconv as the oracle.
#include "icu_conv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Converts in one iconv call: the room of four bytes per input byte plus eight exceeds what UTF-16
// needs for one input byte, and subtracting the room left over gives the result's length. Naming
// UTF-16LE rather than UTF-16 keeps a byte order mark out of the expected bytes.
std::vector<uint8_t> Glibc(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
  std::vector<uint8_t> out(text.size() * 4 + 8);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t o_left = out.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

TEST(IcuConv, ConvertsAsGlibcDoes) {
  struct Case {
    uint32_t codepage;
    const char* glibc;
    std::string text;
    int32_t min_size;
  };
  const Case cases[] = {
      {819, "ISO-8859-1",
       "Gr\xfc\xdf"
       "e, \xc5se",
       1},
      {850, "IBM850",
       "Gr\x81\xe1"
       "e",
       1},
      {37, "IBM037", "\xc8\x85\x93\x93\x96", 1},
      {1208, "UTF-8", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, openIcuConv(c.codepage)) << c.codepage;
    EXPECT_EQ(c.min_size, minUniCharSize(c.codepage));
    const std::vector<uint8_t> want = Glibc("UTF-16LE", c.glibc, c.text);
    std::vector<uint8_t> out(600);
    // The count returned is in bytes, while VekIcuKeyCnv below counts UTF-16 units, hence the
    // halved size there. "Hello" in code page 37 gives 10 here and 5 there.
    const int32_t n = VekIcu2Uni(out, c.codepage, c.text);
    EXPECT_EQ(want, std::vector<uint8_t>(out.begin(), out.begin() + n)) << c.codepage;
    std::u16string units;
    ASSERT_EQ(static_cast<int32_t>(want.size() / 2), VekIcuKeyCnv(&units, c.codepage, c.text));
    std::vector<char> back(100);
    // The units go back through the same code page, so a case's text must survive the round trip
    // byte for byte.
    const int32_t m = VekIcu2Cp(back, c.codepage, units);
    EXPECT_EQ(c.text, std::string(back.data(), static_cast<size_t>(m))) << c.codepage;
  }
  closeIcuConv();
}

TEST(IcuConv, EdgesOfTheConversions) {
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(0, VekIcu2Uni(out, 819, ""));
  EXPECT_EQ(6, VekIcu2Uni(out, 819, std::string("abc\0def", 7)));    // up to the first U+0000
  EXPECT_EQ(508, VekIcu2Uni(out, 819, std::string(400, 'x')));       // 254 characters at most
  EXPECT_EQ(4, VekIcu2Uni(std::span(out).first(5), 819, "abcdef"));  // whole units that fit
  // A surrogate pair is never split at the limit.
  EXPECT_EQ(2, VekIcu2Uni(std::span(out).first(4), 1208, "a\xf0\x9f\x98\x80"));
  // This string is passed to a failing call first and then reused for an empty text, which is a
  // success of length 0 and not an error.
  std::u16string u;
  EXPECT_EQ(-1, VekIcuKeyCnv(&u, 1208, "\xff\xfe"));  // bytes the code page does not hold
  EXPECT_EQ(0, VekIcuKeyCnv(&u, 819, ""));
  EXPECT_EQ(-1, openIcuConv(4242424));
  // Code page 1200 is UTF-16, whose smallest character takes two bytes.
  EXPECT_EQ(2, minUniCharSize(1200));
  EXPECT_EQ("windows-936", IcuConverterName(936));
  EXPECT_EQ("ibm-37", IcuConverterName(37));
  EXPECT_EQ("ibm-1208", IcuConverterName(1208));
  closeIcuConv();
}

}  // namespace
