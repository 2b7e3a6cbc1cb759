// Local archive database: the archive a local server keeps in this process. The request
// layer brackets every unit of work with ArcDB_Init and ArcDB_Term, between ArcDB_Startup and
// ArcDB_Shutdown of the request bracket; queries fill the caller's record with the first
// matching row and the matching Next call with the next one, ARCCS_NOT_EXIST after the last
// (one query at a time in the process). Results are ArcCS codes.
//
// One process serves an archive directory at a time, and one local request runs at a time
// per process: ArcDB_Startup takes an exclusive lock on the archive's table directory that
// the last ArcDB_Shutdown gives back. Until their tables are read here, the users, groups
// and system parameters are rows held in memory.
#ifndef VEK_INC_ARCDB_H_
#define VEK_INC_ARCDB_H_

#include <cstdint>

#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcrecs_rd.h"

// Opens the local archive of `server`: the first entry of DIRECTORY in its configuration
// is the base directory, whose "table" directory it locks (waiting, while the request is
// not cancelled, for another process to give it back). A start for a second server record
// of the archive already open in this process shares it; a start for another archive
// meanwhile fails. 0, ARCCS_CANCEL, or ARCCS_FAILED (no DIRECTORY, no table directory, no
// CODEPAGE, a volume that is not there).
ArcCS ArcDB_Startup(ArcServer* server);
// Closes it for `server`; the last shutdown of the process frees the names and gives back
// the lock. 0.
ArcCS ArcDB_Shutdown(ArcServer* server);

// Begins a unit of work: takes the server's message handler, checks the archive volume,
// builds the directory and table names once per start and clears the cancel flag (0,
// ARCCS_CANCEL or ARCCS_FAILED); ArcDB_Term ends it and returns `rc` unchanged.
ArcCS ArcDB_Init(ArcServer* server);
ArcCS ArcDB_Term(ArcServer* server, ArcCS rc);

// Sets (non-zero) or clears the cancel flag that long database operations test. Callable
// from any thread.
void ArcDB_Cancel(ArcServer* server, int32_t set);

// Nothing to commit locally (nothing done in a unit is undone either): returns `rc` unchanged;
// `file` and `line` name the caller.
ArcCS ArcDB_Commit(ArcServer* server, ArcCS rc, const char* file, int32_t line);

// No effect; 0.
int32_t ArcDB_FSInit(int32_t argc, char** argv);
int32_t ArcDB_FSTerm();

// Counters of the system table: the shared id sequence "ID", "CDID", the storage-node ids
// "NID" (16 bits, wrapping) and the application-group table names "NAME". Each hands out
// the stored value and stores the next; the out value stays 0 when the write fails.
// ARCCS_FAILED for a missing counter (and for a NAME of only 'Z's, which writes nothing).
ArcCS ArcDB_GetNextAgid(ArcServer* server, ArcAgid* agid);
ArcCS ArcDB_GetNextAid(ArcServer* server, ArcAid* aid);
ArcCS ArcDB_GetNextFid(ArcServer* server, ArcFid* fid);
ArcCS ArcDB_GetNextPid(ArcServer* server, ArcPid* pid);
ArcCS ArcDB_GetNextSid(ArcServer* server, ArcSid* sid);
ArcCS ArcDB_GetNextCDId(ArcServer* server, ArcCDid* cdid);
ArcCS ArcDB_GetNextNid(ArcServer* server, ArcNid* nid);
ArcCS ArcDB_GetNextAgName(ArcServer* server, char* name);  // at least 9 bytes

// Counters of an application group in the group table: the load name ("%ld" and the
// three-letter suffix; at least 12 bytes), the resource-group and the segment numbers.
ArcCS ArcDB_GetNextAgLoadId(ArcServer* server, ArcAgid agid, char* name);
ArcCS ArcDB_GetNextAgRid(ArcServer* server, ArcAgid agid, ArcRid* rid);
ArcCS ArcDB_GetNextAgSegId(ArcServer* server, ArcAgid agid, int32_t* seg_id);

