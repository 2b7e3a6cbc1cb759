// Query lists, the Base64 coder and the gateway's small text helpers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vekweb_parse.h"
#include "www_fixture.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The strings under test come from the C heap, so they have to go back through free and not
// through delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Takes over the heap string and frees it on return, after the copy has been made. A null pointer
// becomes "<null>", which keeps "nothing found" apart from an empty result. Never pass the same
// pointer twice.
std::string Str(char* heap) {
  Text owner(heap);
  return heap != nullptr ? std::string(heap) : std::string("<null>");
}

// Keeps the list's order and its duplicates, since lookups depend on which pair comes first.
Pairs PairsOf(const Parse& list) {
  Pairs out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.pair(i));
  return out;
}

CONFIG Latin1Config() {
  CONFIG cfg{};
  cfg.iCodepage = 819;
  return cfg;
}

TEST(Parse, SplitsQueriesAsTheGatewayDoes) {
  struct Case {
    const char* query;
    Pairs pairs;
  };
  // In "%4G" the digits are not checked: G counts as 16, so 4 * 16 + 16 = 80, the letter P. A last
  // piece without '=' is dropped, and in "a=1&&b=2" the second '&' becomes part of the next name.
  const Case cases[] = {
      {"_a=l&_u=bob&_p=", {{"_a", "l"}, {"_u", "bob"}, {"_p", ""}}},
      // Everything between one '&' and the next '=' is the name.
      {"_a=l&x&_u=bob", {{"_a", "l"}, {"x&_u", "bob"}}},
      {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
      {"v=%41%42+c", {{"v", "AB c"}}},
      {"v=%4G", {{"v", "P"}}},
      {"n%61me=x%3Dy", {{"name", "x=y"}}},
      // A short escape stays as it is.
      {"v=%4", {{"v", "%4"}}},
      {"v=%", {{"v", "%"}}},
      {"a=1&tail", {{"a", "1"}}},
      {"", {}},
      {"=x", {{"", "x"}}},
      // Escapes stand for UTF-8 bytes; the list holds the gateway's code page.
      {"%C3%A9=caf%C3%A9", {{"\xE9", "caf\xE9"}}},
      {"k=caf\xC3\xA9", {{"k", "caf\xE9"}}},
      // Text that is not UTF-8 adds nothing.
      {"a=\xFF\xFE", {}},
  };
  CONFIG cfg = Latin1Config();
  for (const Case& c : cases) {
    Parse list(&cfg, nullptr, c.query);
    EXPECT_EQ(c.pairs, PairsOf(list)) << c.query;
  }
}

// The pairs beyond the limit are dropped without an error and the first 1024 stay, so k1023 is
// found and k1024 is not.
TEST(Parse, KeepsAtMost1024Pairs) {
  std::string query;
  for (int i = 0; i < 1100; ++i) query += "k" + std::to_string(i) + "=" + std::to_string(i) + "&";
  CONFIG cfg = Latin1Config();
  Parse list(&cfg, nullptr, query.c_str());
  EXPECT_EQ(1024, list.count());
  EXPECT_EQ("1023", Str(list.getItem("k1023")));
  EXPECT_EQ("<null>", Str(list.getItem("k1024")));
}

TEST(Parse, LooksUpShortNameFirstAndDecodesOnRequest) {
  CONFIG cfg = Latin1Config();
  Base64 coder;
  cfg.pBase64 = &coder;
  // The value is coded twice, first with a URL escape and then with Base64, so a decoding lookup
  // has to undo both layers to reach "a b".
  const std::string coded = Str(coder.encode("a%20b"));
  const std::string query = "_folder=F1&x=AAAA&_folder=F2&_s=" + coded + "&_u=%00";
  Parse list(&cfg, nullptr, query.c_str());
  // No "_f" exists yet, so the long name is tried, and the first of its two values wins.
  EXPECT_EQ("F1", Str(list.getItemN("_f", "_folder")));
  // addItem wants writable text. The temporary string ends with this statement, so the list has to
  // hold its own copy, and the escape in it is resolved as in a query.
  list.addItem("_f", std::string("S%2F1").data());
  EXPECT_EQ("S/1", Str(list.getItemN("_f", "_folder")));
  EXPECT_EQ("<null>", Str(list.getItemN("_none", nullptr)));
  EXPECT_EQ("a b", Str(list.getItemN("_s", "_server", true)));
  // Without the decode flag the same item comes back in its coded form.
  EXPECT_EQ(coded, Str(list.getItemN("_s", "_server", false)));
  // A value that decodes to a zero byte counts as not found.
  EXPECT_EQ("<null>", Str(list.getItemN("x", nullptr, true)));
  EXPECT_EQ(1, list.itemExists("x"));
  EXPECT_EQ(0, list.itemExists("_x"));
  // Both strings are heap copies that the test does not free, as addToList takes them over.
  list.addToList(strdup("own"), strdup("v"));
  EXPECT_EQ("v", Str(list.getItem("own")));
}

// OpenSSL's base64 with the gateway's alphabet mapped onto RFC 4648's standard one.
std::string OpenSslBase64(const std::string& bytes) {
  // Every three bytes, or part of three, give four characters, and EVP_EncodeBlock adds a closing
  // zero byte: 5 bytes need 8 + 1. The count it returns leaves that zero out.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  std::string s(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c == '=' ? '.' : c;
  return s;
}

TEST(Base64, AgreesWithOpenSsl) {
  Base64 coder;
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (size_t len = 0; len < 70; ++len) {
    std::string bytes;
    // The values run from 1 to 255. Zero is left out because encode takes a C string and would
    // stop there.
    for (size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(1 + rng() % 255));
    const std::string coded = Str(coder.encode(bytes.c_str()));
    EXPECT_EQ(OpenSslBase64(bytes), coded) << len;
    // The size is rounded up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    EXPECT_EQ((len + 2) / 3 * 4, coded.size());
    EXPECT_EQ(bytes, Str(coder.decode(coded.c_str()))) << len;
  }
}

TEST(Base64, EdgeCases) {
  Base64 coder;
  EXPECT_EQ("", Str(coder.encode("")));
  EXPECT_EQ("YQ..", Str(coder.encode("a")));
  EXPECT_EQ("YWJj", Str(coder.encode("abc")));
  // Line breaks, blanks and pads inside the text are skipped.
  EXPECT_EQ("abcabc", Str(coder.decode("YWJj\nYW Jj\r\n")));
  EXPECT_EQ("a", Str(coder.decode("Y Q . .")));
  // A zero byte makes the whole result null.
  EXPECT_EQ("<null>", Str(coder.decode("YQBi")));
  EXPECT_EQ("<null>", Str(coder.decode(nullptr)));
  // Bytes of any value, zero included, for the sealed password.
  const std::vector<uint8_t> raw = {0, 1, 0xFF, 0, 0x80};
  // Unlike decode, the byte form carries a length of its own, so zero bytes survive the round
  // trip.
  EXPECT_EQ(raw, coder.decodeBytes(coder.encodeBytes(raw)));
  // The pad and the standard alphabet's '+' have no value in this coder's table. The index is cast
  // because char may be signed.
  EXPECT_EQ(-1, coder.codes[static_cast<unsigned char>('.')]);
  EXPECT_EQ(-1, coder.codes[static_cast<unsigned char>('+')]);
}

TEST(Cookies, FindWholeNamesTheSecondOfTwoAndNoEmptyValue) {
  struct Case {
    const char* header;
    const char* name;
    const char* value;
  };
  // A name must begin right at the start of a cookie and end at its '=', so neither "XJEXLOGID"
  // nor "JEXLOGIDX" matches. A value runs up to the ';' and may itself contain '='.
  const Case cases[] = {
      {"JEXQS=a; JEXLOGID=5", "JEXLOGID", "5"},
      {"JEXQS=a; JEXLOGID=5", "JEXQS", "a"},
      {"A=1; A=2", "A", "2"},
      {"XJEXLOGID=7; JEXLOGID=5", "JEXLOGID", "5"},
      {"JEXLOGIDX=7", "JEXLOGID", nullptr},
      {"B=JEXLOGID=7", "JEXLOGID", nullptr},
      {"JEXQS=_s=x&_u=bob; B=1", "JEXQS", "_s=x&_u=bob"},
      {"A=; B=1", "A", nullptr},
      {"B=1; A", "A", nullptr},
      {"B=1", "A", nullptr},
      {"", "A", nullptr},
  };
  for (const Case& c : cases) {
    // The pointer starts at a value that is neither null nor usable, so a failed lookup passes
    // only if Util_GetCookie really writes null to it.
    char* value = reinterpret_cast<char*>(1);
    char* ret = Util_GetCookie(c.header, c.name, &value);
    EXPECT_EQ(ret, value);
    EXPECT_EQ(c.value != nullptr ? c.value : "<null>", Str(value)) << c.header << " / " << c.name;
  }
}

TEST(TextHelpers, UrlizeEscapesAllButTheSafeBytes) {
  SESSION ie{};
  ie.browser.iType = 1;
  SESSION ns4{};
  ns4.browser.iType = 2;
  ns4.browser.iVersion = 4;
  struct Case {
    SESSION* s;
    const char* in;
    int full;
    const char* out;
  };
  // Full mode escapes the marks "_-*@" as well. Without it "_-*" stay, and '@' stays for the type
  // 1 browser but not for type 2 at version 4.
  const Case cases[] = {
      {&ns4, "a b/c.d", 1, "a%20b%2Fc.d"},
      {&ns4, "_-*@", 1, "%5F%2D%2A%40"},
      {&ns4, "_-*@", 0, "_-*%40"},
      {&ie, "_-*@", 0, "_-*@"},
      {&ie, "\xE9", 0, "%E9"},
      {nullptr, "", 1, ""},
  };
  for (const Case& c : cases) {
    // One byte grows to three at most, so 64 bytes hold the longest case with its closing zero.
    char out[64];
    EXPECT_STREQ(c.out, URLize(nullptr, c.s, c.in, out, c.full)) << c.in;
  }
}

TEST(TextHelpers, NumericHexAndReplacement) {
  // Empty text passes as numeric but null does not, so a caller that needs a digit must test for
  // emptiness itself.
  EXPECT_EQ(1, numeric(""));
  EXPECT_EQ(1, numeric("0123"));
  EXPECT_EQ(0, numeric("-1"));
  EXPECT_EQ(0, numeric("12a"));
  EXPECT_EQ(0, numeric(nullptr));
  EXPECT_EQ(9, hex('9'));
  EXPECT_EQ(10, hex('A'));
  EXPECT_EQ(15, hex('f'));
  // hex reports no error: letters past F simply count on, and other signs may give 0. Callers have
  // to check their input first.
  EXPECT_EQ(16, hex('g'));
  EXPECT_EQ(0, hex('%'));
  EXPECT_EQ(hex('z'), ahex('z'));
  char text[] = "a-b-c";
  EXPECT_STREQ("a+b+c", charrep(text, '-', '+'));
  EXPECT_EQ("a&quot;b&quot;", Str(charrepwithstr("a\"b\"", '"', "&quot;")));
  // With nothing to replace, the result is still a new heap string for the caller to free.
  EXPECT_EQ("a\nb", Str(charrepwithstr("a\nb", 'x', "<br>\n")));
  // An empty replacement shrinks the text; it must never overrun its buffer.
  EXPECT_EQ("ac", Str(charrepwithstr("abbbc", 'b', "")));
  EXPECT_EQ("<null>", Str(charrepwithstr(nullptr, 'b', "x")));
  EXPECT_EQ("<null>", Str(charrepwithstr("abc", '\0', "x")));
}

TEST(TextHelpers, ConvertDateTimeKeepsTheEarliestValue) {
  char result[128];
  // 0 means the text was converted, while text that does not fit the input format and a null
  // pointer both give -1.
  ASSERT_EQ(0, Util_ConvertDateTime("01/02/2003", "%m/%d/%Y", "%Y-%m-%d", 'D', result));
  EXPECT_STREQ("2003-01-02", result);
  EXPECT_EQ(-1, Util_ConvertDateTime("not a date", "%m/%d/%Y", "%Y-%m-%d", 'D', result));
  EXPECT_EQ(-1, Util_ConvertDateTime(nullptr, "%m/%d/%Y", "%Y-%m-%d", 'D', result));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
