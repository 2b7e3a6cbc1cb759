// The application tables of the local archive: the applications ("app" and the group's
// APPLICATIONS list in "ag"), the views of single users and groups ("appusr"), and the
// resource files of the fixed views, indexer and preprocessor parameters and views, named from
// the counter APP_CNT. The cursors are kept process-wide (one local request at a time). While
// the tests' seam answers from memory, the entries hand over to its rows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcos_scoped.h"
#include "frame.h"
#include "local_tables.h"
#include "memory_applgroups.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Serves as both section and key in "app", where it lists every application, and as a key inside a
// group's own section in "ag".
constexpr const char* kList = "APPLICATIONS";
// AssignFile writes this byte ahead of a view's text and ReadText takes it off again, so callers
// never see it; the other two kinds are stored bare.
constexpr char kViewMark = 0x01;
constexpr int64_t kDefaultObjSize = 102400;
// Mask bit that picks the group field whose type and length decide how ReadAppl pads an alias.
constexpr ArcFldMask kApplIdField = 0x8;
// Numbers whose file is already there are passed over, a bounded number of them.
constexpr int kNumberTries = 10000;

// The kind decides the directory, the name's prefix and ending, and whether the mark byte is used.
enum class FileKind { kIndexer, kPreprocessor, kView };

// Guards the six variables below. It is held only while a cursor is set or moved, never across a
// table or file read, and it is not recursive, so ResetIds and IdLookup must be called without it.
std::mutex cursor_mutex;
// Application numbers as text, in the order of the group's list: ApplQuery fills it and ReadAppl
// takes one entry per call.
std::vector<std::string> appl_cursor;
size_t appl_pos = 0;
// Ids whose views are being walked. Reading an application also resets this cursor, so ApplQuery
// or ApplQueryNext ends a walk begun with ApplIdQuery.
std::vector<std::string> id_cursor;
size_t id_pos = 0;
// The group and application the ids belong to, kept because ApplIdQueryNext is given neither.
ArcAgid id_agid = 0;
ArcAid id_aid = 0;

std::string Decimal(int64_t v) { return std::to_string(v); }
std::string AppFile() { return t::File("app"); }

// The copy comes from malloc because FreeAppl releases these strings with free. Null means that
// memory ran out.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The next number of APP_CNT (missing counts as 1), once the one after it is stored.
ArcCS NextAppCnt(int64_t* n) {
  const std::string f = t::File("system");
  const int64_t v = t::GetNumber(f, "SYSTEM", "APP_CNT", 1);
  // Storing v + 1 comes before handing out v, so a caller that fails later wastes a number but
  // does not cause it to be given twice. With no counter stored, the caller gets 1 and the table
  // holds 2.
  if (const ArcCS rc = t::Check(f, "SYSTEM", "APP_CNT", Decimal(v + 1)); rc != ARCCS_OKAY) {
    return rc;
  }
  *n = v;
  return ARCCS_OKAY;
}

// Pads to at least four digits without cutting longer numbers: view 7 is "view0007.fvw" and view
// 12345 is "view12345.fvw". The three kinds draw on one counter, so each kind's numbers have gaps.
std::string FileName(FileKind kind, int64_t n) {
  char num[32];
  std::snprintf(num, sizeof num, "%04lld", static_cast<long long>(n));
  switch (kind) {
    case FileKind::kIndexer:
      return std::string("indx") + num + ".lsv";
    case FileKind::kPreprocessor:
      return std::string("prep") + num + ".lsv";
    case FileKind::kView:
      break;
  }
  return std::string("view") + num + ".fvw";
}

// Callers append the file name directly, so the directory string has to bring its own trailing
// slash.
std::string DirOf(FileKind kind) {
  return kind == FileKind::kView ? vek::sadb::ViewDir() : vek::sadb::LoadDir();
}

