#include <gtest/gtest.h>
#include <sys/timeb.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "arcutil.h"

namespace {

TEST(Stopwatch, MeasuresElapsedTimeInMilliseconds) {
  ArcUtilTimeVal t;
  std::memset(&t, 0x7f, sizeof t);
  ArcUTIL_StartTime(&t);
  EXPECT_EQ(0, t.timezone);  // cleared before the time is stored
  EXPECT_EQ(0, t.dstflag);
  usleep(120 * 1000);
  const double elapsed = ArcUTIL_StopTime(&t);
  EXPECT_GE(elapsed, 0.119);
  EXPECT_LT(elapsed, 5.0);
}

TEST(Stopwatch, CombinesSecondsAndMilliseconds) {
  // Started 2.9 seconds ago, with the milliseconds of the start above those of now.
  ArcUtilTimeVal now{};
  ArcOS_ftime(&now);
  ArcUtilTimeVal t{};
  const int ms = now.millitm + 100;
  t.time = now.time - 3 + ms / 1000;
  t.millitm = static_cast<unsigned short>(ms % 1000);
  const double elapsed = ArcUTIL_StopTime(&t);
  EXPECT_GE(elapsed, 2.9);
  EXPECT_LT(elapsed, 3.5);
}

TEST(Chars, StripTrailingSpacesRemovesBlanksOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"abc  ", "abc"}, {"   ", ""},        {"", ""},
                        {"a b", "a b"},   {"tab\t", "tab\t"}, {"x\t  ", "x\t"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(s.data(), ArcUTIL_StripTrailingSpaces(s.data()));
    EXPECT_STREQ(c.out, s.c_str()) << '"' << c.in << '"';
  }
  EXPECT_EQ(nullptr, ArcUTIL_StripTrailingSpaces(nullptr));
  // An empty string is not written to, so even a read-only one is fine.
  static const char empty[] = "";
  EXPECT_EQ(empty, ArcUTIL_StripTrailingSpaces(const_cast<char*>(empty)));
}

TEST(Chars, NextCharWrapsAtOneByte) {
  EXPECT_EQ('b', ArcUTIL_GetNextChar('a'));
  EXPECT_EQ(static_cast<char>(0x80), ArcUTIL_GetNextChar(0x7f));
  EXPECT_EQ('\0', ArcUTIL_GetNextChar(static_cast<char>(0xff)));
}

}  // namespace
