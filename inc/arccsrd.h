// Report-distribution reference checks: whether a report definition still names a folder,
// an application group or a named query that a request is about to delete, and the removal
// of a deleted user or group from report distribution. Report distribution is not
// installed, so nothing refers to anything: each answers 0 and the delete goes on.
#ifndef VEK_INC_ARCCSRD_H_
#define VEK_INC_ARCCSRD_H_

#include "arcrecs.h"

// ARCCS_EXISTS when a report definition uses the record, else 0.
ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer* srvr, ArcFid fid);
ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer* srvr, ArcAgid agid);
ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer* srvr, ArcId uid, ArcFid fid, const char* name);

// Removes user or group `deleteId` from report distribution, inside the database step of the
// user or group delete, whose result its code becomes (0 when not installed).
ArcCS ArcCS_RDRefConst_UserDeleteOrGroupDelete(ArcServer* srvr, ArcId deleteId);

#endif  // VEK_INC_ARCCSRD_H_
