// String comparison, search, case mapping and character classes.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include "arcos.h"
#include "generated_locale.h"

namespace {

// Sets a locale for one test and goes back to C after it.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

std::string Upper(std::string s) { return ArcOS_strupr(s.data()); }
std::string Lower(std::string s) { return ArcOS_strlwr(s.data()); }

TEST(CaseMapping, MapsInPlaceAndReturnsTheString) {
  char text[] = "Mixed Case 123 !";
  EXPECT_EQ(ArcOS_strupr(text), text);
  EXPECT_STREQ(text, "MIXED CASE 123 !");
  EXPECT_EQ(ArcOS_strlwr(text), text);
  EXPECT_STREQ(text, "mixed case 123 !");
  char empty[] = "";
  EXPECT_STREQ(ArcOS_strupr(empty), "");
}

TEST(CaseMapping, FollowsTheLocaleEncoding) {
  struct Case {
    const char* locale;
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      // C: only ASCII letters change; other bytes are left as they are.
      {"C", "abc\xc3\xa9XYZ", "ABC\xc3\xa9XYZ", "abc\xc3\xa9xyz"},
      // UTF-8: é <-> É by wide characters.
      {"C.UTF-8", "caf\xc3\xa9", "CAF\xc3\x89", "caf\xc3\xa9"},
      {"C.UTF-8", "\xc3\x84rger", "\xc3\x84RGER", "\xc3\xa4rger"},
      // Invalid UTF-8: byte by byte, so the ASCII letters still map.
      {"C.UTF-8",
       "ab\xff\xfe"
       "cd",
       "AB\xff\xfe"
       "CD",
       "ab\xff\xfe"
       "cd"},
      // U+0250 upper-cases to U+2C6F, a byte longer: the text falls back to byte mapping,
      // which leaves non-ASCII bytes of a UTF-8 locale alone.
      {"C.UTF-8", "x\xc9\x90y", "X\xc9\x90Y", "x\xc9\x90y"},
      // U+0130 lower-cases to a plain i, a byte shorter: that fits.
      {"C.UTF-8", "\xc4\xb0Z", "\xc4\xb0Z", "iz"},
  };
  for (const Case& c : cases) {
    LocaleScope scope(c.locale);
    ASSERT_TRUE(scope.ok()) << c.locale;
    EXPECT_EQ(Upper(c.text), c.upper) << c.locale << " " << c.text;
    EXPECT_EQ(Lower(c.text), c.lower) << c.locale << " " << c.text;
  }
}

TEST(CaseMapping, AgreesWithTheWideCaseFunctions) {
  LocaleScope scope("C.UTF-8");
  ASSERT_TRUE(scope.ok());
  // Greek, Cyrillic and Latin-1 letters whose two cases have the same UTF-8 length.
  const char* texts[] = {"\xce\xb1\xce\xb2\xce\xb3", "\xd0\x96\xd0\xb8\xd0\xb2",
                         "\xc3\xbf\xc3\xa7"};
  for (const char* text : texts) {
    wchar_t wide[16] = {};
    ASSERT_NE(std::mbstowcs(wide, text, 16), static_cast<size_t>(-1));
    for (wchar_t& w : wide) w = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(w)));
    char expected[64] = {};
    ASSERT_NE(std::wcstombs(expected, wide, sizeof expected), static_cast<size_t>(-1));
    EXPECT_EQ(Upper(text), expected) << text;
  }
}

TEST(CaseMapping, SingleByteLocaleMapsHighBytes) {
  GeneratedLocale locale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1";
  ASSERT_NE(std::setlocale(LC_ALL, locale.name()), nullptr);
  EXPECT_EQ(Upper("gr\xfc\xdf"
                  "e \xe9"),
            "GR\xdc\xdf"
            "E \xc9");
  EXPECT_EQ(Lower("\xc4\xd6\xdc"), "\xe4\xf6\xfc");
  // Both spellings of a high byte, signed and unsigned, go through the tables.
  EXPECT_EQ(ArcOS_toupper(0xe9), 0xc9);
  EXPECT_EQ(ArcOS_toupper(static_cast<signed char>(0xe9)), std::toupper(-23));
  EXPECT_EQ(ArcOS_tolower(0xc9), 0xe9);
  EXPECT_NE(ArcOS_isalpha(0xe9), 0);
  EXPECT_NE(ArcOS_isupper(0xc9), 0);
  EXPECT_NE(ArcOS_islower(0xe9), 0);
  EXPECT_EQ(ArcOS_stricmp("\xe9t\xe9", "\xc9T\xc9"), 0);
}

