// Helpers of the date tests: a fixed time zone for one test, and instants built by the C
// library's own conversions, which serve as the oracle.
#ifndef VEK_TESTS_DATE_DATE_TESTING_H_
#define VEK_TESTS_DATE_DATE_TESTING_H_

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "scoped_env.h"

namespace vek::date::testing {

// Sets TZ for the life of the object and restores the previous value afterwards; the C
// library rereads the zone at both ends.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) : tz_("TZ", zone) { tzset(); }

 private:
  struct Rezone {
    ~Rezone() { tzset(); }
  };
  Rezone rezone_;  // declared first, so destroyed after tz_ has put TZ back
  ScopedEnv tz_;
};

inline std::tm Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

// Seconds of a UTC date and time; also the wall-clock ('C') value of that local time.
inline int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm = Fields(year, month, day, hour, minute, second);
  return static_cast<int64_t>(timegm(&tm));
}

// Seconds of a local date and time in the zone in force.
inline int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm = Fields(year, month, day, hour, minute, second);
  return static_cast<int64_t>(mktime(&tm));
}

// Day number of a date, 1970-01-01 being 1.
inline int64_t Day(int year, int month, int day) { return Utc(year, month, day) / 86400 + 1; }

}  // namespace vek::date::testing

#endif  // VEK_TESTS_DATE_DATE_TESTING_H_
