// The database's note and named-query entries: the rows in memory while the tests' seam has
// the database answer from memory, else the archive's own files.
#include "arcdb_folders.h"
#include "frame.h"
#include "local_notes.h"
#include "memory_notes.h"

// Routes each note and named-query call to one of two stores that offer the same functions: the
// rows in memory when AnsweringFromMemory() says so, else the local files. Arguments are handed on
// unchanged and the store's result code comes back as it is, so nothing is checked here. The
// choice is made anew on each call and not remembered, so a query and the QueryNext calls after it
// reach the same store only while that answer stays the same.
ArcCS ArcDB_AnnAdd(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::AnnAdd(server, ag, doc, ann);
  return vek::sadb::local::AnnAdd(server, ag, doc, ann);
}
ArcCS ArcDB_AnnUpdate(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::AnnUpdate(server, ag, doc, ann);
  return vek::sadb::local::AnnUpdate(server, ag, doc, ann);
}
ArcCS ArcDB_AnnDelete(ArcServer* server, ArcApplGroup* ag, uint32_t num_loads, ArcLoad* load_array,
                      ArcDoc* doc, ArcAnn* ann, const char* table_name, ArcId id,
                      ArcDateType exp_date) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::AnnDelete(server, ag, num_loads, load_array, doc, ann, table_name, id,
                                        exp_date);
  return vek::sadb::local::AnnDelete(server, ag, num_loads, load_array, doc, ann, table_name, id,
                                     exp_date);
}
// Takes the same agid, handle and ugids as AnnQuery and picks its store the same way, so the count
// and the rows come from one place.
ArcCS ArcDB_AnnCount(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                     uint32_t* cnt) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::AnnCount(server, agid, handle, ugids, cnt);
  return vek::sadb::local::AnnCount(server, agid, handle, ugids, cnt);
}
ArcCS ArcDB_AnnQuery(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                     ArcAnn* ann) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::AnnQuery(server, agid, handle, ugids, ann);
  return vek::sadb::local::AnnQuery(server, agid, handle, ugids, ann);
}
// Has no agid, handle or ugids to go by, so it relies on an AnnQuery made before it in the same
// store.
ArcCS ArcDB_AnnQueryNext(ArcServer* server, ArcAnn* ann) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::AnnQueryNext(server, ann);
  return vek::sadb::local::AnnQueryNext(server, ann);
}
ArcCS ArcDB_NamedQueryAdd(ArcServer* server, ArcNamedQuery* nq) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::NamedQueryAdd(server, nq);
  return vek::sadb::local::NamedQueryAdd(server, nq);
}
ArcCS ArcDB_NamedQueryUpdate(ArcServer* server, ArcNamedQuery* nq) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::NamedQueryUpdate(server, nq);
  return vek::sadb::local::NamedQueryUpdate(server, nq);
}
// Names the query by ugid, fid and name, where Add and Update pass a whole ArcNamedQuery.
ArcCS ArcDB_NamedQueryDelete(ArcServer* server, ArcId ugid, ArcFid fid, const char* name) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::NamedQueryDelete(server, ugid, fid, name);
  return vek::sadb::local::NamedQueryDelete(server, ugid, fid, name);
}
ArcCS ArcDB_NamedQueryQuery(ArcServer* server, ArcFid fid, const char* ugids, ArcNamedQuery* nq) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::NamedQueryQuery(server, fid, ugids, nq);
  return vek::sadb::local::NamedQueryQuery(server, fid, ugids, nq);
}
// Carries no fid or ugids, so it relies on an earlier NamedQueryQuery, as AnnQueryNext does on
// AnnQuery.
ArcCS ArcDB_NamedQueryQueryNext(ArcServer* server, ArcNamedQuery* nq) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::NamedQueryQueryNext(server, nq);
  return vek::sadb::local::NamedQueryQueryNext(server, nq);
}
