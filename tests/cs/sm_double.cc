// The recording double of the cache and volume back ends (see sm_double.h).
#include "sm_double.h"

#include <cstdlib>
#include <cstring>

#include "arcrecs.h"
#include "memory_cachemaint.h"

namespace smdouble {

// Answers the cache and volume calls from memory, so that code above them can be tested without
// real storage. Most calls append a line to a shared log and then answer from the script, which
// holds both the results to return and the stored objects, keyed as group/name. The maintenance
// calls instead go to rows kept elsewhere in memory and leave no line. Script and logs are
// function-local statics shared by the whole process, so a test has to call Reset before it sets
// up its own script, or it sees the state of the one before.
Script& Get() {
  static Script s;
  return s;
}
std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}
std::vector<std::string>& CallServers() {
  static std::vector<std::string> c;
  return c;
}
// Assigns a new script into the existing object, so references obtained earlier from Get() stay
// valid but now show the defaults. Stored objects go with it.
void Reset() {
  Get() = Script{};
  Calls().clear();
  CallServers().clear();
}

}  // namespace smdouble

namespace {

// Only the addresses of these two are used, as handles that are not null; their values are never
// read.
int cache_token = 0;
int sms_token = 0;

// Pushes to both lists each time, so an index in Calls() and the same index in CallServers()
// describe one call. Calls that pass no server get an empty name there.
void Note(const std::string& s, const ArcServer* srvr = nullptr) {
  smdouble::Calls().push_back(s);
  smdouble::CallServers().push_back(srvr != nullptr ? srvr->name : "");
}

// Copies a range of a stored object into a malloc'd buffer that the caller must free. `length` is
// the wanted size going in and the given size coming out, with 0 meaning the rest. For a 10-byte
// object, offset 4 and length 0 give 6 bytes; offset 8 and length 5 give 2; offset 10 gives 0
// bytes and still a buffer of one byte, as malloc(0) may return null. On failure the outputs are
// left untouched, and `missing` lets each back end name its own code for an absent object.
ArcSM Read(const std::map<std::string, std::string>& objects, const std::string& key, char** buf,
           uint32_t offset, uint32_t* length, int* done, ArcSM missing) {
  auto it = objects.find(key);
  if (it == objects.end()) return missing;
  const std::string& data = it->second;
  size_t from = offset;
  size_t n = *length;
  // Plays a back end that ignores the requested range: the caller gets the object from its first
  // byte, possibly more than it asked for.
  if (smdouble::Get().whole_answers) {
    from = 0;
    n = data.size();
  } else {
    // Has to come before the subtraction below, which would wrap to a huge size for an offset past
    // the end.
    if (from > data.size()) return ARCSM_FAILED;
    if (n == 0 || from + n > data.size()) n = data.size() - from;
  }
  *buf = static_cast<char*>(std::malloc(n > 0 ? n : 1));
  std::memcpy(*buf, data.data() + from, n);
  *length = static_cast<uint32_t>(n);
  *done = 1;
  return ARCSM_OKAY;
}

}  // namespace

