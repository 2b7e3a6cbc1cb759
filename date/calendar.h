// Calendar arithmetic of the date routines: month lengths, day numbers, and the local and
// UTC breakdowns of a seconds value with the local offset between them.
#ifndef VEK_DATE_CALENDAR_H_
#define VEK_DATE_CALENDAR_H_

#include <cstdint>
#include <ctime>
#include <optional>

namespace vek::date {

bool IsLeapYear(int64_t year);
// Days of `month` (1-12) in `year`.
int DaysInMonth(int64_t year, int month);

// A calendar date; weekday 0 is Sunday, yday counts from 0.
struct CalendarDate {
  int64_t year;
  int month;
  int day;
  int weekday;
  int yday;
};

// Day number (1970-01-01 is 1) of `day` of `month` (1-12) of `year`. A day beyond the month's
// end runs on into the following days. Null for years before 1970 or beyond what a
// broken-down time can hold.
[[nodiscard]] std::optional<int64_t> DayNumberOf(int64_t year, int month, int64_t day);
// The date of a day number; null for numbers below 1 or beyond what a broken-down time can
// hold.
[[nodiscard]] std::optional<CalendarDate> DateOfDayNumber(int64_t day_number);

// Re-entrant breakdowns of a seconds value; null when the year does not fit.
[[nodiscard]] std::optional<std::tm> LocalBreakdown(int64_t t);
[[nodiscard]] std::optional<std::tm> UtcBreakdown(int64_t t);
// The system's local-time conversion of `tm` (which it normalises); null on failure.
[[nodiscard]] std::optional<int64_t> MakeLocalTime(std::tm tm);
// The calendar fields of `tm` read as UTC; null when out of range.
[[nodiscard]] std::optional<int64_t> MakeUtcTime(const std::tm& tm);

// UTC seconds to local wall-clock seconds: the value plus the zone's offset at that instant,
// to the second. Every instant is shifted, those before 1970 too: local midnight of
// 1 January 1970 east of Greenwich lies before it. Null when the breakdowns cannot be had.
[[nodiscard]] std::optional<int64_t> ToWallClock(int64_t utc);

}  // namespace vek::date

#endif  // VEK_DATE_CALENDAR_H_
