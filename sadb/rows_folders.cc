// The organisation of a local archive as rows in memory: folders, application groups,
// applications, their permission entries and links, segment tables, notes and named
// queries, with the query positions kept process-wide as the database keeps them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "frame.h"
#include "memory_applgroups.h"
#include "memory_folders.h"
#include "memory_notes.h"
#include "memory_segments.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

using testing::Organisation;

// Guards the rows, the trace and the query positions below.
std::mutex org_mutex;
// The whole archive lives in this one object. The entries below copy in and out of it under
// org_mutex, and records handed to callers get their own allocations instead of pointers into the
// rows.
Organisation org;
// An empty function means no tracing; Trace tests for that before calling it.
std::function<void(const std::string&)> call_trace;
// Gathers one character per successful DocUpdate, in call order, until SetOrganisation clears it.
std::string doc_updates;

// The running queries: the matching rows and the next to hand out.
struct Cursor {
  // These are indexes into the table the query ran over, not copies of its rows. They hold good
  // while the table only grows at its end; once rows are removed, the query has to be started
  // again before its next row is asked for.
  std::vector<size_t> rows;
  size_t next = 0;
  std::string ugids;
};
// There is one cursor per kind of query for the whole process, so a second query of the same kind
// replaces the first. Different kinds can be nested, for example a group query inside a folder
// query.
Cursor folder_cur, folder_id_cur, folder_appl_cur, group_cur, group_id_cur, appl_cur, appl_id_cur,
    seg_cur, note_cur, query_cur;

// The function is copied under the lock and called after the lock is released. org_mutex is not
// recursive, so a trace function that calls GetOrganisation or SetCallTrace would otherwise block
// itself. For the same reason the entries below call Trace before they take their own lock.
void Trace(const char* what) {
  std::function<void(const std::string&)> fn;
  {
    std::lock_guard lock(org_mutex);
    fn = call_trace;
  }
  if (fn) fn(what);
}

template <size_t N>
void Copy(char (&dst)[N], const std::string& src) {
  std::strncpy(dst, src.c_str(), N - 1);
  dst[N - 1] = '\0';
}