// The handle is set only when the script lets the startup succeed, so after a scripted failure the
// caller's handle is as it was before.
ArcSM ArcCACHE_Startup(ArcServer* srvr, ArcSMStartupHandle* startup, const char*) {
  Note("CACHE_Startup", srvr);
  if (smdouble::Get().cache_startup == ARCSM_OKAY) startup->cacheHndl = &cache_token;
  return smdouble::Get().cache_startup;
}
ArcSM ArcCACHE_Shutdown(ArcServer*, ArcSMStartupHandle* startup) {
  Note("CACHE_Shutdown");
  startup->cacheHndl = nullptr;
  return ARCSM_OKAY;
}
ArcSM ArcCACHE_Init(ArcServer*, ArcSMStartupHandle*, ArcSMInitHandle* init) {
  Note("CACHE_Init");
  init->cacheHndl = &cache_token;
  return ARCSM_OKAY;
}
ArcSM ArcCACHE_Term(ArcServer*, ArcSMInitHandle* init) {
  Note("CACHE_Term");
  init->cacheHndl = nullptr;
  return ARCSM_OKAY;
}
// Objects a test puts straight into the script's cache count as present, the same as those stored
// through ArcCACHE_Store. Migration is never reported as needed.
ArcSM ArcCACHE_Query(ArcServer*, ArcSMInitHandle*, const char* group, const char* name, const char*,
                     uint32_t, uint32_t, int* migrate) {
  Note(std::string("CACHE_Query ") + group + "/" + name);
  if (migrate != nullptr) *migrate = 0;
  return smdouble::Get().cache.count(std::string(group) + "/" + name) != 0 ? ARCSM_OKAY
                                                                           : ARCSM_NOT_EXIST;
}
ArcSM ArcCACHE_Retrieve(ArcServer* srvr, ArcSMInitHandle*, const char* group, const char* name,
                        const char*, char** buf, uint32_t, uint32_t offset, uint32_t* length,
                        int* done) {
  Note(std::string("CACHE_Retrieve ") + group + "/" + name, srvr);
  return Read(smdouble::Get().cache, std::string(group) + "/" + name, buf, offset, length, done,
              ARCSM_NOT_EXIST);
}
// The call is logged with its dates, nodes and append flag before the scripted result is looked
// at, so a refused store still shows in the log but leaves the cache unchanged. The data is copied
// by length and may contain zero bytes.
ArcSM ArcCACHE_Store(ArcServer*, ArcSMInitHandle*, const char* group, const char* name,
                     const char* data, uint32_t data_len, ArcDateType expiry, ArcDateType migration,
                     ArcNid pri, ArcNid sec, int appendable) {
  Note(std::string("CACHE_Store ") + group + "/" + name + " exp=" + std::to_string(expiry) +
       " mig=" + std::to_string(migration) + " nodes=" + std::to_string(pri) + "," +
       std::to_string(sec) + " app=" + std::to_string(appendable));
  if (smdouble::Get().cache_store == ARCSM_OKAY)
    smdouble::Get().cache[std::string(group) + "/" + name] = std::string(data, data_len);
  return smdouble::Get().cache_store;
}
// Succeeds even when there is nothing to delete; the count, 1 or 0, is what tells the caller
// whether an object was there.
ArcSM ArcCACHE_Delete(ArcServer*, ArcSMInitHandle*, const char* group, const char* name,
                      uint32_t* count) {
  Note(std::string("CACHE_Delete ") + group + "/" + name);
  const size_t n = smdouble::Get().cache.erase(std::string(group) + "/" + name);
  if (count != nullptr) *count = static_cast<uint32_t>(n);
  return ARCSM_OKAY;
}
// The outputs are filled from the script whatever result is returned, so a test can pair a failure
// with any values. None of the pointers may be null.
ArcSM ArcCACHE_StoreAppend(ArcServer*, ArcSMInitHandle*, const char* group, const char* name,
                           ArcDateType* expiry, ArcDateType* migration, ArcNid* pri, ArcNid* sec,
                           uint32_t* size) {
  Note(std::string("CACHE_StoreAppend ") + group + "/" + name);
  const smdouble::Script& s = smdouble::Get();
  *expiry = s.append_expiry;
  *migration = s.append_migration;
  *pri = s.append_pri;
  *sec = s.append_sec;
  *size = s.append_size;
  return s.store_append;
}
// Null data is logged as a release and other data with its text, so a test can tell the two apart.
// Nothing is added to the cached object here.
ArcSM ArcCACHE_StoreAppendCommit(ArcServer*, ArcSMInitHandle*, const char* data,
                                 uint32_t data_len) {
  Note(data == nullptr ? "CACHE_StoreAppendCommit release"
                       : "CACHE_StoreAppendCommit " + std::string(data, data_len));
  return ARCSM_OKAY;
}
// Cache maintenance answers from the least layer's rows in memory (sadb_rows.h).
ArcSM ArcCACHE_Expire(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, int32_t min_percent,
                      int32_t max_percent, char* group, char* name, ArcDateType* obj_date) {
  // Passed on without a log line, like the other maintenance calls below, so a test has to check
  // their effect on the rows and not in Calls().
  return vek::sadb::memory::CacheExpire(srvr, init, date, min_percent, max_percent, group, name,
                                        obj_date);
}
ArcSM ArcCACHE_ExpireCommit(ArcServer* srvr, ArcSMInitHandle* init) {
  return vek::sadb::memory::CacheExpireCommit(srvr, init);
}
ArcSM ArcCACHE_Migrate(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, char* group,
                       char* name, ArcNid* pri_nid, ArcNid* sec_nid, ArcDateType* obj_date) {
  return vek::sadb::memory::CacheMigrate(srvr, init, date, group, name, pri_nid, sec_nid, obj_date);
}
ArcSM ArcCACHE_MigrateCommit(ArcServer* srvr, ArcSMInitHandle* init, const char* group,
                             const char* name, ArcNid pri_nid, ArcNid sec_nid, ArcDateType obj_date,
                             int32_t commit) {
  return vek::sadb::memory::CacheMigrateCommit(srvr, init, group, name, pri_nid, sec_nid, obj_date,
                                               commit);
}
ArcSM ArcCACHE_Statistics(ArcServer* srvr, ArcSMInitHandle* init, int32_t report,
                          int32_t max_threshold) {
  return vek::sadb::memory::CacheStatistics(srvr, init, report, max_threshold);
}
ArcSM ArcCACHE_Validate(ArcServer* srvr, ArcSMInitHandle* init, char* group) {
  return vek::sadb::memory::CacheValidate(srvr, init, group);
}
ArcSM ArcCACHE_ValidateFailed(ArcServer* srvr, ArcSMInitHandle* init, const char* group) {
  return vek::sadb::memory::CacheValidateFailed(srvr, init, group);
}

