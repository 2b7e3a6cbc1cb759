// The local archive's own document and segment rows: loads into the segment index files,
// the document query over a list of segments and the segment rows kept in the segment list
// table and the group's segment file. The public entries (docs_local_entry.cc) hand over
// to these while the database answers from an archive directory.
#ifndef VEK_SADB_LOCAL_DOCS_H_
#define VEK_SADB_LOCAL_DOCS_H_

#include <cstdint>
#include <string>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

namespace vek::sadb::local {

ArcCS DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
              ArcDocArray* array, uint32_t begin_row, uint32_t num_rows, uint32_t* rows_loaded);
ArcCS DocQuery(ArcServer* server, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
               ArcDoc** doc);
ArcCS DocQueryNext(ArcServer* server, ArcApplGroup* ag, ArcDoc** doc);
// Rewrites the row `orig` of its segment (orig->table_name) as `doc`, keeping every other
// row; ARCCS_NOT_EXIST when no row of the segment has orig's handle and index values.
ArcCS DocUpdate(ArcServer* server, ArcApplGroup* ag, ArcDoc* orig, ArcDoc* doc);

ArcCS SegmentAdd(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg);
ArcCS SegmentUpdate(ArcServer* server, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                    uint32_t del_rows);
ArcCS SegmentQuery(ArcServer* server, ArcAgid agid, ArcDateType closed_date, ArcDateType min,
                   ArcDateType max, const char* table, ArcSegment* seg);
ArcCS SegmentQueryNext(ArcServer* server, ArcSegment* seg);
ArcCS SegmentGetCurrent(ArcServer* server, ArcAgid agid, ArcSegment* seg);
ArcCS SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                  ArcSegment* seg);
ArcCS SegmentMinMax(ArcServer* server, ArcSegment* seg, const char* fld_name);

// The group's segment file (index directory + AGID_NAME + ".seg"); empty when the group
// has no AGID_NAME in the segment list table.
std::string SegmentFile(ArcAgid agid);

// Drops the cached segment indexes and the query state (ArcDB_Shutdown), or only the
// cached index of one segment (after a load changed its files).
void FreeIndexCache();
void ForgetIndex(ArcAgid agid, const char* table_name);

}  // namespace vek::sadb::local

#endif  // VEK_SADB_LOCAL_DOCS_H_