// Writes `value` under `entry` of `section` in the table file `file` in double quotes (a
// value already quoted as it is, an empty one empty, a null one deletes the entry) and
// reads it back: ARCCS_OKAY, ARCCS_FAILED when the write fails, ARCCS_READ_ONLY when the
// file does not hold the value afterwards.
ArcCS CheckWritePrivateProfileString(const char* section, const char* entry, const char* value,
                                     const char* file);

// Right after a create or open failed with ENOENT, creates the missing directories of
// `path` (not its last component) with mode 0750; returns how many it created.
int makeDirs(const char* path);

// A local database names no code page of its own: stores 0 in *cp (not the archive's
// CODEPAGE); 0.
ArcCS ArcDB_GetCodePage(ArcServer* server, uint32_t* cp);

// The database product level: writes nothing, ARCCS_FAILED.
ArcCS ArcDB_GetDBMSVersion(ArcServer* server, char* version);

// The storage-manager product level: writes nothing, 0.
ArcCS ArcSMS_GetSMSVersion(ArcServer* server, char* version);

// Users. `type` 2: the user whose user id is `uids`; otherwise the users of group `gids`
// (all users when null), restricted by `uids` when given. Fills `user` with the first;
// ARCCS_NOT_EXIST when none, ARCCS_FAILED without a record.
ArcCS ArcDB_UserQuery(ArcServer* server, const char* uids, const char* gids, int32_t type,
                      ArcUser* user);
ArcCS ArcDB_UserQueryNext(ArcServer* server, ArcUser* user);

// Groups: without `gids` the groups of user `uid` (or of the user named by `uids`), or all
// groups when neither is given; with a quoted name in `gids` that group. ARCCS_NOT_EXIST
// when none.
ArcCS ArcDB_GroupQuery(ArcServer* server, const char* gids, const char* uids, ArcId uid,
                       ArcGroup* group);
ArcCS ArcDB_GroupQueryNext(ArcServer* server, ArcGroup* group);

// The system parameters into *system; ARCCS_FAILED when none are stored.
ArcCS ArcDB_SystemGetInfo(ArcServer* server, ArcSystem* system);

// ---- Kinds a local archive does not keep: fixed answers, nothing read or written -------------

// Loads: an addition and a deletion succeed, a listing is empty.
ArcCS ArcDB_LoadAdd(ArcServer* server, ArcLoad* load);
ArcCS ArcDB_LoadDelete(ArcServer* server, int32_t count, ArcLoad* loads);
ArcCS ArcDB_LoadQuery(ArcServer* server, ArcAgid agid, ArcDateType exp_date, ArcLoad* load);
ArcCS ArcDB_LoadQueryNext(ArcServer* server, ArcLoad* load);

// Printers and printer options: additions fail, deletions and listings find nothing.
// ---- Administration: user and group changes, permission entries, printers, system record,
// counters, storage sets and nodes -------------------------------------------------------

// Write one user row (add: ARCCS_EXISTS when the user exists; update: ARCCS_NOT_EXIST when
// missing). Delete removes the user from its groups and deletes the row.
ArcCS ArcDB_UserAdd(ArcServer* server, ArcUser* user);
ArcCS ArcDB_UserUpdate(ArcServer* server, ArcUser* user);
ArcCS ArcDB_UserDelete(ArcServer* server, ArcUser* user);
// Memberships: ARCCS_EXISTS when it exists already / ARCCS_FAILED on failure.
ArcCS ArcDB_UserAddToGroup(ArcServer* server, ArcUser* user, ArcGroup* group);
ArcCS ArcDB_UserDeleteFromGroup(ArcServer* server, ArcUser* user, ArcGroup* group);
// Group rows; delete removes every member first.
ArcCS ArcDB_GroupAdd(ArcServer* server, ArcGroup* group);
ArcCS ArcDB_GroupUpdate(ArcServer* server, ArcGroup* group);
ArcCS ArcDB_GroupDelete(ArcServer* server, ArcGroup* group);

