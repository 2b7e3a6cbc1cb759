// The resource handles of the local archive ("res"): per application group the list of its
// resource ids and one section per handle, with the resource cursor kept process-wide (one
// local request at a time).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "frame.h"
#include "memory_applgroups.h"
#include "memory_docs.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Keeps resource handles in the table "res": a section named by the agid lists the group's rids
// under RID, and each handle has a section of its own, where RID holds its own id. A query copies
// the group's list into a process-wide cursor, and each step reads one handle from the table, so
// ResHandleQueryNext needs a query first and a new query replaces the running one. The ArcDB_
// functions at the end choose between this store and the rows in memory on each call.
constexpr const char* kRid = "RID";

// Guards cursor, pos and cursor_agid, which must change together; it does not cover the table
// file.
std::mutex cursor_mutex;
std::vector<std::string> cursor;
size_t pos = 0;
ArcAgid cursor_agid = 0;

std::string Decimal(int64_t v) { return std::to_string(v); }
std::string ResFile() { return t::File("res"); }

// Removes the handle (agid, rid): the id from the group's list, then its section.
ArcCS DeleteOne(ArcAgid agid, ArcRid rid) {
  const std::string f = ResFile();
  const std::optional<std::string> list = t::Get(f, Decimal(agid), kRid);
  if (!list) return ARCCS_NOT_EXIST;
  std::vector<std::string> ids = t::Split(*list);
  // Compares as numbers, not text. A rid that is not listed is no error here; the list is written
  // back without a change.
  std::erase_if(ids, [rid](const std::string& s) { return t::Number(s) == rid; });
  if (const ArcCS rc = t::Check(f, Decimal(agid), kRid, t::Join(ids)); rc != ARCCS_OKAY) {
    return rc;
  }
  // The list goes first, so a stop between the two steps leaves an unlisted section, not a listed
  // id without its section.
  return t::DeleteSection(f, t::Section(agid, rid));
}

ArcCS ReadHandle(ArcAgid agid, ArcRid rid, ArcResHandle* h) {
  const std::string f = ResFile();
  const std::string sec = t::Section(agid, rid);
  *h = ArcResHandle{};
  h->agid = agid;
  ArcCS rc = ARCCS_OKAY;
  // Notes a missing entry in rc but reads on, so h may come back partly filled, with 0 for what
  // was missing. Callers must go by the result code.
  auto required = [&](const char* key) -> int64_t {
    const std::optional<std::string> v = t::Get(f, sec, key, 64);
    if (!v) rc = ARCCS_FAILED;
    return v ? t::Number(*v) : 0;
  };
  h->pri_nid = static_cast<ArcNid>(required("PRI_NID"));
  (void)required("SEC_NID");
  // The SEC_NID entry has to be present, but its value is not passed on.
  h->sec_nid = 0;
  h->rid = static_cast<ArcRid>(required(kRid));
  h->comp_type = static_cast<ArcCompressType>(required("COMP_TYPE"));
  // Optional, unlike the entries above: without it the date is 0 and the read still succeeds.
  h->add_date = t::GetNumber(f, sec, "ADD_DATE", 0);
  return rc;
}

ArcCS AtCursor(ArcResHandle* h) {
  std::string id;
  ArcAgid agid = 0;
  {
    std::lock_guard lock(cursor_mutex);
    if (pos >= cursor.size()) return ARCCS_NOT_EXIST;
    // The position moves on before the handle is read, so one that cannot be read is passed over
    // by the next call. The id and group are copied so that the file is read without the lock.
    id = cursor[pos++];
    agid = cursor_agid;
  }
  return ReadHandle(agid, static_cast<ArcRid>(t::Number(id)), h);
}

}  // namespace

