// Dates and times of the archive: every stamp is an ArcDateType whose meaning depends on the
// qualifier letter that travels beside it. This library formats such values as text and
// parses text back (with its own directives and a replaceable vocabulary of month and weekday
// names), adds calendar amounts, converts between qualifiers, answers the current time, and
// finds the next run of a report-distribution schedule.
#ifndef VEK_INC_ARCDATE_H_
#define VEK_INC_ARCDATE_H_

#include <cstdint>

#include "arctypes.h"

// A date or time; what the number means depends on its ArcDateQual.
using ArcDateType = ArcBigInt;

// The qualifier letter of an ArcDateType:
//   'Z' seconds since 1970-01-01 00:00:00 UTC;
//   'C' local wall-clock seconds: the value whose UTC breakdown shows the local date and time;
//   'D' day number of the local date, 1970-01-01 being 1;
//   'T' time of day in units of 3 seconds (hours * 1200 + minutes * 20 + seconds / 3),
//       0 to 28799.
using ArcDateQual = char;

// Size of the caller's buffer for ArcDate_DateToString, terminator included.
inline constexpr int ARCDATE_STRING_SIZE = 128;
// Size of a format field of ArcDateInfo (and of the buffer ArcDate_GetDefaultFormat fills),
// terminator included.
inline constexpr int ARCDATE_FORMAT_SIZE = 61;

// The vocabulary the routines use: month and weekday names, am/pm texts, default formats and
// time-zone names. Text fields are terminated within their size; a field that fills its whole
// size is read up to its end. One record is in force for the whole process.
struct ArcDateInfo {
  char full_mon[12][21];  // "January" ...
  char abbv_mon[12][21];  // "Jan" ...
  char full_wd[7][21];    // Sunday first
  char abbv_wd[7][21];
  char am[5];
  char pm[5];
  char def_time_fmt[ARCDATE_FORMAT_SIZE];      // empty: "%H:%M:%S"
  char def_date_fmt[ARCDATE_FORMAT_SIZE];      // empty: "%m/%d/%y"
  char def_datetime_fmt[ARCDATE_FORMAT_SIZE];  // empty: "%m/%d/%y %H:%M:%S"
  int32_t is_dst;                              // above 0: %Z shows the daylight-saving zone name
  char tz_name[2][31];                         // standard, daylight; empty: the system's name
  int32_t hours;                               // carried for the caller; not read here
};

// Puts `info` in force for every later call in every thread; the caller keeps it alive and
// unchanged while it is in force. Null restores the built-in English record. Returns the
// record now in force (never null).
// Not synchronised with calls running in other threads: replace the record only while no
// request runs.
const ArcDateInfo* ArcDate_SetInfo(const ArcDateInfo* info);

// The default format of `qual` ('C' and 'Z' date and time, 'D' date, 'T' time, any other
// letter the empty format), from the record in force or the built-in one when the record's
// field is empty. With `fmt` given (ARCDATE_FORMAT_SIZE bytes) the text is copied into it and
// `fmt` is returned; otherwise the returned text belongs to the record in force.
// Thread-safe while the record in force stays.
const char* ArcDate_GetDefaultFormat(char* fmt, ArcDateQual qual);

// Formats `t`, read under `qual`, into `result_string` (ARCDATE_STRING_SIZE bytes); `fmt` null
// or empty means the qualifier's default format. Returns `result_string`, or null when the
// value or the format cannot be rendered or the text would not fit (the buffer then holds
// the empty string). Thread-safe.
char* ArcDate_DateToString(char* result_string, ArcDateType t, const char* fmt, ArcDateQual qual);

// Parses `date_str` with `fmt` (null or empty: the qualifier's default), trying the short
// forms (a year alone, month and year, the date without time, ...) when that fails. Stores
// the earliest and the latest value the text denotes in `*min` and `*max` (either may be
// null); a date alone covers its whole day. Returns 0, or -1 with both results at -1.
// Thread-safe.
int32_t ArcDate_StringToDate(const char* date_str, const char* fmt, ArcDateQual qual,
                             ArcDateType* min, ArcDateType* max);

// As ArcDate_StringToDate, but only `fmt` itself is tried.
int32_t ArcDate_StringToDateWithNoShortCuts(const char* date_str, const char* fmt, ArcDateQual qual,
                                            ArcDateType* min, ArcDateType* max);

// `t` moved by the given amounts, each of which may be negative. 'C' and 'Z' take all six
// (days as 86400 seconds; months and years keep the local time of day); 'D' days, months
// and years ('D' values of 0 or less fail); 'T' hours, minutes and seconds, a result past
// the end of the day being 28799. Returns -1 when the result is not possible (a 'T' result
// before midnight included) or `qual` is not one of the four letters. Thread-safe.
ArcDateType ArcDate_DateAdd(ArcDateType t, int32_t days, int32_t months, int32_t years,
                            int32_t hours, int32_t mins, int32_t secs, ArcDateQual qual);

// Now, under `qual`; 0 for a letter other than the four; -1 when the local time cannot be
// had. Thread-safe.
ArcDateType ArcDate_GetCurrent(ArcDateQual qual);

// `t` read under `in_qual` and given under `out_qual` (through the text of the default format
// of `out_qual`, so the latest value the text denotes is taken). Equal qualifiers return `t`.
// Returns -1 on failure. Thread-safe.
ArcDateType ArcDate_Convert(ArcDateType t, ArcDateQual in_qual, ArcDateQual out_qual);

// --- Report-distribution schedules ---------------------------------------------------------

struct ArcRDSchedule;  // inc/arcrd.h

// Next execution of `schedule` after `current_time`; both times are 'Z' seconds and the
// schedule's time of day is local. Returns 0 with the time in `*next_scheduled_time`; 6
// (ARCCS_FAILED) for an invalid schedule; 11 (ARCCS_NOT_EXIST) when there is no further
// execution. On 6 and 11 the time is 0. Thread-safe.
int32_t ArcDate_GetNextRDScheduleTime(ArcDateType current_time, ArcDateType* next_scheduled_time,
                                      const ArcRDSchedule* schedule);

#endif  // VEK_INC_ARCDATE_H_
