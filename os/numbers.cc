// Time, 64-bit numbers and the random number.
#include <cstdlib>
#include <ctime>

#include "arcos.h"

int ArcOS_ftime(vekos_timeb* tp) {
  // What ftime does on this platform, without its deprecated interface: the time zone and
  // daylight fields are no longer filled by the C library and stay 0.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tp->time = now.tv_sec;
  tp->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
  tp->timezone = 0;
  tp->dstflag = 0;
  return 0;
}

ArcBigInt ArcOS_atol64(const char* str) { return ArcOS_strtol64(str, nullptr, 10); }

ArcBigInt ArcOS_strtol64(const char* str, char** endptr, int base) {
  return static_cast<ArcBigInt>(std::strtoll(str, endptr, base));
}

int ArcOS_RandomNumber() {
  // A per-call seed keeps the generator free of shared state.
  auto seed = static_cast<unsigned int>(std::time(nullptr));
  return rand_r(&seed);
}
