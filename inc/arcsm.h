// The two object stores of a local server that the storage-manager client calls: the cache
// store (ArcCACHE_), a directory tree in which objects are stored, queried and read back,
// and the volume store (ArcSMS_), which reads objects from the server's volume directories
// ("drives") once the right volume is in place. Both answer ArcSM codes. An object is named
// by its group (the application group's agid_name) and its object name, each one path
// component: empty names, names holding "/" or starting with "." give ARCSM_FAILED before
// any file is touched.
#ifndef VEK_INC_ARCSM_H_
#define VEK_INC_ARCSM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arcrecs.h"

enum ArcSM : int32_t {
  ARCSM_OKAY = 0,
  ARCSM_CANCEL = 1,
  ARCSM_FAILED = 2,
  ARCSM_EXISTS = 3,
  ARCSM_NOT_EXIST = 4,
  ARCSM_NOT_AVAILABLE = 5,
};

// Kind of archive node, handed to ArcSMS_Init.
enum ArcSMType : int32_t {
  ARCSM_TYPE_BREKT = 0,
  ARCSM_TYPE_KELT = 1,
  ARCSM_TYPE_V2 = 2,
  ARCSM_TYPE_BRUSK = 3,
  ARCSM_TYPE_UNKNOWN = 4,
};

using ArcSMSSupport = int32_t;
// The volume store can lend one open handle to many retrievals on one node.
inline constexpr ArcSMSSupport ARCSMS_SUPPORT_MULTI_RETRIEVE = 1;

// An object's archive position as the volume store reports it.
struct ArcSMQueryOrder {
  uint32_t ul1;
  uint32_t ul2;
  uint32_t ul3;
  uint32_t ul4;
  uint32_t ul5;
};

// The process part of a request's stores and the part of one object operation; each store
// fills its own half.
struct ArcSMStartupHandle {
  void* cacheHndl;
  void* smsHndl;
};
struct ArcSMInitHandle {
  void* cacheHndl;
  void* smsHndl;
};

struct ArcCacheStartupHandle {
  std::string cacheName;  // the cache directory
};
struct ArcCacheInitHandle {
  ArcCacheStartupHandle* startup;
};
struct ArcSMSStartupHandle {
  std::vector<std::string> driveList;  // each ending in "/"
};
struct ArcSMSInitHandle {
  ArcSMSStartupHandle* startup;
  std::string setName;  // the storage set name
  std::string volName;  // the volume number as text
};

// ---- Cache store -----------------------------------------------------------------------

// Finds the cache directory: CACHE_NAME of the server's section of vek.ini, else PATHS VEK
// and "/set", else the first DIRECTORY entry of the server's configuration; then "/" and
// the archive's volume label when it has one. ARCSM_NOT_AVAILABLE when there is none: the
// server then has no cache.
ArcSM ArcCACHE_Startup(ArcServer* srvr, ArcSMStartupHandle* startup, const char* server_name);
ArcSM ArcCACHE_Shutdown(ArcServer* srvr, ArcSMStartupHandle* startup);
ArcSM ArcCACHE_Init(ArcServer* srvr, ArcSMStartupHandle* startup, ArcSMInitHandle* init);
ArcSM ArcCACHE_Term(ArcServer* srvr, ArcSMInitHandle* init);

// ARCSM_OKAY when the object's file exists (*migrate, when given: 1 when its owner may write
// it), else ARCSM_NOT_EXIST.
ArcSM ArcCACHE_Query(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                     const char* obj_info, uint32_t offset, uint32_t length, int* migrate);

// Reads the window of `*length` bytes (0: to the end) from `offset`, at most 524287 bytes a
// call: into *buf, at most `buf_len` bytes, when the caller gives a buffer, else into one
// allocated with std::malloc that the caller frees. Sets *length to the bytes read and *done
// when the wanted window was read whole. ARCSM_NOT_EXIST when the object is not there.
ArcSM ArcCACHE_Retrieve(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                        const char* obj_info, char** buf, uint32_t buf_len, uint32_t offset,
                        uint32_t* length, int* done);

// Writes the object's file (mode 0660, missing directories 0750); the dates, nodes and flag
// are not kept.
ArcSM ArcCACHE_Store(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                     const char* data, uint32_t data_len, ArcDateType expire_date,
                     ArcDateType migrate_date, ArcNid pri_nid, ArcNid sec_nid, int appendable);

// Removes the one named object's file and the directories that leaves empty; *count (when
// given) 1, or 0 when it was not there. A name pattern (holding "*") deletes nothing: 0.
ArcSM ArcCACHE_Delete(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                      uint32_t* count);

// Not kept by a local cache: ARCSM_FAILED.
// Opens the cached object for an append and reports its dates, nodes and size; a local cache
// keeps no open object: ARCSM_NOT_EXIST. The commit appends `data` (null: releases the object
// held), ARCSM_FAILED for a local cache.
ArcSM ArcCACHE_StoreAppend(ArcServer* srvr, ArcSMInitHandle* init, const char* group,
                           const char* name, ArcDateType* expire_date, ArcDateType* migrate_date,
                           ArcNid* pri_nid, ArcNid* sec_nid, uint32_t* size);
