// Dates as text: every formatting directive, checked against glibc's strftime where the two
// share a meaning, and the archive's own directives, qualifiers and limits by table.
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

// The archive's directive and the strftime spelling of the same field.
struct SharedDirective {
  const char* ours;
  // Being a member, this name does not hide the library function that Oracle calls.
  const char* strftime;
};

// Both the 'Z' and the 'C' test run each pair for every instant, so an entry needs the same text
// from both sides throughout. %C has no place here: glibc prints the century for it, the archive a
// whole date and time.
const SharedDirective kShared[] = {
    {"%A", "%A"},
    {"%a", "%a"},
    {"%B", "%B"},
    {"%b", "%b"},
    {"%h", "%h"},
    {"%D", "%D"},
    {"%R", "%R"},
    {"%T", "%T"},
    {"%r", "%r"},
    {"%d", "%d"},
    {"%m", "%m"},
    {"%H", "%H"},
    {"%M", "%M"},
    {"%S", "%S"},
    {"%I", "%I"},
    {"%j", "%j"},
    {"%Y", "%Y"},
    {"%y", "%y"},
    {"%U", "%U"},
    {"%W", "%W"},
    {"%w", "%w"},
    {"%p", "%p"},
    {"%n", "%n"},
    {"%t", "%t"},
    {"%%", "%%"},
    // The unpadded forms are glibc's "-" flag.
    {"%e", "%-d"},
    {"%f", "%-m"},
    {"%k", "%-H"},
    {"%l", "%-I"},
    {"[%Y-%m-%d %H:%M:%S]", "[%Y-%m-%d %H:%M:%S]"},
};

// Instants around daylight-saving changes, leap days, year ends, noon and midnight, and the
// first days of years starting on each weekday (for the week numbers).
const int64_t kInstants[] = {
    Utc(1970, 1, 1, 12, 0, 0),    Utc(1999, 12, 31, 23, 59, 59), Utc(2000, 1, 1, 0, 0, 0),
    Utc(2000, 2, 29, 11, 59, 59), Utc(2000, 2, 29, 12, 0, 0),    Utc(2004, 3, 28, 0, 59, 59),
    Utc(2004, 3, 28, 1, 0, 0),    Utc(2004, 10, 31, 0, 59, 59),  Utc(2004, 10, 31, 1, 0, 0),
    Utc(2004, 4, 4, 6, 59, 59),   Utc(2004, 4, 4, 7, 0, 0),      Utc(2017, 1, 1, 5, 5, 5),
    Utc(2018, 1, 1, 23, 0, 0),    Utc(2019, 1, 6, 13, 0, 0),     Utc(2020, 12, 31, 18, 30, 0),
    Utc(2021, 1, 3, 0, 0, 1),     Utc(2022, 1, 2, 9, 9, 9),      Utc(2038, 1, 19, 3, 14, 8),
    Utc(2069, 12, 31, 12, 0, 0),
};

// Renders the fields as given, so the caller chooses local or UTC time by how it filled the tm.
// strftime returns 0 when the text does not fit and leaves the buffer unspecified; building the
// string from the count then gives an empty string.
std::string Oracle(const char* fmt, const std::tm& tm) {
  char buf[256];
  const size_t n = strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// A failed call becomes the text "<null>", which keeps a null pointer out of std::string and lets
// failure and success be compared alike. A null fmt is passed on and asks for the qualifier's
// default format.
std::string Format(int64_t t, const char* fmt, ArcDateQual qual) {
  char buf[ARCDATE_STRING_SIZE];
  const char* r = ArcDate_DateToString(buf, t, fmt, qual);
  return r == nullptr ? "<null>" : std::string(r);
}

TEST(DateFormat, SharedDirectivesMatchStrftimeOfLocalTime) {
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"}) {
    // Made inside the loop so that tzset has run before localtime_r, which POSIX does not oblige
    // to look at TZ.
    ScopedTz tz(zone);
    // The table includes %D and %y, so local dates must not reach 2070. The last instant is noon
    // UTC for that reason: in Kolkata it is 17:30 on 31 December 2069, while 18:30 UTC would
    // already be the next year there.
    for (int64_t t : kInstants) {
      const time_t tt = t;
      std::tm local{};
      localtime_r(&tt, &local);
      for (const SharedDirective& d : kShared) {
        EXPECT_EQ(Oracle(d.strftime, local), Format(t, d.ours, 'Z'))
            << zone << " t=" << t << " " << d.ours;
      }
    }
  }
}