TEST(Characters, MatchTheCLibraryWithinTheTableRange) {
  LocaleScope scope("C");
  for (int c = -128; c <= 255; ++c) {
    EXPECT_EQ(ArcOS_toupper(c), std::toupper(c)) << c;
    EXPECT_EQ(ArcOS_tolower(c), std::tolower(c)) << c;
    EXPECT_EQ(ArcOS_isalpha(c) != 0, std::isalpha(c) != 0) << c;
    EXPECT_EQ(ArcOS_isdigit(c) != 0, std::isdigit(c) != 0) << c;
    EXPECT_EQ(ArcOS_islower(c) != 0, std::islower(c) != 0) << c;
    EXPECT_EQ(ArcOS_isupper(c) != 0, std::isupper(c) != 0) << c;
    EXPECT_EQ(ArcOS_isspace(c) != 0, std::isspace(c) != 0) << c;
  }
  // Values outside the tables come back unchanged and belong to no class.
  for (int c : {-129, 256, 0x161, 100000, -100000}) {
    EXPECT_EQ(ArcOS_toupper(c), c);
    EXPECT_EQ(ArcOS_tolower(c), c);
    EXPECT_EQ(ArcOS_isalpha(c), 0);
    EXPECT_EQ(ArcOS_isspace(c), 0);
  }
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Compare, CaseBlindAndExact) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int exact;      // sign of strcmp
    int caseless;   // sign of stricmp
    int ncaseless;  // sign of strnicmp(n)
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0, 0, 0},      {"abc", "ABC", 3, 1, 0, 0}, {"abc", "ABD", 2, 1, -1, 0},
      {"abcd", "ABC", 3, 1, 1, 0},     {"", "", 0, 0, 0, 0},       {"a", "", 1, 1, 1, 1},
      {"Zebra", "apple", 5, -1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(ArcOS_strcmp(c.a, c.b)), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(Sign(ArcOS_strncmp(c.a, c.b, c.n)), Sign(std::strncmp(c.a, c.b, c.n)));
    EXPECT_EQ(Sign(ArcOS_stricmp(c.a, c.b)), c.caseless) << c.a << " " << c.b;
    EXPECT_EQ(Sign(ArcOS_strnicmp(c.a, c.b, c.n)), c.ncaseless) << c.a << " " << c.b;
  }
}

TEST(Compare, MemicmpComparesCountBytesUpToAZero) {
  EXPECT_EQ(ArcOS_memicmp("HELLOxx", "helloyy", 5), 0);
  EXPECT_LT(ArcOS_memicmp("HELLOxx", "helloyy", 6), 0);
  // The copies are terminated strings: bytes after an embedded zero do not count.
  EXPECT_EQ(ArcOS_memicmp("ab\0X", "AB\0Y", 4), 0);
  EXPECT_EQ(ArcOS_memicmp("x", "y", 0), 0);
}

TEST(Search, FindsWithinTheCountAndPointsIntoTheSubject) {
  const char subject[] = "abcDEF";
  struct Case {
    const char* pattern;
    size_t count;
    bool caseless;
    int offset;  // -1: not found
  };
  const Case cases[] = {
      {"de", 4, true, -1},  {"de", 5, true, 3},   {"de", 6, true, 3},         {"DE", 5, false, 3},
      {"de", 6, false, -1}, {"DE", 4, false, -1}, {"abc", 3, false, 0},       {"ABC", 3, true, 0},
      {"", 0, true, 0},     {"f", 100, true, 5},  {"abcdefg", 100, true, -1},
  };
  for (const Case& c : cases) {
    const char* hit = c.caseless ? ArcOS_strnistr(subject, c.pattern, c.count)
                                 : ArcOS_strnstr(subject, c.pattern, c.count);
    const char* expected = c.offset < 0 ? nullptr : subject + c.offset;
    EXPECT_EQ(hit, expected) << c.pattern << " within " << c.count
                             << (c.caseless ? " caseless" : "");
  }
  // The hit is the caller's own byte: the upper-case D.
  const char* d = ArcOS_strnistr(subject, "de", 5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, 'D');
}