// The copy comes from malloc because the records are plain C structures whose strings are released
// with free. The size includes the terminator, and the result is null when memory runs out.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The numbers of a security-id text ("IN (5, 80001)", "= 5"), the user's id first.
std::vector<ArcId> Ids(const char* ws) {
  std::vector<ArcId> out;
  if (ws == nullptr) return out;
  const char* p = ws;
  while (*p != '\0') {
    // Everything that is not a digit is skipped, so the operator, brackets and commas need no
    // parsing: "IN (5, 80001)" gives 5 and 80001. strtol starts on a digit here, so end lies past
    // p and the loop moves on.
    if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      out.push_back(static_cast<ArcId>(std::strtol(p, &end, 10)));
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Id 0 is visible to everybody, as is any id when the caller sets all. Otherwise the id must be
// named in the text: with "IN (5, 80001)" the ids 0, 5 and 80001 pass and 7 does not.
bool Visible(ArcId id, const std::string& ugids, bool all) {
  if (all || id == 0) return true;
  for (ArcId i : Ids(ugids.c_str())) {
    if (i == id) return true;
  }
  return false;
}

// A name condition "= 'NAME'" (quotes in NAME doubled) or "=='NAME'": the name it selects;
// null selects all.
bool NameMatches(const char* ws, const char* name) {
  if (ws == nullptr || *ws == '\0') return true;
  const char* q = std::strchr(ws, '\'');
  // A condition that has text but no quoted name selects nothing, whereas a null or empty
  // condition selects every name.
  if (q == nullptr) return false;
  std::string want;
  for (const char* p = q + 1; *p != '\0'; ++p) {
    if (*p == '\'') {
      // A single quote ends the name, while a doubled one stands for one quote inside it: "=
      // 'O''NEIL '" is read as O'NEIL, after the trailing blank is dropped below.
      if (p[1] != '\'') break;
      ++p;
    }
    want += *p;
  }
  while (!want.empty() && want.back() == ' ') want.pop_back();
  // Only the wanted name loses its trailing blanks; the stored name is compared as it stands, with
  // case significant.
  return want == name;
}

// The entry of the first id of `ids` that has one, else the default entry.
template <typename Row, typename Key>
const Row* Applying(const std::vector<Row>& rows, Key matches, const char* ws, ArcId ugid) {
  // With a condition text its ids are tried in their order and then 0, the default entry. Without
  // one only ugid itself is tried, with no fallback to the default.
  std::vector<ArcId> ids = ws != nullptr ? Ids(ws) : std::vector<ArcId>{ugid};
  if (ws != nullptr) ids.push_back(0);
  // The ids form the outer loop so that their order decides, not the order of the rows. For "IN
  // (5, 80001)" with entries for 0 and 80001, id 5 finds nothing and the entry of 80001 wins, even
  // if the default row comes first.
  for (ArcId id : ids) {
    for (const Row& r : rows) {
      // The result points into the table itself, so the caller must copy what it needs before it
      // releases org_mutex.
      if (matches(r) && r.entry.id == id) return &r;
    }
  }
  return nullptr;
}

// Releases the fields a group record holds, with their aliases.
void FreeFields(ArcApplGroup* ag) {
  // A record without fields is accepted. Otherwise the pointers must come from FillGroup or from
  // the same C allocator, because they are passed to free; a record with uninitialised pointers
  // must not get here.
  for (ArcIndex i = 0; ag->flds != nullptr && i < ag->flds_num; ++i) {
    for (ArcIndex k = 0; k < ag->flds[i].alias_num; ++k) {
      std::free(ag->flds[i].internal[k].str);
      std::free(ag->flds[i].external[k].str);
    }
    std::free(ag->flds[i].internal);
    std::free(ag->flds[i].external);
  }
  std::free(ag->flds);
  // Clearing the pointer and the count makes a second call on the same record harmless.
  ag->flds = nullptr;
  ag->flds_num = 0;
}

// Builds a caller's copy of a group: the plain members are copied whole, then the pointer members
// are replaced by fresh allocations or null. Pointers already in the record are overwritten
// without being freed, so a reused record has to be released first, as ApplGroupGetInfo does with
// FreeFields.
void FillGroup(const testing::GroupRow& row, ArcApplGroup* ag) {
  *ag = row.group;
  ag->flds = nullptr;
  ag->appls = nullptr;
  ag->appl_num = 0;
  // Permission entries live in their own table, so the group read returns a blank one and the
  // ApplGroupId entries supply the real one.
  ag->id_info = ArcIdApplGroup{};
  ag->migr_srvr = nullptr;
  ag->flds_num = static_cast<ArcIndex>(row.fields.size());
  if (row.fields.empty()) return;
  ag->flds =
      static_cast<ArcFieldFixedInfo*>(std::calloc(row.fields.size(), sizeof(ArcFieldFixedInfo)));
  for (size_t i = 0; i < row.fields.size() && ag->flds != nullptr; ++i) {
    ArcFieldFixedInfo& f = ag->flds[i];
    f = row.fields[i].field;
    const size_t n = row.fields[i].aliases.size();
    f.alias_num = static_cast<ArcIndex>(n);
    // A field without aliases gets null arrays and a count of 0, which FreeFields handles because
    // free accepts null.
    f.internal = n > 0 ? static_cast<ArcField*>(std::calloc(n, sizeof(ArcField))) : nullptr;
    f.external = n > 0 ? static_cast<ArcField*>(std::calloc(n, sizeof(ArcField))) : nullptr;
    for (size_t k = 0; k < n; ++k) {
      // Each alias pair is split over two parallel arrays: the first half goes to internal and the
      // second to external, at the same index k.
      f.internal[k].str = Dup(row.fields[i].aliases[k].first);
      f.external[k].str = Dup(row.fields[i].aliases[k].second);
    }
  }
}

// Fills a caller's folder with a newly allocated field array. As with FillGroup, the pointers the
// record held before are overwritten and not freed, so the caller releases an earlier read before
// reusing the record.
void FillFolder(const testing::FolderRow& row, ArcFolder* f) {
  *f = row.folder;
  f->appl_grp_num = 0;
  f->appl_grps = nullptr;
  f->appl_flds = nullptr;
  f->migr_srvr = nullptr;
  f->flds_num = static_cast<ArcIndex>(row.fields.size());
  f->flds = nullptr;
  if (!row.fields.empty()) {
    f->flds = static_cast<ArcFieldInfo*>(std::calloc(row.fields.size(), sizeof(ArcFieldInfo)));
    for (size_t i = 0; i < row.fields.size() && f->flds != nullptr; ++i) {
      f->flds[i] = row.fields[i];
      // Both default values are blanked in the caller's copy only; the row keeps what it was
      // given.
      f->flds[i].id_info.def_value[0].b = 0;
      f->flds[i].id_info.def_value[1].b = 0;
    }
  }
}

// The alias is allocated for each application read, while the view, indexer and preprocessor
// strings are allocated only when extra is set and are null otherwise. The caller owns whatever is
// allocated.
void FillAppl(const testing::ApplRow& row, ArcAppl* a, bool extra) {
  *a = row.appl;
  a->alias.str = Dup(row.alias);
  a->fixed_view = extra ? Dup("") : nullptr;
  a->indexer = extra ? Dup("") : nullptr;
  a->preprocessor = extra ? Dup("") : nullptr;
  a->id_info.view = nullptr;
}

// Rows hold no text or image buffers, so the copy says so with null pointers and a zero image
// size.
void FillNote(const testing::NoteRow& row, ArcAnn* ann) {
  *ann = row.ann;
  ann->text_buf = nullptr;
  ann->image_buf = nullptr;
  ann->image_buf_size = 0;
}

// Runs the whole selection at once and keeps the matching indexes in table order, so later Next
// calls need no condition. The caller must hold org_mutex, since keep reads the tables and the
// cursor is shared.
template <typename Pred>
void Start(Cursor& c, size_t n, Pred keep) {
  c.rows.clear();
  c.next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (keep(i)) c.rows.push_back(i);
  }
}

// The next row of the cursor, or nullopt-like SIZE_MAX after the last.
size_t Next(Cursor& c) { return c.next < c.rows.size() ? c.rows[c.next++] : SIZE_MAX; }

// The status is derived from the size before and after: NOT_EXIST when nothing matched, OKAY when
// one or more rows went. Callers that need another code for a miss translate it themselves.
template <typename Vec, typename Pred>
ArcCS EraseIf(Vec& v, Pred p) {
  const size_t before = v.size();
  std::erase_if(v, p);
  return v.size() == before ? ARCCS_NOT_EXIST : ARCCS_OKAY;
}

}  // namespace

namespace testing {

// Replaces all rows and forgets the recorded document updates. The cursors are left as they are,
// so a query must be started afresh before its next row is read.
void SetOrganisation(Organisation o) {
  std::lock_guard lock(org_mutex);
  org = std::move(o);
  doc_updates.clear();
}

// Returns a full copy made under the lock, so the caller can inspect it freely while other threads
// go on changing the rows.
Organisation GetOrganisation() {
  std::lock_guard lock(org_mutex);
  return org;
}

void SetCallTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard lock(org_mutex);
  call_trace = std::move(trace);
}

std::string DocUpdates() {
  std::lock_guard lock(org_mutex);
  return doc_updates;
}

}  // namespace testing
}  // namespace vek::sadb

using vek::sadb::org;
using vek::sadb::org_mutex;
using vek::sadb::Trace;
using Lock = std::lock_guard<std::mutex>;

