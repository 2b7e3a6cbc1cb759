// Report-distribution records: a distribution delivers a bundle of reports to recipients on
// a schedule. This header holds the schedule record and its repeat kinds, which the date
// library reads to find a schedule's next run; the wire codecs of these records travel with
// the other archive records.
#ifndef VEK_INC_ARCRD_H_
#define VEK_INC_ARCRD_H_

#include <cstdint>

#include "arcdate.h"

using ArcSchedId = int32_t;

// Repeat interval kind of a schedule: a set of the bits below.
using ArcRDScheduleRepeat = uint32_t;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_FOREVER = 0x1;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_UNTIL = 0x2;  // the end date applies
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_ONCE = 0x4;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_DAILY = 0x8;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_WEEKLY = 0x10;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_MONTHLY = 0x20;
inline constexpr ArcRDScheduleRepeat ARCRD_REPEAT_LOAD = 0x40;  // run when a load arrives

// When a distribution runs: at sc_hour:sc_min local time from start_date on, once, daily,
// weekly on a weekday or monthly on a day of the month, and with ARCRD_REPEAT_UNTIL up to
// end_date. Text fields are terminated within their size.
struct ArcRDSchedule {
  ArcSchedId sched_id;
  char name[61];
  char desc[121];
  uint8_t retry_if_not_ready;
  int32_t sc_day;          // weekly: 1 Sunday to 7 Saturday; monthly: 1 to 31
  int32_t sc_hour;         // 0-23
  int32_t sc_min;          // 0-59
  ArcDateType start_date;  // 'D' day number, 1 or more
  ArcDateType end_date;    // 'D' day number; 0 or less: none
  ArcRDScheduleRepeat repeat;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

#endif  // VEK_INC_ARCRD_H_