TEST(DateFormat, WallClockValuesShowTheirUtcFields) {
  ScopedTz tz("America/New_York");  // the zone must not move a wall-clock value
  for (int64_t t : kInstants) {
    const time_t tt = t;
    std::tm fields{};
    gmtime_r(&tt, &fields);
    for (const SharedDirective& d : kShared) {
      // A wrongly applied zone would show in %H: 2000-01-01 00:00 must give 00, not the 19 of New
      // York's evening before.
      EXPECT_EQ(Oracle(d.strftime, fields), Format(t, d.ours, 'C')) << "t=" << t << " " << d.ours;
    }
  }
}

TEST(DateFormat, DayNumbersGetWeekdayAndDayOfYearFromTheCalendar) {
  // Years from 2070 on cannot pass through the two-digit default date format; their
  // weekdays and days of the year must still be right.
  const char* fmt = "%A %a %j %U %W %w %Y-%m-%d %B";
  for (int64_t day :
       {Day(1970, 1, 1), Day(1972, 2, 29), Day(2000, 3, 1), Day(2004, 12, 31), Day(2069, 12, 31),
        Day(2070, 1, 1), Day(2100, 3, 1), Day(2400, 2, 29), Day(9999, 12, 31)}) {
    // Day 1 is 1 January 1970, so one is taken off before scaling to seconds: Day(1972, 2, 29) is
    // 790, and 789 * 86400 is midnight of that date. No zone is set because neither side depends
    // on one.
    const time_t tt = (day - 1) * 86400;
    std::tm fields{};
    gmtime_r(&tt, &fields);
    EXPECT_EQ(Oracle(fmt, fields), Format(day, fmt, 'D')) << day;
  }
}

TEST(DateFormat, OwnDirectivesAndQualifiers) {
  // Must stand before the table, since Local() converts in the zone in force when the rows are
  // built.
  ScopedTz tz("Europe/Berlin");
  struct Case {
    int64_t t;
    ArcDateQual qual;
    const char* fmt;
    const char* want;
  };
  // Time-of-day values count steps of three seconds, 1200 to the hour: 15600 + 900 + 10 is 16510,
  // or 49530 seconds, hence 13:45:30. In "%Q%%%" the unknown %Q leaves Q, %% leaves a percent
  // sign, and the single one at the end stands for itself.
  const Case cases[] = {
      {Utc(2004, 3, 5, 7, 8, 9), 'C', "%C", "Fri Mar 5 07:08:09 2004"},
      {Utc(2004, 3, 5, 7, 8, 9), 'C', "%c", "03/05/04 07:08:09"},
      {Utc(2004, 3, 5, 7, 8, 9), 'C', "%x|%X", "03/05/04|07:08:09"},
      {Utc(2004, 3, 5, 7, 8, 9), 'C', nullptr, "03/05/04 07:08:09"},
      {Utc(2004, 3, 5, 7, 8, 9), 'C', "", "03/05/04 07:08:09"},
      {Utc(2004, 3, 5, 0, 0, 0), 'C', "%k|%l|%I %p", "0|12|12 AM"},
      {Utc(2004, 3, 5, 12, 0, 0), 'C', "%k|%l|%I %p", "12|12|12 PM"},
      {Utc(2004, 11, 25, 13, 0, 0), 'C', "%f/%e %l", "11/25 1"},
      {Utc(2004, 3, 5), 'C', "%Q%%%", "Q%%"},  // other letters stand for themselves
      {Utc(2004, 3, 5), 'C', "100%", "100%"},
      {Local(2004, 3, 5, 12, 0, 0), 'Z', nullptr, "03/05/04 12:00:00"},
      {Local(2004, 7, 5, 12, 0, 0), 'Z', nullptr, "07/05/04 12:00:00"},
      {1, 'D', nullptr, "01/01/70"},
      {Day(2004, 2, 29), 'D', "%A %j", "Sunday 060"},
      {28799, 'T', nullptr, "23:59:57"},
      {0, 'T', "%r", "12:00:00 AM"},
      {15600 + 900 + 10, 'T', "%T", "13:45:30"},
      {Utc(2069, 6, 1), 'C', "%y", "69"},
      {Utc(1970, 6, 1), 'C', "%y", "70"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Format(c.t, c.fmt, c.qual)) << c.qual << " " << (c.fmt ? c.fmt : "null");
  }
}

