// Next execution time of a report-distribution schedule.
#include <algorithm>
#include <ctime>
#include <optional>

#include "arcdate.h"
#include "arcrd.h"
#include "calendar.h"

namespace vek::date {
namespace {

// Request-layer codes the schedule answer uses.
constexpr int32_t kInvalidSchedule = 6;  // ARCCS_FAILED
constexpr int32_t kNoFurtherRun = 11;    // ARCCS_NOT_EXIST

// The search for the next qualifying day covers a whole year, leap day included.
constexpr int kSearchDays = 367;

bool Valid(const ArcRDSchedule& s) {
  if ((s.repeat & ARCRD_REPEAT_WEEKLY) != 0 && (s.sc_day < 1 || s.sc_day > 7)) return false;
  if ((s.repeat & ARCRD_REPEAT_MONTHLY) != 0 && (s.sc_day < 1 || s.sc_day > 31)) return false;
  if (s.sc_hour < 0 || s.sc_hour > 23 || s.sc_min < 0 || s.sc_min > 59) return false;
  return s.start_date >= 1;
}

// Local time `hour`:`minute`:`second` of a calendar day, daylight saving as the system
// decides for that day.
[[nodiscard]] std::optional<int64_t> LocalInstant(int64_t year, int month, int day, int hour,
                                                  int minute, int second) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return MakeLocalTime(tm);
}

// The scheduled time of day on the day numbered `day_number`, plus `extra` seconds.
[[nodiscard]] std::optional<int64_t> ScheduledOn(int64_t day_number, const ArcRDSchedule& s,
                                                 int extra) {
  const std::optional<CalendarDate> d = DateOfDayNumber(day_number);
  if (!d) return std::nullopt;
  return LocalInstant(d->year, d->month, d->day, s.sc_hour, s.sc_min, extra);
}

bool Qualifies(const ArcRDSchedule& s, const std::tm& day) {
  if ((s.repeat & ARCRD_REPEAT_DAILY) != 0) return true;
  if ((s.repeat & ARCRD_REPEAT_WEEKLY) != 0 && day.tm_wday + 1 == s.sc_day) return true;
  return (s.repeat & ARCRD_REPEAT_MONTHLY) != 0 && day.tm_mday == s.sc_day;
}

void NextDay(std::tm& day) {
  day.tm_wday = (day.tm_wday + 1) % 7;
  if (++day.tm_mday > DaysInMonth(int64_t{day.tm_year} + 1900, day.tm_mon + 1)) {
    day.tm_mday = 1;
    if (++day.tm_mon > 11) {
      day.tm_mon = 0;
      ++day.tm_year;
    }
  }
}

// The first run at or after `from` by the day-by-day search; null when none within the
// search window.
[[nodiscard]] std::optional<int64_t> SearchFrom(int64_t from, const ArcRDSchedule& s) {
  std::optional<std::tm> day = LocalBreakdown(from);
  if (!day) return std::nullopt;
  // The starting day counts only while its scheduled minute has not passed yet (the current
  // minute itself still runs today).
  const bool today_open =
      day->tm_hour < s.sc_hour || (day->tm_hour == s.sc_hour && s.sc_min >= day->tm_min);
  for (int i = 0; i < kSearchDays; ++i, NextDay(*day)) {
    if (i == 0 && !today_open) continue;
    if (!Qualifies(s, *day)) continue;
    // Daylight saving is decided for the day found, so a run across a change keeps its
    // local time of day.
    return LocalInstant(int64_t{day->tm_year} + 1900, day->tm_mon + 1, day->tm_mday, s.sc_hour,
                        s.sc_min, 0);
  }
  return std::nullopt;
}

}  // namespace
}  // namespace vek::date

int32_t ArcDate_GetNextRDScheduleTime(ArcDateType current_time, ArcDateType* next_scheduled_time,
                                      const ArcRDSchedule* schedule) {
  using namespace vek::date;
  if (next_scheduled_time == nullptr) return kInvalidSchedule;
  *next_scheduled_time = 0;
  if (schedule == nullptr || !Valid(*schedule)) return kInvalidSchedule;
  const ArcRDSchedule& s = *schedule;
  const std::optional<int64_t> start = ScheduledOn(s.start_date, s, 0);
  if (!start) return kInvalidSchedule;
  const bool until = (s.repeat & ARCRD_REPEAT_UNTIL) != 0;
  int64_t end = 0;
  if (s.end_date > 0) {
    // The end day's run itself is still allowed. An end date that has no instant makes the
    // schedule invalid only where the end date applies.
    const std::optional<int64_t> last = ScheduledOn(s.end_date, s, 1);
    if (!last && until) return kInvalidSchedule;
    end = last.value_or(0);
  }
  if (until && current_time > end) return kNoFurtherRun;
  if ((s.repeat & ARCRD_REPEAT_ONCE) != 0) {
    if (current_time > *start) return kNoFurtherRun;
    *next_scheduled_time = *start;
    return 0;
  }
  const std::optional<int64_t> next = SearchFrom(std::max(current_time, *start), s);
  if (!next || (until && *next > end)) return kNoFurtherRun;
  *next_scheduled_time = *next;
  return 0;
}
