/*
 * Checks ArcUTIL_Substring, a match of a whole text against a pattern in which % and * stand for
 * any run and _ and ? for at most one character. A table fixes single cases, and a comparison with
 * the POSIX regex functions on random patterns covers combinations the table lacks. The remaining
 * tests cover null arguments, the limit on the pattern length and the running time.
 */
#include <gtest/gtest.h>
#include <regex.h>

#include <chrono>
#include <random>
#include <string>

#include "arcutil.h"

namespace {

TEST(Wildcard, MatchesAsTheArchiveDoes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // "a__" takes "a", "ab" and "abc" but not "abcd": each _ covers zero or one character, and the
  // whole text must be used up.
  const Case cases[] = {
      {"%", "", true},
      {"%", "anything", true},
      {"*", "", true},
      {"a%", "a", true},
      {"a%", "abc", true},
      {"a%", "ba", false},
      {"a_c", "abc", true},
      {"a_c", "ac", true},
      {"a_c", "abbc", false},
      {"a__", "a", true},
      {"a__", "ab", true},
      {"a__", "abc", true},
      {"a__", "abcd", false},
      {"a??", "abc", true},
      {"a??", "abcd", false},
      {"%b%", "abc", true},
      {"%b%", "ac", false},
      {"%bc", "abcbc", true},
      {"%bc", "abcb", false},
      {"a_%", "a", true},
      {"a_%", "abcd", true},
      {"_%_", "", true},
      {"%_x", "x", true},
      {"a*b?c", "aXYbc", true},
      {"abc", "abc", true},
      {"abc", "abC", false},
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"%a%a", "aXa", true},
      {"%a%a", "aX", false},
      {"x_y_z", "xz", false},
      {"x_y_z", "xyz", true},
      {"x_y_z", "xaybz", true},
      // A single-character wildcard beside an any-run adds nothing to it.
      {"%_", "", true},
      {"_%", "", true},
      {"a%_c", "ac", true},
      {"a?*", "a", true},
      {"*?b", "b", true},
      {"a_%_b", "ab", true},
      // Runs of single-character wildcards, alone and between literals.
      {"_", "", true},
      {"_", "ab", false},
      {"__b", "b", true},
      {"__b", "xxxb", false},
      {"a_b_", "ab", true},
      {"a_b_", "axbyz", false},
      // Going back to an earlier run when a later element fails.
      {"%a_", "bab", true},
      {"%ab%ab", "abab", true},
      {"%ab%ab", "aab", false},
      {"_a_a", "aaa", true},
      {"%a_b", "aabab", true},
      {"%a_b", "aabba", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, ArcUTIL_Substring(c.pattern, c.text) != 0) << c.pattern << " / " << c.text;
}

TEST(Wildcard, NullArgumentsMatchNothing) {
  EXPECT_EQ(0, ArcUTIL_Substring(nullptr, "a"));
  EXPECT_EQ(0, ArcUTIL_Substring("%", nullptr));
}

// The same pattern as a POSIX extended regular expression: any-runs are .*, every
// single-character wildcard an optional character.
std::string AsRegex(const std::string& pattern) {
  // The anchors are needed because regexec looks for a match anywhere in the text. "a_%" becomes
  // "^a.?.*$". Literals are copied unescaped, which holds for the letters a and b used below; a
  // '.' or '(' in a pattern would change its meaning.
  std::string re = "^";
  for (char c : pattern) {
    if (c == '%' || c == '*')
      re += ".*";
    else if (c == '_' || c == '?')
      re += ".?";
    else
      re += c;
  }
  return re + "$";
}

TEST(Wildcard, AgreesWithRegularExpressionsOnRandomPatterns) {
  std::mt19937 rng(7);
  const char pattern_chars[] = "ab%_*?";
  const char text_chars[] = "ab";
  for (int round = 0; round < 20000; ++round) {
    std::string pattern, text;
    // Lengths run from 0 to 8, so empty patterns and texts come up too. The index stops at 5 to
    // leave out the terminator.
    for (int i = std::uniform_int_distribution<int>(0, 8)(rng); i > 0; --i)
      pattern += pattern_chars[std::uniform_int_distribution<int>(0, 5)(rng)];
    for (int i = std::uniform_int_distribution<int>(0, 8)(rng); i > 0; --i)
      text += text_chars[std::uniform_int_distribution<int>(0, 1)(rng)];
    regex_t re;
    // The extended syntax is required: in a basic expression '?' is an ordinary character.
    ASSERT_EQ(0, regcomp(&re, AsRegex(pattern).c_str(), REG_EXTENDED | REG_NOSUB));
    const bool expected = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    ASSERT_EQ(expected, ArcUTIL_Substring(pattern.c_str(), text.c_str()) != 0)
        << pattern << " / " << text;
  }
}

TEST(Wildcard, PatternsBeyondTheLimitMatchNothing) {
  const std::string text(300, 'a');
  const std::string at_limit(ARCUTIL_MAX_PATTERN, 'a');
  const std::string over_limit(ARCUTIL_MAX_PATTERN + 1, 'a');
  EXPECT_EQ(1, ArcUTIL_Substring(at_limit.c_str(), at_limit.c_str()));
  EXPECT_EQ(0, ArcUTIL_Substring(over_limit.c_str(), over_limit.c_str()));
  // The limit counts the characters as written: a run of % that means the same as a single one is
  // still refused.
  EXPECT_EQ(0, ArcUTIL_Substring((std::string(ARCUTIL_MAX_PATTERN, '%') + "%").c_str(), "a"));
  // The text is 300 - 37 = 263 characters long and each _ takes at most one, so this match needs a
  // limit of at least 263.
  EXPECT_EQ(1, ArcUTIL_Substring(std::string(ARCUTIL_MAX_PATTERN, '_').c_str(), text.c_str() + 37));
}

TEST(Wildcard, HostilePatternsFinishQuickly) {
  // Each optional character doubles the ways a backtracking matcher would try.
  std::string pattern;
  // The text holds no b, so the match can fail only at the last pattern character, after the
  // earlier choices have been tried.
  for (int i = 0; i < 120; ++i) pattern += "_a";
  pattern += "b";
  const std::string text(240, 'a');
  const std::string stars = std::string(130, 'a') + "%a%a%a%a%a%a%a%a%a%a%a%a%b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, ArcUTIL_Substring(pattern.c_str(), text.c_str()));
  EXPECT_EQ(0, ArcUTIL_Substring(stars.c_str(), std::string(5000, 'a').c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