// Creates the resource file of `text` and gives its name. ARCCS_NOT_EXIST for no text (no
// file, no key, no failure). Each file is created new: a number whose file exists already
// belongs to another application and is passed over.
ArcCS AssignFile(FileKind kind, const char* text, std::string* name) {
  if (text == nullptr || *text == '\0') return ARCCS_NOT_EXIST;
  const std::string dir = DirOf(kind);
  // Each round takes a fresh number from the counter, so numbers passed over are not tried again
  // by the next call.
  for (int tries = 0; tries < kNumberTries; ++tries) {
    int64_t n = 0;
    if (const ArcCS rc = NextAppCnt(&n); rc != ARCCS_OKAY) return rc;
    const std::string candidate = FileName(kind, n);
    const std::string path = dir + candidate;
    // O_EXCL makes the test for an existing file and its creation one step; a separate check would
    // leave a gap in which another process could create the same name.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    vek::os::UniqueFd fd(::open(path.c_str(), flags, 0660));
    // A missing directory is made on first use and the open is repeated once. The repeat can
    // itself meet an existing file, which the EEXIST test below handles like any other taken
    // number.
    if (fd.get() < 0 && errno == ENOENT && makeDirs(path.c_str()) >= 0) {
      fd = vek::os::UniqueFd(::open(path.c_str(), flags, 0660));
    }
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return ARCCS_FAILED;
    }
    std::string data;
    if (kind == FileKind::kView) data += kViewMark;
    data += text;
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from what is done; an interrupted
    // call is simply repeated.
    while (done < data.size()) {
      const ssize_t w = ::write(fd.get(), data.data() + done, data.size() - done);
      if (w < 0 && errno == EINTR) continue;
      // A partly written file is removed before the failure is reported, since no key would ever
      // name it. Its number stays used.
      if (w <= 0) {
        ::unlink(path.c_str());
        return ARCCS_FAILED;
      }
      done += static_cast<size_t>(w);
    }
    *name = candidate;
    return ARCCS_OKAY;
  }
  return ARCCS_FAILED;
}

// Removes a resource file: ARCCS_OKAY also when it is gone already, ARCCS_READ_ONLY when
// refused for lack of access, else ARCCS_FAILED.
ArcCS RemoveFile(FileKind kind, const std::string& name) {
  // A name with a slash could point outside the directory, so nothing is removed for it and the
  // caller carries on as if the file were gone.
  if (name.empty() || name.find('/') != std::string::npos) return ARCCS_OKAY;
  const std::string path = DirOf(kind) + name;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ARCCS_OKAY;
  return errno == EACCES || errno == EPERM ? ARCCS_READ_ONLY : ARCCS_FAILED;
}

