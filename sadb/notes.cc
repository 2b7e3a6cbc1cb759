// The notes of a local archive: the archive's own notes (counted in the table "ann", filed in
// its note directory) and the notes added here (counted in the notes directory's "note.tbl",
// in files "kwz%05d.nt2" beside it). A document's notes are listed current format first,
// then the old-format ones the archive brought, each store in record order.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frame.h"
#include "local_notes.h"
#include "note_records.h"
#include "notes_store.h"

namespace vek::sadb::local {
namespace {

constexpr size_t kKeyMax = 32768;
constexpr int32_t kFileNumbersTried = 100000;

// The document key the counting files file notes under: group, handle and volume label.
// Empty when the handle's name could not be a section name.
std::string DocKey(const ArcServer* server, ArcAgid agid, const ArcDocHandle& h) {
  const std::string name(h.name, strnlen(h.name, sizeof h.name));
  for (char c : name) {
    if (c == ']' || c == '[' || static_cast<unsigned char>(c) < 0x20) return {};
  }
  // The 32-bit target wrote the handle's numbers with "%ld".
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d|%s|%d|%d|%d|%d", agid, name.c_str(),
                static_cast<int32_t>(h.off), static_cast<int32_t>(h.len),
                static_cast<int32_t>(h.comp_off), static_cast<int32_t>(h.comp_len));
  std::string key = buf;
  if (const LocalDb* db = DbHandle(server); db != nullptr && !db->setName.empty())
    key += "|" + db->setName;
  return key.size() < kKeyMax ? key : std::string();
}

// One store of a document's notes: the table counting them, the keys of the count and the
// file, the directory of the file, and the record format.
struct Store {
  std::string table;
  const char* count_key;
  const char* file_key;
  std::string dir;  // ends in "/"
  bool old_format;
};

std::vector<Store> Stores(const ArcServer* server) {
  const std::string local = StoreDir(server, "note");
  std::vector<Store> stores;
  stores.push_back({TableFile("ann"), "NOTE2", "FILE2", NoteDir(), false});
  if (!local.empty()) stores.push_back({local + "/note.tbl", "NOTE2", "FILE2", local + "/", false});
  stores.push_back({TableFile("ann"), "NOTE", "FILE", NoteDir(), true});
  if (!local.empty()) stores.push_back({local + "/note.tbl", "NOTE", "FILE", local + "/", true});
  return stores;
}

// A running note query: the document, the texts that may see, the store and how far into it.
struct NoteCursor {
  std::vector<Store> stores;
  std::string key;
  std::string ugids;
  bool all = true;
  size_t store = 0;
  int32_t read = 0;   // records of the store read so far
  size_t offset = 0;  // where the next one starts
};

// Guards the running query: one request at a time runs, but a cancelled one may overlap.
std::mutex cursor_mutex;
NoteCursor cursor;

// The next note the cursor's texts see into `out`; ARCCS_NOT_EXIST after the last.
ArcCS NextSeen(NoteCursor& c, NoteRecord* out) {
  while (c.store < c.stores.size()) {
    const Store& s = c.stores[c.store];
    const int32_t count = TableNumber(c.key, s.count_key, s.table);
    if (c.read >= count) {
      ++c.store;
      c.read = 0;
      c.offset = 0;
      continue;
    }
    const std::string file = TableValue(c.key, s.file_key, s.table);
    std::vector<uint8_t> bytes;
    if (!PlainFileName(file) || !ReadWhole(s.dir + file, &bytes)) return ARCCS_FAILED;
    std::span<const uint8_t> rec;
    if (NextNoteRecord(bytes, s.old_format, &c.offset, &rec) != ARCCS_OKAY) return ARCCS_FAILED;
    ++c.read;
    const ArcCS rc = s.old_format ? DecodeOldNote(rec, out) : DecodeNote(rec, out);
    if (rc != ARCCS_OKAY) return rc;
    if (!out->deleted && (c.all || SeenBy(out->ann.id, c.ugids.c_str()))) return ARCCS_OKAY;
  }
  return ARCCS_NOT_EXIST;
}

ArcCS Deliver(const NoteRecord& rec, ArcAnn* ann) {
  *ann = rec.ann;
  ann->text_buf = nullptr;
  ann->image_buf = nullptr;
  ann->image_buf_size = 0;
  if (rec.has_text) {
    ann->text_buf = MallocCopy(rec.text.c_str(), rec.text.size() + 1);
    if (ann->text_buf == nullptr) return ARCCS_MEMORY;
  }
  if (!rec.image.empty()) {
    ann->image_buf = MallocCopy(rec.image.data(), rec.image.size());
    if (ann->image_buf == nullptr) {
      std::free(ann->text_buf);
      ann->text_buf = nullptr;
      return ARCCS_MEMORY;
    }
    ann->image_buf_size = static_cast<uint32_t>(rec.image.size());
  }
  return ARCCS_OKAY;
}

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Marks the first note of `file` (at most `count` records) that is not deleted and that
// `matches`; writes only that record's deleted flag. True in `*marked` when one was.
template <typename Matches>
ArcCS MarkDeleted(const std::string& path, int32_t count, bool old_format, Matches matches,
                  bool* marked) {
  *marked = false;
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, &bytes)) return ARCCS_FAILED;
  size_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = offset;
    std::span<const uint8_t> rec;
    if (NextNoteRecord(bytes, old_format, &offset, &rec) != ARCCS_OKAY) return ARCCS_FAILED;
    NoteRecord note;
    const ArcCS rc = old_format ? DecodeOldNote(rec, &note) : DecodeNote(rec, &note);
    if (rc != ARCCS_OKAY) return rc;
    if (note.deleted || !matches(note)) continue;
    // The current format's flag is big-endian, the old one's little-endian.
    const uint8_t one_be[2] = {0, 1}, one_le[2] = {1, 0};
    const size_t flag = at + (old_format ? OldNoteDeletedAt(rec) : kNoteDeletedAt);
    if (!OverwriteAt(path, flag, old_format ? one_le : one_be)) return ARCCS_FAILED;
    *marked = true;
    return ARCCS_OKAY;
  }
  return ARCCS_OKAY;
}

}  // namespace

