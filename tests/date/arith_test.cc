// Calendar amounts, conversion between qualifiers, the current time, and the local
// wall-clock offset of zones whose offset is not a whole number of hours.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "arcdate.h"
#include "date_testing.h"

namespace {

using vek::date::testing::Day;
using vek::date::testing::Local;
using vek::date::testing::ScopedTz;
using vek::date::testing::Utc;

struct Ymd {
  int y, m, d;
};

TEST(DateAdd, DayNumbersMoveByDaysMonthsAndYears) {
  struct Case {
    Ymd from;
    int32_t days, months, years;
    Ymd want;
  };
  const Case cases[] = {
      {{2004, 1, 31}, 0, 1, 0, {2004, 3, 2}},  // 31 February runs over into March
      {{2003, 1, 31}, 0, 1, 0, {2003, 3, 3}},
      {{2004, 2, 10}, 0, 1, 0, {2004, 3, 10}},  // counts 29 February
      {{2004, 2, 29}, 0, 0, 1, {2005, 3, 1}},
      {{2004, 2, 29}, 0, 0, 4, {2008, 2, 29}},
      {{2004, 12, 15}, 0, 1, 0, {2005, 1, 15}},
      {{2005, 1, 15}, 0, -1, 0, {2004, 12, 15}},
      {{2004, 3, 31}, 0, -1, 0, {2004, 3, 2}},
      {{2004, 1, 15}, 0, 25, 0, {2006, 2, 15}},
      {{2004, 1, 15}, 0, -13, 1, {2003, 12, 15}},
      {{2004, 3, 1}, -1, 0, 0, {2004, 2, 29}},
      {{2004, 2, 28}, 2, 1, 0, {2004, 4, 1}},  // days first, then the month
      {{1999, 12, 31}, 366, 0, 0, {2000, 12, 31}},
      {{2100, 2, 28}, 1, 0, 0, {2100, 3, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Day(c.want.y, c.want.m, c.want.d),
        ArcDate_DateAdd(Day(c.from.y, c.from.m, c.from.d), c.days, c.months, c.years, 5, 6, 7, 'D'))
        << c.from.y << "-" << c.from.m << "-" << c.from.d;
  }
  EXPECT_EQ(-1, ArcDate_DateAdd(1, -1, 0, 0, 0, 0, 0, 'D'));  // before 1 January 1970
  EXPECT_EQ(-1, ArcDate_DateAdd(0, 5, 0, 0, 0, 0, 0, 'D'));
  EXPECT_EQ(-1, ArcDate_DateAdd(-3, 5, 0, 0, 0, 0, 0, 'D'));
  EXPECT_EQ(-1, ArcDate_DateAdd(Day(1970, 3, 1), 0, -3, 0, 0, 0, 0, 'D'));
  EXPECT_EQ(-1, ArcDate_DateAdd(Day(2004, 1, 1), 0, 0, INT32_MAX, 0, 0, 0, 'D'));
}

TEST(DateAdd, TimesOfDayStopAtTheEndOfTheDay) {
  struct Case {
    ArcDateType t;
    int32_t hours, mins, secs;
    ArcDateType want;
  };
  const Case cases[] = {
      {28000, 1, 0, 0, 28799}, {0, 1, 2, 3, 1241},  {0, 0, 0, 2, 0},    {1241, -1, -2, -3, 0},
      {28799, 0, 0, 3, 28799}, {100, 0, 0, 0, 100}, {10, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ArcDate_DateAdd(c.t, 99, 99, 99, c.hours, c.mins, c.secs, 'T')) << c.t;
  }
}

TEST(DateAdd, SecondsValuesKeepTheirLocalTimeOfDayAcrossMonths) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    int64_t t;
    int32_t days, months, years, hours, mins, secs;
    int64_t want;
  };
  const Case cases[] = {
      // Days are 86400 seconds: across the spring change the clock shows an hour more.
      {Local(2004, 3, 27, 12), 1, 0, 0, 0, 0, 0, Local(2004, 3, 28, 13)},
      {Local(2004, 3, 27, 12), 0, 0, 0, 1, 2, 3, Local(2004, 3, 27, 13, 2, 3)},
      // Months and years move the calendar and keep the local time of day.
      {Local(2004, 1, 15, 12), 0, 6, 0, 0, 0, 0, Local(2004, 7, 15, 12)},
      {Local(2004, 7, 15, 12), 0, -6, 0, 0, 0, 0, Local(2004, 1, 15, 12)},
      {Local(2004, 1, 31, 12), 0, 1, 0, 0, 0, 0, Local(2004, 3, 2, 12)},
      {Local(2004, 2, 29, 8), 0, 0, 1, 0, 0, 0, Local(2005, 3, 1, 8)},
      {Local(2004, 11, 30, 8), 0, 14, 0, 0, 0, 0, Local(2006, 1, 30, 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ArcDate_DateAdd(c.t, c.days, c.months, c.years, c.hours, c.mins, c.secs, 'Z'))
        << c.t;
  }
  // Wall-clock values move the same way on their own calendar.
  EXPECT_EQ(Utc(2004, 7, 15, 12), ArcDate_DateAdd(Utc(2004, 1, 15, 12), 0, 6, 0, 0, 0, 0, 'C'));
  EXPECT_EQ(Utc(2004, 3, 2, 12), ArcDate_DateAdd(Utc(2004, 1, 31, 12), 0, 1, 0, 0, 0, 0, 'C'));
  EXPECT_EQ(Utc(2004, 3, 28, 12), ArcDate_DateAdd(Utc(2004, 3, 27, 12), 1, 0, 0, 0, 0, 0, 'C'));
  EXPECT_EQ(-1, ArcDate_DateAdd(INT64_MAX, 1, 0, 0, 0, 0, 0, 'Z'));
  // A value no calendar holds is no result, with or without months.
  for (ArcDateQual q : {'Z', 'C'}) {
    EXPECT_EQ(-1, ArcDate_DateAdd(INT64_MAX / 2, 0, 0, 0, 0, 0, 1, q)) << q;
    EXPECT_EQ(-1, ArcDate_DateAdd(INT64_MAX / 2, 0, 1, 0, 0, 0, 0, q)) << q;
  }
  EXPECT_EQ(-1, ArcDate_DateAdd(Utc(2004, 1, 1), 1, 0, 0, 0, 0, 0, 'Q'));
}

// A zone's offset, to the second, at a UTC instant.
int64_t OffsetAt(int64_t utc) {
  const time_t tt = utc;
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_gmtoff;
}

TEST(DateConvert, WallClockUsesTheWholeOffsetOfHalfAndQuarterHourZones) {
  struct Case {
    const char* zone;
    int64_t utc;
    int64_t offset;
  };
  const Case cases[] = {
      {"Asia/Kolkata", Utc(2004, 1, 15, 12), 19800},        // +5:30
      {"Asia/Kolkata", Utc(2004, 1, 15, 20, 10), 19800},    // local date is the next day
      {"Asia/Kathmandu", Utc(2004, 6, 1, 3), 20700},        // +5:45
      {"Australia/Adelaide", Utc(2004, 7, 1, 3), 34200},    // +9:30
      {"Australia/Adelaide", Utc(2004, 1, 10, 22), 37800},  // +10:30 in daylight saving
      {"America/St_Johns", Utc(2004, 1, 15, 2), -12600},    // -3:30, local date the day before
      {"America/St_Johns", Utc(2004, 7, 15, 12), -9000},    // -2:30
      {"Pacific/Chatham", Utc(2004, 1, 15, 12), 49500},     // +13:45
      {"Europe/Berlin", Utc(2004, 1, 15, 12), 3600},
      {"Europe/Berlin", Utc(2004, 7, 15, 23, 30), 7200},
      {"America/New_York", Utc(2004, 7, 15, 2), -14400},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.zone);
    ASSERT_EQ(c.offset, OffsetAt(c.utc)) << c.zone << ": zone data differ";
    const int64_t wall = c.utc + c.offset;
    EXPECT_EQ(wall, ArcDate_Convert(c.utc, 'Z', 'C')) << c.zone;
    EXPECT_EQ(c.utc, ArcDate_Convert(wall, 'C', 'Z')) << c.zone;
    // Parsing the local fields as wall-clock time gives them back as UTC fields.
    char text[ARCDATE_STRING_SIZE];
    ASSERT_NE(nullptr, ArcDate_DateToString(text, c.utc, "%Y-%m-%d %H:%M:%S", 'Z'));
    ArcDateType min = 0;
    ArcDateType max = 0;
    ASSERT_EQ(0, ArcDate_StringToDate(text, "%Y-%m-%d %H:%M:%S", 'C', &min, &max)) << text;
    EXPECT_EQ(wall, min) << c.zone << " " << text;
    EXPECT_EQ(wall, max) << c.zone << " " << text;
  }
}