// The text of a resource file (a view's leading 0x01 dropped); null for an empty or missing
// file (or a name that would leave the directory).
char* ReadText(FileKind kind, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::ifstream in(DirOf(kind) + name, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Just one leading mark is dropped, and a view without it is read as it stands. A file holding
  // the mark alone ends up empty and so gives null.
  if (kind == FileKind::kView && !text.empty() && text[0] == kViewMark) text.erase(0, 1);
  if (text.empty()) return nullptr;
  return Dup(text);
}

// Ties a key of an application's section to the kind of file it names. AddUpdate and DeleteOne
// both walk this table, so a key added here also needs its own case in TextOf.
struct TextKey {
  const char* key;
  FileKind kind;
};
constexpr TextKey kTexts[] = {{"FIXED_VIEW", FileKind::kView},
                              {"INDEXER", FileKind::kIndexer},
                              {"PREPROCESSOR", FileKind::kPreprocessor}};

// Any key other than the first two yields the preprocessor text.
const char* TextOf(const ArcAppl& a, const char* key) {
  if (std::strcmp(key, "FIXED_VIEW") == 0) return a.fixed_view;
  if (std::strcmp(key, "INDEXER") == 0) return a.indexer;
  return a.preprocessor;
}

// Shared body of ApplAdd and ApplUpdate. A stored NAME is what makes an application count as
// existing: an add requires it absent, an update requires it present. An add enters the number in
// both lists before writing the fields; an update touches neither the lists nor DOC_TYPE.
ArcCS AddUpdate(bool add, ArcAgid agid, ArcAppl* a) {
  if (a == nullptr) return ARCCS_FAILED;
  const std::string f = AppFile();
  const std::string sec = Decimal(a->aid);
  const bool named = t::Get(f, sec, "NAME", 61).has_value();
  if (add && named) return ARCCS_EXISTS;
  if (!add && !named) return ARCCS_NOT_EXIST;
  if (add) {
    std::vector<std::string> list = t::Split(t::GetOr(f, kList, kList, ""));
    if (const ArcCS rc = t::InsertAscending(list, a->aid); rc != ARCCS_OKAY) return rc;
    const std::string text = t::Join(list);
    // The joined list is measured before it is written, so one that is too long is refused while
    // the stored list is still intact.
    if (!t::Fits(kList, text)) return ARCCS_FAILED;
    if (const ArcCS rc = t::Check(f, kList, kList, text); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = t::Check(f, sec, "DOC_TYPE", Decimal(a->doc_type)); rc != ARCCS_OKAY) {
      return rc;
    }
    const std::string ag = t::File("ag");
    std::vector<std::string> mine = t::Split(t::GetOr(ag, Decimal(agid), kList, ""));
    // The group's list grows at its end, unlike the ascending list in "app", so ApplQuery returns
    // applications in the order they were added.
    mine.push_back(sec);
    const std::string ids = t::Join(mine);
    if (!t::Fits(kList, ids)) return ARCCS_FAILED;
    if (const ArcCS rc = t::Check(ag, Decimal(agid), kList, ids); rc != ARCCS_OKAY) return rc;
  }
  if (const ArcCS rc = t::Check(f, sec, "NAME", a->name); rc != ARCCS_OKAY) return rc;
  t::Put(f, sec, "DESCRIPTION", a->desc);
  // A null or empty alias writes nothing, so an update without one keeps the alias already stored.
  if (a->alias.str != nullptr && a->alias.str[0] != '\0') {
    (void)t::Check(f, sec, "ALIAS", a->alias.str);
  }
  t::Put(f, sec, "DOC_COMP_TYPE", Decimal(a->doc_comp_type));
  t::Put(f, sec, "RES_COMP_TYPE", Decimal(a->res_comp_type));
  t::Put(f, sec, "IDX_TYPE", Decimal(a->idx_type));
  // Stored as a signed 32-bit number: 4294967295 is written as -1, and the cast to uint32_t in
  // ReadAppl turns -1 back into 4294967295.
  t::Put(f, sec, "COMP_OBJSIZE", Decimal(static_cast<int32_t>(a->comp_obj_size)));
  t::Put(f, sec, "PID", Decimal(a->pid));
  t::Put(f, sec, "UPD_UID", a->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(a->upd_date));
  // An update drops the old file and key first and then stores the new text under a new number. A
  // null or empty text therefore removes the resource, as AssignFile makes no file and the key
  // stays absent.
  for (const TextKey& k : kTexts) {
    if (!add) {
      if (const std::optional<std::string> old = t::Get(f, sec, k.key)) {
        if (const ArcCS rc = RemoveFile(k.kind, *old); rc != ARCCS_OKAY) return rc;
        // The key goes with its file: a key naming a removed file would be another
        // application's once the number is given out again.
        t::Put(f, sec, k.key, nullptr);
      }
    }
    std::string name;
    const ArcCS rc = AssignFile(k.kind, TextOf(*a, k.key), &name);
    if (rc == ARCCS_NOT_EXIST) continue;
    if (rc != ARCCS_OKAY) return rc;
    if (const ArcCS w = t::Check(f, sec, k.key, name); w != ARCCS_OKAY) return w;
  }
  return ARCCS_OKAY;
}

// Deletes one application of app.tbl with its files: the files first, while it is still
// listed (a file already gone counts as removed), then the list entry and the section, so
// that a failure leaves the application whole for a retry.
ArcCS DeleteOne(ArcAid aid) {
  if (aid == 0) return ARCCS_FAILED;
  const std::string f = AppFile();
  const std::optional<std::string> listed = t::Get(f, kList, kList);
  if (!listed) return ARCCS_NOT_EXIST;
  std::vector<std::string> list = t::Split(*listed);
  // Only the copy in memory changes here; the stored list is rewritten after the files are gone.
  if (!t::RemoveNumber(list, aid)) return ARCCS_NOT_EXIST;
  const std::string sec = Decimal(aid);
  for (const TextKey& k : kTexts) {
    if (const std::optional<std::string> name = t::Get(f, sec, k.key)) {
      if (const ArcCS rc = RemoveFile(k.kind, *name); rc != ARCCS_OKAY) return rc;
    }
  }
  if (const ArcCS rc = t::Check(f, kList, kList, t::Join(list)); rc != ARCCS_OKAY) return rc;
  return t::DeleteSection(f, sec);
}

// The section for a group and application pair holds IDS, the listed ids. Each id's view name sits
// in a row of its own, named by this section plus "|" and the id.
std::string UsrSection(ArcAgid agid, ArcAid aid) { return t::Section(agid, aid); }

// Removes the view file and row of one id of the application.
ArcCS RemoveView(ArcAgid agid, ArcAid aid, const std::string& id) {
  const std::string f = t::File("appusr");
  const std::string row = UsrSection(agid, aid) + "|" + id;
  if (const std::optional<std::string> view = t::Get(f, row, "USER_VIEW")) {
    if (const ArcCS rc = RemoveFile(FileKind::kView, *view); rc != ARCCS_OKAY) return rc;
  }
  return t::DeleteSection(f, row);
}

// A nonzero id removes that one view. Id 0 clears everything the application has in "appusr",
// which is how ApplDelete uses it and also what ApplIdDelete does when passed 0.
ArcCS IdDelete(ArcAgid agid, ArcAid aid, ArcId id) {
  const std::string f = t::File("appusr");
  const std::string sec = UsrSection(agid, aid);
  if (id != 0) {
    const std::optional<std::string> ids = t::Get(f, sec, "IDS");
    if (!ids) return ARCCS_NOT_EXIST;
    std::vector<std::string> list = t::Split(*ids);
    if (!t::RemoveNumber(list, id)) return ARCCS_NOT_EXIST;
    if (const ArcCS rc = t::Check(f, sec, "IDS", t::Join(list)); rc != ARCCS_OKAY) return rc;
    // The row goes with its file, so that a later lookup falls back on the fixed view.
    return RemoveView(agid, aid, Decimal(id));
  }
  // The section with IDS is deleted last, so a failure part way leaves the whole list for another
  // call to walk.
  for (const std::string& each : t::Split(t::GetOr(f, sec, "IDS", ""))) {
    if (const ArcCS rc = RemoveView(agid, aid, each); rc != ARCCS_OKAY) return rc;
  }
  // The view the application itself was given (id 0) goes too.
  if (const ArcCS rc = RemoveView(agid, aid, "0"); rc != ARCCS_OKAY) return rc;
  return t::DeleteSection(f, sec);
}

// The view that applies to the id at the cursor.
ArcCS IdLookup(ArcIdAppl* e) {
  std::string id;
  ArcAgid agid = 0;
  ArcAid aid = 0;
  {
    // The id and its owners are copied in one locked step, then the tables are read without the
    // lock. The cursor moves even if the view turns out to have no text.
    std::lock_guard lock(cursor_mutex);
    if (id_pos >= id_cursor.size()) return ARCCS_NOT_EXIST;
    id = id_cursor[id_pos++];
    agid = id_agid;
    aid = id_aid;
  }
  *e = ArcIdAppl{};
  const std::optional<std::string> view =
      t::Get(t::File("appusr"), UsrSection(agid, aid) + "|" + id, "USER_VIEW");
  // The row alone decides: if it exists but its file cannot be read, the view is null and the id
  // is still reported, without falling back.
  if (view) {
    e->view = ReadText(FileKind::kView, *view);
    e->id = static_cast<ArcId>(t::Number(id));
    return ARCCS_OKAY;
  }
  // Id 0 in the answer tells the caller that the fixed view was used. With ids 5 and 9 and a row
  // only for 9, the first call gives the fixed view with id 0 and the second gives 9's view with
  // id 9.
  const std::optional<std::string> fixed = t::Get(AppFile(), Decimal(aid), "FIXED_VIEW");
  e->view = fixed ? ReadText(FileKind::kView, *fixed) : nullptr;
  e->id = 0;
  return ARCCS_OKAY;
}

// List, position and owners change under one lock, so a lookup cannot pair new ids with the
// previous application.
void ResetIds(ArcAgid agid, ArcAid aid, std::vector<std::string> ids) {
  std::lock_guard lock(cursor_mutex);
  id_cursor = std::move(ids);
  id_pos = 0;
  id_agid = agid;
  id_aid = aid;
}

// Releases the strings ReadAppl allocated, not the struct itself. The pointers are nulled, so a
// second call does no harm.
void FreeAppl(ArcAppl* a) {
  std::free(a->alias.str);
  std::free(a->fixed_view);
  std::free(a->indexer);
  std::free(a->preprocessor);
  std::free(a->id_info.view);
  a->alias.str = nullptr;
  a->fixed_view = a->indexer = a->preprocessor = a->id_info.view = nullptr;
}

// Reads the application at the cursor and the view that applies to ugid. The group number serves
// the field lookup and the view; which applications are walked was settled by ApplQuery.
ArcCS ReadAppl(ArcServer* server, ArcAgid agid, ArcId ugid, bool extra, ArcAppl* a) {
  std::string id;
  {
    std::lock_guard lock(cursor_mutex);
    if (appl_pos >= appl_cursor.size()) return ARCCS_NOT_EXIST;
    // The cursor moves before the tables are read, so after a failure the next call goes on to the
    // following application.
    id = appl_cursor[appl_pos++];
  }
  const std::string f = AppFile();
  *a = ArcAppl{};
  a->aid = static_cast<ArcAid>(t::Number(id));
  const std::optional<std::string> name = t::Get(f, id, "NAME", 61);
  if (!name) return ARCCS_FAILED;
  t::CopyText(a->name, sizeof a->name, *name);
  t::CopyText(a->desc, sizeof a->desc, t::GetOr(f, id, "DESCRIPTION", "", 121));
  ArcCS rc = ARCCS_OKAY;
  // Notes a missing key in rc but lets the reading continue. Nothing resets rc in between, so one
  // absent key among the four fails the whole read.
  auto required = [&](const char* key) -> int64_t {
    const std::optional<std::string> v = t::Get(f, id, key, 64);
    if (!v) rc = ARCCS_FAILED;
    return v ? t::Number(*v) : 0;
  };
  a->doc_type = static_cast<ArcDocType>(required("DOC_TYPE"));
  a->doc_comp_type = static_cast<ArcCompressType>(required("DOC_COMP_TYPE"));
  a->res_comp_type = static_cast<ArcCompressType>(required("RES_COMP_TYPE"));
  a->pid = static_cast<ArcPid>(required("PID"));
  a->comp_obj_size = static_cast<uint32_t>(t::GetNumber(f, id, "COMP_OBJSIZE", kDefaultObjSize));
  a->upd_date = t::GetNumber(f, id, "UPD_DATE", 0);
  t::CopyText(a->upd_userid, sizeof a->upd_userid, t::GetOr(f, id, "UPD_UID", "", 129));
  if (rc == ARCCS_OKAY && extra) {
    if (const std::optional<std::string> alias = t::Get(f, id, "ALIAS", 255)) {
      ArcApplGroup ag{};
      // The alias is padded to the length of the group's field, so the group's fields must be
      // loaded first; if that fails, the query fails too.
      rc = ApplGroupGetInfo(agid, &ag);
      std::string value = *alias;
      // Only the first field with the mask bit counts. For a string field of length 10, the alias
      // "AB" gets 8 blanks; an alias of 10 or more characters is left as it is.
      for (ArcIndex i = 0; rc == ARCCS_OKAY && i < ag.flds_num && ag.flds != nullptr; ++i) {
        if ((ag.flds[i].mask & kApplIdField) == 0) continue;
        if (ag.flds[i].type == 'S' && value.size() < ag.flds[i].info.str.len) {
          value.append(ag.flds[i].info.str.len - value.size(), ' ');
        }
        break;
      }
      FreeGroupFields(&ag);
      if (rc == ARCCS_OKAY) a->alias.str = Dup(value);
    }
    if (rc == ARCCS_OKAY) {
      a->fixed_view = ReadText(FileKind::kView, t::GetOr(f, id, "FIXED_VIEW", ""));
      a->idx_type = static_cast<ArcIndexType>(t::GetNumber(f, id, "IDX_TYPE", 0));
      a->indexer = ReadText(FileKind::kIndexer, t::GetOr(f, id, "INDEXER", ""));
      a->preprocessor = ReadText(FileKind::kPreprocessor, t::GetOr(f, id, "PREPROCESSOR", ""));
    }
  }
  if (rc == ARCCS_OKAY) {
    // Sets up a cursor of a single id and consumes it at once, so the view is chosen by the same
    // rules as in ApplIdGetInfo. With ugid 0 this finds the view stored for the application
    // itself, if there is one.
    ResetIds(agid, a->aid, {Decimal(ugid)});
    rc = IdLookup(&a->id_info);
  }
  // On failure the strings read so far are freed here, so the caller has none to release.
  if (rc != ARCCS_OKAY) FreeAppl(a);
  (void)server;
  return rc;
}

}  // namespace

