// The segment rows of an application group: the names in the segment list table ("seg",
// one section per group) and each segment's section in the group's segment file, with the
// process-wide selection the segment queries hand out from.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcos.h"
#include "arcprof.h"
#include "frame.h"
#include "local_docs.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

// Select stops once this many names are chosen. Names that a filter turns away do not count
// towards it.
constexpr size_t kMaxSegments = 2048;
// Size of the buffer for a group's comma-separated SEGMENTS list, terminator included. SegmentAdd
// refuses to let the list outgrow it, so a later read gets the list whole.
constexpr size_t kListRoom = 32768;

// The selection of the last segment query: names to hand out and the group they belong to.
struct Selection {
  std::vector<std::string> names;
  // Index of the name SegmentQueryNext hands out next. Select sets it to 1, having handed out name
  // 0 itself.
  size_t next = 0;
  ArcAgid agid = 0;
};
// Guards selection, which all callers in the process share: a new query from any of them replaces
// the names another is still walking through.
std::mutex selection_mutex;
Selection selection;

// Gives def when the key is absent. The buffer starts zeroed, and room bounds the value's length,
// which is why the SEGMENTS list is read with kListRoom instead of the default.
std::string Read(const std::string& section, const char* key, const char* def,
                 const std::string& file, size_t room = 1024) {
  std::vector<char> buf(room);
  ArcPROF_GetPrivateProfileString(section.c_str(), key, def, buf.data(),
                                  static_cast<int32_t>(buf.size()), file.c_str());
  return buf.data();
}

std::string GroupSection(ArcAgid agid) { return std::to_string(agid); }

// Copies a fixed-size character field, stopping at cap when the text fills the field and leaves no
// terminator.
std::string Fixed(const char* text, size_t cap) { return std::string(text, strnlen(text, cap)); }

std::string Ll(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return buf;
}

// Reads segment `table` of group `agid` into seg: dates as signed 64-bit decimals, counts
// and mask as decimals. A missing START_DATE fails at once, any other missing key after the
// rest has been read.
ArcCS Fill(ArcAgid agid, const std::string& table, ArcSegment* seg) {
  const std::string file = SegmentFile(agid);
  if (file.empty()) return ARCCS_FAILED;
  const std::string start = Read(table, "START_DATE", "", file);
  // Checked before the memset, so a segment without a section leaves the caller's record
  // untouched. After this point a failure leaves it partly filled.
  if (start.empty()) return ARCCS_FAILED;
  // LAST_STATS is not read below, so last_stats stays 0 in a filled record. SegmentUpdate takes
  // that 0 as nothing to write.
  std::memset(seg, 0, sizeof *seg);
  seg->agid = agid;
  std::snprintf(seg->table_name, sizeof seg->table_name, "%s", table.c_str());
  bool missing = false;
  auto date = [&](const char* key) -> ArcDateType {
    const std::string v = Read(table, key, "", file);
    if (v.empty()) missing = true;
    return ArcOS_atol64(v.c_str());
  };
  auto count = [&](const char* key) -> uint32_t {
    const std::string v = Read(table, key, "", file);
    if (v.empty()) missing = true;
    return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
  };
  seg->start_date = ArcOS_atol64(start.c_str());
  seg->stop_date = date("STOP_DATE");
  seg->post_date = date("POST_DATE");
  seg->closed_date = date("CLOSED_DATE");
  seg->reimported_date = date("REIMPORTED_DATE");
  seg->last_update = date("LAST_UPDATE");
  seg->last_backup = date("LAST_BACKUP");
  seg->mask = static_cast<ArcSegMask>(count("MASK"));
  seg->ins_rows = count("INS_ROWS");
  seg->upd_rows = count("UPD_ROWS");
  seg->del_rows = count("DEL_ROWS");
  seg->mod_rows = count("MOD_ROWS");
  seg->max_rows = count("MAX_ROWS");
  return missing ? ARCCS_FAILED : ARCCS_OKAY;
}

enum class Mode { kNormal, kCurrent };

