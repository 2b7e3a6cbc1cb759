// Loads into a segment's index files, the rewrite of one row of a segment and the document
// query over a list of segments, with the process-wide cache of opened segment indexes and
// the state of the running query.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "arcdb.h"
#include "arcos.h"
#include "arcprof.h"
#include "frame.h"
#include "isam/segment_index.h"
#include "local_docs.h"
#include "ndx.h"

namespace vek::sadb::local {
namespace {

using ndx::Ndx;

constexpr size_t kMaxCached = 2048;
constexpr size_t kMaxSql = 32766;

// The cache of opened segment indexes, by group and table name, kept until the archive's
// end; and the running document query.
struct Cached {
  ArcAgid agid;
  std::string table;
  std::unique_ptr<Ndx> index;
  std::unique_ptr<ndx::Where> where;  // the running query's tree for this segment
};
struct Query {
  std::vector<Cached*> segments;
  size_t current = 0;
  std::string sql;
  bool started = false;  // the current segment's first hit was asked for
};

std::recursive_mutex state_mutex;
// Never destroyed: a process that ends with segments open leaves their files to the system
// rather than closing them after the engine's own file pool has gone.
std::vector<std::unique_ptr<Cached>>& cache = *new std::vector<std::unique_ptr<Cached>>;
Query& query = *new Query;

std::string Fixed(const char* text, size_t cap) { return std::string(text, strnlen(text, cap)); }

std::string Read(const std::string& section, const char* key, const char* def,
                 const std::string& file) {
  char buf[1024];
  ArcPROF_GetPrivateProfileString(section.c_str(), key, def, buf, sizeof buf, file.c_str());
  return buf;
}

std::string GroupSegFile(const ArcApplGroup* ag) {
  const std::string group = Fixed(ag->agid_name, sizeof ag->agid_name);
  if (group.empty() || group.find('/') != std::string::npos || group.front() == '.') return {};
  return IndexDir() + group + ".seg";
}

// Gives the segment its index file number on its first load.
ArcCS AssignIndexFile(const std::string& table, const std::string& file) {
  if (!Read(table, "INDEX_FILE", "", file).empty()) return ARCCS_OKAY;
  const long n = std::strtol(Read("INDEXES", "COUNT", "1", file).c_str(), nullptr, 10);
  const std::string number = std::to_string(n);
  ArcPROF_WritePrivateProfileString(table.c_str(), "SEGMENT", number.c_str(), file.c_str());
  if (ArcCS rc = CheckWritePrivateProfileString("INDEXES", "COUNT", std::to_string(n + 1).c_str(),
                                                file.c_str());
      rc != ARCCS_OKAY)
    return rc;
  if (ArcCS rc =
          CheckWritePrivateProfileString(table.c_str(), "INDEX_FILE", number.c_str(), file.c_str());
      rc != ARCCS_OKAY)
    return rc;
  ArcPROF_WritePrivateProfileString(table.c_str(), "VERSION", "4", file.c_str());
  return ARCCS_OKAY;
}

// The caller's condition and the group's restriction, each without a leading WHERE; and
// the text the query runs: the two in parentheses of their own, joined by AND. Each part is
// parsed on its own (WhereOf), so that neither can close the other's parentheses and reach
// into it. False for a text too long to keep.
struct QueryParts {
  std::string condition;
  std::string restriction;
  std::string text;
};
bool QueryText(const char* sql, const ArcApplGroup* ag, QueryParts* out) {
  auto body = [](const char* text) {
    std::string s = text != nullptr ? text : "";
    size_t at = s.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return std::string();
    if (s.size() - at >= 5 && strncasecmp(s.c_str() + at, "WHERE", 5) == 0 &&
        (s.size() - at == 5 || std::strchr(" \t\r\n(", s[at + 5]) != nullptr))
      at = s.find_first_not_of(" \t\r\n", at + 5);
    if (at == std::string::npos) return std::string();
    const size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(at, end + 1 - at);
  };
  out->condition = body(sql);
  out->restriction = body(ag->id_info.q_restrict);
  if (out->restriction.empty())
    out->text = out->condition;
  else if (out->condition.empty())
    out->text = "( " + out->restriction + " )";
  else
    out->text = "( " + out->condition + " ) AND ( " + out->restriction + " )";
  return out->text.size() <= kMaxSql;
}

// The tree of the query for one segment: the condition's and the restriction's trees, each
// parsed alone, joined by AND; null for every record.
ArcCS WhereOf(const QueryParts& parts, const Ndx& index, std::unique_ptr<ndx::Where>* where) {
  std::unique_ptr<ndx::Where> condition, restriction;
  if (ndx::WhereOfText(parts.condition, index, &condition) != ARCCS_OKAY ||
      ndx::WhereOfText(parts.restriction, index, &restriction) != ARCCS_OKAY)
    return ARCCS_FAILED;
  if (condition == nullptr || restriction == nullptr) {
    *where = condition != nullptr ? std::move(condition) : std::move(restriction);
    return ARCCS_OKAY;
  }
  auto both = std::make_unique<ndx::Where>();
  both->kind = ndx::Where::kAnd;
  both->parts.push_back(std::move(*condition));
  both->parts.push_back(std::move(*restriction));
  *where = std::move(both);
  return ARCCS_OKAY;
}

// The hit at the current segment or the ones after it.
ArcCS GetHit(ArcDoc** doc) {
  const uint32_t cp = SystemCodepage();
  while (query.current < query.segments.size()) {
    Cached* c = query.segments[query.current];
    int got = 0;
    if (!query.started) {
      query.started = true;
      if (ndx::PrepareTables(c->index->items()) != ARCCS_OKAY) return ARCCS_MEMORY;
      got = c->index->getHit(c->where.get(), doc, 1, cp);
    } else {
      got = c->index->getNextHit(doc, cp);
    }
    if (got == 1) {
      // The hit names its segment, so that an update or a note can find its row again.
      std::snprintf((*doc)->table_name, sizeof(*doc)->table_name, "%s", c->table.c_str());
      return ARCCS_OKAY;
    }
    if (LocalCancelled()) return ARCCS_CANCEL;
    // A record that cannot be read: the hits of the segment are not all there.
    if (got < 0) return ARCCS_FAILED;
    ++query.current;
    query.started = false;
  }
  return ARCCS_NOT_EXIST;
}

}  // namespace

void FreeIndexCache() {
  std::lock_guard lock(state_mutex);
  query = Query{};
  cache.clear();
}

void ForgetIndex(ArcAgid agid, const char* table_name) {
  std::lock_guard lock(state_mutex);
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if ((*it)->agid != agid || (*it)->table != table_name) continue;
    // The running query's segments point at it: that query ends here.
    query = Query{};
    cache.erase(it);
    return;
  }
}