namespace {
// Folders, groups and applications draw their ids from the same counter, so successive calls of
// different kinds still give different numbers. The call is traced before the null test, so a
// rejected call shows in the trace too, but it uses up no number.
template <typename T>
ArcCS NextId(const char* what, T* id) {
  Trace(what);
  if (id == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  *id = static_cast<T>(org.next_id++);
  return ARCCS_OKAY;
}
}  // namespace

namespace vek::sadb {
ArcCS MemoryNextFid(ArcFid* fid) { return NextId("ArcDB_GetNextFid", fid); }
ArcCS MemoryNextAgid(ArcAgid* agid) { return NextId("ArcDB_GetNextAgid", agid); }
ArcCS MemoryNextAid(ArcAid* aid) { return NextId("ArcDB_GetNextAid", aid); }

ArcCS MemoryNextAgName(char* name) {
  Trace("ArcDB_GetNextAgName");
  if (name == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // The counter is read but not advanced, so a name fetched just before the group id carries the
  // same number: with next_id 7 this gives "AG7", and MemoryNextAgid then returns 7. The buffer
  // must hold 9 bytes, that is 8 characters and the terminator; longer results are cut.
  std::snprintf(name, 9, "AG%d", org.next_id);
  return ARCCS_OKAY;
}
}  // namespace vek::sadb

// ---- Folders ---------------------------------------------------------------------------------

ArcCS vek::sadb::memory::FolderQuery(ArcServer*, const char* folderWS, const char* agWS,
                                     ArcFolder* folder) {
  // Starts the folder query and returns its first match at once; FolderQueryNext hands out the
  // rest from the same cursor. The same pattern serves the other Query and QueryNext pairs.
  Trace("ArcDB_FolderQuery");
  if (folder == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::folder_cur;
  vek::sadb::Start(c, org.folders.size(), [&](size_t i) {
    const ArcFolder& f = org.folders[i].folder;
    if (!vek::sadb::NameMatches(folderWS, f.name)) return false;
    // A null group condition leaves folders without groups in the result. An empty one matches
    // every group name, but the folder must still have a link to an existing group.
    if (agWS == nullptr) return true;
    for (const auto& l : org.links) {
      // Links with an application id describe a single application in the folder; only those with
      // aid 0 tie the folder to the group itself.
      if (l.fid != f.fid || l.aid != 0) continue;
      for (const auto& g : org.groups) {
        if (g.group.agid == l.agid && vek::sadb::NameMatches(agWS, g.group.name)) return true;
      }
    }
    return false;
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillFolder(org.folders[i], folder);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderQueryNext(ArcServer*, ArcFolder* folder) {
  Trace("ArcDB_FolderQueryNext");
  if (folder == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::folder_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillFolder(org.folders[i], folder);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderGetInfo(ArcServer*, ArcFid fid, ArcId, ArcFolder* folder) {
  Trace("ArcDB_FolderGetInfo");
  // An unknown folder is answered with FAILED here, not with the NOT_EXIST that the queries give,
  // and the caller's record is then left untouched.
  if (folder == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  for (const auto& r : org.folders) {
    if (r.folder.fid != fid) continue;
    // The caller's permission entry survives the read.
    const ArcIdFolder id_info = folder->id_info;
    // FillFolder overwrites the whole record, which is why the permission entry is saved before
    // this call and put back after it.
    vek::sadb::FillFolder(r, folder);
    folder->id_info = id_info;
    return ARCCS_OKAY;
  }
  return ARCCS_FAILED;
}

ArcCS vek::sadb::memory::FolderAdd(ArcServer*, ArcFolder* folder) {
  Trace("ArcDB_FolderAdd");
  Lock lock(org_mutex);
  for (const auto& r : org.folders) {
    // Either a taken id or a taken name is enough to refuse the folder.
    if (r.folder.fid == folder->fid || std::strcmp(r.folder.name, folder->name) == 0)
      return ARCCS_EXISTS;
  }
  vek::sadb::testing::FolderRow row{};
  row.folder = *folder;
  // The pointers belong to the caller, who may free them after the call, so the row must not keep
  // them. The field array is not copied into row.fields, so a folder added this way reads back
  // with flds_num 0.
  row.folder.flds = nullptr;
  row.folder.appl_grps = nullptr;
  row.folder.appl_flds = nullptr;
  org.folders.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderUpdate(ArcServer*, ArcFolder* folder) {
  Trace("ArcDB_FolderUpdate");
  Lock lock(org_mutex);
  for (auto& r : org.folders) {
    if (r.folder.fid != folder->fid) continue;
    // Everything but the row's own field list is replaced, so fields that were set up with
    // SetOrganisation survive an update. The caller's pointers are dropped again, as in FolderAdd.
    r.folder = *folder;
    r.folder.flds = nullptr;
    r.folder.appl_grps = nullptr;
    r.folder.appl_flds = nullptr;
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::FolderDelete(ArcServer*, ArcFid fid) {
  Trace("ArcDB_FolderDelete");
  Lock lock(org_mutex);
  const ArcCS rc =
      vek::sadb::EraseIf(org.folders, [&](const auto& r) { return r.folder.fid == fid; });
  // Links of the folder go with it, otherwise a query by folder would still find its groups.
  // Permission entries stay and are removed by FolderIdDelete.
  std::erase_if(org.links, [&](const auto& l) { return l.fid == fid; });
  // A folder that was not there is reported as FAILED, so the caller cannot tell it from other
  // failures by the code.
  return rc == ARCCS_OKAY ? rc : ARCCS_FAILED;
}

ArcCS vek::sadb::memory::FolderIdGetInfo(ArcServer*, ArcFid fid, const char* ugidWS, ArcId ugid,
                                         ArcIdFolder* id_info) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_FolderIdGetInfo " + std::to_string(fid) + " " +
                                    std::to_string(ugid));
  Trace("ArcDB_FolderIdGetInfo");
  if (id_info == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // With ugidWS the first listed id that has an entry wins and the default entry is the last
  // resort; with a null ugidWS only the exact ugid counts.
  const auto* r = vek::sadb::Applying(
      org.folder_ids, [&](const auto& row) { return row.fid == fid; }, ugidWS, ugid);
  if (r == nullptr) return ARCCS_NOT_EXIST;
  *id_info = r->entry;
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderIdQuery(ArcServer*, ArcFid fid, ArcIdFolder* id_info) {
  Trace("ArcDB_FolderIdQuery");
  Lock lock(org_mutex);
  auto& c = vek::sadb::folder_id_cur;
  vek::sadb::Start(c, org.folder_ids.size(),
                   [&](size_t i) { return org.folder_ids[i].fid == fid; });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *id_info = org.folder_ids[i].entry;
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderIdQueryNext(ArcServer*, ArcIdFolder* id_info) {
  Trace("ArcDB_FolderIdQueryNext");
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::folder_id_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *id_info = org.folder_ids[i].entry;
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderIdAdd(ArcServer*, ArcFolder* folder, ArcId id) {
  Trace("ArcDB_FolderIdAdd");
  Lock lock(org_mutex);
  for (const auto& r : org.folder_ids) {
    // There is one entry per pair of folder and id. FolderIdUpdate relies on that, because it
    // stops at the first match.
    if (r.fid == folder->fid && r.entry.id == id) return ARCCS_EXISTS;
  }
  ArcIdFolder e = folder->id_info;
  // The id argument decides, whatever id the folder's permission entry carries, so one entry can
  // be stored for several ids without editing it.
  e.id = id;
  org.folder_ids.push_back({folder->fid, e});
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderIdUpdate(ArcServer*, ArcFolder* folder, ArcId id) {
  Trace("ArcDB_FolderIdUpdate");
  Lock lock(org_mutex);
  for (auto& r : org.folder_ids) {
    if (r.fid != folder->fid || r.entry.id != id) continue;
    r.entry = folder->id_info;
    r.entry.id = id;
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::FolderIdDelete(ArcServer*, ArcFid fid, ArcId id) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_FolderIdDelete " + std::to_string(fid) + " " +
                                    std::to_string(id));
  Trace("ArcDB_FolderIdDelete");
  Lock lock(org_mutex);
  return vek::sadb::EraseIf(org.folder_ids, [&](const auto& r) {
    // Zero acts as a wildcard for either argument: (0, 5) removes id 5 from all folders, (12, 0)
    // removes every entry of folder 12, and (0, 0) empties the table.
    return (fid == 0 || r.fid == fid) && (id == 0 || r.entry.id == id);
  });
}

// The folder's own field settings per id are not kept apart from its fields here.
ArcCS vek::sadb::memory::FolderIdFldsAdd(ArcServer*, ArcFolder*, ArcId) {
  Trace("ArcDB_FolderIdFldsAdd");
  return ARCCS_OKAY;
}
ArcCS vek::sadb::memory::FolderIdFldsUpdate(ArcServer*, ArcFolder*, ArcId) {
  Trace("ArcDB_FolderIdFldsUpdate");
  return ARCCS_OKAY;
}
ArcCS vek::sadb::memory::FolderIdFldsDelete(ArcServer*, ArcFid fid, ArcId id) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_FolderIdFldsDelete " + std::to_string(fid) + " " +
                                    std::to_string(id));
  Trace("ArcDB_FolderIdFldsDelete");
  // Nothing is stored per id, so there is nothing to delete and callers must accept NOT_EXIST as a
  // normal answer.
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::FolderApplGroupAdd(ArcServer*, ArcAgid agid, ArcFid fid, ArcAid aid,
                                            ArcFolAgFld* flds, ArcIndex numFlds) {
  Trace("ArcDB_FolderApplGroupAdd");
  Lock lock(org_mutex);
  // A link with aid 0 joins a folder to a group and carries the field map; a link with another aid
  // adds one application. Each call appends a row without looking for an equal one.
  vek::sadb::testing::FolderLinkRow row{fid, agid, aid, {}};
  // A null array stores an empty map whatever numFlds says. The pairs are copied, so the caller
  // keeps its array.
  for (ArcIndex i = 0; flds != nullptr && i < numFlds; ++i)
    row.map.emplace_back(flds[i][0], flds[i][1]);
  org.links.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderApplGroupDelete(ArcServer*, ArcAgid agid, ArcFid fid, ArcAid aid) {
  Trace("ArcDB_FolderApplGroupDelete");
  Lock lock(org_mutex);
  return vek::sadb::EraseIf(org.links, [&](const auto& l) {
    // Zero is a wildcard for each of the three ids. For group 7 and folder 3, an aid of 0 removes
    // the group link together with its application links, while an aid of 9 removes that
    // application's link alone.
    return (agid == 0 || l.agid == agid) && (fid == 0 || l.fid == fid) &&
           (aid == 0 || l.aid == aid);
  });
}

ArcCS vek::sadb::memory::FolderApplGroupUpdate(ArcServer*, ArcAgid agid, ArcFid fid,
                                               ArcFolAgFld* flds, ArcIndex numFlds) {
  Trace("ArcDB_FolderApplGroupUpdate");
  Lock lock(org_mutex);
  for (auto& l : org.links) {
    if (l.agid != agid || l.fid != fid || l.aid != 0) continue;
    // The map is replaced as a whole, not merged, so a null array or a count of 0 leaves the link
    // with no field map.
    l.map.clear();
    for (ArcIndex i = 0; flds != nullptr && i < numFlds; ++i)
      l.map.emplace_back(flds[i][0], flds[i][1]);
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::FolderApplGroupFields(ArcServer*, ArcFid fid, ArcAgid agid,
                                               ArcIndex fldsNum, ArcFolAgFld* flds) {
  Trace("ArcDB_FolderApplGroupFields");
  if (flds == nullptr && fldsNum > 0) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // The whole array is preset so that positions beyond the stored map are recognisable: with
  // fldsNum 4 and two stored pairs, entries 2 and 3 stay 0xFFFF. This happens before the link is
  // looked up, so the array is overwritten even when the call ends in FAILED.
  for (ArcIndex i = 0; i < fldsNum; ++i) flds[i][0] = flds[i][1] = 0xFFFF;
  for (const auto& l : org.links) {
    if (l.fid != fid || l.agid != agid || l.aid != 0) continue;
    // Both limits are needed: the map may be shorter than the caller's array, and a longer one
    // must not be written past its end.
    for (size_t i = 0; i < l.map.size() && i < fldsNum; ++i) {
      flds[i][0] = l.map[i].first;
      flds[i][1] = l.map[i].second;
    }
    return ARCCS_OKAY;
  }
  return ARCCS_FAILED;
}

ArcCS vek::sadb::memory::FolderApplQuery(ArcServer*, ArcFid fid, ArcAgid agid, ArcAid* aid) {
  Trace("ArcDB_FolderApplQuery");
  Lock lock(org_mutex);
  auto& c = vek::sadb::folder_appl_cur;
  vek::sadb::Start(c, org.links.size(), [&](size_t i) {
    // Only application links count here. The group's own link has aid 0 and would otherwise be
    // returned as an application.
    return org.links[i].fid == fid && org.links[i].agid == agid && org.links[i].aid != 0;
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *aid = org.links[i].aid;
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::FolderApplQueryNext(ArcServer*, ArcAid* aid) {
  Trace("ArcDB_FolderApplQueryNext");
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::folder_appl_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *aid = org.links[i].aid;
  return ARCCS_OKAY;
}

// ---- Application groups ----------------------------------------------------------------------

ArcCS vek::sadb::memory::ApplGroupQuery(ArcServer*, const char* agWS, ArcFid fid,
                                        ArcApplGroup* ag) {
  Trace("ArcDB_ApplGroupQuery");
  if (ag == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::group_cur;
  vek::sadb::Start(c, org.groups.size(), [&](size_t i) {
    const ArcApplGroup& g = org.groups[i].group;
    if (!vek::sadb::NameMatches(agWS, g.name)) return false;
    // Folder 0 means no restriction; with a real folder the group must have a link with aid 0 in
    // it.
    if (fid == 0) return true;
    for (const auto& l : org.links) {
      if (l.fid == fid && l.agid == g.agid && l.aid == 0) return true;
    }
    return false;
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillGroup(org.groups[i], ag);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupQueryNext(ArcServer*, ArcApplGroup* ag) {
  Trace("ArcDB_ApplGroupQueryNext");
  if (ag == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::group_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillGroup(org.groups[i], ag);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupGetInfo(ArcServer*, ArcAgid agid, ArcApplGroup* ag) {
  Trace("ArcDB_ApplGroupGetInfo");
  if (ag == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  for (const auto& r : org.groups) {
    // The caller's record is touched only once a match is found, so a NOT_EXIST leaves it whole.
    if (r.group.agid != agid) continue;
    // What the caller already holds (permission entry, migration server) survives.
    const ArcIdApplGroup id_info = ag->id_info;
    // Both the migration server pointer and the permission entry are set aside because FillGroup
    // resets them. FreeFields does not release either, so they can be put back as they were.
    ArcMigrServer* migr = ag->migr_srvr;
    // A record read by a group query before is read again whole.
    vek::sadb::FreeFields(ag);
    vek::sadb::FillGroup(r, ag);
    ag->id_info = id_info;
    ag->migr_srvr = migr;
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::ApplGroupAdd(ArcServer*, ArcApplGroup* ag) {
  Trace("ArcDB_ApplGroupAdd");
  Lock lock(org_mutex);
  for (const auto& r : org.groups) {
    // Group ids and group names are both unique across the archive, so a clash in one of them
    // refuses the new group.
    if (r.group.agid == ag->agid || std::strcmp(r.group.name, ag->name) == 0) return ARCCS_EXISTS;
  }
  vek::sadb::testing::GroupRow row{};
  row.group = *ag;
  // The row must not hold memory the caller may free. The permission entry is blanked as well,
  // since ApplGroupIdAdd stores entries in a table of their own.
  row.group.flds = nullptr;
  row.group.appls = nullptr;
  row.group.id_info = ArcIdApplGroup{};
  org.groups.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupUpdate(ArcServer*, ArcApplGroup* ag) {
  Trace("ArcDB_ApplGroupUpdate");
  Lock lock(org_mutex);
  for (auto& r : org.groups) {
    if (r.group.agid != ag->agid) continue;
    // The update finds the group by id, so its name may change. The row's separate field list is
    // not touched and still supplies the fields on the next read.
    r.group = *ag;
    r.group.flds = nullptr;
    r.group.appls = nullptr;
    r.group.id_info = ArcIdApplGroup{};
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::ApplGroupDelete(ArcServer*, ArcAgid agid) {
  Trace("ArcDB_ApplGroupDelete");
  Lock lock(org_mutex);
  const ArcCS rc =
      vek::sadb::EraseIf(org.groups, [&](const auto& r) { return r.group.agid == agid; });
  // Only the group row goes. Its links, applications and permission entries are removed by their
  // own delete calls, and a missing group gives FAILED.
  return rc == ARCCS_OKAY ? rc : ARCCS_FAILED;
}

ArcCS vek::sadb::memory::ApplGroupIdGetInfo(ArcServer*, ArcAgid agid, const char* ugidWS,
                                            ArcId ugid, int32_t allocate, ArcIdApplGroup* id_info) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_ApplGroupIdGetInfo " + std::to_string(agid) + " " +
                                    std::to_string(ugid));
  Trace("ArcDB_ApplGroupIdGetInfo");
  if (id_info == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const auto* r = vek::sadb::Applying(
      org.group_ids, [&](const auto& row) { return row.agid == agid; }, ugidWS, ugid);
  if (r == nullptr) return ARCCS_NOT_EXIST;
  *id_info = r->entry;
  // The query restriction is kept as a string beside the entry. The caller gets a copy that it
  // must free, but only if it asked for one and there is text; otherwise the pointer is null.
  id_info->q_restrict =
      allocate != 0 && !r->q_restrict.empty() ? vek::sadb::Dup(r->q_restrict) : nullptr;
  return ARCCS_OKAY;
}

namespace {
// Unlike ApplGroupIdGetInfo, the id queries have no allocate switch: a restriction that has text
// is duplicated for each row read, and the caller frees it.
void FillGroupId(const vek::sadb::testing::GroupIdRow& r, ArcIdApplGroup* e) {
  *e = r.entry;
  e->q_restrict = r.q_restrict.empty() ? nullptr : vek::sadb::Dup(r.q_restrict);
}
}  // namespace

ArcCS vek::sadb::memory::ApplGroupIdQuery(ArcServer*, ArcAgid agid, ArcIdApplGroup* id_info) {
  Trace("ArcDB_ApplGroupIdQuery");
  Lock lock(org_mutex);
  auto& c = vek::sadb::group_id_cur;
  vek::sadb::Start(c, org.group_ids.size(),
                   [&](size_t i) { return org.group_ids[i].agid == agid; });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  FillGroupId(org.group_ids[i], id_info);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupIdQueryNext(ArcServer*, ArcIdApplGroup* id_info) {
  Trace("ArcDB_ApplGroupIdQueryNext");
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::group_id_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  FillGroupId(org.group_ids[i], id_info);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupIdAdd(ArcServer*, ArcAgid agid, ArcId id,
                                        ArcIdApplGroup* id_info) {
  Trace("ArcDB_ApplGroupIdAdd");
  Lock lock(org_mutex);
  for (const auto& r : org.group_ids) {
    if (r.agid == agid && r.entry.id == id) return ARCCS_EXISTS;
  }
  // The restriction text is copied into the row, with null stored as an empty string that later
  // reads turn back into null. The pointer in the copied entry is then cleared, because it still
  // refers to the caller's memory.
  vek::sadb::testing::GroupIdRow row{agid, *id_info,
                                     id_info->q_restrict != nullptr ? id_info->q_restrict : ""};
  row.entry.id = id;
  row.entry.q_restrict = nullptr;
  org.group_ids.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplGroupIdUpdate(ArcServer*, ArcAgid agid, ArcId id,
                                           ArcIdApplGroup* id_info) {
  Trace("ArcDB_ApplGroupIdUpdate");
  Lock lock(org_mutex);
  for (auto& r : org.group_ids) {
    if (r.agid != agid || r.entry.id != id) continue;
    r.entry = *id_info;
    r.entry.id = id;
    // The text is replaced together with the entry, so a null pointer from the caller removes an
    // earlier restriction.
    r.q_restrict = id_info->q_restrict != nullptr ? id_info->q_restrict : "";
    r.entry.q_restrict = nullptr;
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::ApplGroupIdDelete(ArcServer*, ArcAgid agid, ArcId id) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_ApplGroupIdDelete " + std::to_string(agid) + " " +
                                    std::to_string(id));
  Trace("ArcDB_ApplGroupIdDelete");
  Lock lock(org_mutex);
  return vek::sadb::EraseIf(org.group_ids, [&](const auto& r) {
    // The same zero wildcards as for folders: (0, 80001) takes an id out of all groups, and (7, 0)
    // clears group 7.
    return (agid == 0 || r.agid == agid) && (id == 0 || r.entry.id == id);
  });
}

// ---- Applications ----------------------------------------------------------------------------

ArcCS vek::sadb::memory::ApplQuery(ArcServer*, ArcAgid agid, const char* app, ArcId,
                                   int32_t getExtraInfo, ArcAppl* appl) {
  Trace("ArcDB_ApplQuery");
  if (appl == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::appl_cur;
  vek::sadb::Start(c, org.appls.size(), [&](size_t i) {
    // The group must match exactly, with no wildcard for 0, while a null or empty name condition
    // selects all applications of the group.
    return org.appls[i].agid == agid && vek::sadb::NameMatches(app, org.appls[i].appl.name);
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillAppl(org.appls[i], appl, getExtraInfo != 0);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplQueryNext(ArcServer*, ArcAgid, const char*, ArcId,
                                       int32_t getExtraInfo, ArcAppl* appl) {
  Trace("ArcDB_ApplQueryNext");
  if (appl == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // The selection was fixed by ApplQuery, so the group, name and id arguments are ignored here.
  // getExtraInfo is read again for each row and should be passed the same way each time.
  const size_t i = vek::sadb::Next(vek::sadb::appl_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillAppl(org.appls[i], appl, getExtraInfo != 0);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplAdd(ArcServer*, ArcAgid agid, ArcAppl* appl) {
  Trace("ArcDB_ApplAdd");
  Lock lock(org_mutex);
  for (const auto& r : org.appls) {
    // Ids and names are checked within one group only, so two groups may each have an application
    // of the same name.
    if (r.agid == agid && (r.appl.aid == appl->aid || std::strcmp(r.appl.name, appl->name) == 0))
      return ARCCS_EXISTS;
  }
  // The alias text moves into the row's own string, and the pointers copied along with the record
  // are cleared below, because their memory stays with the caller. FillAppl builds new strings
  // from the row on each read.
  vek::sadb::testing::ApplRow row{agid, *appl, appl->alias.str != nullptr ? appl->alias.str : ""};
  row.appl.alias.str = nullptr;
  row.appl.fixed_view = row.appl.indexer = row.appl.preprocessor = nullptr;
  row.appl.id_info.view = nullptr;
  org.appls.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ApplUpdate(ArcServer*, ArcAgid agid, ArcAppl* appl) {
  Trace("ArcDB_ApplUpdate");
  Lock lock(org_mutex);
  for (auto& r : org.appls) {
    if (r.agid != agid || r.appl.aid != appl->aid) continue;
    r.appl = *appl;
    // A null alias replaces the stored text with an empty one; it does not mean that the old alias
    // is kept.
    r.alias = appl->alias.str != nullptr ? appl->alias.str : "";
    r.appl.alias.str = nullptr;
    r.appl.fixed_view = r.appl.indexer = r.appl.preprocessor = nullptr;
    r.appl.id_info.view = nullptr;
    return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::ApplDelete(ArcServer*, ArcAgid agid, ArcAid aid) {
  Trace("ArcDB_ApplDelete");
  Lock lock(org_mutex);
  // An aid of 0 removes all applications of the group. The group id is no wildcard here, unlike in
  // the permission deletes.
  return vek::sadb::EraseIf(
      org.appls, [&](const auto& r) { return r.agid == agid && (aid == 0 || r.appl.aid == aid); });
}

// Applications keep no permission entries of their own here: every user sees the default view.
ArcCS vek::sadb::memory::ApplIdGetInfo(ArcServer*, ArcAgid, ArcAid, ArcId, ArcIdAppl*) {
  Trace("ArcDB_ApplIdGetInfo");
  return ARCCS_NOT_EXIST;
}
ArcCS vek::sadb::memory::ApplIdQuery(ArcServer*, ArcAgid, ArcAid, ArcIdAppl*) {
  Trace("ArcDB_ApplIdQuery");
  return ARCCS_NOT_EXIST;
}
ArcCS vek::sadb::memory::ApplIdQueryNext(ArcServer*, ArcIdAppl*) {
  Trace("ArcDB_ApplIdQueryNext");
  return ARCCS_NOT_EXIST;
}
// Accepted but not stored, so a following ApplIdGetInfo still answers NOT_EXIST.
ArcCS vek::sadb::memory::ApplIdAdd(ArcServer*, ArcAgid, ArcAid, ArcId, ArcIdAppl*) {
  Trace("ArcDB_ApplIdAdd");
  return ARCCS_OKAY;
}
ArcCS vek::sadb::memory::ApplIdUpdate(ArcServer*, ArcAgid, ArcAid, ArcId, ArcIdAppl*) {
  Trace("ArcDB_ApplIdUpdate");
  return ARCCS_OKAY;
}
ArcCS vek::sadb::memory::ApplIdDelete(ArcServer*, ArcAgid agid, ArcAid aid, ArcId id) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_ApplIdDelete " + std::to_string(agid) + " " +
                                    std::to_string(aid) + " " + std::to_string(id));
  Trace("ArcDB_ApplIdDelete");
  return ARCCS_NOT_EXIST;
}

// ---- Segments, loads, resources, rows --------------------------------------------------------

namespace vek::sadb::memory {

ArcCS SegmentQuery(ArcServer*, ArcAgid agid, ArcDateType closedDate, ArcDateType min,
                   ArcDateType max, const char* table, const char*, ArcSegment* seg) {
  Trace("ArcDB_SegmentQuery");
  if (seg == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::seg_cur;
  vek::sadb::Start(c, org.segments.size(), [&](size_t i) {
    const ArcSegment& s = org.segments[i];
    if (agid != 0 && s.agid != agid) return false;
    // A closing date selects segments closed on or before it. With closedDate 100, a segment
    // closed at 90 is kept, while one closed at 120 and one whose closed_date is 0 are left out.
    if (closedDate > 0 && (s.closed_date == 0 || s.closed_date > closedDate)) return false;
    if (table != nullptr && *table != '\0' && std::strcmp(table, s.table_name) != 0) return false;
    // Keeps segments whose date range overlaps the wanted one. For 10 to 20, a segment from 5 to
    // 12 stays, while 1 to 9 and 21 to 30 drop out. The test depends on min alone: with min 0 or
    // below, max is ignored as well.
    if (min > 0 && (s.stop_date < min || s.start_date > max)) return false;
    return true;
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *seg = org.segments[i];
  return ARCCS_OKAY;
}

ArcCS SegmentQueryNext(ArcServer*, ArcSegment* seg) {
  Trace("ArcDB_SegmentQueryNext");
  if (seg == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::seg_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  *seg = org.segments[i];
  return ARCCS_OKAY;
}

// Removes nothing and reports FAILED, so callers see the refusal of a segment delete.
ArcCS SegmentDelete(ArcServer*, ArcSegment*, int32_t, int32_t*) {
  Trace("ArcDB_SegmentDelete");
  return ARCCS_FAILED;
}

}  // namespace vek::sadb::memory

// Reports success without touching the rows, since loads are not kept here. It is defined at
// global scope under the database call's own name, unlike its neighbours in the memory namespace.
ArcCS ArcDB_LoadDelete(ArcServer*, uint32_t, ArcLoad*) {
  Trace("ArcDB_LoadDelete");
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::ResHandleDelete(ArcServer*, ArcAgid) {
  Trace("ArcDB_ResHandleDelete");
  return ARCCS_NOT_EXIST;
}

namespace vek::sadb::memory {

ArcCS DocUpdate(ArcServer*, ArcApplGroup*, ArcApplGroup*, ArcDoc*, ArcDoc* copy) {
  Trace("ArcDB_DocUpdate");
  if (copy == nullptr || copy->handle == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // Only the annotation flag of the new document's handle is recorded. Two updates with the flags
  // 'Y' and 'N' make DocUpdates return "YN", which shows both their order and their number.
  vek::sadb::doc_updates += static_cast<char>(copy->handle->annot);
  return ARCCS_OKAY;
}

}  // namespace vek::sadb::memory

// ---- Notes -----------------------------------------------------------------------------------

namespace {
std::string DocName(const ArcDocHandle* h) {
  // The name may fill its array without a terminator, so the length is bounded by the array size.
  // A null handle gives an empty name.
  return h != nullptr ? std::string(h->name, strnlen(h->name, sizeof h->name)) : std::string();
}
}  // namespace

ArcCS vek::sadb::memory::AnnAdd(ArcServer*, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann) {
  Trace("ArcDB_AnnAdd");
  if (ag == nullptr || doc == nullptr || ann == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  vek::sadb::testing::NoteRow row{ag->agid, DocName(doc->handle), *ann};
  // The buffers belong to the caller and their contents are not stored; notes therefore read back
  // without text or image, as FillNote shows.
  row.ann.text_buf = row.ann.image_buf = nullptr;
  org.notes.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::AnnUpdate(ArcServer*, ArcApplGroup*, ArcDoc*, ArcAnn*) {
  Trace("ArcDB_AnnUpdate");
  return ARCCS_FAILED;
}

ArcCS vek::sadb::memory::AnnDelete(ArcServer*, ArcApplGroup* ag, uint32_t, ArcLoad*, ArcDoc* doc,
                                   ArcAnn* ann, const char* table_name, ArcId id, ArcDateType) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_AnnDelete " + std::to_string(id));
  Trace("ArcDB_AnnDelete");
  Lock lock(org_mutex);
  const std::string name = doc != nullptr ? DocName(doc->handle) : std::string();
  // The predicate captures this flag by reference, so it keeps its value even if the algorithm
  // copies the predicate.
  bool one_done = false;
  const size_t before = org.notes.size();
  std::erase_if(org.notes, [&](const vek::sadb::testing::NoteRow& n) {
    // A null group, table name or document each lifts its own condition. With all three null and
    // no ann, a non-zero id removes the notes of that id throughout the archive, and id 0 removes
    // every note.
    if (ag != nullptr && n.agid != ag->agid) return false;
    if (table_name != nullptr && std::strcmp(table_name, n.ann.table_name) != 0) return false;
    if (doc != nullptr && n.doc != name) return false;
    if (ann != nullptr) {
      // One note: the first of the document with the note's id and time stamp.
      if (one_done || n.ann.id != id || n.ann.time_stamp != ann->time_stamp) return false;
      // With ann given at most one note goes, even if several share the id and time stamp. Id 0 is
      // then compared like any other id; only without ann does it stand for all ids.
      one_done = true;
    } else if (id != 0 && n.ann.id != id) {
      return false;
    }
    return true;
  });
  return org.notes.size() == before ? ARCCS_NOT_EXIST : ARCCS_OKAY;
}

ArcCS vek::sadb::memory::AnnCount(ArcServer*, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                                  uint32_t* cnt) {
  Trace("ArcDB_AnnCount");
  Lock lock(org_mutex);
  uint32_t n = 0;
  const std::string name = DocName(handle);
  const std::string ws = ugids != nullptr ? ugids : "";
  for (const auto& r : org.notes) {
    // A null ugids counts every note of the document, while an empty text leaves only the notes
    // with id 0. AnnQuery applies the same test, so the count agrees with the rows it would hand
    // out.
    if (r.agid == agid && r.doc == name && vek::sadb::Visible(r.ann.id, ws, ugids == nullptr)) ++n;
  }
  // The count is written even when it is 0 and the call returns NOT_EXIST; a caller that needs
  // only the status may pass null.
  if (cnt != nullptr) *cnt = n;
  return n > 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

ArcCS vek::sadb::memory::AnnQuery(ArcServer*, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                                  ArcAnn* ann) {
  Trace("ArcDB_AnnQuery");
  if (ann == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::note_cur;
  const std::string name = DocName(handle);
  const std::string ws = ugids != nullptr ? ugids : "";
  vek::sadb::Start(c, org.notes.size(), [&](size_t i) {
    const auto& r = org.notes[i];
    return r.agid == agid && r.doc == name && vek::sadb::Visible(r.ann.id, ws, ugids == nullptr);
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillNote(org.notes[i], ann);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::AnnQueryNext(ArcServer*, ArcAnn* ann) {
  Trace("ArcDB_AnnQueryNext");
  if (ann == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::note_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  vek::sadb::FillNote(org.notes[i], ann);
  return ARCCS_OKAY;
}

// ---- Named queries ---------------------------------------------------------------------------

ArcCS vek::sadb::memory::NamedQueryAdd(ArcServer*, ArcNamedQuery* nq) {
  Trace("ArcDB_NamedQueryAdd");
  if (nq == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // The query text is copied into the row's string and the caller's pointers are cleared, so the
  // caller may free its record after the call. Rows with the same key are not looked for.
  vek::sadb::testing::NamedQueryRow row{*nq, nq->buf != nullptr ? nq->buf : ""};
  row.query.buf = nullptr;
  row.query.migr_srvr = nullptr;
  org.queries.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::NamedQueryUpdate(ArcServer*, ArcNamedQuery* nq) {
  Trace("ArcDB_NamedQueryUpdate");
  if (nq == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  // An update is a removal followed by an append, keyed by id, folder and name. A query that was
  // not there is thus added and the call still returns OKAY; an existing one moves to the end of
  // the table.
  std::erase_if(org.queries, [&](const auto& r) {
    return r.query.id == nq->id && r.query.fid == nq->fid &&
           std::strcmp(r.query.name, nq->name) == 0;
  });
  vek::sadb::testing::NamedQueryRow row{*nq, nq->buf != nullptr ? nq->buf : ""};
  row.query.buf = nullptr;
  row.query.migr_srvr = nullptr;
  org.queries.push_back(row);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::NamedQueryDelete(ArcServer*, ArcId ugid, ArcFid fid, const char* name) {
  // The removal of a user or group is traced among the administration calls.
  vek::sadb::testing::NoteAdminCall("ArcDB_NamedQueryDelete " + std::to_string(ugid) + " " +
                                    std::to_string(fid));
  Trace("ArcDB_NamedQueryDelete");
  Lock lock(org_mutex);
  return vek::sadb::EraseIf(org.queries, [&](const auto& r) {
    // Zero ids and a null name are wildcards: (5, 0, null) removes every named query of id 5 in
    // all folders.
    return (ugid == 0 || r.query.id == ugid) && (fid == 0 || r.query.fid == fid) &&
           (name == nullptr || std::strcmp(r.query.name, name) == 0);
  });
}

namespace {
// The text is duplicated for each row read, even when it is empty, and the caller has to free it.
void FillQuery(const vek::sadb::testing::NamedQueryRow& r, ArcNamedQuery* nq) {
  *nq = r.query;
  nq->buf = vek::sadb::Dup(r.buf);
}
}  // namespace

ArcCS vek::sadb::memory::NamedQueryQuery(ArcServer*, ArcFid fid, const char* ugids,
                                         ArcNamedQuery* nq) {
  Trace("ArcDB_NamedQueryQuery");
  if (nq == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  auto& c = vek::sadb::query_cur;
  const std::string ws = ugids != nullptr ? ugids : "";
  vek::sadb::Start(c, org.queries.size(), [&](size_t i) {
    const auto& r = org.queries[i];
    // The folder must match exactly. Queries with id 0 are shown to everyone, and a null ugids
    // lifts the check on the id.
    return r.query.fid == fid && vek::sadb::Visible(r.query.id, ws, ugids == nullptr);
  });
  const size_t i = vek::sadb::Next(c);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  FillQuery(org.queries[i], nq);
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::NamedQueryQueryNext(ArcServer*, ArcNamedQuery* nq) {
  Trace("ArcDB_NamedQueryQueryNext");
  if (nq == nullptr) return ARCCS_FAILED;
  Lock lock(org_mutex);
  const size_t i = vek::sadb::Next(vek::sadb::query_cur);
  if (i == SIZE_MAX) return ARCCS_NOT_EXIST;
  FillQuery(org.queries[i], nq);
  return ARCCS_OKAY;
}

// ---- The segment rows for the document entries (rows_docs.cc) ------------------------------

namespace vek::sadb::memory {

// Lets other code work on the segment rows in place while org_mutex is held. The work must not
// call Trace or an entry that takes the lock, as that would block for good, and it must not keep
// the reference after it returns. Removing rows disturbs a running segment query.
void WithSegments(const std::function<void(std::vector<ArcSegment>&)>& work) {
  Lock lock(org_mutex);
  work(org.segments);
}

}  // namespace vek::sadb::memory