ArcCS ResHandleAdd(ArcResHandle* h) {
  if (h == nullptr) return ARCCS_FAILED;
  // A handle of the same ids is replaced, not listed twice.
  if (const ArcCS rc = DeleteOne(h->agid, h->rid); rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST) {
    return rc;
  }
  const std::string f = ResFile();
  const std::string gsec = Decimal(h->agid);
  std::vector<std::string> ids = t::Split(t::GetOr(f, gsec, kRid, ""));
  ids.push_back(Decimal(h->rid));
  const std::string text = t::Join(ids);
  // Checked before the new list is written, so a list too long for its entry is never stored.
  if (!t::Fits(kRid, text)) return ARCCS_FAILED;
  if (const ArcCS rc = t::Check(f, gsec, kRid, text); rc != ARCCS_OKAY) return rc;
  const std::string sec = t::Section(h->agid, h->rid);
  t::Put(f, sec, kRid, Decimal(h->rid));
  t::Put(f, sec, "PRI_NID", Decimal(h->pri_nid));
  t::Put(f, sec, "SEC_NID", Decimal(h->sec_nid));
  t::Put(f, sec, "ADD_DATE", Decimal(h->add_date));
  return t::Check(f, sec, "COMP_TYPE", Decimal(h->comp_type));
}

ArcCS ResHandleDelete(ArcAgid agid) {
  const std::string f = ResFile();
  const std::optional<std::string> list = t::Get(f, Decimal(agid), kRid);
  if (!list) return ARCCS_NOT_EXIST;
  // The group's list is the only guide to its handle sections, so it is deleted after them.
  for (const std::string& rid : t::Split(*list)) {
    (void)t::DeleteSection(f, t::Section(agid, t::Number(rid)));
  }
  (void)t::DeleteSection(f, Decimal(agid));
  return ARCCS_OKAY;
}

// Reads the handle's section directly, without the group's list or the cursor, so a running query
// keeps its place.
ArcCS ResHandleGetInfo(ArcAgid agid, ArcRid rid, ArcResHandle* h) {
  if (h == nullptr) return ARCCS_FAILED;
  return ReadHandle(agid, rid, h);
}

ArcCS ResHandleQuery(ArcAgid agid, ArcResHandle* h) {
  if (h == nullptr) return ARCCS_FAILED;
  std::vector<std::string> ids;
  if (const std::optional<std::string> list = t::Get(ResFile(), Decimal(agid), kRid)) {
    ids = t::Split(*list);
  }
  {
    std::lock_guard lock(cursor_mutex);
    // Cleared before the size check, so a refused query also ends the earlier one and
    // ResHandleQueryNext then gives ARCCS_NOT_EXIST.
    cursor.clear();
    pos = 0;
    cursor_agid = agid;
    if (ids.size() >= t::kCursorMax) return ARCCS_FAILED;
    cursor = std::move(ids);
  }
  // AtCursor takes cursor_mutex itself, so the block above must have released it. A group without
  // a list leaves the cursor empty and gives ARCCS_NOT_EXIST.
  return AtCursor(h);
}

ArcCS ResHandleQueryNext(ArcResHandle* h) {
  if (h == nullptr) return ARCCS_FAILED;
  return AtCursor(h);
}

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;

ArcCS ArcDB_ResHandleAdd(ArcServer* server, ArcResHandle* hndl) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ResHandleAdd(server, hndl);
  return local::ResHandleAdd(hndl);
}
ArcCS ArcDB_ResHandleDelete(ArcServer* server, ArcAgid agid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ResHandleDelete(server, agid);
  return local::ResHandleDelete(agid);
}
ArcCS ArcDB_ResHandleGetInfo(ArcServer* server, ArcAgid agid, ArcRid rid, ArcResHandle* hndl) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ResHandleGetInfo(server, agid, rid, hndl);
  return local::ResHandleGetInfo(agid, rid, hndl);
}
ArcCS ArcDB_ResHandleQuery(ArcServer* server, ArcAgid agid, ArcResHandle* hndl) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ResHandleQuery(server, agid, hndl);
  return local::ResHandleQuery(agid, hndl);
}
ArcCS ArcDB_ResHandleQueryNext(ArcServer* server, ArcResHandle* hndl) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ResHandleQueryNext(server, hndl);
  return local::ResHandleQueryNext(hndl);
}
