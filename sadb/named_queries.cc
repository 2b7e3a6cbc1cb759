// The named queries of a local archive: one file "kwz%05d.ndq" per query in the query
// directory, listed per folder in its table "namedq.ndq".
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "local_notes.h"
#include "note_records.h"
#include "notes_store.h"

namespace vek::sadb::local {
namespace {

// A folder lists at most this many queries.
constexpr size_t kListMax = 255;
// Bounds the search for a free file name in NamedQueryAdd: with this many numbers in a row taken,
// the add fails instead of looping on.
constexpr int32_t kFileNumbersTried = 100000;

// Query sections carry a prefix because folder sections in the same table are bare numbers: query
// 7 is "NDQ_7" and folder 7 is "7".
std::string QuerySection(int32_t number) { return "NDQ_" + std::to_string(number); }
std::string FolderSection(ArcFid fid) { return std::to_string(fid); }

// The query numbers a folder lists, in order.
std::vector<int32_t> Listed(const std::string& list) {
  std::vector<int32_t> out;
  // Characters that start no number are stepped over one at a time, so "3,,8" gives 3 and 8, and
  // an empty value gives an empty list.
  for (const char* p = list.c_str(); *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    out.push_back(static_cast<int32_t>(v));
    p = end;
  }
  return out;
}

std::string Joined(const std::vector<int32_t>& numbers) {
  std::string out;
  for (int32_t n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// Removes the folder's queries named `name` (ignoring case; null: every one) and, when
// `owner` is given, only those of that owner. ARCCS_NOT_EXIST when the folder lists none.
ArcCS Remove(const ArcServer* server, ArcFid fid, const char* name, const ArcId* owner) {
  const std::string dir = StoreDir(server, "query");
  if (dir.empty()) return ARCCS_NOT_EXIST;
  const std::string table = dir + "/namedq.ndq";
  const std::vector<int32_t> listed = Listed(TableValue(FolderSection(fid), "NAMEDQ", table));
  if (listed.empty()) return ARCCS_NOT_EXIST;
  std::vector<int32_t> kept;
  for (int32_t n : listed) {
    const std::string section = QuerySection(n);
    const bool named =
        name == nullptr || strcasecmp(TableValue(section, "NAME", table).c_str(), name) == 0;
    const bool owned = owner == nullptr || TableNumber(section, "UGID", table) == *owner;
    if (!named || !owned) {
      kept.push_back(n);
      continue;
    }
    const std::string file = TableValue(section, "FILE", table);
    // Only a plain file name is joined to the directory and unlinked. The result is ignored, so a
    // file that is already gone does not keep its entry from being dropped.
    if (PlainFileName(file)) (void)::unlink((dir + "/" + file).c_str());
    if (!TableWrite(section, nullptr, nullptr, table)) return ARCCS_FAILED;
  }
  // The list is written after the sections are gone, and the folder's own section goes when
  // nothing is kept. When no query matched, the same numbers go back and the result is still
  // ARCCS_OKAY.
  const bool ok = kept.empty()
                      ? TableWrite(FolderSection(fid), nullptr, nullptr, table)
                      : TableWrite(FolderSection(fid), "NAMEDQ", Joined(kept).c_str(), table);
  return ok ? ARCCS_OKAY : ARCCS_FAILED;
}

// A running query of a folder's named queries.
struct QueryCursor {
  std::string dir;
  std::vector<int32_t> listed;
  size_t next = 0;
  bool all = true;
  std::string ugids;
};

// Guards the running query: one request at a time runs, but a cancelled one may overlap.
std::mutex cursor_mutex;
// One cursor serves the whole process: a query that names a folder replaces the scan in progress,
// whoever started it.
QueryCursor cursor;

ArcCS NextSeen(QueryCursor& c, ArcNamedQuery* nq) {
  const std::string table = c.dir + "/namedq.ndq";
  while (c.next < c.listed.size()) {
    // The position moves on before the entry is read, so a file that fails ends this call, and a
    // following call goes on with the next entry.
    const std::string file = TableValue(QuerySection(c.listed[c.next++]), "FILE", table);
    std::vector<uint8_t> bytes;
    if (!PlainFileName(file) || !ReadWhole(c.dir + "/" + file, &bytes)) return ARCCS_FAILED;
    ArcNamedQuery q{};
    std::string definition;
    if (DecodeQuery(bytes, &q, &definition) != ARCCS_OKAY) return ARCCS_FAILED;
    if (!c.all && !SeenBy(q.id, c.ugids.c_str())) continue;
    *nq = q;
    nq->buf = MallocCopy(definition.c_str(), definition.size() + 1);
    return nq->buf != nullptr ? ARCCS_OKAY : ARCCS_MEMORY;
  }
  return ARCCS_NOT_EXIST;
}

}  // namespace

ArcCS NamedQueryAdd(ArcServer* server, ArcNamedQuery* nq) {
  if (nq == nullptr) return ARCCS_FAILED;
  const std::string name(nq->name, strnlen(nq->name, sizeof nq->name));
  // The name is a table value: a line end in it would add lines of its own.
  if (name.find_first_of("\r\n") != std::string::npos) return ARCCS_FAILED;
  std::string dir;
  if (!MakeStoreDir(server, "query", &dir)) return ARCCS_FAILED;
  const std::string table = dir + "/namedq.ndq";
  // The file number starts at the counter and the query number is one higher: with the counter at
  // 4 the file is kwz00004.ndq and the query is 5. If that file exists, the next try gives
  // kwz00005.ndq and query 6.
  int32_t number = TableNumber("NAMED_QUERIES", "NAMEDQ", table);
  std::string file;
  for (int32_t tried = 0;; ++tried, ++number) {
    if (tried == kFileNumbersTried) return ARCCS_FAILED;
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "kwz%05d.ndq", number);
    if (!Exists(dir + "/" + candidate)) {
      file = candidate;
      break;
    }
  }
  const int32_t query = number + 1;
  const std::string q = std::to_string(query);
  // The counter is saved before the file and the entries, so an add that fails later leaves a gap
  // in the numbers and not a number handed out twice.
  if (!TableWrite("NAMED_QUERIES", "NAMEDQ", q.c_str(), table)) return ARCCS_FAILED;
  if (!AppendBytes(dir + "/" + file, EncodeQuery(*nq), true)) return ARCCS_FAILED;
  std::string list = TableValue(FolderSection(nq->fid), "NAMEDQ", table);
  list += (list.empty() ? "" : ",") + q;
  const std::string section = QuerySection(query);
  return TableWrite(FolderSection(nq->fid), "NAMEDQ", list.c_str(), table) &&
                 TableWrite(section, "NAME", name.c_str(), table) &&
                 TableWrite(section, "UGID", std::to_string(nq->id).c_str(), table) &&
                 TableWrite(section, "FILE", file.c_str(), table)
             ? ARCCS_OKAY
             : ARCCS_FAILED;
}

// Replaces by removing the owner's queries of that name in the folder and adding the new one,
// which gets a new number. Nothing to remove is no error, so an update can also create the query.
ArcCS NamedQueryUpdate(ArcServer* server, ArcNamedQuery* nq) {
  if (nq == nullptr) return ARCCS_FAILED;
  const ArcCS rc = Remove(server, nq->fid, nq->name, &nq->id);
  if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST) return rc;
  return NamedQueryAdd(server, nq);
}

ArcCS NamedQueryDelete(ArcServer* server, ArcId ugid, ArcFid fid, const char* name) {
  // With a folder given, or no id, one Remove does the work; a zero id means the queries of all
  // owners.
  if (fid != 0 || ugid == 0) return Remove(server, fid, name, ugid != 0 ? &ugid : nullptr);
  // The queries of an id in every folder (the id itself is going): the folders are those
  // the id's query files name.
  const std::string dir = StoreDir(server, "query");
  if (dir.empty()) return ARCCS_NOT_EXIST;
  const std::string table = dir + "/namedq.ndq";
  const int32_t last = TableNumber("NAMED_QUERIES", "NAMEDQ", table);
  std::vector<ArcFid> folders;
  for (int32_t n = 1; n <= last; ++n) {
    const std::string section = QuerySection(n);
    if (TableValue(section, "UGID", table).empty() || TableNumber(section, "UGID", table) != ugid)
      continue;
    const std::string file = TableValue(section, "FILE", table);
    std::vector<uint8_t> bytes;
    ArcNamedQuery q{};
    std::string definition;
    if (!PlainFileName(file) || !ReadWhole(dir + "/" + file, &bytes) ||
        DecodeQuery(bytes, &q, &definition) != ARCCS_OKAY || q.fid == 0)
      continue;
    // Each folder is kept once, because a single Remove takes out all matching queries of the id
    // in that folder.
    if (std::find(folders.begin(), folders.end(), q.fid) == folders.end()) folders.push_back(q.fid);
  }
  ArcCS rc = ARCCS_NOT_EXIST;
  for (ArcFid f : folders) {
    const ArcCS one = Remove(server, f, name, &ugid);
    if (one == ARCCS_FAILED) return one;
    if (one == ARCCS_OKAY) rc = ARCCS_OKAY;
  }
  return rc;
}

ArcCS NamedQueryQuery(ArcServer* server, ArcFid fid, const char* ugids, ArcNamedQuery* nq) {
  if (nq == nullptr) return ARCCS_FAILED;
  // The mutex is not recursive, so it is taken here alone: NextSeen expects it held, and
  // NamedQueryQueryNext comes through this method with folder 0, which keeps the cursor as it
  // stands.
  std::lock_guard lock(cursor_mutex);
  if (fid != 0) {
    cursor = QueryCursor{};
    cursor.dir = StoreDir(server, "query");
    if (cursor.dir.empty()) return ARCCS_NOT_EXIST;
    cursor.listed = Listed(TableValue(FolderSection(fid), "NAMEDQ", cursor.dir + "/namedq.ndq"));
    if (cursor.listed.size() > kListMax) cursor.listed.resize(kListMax);
    cursor.all = ugids == nullptr;
    if (ugids != nullptr) cursor.ugids = ugids;
    if (cursor.listed.empty()) return ARCCS_NOT_EXIST;
  }
  return NextSeen(cursor, nq);
}

ArcCS NamedQueryQueryNext(ArcServer* server, ArcNamedQuery* nq) {
  return NamedQueryQuery(server, 0, nullptr, nq);
}

}  // namespace vek::sadb::local
