// The entries of the document rows, loads, segment rows and resource handles in memory
// (rows_docs.cc) that the database's own entries of arcdb_docs.h hand over to while the
// tests' seam has the database answer from memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_DOCS_H_
#define VEK_SADB_MEMORY_DOCS_H_

#include <functional>
#include <vector>

#include "arcdb_docs.h"

namespace vek::sadb::memory {

ArcCS DocQuery(ArcServer* server, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
               ArcDoc** doc);
ArcCS DocQueryNext(ArcServer* server, ArcApplGroup* ag, ArcDoc** doc);
ArcCS DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
              ArcDocArray* array, uint32_t begin_row, uint32_t num_rows, uint32_t* rows_loaded);
ArcCS DocDelete(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDoc* doc);
ArcCS DocUnLoad(ArcServer* server, ArcSegment* seg, uint32_t num_loads, ArcLoad* loads,
                uint32_t* rows);
ArcCS SegmentAdd(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg);
ArcCS SegmentUpdate(ArcServer* server, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                    uint32_t del_rows);
ArcCS SegmentGetCurrent(ArcServer* server, ArcAgid agid, ArcSegment* seg);
ArcCS SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                  ArcSegment* seg);
ArcCS SegmentMinMax(ArcServer* server, ArcSegment* seg, const char* fld_name);
ArcCS NextAgSegId(ArcAgid agid, int32_t* seg_id);
ArcCS NextAgRid(ArcAgid agid, ArcRid* rid);
ArcCS ResHandleAdd(ArcServer* server, ArcResHandle* hndl);
ArcCS ResHandleGetInfo(ArcServer* server, ArcAgid agid, ArcRid rid, ArcResHandle* hndl);
ArcCS ResHandleQuery(ArcServer* server, ArcAgid agid, ArcResHandle* hndl);
ArcCS ResHandleQueryNext(ArcServer* server, ArcResHandle* hndl);

// Records a commit among the document entries' calls.
void NoteCommit();

// The organisation's segment rows under their lock (rows_folders.cc).
void WithSegments(const std::function<void(std::vector<ArcSegment>&)>& work);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_DOCS_H_
