// Next run of a report-distribution schedule.
#include <gtest/gtest.h>

#include <string>

#include "arcdate.h"
#include "arcrd.h"
#include "date_testing.h"

namespace {

using vek::date::testing::Day;
using vek::date::testing::Local;
using vek::date::testing::ScopedTz;

// Wall-clock fields rather than an instant: months count from 1 and years are written in full. The
// same fields denote different instants in different zones, so they mean nothing until LocalAt
// resolves them.
struct At {
  int y, m, d, h, mi, s;
};

// Call it only while the test's ScopedTz is alive: the offset applied, summer time included, is
// that of the zone then in force.
int64_t LocalAt(const At& a) { return Local(a.y, a.m, a.d, a.h, a.mi, a.s); }

// The start and end are day numbers as Day gives them, not seconds. How the day argument counts
// depends on the repeat kind: weekly schedules take 1 for Sunday, 2 for Monday and so on up to 7,
// monthly ones the day of the month up to 31, and the daily and one-time cases pass 0. An end of 0
// stands for no end date.
ArcRDSchedule Schedule(ArcRDScheduleRepeat repeat, int32_t day, int32_t hour, int32_t min,
                       ArcDateType start, ArcDateType end = 0) {
  ArcRDSchedule s{};
  s.repeat = repeat;
  s.sc_day = day;
  s.sc_hour = hour;
  s.sc_min = min;
  s.start_date = start;
  s.end_date = end;
  return s;
}

// The codes are written out as numbers, so a changed value in the library fails these tests.
// kInvalid answers a field out of range or a null schedule; kNoMore answers a schedule that is
// acceptable but has no run left.
constexpr int32_t kOk = 0;
constexpr int32_t kInvalid = 6;
constexpr int32_t kNoMore = 11;

TEST(Schedule, NextRunAfterTheCurrentTime) {
  // Berlin changes to daylight saving on 28 March 2004 and back on 31 October 2004.
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* what;
    ArcRDSchedule schedule;
    At now;
    At want;
  };
  // Runs keep their wall-clock time across a clock change. From 15 October, 09:00 on 1 November is
  // 08:00 UTC; adding 17 days of 86400 seconds to 09:00 summer time would give 08:00 local
  // instead. A month without the wanted day is skipped, not shortened: day 29 after 1 February
  // 2001 gives 29 March. Daily runs are matched by hour and minute, so at 14:30:45 the 14:30 run
  // is still today's, and the result may lie up to 59 seconds before the current time.
  const Case cases[] = {
      {"monthly on day 31 started in February finds March, in summer time",
       Schedule(ARCRD_REPEAT_MONTHLY, 31, 9, 0, Day(2004, 2, 10)),
       {2004, 2, 10, 8, 0, 0},
       {2004, 3, 31, 9, 0, 0}},
      {"monthly on day 31 skips the months without one",
       Schedule(ARCRD_REPEAT_MONTHLY, 31, 9, 0, Day(2004, 1, 1)),
       {2004, 4, 1, 0, 0, 0},
       {2004, 5, 31, 9, 0, 0}},
      {"monthly into winter time",
       Schedule(ARCRD_REPEAT_MONTHLY, 1, 9, 0, Day(2004, 1, 1)),
       {2004, 10, 15, 12, 0, 0},
       {2004, 11, 1, 9, 0, 0}},
      {"monthly across the year end",
       Schedule(ARCRD_REPEAT_MONTHLY, 31, 10, 0, Day(2000, 1, 1)),
       {2000, 12, 31, 11, 0, 0},
       {2001, 1, 31, 10, 0, 0}},
      {"weekly on Monday from a Wednesday",
       Schedule(ARCRD_REPEAT_WEEKLY, 2, 9, 30, Day(2004, 1, 1)),
       {2004, 3, 3, 10, 0, 0},
       {2004, 3, 8, 9, 30, 0}},
      {"weekly on Monday, later the same Monday",
       Schedule(ARCRD_REPEAT_WEEKLY, 2, 9, 30, Day(2004, 1, 1)),
       {2004, 3, 8, 8, 59, 0},
       {2004, 3, 8, 9, 30, 0}},
      {"weekly on Monday, a minute after the run",
       Schedule(ARCRD_REPEAT_WEEKLY, 2, 9, 30, Day(2004, 1, 1)),
       {2004, 3, 8, 9, 31, 0},
       {2004, 3, 15, 9, 30, 0}},
      {"weekly on Saturday steps from Saturday to Sunday",
       Schedule(ARCRD_REPEAT_WEEKLY, 1, 6, 0, Day(2004, 1, 1)),
       {2004, 3, 6, 7, 0, 0},
       {2004, 3, 7, 6, 0, 0}},
      {"daily at the current hour and minute runs today",
       Schedule(ARCRD_REPEAT_DAILY, 0, 14, 30, Day(2004, 1, 1)),
       {2004, 6, 15, 14, 30, 45},
       {2004, 6, 15, 14, 30, 0}},
      {"daily a minute earlier runs tomorrow",
       Schedule(ARCRD_REPEAT_DAILY, 0, 14, 29, Day(2004, 1, 1)),
       {2004, 6, 15, 14, 30, 0},
       {2004, 6, 16, 14, 29, 0}},
      {"daily before the start begins on the start day",
       Schedule(ARCRD_REPEAT_DAILY, 0, 7, 15, Day(2004, 7, 1)),
       {2004, 6, 1, 12, 0, 0},
       {2004, 7, 1, 7, 15, 0}},
      {"daily across 28 February 2000 reaches the leap day",
       Schedule(ARCRD_REPEAT_DAILY, 0, 10, 0, Day(2000, 2, 1)),
       {2000, 2, 28, 11, 0, 0},
       {2000, 2, 29, 10, 0, 0}},
      {"monthly on the 29th in a leap year",
       Schedule(ARCRD_REPEAT_MONTHLY, 29, 10, 0, Day(2000, 2, 1)),
       {2000, 2, 1, 0, 0, 0},
       {2000, 2, 29, 10, 0, 0}},
      {"monthly on the 29th in a common year",
       Schedule(ARCRD_REPEAT_MONTHLY, 29, 10, 0, Day(2001, 2, 1)),
       {2001, 2, 1, 0, 0, 0},
       {2001, 3, 29, 10, 0, 0}},
      {"daily until the end day still runs on it",
       Schedule(ARCRD_REPEAT_DAILY | ARCRD_REPEAT_UNTIL, 0, 9, 0, Day(2004, 1, 1),
                Day(2004, 5, 10)),
       {2004, 5, 10, 8, 0, 0},
       {2004, 5, 10, 9, 0, 0}},
      {"once in the future",
       Schedule(ARCRD_REPEAT_ONCE, 0, 18, 5, Day(2004, 8, 1)),
       {2004, 6, 1, 0, 0, 0},
       {2004, 8, 1, 18, 5, 0}},
      {"once at the very instant",
       Schedule(ARCRD_REPEAT_ONCE, 0, 18, 5, Day(2004, 8, 1)),
       {2004, 8, 1, 18, 5, 0},
       {2004, 8, 1, 18, 5, 0}},
      {"an end date without until does not apply",
       Schedule(ARCRD_REPEAT_DAILY, 0, 9, 0, Day(2004, 1, 1), Day(2004, 2, 1)),
       {2004, 5, 10, 8, 0, 0},
       {2004, 5, 10, 9, 0, 0}},
      {"nor does one beyond every calendar",
       Schedule(ARCRD_REPEAT_DAILY, 0, 9, 0, Day(2004, 1, 1), INT64_MAX),
       {2004, 5, 10, 10, 0, 0},
       {2004, 5, 11, 9, 0, 0}},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a call that returns success without storing a result is
    // noticed.
    ArcDateType next = -7;
    EXPECT_EQ(kOk, ArcDate_GetNextRDScheduleTime(LocalAt(c.now), &next, &c.schedule)) << c.what;
    // Both sides pass through LocalAt in the same zone, so a mismatch here means a wrong day or
    // time, not a different reading of the fields.
    EXPECT_EQ(LocalAt(c.want), next) << c.what;
  }
}