ArcCS DocLoad(ArcServer* server, ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list,
              ArcDocArray* array, uint32_t begin_row, uint32_t num_rows, uint32_t* rows_loaded) {
  uint32_t loaded = 0;
  if (rows_loaded == nullptr) rows_loaded = &loaded;
  *rows_loaded = 0;
  if (server == nullptr || ag == nullptr || seg == nullptr) return ARCCS_FAILED;
  const uint32_t cp = server->os_clnt.cp;
  // The archive's text is stored in the code page of the client that loads it.
  ArcPROF_WritePrivateProfileString("SYSTEM", "CODEPAGE", std::to_string(cp).c_str(),
                                    TableFile("system").c_str());
  SetSystemCodepage(cp);
  const std::string file = GroupSegFile(ag);
  const std::string table = Fixed(seg->table_name, sizeof seg->table_name);
  if (file.empty() || table.empty()) return ARCCS_FAILED;
  if (ArcCS rc = AssignIndexFile(table, file); rc != ARCCS_OKAY) return rc;
  ForgetIndex(ag->agid, table.c_str());
  ArcCS rc = ArcDB_IndexGenerate(ag, seg, list, array, begin_row, num_rows, rows_loaded, cp);
  if (rc != ARCCS_OKAY) {
    *rows_loaded = 0;
    return rc;
  }
  const uint64_t total =
      std::strtoull(Read(table, "TOTAL_ROWS", "0", file).c_str(), nullptr, 10) + *rows_loaded;
  rc = CheckWritePrivateProfileString(table.c_str(), "TOTAL_ROWS", std::to_string(total).c_str(),
                                      file.c_str());
  if (rc != ARCCS_OKAY) *rows_loaded = 0;
  return rc;
}