TEST(Search, WholeStringForms) {
  const char subject[] = "Archive Web Access";
  EXPECT_EQ(ArcOS_stristr(subject, "web access"), subject + 8);
  EXPECT_EQ(ArcOS_stristr(subject, "WEBS"), nullptr);
  EXPECT_EQ(ArcOS_strstr(subject, "Web"), subject + 8);
  EXPECT_EQ(ArcOS_strstr(subject, "web"), nullptr);
}

TEST(Tokens, CallerKeepsThePosition) {
  char a[] = "one,,two;three";
  char b[] = "x y";
  char* pos_a = nullptr;
  char* pos_b = nullptr;
  // Two scans interleaved: each keeps its own place; empty fields are skipped.
  EXPECT_STREQ(ArcOS_strtok(a, ",;", &pos_a), "one");
  EXPECT_STREQ(ArcOS_strtok(b, " ", &pos_b), "x");
  EXPECT_STREQ(ArcOS_strtok(nullptr, ",;", &pos_a), "two");
  EXPECT_STREQ(ArcOS_strtok(nullptr, " ", &pos_b), "y");
  EXPECT_STREQ(ArcOS_strtok(nullptr, ",;", &pos_a), "three");
  EXPECT_EQ(ArcOS_strtok(nullptr, ",;", &pos_a), nullptr);
  EXPECT_EQ(ArcOS_strtok(nullptr, " ", &pos_b), nullptr);
}

TEST(MultiByte, SingleByteStepping) {
  char text[] = "abc";
  EXPECT_EQ(ArcOS_IsDBCSLeadByte('a'), 0);
  EXPECT_EQ(ArcOS_IsDBCSLeadByte(0x81), 0);
  EXPECT_EQ(ArcOS_NextChar(text), text + 1);
  EXPECT_EQ(ArcOS_PrevChar(text, text + 2), text + 1);
  // Never before the start of the string.
  EXPECT_EQ(ArcOS_PrevChar(text, text), text);
  EXPECT_EQ(ArcOS_PrevChar(text + 1, text), text + 1);
  const char* ctext = text;
  EXPECT_EQ(ArcOS_NextChar(ctext), ctext + 1);
  ArcOS_DBCSInit();
}

}  // namespace

namespace {

TEST(UcsStrings, CountUnitsBytesAndUnmatchedPositions) {
  const uint16_t ab[] = {'a', 'b', 0};
  const uint16_t ab2[] = {'a', 'b', 0};
  const uint16_t ax[] = {'a', 'x', 0};
  const uint16_t empty[] = {0};
  EXPECT_EQ(2, ArcOS_UCScharlen(ab));
  EXPECT_EQ(4, ArcOS_UCSstrlen(ab));
  EXPECT_EQ(0, ArcOS_UCScharlen(empty));
  EXPECT_EQ(0, ArcOS_UCScharlen(nullptr));
  EXPECT_EQ(0, ArcOS_UCSstrlen(nullptr));
  struct Case {
    const uint16_t* a;
    const uint16_t* b;
    int32_t n;
    int32_t left;
  };
  const Case cases[] = {
      {ab, ab2, 5, 3}, {ab, ab2, 2, 0},     {ab, ax, 2, 1},      {ab, ax, 1, 0},
      {ab, ab2, 0, 0}, {nullptr, ab, 2, 1}, {ab, nullptr, 0, 1}, {empty, empty, 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.left, ArcOS_UCScharncmp(c.a, c.b, c.n)) << c.n;
}

}  // namespace