TEST(Schedule, NoFurtherRunAndInvalidSchedules) {
  ScopedTz tz("America/New_York");
  struct Case {
    const char* what;
    ArcRDSchedule schedule;
    At now;
    int32_t rc;
  };
  // The limits are sharper here than the minute rule for daily runs: a one-time run is gone one
  // second after its time, and on the last day of an until schedule 09:00:02 is already too late
  // for 09:00. Until with an end of 0 gives kNoMore, not kInvalid. An end date is judged only
  // together with until, so INT64_MAX is refused here but ignored in the table of the test above.
  const Case cases[] = {
      {"once in the past",
       Schedule(ARCRD_REPEAT_ONCE, 0, 18, 5, Day(2004, 8, 1)),
       {2004, 8, 1, 18, 5, 1},
       kNoMore},
      {"past the end date",
       Schedule(ARCRD_REPEAT_DAILY | ARCRD_REPEAT_UNTIL, 0, 9, 0, Day(2004, 1, 1),
                Day(2004, 5, 10)),
       {2004, 5, 10, 9, 0, 2},
       kNoMore},
      {"next Monday after the end date",
       Schedule(ARCRD_REPEAT_WEEKLY | ARCRD_REPEAT_UNTIL, 2, 9, 0, Day(2004, 1, 1),
                Day(2004, 5, 12)),
       {2004, 5, 11, 9, 0, 0},
       kNoMore},
      {"until without an end date",
       Schedule(ARCRD_REPEAT_DAILY | ARCRD_REPEAT_UNTIL, 0, 9, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kNoMore},
      {"no kind of day chosen",
       Schedule(ARCRD_REPEAT_FOREVER, 3, 9, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kNoMore},
      {"weekly day 8",
       Schedule(ARCRD_REPEAT_WEEKLY, 8, 9, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"weekly day 0",
       Schedule(ARCRD_REPEAT_WEEKLY, 0, 9, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"monthly day 32",
       Schedule(ARCRD_REPEAT_MONTHLY, 32, 9, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"hour 24",
       Schedule(ARCRD_REPEAT_DAILY, 0, 24, 0, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"minute 60",
       Schedule(ARCRD_REPEAT_DAILY, 0, 9, 60, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"negative minute",
       Schedule(ARCRD_REPEAT_DAILY, 0, 9, -1, Day(2004, 1, 1)),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
      {"no start date", Schedule(ARCRD_REPEAT_DAILY, 0, 9, 0, 0), {2004, 5, 10, 8, 0, 0}, kInvalid},
      {"until an end date beyond every calendar",
       Schedule(ARCRD_REPEAT_DAILY | ARCRD_REPEAT_UNTIL, 0, 9, 0, Day(2004, 1, 1), INT64_MAX),
       {2004, 5, 10, 8, 0, 0},
       kInvalid},
  };
  for (const Case& c : cases) {
    ArcDateType next = -7;
    EXPECT_EQ(c.rc, ArcDate_GetNextRDScheduleTime(LocalAt(c.now), &next, &c.schedule)) << c.what;
    // Both kinds of failure must overwrite the result with 0; the starting -7 shows that the call
    // did it.
    EXPECT_EQ(0, next) << c.what;
  }
  // A null schedule is reported as invalid, and the result is cleared all the same.
  ArcDateType next = -7;
  EXPECT_EQ(kInvalid, ArcDate_GetNextRDScheduleTime(0, &next, nullptr));
  EXPECT_EQ(0, next);
}

}  // namespace
