// The entries of the user, group and system rows in memory (rows.cc, rows_admin.cc) that the
// database's own entries hand over to while the tests' seam has the database answer from
// memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_USERS_H_
#define VEK_SADB_MEMORY_USERS_H_

#include "arcdb.h"

namespace vek::sadb::memory {

ArcCS UserQuery(ArcServer* server, const char* uids, const char* gids, int32_t type, ArcUser* user);
ArcCS UserQueryNext(ArcServer* server, ArcUser* user);
ArcCS GroupQuery(ArcServer* server, const char* gids, const char* uids, ArcId uid, ArcGroup* group);
ArcCS GroupQueryNext(ArcServer* server, ArcGroup* group);
ArcCS UserAdd(ArcServer* server, ArcUser* user);
ArcCS UserUpdate(ArcServer* server, ArcUser* user);
ArcCS UserDelete(ArcServer* server, ArcUser* user);
ArcCS UserAddToGroup(ArcServer* server, ArcUser* user, ArcGroup* group);
ArcCS UserDeleteFromGroup(ArcServer* server, ArcUser* user, ArcGroup* group);
ArcCS GroupAdd(ArcServer* server, ArcGroup* group);
ArcCS GroupUpdate(ArcServer* server, ArcGroup* group);
ArcCS GroupDelete(ArcServer* server, ArcGroup* group);
ArcCS UserGroupIdAdd(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS UserGroupIdUpdate(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS UserGroupIdDelete(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS UserGroupIdQuery(ArcServer* server, ArcId id, const char* owner_ids, ArcUsrGrpId* ugid);
ArcCS UserGroupIdQueryNext(ArcServer* server, ArcUsrGrpId* ugid);
ArcCS UserDeletePrinter(ArcServer* server, ArcPid pid);
ArcCS SystemGetInfo(ArcServer* server, ArcSystem* system);
ArcCS SystemUpdate(ArcServer* server, ArcSystem* system);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_USERS_H_