// Frees each field's alias strings before the arrays that hold them, then the field array. The
// group struct stays the caller's; it is left with no fields, so calling again is harmless.
void FreeGroupFields(ArcApplGroup* ag) {
  for (ArcIndex i = 0; ag->flds != nullptr && i < ag->flds_num; ++i) {
    ArcFieldFixedInfo& fld = ag->flds[i];
    for (ArcIndex k = 0; k < fld.alias_num; ++k) {
      if (fld.internal != nullptr) std::free(fld.internal[k].str);
      if (fld.external != nullptr) std::free(fld.external[k].str);
    }
    std::free(fld.internal);
    std::free(fld.external);
  }
  std::free(ag->flds);
  ag->flds = nullptr;
  ag->flds_num = 0;
}

ArcCS ApplAdd(ArcAgid agid, ArcAppl* a) { return AddUpdate(true, agid, a); }
ArcCS ApplUpdate(ArcAgid agid, ArcAppl* a) { return AddUpdate(false, agid, a); }

// A nonzero aid deletes that application; aid 0 deletes all applications of the group. Without a
// group, an aid alone is accepted and nothing is done, while both zero is a failure.
ArcCS ApplDelete(ArcServer*, ArcAgid agid, ArcAid aid) {
  if (agid == 0) return aid == 0 ? ARCCS_FAILED : ARCCS_OKAY;
  const std::string ag = t::File("ag");
  const std::string gsec = Decimal(agid);
  const std::optional<std::string> listed = t::Get(ag, gsec, kList);
  if (aid != 0) {
    if (!listed) return ARCCS_FAILED;
    // The views first, then the application: each step leaves it listed until its files
    // are gone.
    if (const ArcCS rc = IdDelete(agid, aid, 0); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = DeleteOne(aid); rc != ARCCS_OKAY) return rc;
    std::vector<std::string> mine = t::Split(*listed);
    if (t::RemoveNumber(mine, aid)) return t::Check(ag, gsec, kList, t::Join(mine));
    return ARCCS_OKAY;
  }
  if (!listed) return ARCCS_NOT_EXIST;
  std::vector<std::string> mine = t::Split(*listed);
  // Works from the front and stores the shortened list after each deletion. With 3, 5 and 8
  // listed, a failure at 5 leaves 5 and 8 in the table.
  while (!mine.empty()) {
    const ArcAid each = static_cast<ArcAid>(t::Number(mine.front()));
    if (const ArcCS rc = IdDelete(agid, each, 0); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = DeleteOne(each); rc != ARCCS_OKAY) return rc;
    mine.erase(mine.begin());
    // What is left stays listed, so that a retry after a failure finds it.
    if (const ArcCS rc = t::Check(ag, gsec, kList, t::Join(mine)); rc != ARCCS_OKAY) return rc;
  }
  // The emptied list's key is removed altogether, so asking for the group again gives
  // ARCCS_NOT_EXIST.
  return t::Put(ag, gsec, kList, nullptr) == 0 ? ARCCS_OKAY : ARCCS_FAILED;
}