TEST(DateFormat, ValuesAndFormatsThatCannotBeRendered) {
  ScopedTz tz("Europe/Berlin");
  struct Case {
    int64_t t;
    ArcDateQual qual;
    const char* fmt;
  };
  // Several rows sit just outside a limit: 28800 is one past the last three-second step, 0 one
  // before the first day number. INT64_MAX as a day number cannot be scaled to seconds in 64 bits.
  const Case cases[] = {
      {Utc(2070, 1, 1), 'C', "%y"},       // two-digit years end with 2069
      {Local(2070, 1, 1), 'Z', nullptr},  // so does the default format
      {Day(2070, 1, 1), 'D', "%D"},
      {Day(10000, 1, 1), 'D', "%Y"},  // more digits than the width
      {0, 'D', "%d"},                 // day numbers start at 1
      {-5, 'D', "%d"},
      {28800, 'T', nullptr},  // past the end of the day
      {-1, 'T', "%H"},
      {Utc(2004, 1, 1), 'X', "%Y"},  // unknown qualifier
      {INT64_MAX, 'Z', "%Y"},        // no broken-down time holds it
      {INT64_MAX, 'D', "%d"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the check for an empty string means something: failure must clear
    // the buffer as well as return null. Format would hide the buffer, so the function is called
    // directly.
    char buf[ARCDATE_STRING_SIZE] = "untouched";
    EXPECT_EQ(nullptr, ArcDate_DateToString(buf, c.t, c.fmt, c.qual)) << c.qual << " " << c.t;
    EXPECT_STREQ("", buf);
  }
}

TEST(DateFormat, OutputMustFitTheBufferWithItsTerminator) {
  const int64_t t = Utc(2004, 3, 5);
  // Keeps one byte for the terminator and four for the expanded year, so the first call fills the
  // buffer exactly and the extra x of the second exceeds it by one.
  const std::string fits(ARCDATE_STRING_SIZE - 1 - 4, 'x');
  EXPECT_EQ(fits + "2004", Format(t, (fits + "%Y").c_str(), 'C'));
  EXPECT_EQ("<null>", Format(t, (fits + "x%Y").c_str(), 'C'));
  // Expansion counts, not the length of the format.
  std::string many;
  // The format is only 12 characters long, but each %C becomes "Fri Mar 5 00:00:00 2004", 23
  // characters, making 138 in all.
  for (int i = 0; i < 6; ++i) many += "%C";
  EXPECT_EQ("<null>", Format(t, many.c_str(), 'C'));
}

ArcDateInfo German() {
  // Zeroed, so whatever is not set below stays empty. The tests rely on this for def_datetime_fmt,
  // tz_name and is_dst.
  ArcDateInfo info{};
  const char* full_mon[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                            "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  const char* abbv_mon[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                            "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  // Sunday comes first, as in tm_wday.
  const char* full_wd[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                           "Donnerstag", "Freitag", "Samstag"};
  const char* abbv_wd[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  for (int i = 0; i < 12; ++i) {
    // strcpy checks no length, and an umlaut takes two bytes in UTF-8: "März" needs six with its
    // terminator.
    std::strcpy(info.full_mon[i], full_mon[i]);
    std::strcpy(info.abbv_mon[i], abbv_mon[i]);
  }
  for (int i = 0; i < 7; ++i) {
    std::strcpy(info.full_wd[i], full_wd[i]);
    std::strcpy(info.abbv_wd[i], abbv_wd[i]);
  }
  std::strcpy(info.am, "vm");
  std::strcpy(info.pm, "nm");
  std::strcpy(info.def_date_fmt, "%d.%m.%Y");
  std::strcpy(info.def_time_fmt, "%H.%M");
  return info;
}

TEST(DateFormat, TheRecordInForceSuppliesNamesAndDefaults) {
  const ArcDateInfo german = German();
  EXPECT_EQ(&german, ArcDate_SetInfo(&german));
  const int64_t t = Utc(2004, 3, 5, 14, 30, 0);
  EXPECT_EQ("Freitag, 5. März 2004 (Fr, Mär) 02 nm",
            Format(t, "%A, %e. %B %Y (%a, %b) %I %p", 'C'));
  EXPECT_EQ("05.03.2004", Format(Day(2004, 3, 5), nullptr, 'D'));
  // 17400 steps of three seconds are 52200 seconds, or 14:30.
  EXPECT_EQ("14.30", Format(1200 * 14 + 600, nullptr, 'T'));
  // The date-and-time default is empty in this record: the built-in literal applies.
  EXPECT_EQ("03/05/04 14:30:00", Format(t, nullptr, 'C'));
  EXPECT_EQ("05.03.2004 14.30", Format(t, "%x %X", 'C'));

  // Null brings the built-in record back and returns it. This has to happen before german goes out
  // of scope.
  const ArcDateInfo* builtin = ArcDate_SetInfo(nullptr);
  EXPECT_NE(&german, builtin);
  EXPECT_STREQ("Jan", builtin->abbv_mon[0]);
  EXPECT_EQ("Friday", Format(t, "%A", 'C'));
}

TEST(DateFormat, DefaultFormatsOfEachQualifier) {
  struct Case {
    ArcDateQual qual;
    const char* want;
  };
  const Case builtin[] = {
      {'C', "%m/%d/%y %H:%M:%S"},
      {'Z', "%m/%d/%y %H:%M:%S"},
      {'D', "%m/%d/%y"},
      {'T', "%H:%M:%S"},
      {'X', ""},
  };
  for (const Case& c : builtin) {
    // The old content shows that even the empty format of an unknown qualifier is written.
    char buf[ARCDATE_FORMAT_SIZE] = "junk";
    EXPECT_EQ(buf, ArcDate_GetDefaultFormat(buf, c.qual));
    EXPECT_STREQ(c.want, buf) << c.qual;
    EXPECT_STREQ(c.want, ArcDate_GetDefaultFormat(nullptr, c.qual)) << c.qual;
  }
  // A field filled to its end without a terminator is copied cut to the buffer.
  ArcDateInfo info{};
  std::memset(info.def_date_fmt, 'd', sizeof info.def_date_fmt);
  ArcDate_SetInfo(&info);
  // The eight extra bytes are a guard: the '#' just past ARCDATE_FORMAT_SIZE must survive the
  // copy.
  char buf[ARCDATE_FORMAT_SIZE + 8];
  std::memset(buf, '#', sizeof buf);
  ArcDate_GetDefaultFormat(buf, 'D');
  EXPECT_EQ(std::string(ARCDATE_FORMAT_SIZE - 1, 'd'), buf);
  EXPECT_EQ('#', buf[ARCDATE_FORMAT_SIZE]);
  // Without a buffer nothing is cut, so one letter more comes back than the copy can hold.
  EXPECT_EQ(std::string(ARCDATE_FORMAT_SIZE, 'd'), ArcDate_GetDefaultFormat(nullptr, 'D'));
  ArcDate_SetInfo(nullptr);
}

TEST(DateFormat, AFormatThatNamesItselfFailsInsteadOfRecursing) {
  ArcDateInfo info{};
  // Two kinds of loop: %c leads straight back to its own format, while %X and %x lead to each
  // other.
  std::strcpy(info.def_datetime_fmt, "%Y %c");
  std::strcpy(info.def_date_fmt, "%X");
  std::strcpy(info.def_time_fmt, "%x");
  ArcDate_SetInfo(&info);
  EXPECT_EQ("<null>", Format(Utc(2004, 3, 5), nullptr, 'C'));
  EXPECT_EQ("<null>", Format(Day(2004, 3, 5), nullptr, 'D'));
  ArcDateType min = 0;
  ArcDateType max = 0;
  // Parsing meets the same loop: %Y takes the first 2004, then %c stands for the whole format
  // again.
  EXPECT_EQ(-1, ArcDate_StringToDateWithNoShortCuts("2004 2004", nullptr, 'C', &min, &max));
  ArcDate_SetInfo(nullptr);
}

TEST(DateFormat, ZoneNameFollowsTheRecordsDaylightFlag) {
  struct Case {
    const char* zone;
    const char* standard;
    const char* daylight;
  };
  const Case cases[] = {
      {"Europe/Berlin", "CET", "CEST"},
      {"America/New_York", "EST", "EDT"},
      {"Australia/Adelaide", "ACST", "ACDT"},
  };
  ArcDateInfo info = German();
  for (const Case& c : cases) {
    ScopedTz tz(c.zone);
    ArcDate_SetInfo(nullptr);
    // The date does not decide the name: July is daylight time in Berlin and New York, yet the
    // standard name is wanted while the flag is clear.
    EXPECT_EQ(c.standard, Format(Utc(2004, 7, 1), "%Z", 'C')) << c.zone;
    info.is_dst = 1;
    // German() leaves tz_name empty, so the names still come from the zone in force.
    ArcDate_SetInfo(&info);
    EXPECT_EQ(c.daylight, Format(Utc(2004, 1, 1), "%Z", 'C')) << c.zone;
    // Cleared again because the MEZ check after the loop needs the standard name.
    info.is_dst = 0;
  }
  std::strcpy(info.tz_name[0], "MEZ");
  std::strcpy(info.tz_name[1], "MESZ");
  ArcDate_SetInfo(&info);
  EXPECT_EQ("MEZ", Format(Utc(2004, 7, 1), "%Z", 'C'));
  // Changed without another SetInfo call: the record is read in place, not copied, so it must live
  // as long as it is in force.
  info.is_dst = 1;
  EXPECT_EQ("MESZ", Format(Utc(2004, 7, 1), "%Z", 'C'));
  // The record is a local variable, so the built-in one must be back before the test returns.
  ArcDate_SetInfo(nullptr);
}

}  // namespace
