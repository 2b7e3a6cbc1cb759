// Local archive database: the archive a local server keeps in this process. The request
// layer brackets every unit of work with ArcDB_Init and ArcDB_Term, between ArcDB_Startup and
// ArcDB_Shutdown of the request bracket; queries fill the caller's record with the first
// matching row and the matching Next call with the next one, ARCCS_NOT_EXIST after the last
// (one query at a time in the process). Results are ArcCS codes.
//
// Until the archive's table files are read here, these entries give fixed answers and the
// users, groups and system parameters are rows held in memory.
#ifndef VEK_INC_ARCDB_H_
#define VEK_INC_ARCDB_H_

#include <cstdint>

#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// Opens and closes the local archive of `server`. 0.
ArcCS ArcDB_Startup(ArcServer* server);
ArcCS ArcDB_Shutdown(ArcServer* server);

// Begins a unit of work and clears the database's cancel flag (0); ArcDB_Term ends it and
// returns `rc` unchanged.
ArcCS ArcDB_Init(ArcServer* server);
ArcCS ArcDB_Term(ArcServer* server, ArcCS rc);

// Sets (non-zero) or clears the cancel flag that long database operations test. Callable
// from any thread.
void ArcDB_Cancel(ArcServer* server, int32_t set);

// Stores the database's code page (0) in *cp; 0.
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
// Returns `rc` unchanged (no effect).
ArcCS ArcDB_Commit(ArcServer* server, ArcCS rc, const char* file, int32_t line);

// The permission entries of users and groups over users: the local archive keeps none
// (add, update and delete write nothing and give 0; the query finds nothing).
ArcCS ArcDB_UserGroupIdAdd(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdUpdate(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdDelete(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdQuery(ArcServer* server, ArcId id, const char* owner_ids, ArcUsrGrpId* ugid);
ArcCS ArcDB_UserGroupIdQueryNext(ArcServer* server, ArcUsrGrpId* ugid);

// Printers, their permission entries and stored print options. `ids` is a security-id text
// ("= 5" or "IN (5, 80001)"); null means all. A local archive has no printers.
ArcCS ArcDB_GetNextPid(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterAdd(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterUpdate(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterDelete(ArcServer* server, ArcPid pid);
ArcCS ArcDB_PrinterQuery(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterQueryNext(ArcServer* server, ArcPrinter* prt);
ArcCS ArcDB_PrinterIdAdd(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS ArcDB_PrinterIdDelete(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS ArcDB_PrinterIdQuery(ArcServer* server, ArcPrinter* prt, const char* ids, ArcId* id);
ArcCS ArcDB_PrinterIdQueryNext(ArcServer* server, ArcId* id);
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
ArcCS ArcDB_AnnDelete(ArcServer* server, ArcApplGroup* ag, int32_t num_loads, char** load_array,
                      ArcDoc* doc, ArcAnn* ann, const char* table_name, ArcId id,
                      ArcDateType exp_date);
// The permission entry of folder `fid` or group `agid` that applies to `ugid_ws` (or to the
// id `ugid` without a text); ARCCS_NOT_EXIST when none applies.
ArcCS ArcDB_FolderIdGetInfo(ArcServer* server, ArcFid fid, const char* ugid_ws, ArcId ugid,
                            ArcIdFolder* id_info);
ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer* server, ArcAgid agid, const char* ugid_ws, ArcId ugid,
                               int32_t allocate, ArcIdApplGroup* id_info);

#endif  // VEK_INC_ARCDB_H_
