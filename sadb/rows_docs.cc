// The document rows of a local archive's segment tables as rows in memory, with the loads
// into them, the segment rows they keep up to date and the groups' resource handles. A query
// hands out the rows of the listed tables in list order and records the WHERE text and the
// restriction it was given: evaluating them is the archive's own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "memory_docs.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

// Guards the rows and the query position below.
std::mutex docs_mutex;
testing::DocRows docs;

// The running document query: the matching rows in order and the next to hand out.
std::vector<size_t> query_rows;
size_t query_next = 0;
// The running resource-handle query.
std::vector<ArcResHandle> res_rows;
size_t res_next = 0;

void Note(const char* entry, const char* table) {
  docs.calls.push_back(std::string(entry) + (table != nullptr ? std::string(" ") + table : ""));
}

char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

bool IsText(const ArcFieldFixedInfo& f) { return f.type == 'S' || f.type == 'T'; }

// The room a text value has in a row the request layer laid out: the length of the text
// there for a row made to measure, else the slot of a CREATE row.
size_t Room(const ArcFieldFixedInfo& f, const ArcDoc* doc, size_t i) {
  if (doc->alloc_type == ARC_DOC_ALLOC_EXACT) {
    return doc->flds[i].str != nullptr ? std::strlen(doc->flds[i].str) + 1 : 0;
  }
  if (f.type != 'S') return ARC_FIELD_STR_MAX;
  return std::min<size_t>(2 * size_t{f.info.str.len} + 1, ARC_FIELD_STR_MAX);
}

// Fills row `r` into the caller's row, or into a new row of parts when there is none.
ArcCS Fill(const ArcApplGroup* ag, const testing::DocRow& r, ArcDoc** doc) {
  const ArcIndex n = ag != nullptr ? ag->flds_num : 0;
  ArcDoc* d = *doc;
  if (d == nullptr) {
    d = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
    if (d == nullptr) return ARCCS_MEMORY;
    d->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
    d->flds = static_cast<ArcField*>(std::calloc(n > 0 ? n : 1, sizeof(ArcField)));
    *doc = d;
    if (d->handle == nullptr || d->flds == nullptr) return ARCCS_MEMORY;
  }
  std::strncpy(d->table_name, r.table.c_str(), sizeof d->table_name - 1);
  d->table_name[sizeof d->table_name - 1] = '\0';
  if (d->handle != nullptr) {
    std::free(d->handle->extra_info);
    *d->handle = r.handle;
    d->handle->extra_info = nullptr;
  }
  for (ArcIndex i = 0; d->flds != nullptr && i < n; ++i) {
    const std::string text = i < r.texts.size() ? r.texts[i] : std::string();
    if (!IsText(ag->flds[i])) {
      d->flds[i] = i < r.values.size() ? r.values[i] : ArcField{};
    } else if (d->alloc_type == ARC_DOC_ALLOC_PARTS) {
      std::free(d->flds[i].str);
      d->flds[i].str = Dup(text);
    } else {
      const size_t room = Room(ag->flds[i], d, i);
      if (room == 0) continue;
      std::strncpy(d->flds[i].str, text.c_str(), room - 1);
      d->flds[i].str[room - 1] = '\0';
    }
  }
  return ARCCS_OKAY;
}

ArcCS NextRow(const ArcApplGroup* ag, ArcDoc** doc) {
  if (query_next >= query_rows.size()) return ARCCS_NOT_EXIST;
  return Fill(ag, docs.rows[query_rows[query_next++]], doc);
}

}  // namespace

namespace testing {

void SetDocRows(DocRows rows) {
  std::lock_guard lock(docs_mutex);
  docs = std::move(rows);
  query_rows.clear();
  query_next = 0;
  res_rows.clear();
  res_next = 0;
}

DocRows GetDocRows() {
  std::lock_guard lock(docs_mutex);
  return docs;
}

}  // namespace testing