ArcSM ArcCACHE_StoreAppendCommit(ArcServer* srvr, ArcSMInitHandle* init, const char* data,
                                 uint32_t data_len);

// Cache maintenance. A local cache keeps no migration or expiry lists: each answers
// ARCSM_FAILED (the tests' seam has them answer from rows in memory). `group` receives the
// object's group (agid_name, at most 8 characters and a terminator) and `name` its object
// name (at most 11 and a terminator).
// The next object due to migrate by `date`: its group, name, nodes and migration date;
// ARCSM_NOT_EXIST when there are no more.
ArcSM ArcCACHE_Migrate(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, char* group,
                       char* name, ArcNid* pri_nid, ArcNid* sec_nid, ArcDateType* obj_date);
// Reserves (`commit` 0) or completes (1) the migration of one object.
ArcSM ArcCACHE_MigrateCommit(ArcServer* srvr, ArcSMInitHandle* init, const char* group,
                             const char* name, ArcNid pri_nid, ArcNid sec_nid, ArcDateType obj_date,
                             int32_t commit);
// The next object to expire by `date` within the fill limits; ARCSM_NOT_EXIST at the end.
// The commit removes the object the last call handed out.
ArcSM ArcCACHE_Expire(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, int32_t min_percent,
                      int32_t max_percent, char* group, char* name, ArcDateType* obj_date);
ArcSM ArcCACHE_ExpireCommit(ArcServer* srvr, ArcSMInitHandle* init);
// The next object group of the cache; ARCSM_NOT_EXIST at the end. ValidateFailed reports a
// group that no application group owns.
ArcSM ArcCACHE_Validate(ArcServer* srvr, ArcSMInitHandle* init, char* group);
ArcSM ArcCACHE_ValidateFailed(ArcServer* srvr, ArcSMInitHandle* init, const char* group);
// The cache's fill statistics; `report` non-zero writes them out.
ArcSM ArcCACHE_Statistics(ArcServer* srvr, ArcSMInitHandle* init, int32_t report,
                          int32_t max_threshold);

// ---- Volume store ----------------------------------------------------------------------

// The drives are the DIRECTORY entries of the server's configuration; sets the process
// file-creation mask to 007. ARCSM_NOT_AVAILABLE when there is none.
ArcSM ArcSMS_Startup(ArcServer* srvr, ArcSMStartupHandle* startup, const char* server_name);
ArcSM ArcSMS_Shutdown(ArcServer* srvr, ArcSMStartupHandle* startup);
// The set name is the node name's text after its first "."; the volume is the node logon.
ArcSM ArcSMS_Init(ArcServer* srvr, ArcSMStartupHandle* startup, ArcSMInitHandle* init,
                  ArcSMType type, const char* user, const char* node_name, const char* node_logon,
                  const char* node_password);
ArcSM ArcSMS_Term(ArcServer* srvr, ArcSMInitHandle* init);
// Zeroes *qorder and puts the volume number into ul1; ARCSM_OKAY.
ArcSM ArcSMS_Query(ArcServer* srvr, ArcSMInitHandle* init, const char* ag_name, const char* group,
                   const char* name, const char* obj_info, uint32_t offset, uint32_t length,
                   int ignore, ArcSMQueryOrder* qorder);
// As ArcCACHE_Retrieve, from the drive of the volume (the only drive, else the drive of
// that number, the second when the number passes the count) once the drive check passes;
// a file that does not open gives ARCSM_FAILED, and nothing is reported.
ArcSM ArcSMS_Retrieve(ArcServer* srvr, ArcSMInitHandle* init, const char* ag_name,
                      const char* group, const char* name, const char* obj_info, char** buf,
                      uint32_t buf_len, uint32_t offset, uint32_t* length, int* done);
ArcSM ArcSMS_Delete(ArcServer* srvr, ArcSMInitHandle* init, const char* ag_name, const char* group,
                    const char* name, uint32_t* count);
// The volume store is read-only and retrieves one object at a time: ARCSM_FAILED.
ArcSM ArcSMS_Store(ArcServer* srvr, ArcSMInitHandle* init, const char* ag_name, const char* group,
                   const char* name, const char* data, uint32_t data_len);
ArcSM ArcSMS_Support(ArcServer* srvr, void* sms_hndl, ArcSMSSupport support);

// ARCSM_OKAY when the label file "volume" of `drive` starts with `set_name` and lists
// `vol_name`; otherwise asks the server's local message handler to mount the volume: its
// 0 gives ARCSM_NOT_EXIST (check again), anything else ARCSM_CANCEL; without a handler
// ARCSM_FAILED.
ArcSM ArcSMSPri_CheckDrive(ArcServer* srvr, const char* drive, const char* set_name,
                           const char* vol_name);

#endif  // VEK_INC_ARCSM_H_
