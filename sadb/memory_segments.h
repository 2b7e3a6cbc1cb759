// The segment-row and document-row entries of the rows in memory (rows_folders.cc) that the
// database's own entries hand over to while the tests' seam has the database answer from
// memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_SEGMENTS_H_
#define VEK_SADB_MEMORY_SEGMENTS_H_

#include "arcdb.h"
#include "arcdb_folders.h"

namespace vek::sadb::memory {

ArcCS SegmentQuery(ArcServer* server, ArcAgid agid, ArcDateType closedDate, ArcDateType min,
                   ArcDateType max, const char* table, const char* ws, ArcSegment* seg);
ArcCS SegmentQueryNext(ArcServer* server, ArcSegment* seg);
ArcCS SegmentDelete(ArcServer* server, ArcSegment* seg, int32_t only_if_empty,
                    int32_t* seg_was_deleted);
ArcCS DocUpdate(ArcServer* server, ArcApplGroup* ag, ArcApplGroup* new_ag, ArcDoc* doc,
                ArcDoc* copy);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_SEGMENTS_H_
