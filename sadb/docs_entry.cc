// The entries of the document rows, loads and segment rows. While the tests' seam has the
// database answer from memory they hand over to its rows (rows_docs.cc, rows_folders.cc);
// otherwise to the archive's own segment list, segment files and segment indexes.
// Deleting, expiring and unloading documents and maintaining segments are not kept by a
// local archive.
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "frame.h"
#include "local_docs.h"
#include "memory_docs.h"
#include "memory_segmaint.h"
#include "memory_segments.h"

using vek::sadb::AnsweringFromMemory;
namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;

// Starts a query and returns its first hit, not just a status. The local side keeps one running
// query per process, so a new call drops the previous one even when it fails later. Segments are
// searched in list order: with no hit in the first and one in the second, the second's hit comes
// back, and ARCCS_NOT_EXIST means no segment had one.
ArcCS ArcDB_DocQuery(ArcServer* server, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
                     ArcDoc** doc) {
  if (AnsweringFromMemory()) return memory::DocQuery(server, ag, seg_list, sql, doc);
  return local::DocQuery(server, ag, seg_list, sql, doc);
}
// Continues whatever query DocQuery last started; the local side ignores server and ag here. The
// seam is asked again on each call, so it must not change between a query and its next calls.
// Loading into or updating a segment whose index is cached ends the local query, and the next call
// then gives ARCCS_NOT_EXIST.
ArcCS ArcDB_DocQueryNext(ArcServer* server, ArcApplGroup* ag, ArcDoc** doc) {
  if (AnsweringFromMemory()) return memory::DocQueryNext(server, ag, doc);
  return local::DocQueryNext(server, ag, doc);
}
// The local load drops the segment's cached index before writing, so that a later query opens the
// new rows. It adds the loaded count to the stored TOTAL_ROWS, 100 and 20 giving 120, and reports
// 0 rows on failure. rows_loaded may be null there.
ArcCS ArcDB_DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
                    ArcDocArray* array, uint32_t begin_row, uint32_t num_rows,
                    uint32_t* rows_loaded) {
  if (AnsweringFromMemory())
    return memory::DocLoad(server, ag, seg, list, array, begin_row, num_rows, rows_loaded);
  return local::DocLoad(server, ag, seg, list, array, begin_row, num_rows, rows_loaded);
}
ArcCS ArcDB_DocUpdate(ArcServer* server, ArcApplGroup* ag, ArcApplGroup* new_ag, ArcDoc* doc,
                      ArcDoc* copy) {
  if (AnsweringFromMemory()) return memory::DocUpdate(server, ag, new_ag, doc, copy);
  // new_ag is not handed on: a local update rewrites the row inside its own segment and cannot
  // move it to another group. doc is the original to look for, copy its replacement; of several
  // equal rows only the first is replaced.
  return local::DocUpdate(server, ag, doc, copy);
}
ArcCS ArcDB_DocDelete(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDoc* doc) {
  if (AnsweringFromMemory()) return memory::DocDelete(server, ag, seg, doc);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocExpire(ArcServer* server, ArcSegment* seg, const char* db_name, ArcDateType date,
                      uint32_t* rows) {
  if (AnsweringFromMemory()) return memory::DocExpire(server, seg, db_name, date, rows);
  // rows is left unwritten on this path, so callers must check the return code before reading it.
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocUnLoad(ArcServer* server, ArcSegment* seg, ArcLoad* load, uint32_t* rows) {
  // A single load goes as an array of one, sharing the row code with DocUnLoadMulti.
  if (AnsweringFromMemory()) return memory::DocUnLoad(server, seg, 1, load, rows);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocUnLoadMulti(ArcServer* server, ArcSegment* seg, uint32_t num_loads,
                           ArcLoad* load_array, uint32_t* total_rows) {
  if (AnsweringFromMemory())
    return memory::DocUnLoad(server, seg, num_loads, load_array, total_rows);
  return ARCCS_FAILED;
}

ArcCS ArcDB_SegmentAdd(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentAdd(server, ag, seg);
  return local::SegmentAdd(server, ag, seg);
}
ArcCS ArcDB_SegmentUpdate(ArcServer* server, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                          uint32_t del_rows) {
  if (AnsweringFromMemory())
    return memory::SegmentUpdate(server, seg, ins_rows, upd_rows, del_rows);
  return local::SegmentUpdate(server, seg, ins_rows, upd_rows, del_rows);
}
ArcCS ArcDB_SegmentQuery(ArcServer* server, ArcAgid agid, ArcDateType closedDate, ArcDateType min,
                         ArcDateType max, const char* table, const char* ws, ArcSegment* seg) {
  if (AnsweringFromMemory())
    return memory::SegmentQuery(server, agid, closedDate, min, max, table, ws, seg);
  // ws stops here: only the rows in memory receive it, so it cannot narrow a local segment query.
  return local::SegmentQuery(server, agid, closedDate, min, max, table, seg);
}
// Takes no group, dates or table, so SegmentQuery has to come first.
ArcCS ArcDB_SegmentQueryNext(ArcServer* server, ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentQueryNext(server, seg);
  return local::SegmentQueryNext(server, seg);
}
ArcCS ArcDB_SegmentGetCurrent(ArcServer* server, ArcAgid agid, ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentGetCurrent(server, agid, seg);
  return local::SegmentGetCurrent(server, agid, seg);
}
ArcCS ArcDB_SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                        ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentLoad(server, agid, rows, rows_avail, seg);
  return local::SegmentLoad(server, agid, rows, rows_avail, seg);
}
ArcCS ArcDB_SegmentMinMax(ArcServer* server, ArcSegment* seg, const char* fld_name) {
  if (AnsweringFromMemory()) return memory::SegmentMinMax(server, seg, fld_name);
  return local::SegmentMinMax(server, seg, fld_name);
}
ArcCS ArcDB_SegmentDelete(ArcServer* server, ArcSegment* seg, int32_t only_if_empty,
                          int32_t* seg_was_deleted) {
  // The plain delete is passed in as a function for the scripted one to use. Outside the seam
  // seg_was_deleted keeps the caller's value.
  if (AnsweringFromMemory())
    return memory::SegmentDeleteScripted(server, seg, only_if_empty, seg_was_deleted,
                                         memory::SegmentDelete);
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentImpExp(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, const char* file,
                          int32_t import) {
  if (AnsweringFromMemory()) return memory::SegmentImpExp(server, ag, seg, file, import);
  // Fails for both directions, import and export, without touching the named file.
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentMaint(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg,
                         ArcApplGroupMaintMask mask) {
  if (AnsweringFromMemory()) return memory::SegmentMaint(server, ag, seg, mask);
  return ARCCS_FAILED;
}
