// The cache-maintenance entries in memory (rows_cachemaint.cc) that the cache store's own
// maintenance entries hand over to while the tests' seam has the database answer from memory
// (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_CACHEMAINT_H_
#define VEK_SADB_MEMORY_CACHEMAINT_H_

#include "arcsm.h"

namespace vek::sadb::memory {

ArcSM CacheMigrate(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, char* group,
                   char* name, ArcNid* pri_nid, ArcNid* sec_nid, ArcDateType* obj_date);
ArcSM CacheMigrateCommit(ArcServer* srvr, ArcSMInitHandle* init, const char* group,
                         const char* name, ArcNid pri_nid, ArcNid sec_nid, ArcDateType obj_date,
                         int32_t commit);
ArcSM CacheExpire(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, int32_t min_percent,
                  int32_t max_percent, char* group, char* name, ArcDateType* obj_date);
ArcSM CacheExpireCommit(ArcServer* srvr, ArcSMInitHandle* init);
ArcSM CacheValidate(ArcServer* srvr, ArcSMInitHandle* init, char* group);
ArcSM CacheValidateFailed(ArcServer* srvr, ArcSMInitHandle* init, const char* group);
ArcSM CacheStatistics(ArcServer* srvr, ArcSMInitHandle* init, int32_t report,
                      int32_t max_threshold);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_CACHEMAINT_H_
