// A recording double of the cache (ArcCACHE_) and volume (ArcSMS_) back ends, linked in place
// of the local archive's stores: each call is recorded by name, and a test sets what each
// back end answers and which objects it holds. Cache maintenance answers from the least
// layer's rows in memory (vek::sadb::testing::SetCacheMaintRows).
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
  // The archive positions the volume store's query answers, by "group/name"; an object
  // neither here nor in `volume` is not found unless query_finds_all.
  std::map<std::string, ArcSMQueryOrder> positions;
  bool query_finds_all = true;
  // What the volume store answers when asked whether it lends one handle to many retrievals.
  ArcSM sms_support = ARCSM_FAILED;
};

Script& Get();
std::vector<std::string>& Calls();
// The name of the server record each call of Calls() came on (same positions), so that a test
// counts the requests each server made; empty where the call names no server.
std::vector<std::string>& CallServers();
void Reset();

}  // namespace smdouble

#endif  // VEK_TESTS_CS_SM_DOUBLE_H_
