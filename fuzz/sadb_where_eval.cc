// Arbitrary WHERE texts run as document queries over a small segment of a local archive
// (fields I, S, N, B, D; 64 rows). Each query must end in a result code, every hit must be a
// record of the segment, and no record may come twice or out of order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "arcrecs_doc.h"
#include "scratch_dir.h"

namespace {

// Sizes the segment and the row arrays, and bounds the offsets a hit may have.
constexpr uint32_t kRows = 64;

// `srvr` and `ag` point into `cfg` and `fields` of the same object, so it must not be copied or
// moved, and those two must not be resized once set.
struct Archive {
  vektest::ScratchDir dir{"vek_fuzz_where_"};
  std::string cfg;
  ArcServer srvr{};
  std::vector<ArcFieldFixedInfo> fields{5};
  ArcApplGroup ag{};
  ArcSegment seg{};
  bool ok = false;

  Archive() {
    (void)dir.Write("table/system.tbl", "[SYSTEM]\r\nCODEPAGE=819\r\n");
    (void)dir.Write("table/ag.tbl", "[5000]\r\nFLDS_NUM=5\r\nAGID_NAME=FUZZ\r\n");
    std::strcpy(srvr.name, "archive");
    std::strcpy(srvr.instance_name, "archive");
    srvr.con_info.type = ARC_CONNECT_LOCAL;
    srvr.con_info.u.local.uid = geteuid();
    srvr.con_info.u.local.gid = getegid();
    cfg = "[@SRV@_archive]\nDIRECTORY=" + dir.path() + "\n";
    srvr.con_info.u.local.xq_cfg = cfg.data();
    srvr.os_clnt.cp = 819;
    // Letters, names and the columns filled below go together by index: "I" is "num" and takes .i,
    // "S" is "name" and takes .str.
    const char types[] = "ISNBD";
    const char* names[] = {"num", "name", "small", "big", "dec"};
    for (int f = 0; f < 5; ++f) {
      std::memset(&fields[f], 0, sizeof fields[f]);
      fields[f].type = static_cast<ArcFieldType>(types[f]);
      fields[f].qual = 'B';
      fields[f].info.str.len = 8;
      std::snprintf(fields[f].db_name, sizeof fields[f].db_name, "%s", names[f]);
    }
    fields[0].mask = ARC_FLD_SEGMENT;
    ag.agid = 5000;
    std::strcpy(ag.agid_name, "FUZZ");
    ag.flds_num = 5;
    ag.flds = fields.data();
    seg.agid = 5000;
    std::strcpy(seg.table_name, "FUZZ1");
    seg.max_rows = kRows;
    // Leaving early keeps `ok` false, which the entry point turns into an abort.
    if (ArcDB_Startup(&srvr) != ARCCS_OKAY || ArcDB_Init(&srvr) != ARCCS_OKAY) return;
    static const char* const words[] = {"a", "ab", "B", "abc", "x y", "%", "_", "zz"};
    std::vector<std::vector<ArcField>> values(kRows, std::vector<ArcField>(5));
    std::vector<ArcDocHandle> handles(kRows);
    std::vector<ArcDocList> list(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
      // Runs from -4 to 4 and repeats, so one number matches several rows: rows 4 and 13 both hold
      // 0.
      values[r][0].i = static_cast<int32_t>(r % 9) - 4;
      values[r][1].str = const_cast<char*>(words[r % 8]);
      values[r][2].n = static_cast<int16_t>(r * 1000 - 30000);
      // The cast comes before the subtraction because `r` is unsigned and would wrap below 32. Row
      // 0 gives -9600, row 63 gives 9300.
      values[r][3].b = (static_cast<int64_t>(r) - 32) * 300;
      values[r][4].d = static_cast<double>(r) / 4 - 8;
      std::memset(&handles[r], 0, sizeof handles[r]);
      // The row number serves as the offset, by which the entry point recognises a hit.
      handles[r].off = r;
      std::memset(&list[r], 0, sizeof list[r]);
      list[r].doc.flds = values[r].data();
      list[r].doc.handle = &handles[r];
      list[r].next = r + 1 < kRows ? &list[r + 1] : nullptr;
    }
    uint32_t loaded = 0;
    ok = ArcDB_SegmentAdd(&srvr, &ag, &seg) == ARCCS_OKAY &&
         ArcDB_DocLoad(&srvr, &ag, &seg, list.data(), nullptr, 0, kRows, &loaded) == ARCCS_OKAY &&
         loaded == kRows;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process, so later inputs query the same loaded
  // rows.
  static Archive* archive = new Archive;
  if (!archive->ok) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  ArcSegmentList list{1, 1, &archive->seg};
  ArcDoc* doc = nullptr;
  // c_str() makes the query end at the first NUL in the input.
  ArcCS rc = ArcDB_DocQuery(&archive->srvr, &archive->ag, &list, text.c_str(), &doc);
  // Starts below 0 so that row 0 is accepted as the first hit.
  int64_t last = -1;
  for (; rc == ARCCS_OKAY; rc = ArcDB_DocQueryNext(&archive->srvr, &archive->ag, &doc)) {
    const int64_t off = doc->handle->off;
    // Offsets must rise strictly, so a row given twice aborts. This also bounds the loop: after at
    // most 64 hits another one cannot pass.
    if (off <= last || off >= kRows) std::abort();
    last = off;
  }
  // The loop leaves on the first code other than ARCCS_OKAY, so a query may also fail after some
  // hits.
  if (rc != ARCCS_NOT_EXIST && rc != ARCCS_FAILED) std::abort();
  ArcCS_DocFree(&archive->ag, doc);
  return 0;
}
