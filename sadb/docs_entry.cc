// The entries of the document rows, loads, segment rows and resource handles. While the
// tests' seam has the database answer from memory they hand over to its rows
// (rows_docs.cc); otherwise they give the local archive's answers, and the kinds whose
// table files it does not read yet answer ARCCS_FAILED.
#include "arcdb.h"
#include "arcdb_docs.h"
#include "frame.h"
#include "memory_docs.h"

using vek::sadb::AnsweringFromMemory;
namespace memory = vek::sadb::memory;

ArcCS ArcDB_DocQuery(ArcServer* server, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
                     ArcDoc** doc) {
  if (AnsweringFromMemory()) return memory::DocQuery(server, ag, seg_list, sql, doc);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocQueryNext(ArcServer* server, ArcApplGroup* ag, ArcDoc** doc) {
  if (AnsweringFromMemory()) return memory::DocQueryNext(server, ag, doc);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
                    ArcDocArray* array, uint32_t begin_row, uint32_t num_rows,
                    uint32_t* rows_loaded) {
  if (AnsweringFromMemory())
    return memory::DocLoad(server, ag, seg, list, array, begin_row, num_rows, rows_loaded);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocDelete(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDoc* doc) {
  if (AnsweringFromMemory()) return memory::DocDelete(server, ag, seg, doc);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocExpire(ArcServer*, ArcSegment*, const char*, ArcDateType, uint32_t*) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_DocUnLoad(ArcServer* server, ArcSegment* seg, ArcLoad* load, uint32_t* rows) {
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
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentUpdate(ArcServer* server, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                          uint32_t del_rows) {
  if (AnsweringFromMemory())
    return memory::SegmentUpdate(server, seg, ins_rows, upd_rows, del_rows);
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentGetCurrent(ArcServer* server, ArcAgid agid, ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentGetCurrent(server, agid, seg);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                        ArcSegment* seg) {
  if (AnsweringFromMemory()) return memory::SegmentLoad(server, agid, rows, rows_avail, seg);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_SegmentMinMax(ArcServer* server, ArcSegment* seg, const char* fld_name) {
  if (AnsweringFromMemory()) return memory::SegmentMinMax(server, seg, fld_name);
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentImpExp(ArcServer*, ArcApplGroup*, ArcSegment*, const char*, int32_t) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_SegmentMaint(ArcServer*, ArcApplGroup*, ArcSegment*, ArcApplGroupMaintMask) {
  return ARCCS_FAILED;
}
