// Text to dates: every parsing directive, the short forms with the earliest and latest
// instants they denote, and the texts that denote nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "arcdate.h"
#include "date_testing.h"

namespace {

using vek::date::testing::Day;
using vek::date::testing::Local;
using vek::date::testing::ScopedTz;
using vek::date::testing::Utc;

struct Range {
  int32_t rc;
  ArcDateType min;
  ArcDateType max;
};

Range Parse(const char* text, const char* fmt, ArcDateQual qual) {
  Range r{0, 12345, 12345};
  r.rc = ArcDate_StringToDate(text, fmt, qual, &r.min, &r.max);
  return r;
}

void ExpectRange(const Range& got, ArcDateType min, ArcDateType max, const std::string& what) {
  EXPECT_EQ(0, got.rc) << what;
  EXPECT_EQ(min, got.min) << what;
  EXPECT_EQ(max, got.max) << what;
}

void ExpectFailure(const Range& got, const std::string& what) {
  EXPECT_EQ(-1, got.rc) << what;
  EXPECT_EQ(-1, got.min) << what;
  EXPECT_EQ(-1, got.max) << what;
}

// Wall-clock ('C') values are the UTC seconds of the local fields, in any zone; Berlin makes
// sure the zone's offset is applied and taken back exactly.
TEST(DateParse, EachDirectiveReadsItsField) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* fmt;
    const char* text;
    int64_t min;
    int64_t max;
  };
  const Case cases[] = {
      {"%m/%d/%Y %H:%M:%S", "02/29/2004 13:45:30", Utc(2004, 2, 29, 13, 45, 30),
       Utc(2004, 2, 29, 13, 45, 30)},
      {"%B %d, %Y", "march 5, 2004", Utc(2004, 3, 5), Utc(2004, 3, 5, 23, 59, 59)},
      {"%B %d, %Y", "Mar 5, 2004", Utc(2004, 3, 5), Utc(2004, 3, 5, 23, 59, 59)},
      {"%b %e %Y", "SEPTEMBER  7 2004", Utc(2004, 9, 7), Utc(2004, 9, 7, 23, 59, 59)},
      {"%h/%Y", "dec/2004", Utc(2004, 12, 1), Utc(2004, 12, 31, 23, 59, 59)},
      {"%d.%m.%Y", "29.02.2004", Utc(2004, 2, 29), Utc(2004, 2, 29, 23, 59, 59)},
      {"%f/%e/%Y %k:%M", "3/5/2004 7:05", Utc(2004, 3, 5, 7, 5), Utc(2004, 3, 5, 7, 5, 59)},
      {"%Y%m%d%H%M%S", "20040229134530", Utc(2004, 2, 29, 13, 45, 30),
       Utc(2004, 2, 29, 13, 45, 30)},
      {"%Y-%m-%d %I:%M %p", "2004-03-05 12:30 PM", Utc(2004, 3, 5, 12, 30),
       Utc(2004, 3, 5, 12, 30, 59)},
      {"%Y-%m-%d %I:%M %p", "2004-03-05 12:05 am", Utc(2004, 3, 5, 0, 5),
       Utc(2004, 3, 5, 0, 5, 59)},
      {"%Y-%m-%d %l:%M %p", "2004-03-05 1:05 pm", Utc(2004, 3, 5, 13, 5),
       Utc(2004, 3, 5, 13, 5, 59)},
      {"%Y-%m-%d %H %p", "2004-03-05 11 AM", Utc(2004, 3, 5, 11), Utc(2004, 3, 5, 11, 59, 59)},
      {"%r %m/%d/%Y", "01:02:03 PM 02/03/2004", Utc(2004, 2, 3, 13, 2, 3),
       Utc(2004, 2, 3, 13, 2, 3)},
      {"%D %R", "07/04/76 09:15", Utc(1976, 7, 4, 9, 15), Utc(1976, 7, 4, 9, 15, 59)},
      {"%Y-%m-%dT%T", "2004-02-29T23:59:59", Utc(2004, 2, 29, 23, 59, 59),
       Utc(2004, 2, 29, 23, 59, 59)},
      {"%c", "02/29/04 13:45:30", Utc(2004, 2, 29, 13, 45, 30), Utc(2004, 2, 29, 13, 45, 30)},
      {"%x %X", "02/29/04 13:45:30", Utc(2004, 2, 29, 13, 45, 30), Utc(2004, 2, 29, 13, 45, 30)},
      {"%Y %j", "2004 060", Utc(2004, 2, 29), Utc(2004, 2, 29, 23, 59, 59)},
      {"%Y %j", "2004 366", Utc(2004, 12, 31), Utc(2004, 12, 31, 23, 59, 59)},
      {"%Y %j", "2003 365", Utc(2003, 12, 31), Utc(2003, 12, 31, 23, 59, 59)},
      {"%Y %j", "2003 1", Utc(2003, 1, 1), Utc(2003, 1, 1, 23, 59, 59)},
      {"%Y %m %j", "2003 04 100", Utc(2003, 4, 1), Utc(2003, 4, 30, 23, 59, 59)},
      {"%y", "69", Utc(2069, 1, 1), Utc(2069, 12, 31, 23, 59, 59)},
      {"%y", "70", Utc(1970, 1, 1), Utc(1970, 12, 31, 23, 59, 59)},
      {"%y", "00", Utc(2000, 1, 1), Utc(2000, 12, 31, 23, 59, 59)},
      {"%y/%m", "4/2", Utc(2004, 2, 1), Utc(2004, 2, 29, 23, 59, 59)},
      {"%Y", "9999", Utc(9999, 1, 1), Utc(9999, 12, 31, 23, 59, 59)},
      {"%Y %m", "2004 +2", Utc(2004, 2, 1), Utc(2004, 2, 29, 23, 59, 59)},  // as scanf reads
      {"%%%Y%n%t%Z", "%2004ntZ", Utc(2004, 1, 1), Utc(2004, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    ExpectRange(Parse(c.text, c.fmt, 'C'), c.min, c.max, std::string(c.fmt) + " / " + c.text);
  }
}

// Read with the format alone: the short forms would find other meanings in some of these
// ("02/29" is February 2029 as month and two-digit year).
TEST(DateParse, TextsThatDenoteNothing) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* fmt;
    const char* text;
    ArcDateQual qual;
  };
  const Case cases[] = {
      {"%Y-%m-%d", "2004-02-30", 'C'},  // beyond the month's end
      {"%Y-%m-%d", "2004-04-31", 'Z'},
      {"%m/%d/%y", "02/29/03", 'D'},  // 2003 has no 29 February
      {"%Y-%m-%d", "2004-13-01", 'C'},
      {"%Y-%m-%d", "2004-00-01", 'C'},
      {"%Y-%m-%d", "2004-01-32", 'C'},
      {"%Y-%m-%d", "2004-01-00", 'C'},
      {"%Y %H", "2004 24", 'C'},
      {"%Y %j", "2003 366", 'C'},  // only leap years have a 366th day
      {"%Y %j", "2004 367", 'C'},
      {"%Y %j", "2004 0", 'C'},
      {"%Y-%m-%d %H:%M", "2004-01-01 10:60", 'C'},
      {"%Y-%m-%d %H:%M:%S", "2004-01-01 10:00:60", 'C'},
      {"%Y-%m-%d %I", "2004-01-01 13", 'C'},
      {"%Y-%m-%d %I", "2004-01-01 00", 'C'},
      {"%Y-%m-%d %H %p", "2004-01-01 13 AM", 'C'},  // am with an hour above 12
      {"%Y-%m-%d %H %p", "2004-01-01 13 PM", 'C'},  // 25 o'clock
      {"%Y-%m-%d %H %p", "2004-01-01 10 XM", 'C'},
      {"%Y", "1969", 'C'},
      {"%Y", "204", 'C'},
      {"%Y", "20x4", 'C'},
      {"%a %Y", "Mon 2004", 'C'},  // weekday names are never read
      {"%C", "Sun Feb 29 13:45:30 2004", 'C'},
      {"%B %Y", "Febuary 2004", 'C'},
      {"%Y-%m", "2004/02", 'C'},     // literal mismatch
      {"%Y", "2004 ", 'C'},          // text left over
      {"%Y-%m-%d", "2004-02", 'C'},  // text ends before the format
      {"%m/%d", "02/29", 'C'},       // no year
      {"%Y %H", "2004 10", 'C'},     // a time without its date
      {"%Y/%d", "2004/15", 'D'},     // a day without its month
      {"%Y-%m-%d", "", 'C'},
      {"%Y", "2004", 'X'},  // unknown qualifier
  };
  for (const Case& c : cases) {
    Range r{0, 0, 0};
    r.rc = ArcDate_StringToDateWithNoShortCuts(c.text, c.fmt, c.qual, &r.min, &r.max);
    ExpectFailure(r, std::string(c.fmt) + " / " + c.text);
  }
}

