// The note and named-query entries of the rows in memory (rows_folders.cc) that the
// database's own entries hand over to while the tests' seam has the database answer from
// memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_NOTES_H_
#define VEK_SADB_MEMORY_NOTES_H_

#include "arcdb_folders.h"

namespace vek::sadb::memory {

ArcCS AnnAdd(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann);
ArcCS AnnUpdate(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann);
ArcCS AnnDelete(ArcServer* server, ArcApplGroup* ag, uint32_t num_loads, ArcLoad* load_array,
                ArcDoc* doc, ArcAnn* ann, const char* table_name, ArcId id, ArcDateType exp_date);
ArcCS AnnCount(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
               uint32_t* cnt);
ArcCS AnnQuery(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
               ArcAnn* ann);
ArcCS AnnQueryNext(ArcServer* server, ArcAnn* ann);
ArcCS NamedQueryAdd(ArcServer* server, ArcNamedQuery* nq);
ArcCS NamedQueryUpdate(ArcServer* server, ArcNamedQuery* nq);
ArcCS NamedQueryDelete(ArcServer* server, ArcId ugid, ArcFid fid, const char* name);
ArcCS NamedQueryQuery(ArcServer* server, ArcFid fid, const char* ugids, ArcNamedQuery* nq);
ArcCS NamedQueryQueryNext(ArcServer* server, ArcNamedQuery* nq);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_NOTES_H_