ArcCS AnnAdd(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann) {
  if (ag == nullptr || doc == nullptr || doc->handle == nullptr || ann == nullptr)
    return ARCCS_FAILED;
  const std::string key = DocKey(server, ag->agid, *doc->handle);
  std::string dir;
  if (key.empty() || !MakeStoreDir(server, "note", &dir)) return ARCCS_FAILED;
  const std::string table = dir + "/note.tbl";
  const int32_t notes = TableNumber(key, "NOTE2", table);
  std::string file;
  const bool first = notes <= 0;
  if (!first) {
    file = TableValue(key, "FILE2", table);
    if (!PlainFileName(file)) return ARCCS_FAILED;
  } else {
    int32_t number = TableNumber("NOTES", "NOTE", table);
    for (int32_t tried = 0;; ++tried, ++number) {
      if (tried == kFileNumbersTried) return ARCCS_FAILED;
      char name[32];
      std::snprintf(name, sizeof name, "kwz%05d.nt2", number);
      if (!Exists(dir + "/" + name)) {
        file = name;
        break;
      }
    }
    if (!TableWrite("NOTES", "NOTE", std::to_string(number + 1).c_str(), table))
      return ARCCS_FAILED;
  }
  if (!AppendBytes(dir + "/" + file, EncodeNote(*ann, false), first)) return ARCCS_FAILED;
  if (!TableWrite(key, "NOTE2", std::to_string((first ? 0 : notes) + 1).c_str(), table) ||
      (first && !TableWrite(key, "FILE2", file.c_str(), table)))
    return ARCCS_FAILED;
  if (ag->ann_type == 'Y') doc->handle->annot = 'Y';
  return ARCCS_OKAY;
}

ArcCS AnnUpdate(ArcServer*, ArcApplGroup*, ArcDoc*, ArcAnn*) { return ARCCS_FAILED; }