// Selects the group's segments and hands out the first.
ArcCS Select(ArcAgid agid, ArcDateType closed_date, ArcDateType min, ArcDateType max,
             const char* table, Mode mode, ArcSegment* seg) {
  std::lock_guard lock(selection_mutex);
  // Emptied before anything can fail, so that after an unsuccessful query SegmentQueryNext answers
  // ARCCS_NOT_EXIST instead of going on with the previous selection.
  selection = Selection{};
  selection.agid = agid;
  const std::string list = Read(GroupSection(agid), "SEGMENTS", "", TableFile("seg"), kListRoom);
  if (list.empty()) return ARCCS_NOT_EXIST;
  const bool by_table = table != nullptr && *table != '\0';
  for (const std::string& name : vek::sadb::table::Split(list)) {
    if (selection.names.size() == kMaxSegments) break;
    // Group 0 takes every listed name as it stands: neither the filters nor the current mode
    // apply.
    if (agid == 0) {
      selection.names.push_back(name);
      continue;
    }
    ArcSegment row{};
    // A segment whose section is missing or incomplete is passed over, so one bad entry does not
    // end the query for the others.
    if (Fill(agid, name, &row) != ARCCS_OKAY) continue;
    // The current segment is an open one: the closed ones before it are passed over, or
    // every load after the first segment closes would start a segment of its own.
    if (mode == Mode::kCurrent && row.closed_date != 0) continue;
    bool keep = true;
    // Keeps segments closed on or before the given date; open ones, with closed_date 0, drop out.
    // For 500, a segment closed at 480 stays and one closed at 510 goes.
    if (closed_date > 0) keep = row.closed_date > 0 && row.closed_date <= closed_date;
    if (by_table) keep = keep && strcasecmp(name.c_str(), table) == 0;
    // The range test keeps segments that overlap min..max. For 10..20, a segment 5..12 holds min,
    // 18..30 holds max and 12..15 lies inside. When min equals max the first test is enough. With
    // a table name the range adds to the match instead of narrowing it. max is not looked at
    // unless min is above 0.
    if (min > 0) {
      const bool in_min = row.start_date <= min && min <= row.stop_date;
      keep = by_table ? (keep || in_min) : (keep && in_min);
      if (min != max)
        keep = keep || (row.start_date <= max && max <= row.stop_date) ||
               (min < row.start_date && row.stop_date < max);
    }
    if (keep) selection.names.push_back(name);
  }
  if (selection.names.empty()) return ARCCS_NOT_EXIST;
  selection.next = 1;
  return Fill(agid, selection.names[0], seg);
}

ArcCS Write(const std::string& section, const char* key, const std::string& value,
            const std::string& file) {
  return CheckWritePrivateProfileString(section.c_str(), key, value.c_str(), file.c_str());
}

}  // namespace

// Builds the path from the AGID_NAME that SegmentAdd stored with the group's first segment. The
// result is empty for an unknown group, or for a name that has a slash or starts with a dot and so
// could point outside the index directory; callers must treat empty as failure.
std::string SegmentFile(ArcAgid agid) {
  const std::string name = Read(GroupSection(agid), "AGID_NAME", "", TableFile("seg"));
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return {};
  return IndexDir() + name + ".seg";
}

ArcCS SegmentAdd(ArcServer*, ArcApplGroup* ag, ArcSegment* seg) {
  if (ag == nullptr || seg == nullptr) return ARCCS_FAILED;
  const std::string table = Fixed(seg->table_name, sizeof seg->table_name);
  const std::string group = Fixed(ag->agid_name, sizeof ag->agid_name);
  // A name with a list separator or a section bracket would read back as other segments.
  if (table.empty() || table.find_first_of(",[]\r\n") != std::string::npos) return ARCCS_FAILED;
  // The same rule as in SegmentFile, applied before anything is written. Otherwise the group would
  // be listed under a name whose file can't be found again.
  if (group.empty() || group.find('/') != std::string::npos || group.front() == '.')
    return ARCCS_FAILED;
  const std::string tbl = TableFile("seg");
  const std::string section = GroupSection(ag->agid);
  const std::string list = Read(section, "SEGMENTS", "", tbl, kListRoom);
  ArcCS rc = ARCCS_OKAY;
  if (!list.empty()) {
    // Names are compared without regard to case, as Select does when it looks for a table.
    for (const std::string& name : vek::sadb::table::Split(list))
      if (strcasecmp(name.c_str(), table.c_str()) == 0) return ARCCS_FAILED;
    // The 1 is the comma, and >= keeps a byte for the terminator: a list of 32760 characters takes
    // a name of 6 (32767) but not one of 7 (32768).
    if (list.size() + 1 + table.size() >= kListRoom) return ARCCS_FAILED;
    rc = Write(section, "SEGMENTS", list + "," + table, tbl);
  } else {
    ArcPROF_WritePrivateProfileString(section.c_str(), "SEGMENTS", table.c_str(), tbl.c_str());
    // Stored with the first segment only. Later calls must pass the same group name, since reads
    // go by the stored one while the file below is named after the one passed in.
    rc = Write(section, "AGID_NAME", group, tbl);
  }
  if (rc != ARCCS_OKAY) return rc;
  const std::string file = IndexDir() + group + ".seg";
  rc = Write(table, "START_DATE", Ll(seg->start_date), file);
  // The directory may not exist yet when the first write fails, so it is created and the write
  // tried once more.
  if (rc != ARCCS_OKAY) {
    makeDirs(file.c_str());
    rc = Write(table, "START_DATE", Ll(seg->start_date), file);
    if (rc != ARCCS_OKAY) return rc;
  }
  // Zero values are written too, because Fill rejects a segment that lacks any key it reads.
  auto put = [&](const char* key, const std::string& v) {
    ArcPROF_WritePrivateProfileString(table.c_str(), key, v.c_str(), file.c_str());
  };
  put("STOP_DATE", Ll(seg->stop_date));
  put("POST_DATE", Ll(seg->post_date));
  put("CLOSED_DATE", Ll(seg->closed_date));
  put("REIMPORTED_DATE", Ll(seg->reimported_date));
  put("LAST_UPDATE", Ll(seg->last_update));
  put("LAST_BACKUP", Ll(seg->last_backup));
  put("LAST_STATS", Ll(seg->last_stats));
  put("MASK", std::to_string(static_cast<int>(seg->mask)));
  put("INS_ROWS", std::to_string(seg->ins_rows));
  put("UPD_ROWS", std::to_string(seg->upd_rows));
  put("DEL_ROWS", std::to_string(seg->del_rows));
  put("MOD_ROWS", std::to_string(seg->mod_rows));
  put("MAX_ROWS", std::to_string(seg->max_rows));
  return ARCCS_OKAY;
}

