#include "calendar.h"

#include <cassert>
#include <climits>

namespace vek::date {
namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month in a common year.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Largest year a std::tm can carry (tm_year counts from 1900 in an int).
constexpr int64_t kMaxYear = static_cast<int64_t>(INT_MAX) + 1900 - 1;

// Leap days in the years 1 to year - 1.
int64_t LeapDaysBefore(int64_t year) {
  const int64_t y = year - 1;
  return y / 4 - y / 100 + y / 400;
}

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  // Months reach here checked: parsed ones by their directive, the others from a breakdown.
  assert(month >= 1 && month <= 12);
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthDays[month - 1];
}

std::optional<int64_t> DayNumberOf(int64_t year, int month, int64_t day) {
  if (year < 1970 || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
  if (day < INT_MIN || day > INT_MAX) return std::nullopt;
  int64_t n = 365 * (year - 1970) + LeapDaysBefore(year) - LeapDaysBefore(1970);
  n += kDaysBefore[month - 1];
  if (month > 2 && IsLeapYear(year)) ++n;
  return n + day;
}

std::optional<CalendarDate> DateOfDayNumber(int64_t day_number) {
  // Days from 1970 to the largest year a broken-down time holds stay far below this.
  constexpr int64_t kMaxDayNumber = 365LL * 2'000'000'000LL;
  if (day_number < 1 || day_number > kMaxDayNumber) return std::nullopt;
  const int64_t days = day_number - 1;  // since 1970-01-01
  // Civil date of a day count (eras of 400 years, 146097 days each, starting 1 March 0000).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CalendarDate d{};
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
  if (d.year > kMaxYear) return std::nullopt;
  d.weekday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  d.yday = kDaysBefore[d.month - 1] + d.day - 1 + (d.month > 2 && IsLeapYear(d.year) ? 1 : 0);
  return d;
}

std::optional<std::tm> LocalBreakdown(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
  return tm;
}

std::optional<std::tm> UtcBreakdown(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (gmtime_r(&tt, &tm) == nullptr) return std::nullopt;
  return tm;
}

std::optional<int64_t> MakeLocalTime(std::tm tm) {
  // mktime answers -1 both for failure and for one real second; a weekday it did not set
  // tells them apart.
  tm.tm_wday = -1;
  const std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<int64_t> MakeUtcTime(const std::tm& tm) {
  std::tm copy = tm;
  copy.tm_isdst = 0;
  copy.tm_wday = -1;
  const std::time_t t = timegm(&copy);
  if (t == static_cast<std::time_t>(-1) && copy.tm_wday == -1) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<int64_t> ToWallClock(int64_t utc) {
  const std::optional<std::tm> local = LocalBreakdown(utc);
  const std::optional<std::tm> gmt = UtcBreakdown(utc);
  if (!local || !gmt) return std::nullopt;
  // The offset to the second: zones such as +5:30, +5:45 or +9:30 are not whole hours.
  int64_t offset = (local->tm_hour - gmt->tm_hour) * 3600 + (local->tm_min - gmt->tm_min) * 60 +
                   (local->tm_sec - gmt->tm_sec);
  const int64_t local_day = static_cast<int64_t>(local->tm_year) * 400 + local->tm_yday;
  const int64_t gmt_day = static_cast<int64_t>(gmt->tm_year) * 400 + gmt->tm_yday;
  if (local_day > gmt_day) offset += 86400;
  if (local_day < gmt_day) offset -= 86400;
  return utc + offset;
}

}  // namespace vek::date
