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

#include "arcrecs.h"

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

// Commits or rolls back the work done so far by the outcome `rc` and returns `rc` unchanged
// (`file` and `line` name the caller).
ArcCS ArcDB_Commit(ArcServer* server, ArcCS rc, const char* file, int32_t line);

// The system parameters into *system; ARCCS_FAILED when none are stored.
ArcCS ArcDB_SystemGetInfo(ArcServer* server, ArcSystem* system);

#endif  // VEK_INC_ARCDB_H_