// Compares seg with the stored segment and writes just the differences. The closing, reimport and
// backup dates and the mask are taken as given, so the caller must start from a filled record: a
// zeroed one would reset them. POST_DATE and MAX_ROWS are not changed here.
ArcCS SegmentUpdate(ArcServer*, ArcSegment* seg, uint32_t ins_rows, uint32_t upd_rows,
                    uint32_t del_rows) {
  if (seg == nullptr) return ARCCS_FAILED;
  const std::string table = Fixed(seg->table_name, sizeof seg->table_name);
  ArcSegment stored{};
  if (ArcCS rc = Fill(seg->agid, table, &stored); rc != ARCCS_OKAY) return rc;
  const std::string file = SegmentFile(seg->agid);
  if (file.empty()) return ARCCS_FAILED;
  bool wrote = false;
  ArcCS rc = ARCCS_OKAY;
  // The first failed write stops the ones after it, but keys already written stay changed.
  auto put = [&](bool when, const char* key, const std::string& v) {
    if (rc != ARCCS_OKAY || !when) return;
    rc = Write(table, key, v, file);
    wrote = true;
  };
  // The date range can only widen: with 100..200 stored, a record of 120..250 leaves START_DATE
  // alone and moves STOP_DATE to 250.
  put(seg->start_date < stored.start_date, "START_DATE", Ll(seg->start_date));
  put(seg->stop_date > stored.stop_date, "STOP_DATE", Ll(seg->stop_date));
  put(seg->closed_date != stored.closed_date, "CLOSED_DATE", Ll(seg->closed_date));
  put(seg->reimported_date != stored.reimported_date, "REIMPORTED_DATE", Ll(seg->reimported_date));
  put(seg->last_backup != stored.last_backup, "LAST_BACKUP", Ll(seg->last_backup));
  // LAST_STATS is never read back: written whenever it is set.
  put(seg->last_stats != 0, "LAST_STATS", Ll(seg->last_stats));
  put(seg->mask != stored.mask, "MASK", std::to_string(static_cast<int>(seg->mask)));
  // The counts are the rows of this change: they add to the stored ones.
  put(ins_rows != 0, "INS_ROWS", std::to_string(uint64_t{stored.ins_rows} + ins_rows));
  put(upd_rows != 0, "UPD_ROWS", std::to_string(uint64_t{stored.upd_rows} + upd_rows));
  put(del_rows != 0, "DEL_ROWS", std::to_string(uint64_t{stored.del_rows} + del_rows));
  const uint64_t sum = uint64_t{ins_rows} + upd_rows + del_rows;
  // MOD_ROWS grows by all three counts together: 5 inserted, 2 updated and 1 deleted add 8.
  put(sum != 0, "MOD_ROWS", std::to_string(stored.mod_rows + sum));
  // Written last and only after another key was, so a call that changes nothing leaves the time of
  // the last update as it was.
  if (rc == ARCCS_OKAY && wrote && seg->last_update != 0)
    rc = Write(table, "LAST_UPDATE", Ll(seg->last_update), file);
  return rc;
}

ArcCS SegmentQuery(ArcServer*, ArcAgid agid, ArcDateType closed_date, ArcDateType min,
                   ArcDateType max, const char* table, ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_FAILED;
  return Select(agid, closed_date, min, max, table, Mode::kNormal, seg);
}