TEST(DateParse, ShortFormsGiveTheEarliestAndLatestInstant) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* text;
    const char* fmt;
    ArcDateQual qual;
    int64_t min;
    int64_t max;
  };
  const Case cases[] = {
      // The default date-and-time format falls back to a year, ...
      {"2004", nullptr, 'Z', Local(2004, 1, 1), Local(2004, 12, 31, 23, 59, 59)},
      {"04", nullptr, 'Z', Local(2004, 1, 1), Local(2004, 12, 31, 23, 59, 59)},
      // ... a month of a year, ...
      {"02/04", nullptr, 'Z', Local(2004, 2, 1), Local(2004, 2, 29, 23, 59, 59)},
      {"02/2004", nullptr, 'C', Utc(2004, 2, 1), Utc(2004, 2, 29, 23, 59, 59)},
      // ... the date format, and the date with an hour or with hour and minute.
      {"03/28/04", nullptr, 'Z', Local(2004, 3, 28), Local(2004, 3, 28, 23, 59, 59)},
      {"03/28/04 13", nullptr, 'Z', Local(2004, 3, 28, 13), Local(2004, 3, 28, 13, 59, 59)},
      {"03/28/04 13:45", nullptr, 'C', Utc(2004, 3, 28, 13, 45), Utc(2004, 3, 28, 13, 45, 59)},
      {"10/31/04 02:30:00", nullptr, 'C', Utc(2004, 10, 31, 2, 30), Utc(2004, 10, 31, 2, 30)},
      // A format of the caller's that does not fit tries the short forms, then the default.
      {"05/2004", "%d.%m.%Y", 'D', Day(2004, 5, 1), Day(2004, 5, 31)},
      {"05/04", "%Y-%m", 'D', Day(2004, 5, 1), Day(2004, 5, 31)},
      {"02/29/04", "%Y-%m-%d", 'D', Day(2004, 2, 29), Day(2004, 2, 29)},
      {"02/29/04 13:45:30", "%Y", 'Z', Local(2004, 2, 29, 13, 45, 30),
       Local(2004, 2, 29, 13, 45, 30)},
      {"02/29/04 13:45", "%Y", 'Z', Local(2004, 2, 29, 13, 45), Local(2004, 2, 29, 13, 45, 59)},
      // Day numbers: a date alone is one day, whatever time the text carries.
      {"02/29/04", nullptr, 'D', Day(2004, 2, 29), Day(2004, 2, 29)},
      {"01/01/70", nullptr, 'D', 1, 1},
      {"2004", nullptr, 'D', Day(2004, 1, 1), Day(2004, 12, 31)},
      {"02/29/04 13:45:30", "%m/%d/%y %H:%M:%S", 'D', Day(2004, 2, 29), Day(2004, 2, 29)},
      // Times of day in units of three seconds.
      {"13:45:30", nullptr, 'T', 16510, 16510},
      {"13", nullptr, 'T', 15600, 16799},
      {"13:45", nullptr, 'T', 16500, 16519},
      {"13:45:30", "%H.%M", 'T', 16510, 16510},
      {"23:59:59", nullptr, 'T', 28799, 28799},
      {"00:00:00", nullptr, 'T', 0, 0},
  };
  for (const Case& c : cases) {
    ExpectRange(Parse(c.text, c.fmt, c.qual), c.min, c.max,
                std::string(c.text) + " / " + (c.fmt ? c.fmt : "null") + " / " + c.qual);
  }
}

