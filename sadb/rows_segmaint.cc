// The steps a local archive does not keep (document expiry, segment maintenance, segment
// import and export, the load list) as a recording double: each call is noted with what it
// was given, and answers what the test scripted. An export writes the scripted rows into the
// file it is given; an import reads the file back.
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "memory_segmaint.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

// Guards the script, the recorded calls and the load list's position.
std::mutex segmaint_mutex;
testing::SegMaintRows segmaint;
size_t load_next = 0;

ArcCS Result(const char* entry) {
  for (const auto& [name, rc] : segmaint.results) {
    if (name == entry) return rc;
  }
  return ARCCS_OKAY;
}

std::string Table(const ArcSegment* seg) { return seg != nullptr ? seg->table_name : ""; }

}  // namespace

namespace testing {

void SetSegMaintRows(SegMaintRows rows) {
  std::lock_guard lock(segmaint_mutex);
  segmaint = std::move(rows);
  segmaint.calls.clear();
  load_next = 0;
}

SegMaintRows GetSegMaintRows() {
  std::lock_guard lock(segmaint_mutex);
  return segmaint;
}

}  // namespace testing

namespace memory {

ArcCS DocExpire(ArcServer*, ArcSegment* seg, const char* db_name, ArcDateType date,
                uint32_t* rows) {
  std::lock_guard lock(segmaint_mutex);
  segmaint.calls.push_back("ArcDB_DocExpire " + Table(seg) + " " +
                           (db_name != nullptr ? db_name : "") + " " + std::to_string(date));
  const ArcCS rc = Result("ArcDB_DocExpire");
  if (rc != ARCCS_OKAY || rows == nullptr) return rc;
  *rows = 0;
  for (const auto& [table, n] : segmaint.expired) {
    if (table == Table(seg)) *rows = n;
  }
  return rc;
}

ArcCS SegmentMaint(ArcServer*, ArcApplGroup*, ArcSegment* seg, ArcApplGroupMaintMask mask) {
  std::lock_guard lock(segmaint_mutex);
  segmaint.calls.push_back("ArcDB_SegmentMaint " + Table(seg) + " " + std::to_string(mask) +
                           " mask=" + std::to_string(seg != nullptr ? seg->mask : 0));
  return Result("ArcDB_SegmentMaint");
}

ArcCS SegmentImpExp(ArcServer*, ArcApplGroup*, ArcSegment* seg, const char* file, int32_t import) {
  std::lock_guard lock(segmaint_mutex);
  segmaint.calls.push_back("ArcDB_SegmentImpExp " + Table(seg) + " " + std::to_string(import) +
                           " " + (file != nullptr ? file : ""));
  if (seg != nullptr) segmaint.impexp_segments.push_back(*seg);
  const ArcCS rc = Result("ArcDB_SegmentImpExp");
  if (rc != ARCCS_OKAY || file == nullptr) return rc;
  if (import != 0) {
    std::ifstream in(file, std::ios::binary);
    segmaint.import_file_found = static_cast<bool>(in);
    segmaint.imported_data.assign(std::istreambuf_iterator<char>(in), {});
    return rc;
  }
  // The file exists already (the caller made it): it is filled, not made.
  std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  out << segmaint.export_data;
  return out ? rc : ARCCS_FAILED;
}

ArcCS LoadQuery(ArcServer*, ArcAgid agid, ArcDateType exp_date, ArcLoad* load) {
  std::lock_guard lock(segmaint_mutex);
  segmaint.calls.push_back("ArcDB_LoadQuery " + std::to_string(agid) + " " +
                           std::to_string(exp_date));
  if (const ArcCS rc = Result("ArcDB_LoadQuery"); rc != ARCCS_OKAY) return rc;
  load_next = 0;
  if (load == nullptr || segmaint.loads.empty()) return ARCCS_NOT_EXIST;
  *load = segmaint.loads[load_next++];
  return ARCCS_OKAY;
}

ArcCS LoadQueryNext(ArcServer*, ArcLoad* load) {
  std::lock_guard lock(segmaint_mutex);
  segmaint.calls.push_back("ArcDB_LoadQueryNext");
  if (load == nullptr || load_next >= segmaint.loads.size()) return ARCCS_NOT_EXIST;
  *load = segmaint.loads[load_next++];
  return ARCCS_OKAY;
}

ArcCS SegmentDeleteScripted(ArcServer* server, ArcSegment* seg, int32_t only_if_empty,
                            int32_t* seg_was_deleted,
                            ArcCS (*otherwise)(ArcServer*, ArcSegment*, int32_t, int32_t*)) {
  {
    std::lock_guard lock(segmaint_mutex);
    if (segmaint.delete_rc.has_value()) {
      segmaint.calls.push_back("ArcDB_SegmentDelete " + Table(seg) + " " +
                               std::to_string(only_if_empty));
      const ArcCS rc = *segmaint.delete_rc;
      if (seg_was_deleted != nullptr) *seg_was_deleted = rc == ARCCS_OKAY ? 1 : 0;
      return rc;
    }
  }
  return otherwise(server, seg, only_if_empty, seg_was_deleted);
}

}  // namespace memory
}  // namespace vek::sadb