ArcCS AnnDelete(ArcServer* server, ArcApplGroup* ag, uint32_t num_loads, ArcLoad*, ArcDoc* doc,
                ArcAnn* ann, const char*, ArcId, ArcDateType) {
  if (doc == nullptr || doc->handle == nullptr || ann == nullptr) return ARCCS_NOT_EXIST;
  if (ag == nullptr) return ARCCS_FAILED;
  const std::string key = DocKey(server, ag->agid, *doc->handle);
  const std::string dir = StoreDir(server, "note");
  if (key.empty() || dir.empty()) return ARCCS_FAILED;
  const std::string table = dir + "/note.tbl";

  const int32_t notes = TableNumber(key, "NOTE2", table);
  if (notes > 0) {
    const std::string file = TableValue(key, "FILE2", table);
    if (!PlainFileName(file)) return ARCCS_FAILED;
    bool marked = false;
    const ArcCS rc = MarkDeleted(
        dir + "/" + file, notes, false,
        [&](const NoteRecord& n) {
          const ArcAnn& a = n.ann;
          return a.id == ann->id && Same(a.userid, ann->userid) && a.type == ann->type &&
                 a.time_stamp == ann->time_stamp && a.page == ann->page && a.x_off == ann->x_off &&
                 a.y_off == ann->y_off && Same(a.table_name, ann->table_name) &&
                 a.doc_exp_date == ann->doc_exp_date;
        },
        &marked);
    if (rc != ARCCS_OKAY) return rc;
    if (marked) {
      const int32_t deleted = TableNumber(key, "DELETED2", table) + 1;
      return TableWrite(key, "DELETED2", std::to_string(deleted).c_str(), table) ? ARCCS_OKAY
                                                                                 : ARCCS_FAILED;
    }
  }
  if (num_loads == 0) return ARCCS_NOT_EXIST;

  // The old format, for a caller naming the loads the note came with.
  const int32_t old_notes = TableNumber(key, "NOTE", table);
  if (old_notes <= 0) return ARCCS_NOT_EXIST;
  const std::string file = TableValue(key, "FILE", table);
  if (!PlainFileName(file)) return ARCCS_FAILED;
  const char* text = ann->text_buf != nullptr ? ann->text_buf : "";
  bool marked = false;
  const ArcCS rc = MarkDeleted(
      dir + "/" + file, old_notes, true,
      [&](const NoteRecord& n) {
        const ArcAnn& a = n.ann;
        return a.id == ann->id && Same(a.userid, ann->userid) && n.text == text &&
               a.type == ann->type && a.time_stamp == ann->time_stamp && a.page == ann->page &&
               a.x_off == ann->x_off && a.y_off == ann->y_off;
      },
      &marked);
  if (rc != ARCCS_OKAY) return rc;
  if (!marked) return ARCCS_NOT_EXIST;
  const int32_t deleted = TableNumber(key, "DELETED", table) + 1;
  return TableWrite(key, "DELETED", std::to_string(deleted).c_str(), table) ? ARCCS_OKAY
                                                                            : ARCCS_FAILED;
}

ArcCS AnnCount(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
               uint32_t* cnt) {
  if (handle == nullptr || cnt == nullptr) return ARCCS_FAILED;
  *cnt = 0;
  const std::string key = DocKey(server, agid, *handle);
  if (key.empty()) return ARCCS_FAILED;
  int64_t n = 0;
  if (ugids == nullptr) {
    // Every note: the counts the tables keep.
    const std::string ann = TableFile("ann");
    n = int64_t{TableNumber(key, "NOTE", ann)} + TableNumber(key, "NOTE2", ann);
    if (const std::string dir = StoreDir(server, "note"); !dir.empty()) {
      const std::string table = dir + "/note.tbl";
      n += int64_t{TableNumber(key, "NOTE", table)} + TableNumber(key, "NOTE2", table) -
           TableNumber(key, "DELETED", table) - TableNumber(key, "DELETED2", table);
    }
    if (n < 0) n = 0;
  } else {
    // Only the notes the texts see: which ones is in the records.
    NoteCursor c;
    c.stores = Stores(server);
    c.key = key;
    c.ugids = ugids;
    c.all = false;
    NoteRecord rec;
    ArcCS rc;
    while ((rc = NextSeen(c, &rec)) == ARCCS_OKAY) ++n;
    if (rc != ARCCS_NOT_EXIST) return rc;
  }
  *cnt = static_cast<uint32_t>(n);
  return n > 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

ArcCS AnnQuery(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
               ArcAnn* ann) {
  if (handle == nullptr || ann == nullptr) return ARCCS_FAILED;
  const std::string key = DocKey(server, agid, *handle);
  if (key.empty()) return ARCCS_FAILED;
  std::lock_guard lock(cursor_mutex);
  cursor = NoteCursor{};
  cursor.stores = Stores(server);
  cursor.key = key;
  cursor.all = ugids == nullptr;
  if (ugids != nullptr) cursor.ugids = ugids;
  NoteRecord rec;
  const ArcCS rc = NextSeen(cursor, &rec);
  return rc == ARCCS_OKAY ? Deliver(rec, ann) : rc;
}

ArcCS AnnQueryNext(ArcServer*, ArcAnn* ann) {
  if (ann == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(cursor_mutex);
  if (cursor.key.empty()) return ARCCS_NOT_EXIST;
  NoteRecord rec;
  const ArcCS rc = NextSeen(cursor, &rec);
  return rc == ARCCS_OKAY ? Deliver(rec, ann) : rc;
}

}  // namespace vek::sadb::local