// The permission entries of users and groups over users: the local archive keeps none
// (add, update and delete write nothing and give 0; the query finds nothing).
ArcCS ArcDB_UserGroupIdAdd(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdUpdate(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdDelete(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdQuery(ArcServer* server, ArcId id, const char* owner_ids, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdQueryNext(ArcServer* server, ArcUsrGrpId* ugid);

// Printers, their permission entries and stored print options. `ids` is a security-id text
// ("= 5" or "IN (5, 80001)"); null means all. A local archive has no printers.
ArcCS ArcDB_PrinterAdd(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterUpdate(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterDelete(ArcServer* server, ArcPid pid);
ArcCS ArcDB_PrinterQuery(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterQueryNext(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterIdAdd(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS ArcDB_PrinterIdDelete(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS ArcDB_PrinterIdQuery(ArcServer* server, ArcPrinter* prt, const char* ids, ArcId* id);
ArcCS ArcDB_PrinterIdQueryNext(ArcServer* server, ArcId* id);
ArcCS ArcDB_PrinterOptionsAdd(ArcServer* server, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer* server, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsDelete(ArcServer* server, ArcId id, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsQuery(ArcServer* server, const char* ids, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer* server, ArcPrinterOptions* opts);
ArcCS ArcDB_ApplDeletePrinter(ArcServer* server, ArcPid pid);

// Report distribution: ARCCS_FAILED throughout (the local archive keeps no definitions).
ArcCS ArcDB_BannerAdd(ArcServer* server, ArcRDBanner* banner);
ArcCS ArcDB_BannerUpdate(ArcServer* server, ArcRDBanner* banner);
ArcCS ArcDB_BannerDelete(ArcServer* server, ArcBanId ban_id);
ArcCS ArcDB_BannerQuery(ArcServer* server, ArcBanId ban_id, ArcBundId bun_id, ArcRDBanner* banner);
ArcCS ArcDB_BannerQueryNext(ArcServer* server, ArcRDBanner* banner);
ArcCS ArcDB_BannerMappingAdd(ArcServer* server, ArcIdLong map_id, ArcBanId ban_id);
ArcCS ArcDB_ReportAdd(ArcServer* server, ArcRDReport* report);
ArcCS ArcDB_ReportUpdate(ArcServer* server, ArcRDReport* report);
ArcCS ArcDB_ReportDelete(ArcServer* server, ArcReptId rep_id);
ArcCS ArcDB_ReportQuery(ArcServer* server, ArcReptId rep_id, ArcBundId bun_id, ArcRDReport* report);
ArcCS ArcDB_ReportQueryNext(ArcServer* server, ArcRDReport* report);
ArcCS ArcDB_ReportMappingAdd(ArcServer* server, ArcIdLong map_id, ArcReptId rep_id);
ArcCS ArcDB_SQLTblAdd(ArcServer* server, ArcReptId rep_id, const char* sql);
ArcCS ArcDB_BundleAdd(ArcServer* server, ArcRDBundle* bundle);
ArcCS ArcDB_BundleUpdate(ArcServer* server, ArcRDBundle* bundle);
ArcCS ArcDB_BundleDelete(ArcServer* server, ArcBundId bun_id);
ArcCS ArcDB_BundleQuery(ArcServer* server, ArcBundId bun_id, ArcDistId dis_id, ArcRDBundle* bundle);
ArcCS ArcDB_BundleQueryNext(ArcServer* server, ArcRDBundle* bundle);
ArcCS ArcDB_BundleRefAdd(ArcServer* server, ArcIdLong map_id, ArcBundId bun_id, int32_t seq);
ArcCS ArcDB_BundleRefDelete(ArcServer* server, ArcBundId bun_id);
ArcCS ArcDB_ScheduleAdd(ArcServer* server, ArcRDSchedule* schedule);
ArcCS ArcDB_ScheduleUpdate(ArcServer* server, ArcRDSchedule* schedule);
ArcCS ArcDB_ScheduleDelete(ArcServer* server, ArcSchedId sched_id);
ArcCS ArcDB_ScheduleQuery(ArcServer* server, ArcSchedId sched_id, ArcDistId dis_id,
                          ArcRDSchedule* schedule);
ArcCS ArcDB_ScheduleQueryNext(ArcServer* server, ArcRDSchedule* schedule);
ArcCS ArcDB_DistributionAdd(ArcServer* server, ArcRDDist* distr);
ArcCS ArcDB_DistributionUpdate(ArcServer* server, ArcRDDist* distr);
ArcCS ArcDB_DistributionDelete(ArcServer* server, ArcDistId dis_id);
ArcCS ArcDB_DistributionQuery(ArcServer* server, ArcDistId dis_id, ArcRDDist* distr);
ArcCS ArcDB_DistributionQueryNext(ArcServer* server, ArcRDDist* distr);
ArcCS ArcDB_DistrQueueQuery(ArcServer* server, ArcIdLong job_id, ArcDistId dis_id,
                            ArcSchedId* sched_id, ArcRDOperation* state);
ArcCS ArcDB_DistrRecipientMapAdd(ArcServer* server, ArcRDDist* distr);
ArcCS ArcDB_DistrRecipientMapDelete(ArcServer* server, ArcDistId dis_id, ArcIdLong rec_id);
ArcCS ArcDB_RDSystemGetInfo(ArcServer* server, ArcRDSystemOptions* opts);
ArcCS ArcDB_RDSystemUpdate(ArcServer* server, ArcRDSystemOptions* opts);
ArcCS ArcDB_GetNextRDId(ArcServer* server, ArcIdLong* id);
ArcCS ArcDB_RDLoadAdd(ArcServer* server, ArcIdLong id, ArcDateType load_date, ArcAgid agid,
                      const char* load_id);
ArcCS ArcDB_RDLoadDelete(ArcServer* server, const char* load_id, ArcDateType exp_date);
ArcCS ArcDB_RDLoadQuery(ArcServer* server, ArcAgid agid, ArcDateType last_run, ArcRDLoadInfo* load);
ArcCS ArcDB_RDLoadQueryNext(ArcServer* server, ArcRDLoadInfo* load);
ArcCS ArcDB_RDExecuteTblAdd(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                            ArcDateType run_time, int32_t repeat, ArcRDOperation state);
ArcCS ArcDB_RDExecuteTblUpdate(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                               ArcDateType run_time, int32_t repeat, ArcRDOperation state);
ArcCS ArcDB_RDExecuteTblQuery(ArcServer* server, ArcDateType now, ArcRDSchedInfo* sched);
ArcCS ArcDB_RDExecuteTblQueryNext(ArcServer* server, ArcRDSchedInfo* sched);
ArcCS ArcDB_RDExecuteTblDelete(ArcServer* server, ArcDistId dist_id);
ArcCS ArcDB_RDUserGroupDeleteAll(ArcServer* server, ArcId ugid);
ArcCS ArcDB_RDCheck_IsUsedInReportDef(ArcServer* server, ArcFid fid, ArcAgid agid,
                                      const char* nq_name);
// The recipient details of a distribution (the caller owns the list); the local archive keeps
// none: null.
ArcRDRecipInfo_List* ArcDB_GetRecipInfoByDistributionID(ArcServer* server, ArcDistId dist_id);
ArcCS ArcDB_UserDeletePrinter(ArcServer* server, ArcPid pid);
ArcCS ArcDB_ApplDeletePrinter(ArcServer* server, ArcPid pid);
ArcCS ArcDB_PrinterOptionsAdd(ArcServer* server, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer* server, ArcPrinterOptions* opts);
// Deletes the options of `id` (0: any) named as `opts` (null: all of the id).
ArcCS ArcDB_PrinterOptionsDelete(ArcServer* server, ArcId id, ArcPrinterOptions* opts);
// Fills `opts` (its buf newly allocated) with the first set visible to `ids`.
ArcCS ArcDB_PrinterOptionsQuery(ArcServer* server, const char* ids, ArcPrinterOptions* opts);
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer* server, ArcPrinterOptions* opts);

// The system parameters.
ArcCS ArcDB_SystemUpdate(ArcServer* server, ArcSystem* system);

// Counters: the next CD id, and the group's next load id ("%ld%.*s": the counter, then a
// three-letter suffix from "FAA") into `lid_str` (at least 12 bytes).
ArcCS ArcDB_GetNextCDId(ArcServer* server, ArcCDid* cdid);
ArcCS ArcDB_GetNextAgLoadId(ArcServer* server, ArcAgid agid, char* lid_str);
ArcCS ArcDB_GetNextSid(ArcServer* server, ArcSid* sid);
ArcCS ArcDB_GetNextNid(ArcServer* server, ArcNid* nid);

// Storage sets with their nodes (`nodes` allocated with calloc, freed by the record's
// codec) and storage nodes. Node delete with `nid` 0 removes every node of the set.
ArcCS ArcDB_StorageSetQuery(ArcServer* server, ArcStorageSet* sset);
ArcCS ArcDB_StorageSetQueryNext(ArcServer* server, ArcStorageSet* sset);
ArcCS ArcDB_StorageSetGetInfo(ArcServer* server, ArcSid sid, ArcStorageSet* sset);
ArcCS ArcDB_StorageSetAdd(ArcServer* server, ArcStorageSet* sset);
ArcCS ArcDB_StorageSetUpdate(ArcServer* server, ArcStorageSet* sset);
ArcCS ArcDB_StorageSetDelete(ArcServer* server, ArcSid sid);
ArcCS ArcDB_StorageNodeAdd(ArcServer* server, ArcSid sid, ArcStorageNode* snode);
ArcCS ArcDB_StorageNodeUpdate(ArcServer* server, ArcSid sid, ArcStorageNode* snode);
ArcCS ArcDB_StorageNodeDelete(ArcServer* server, ArcSid sid, ArcNid nid);

// ---- What removing a user or group takes with it from folders, groups, notes and named
// queries. Each ARCCS_NOT_EXIST when nothing matched; 0 for a key means any.
ArcCS ArcDB_FolderIdDelete(ArcServer* server, ArcFid fid, ArcId id);
ArcCS ArcDB_FolderIdFldsDelete(ArcServer* server, ArcFid fid, ArcId id);
ArcCS ArcDB_ApplGroupIdDelete(ArcServer* server, ArcAgid agid, ArcId id);
ArcCS ArcDB_ApplIdDelete(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id);
ArcCS ArcDB_NamedQueryDelete(ArcServer* server, ArcId ugid, ArcFid fid, const char* name);
ArcCS ArcDB_AnnDelete(ArcServer* server, ArcApplGroup* ag, uint32_t num_loads, ArcLoad* load_array,
                      ArcDoc* doc, ArcAnn* ann, const char* table_name, ArcId id,
                      ArcDateType exp_date);
// The permission entry of folder `fid` or group `agid` that applies to `ugid_ws` (or to the
// id `ugid` without a text); ARCCS_NOT_EXIST when none applies.
ArcCS ArcDB_FolderIdGetInfo(ArcServer* server, ArcFid fid, const char* ugid_ws, ArcId ugid,
                            ArcIdFolder* id_info);
ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer* server, ArcAgid agid, const char* ugid_ws, ArcId ugid,
                               int32_t allocate, ArcIdApplGroup* id_info);

#endif  // VEK_INC_ARCDB_H_
