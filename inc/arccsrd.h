// Report-distribution reference checks: whether a report definition still names a folder,
// an application group or a named query that a request is about to delete. Report
// distribution is not installed, so nothing refers to anything: each answers 0 and the
// delete goes on.
#ifndef VEK_INC_ARCCSRD_H_
#define VEK_INC_ARCCSRD_H_

#include "arcrecs.h"

// ARCCS_EXISTS when a report definition uses the record, else 0.
ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer* srvr, ArcFid fid);
ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer* srvr, ArcAgid agid);
ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer* srvr, ArcId uid, ArcFid fid, const char* name);

#endif  // VEK_INC_ARCCSRD_H_