TEST(DateConvert, BetweenQualifiersThroughTheDefaultFormats) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    ArcDateType t;
    ArcDateQual in, out;
    ArcDateType want;
  };
  const Case cases[] = {
      {Utc(2004, 2, 29, 23, 30), 'Z', 'D', Day(2004, 3, 1)},  // the local date
      {Utc(2004, 2, 29, 23, 30), 'Z', 'T', 1200 / 2},         // 00:30 local
      {Day(2004, 2, 29), 'D', 'Z', Local(2004, 2, 29)},
      {Day(2004, 7, 1), 'D', 'C', Utc(2004, 7, 1)},
      {-3600, 'Z', 'C', 0},  // local midnight of 1 January 1970 lies before it in UTC
      {Utc(2004, 7, 1, 13, 45, 30), 'C', 'T', 16510},
      {Utc(2004, 7, 1, 13, 45, 31), 'C', 'T', 16510},
      {Utc(2004, 7, 1, 13, 45, 30), 'C', 'D', Day(2004, 7, 1)},
      {16510, 'T', 'T', 16510},
      {-42, 'X', 'X', -42},             // equal qualifiers are not looked at
      {16510, 'T', 'Z', -1},            // a time of day has no date
      {Utc(2070, 1, 1), 'C', 'D', -1},  // the default date format ends with 2069
      {0, 'D', 'Z', -1},
      {Utc(2004, 7, 1), 'C', 'Q', -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ArcDate_Convert(c.t, c.in, c.out)) << c.t << " " << c.in << c.out;
  }
}

TEST(DateCurrent, NowUnderEachQualifier) {
  ScopedTz tz("Asia/Kathmandu");
  const int64_t before = time(nullptr);
  const ArcDateType z = ArcDate_GetCurrent('Z');
  const ArcDateType c = ArcDate_GetCurrent('C');
  const ArcDateType d = ArcDate_GetCurrent('D');
  const ArcDateType t = ArcDate_GetCurrent('T');
  const int64_t after = time(nullptr);
  EXPECT_LE(before, z);
  EXPECT_LE(z, after);
  EXPECT_LE(before + 20700, c);
  EXPECT_LE(c, after + 20700);
  const int64_t wall_before = before + 20700;
  const int64_t wall_after = after + 20700;
  EXPECT_GE(d, wall_before / 86400 + 1);
  EXPECT_LE(d, wall_after / 86400 + 1);
  if (wall_before / 86400 == wall_after / 86400) {  // not across local midnight
    EXPECT_LE(wall_before % 86400 / 3, t);
    EXPECT_LE(t, wall_after % 86400 / 3);
  }
  EXPECT_EQ(0, ArcDate_GetCurrent('X'));
}

}  // namespace
