// The document-expiry, segment-maintenance, segment import/export and load-query entries of
// the rows in memory (rows_segmaint.cc) that the database's own entries hand over to while
// the tests' seam has the database answer from memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_SEGMAINT_H_
#define VEK_SADB_MEMORY_SEGMAINT_H_

#include "arcdb.h"
#include "arcdb_docs.h"

namespace vek::sadb::memory {

ArcCS DocExpire(ArcServer* server, ArcSegment* seg, const char* db_name, ArcDateType date,
                uint32_t* rows);
ArcCS SegmentMaint(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg,
                   ArcApplGroupMaintMask mask);
ArcCS SegmentImpExp(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, const char* file,
                    int32_t import);
ArcCS LoadQuery(ArcServer* server, ArcAgid agid, ArcDateType exp_date, ArcLoad* load);
ArcCS LoadQueryNext(ArcServer* server, ArcLoad* load);
// The segment delete while a test scripts it (SegMaintRows::delete_rc), else `otherwise`.
ArcCS SegmentDeleteScripted(ArcServer* server, ArcSegment* seg, int32_t only_if_empty,
                            int32_t* seg_was_deleted,
                            ArcCS (*otherwise)(ArcServer*, ArcSegment*, int32_t, int32_t*));

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_SEGMAINT_H_
