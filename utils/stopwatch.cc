// Stopwatch for timing requests.
#include "arcutil.h"

// Stores a start time in the caller's record, then returns the seconds elapsed since.
void ArcUTIL_StartTime(ArcUtilTimeVal* t) {
  if (t == nullptr) return;
  *t = ArcUtilTimeVal{};
  ArcOS_ftime(t);
}

double ArcUTIL_StopTime(const ArcUtilTimeVal* t) {
  if (t == nullptr) return 0.0;
  ArcUtilTimeVal now{};
  ArcOS_ftime(&now);
  // From 10 s 900 ms to 12 s 100 ms: 2000 + 100 - 900 = 1200 ms.
  const int64_t ms = (static_cast<int64_t>(now.time) - static_cast<int64_t>(t->time)) * 1000 +
                     static_cast<int64_t>(now.millitm) - static_cast<int64_t>(t->millitm);
  return static_cast<double>(ms) / 1000.0;
}