ArcCS ApplQuery(ArcServer* server, ArcAgid agid, ArcId ugid, int32_t extra, ArcAppl* a) {
  if (a == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(cursor_mutex);
    // Emptied before anything can fail, so that after a failed query ApplQueryNext reports the end
    // instead of going on with an earlier group's list.
    appl_cursor.clear();
    appl_pos = 0;
  }
  const std::optional<std::string> list = t::Get(t::File("ag"), Decimal(agid), kList);
  if (!list) return ARCCS_NOT_EXIST;
  std::vector<std::string> ids = t::Split(*list);
  if (ids.size() >= t::kCursorMax) return ARCCS_FAILED;
  {
    std::lock_guard lock(cursor_mutex);
    appl_cursor = std::move(ids);
  }
  return ReadAppl(server, agid, ugid, extra != 0, a);
}

// Continues the list set by the last ApplQuery; passing another agid does not switch to that
// group's applications.
ArcCS ApplQueryNext(ArcServer* server, ArcAgid agid, ArcId ugid, int32_t extra, ArcAppl* a) {
  if (a == nullptr) return ARCCS_FAILED;
  return ReadAppl(server, agid, ugid, extra != 0, a);
}

// Stores the view's file, then the row naming it, then the id list. Id 0 stands for the
// application itself and is never entered in IDS.
ArcCS ApplIdAdd(ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* e) {
  if (e == nullptr) return ARCCS_OKAY;
  const std::string f = t::File("appusr");
  const std::string sec = UsrSection(agid, aid);
  std::vector<std::string> ids = t::Split(t::GetOr(f, sec, "IDS", ""));
  // An id listed already keeps its view: nothing is written for it.
  if (id != 0) {
    if (const ArcCS rc = t::InsertAscending(ids, id); rc != ARCCS_OKAY) return rc;
  }
  // A list that would not read back is refused before the view's file and row are made.
  const std::string text = t::Join(ids);
  if (id != 0 && !t::Fits("IDS", text)) return ARCCS_FAILED;
  std::string name;
  // An id without view text is still listed but gets no row, so IdLookup answers it with the fixed
  // view.
  const ArcCS rc = AssignFile(FileKind::kView, e->view, &name);
  if (rc == ARCCS_OKAY) {
    if (const ArcCS w = t::Check(f, sec + "|" + Decimal(id), "USER_VIEW", name); w != ARCCS_OKAY) {
      return w;
    }
  } else if (rc != ARCCS_NOT_EXIST) {
    return rc;
  }
  if (id == 0) return ARCCS_OKAY;
  return t::Check(f, sec, "IDS", text);
}