namespace memory {

void NoteCommit() {
  std::lock_guard lock(docs_mutex);
  docs.calls.emplace_back("ArcDB_Commit");
}

ArcCS DocQuery(ArcServer*, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
               ArcDoc** doc) {
  if (doc == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_DocQuery", sql);
  testing::DocQueryCall call;
  call.sql = sql != nullptr ? sql : "";
  if (ag != nullptr && ag->id_info.q_restrict != nullptr) call.restriction = ag->id_info.q_restrict;
  query_rows.clear();
  query_next = 0;
  for (ArcIndex s = 0; seg_list != nullptr && s < seg_list->seg_num; ++s) {
    const std::string table = seg_list->segs[s].table_name;
    call.tables.push_back(table);
    // A table that is not available cannot be opened: it gives no rows.
    if ((seg_list->segs[s].mask & 0x1) == 0) continue;
    for (size_t i = 0; i < docs.rows.size(); ++i) {
      if (docs.rows[i].table == table) query_rows.push_back(i);
    }
  }
  docs.queries.push_back(std::move(call));
  return NextRow(ag, doc);
}

ArcCS DocQueryNext(ArcServer*, ArcApplGroup* ag, ArcDoc** doc) {
  if (doc == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_DocQueryNext", nullptr);
  return NextRow(ag, doc);
}

ArcCS DocLoad(ArcServer*, ArcApplGroup*, ArcSegment* seg, ArcDocList*, ArcDocArray*, uint32_t,
              uint32_t num_rows, uint32_t* rows_loaded) {
  if (seg == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_DocLoad", seg->table_name);
  docs.loads.push_back({seg->table_name, num_rows});
  if (rows_loaded != nullptr) *rows_loaded = num_rows;
  return ARCCS_OKAY;
}

ArcCS DocDelete(ArcServer*, ArcApplGroup*, ArcSegment* seg, ArcDoc*) {
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_DocDelete", seg != nullptr ? seg->table_name : nullptr);
  return ARCCS_OKAY;
}

// Removes the rows the loads put into the table: all rows loaded into it.
ArcCS DocUnLoad(ArcServer*, ArcSegment* seg, uint32_t, ArcLoad*, uint32_t* rows) {
  if (seg == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_DocUnLoad", seg->table_name);
  uint32_t n = 0;
  for (testing::LoadCall& l : docs.loads) {
    if (l.table == seg->table_name) {
      n += l.rows;
      l.rows = 0;
    }
  }
  if (rows != nullptr) *rows = n;
  return ARCCS_OKAY;
}

ArcCS SegmentAdd(ArcServer*, ArcApplGroup* ag, ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(docs_mutex);
    Note("ArcDB_SegmentAdd", seg->table_name);
  }
  ArcCS rc = ARCCS_OKAY;
  WithSegments([&](std::vector<ArcSegment>& segs) {
    for (const ArcSegment& s : segs) {
      if (std::strcmp(s.table_name, seg->table_name) == 0) rc = ARCCS_EXISTS;
    }
    if (rc != ARCCS_OKAY) return;
    ArcSegment row = *seg;
    if (ag != nullptr) row.agid = ag->agid;
    segs.push_back(row);
  });
  return rc;
}

ArcCS SegmentUpdate(ArcServer*, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                    uint32_t del_rows) {
  if (seg == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(docs_mutex);
    Note("ArcDB_SegmentUpdate", seg->table_name);
  }
  ArcCS rc = ARCCS_FAILED;
  WithSegments([&](std::vector<ArcSegment>& segs) {
    for (ArcSegment& s : segs) {
      if (std::strcmp(s.table_name, seg->table_name) != 0) continue;
      s.ins_rows += ins_rows;
      s.upd_rows += upd_rows;
      s.del_rows += del_rows;
      s.start_date = seg->start_date;
      s.stop_date = seg->stop_date;
      s.closed_date = seg->closed_date;
      s.reimported_date = seg->reimported_date;
      s.last_backup = seg->last_backup;
      s.last_stats = seg->last_stats;
      s.last_update = seg->last_update;
      // Present or exported, as the archive's own row keeps it.
      s.mask = seg->mask;
      rc = ARCCS_OKAY;
    }
  });
  return rc;
}

// The group's last segment row.
ArcCS SegmentGetCurrent(ArcServer*, ArcAgid agid, ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_FAILED;
  ArcCS rc = ARCCS_NOT_EXIST;
  WithSegments([&](std::vector<ArcSegment>& segs) {
    for (const ArcSegment& s : segs) {
      if (s.agid != agid) continue;
      *seg = s;
      rc = ARCCS_OKAY;
    }
  });
  return rc;
}

// The group's last table that is neither closed nor full, counting the rows it takes as
// inserted.
ArcCS SegmentLoad(ArcServer*, ArcAgid agid, uint32_t rows, uint32_t* rows_avail, ArcSegment* seg) {
  if (seg == nullptr || rows_avail == nullptr) return ARCCS_FAILED;
  ArcCS rc = ARCCS_NOT_EXIST;
  WithSegments([&](std::vector<ArcSegment>& segs) {
    ArcSegment* open = nullptr;
    for (ArcSegment& s : segs) {
      if (s.agid == agid && s.closed_date == 0 && (s.max_rows == 0 || s.ins_rows < s.max_rows))
        open = &s;
    }
    if (open == nullptr) return;
    const uint32_t room = open->max_rows == 0 ? rows : open->max_rows - open->ins_rows;
    *rows_avail = std::min(rows, room);
    open->ins_rows += *rows_avail;
    *seg = *open;
    rc = ARCCS_OKAY;
  });
  return rc;
}

// The rows' dates are not kept here: the segment keeps the range its loads gave it.
ArcCS SegmentMinMax(ArcServer*, ArcSegment* seg, const char*) {
  if (seg == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  Note("ArcDB_SegmentMinMax", seg->table_name);
  return ARCCS_OKAY;
}

ArcCS NextAgSegId(ArcAgid, int32_t* seg_id) {
  if (seg_id == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  *seg_id = docs.next_seg_id++;
  return ARCCS_OKAY;
}

ArcCS NextAgRid(ArcAgid, ArcRid* rid) {
  if (rid == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  *rid = docs.next_rid++;
  return ARCCS_OKAY;
}

ArcCS ResHandleAdd(ArcServer*, ArcResHandle* hndl) {
  if (hndl == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  std::erase_if(docs.res_handles,
                [&](const ArcResHandle& h) { return h.agid == hndl->agid && h.rid == hndl->rid; });
  ArcResHandle row = *hndl;
  row.migr_srvr = nullptr;
  docs.res_handles.push_back(row);
  return ARCCS_OKAY;
}

ArcCS ResHandleGetInfo(ArcServer*, ArcAgid agid, ArcRid rid, ArcResHandle* hndl) {
  if (hndl == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  for (const ArcResHandle& h : docs.res_handles) {
    if (h.agid == agid && h.rid == rid) {
      *hndl = h;
      return ARCCS_OKAY;
    }
  }
  return ARCCS_FAILED;
}

ArcCS ResHandleQuery(ArcServer*, ArcAgid agid, ArcResHandle* hndl) {
  if (hndl == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  res_rows.clear();
  res_next = 0;
  for (const ArcResHandle& h : docs.res_handles) {
    if (h.agid == agid) res_rows.push_back(h);
  }
  if (res_rows.empty()) return ARCCS_NOT_EXIST;
  *hndl = res_rows[res_next++];
  return ARCCS_OKAY;
}

ArcCS ResHandleQueryNext(ArcServer*, ArcResHandle* hndl) {
  if (hndl == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(docs_mutex);
  if (res_next >= res_rows.size()) return ARCCS_NOT_EXIST;
  *hndl = res_rows[res_next++];
  return ARCCS_OKAY;
}

}  // namespace memory
}  // namespace vek::sadb
