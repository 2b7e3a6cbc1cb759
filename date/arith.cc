// Calendar amounts added to dates, the current date and time, and conversion between
// qualifiers.
#include <climits>
#include <ctime>
#include <optional>
#include <string>

#include "arcdate.h"
#include "calendar.h"
#include "format.h"
#include "info.h"
#include "parse.h"

namespace vek::date {
namespace {

constexpr ArcDateType kLastTimeOfDay = 28799;  // 23:59:57 in units of 3 seconds

[[nodiscard]] std::optional<int64_t> Sum(std::initializer_list<int64_t> terms) {
  int64_t total = 0;
  for (int64_t term : terms) {
    if (__builtin_add_overflow(total, term, &total)) return std::nullopt;
  }
  return total;
}

// Adds `months` and `years` to the broken-down date; a month past December moves into the
// following years. False when the year no longer fits.
[[nodiscard]] bool AddMonthsAndYears(std::tm& tm, int32_t months, int32_t years) {
  const int64_t total = static_cast<int64_t>(tm.tm_mon) + months;
  int64_t carry = total / 12;
  int64_t month = total % 12;
  if (month < 0) {
    month += 12;
    --carry;
  }
  const int64_t year = static_cast<int64_t>(tm.tm_year) + carry + years;
  if (year < INT_MIN || year > INT_MAX) return false;
  tm.tm_mon = static_cast<int>(month);
  tm.tm_year = static_cast<int>(year);
  return true;
}

ArcDateType AddSeconds(ArcDateType t, int32_t days, int32_t months, int32_t years, int32_t hours,
                       int32_t mins, int32_t secs, bool wall_clock) {
  const std::optional<int64_t> moved =
      Sum({t, int64_t{days} * 86400, int64_t{hours} * 3600, int64_t{mins} * 60, int64_t{secs}});
  if (!moved) return -1;
  if (months == 0 && years == 0) {
    // Still a value that has a date: one beyond every calendar is not a result.
    const bool has_date =
        wall_clock ? UtcBreakdown(*moved).has_value() : LocalBreakdown(*moved).has_value();
    return has_date ? *moved : -1;
  }
  if (wall_clock) {
    // A wall-clock value's UTC breakdown is the local date: months move it on the calendar
    // with no zone in between.
    std::optional<std::tm> tm = UtcBreakdown(*moved);
    if (!tm || !AddMonthsAndYears(*tm, months, years)) return -1;
    return MakeUtcTime(*tm).value_or(-1);
  }
  std::optional<std::tm> tm = LocalBreakdown(*moved);
  if (!tm || !AddMonthsAndYears(*tm, months, years)) return -1;
  // The local time of day stays when the months cross a daylight-saving change; the local
  // conversion normalises a day beyond the month's end into the next month.
  tm->tm_isdst = -1;
  return MakeLocalTime(*tm).value_or(-1);
}

ArcDateType AddDays(ArcDateType t, int32_t days, int32_t months, int32_t years) {
  if (t <= 0) return -1;
  const std::optional<int64_t> moved = Sum({t, int64_t{days}});
  if (!moved || *moved <= 0) return -1;
  if (months == 0 && years == 0) return *moved;
  const std::optional<CalendarDate> date = DateOfDayNumber(*moved);
  if (!date) return -1;
  std::tm tm{};
  tm.tm_year = static_cast<int>(date->year - 1900);
  tm.tm_mon = date->month - 1;
  if (!AddMonthsAndYears(tm, months, years)) return -1;
  // The day stays; past the new month's end it runs into the next month (31 January plus
  // one month is 2 or 3 March).
  return DayNumberOf(int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, date->day).value_or(-1);
}

ArcDateType AddTimeOfDay(ArcDateType t, int32_t hours, int32_t mins, int32_t secs) {
  const std::optional<int64_t> moved =
      Sum({t, int64_t{hours} * 1200, int64_t{mins} * 20, int64_t{secs} / 3});
  if (!moved || *moved < 0) return -1;
  return *moved > kLastTimeOfDay ? kLastTimeOfDay : *moved;
}

}  // namespace
}  // namespace vek::date

ArcDateType ArcDate_DateAdd(ArcDateType t, int32_t days, int32_t months, int32_t years,
                            int32_t hours, int32_t mins, int32_t secs, ArcDateQual qual) {
  using namespace vek::date;
  switch (qual) {
    case 'Z':
      return AddSeconds(t, days, months, years, hours, mins, secs, false);
    case 'C':
      return AddSeconds(t, days, months, years, hours, mins, secs, true);
    case 'D':
      return AddDays(t, days, months, years);
    case 'T':
      return AddTimeOfDay(t, hours, mins, secs);
    default:
      return -1;
  }
}

ArcDateType ArcDate_GetCurrent(ArcDateQual qual) {
  using namespace vek::date;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  switch (qual) {
    case 'Z':
      return now;
    case 'C':
      return ToWallClock(now).value_or(-1);
    case 'D': {
      const std::optional<std::tm> tm = LocalBreakdown(now);
      if (!tm) return -1;
      return DayNumberOf(int64_t{tm->tm_year} + 1900, tm->tm_mon + 1, tm->tm_mday).value_or(-1);
    }
    case 'T': {
      const std::optional<std::tm> tm = LocalBreakdown(now);
      if (!tm) return -1;
      return int64_t{tm->tm_hour} * 1200 + tm->tm_min * 20 + tm->tm_sec / 3;
    }
    default:
      return 0;
  }
}

ArcDateType ArcDate_Convert(ArcDateType t, ArcDateQual in_qual, ArcDateQual out_qual) {
  using namespace vek::date;
  if (in_qual == out_qual) return t;
  const ArcDateInfo& info = InfoInForce();
  const std::optional<std::tm> tm = BreakDown(t, in_qual);
  if (!tm) return -1;
  const std::optional<std::string> text = FormatFields(*tm, DefaultFormat(info, out_qual), info);
  if (!text) return -1;
  // The text's latest value is the answer (a date alone gives the end of its day).
  ArcDateType value = -1;
  if (ParseDate(text->c_str(), nullptr, out_qual, true, &value, &value) != 0) return -1;
  return value;
}