ArcCS ApplIdUpdate(ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* e) {
  if (id == 0) {
    // The application's own view: replaced in place.
    if (const ArcCS rc = RemoveView(agid, aid, "0"); rc != ARCCS_OKAY) return rc;
    return ApplIdAdd(agid, aid, 0, e);
  }
  // An update is a delete followed by an add, so the view gets a new file number. An id not listed
  // yet is accepted, which makes this create the entry.
  const ArcCS rc = IdDelete(agid, aid, id);
  if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST) return rc;
  return ApplIdAdd(agid, aid, id, e);
}

ArcCS ApplIdDelete(ArcAgid agid, ArcAid aid, ArcId id) { return IdDelete(agid, aid, id); }

ArcCS ApplIdGetInfo(ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* e) {
  if (e == nullptr) return ARCCS_FAILED;
  // Replaces the shared id cursor, so a walk begun with ApplIdQuery cannot be continued
  // afterwards. The id need not be in IDS, as the lookup goes by its row.
  ResetIds(agid, aid, {Decimal(id)});
  return IdLookup(e);
}

ArcCS ApplIdQuery(ArcAgid agid, ArcAid aid, ArcIdAppl* e) {
  if (e == nullptr) return ARCCS_FAILED;
  const std::optional<std::string> ids = t::Get(t::File("appusr"), UsrSection(agid, aid), "IDS");
  if (!ids) {
    // Leaves an empty cursor, so ApplIdQueryNext also reports ARCCS_NOT_EXIST.
    ResetIds(agid, aid, {});
    return ARCCS_NOT_EXIST;
  }
  std::vector<std::string> list = t::Split(*ids);
  if (list.size() >= t::kCursorMax) return ARCCS_FAILED;
  ResetIds(agid, aid, std::move(list));
  return IdLookup(e);
}

