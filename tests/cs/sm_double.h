// A recording double of the cache (ArcCACHE_) and volume (ArcSMS_) back ends, linked in place
// of the local archive's stores: each call is recorded by name, and a test sets what each
// back end answers and which objects it holds.
#ifndef VEK_TESTS_CS_SM_DOUBLE_H_
#define VEK_TESTS_CS_SM_DOUBLE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "arcsm.h"

namespace smdouble {

struct Script {
  ArcSM cache_startup = ARCSM_OKAY;
  ArcSM sms_startup = ARCSM_OKAY;
  ArcSM cache_store = ARCSM_OKAY;
  ArcSM sms_store = ARCSM_OKAY;
  ArcSM store_append = ARCSM_NOT_EXIST;
  // The cached object an append finds.
  ArcDateType append_expiry = 0;
  ArcDateType append_migration = 0;
  ArcNid append_pri = 0;
  ArcNid append_sec = 0;
  uint32_t append_size = 0;
  // Objects by "group/name": the cache's and the volume store's.
  std::map<std::string, std::string> cache;
  std::map<std::string, std::string> volume;
  // Answer with the whole object whatever window is asked (as some nodes do).
  bool whole_answers = false;
};

Script& Get();
std::vector<std::string>& Calls();
void Reset();

}  // namespace smdouble

#endif  // VEK_TESTS_CS_SM_DOUBLE_H_
