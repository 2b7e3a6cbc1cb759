// Local archive database: document rows, their loads and queries, the segment rows of an
// application group and its resource handles. The conventions of arcdb.h hold: called
// between ArcDB_Init and ArcDB_Term, one query of a kind at a time in the process, records
// filled here own what they point to.
#ifndef VEK_INC_ARCDB_DOCS_H_
#define VEK_INC_ARCDB_DOCS_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// ---- Document rows ---------------------------------------------------------------------

// Runs the WHERE text `sql` over the segment tables of `seg_list` in list order and places
// the first matching row in `*doc` (the caller's row when one is given, else a new one).
// ARCCS_NOT_EXIST when none matches, ARCCS_CANCEL after a database cancel.
ArcCS ArcDB_DocQuery(ArcServer* server, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
                     ArcDoc** doc);
// The next matching row of the running query (same allocation rule).
ArcCS ArcDB_DocQueryNext(ArcServer* server, ArcApplGroup* ag, ArcDoc** doc);
// Loads `num_rows` rows from row `begin_row` of the list or the array into the segment
// table `seg->table_name`; the count loaded in `*rows_loaded`.
ArcCS ArcDB_DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
                    ArcDocArray* array, uint32_t begin_row, uint32_t num_rows,
                    uint32_t* rows_loaded);
// Not available in a local archive: ARCCS_FAILED.
ArcCS ArcDB_DocDelete(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDoc* doc);
// Deletes the rows of `seg` whose field `db_name` lies before `date`, their number in
// `*rows`. Not available in a local archive: ARCCS_FAILED, `*rows` unchanged.
ArcCS ArcDB_DocExpire(ArcServer* server, ArcSegment* seg, const char* db_name, ArcDateType date,
                      uint32_t* rows);
// Not available in a local archive: ARCCS_FAILED.
ArcCS ArcDB_DocUnLoad(ArcServer* server, ArcSegment* seg, ArcLoad* load, uint32_t* rows);
ArcCS ArcDB_DocUnLoadMulti(ArcServer* server, ArcSegment* seg, uint32_t num_loads,
                           ArcLoad* load_array, uint32_t* total_rows);

// ---- Segment rows ----------------------------------------------------------------------

// Registers the segment table `seg->table_name` of the group with the dates and counts of
// `seg`.
ArcCS ArcDB_SegmentAdd(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg);
// Adds the three counts to the stored ones and writes the dates of `seg`.
ArcCS ArcDB_SegmentUpdate(ArcServer* server, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                          uint32_t del_rows);
// The group's current segment table; ARCCS_NOT_EXIST when it has none.
ArcCS ArcDB_SegmentGetCurrent(ArcServer* server, ArcAgid agid, ArcSegment* seg);
// The group's open segment table and in `*rows_avail` how many of `rows` still fit in it;
// ARCCS_NOT_EXIST when none is open.
ArcCS ArcDB_SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                        ArcSegment* seg);
// Sets the segment's start and stop dates from the smallest and largest value of field
// `fld_name` in its table.
ArcCS ArcDB_SegmentMinMax(ArcServer* server, ArcSegment* seg, const char* fld_name);
// Writes the rows of `seg` into `file` (`import` 0) or loads them from it (`import` 1). Not
// available in a local archive: ARCCS_FAILED.
ArcCS ArcDB_SegmentImpExp(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, const char* file,
                          int32_t import);
// One maintenance step of `seg` named by the bit `mask`. Not available in a local archive:
// ARCCS_FAILED.
ArcCS ArcDB_SegmentMaint(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg,
                         ArcApplGroupMaintMask mask);

// ---- Resource handles ------------------------------------------------------------------

// Stores the handle under its group, replacing one with the same ids.
ArcCS ArcDB_ResHandleAdd(ArcServer* server, ArcResHandle* hndl);
// The handle of resource `rid` of group `agid`; ARCCS_FAILED when a stored value is missing.
ArcCS ArcDB_ResHandleGetInfo(ArcServer* server, ArcAgid agid, ArcRid rid, ArcResHandle* hndl);
// Starts the list of the group's handles and fills the first; ARCCS_NOT_EXIST when none.
ArcCS ArcDB_ResHandleQuery(ArcServer* server, ArcAgid agid, ArcResHandle* hndl);
ArcCS ArcDB_ResHandleQueryNext(ArcServer* server, ArcResHandle* hndl);

#endif  // VEK_INC_ARCDB_DOCS_H_