// Works on the group and application remembered by the last call that set the id cursor.
ArcCS ApplIdQueryNext(ArcIdAppl* e) {
  if (e == nullptr) return ARCCS_FAILED;
  return IdLookup(e);
}

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;
using vek::sadb::AnsweringFromMemory;

// The choice between memory and tables is made anew on each call, and the two sides keep separate
// cursors here, so a query and its follow-up calls need the same answer. The app argument reaches
// only the memory side; the local one walks the group's whole list.
ArcCS ArcDB_ApplQuery(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid,
                      int32_t getExtraInfo, ArcAppl* appl) {
  if (AnsweringFromMemory()) {
    return memory::ApplQuery(server, agid, app, ugid, getExtraInfo, appl);
  }
  return local::ApplQuery(server, agid, ugid, getExtraInfo, appl);
}
ArcCS ArcDB_ApplQueryNext(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid,
                          int32_t getExtraInfo, ArcAppl* appl) {
  if (AnsweringFromMemory()) {
    return memory::ApplQueryNext(server, agid, app, ugid, getExtraInfo, appl);
  }
  return local::ApplQueryNext(server, agid, ugid, getExtraInfo, appl);
}
ArcCS ArcDB_ApplAdd(ArcServer* server, ArcAgid agid, ArcAppl* appl) {
  if (AnsweringFromMemory()) return memory::ApplAdd(server, agid, appl);
  return local::ApplAdd(agid, appl);
}
ArcCS ArcDB_ApplUpdate(ArcServer* server, ArcAgid agid, ArcAppl* appl) {
  if (AnsweringFromMemory()) return memory::ApplUpdate(server, agid, appl);
  return local::ApplUpdate(agid, appl);
}
ArcCS ArcDB_ApplDelete(ArcServer* server, ArcAgid agid, ArcAid aid) {
  if (AnsweringFromMemory()) return memory::ApplDelete(server, agid, aid);
  return local::ApplDelete(server, agid, aid);
}
ArcCS ArcDB_ApplIdGetInfo(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id,
                          ArcIdAppl* id_info) {
  if (AnsweringFromMemory()) return memory::ApplIdGetInfo(server, agid, aid, id, id_info);
  return local::ApplIdGetInfo(agid, aid, id, id_info);
}
ArcCS ArcDB_ApplIdQuery(ArcServer* server, ArcAgid agid, ArcAid aid, ArcIdAppl* id_info) {
  if (AnsweringFromMemory()) return memory::ApplIdQuery(server, agid, aid, id_info);
  return local::ApplIdQuery(agid, aid, id_info);
}
ArcCS ArcDB_ApplIdQueryNext(ArcServer* server, ArcIdAppl* id_info) {
  if (AnsweringFromMemory()) return memory::ApplIdQueryNext(server, id_info);
  return local::ApplIdQueryNext(id_info);
}
ArcCS ArcDB_ApplIdAdd(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info) {
  if (AnsweringFromMemory()) return memory::ApplIdAdd(server, agid, aid, id, id_info);
  return local::ApplIdAdd(agid, aid, id, id_info);
}
ArcCS ArcDB_ApplIdUpdate(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id,
                         ArcIdAppl* id_info) {
  if (AnsweringFromMemory()) return memory::ApplIdUpdate(server, agid, aid, id, id_info);
  return local::ApplIdUpdate(agid, aid, id, id_info);
}
ArcCS ArcDB_ApplIdDelete(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id) {
  if (AnsweringFromMemory()) return memory::ApplIdDelete(server, agid, aid, id);
  return local::ApplIdDelete(agid, aid, id);
}