ArcCS SegmentQueryNext(ArcServer*, ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(selection_mutex);
  if (selection.next >= selection.names.size()) return ARCCS_NOT_EXIST;
  // The index moves on before the read, so a segment that can't be read fails once and the next
  // call goes on to the one after it.
  return Fill(selection.agid, selection.names[selection.next++], seg);
}

// Gives the first open segment in list order. It uses the shared selection and then empties it,
// which ends any SegmentQuery walk in progress.
ArcCS SegmentGetCurrent(ArcServer*, ArcAgid agid, ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_FAILED;
  const ArcCS rc = Select(agid, 0, 0, 0, nullptr, Mode::kCurrent, seg);
  std::lock_guard lock(selection_mutex);
  selection = Selection{};
  return rc;
}

// Reserves room for up to rows rows in the current segment. With max_rows 1000, ins_rows 900 and
// rows 250, rows_avail becomes 100 and the caller has to place the other 150 elsewhere. A full
// segment gives 0 and still answers ARCCS_OKAY.
ArcCS SegmentLoad(ArcServer* server, ArcAgid agid, uint32_t rows, uint32_t* rows_avail,
                  ArcSegment* seg) {
  if (seg == nullptr || rows_avail == nullptr) return ARCCS_FAILED;
  if (ArcCS rc = SegmentGetCurrent(server, agid, seg); rc != ARCCS_OKAY) return rc;
  uint32_t avail = 0;
  // Without this test a segment already over its maximum would wrap the unsigned subtraction into
  // a huge number.
  if (seg->ins_rows <= seg->max_rows) avail = std::min(rows, seg->max_rows - seg->ins_rows);
  *rows_avail = avail;
  seg->ins_rows += avail;
  ArcSegment stored{};
  const std::string table = Fixed(seg->table_name, sizeof seg->table_name);
  // Handing SegmentUpdate a freshly read record means its comparisons find no difference, so apart
  // from LAST_UPDATE only the row counts are written.
  if (ArcCS rc = Fill(agid, table, &stored); rc != ARCCS_OKAY) return rc;
  // Only the rows reserved here: the update adds them to the stored count.
  return SegmentUpdate(server, &stored, avail, 0, 0);
}

// Replaces seg's start and stop dates with the lowest and highest values recorded for the named
// field. Without a field name seg is left as it is and the call succeeds.
ArcCS SegmentMinMax(ArcServer*, ArcSegment* seg, const char* fld_name) {
  if (fld_name == nullptr) return ARCCS_OKAY;
  if (seg == nullptr) return ARCCS_FAILED;
  const std::string ag = TableFile("ag");
  const std::string section = GroupSection(seg->agid);
  const long flds = std::strtol(Read(section, "FLDS_NUM", "0", ag).c_str(), nullptr, 10);
  if (flds <= 0 || Read(section, "AGID_NAME", "", ag).empty()) return ARCCS_FAILED;
  const std::string agfld = TableFile("agfld");
  long found = -1;
  for (long i = 0; i < flds && found < 0; ++i) {
    char sec[64];
    // Each field has a section named by group and position, such as "7|0" and "7|1" for group 7.
    // The position found is also the key of the field's entry in the segment's section.
    std::snprintf(sec, sizeof sec, "%ld|%li", static_cast<long>(seg->agid), i);
    if (Read(sec, "NAME", "", agfld) == fld_name) found = i;
  }
  if (found < 0) return ARCCS_FAILED;
  const std::string file = SegmentFile(seg->agid);
  if (file.empty()) return ARCCS_FAILED;
  const std::string entry =
      Read(Fixed(seg->table_name, sizeof seg->table_name), std::to_string(found).c_str(), "", file);
  // type code, stored size, first value, an empty part, last value
  std::vector<std::string> parts;
  size_t at = 0;
  // Empty parts are kept, since the values are picked by position. A missing entry still yields
  // one empty part, so parts[0] exists.
  while (true) {
    const size_t comma = entry.find(',', at);
    parts.push_back(entry.substr(at, comma == std::string::npos ? comma : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The type is stored as the decimal code of its letter: "73,4,10,,99" is type 'I' and gives 10
  // and 99. Other types are refused, as are entries too short to hold parts[4].
  const long type = std::strtol(parts[0].c_str(), nullptr, 10);
  if ((type != 'N' && type != 'I' && type != 'B') || parts.size() < 5) return ARCCS_FAILED;
  seg->start_date = ArcOS_atol64(parts[2].c_str());
  seg->stop_date = ArcOS_atol64(parts[4].c_str());
  return ARCCS_OKAY;
}

}  // namespace vek::sadb::local
