// The entries of the application-group, application and resource-handle rows in memory
// (rows_folders.cc) that the database's own entries hand over to while the tests' seam has
// the database answer from memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_APPLGROUPS_H_
#define VEK_SADB_MEMORY_APPLGROUPS_H_

#include "arcdb.h"
#include "arcdb_folders.h"

namespace vek::sadb::memory {

// Declares the calls on three nested levels of rows: a group is named by agid, an application by
// agid and aid, and the per-id rows of either by a further ArcId. Rows travel through structures
// the caller supplies, while the ArcCS result carries the outcome. Scans are split into a Query
// entry, which takes the selection, and a QueryNext partner.
ArcCS ApplGroupQuery(ArcServer* server, const char* agWS, ArcFid fid, ArcApplGroup* ag);
ArcCS ApplGroupQueryNext(ArcServer* server, ArcApplGroup* ag);
ArcCS ApplGroupGetInfo(ArcServer* server, ArcAgid agid, ArcApplGroup* ag);
ArcCS ApplGroupAdd(ArcServer* server, ArcApplGroup* ag);
ArcCS ApplGroupUpdate(ArcServer* server, ArcApplGroup* ag);
ArcCS ApplGroupDelete(ArcServer* server, ArcAgid agid);
ArcCS ApplGroupIdGetInfo(ArcServer* server, ArcAgid agid, const char* ugidWS, ArcId ugid,
                         int32_t allocate, ArcIdApplGroup* id_info);
ArcCS ApplGroupIdQuery(ArcServer* server, ArcAgid agid, ArcIdApplGroup* id_info);
ArcCS ApplGroupIdQueryNext(ArcServer* server, ArcIdApplGroup* id_info);
ArcCS ApplGroupIdAdd(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info);
ArcCS ApplGroupIdUpdate(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info);
ArcCS ApplGroupIdDelete(ArcServer* server, ArcAgid agid, ArcId id);
ArcCS ApplQuery(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid, int32_t getExtraInfo,
                ArcAppl* appl);
// Takes the same selection arguments as ApplQuery again, unlike ApplGroupQueryNext and
// ApplIdQueryNext, which take just the server and the row to fill.
ArcCS ApplQueryNext(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid,
                    int32_t getExtraInfo, ArcAppl* appl);
ArcCS ApplAdd(ArcServer* server, ArcAgid agid, ArcAppl* appl);
ArcCS ApplUpdate(ArcServer* server, ArcAgid agid, ArcAppl* appl);
// The local namespace declares an ApplDelete with these same parameters, so code that sees both
// headers has to name the namespace it means.
ArcCS ApplDelete(ArcServer* server, ArcAgid agid, ArcAid aid);
ArcCS ApplIdGetInfo(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info);
ArcCS ApplIdQuery(ArcServer* server, ArcAgid agid, ArcAid aid, ArcIdAppl* id_info);
ArcCS ApplIdQueryNext(ArcServer* server, ArcIdAppl* id_info);
ArcCS ApplIdAdd(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info);
ArcCS ApplIdUpdate(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info);
ArcCS ApplIdDelete(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id);
ArcCS ResHandleDelete(ArcServer* server, ArcAgid agid);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_APPLGROUPS_H_