ArcSM ArcSMS_Startup(ArcServer*, ArcSMStartupHandle* startup, const char*) {
  Note("SMS_Startup");
  if (smdouble::Get().sms_startup == ARCSM_OKAY) startup->smsHndl = &sms_token;
  return smdouble::Get().sms_startup;
}
ArcSM ArcSMS_Shutdown(ArcServer*, ArcSMStartupHandle* startup) {
  Note("SMS_Shutdown");
  startup->smsHndl = nullptr;
  return ARCSM_OKAY;
}
// The node name and the type's number go into the log, so a test can see which node was opened.
// The name must not be null, as it is joined to a string.
ArcSM ArcSMS_Init(ArcServer* srvr, ArcSMStartupHandle*, ArcSMInitHandle* init, ArcSMType type,
                  const char*, const char* node_name, const char*, const char*) {
  Note(std::string("SMS_Init ") + node_name + " type=" + std::to_string(type), srvr);
  init->smsHndl = &sms_token;
  return ARCSM_OKAY;
}
ArcSM ArcSMS_Term(ArcServer*, ArcSMInitHandle* init) {
  Note("SMS_Term");
  init->smsHndl = nullptr;
  return ARCSM_OKAY;
}
// An object is found if it has a scripted position, is in the volume, or the script says every
// query succeeds. The order is blanked first, so an object without a position yields a default
// order and not the caller's old content. A position alone is enough here, while a retrieve needs
// the data in the volume.
ArcSM ArcSMS_Query(ArcServer*, ArcSMInitHandle*, const char*, const char* group, const char* name,
                   const char*, uint32_t, uint32_t, int, ArcSMQueryOrder* qorder) {
  const std::string key = std::string(group) + "/" + name;
  Note("SMS_Query " + key);
  if (qorder != nullptr) *qorder = ArcSMQueryOrder{};
  const auto& positions = smdouble::Get().positions;
  auto it = positions.find(key);
  if (it != positions.end() && qorder != nullptr) *qorder = it->second;
  if (it == positions.end() && smdouble::Get().volume.count(key) == 0 &&
      !smdouble::Get().query_finds_all)
    return ARCSM_NOT_EXIST;
  return ARCSM_OKAY;
}
// An object missing from the volume is reported as ARCSM_FAILED, where the cache answers
// ARCSM_NOT_EXIST.
ArcSM ArcSMS_Retrieve(ArcServer* srvr, ArcSMInitHandle*, const char*, const char* group,
                      const char* name, const char*, char** buf, uint32_t, uint32_t offset,
                      uint32_t* length, int* done) {
  Note(std::string("SMS_Retrieve ") + group + "/" + name, srvr);
  return Read(smdouble::Get().volume, std::string(group) + "/" + name, buf, offset, length, done,
              ARCSM_FAILED);
}
// Only logs the call: the volume keeps the object and the count is 0, so a later retrieve still
// finds it.
ArcSM ArcSMS_Delete(ArcServer*, ArcSMInitHandle*, const char*, const char* group, const char* name,
                    uint32_t* count) {
  Note(std::string("SMS_Delete ") + group + "/" + name);
  if (count != nullptr) *count = 0;
  return ARCSM_OKAY;
}
// As with the cache, a store that the script refuses is logged but does not change the volume.
ArcSM ArcSMS_Store(ArcServer*, ArcSMInitHandle*, const char*, const char* group, const char* name,
                   const char* data, uint32_t data_len) {
  Note(std::string("SMS_Store ") + group + "/" + name);
  if (smdouble::Get().sms_store == ARCSM_OKAY)
    smdouble::Get().volume[std::string(group) + "/" + name] = std::string(data, data_len);
  return smdouble::Get().sms_store;
}
ArcSM ArcSMS_Support(ArcServer*, void*, ArcSMSSupport support) {
  Note("SMS_Support " + std::to_string(support));
  return smdouble::Get().sms_support;
}
// This and the next function answer success without a log line; the version buffer is not written.
ArcSM ArcSMSPri_CheckDrive(ArcServer*, const char*, const char*, const char*) { return ARCSM_OKAY; }
ArcCS ArcSMS_GetSMSVersion(ArcServer*, char*) { return ARCCS_OKAY; }