ArcCS DocQuery(ArcServer*, ArcApplGroup* ag, ArcSegmentList* seg_list, const char* sql,
               ArcDoc** doc) {
  if (ag == nullptr || seg_list == nullptr || doc == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(state_mutex);
  query = Query{};
  if (const char* v = std::getenv("VEK_SLEEP_DOC"); v != nullptr && *v != '\0')
    ArcOS_Sleep(static_cast<unsigned int>(std::strtoul(v, nullptr, 10)));
  QueryParts text;
  if (!QueryText(sql, ag, &text)) return ARCCS_FAILED;
  const std::string file = GroupSegFile(ag);
  ArcCS rc = ARCCS_OKAY;
  const ArcIndex n = seg_list->segs != nullptr ? seg_list->seg_num : 0;
  for (ArcIndex i = 0; i < n && rc == ARCCS_OKAY; ++i) {
    const std::string table = Fixed(seg_list->segs[i].table_name, sizeof(ArcSegment::table_name));
    Cached* entry = nullptr;
    for (auto& c : cache)
      if (c->agid == ag->agid && c->table == table) entry = c.get();
    if (entry == nullptr) {
      ndx::NDXRC ec = ndx::NDX_OKAY;
      auto index = ndx::buildNdx(ag, file, table, &ec);
      if (!index) {
        rc = ec == ndx::NDX_VERSION ? ARCCS_VERSION : ARCCS_FAILED;
      } else if (cache.size() >= kMaxCached) {
        rc = ARCCS_MEMORY;
      } else {
        cache.push_back(std::make_unique<Cached>(Cached{ag->agid, table, std::move(index), {}}));
        entry = cache.back().get();
      }
    }
    if (entry != nullptr) query.segments.push_back(entry);
  }
  ArcDB_Cancel(nullptr, 0);
  if (rc != ARCCS_OKAY) {
    query = Query{};
    return rc;
  }
  // Each segment's tree, parsed with its own field types and names.
  for (Cached* c : query.segments) {
    if (WhereOf(text, *c->index, &c->where) != ARCCS_OKAY) {
      query = Query{};
      return ARCCS_FAILED;
    }
  }
  query.sql = text.text;
  return GetHit(doc);
}

namespace {

// A row read back from a segment's data file, freed with it.
struct ReadRow {
  const ArcApplGroup* ag = nullptr;
  ArcDoc* doc = nullptr;
  ReadRow() = default;
  ReadRow(const ReadRow&) = delete;
  ReadRow& operator=(const ReadRow&) = delete;
  ReadRow(ReadRow&& o) noexcept : ag(o.ag), doc(std::exchange(o.doc, nullptr)) {}
  ~ReadRow() {
    if (doc == nullptr) return;
    for (ArcIndex f = 0; doc->flds != nullptr && f < ag->flds_num; ++f)
      if (ag->flds[f].type == 'S') std::free(doc->flds[f].str);
    std::free(doc->flds);
    std::free(doc->handle);
    std::free(doc);
  }
};

std::string TrimmedText(const char* s) {
  std::string t = s != nullptr ? s : "";
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The stored row is the caller's original: the same object place (the annotation indicator
// is what a rewrite changes, and the secondary node is not kept) and the same index values.
bool SameRow(const ArcApplGroup* ag, const ArcDoc& stored, const ArcDoc& orig) {
  const ArcDocHandle& a = *stored.handle;
  const ArcDocHandle& b = *orig.handle;
  if (std::memcmp(a.name, b.name, sizeof a.name - 1) != 0 || a.off != b.off || a.len != b.len ||
      a.comp_off != b.comp_off || a.comp_len != b.comp_len || a.comp_type != b.comp_type ||
      a.rid != b.rid || a.pri_nid != b.pri_nid)
    return false;
  for (ArcIndex f = 0; f < ag->flds_num; ++f) {
    const ArcField& x = stored.flds[f];
    const ArcField& y = orig.flds[f];
    switch (ag->flds[f].type) {
      case 'B':
        if (x.b != y.b) return false;
        break;
      case 'D':
        if (x.d != y.d) return false;
        break;
      case 'I':
        if (x.i != y.i) return false;
        break;
      case 'N':
        if (x.n != y.n) return false;
        break;
      case 'S':
        if (TrimmedText(x.str) != TrimmedText(y.str)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string IndexFileBase(const ArcApplGroup* ag, long number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08ld", number);
  return IndexDir() + Fixed(ag->agid_name, sizeof ag->agid_name) + "/" + name;
}

}  // namespace

ArcCS DocUpdate(ArcServer* server, ArcApplGroup* ag, ArcDoc* orig, ArcDoc* doc) {
  if (server == nullptr || ag == nullptr || orig == nullptr || doc == nullptr ||
      orig->handle == nullptr || orig->flds == nullptr || doc->handle == nullptr ||
      doc->flds == nullptr)
    return ARCCS_FAILED;
  std::lock_guard lock(state_mutex);
  const std::string file = GroupSegFile(ag);
  const std::string table = Fixed(orig->table_name, sizeof orig->table_name);
  if (file.empty()) return ARCCS_FAILED;
  if (table.empty() || Read(table, "INDEX_FILE", "", file).empty()) return ARCCS_NOT_EXIST;
  uint32_t cp = SystemCodepage();
  if (cp == 0) cp = server->os_clnt.cp;

  // Every row of the segment, in record order, with the original replaced.
  std::vector<ReadRow> rows;
  size_t matched = SIZE_MAX;
  {
    ndx::NDXRC ec = ndx::NDX_OKAY;
    auto index = ndx::buildNdx(ag, file, table, &ec);
    if (!index) return ec == ndx::NDX_VERSION ? ARCCS_VERSION : ARCCS_FAILED;
    if (index->numFields() != ag->flds_num) return ARCCS_FAILED;
    // The rows are read and freed by the group's field types: the segment must agree.
    for (ArcIndex f = 0; f < ag->flds_num; ++f)
      if ((ag->flds[f].type == 'S') != (index->fieldType(f) == CHARFIELD)) return ARCCS_FAILED;
    for (uint32_t r = 0; r < index->items(); ++r) {
      ReadRow row;
      row.ag = ag;
      if (index->getDoc(r, &row.doc, cp) != 1) return ARCCS_FAILED;
      if (matched == SIZE_MAX && SameRow(ag, *row.doc, *orig)) matched = rows.size();
      rows.push_back(std::move(row));
    }
  }
  if (matched == SIZE_MAX) return ARCCS_NOT_EXIST;
  std::vector<ArcDocList> list(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    list[i].doc = i == matched ? *doc : *rows[i].doc;
    list[i].next = i + 1 < rows.size() ? &list[i + 1] : nullptr;
  }

  // The rows go to files of a new index file number; the segment turns to them only once
  // they are whole, so a rewrite that fails leaves the segment as it was.
  const std::string old_number = Read(table, "SEGMENT", "1", file);
  const std::string old_index = Read(table, "INDEX_FILE", "", file);
  const long n = std::strtol(Read("INDEXES", "COUNT", "1", file).c_str(), nullptr, 10);
  const std::string number = std::to_string(n);
  if (ArcCS rc = CheckWritePrivateProfileString("INDEXES", "COUNT", std::to_string(n + 1).c_str(),
                                                file.c_str());
      rc != ARCCS_OKAY)
    return rc;
  if (ArcCS rc =
          CheckWritePrivateProfileString(table.c_str(), "SEGMENT", number.c_str(), file.c_str());
      rc != ARCCS_OKAY)
    return rc;
  ForgetIndex(ag->agid, table.c_str());
  ArcSegment seg{};
  std::memcpy(seg.table_name, orig->table_name, sizeof seg.table_name);
  uint32_t written = 0;
  ArcCS rc = ArcDB_IndexGenerate(ag, &seg, list.data(), nullptr, 0,
                                 static_cast<uint32_t>(list.size()), &written, cp);
  if (rc == ARCCS_OKAY && written != list.size()) rc = ARCCS_FAILED;
  if (rc == ARCCS_OKAY)
    rc = CheckWritePrivateProfileString(table.c_str(), "INDEX_FILE", number.c_str(), file.c_str());
  std::error_code ignored;
  const std::string fresh = IndexFileBase(ag, n);
  if (rc != ARCCS_OKAY) {
    ArcPROF_WritePrivateProfileString(table.c_str(), "SEGMENT", old_number.c_str(), file.c_str());
    std::filesystem::remove(fresh + ".dat", ignored);
    std::filesystem::remove(fresh + ".ind", ignored);
    return rc;
  }
  const long old = std::strtol(old_index.c_str(), nullptr, 10);
  std::filesystem::remove(IndexFileBase(ag, old) + ".dat", ignored);
  std::filesystem::remove(IndexFileBase(ag, old) + ".ind", ignored);
  return ARCCS_OKAY;
}

ArcCS DocQueryNext(ArcServer*, ArcApplGroup*, ArcDoc** doc) {
  if (doc == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(state_mutex);
  if (LocalCancelled()) return ARCCS_CANCEL;
  return GetHit(doc);
}

}  // namespace vek::sadb::local