TEST(DateParse, ShortFormsThatDoNotApply) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    const char* text;
    const char* fmt;
    ArcDateQual qual;
  };
  const Case cases[] = {
      {"02/29/04 13:45", nullptr, 'D'},  // day numbers take no time short forms
      {"02/29/04 13:45:30", "%Y", 'D'}, {"13:45:30", "%H.%M", 'Z'},  // a time has no year
      {"13.45", "%H:%M:%S", 'T'},       {"2004-02", nullptr, 'Z'},
  };
  for (const Case& c : cases) {
    ExpectFailure(Parse(c.text, c.fmt, c.qual), c.text);
  }
  // Without short cuts only the format itself is tried.
  Range r{0, 0, 0};
  r.rc = ArcDate_StringToDateWithNoShortCuts("2004", nullptr, 'Z', &r.min, &r.max);
  ExpectFailure(r, "2004 without short cuts");
  r.rc = ArcDate_StringToDateWithNoShortCuts("02/29/04 13:45:30", nullptr, 'Z', &r.min, &r.max);
  ExpectRange(r, Local(2004, 2, 29, 13, 45, 30), Local(2004, 2, 29, 13, 45, 30), "full text");
}

// glibc's strftime writes the text; reading it back must give the instant it showed: for
// wall-clock values the local fields as UTC seconds, for seconds values what the C library's
// own local-time conversion makes of those fields (either instant of the hour a change to
// winter time repeats), for day numbers the local date.
TEST(DateParse, ReadsWhatStrftimeWrote) {
  const char* const formats[] = {
      "%m/%d/%Y %H:%M:%S", "%d %B %Y %I:%M:%S %p", "%b %d %y %H:%M:%S", "%Y %j %H:%M:%S", "%D %T",
      "%r %e %h %Y",
  };
  const int64_t instants[] = {
      Utc(1970, 1, 2, 0, 0, 0),    Utc(2000, 2, 29, 23, 59, 59), Utc(2003, 12, 31, 12, 0, 0),
      Utc(2004, 3, 28, 0, 59, 59), Utc(2004, 3, 28, 1, 0, 0),    Utc(2004, 10, 31, 0, 30, 0),
      Utc(2004, 10, 31, 1, 30, 0), Utc(2004, 4, 4, 6, 59, 59),   Utc(2004, 10, 31, 6, 30, 0),
      Utc(2004, 1, 10, 22, 15, 0), Utc(2038, 1, 19, 3, 14, 8),   Utc(2069, 12, 31, 12, 0, 0),
  };
  for (const char* zone :
       {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Adelaide", "UTC"}) {
    ScopedTz tz(zone);
    for (int64_t t : instants) {
      const time_t tt = t;
      std::tm local{};
      localtime_r(&tt, &local);
      std::tm fields = local;
      fields.tm_isdst = -1;
      const int64_t seconds = mktime(&fields);
      const int64_t day = Utc(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) / 86400 + 1;
      for (const char* fmt : formats) {
        char text[128];
        ASSERT_NE(0u, strftime(text, sizeof text, fmt, &local));
        const std::string what = std::string(zone) + " " + fmt + " / " + text;
        Range r{0, 0, 0};
        r.rc = ArcDate_StringToDateWithNoShortCuts(text, fmt, 'C', &r.min, &r.max);
        ExpectRange(r, t + local.tm_gmtoff, t + local.tm_gmtoff, what + " C");
        r.rc = ArcDate_StringToDateWithNoShortCuts(text, fmt, 'Z', &r.min, &r.max);
        ExpectRange(r, seconds, seconds, what + " Z");
        r.rc = ArcDate_StringToDateWithNoShortCuts(text, fmt, 'D', &r.min, &r.max);
        ExpectRange(r, day, day, what + " D");
      }
    }
  }
}

TEST(DateParse, NullArguments) {
  ArcDateType min = 7;
  EXPECT_EQ(-1, ArcDate_StringToDate(nullptr, nullptr, 'Z', &min, nullptr));
  EXPECT_EQ(-1, min);
  ArcDateType max = 7;
  EXPECT_EQ(0, ArcDate_StringToDate("01/02/04", nullptr, 'D', nullptr, &max));
  EXPECT_EQ(Day(2004, 1, 2), max);
}

TEST(DateParse, TheRecordInForceSuppliesNamesAndDefaults) {
  ArcDateInfo info{};
  const char* full[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  for (int i = 0; i < 12; ++i) std::strcpy(info.full_mon[i], full[i]);
  // No abbreviations: an empty name must not match every text.
  std::strcpy(info.am, "vorm");
  std::strcpy(info.pm, "nachm");
  std::strcpy(info.def_date_fmt, "%d.%m.%Y");
  ArcDate_SetInfo(&info);
  // Case is compared byte by byte: the multibyte letter itself must match.
  ExpectRange(Parse("5. MäRZ 2004", "%e. %B %Y", 'D'), Day(2004, 3, 5), Day(2004, 3, 5), "März");
  ExpectFailure(Parse("5. Mrz 2004", "%e. %B %Y", 'D'), "no abbreviation");
  ExpectRange(Parse("29.02.2004", nullptr, 'D'), Day(2004, 2, 29), Day(2004, 2, 29), "default");
  ExpectRange(Parse("2004-01-01 3 NACHM", "%Y-%m-%d %I %p", 'C'), Utc(2004, 1, 1, 15),
              Utc(2004, 1, 1, 15, 59, 59), "pm text");
  ExpectFailure(Parse("2004-01-01 3 PM", "%Y-%m-%d %I %p", 'C'), "English pm");
  ArcDate_SetInfo(nullptr);
}

// A vocabulary may leave the am or pm text empty: the empty text stands where the marker is
// missing, and never hides the other text.
TEST(DateParse, EmptyAmOrPmTexts) {
  struct Case {
    const char* am;
    const char* pm;
    const char* text;
    int rc;
    int hour;
    int minute;
  };
  const Case cases[] = {
      {"", "", "2004-01-01 09:05", 0, 9, 5},  // a 24-hour vocabulary
      {"", "", "2004-01-01 12:05", 0, 12, 5},
      {"", "", "2004-01-01 13:05", -1, 0, 0},  // the empty am text: no hour above 12
      {"", "PM", "2004-01-01 05:00PM", 0, 17, 0},
      {"", "PM", "2004-01-01 05:00", 0, 5, 0},
      {"AM", "", "2004-01-01 05:00am", 0, 5, 0},
      {"AM", "", "2004-01-01 05:00", 0, 17, 0},
      {"AM", "", "2004-01-01 05:00PM", -1, 0, 0},  // PM is left over
  };
  for (const Case& c : cases) {
    ArcDateInfo info = *ArcDate_SetInfo(nullptr);
    std::strcpy(info.am, c.am);
    std::strcpy(info.pm, c.pm);
    ArcDate_SetInfo(&info);
    Range r{0, 0, 0};
    r.rc = ArcDate_StringToDateWithNoShortCuts(c.text, "%Y-%m-%d %H:%M%p", 'C', &r.min, &r.max);
    const std::string what = std::string("am '") + c.am + "' pm '" + c.pm + "' " + c.text;
    if (c.rc == 0) {
      const int64_t at = Utc(2004, 1, 1, c.hour, c.minute);
      ExpectRange(r, at, at + 59, what);
    } else {
      ExpectFailure(r, what);
    }
    ArcDate_SetInfo(nullptr);
  }
}

}  // namespace
