// The folder tables of the local archive: the folders with their id list and linked groups
// ("fol"), their fields ("folfld"), the field settings of each user or group ("folfldus"),
// the permission rows ("folperms"), the field maps of the linked groups ("ag2fol") and the
// applications a folder allows of a group ("folagapp", read only). A folder cursor, a
// permission cursor and an application cursor are kept process-wide (one local request at a
// time). While the tests' seam answers from memory, the entries hand over to its rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcutil.h"
#include "frame.h"
#include "memory_folders.h"
#include "table_io.h"
#include "where_parser.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Names both the section and the key that hold the list of folder ids. The folders' own sections
// are decimal numbers, so this one cannot collide with them.
constexpr const char* kFolders = "FOLDERS";
// Key in a folder's own section of "fol" that lists the ids of the groups linked to it.
constexpr const char* kGroups = "APPLICATION_GROUPS";
// Widths the texts are read within: each field's size with its terminator. A folder's NAME
// reads back with at most 59 characters, as the archive has always read it.
constexpr int32_t kNameWidth = 60;
constexpr int32_t kFieldNameWidth = 61;
constexpr int32_t kDescWidth = 121;
constexpr int32_t kUserWidth = 129;
constexpr int32_t kDateFmtWidth = 61;
constexpr int32_t kDefaultTextWidth = 255;

// Guards the three cursors.
std::mutex cursor_mutex;
// The cursor keeps ids, not rows. Each step reads its folder afresh, so a change made after the
// query shows up when the row is reached.
std::vector<std::string> folder_cursor;
size_t folder_pos = 0;
// The permission cursor needs the ids and the folder together, because a row's section name is
// built from both.
std::vector<std::string> perm_cursor;
size_t perm_pos = 0;
ArcFid perm_fid = 0;
// Filled by FolderApplQuery when it is given a folder, and stepped through by later calls with
// folder 0.
std::vector<std::string> appl_cursor;
size_t appl_pos = 0;

// The int64_t parameter turns character codes into numbers: a field type of 'B' is stored as "66",
// not as the letter. The readers turn it back with t::Number and a cast.
std::string Decimal(int64_t v) { return std::to_string(v); }
// "%f" keeps six digits after the point, so 0.1234567 is stored as "0.123457" and reads back as
// that.
std::string Fraction(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}
std::string FolFile() { return t::File("fol"); }

// The copy comes from malloc because FreeDefaultTexts releases it with std::free. Null means out
// of memory, and the caller has to check for it.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The qualifiers that give a numeric field date settings. DatePart relies on this for reading and
// writing alike, so both sides agree on which fields carry the date keys.
bool DateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// Writes an id list through the verified write (an empty one as an empty value).
ArcCS WriteIds(const std::string& file, const std::string& section, const char* key,
               const std::vector<std::string>& list) {
  // The joined text is tested before the write, so a list that does not fit is refused and the
  // stored one stays as it was.
  const std::string text = t::Join(list);
  if (!t::Fits(key, text)) return ARCCS_FAILED;
  return t::Check(file, section, key, text);
}

// Compares by number, not by text, so the way an id is written in the list does not matter.
bool Listed(const std::vector<std::string>& list, int64_t id) {
  for (const std::string& s : list) {
    if (t::Number(s) == id) return true;
  }
  return false;
}

// ---- Folder-name conditions ----------------------------------------------------------------

// One condition on a name, as client services write it ("IN ('A''B')", "LIKE 'A%'", "= 'A'"),
// read by the WHERE-text parser over a single text field.
class NameCondition {
 public:
  // Null or blank text selects every name; a text that is not one such condition: nullopt.
  static std::optional<NameCondition> Parse(const char* ws) {
    // A condition without a node selects everything. Matches tests for that first.
    NameCondition c;
    if (ws == nullptr) return c;
    const char* p = ws;
    eatWS(p);
    if (*p == '\0') return c;
    FieldTypes types[kNdxMaxFields] = {};
    FieldMap names[kNdxMaxFields] = {};
    std::strcpy(names[0].name, "NAME");
    // Clients send the condition without a column, while the parser wants a whole expression: "=
    // 'A'" becomes "NAME = 'A'", and NAME is the one field name set up above.
    const std::string text = std::string("NAME ") + p;
    std::vector<std::unique_ptr<SQLNode>> nodes;
    // Exactly one node is accepted. Matches evaluates a single comparison, so a text that parses
    // into several would otherwise be judged by its first part alone.
    if (ParseWhere(text.c_str(), types, names, &nodes) != ARCCS_OKAY || nodes.size() != 1) {
      return std::nullopt;
    }
    // Shared ownership keeps the condition copyable although the parser hands out unique pointers.
    // Copies share one node, which Matches does not change.
    c.node_ = std::shared_ptr<SQLNode>(std::move(nodes.front()));
    switch (c.node_->op()) {
      case SQL_EQ:
      case SQL_NEQ:
      case SQL_LIKE:
        // Refusing a comparison without a value here lets Matches use value1 without a test of its
        // own.
        if (c.node_->value1 == nullptr) return std::nullopt;
        return c;
      case SQL_IN:
        // The values of an IN are in inValues, not in value1, so there is no pointer to test. An
        // empty list simply matches no name.
        return c;
      default:
        // Any other operator is refused, so a client gets a failure instead of a list chosen by a
        // rule Matches does not know.
        return std::nullopt;
    }
  }

  // Works out the plain comparison first and applies NOT at the end. The operators handled here
  // must stay the same as those Parse lets through.
  bool Matches(const std::string& name) const {
    if (node_ == nullptr) return true;
    bool hit = false;
    switch (node_->op()) {
      case SQL_EQ:
        hit = name == node_->value1->text();
        break;
      case SQL_NEQ:
        hit = name != node_->value1->text();
        break;
      case SQL_LIKE:
        // The pattern goes first and the name second. A result other than 1 counts as no match.
        hit = ArcUTIL_Substring(node_->value1->text().c_str(), name.c_str()) == 1;
        break;
      case SQL_IN:
        for (const NdxField& v : node_->inValues) hit = hit || name == v.text();
        break;
      default:
        break;
    }
    // For NOT IN ('A','B') the name A gives hit = true and so false here, while C gives hit =
    // false and so true.
    return node_->_not() != 0 ? !hit : hit;
  }

 private:
  std::shared_ptr<SQLNode> node_;
};

// ---- Folders ---------------------------------------------------------------------------------

// fid, NAME, DESCRIPTION, ANN_SEARCH with FLDS_NUM, UPD_DATE and UPD_UID of the folder.
ArcCS ReadFolder(ArcFid fid, ArcFolder* f) {
  // NAME and ANN_SEARCH must be present, the other keys fall back to empty or 0. A missing NAME is
  // how a folder that does not exist is noticed.
  const std::string file = FolFile();
  const std::string sec = Decimal(fid);
  f->fid = fid;
  const std::optional<std::string> name = t::Get(file, sec, "NAME", kNameWidth);
  if (!name) return ARCCS_FAILED;
  t::CopyText(f->name, sizeof f->name, *name);
  t::CopyText(f->desc, sizeof f->desc, t::GetOr(file, sec, "DESCRIPTION", "", kDescWidth));
  const std::optional<std::string> search = t::Get(file, sec, "ANN_SEARCH", 64);
  if (!search) return ARCCS_FAILED;
  f->search_type = static_cast<ArcSearchType>(t::Number(*search));
  // Only the count is set here, not the array. A caller must either read the fields next, as
  // FolderGetInfo does, or set the count back to 0, as ListInfo does.
  f->flds_num = static_cast<ArcIndex>(t::GetNumber(file, sec, "FLDS_NUM", 0));
  f->upd_date = t::GetNumber(file, sec, "UPD_DATE", 0);
  t::CopyText(f->upd_userid, sizeof f->upd_userid, t::GetOr(file, sec, "UPD_UID", "", kUserWidth));
  return ARCCS_OKAY;
}

// Shared body of FolderAdd and FolderUpdate. An add also enters the id in the folder list; after
// that both write the folder's section and one "folfld" section for each field.
ArcCS AddUpdate(bool add, ArcFolder* f) {
  // A folder may come without fields, but a count without an array is refused before anything is
  // written, since the loop below would read through the null pointer.
  if (f == nullptr || (f->flds_num > 0 && f->flds == nullptr)) return ARCCS_FAILED;
  const std::string file = FolFile();
  const std::string sec = Decimal(f->fid);
  std::vector<std::string> list = t::Split(t::GetOr(file, kFolders, kFolders, ""));
  if (!list.empty()) {
    // The presence of NAME stands for the presence of the folder: an add must not find it, an
    // update must.
    const bool named = t::Get(file, sec, "NAME", kNameWidth).has_value();
    if (add && named) return ARCCS_EXISTS;
    if (!add && !named) return ARCCS_NOT_EXIST;
  }
  if (add) {
    // Names are unique among the listed folders, so an add compares its name with each one. A
    // listed folder whose name cannot be read fails the add, as uniqueness could not be
    // established.
    for (const std::string& id : list) {
      const std::optional<std::string> name = t::Get(file, id, "NAME", kNameWidth);
      if (!name) return ARCCS_FAILED;
      if (*name == f->name) return ARCCS_EXISTS;
    }
    // The list is kept in ascending order. A refusal from the insert returns here, before anything
    // has been stored.
    if (const ArcCS rc = t::InsertAscending(list, f->fid); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = WriteIds(file, kFolders, kFolders, list); rc != ARCCS_OKAY) return rc;
  }
  // NAME is written first and through the verified write, because the other methods take it as the
  // sign that the folder exists.
  if (const ArcCS rc = t::Check(file, sec, "NAME", f->name); rc != ARCCS_OKAY) return rc;
  t::Put(file, sec, "DESCRIPTION", f->desc);
  t::Put(file, sec, "ANN_SEARCH", Decimal(f->search_type));
  t::Put(file, sec, "FLDS_NUM", Decimal(f->flds_num));
  t::Put(file, sec, "UPD_UID", f->upd_userid);
  t::Put(file, sec, "UPD_DATE", Decimal(f->upd_date));
  const std::string ff = t::File("folfld");
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    const ArcFieldInfo& fld = f->flds[i];
    // A field is identified by its position in the array. Its settings in "folfldus" use the same
    // position, so reordering the fields of a folder also reassigns those settings.
    const std::string fs = t::Section(f->fid, i);
    if (const ArcCS rc = t::Check(ff, fs, "NAME", fld.name); rc != ARCCS_OKAY) return rc;
    t::Put(ff, fs, "DESCRIPTION", fld.desc);
    t::Put(ff, fs, "TYPE", Decimal(fld.type));
    t::Put(ff, fs, "QUAL", Decimal(fld.qual));
    t::Put(ff, fs, "MAP_TYPE", Decimal(fld.map_type));
  }
  return ARCCS_OKAY;
}

// The folder's fields, each read to its end; the fields after one missing a required key are
// not read.
ArcCS ReadFields(ArcFolder* f) {
  // A folder without fields counts as a failure, so FolderGetInfo cannot deliver one.
  if (f->flds_num == 0) return ARCCS_FAILED;
  // Zeroed memory matters on failure: fields that were not reached read as zero instead of
  // garbage. The array stays in the folder on both success and failure and is the caller's to
  // release.
  f->flds = static_cast<ArcFieldInfo*>(std::calloc(f->flds_num, sizeof(ArcFieldInfo)));
  if (f->flds == nullptr) {
    // Keeps the count in step with the missing array, so that nobody loops over a null pointer.
    f->flds_num = 0;
    return ARCCS_MEMORY;
  }
  const std::string ff = t::File("folfld");
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    ArcFieldInfo& fld = f->flds[i];
    const std::string sec = t::Section(f->fid, i);
    ArcCS rc = ARCCS_OKAY;
    // Notes a missing key in rc and returns 0 instead of leaving at once. The test at the end of
    // the loop body then ends the read after the whole field has been gone through.
    auto required = [&](const char* key) -> int64_t {
      const std::optional<std::string> v = t::Get(ff, sec, key, 64);
      if (!v) rc = ARCCS_FAILED;
      return v ? t::Number(*v) : 0;
    };
    if (const std::optional<std::string> name = t::Get(ff, sec, "NAME", kFieldNameWidth)) {
      t::CopyText(fld.name, sizeof fld.name, *name);
    } else {
      rc = ARCCS_FAILED;
    }
    t::CopyText(fld.desc, sizeof fld.desc, t::GetOr(ff, sec, "DESCRIPTION", "", kDescWidth));
    fld.type = static_cast<ArcFieldType>(required("TYPE"));
    fld.qual = static_cast<ArcFieldTypeQual>(required("QUAL"));
    fld.map_type = static_cast<ArcFieldMapType>(required("MAP_TYPE"));
    if (rc != ARCCS_OKAY) return rc;
  }
  return ARCCS_OKAY;
}

// The date part of an integer field's limits, when its qualifier is a date's.
template <typename Field>
auto* DatePart(Field& fld) {
  // A typed null gives every return the same type, which the deduced return type requires. Being a
  // template, the function yields a const pointer for the const field in WriteIdField and a
  // writable one in ReadIdField.
  decltype(&fld.id_info.info.b.qual.date) none = nullptr;
  // Both conditions count: a qualifier of a date on a string or decimal field still gives null,
  // because only types 'B', 'I' and 'N' have a date part here.
  if (!DateQual(fld.qual)) return none;
  switch (fld.type) {
    case 'B':
      return &fld.id_info.info.b.qual.date;
    case 'I':
      return &fld.id_info.info.i.qual.date;
    case 'N':
      return &fld.id_info.info.n.qual.date;
    default:
      return none;
  }
}

// The settings of `ugid` for field i of the folder.
ArcCS ReadIdField(ArcFid fid, ArcId ugid, ArcIndex i, ArcFieldInfo& fld) {
  // Common settings are read first, then those of the field's type, then the date part. fld.type
  // and fld.qual must already be filled in by ReadFields, since they decide which keys are looked
  // for.
  const std::string file = t::File("folfldus");
  const std::string sec = t::Section(ugid, fid, i);
  ArcCS rc = ARCCS_OKAY;
  // Base of the two readers below. A missing key marks the read as failed only when `need` is set;
  // otherwise the reader's default stands in.
  auto value = [&](const char* key, bool need) -> std::optional<std::string> {
    std::optional<std::string> v = t::Get(file, sec, key, 64);
    if (!v && need) rc = ARCCS_FAILED;
    return v;
  };
  auto number = [&](const char* key, bool need, int64_t def) -> int64_t {
    const std::optional<std::string> v = value(key, need);
    return v ? t::Number(*v) : def;
  };
  auto fraction = [&](const char* key, bool need) -> double {
    const std::optional<std::string> v = value(key, need);
    return v ? std::strtod(v->c_str(), nullptr) : 0.0;
  };
  ArcFieldIdInfo& e = fld.id_info;
  e.query_order = static_cast<ArcIndex>(number("QUERY_ORDER", true, 0));
  e.dspl_order = static_cast<ArcIndex>(number("DSPL_ORDER", true, 0));
  e.sort_order = static_cast<ArcIndex>(number("SORT_ORDER", true, 0));
  e.sort_type = static_cast<ArcSortType>(number("SORT_TYPE", true, 0));
  e.mask = static_cast<ArcFldIdMask>(number("USR_MASK", true, 0));
  e.ops = static_cast<ArcOps>(number("OPS", true, 0));
  e.def_op = static_cast<ArcOps>(number("DEF_OP", true, 0));
  // The seven common settings are all required. With one missing the type's part is not read, so
  // no default text is allocated either.
  if (rc != ARCCS_OKAY) return rc;
  switch (fld.type) {
    case 'B':
      // Default values are optional: a missing one reads as 0. The limits are required for each
      // numeric type.
      e.def_value[0].b = number("DEF_VALUE1", false, 0);
      e.def_value[1].b = number("DEF_VALUE2", false, 0);
      e.info.b.min = number("MIN", true, 0);
      e.info.b.max = number("MAX", true, 0);
      break;
    case 'I':
    case 'N': {
      // Types 'I' and 'N' share the layout of their limits and differ in the width of their
      // default values, 32 and 16 bits, so only the defaults need separate branches.
      ArcFieldTypeInfoInt& lim = fld.type == 'I' ? e.info.i : e.info.n;
      if (fld.type == 'I') {
        e.def_value[0].i = static_cast<int32_t>(number("DEF_VALUE1", false, 0));
        e.def_value[1].i = static_cast<int32_t>(number("DEF_VALUE2", false, 0));
      } else {
        e.def_value[0].n = static_cast<int16_t>(number("DEF_VALUE1", false, 0));
        e.def_value[1].n = static_cast<int16_t>(number("DEF_VALUE2", false, 0));
      }
      lim.min = static_cast<int32_t>(number("MIN", true, 0));
      lim.max = static_cast<int32_t>(number("MAX", true, 0));
      break;
    }
    case 'D':
      e.def_value[0].d = fraction("DEF_VALUE1", false);
      e.def_value[1].d = fraction("DEF_VALUE2", false);
      e.info.d.min = fraction("MIN", true);
      e.info.d.max = fraction("MAX", true);
      // Optional, unlike the limits: a decimal field stored without it reads as 0 places.
      e.info.d.right = static_cast<uint16_t>(number("DECIMAL_PT_POS", false, 0));
      break;
    case 'S':
    case 'T':
      // A text-search field's default is written as a string field's is, and a folder
      // fetched from a server carries it: read back, it is not lost on the way to the user.
      for (int k = 0; k < 2; ++k) {
        const char* key = k == 0 ? "DEF_VALUE1" : "DEF_VALUE2";
        // With the key missing the pointer keeps the null that ReadIdFields set, so "no default"
        // stays distinct from an allocated text.
        if (const std::optional<std::string> v = t::Get(file, sec, key, kDefaultTextWidth)) {
          e.def_value[k].str = Dup(*v);
          // The first text may already be allocated at this point. ReadIdFields releases it when
          // it sees the error.
          if (e.def_value[k].str == nullptr) return ARCCS_MEMORY;
        }
      }
      // The wildcard setting is taken over for string fields only, although WriteIdField stores it
      // for 'A' and 'T' as well.
      if (fld.type == 'S')
        e.info.str.wild = static_cast<ArcFieldStringWild>(number("STRING_WILD", false, 0));
      break;
    default:
      break;
  }
  // Null for a field that is no date. For a date the two formats may be missing and read as empty,
  // but the kind of default and its argument are required.
  if (ArcFieldDateInfo* d = DatePart(fld)) {
    t::CopyText(d->def_fmt, sizeof d->def_fmt, t::GetOr(file, sec, "DATEFMT", "", kDateFmtWidth));
    t::CopyText(d->dspl_fmt, sizeof d->dspl_fmt,
                t::GetOr(file, sec, "DSPL_DATEFMT", "", kDateFmtWidth));
    d->def = static_cast<ArcFieldDateDefault>(number("DATEDEF_TYPE", true, 0));
    d->def_i = static_cast<int32_t>(number("DATEDEF_ARG", true, 0));
  }
  // May still be a failure: required keys missing from the type's part or the date part were noted
  // in rc while reading went on.
  return rc;
}

// Undoes the allocations of ReadIdField after a failure. It expects each text pointer to be null
// or to come from Dup, which the first loop of ReadIdFields ensures.
void FreeDefaultTexts(ArcFolder* f) {
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    ArcFieldInfo& fld = f->flds[i];
    // Only these two types get a text from ReadIdField. For the others the default value was read
    // as a number, and str must not be freed.
    if (fld.type != 'S' && fld.type != 'T') continue;
    for (ArcField& v : fld.id_info.def_value) {
      std::free(v.str);
      // Cleared so that a later release of the same folder does not free the text a second time.
      v.str = nullptr;
    }
  }
}

ArcCS ReadIdFields(ArcFolder* f, ArcId ugid) {
  // All text pointers are cleared before the first field is read. If field 2 of 5 then fails, the
  // cleanup also passes over fields 3 and 4 and must find null there.
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    if (f->flds[i].type == 'S' || f->flds[i].type == 'T') {
      f->flds[i].id_info.def_value[0].str = nullptr;
      f->flds[i].id_info.def_value[1].str = nullptr;
    }
  }
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    if (const ArcCS rc = ReadIdField(f->fid, ugid, i, f->flds[i]); rc != ARCCS_OKAY) {
      // Only the texts are released. The field array itself stays with the folder and is left to
      // the caller.
      FreeDefaultTexts(f);
      return rc;
    }
  }
  return ARCCS_OKAY;
}

// The folder at the folder cursor, without its fields.
ArcCS ListInfo(ArcFolder* f) {
  std::string id;
  {
    // The lock covers picking the id and stepping on, not the reading of the tables. The id is
    // copied because the cursor may be replaced once the lock is gone.
    std::lock_guard lock(cursor_mutex);
    if (folder_pos >= folder_cursor.size()) return ARCCS_NOT_EXIST;
    // The position moves before the folder is read, so a folder that cannot be read is reported
    // once and the next call goes on with the one after it.
    id = folder_cursor[folder_pos++];
  }
  *f = ArcFolder{};
  const ArcCS rc = ReadFolder(static_cast<ArcFid>(t::Number(id)), f);
  // A listed folder carries no field array, so it carries no count of one either.
  f->flds_num = 0;
  return rc;
}

// The groups linked to folder `id` whose names `cond` selects: whether there is one.
bool LinksGroup(const std::string& id, const NameCondition& cond) {
  const std::string ag = t::File("ag");
  // A folder without the key gives an empty list and so false. A linked group whose name cannot be
  // read is passed over and does not fail the query.
  for (const std::string& g : t::Split(t::GetOr(FolFile(), id, kGroups, ""))) {
    const std::optional<std::string> name = t::Get(ag, g, "NAME", 61);
    if (name && cond.Matches(*name)) return true;
  }
  return false;
}

// ---- Field settings --------------------------------------------------------------------------

// The stored texts of a default value of field type `type`; nullopt for a type without rules.
std::optional<std::string> DefaultText(const ArcFieldInfo& fld, int k) {
  const ArcField& v = fld.id_info.def_value[k];
  switch (fld.type) {
    case 'B':
      return Decimal(v.b);
    case 'I':
      return Decimal(v.i);
    case 'N':
      return Decimal(v.n);
    case 'D':
      return Fraction(v.d);
    case 'S':
    case 'A':
    case 'T':
      // A null text is written like an empty one, so the caller need not allocate a text to say
      // there is no default.
      return std::string(v.str != nullptr ? v.str : "");
    case 'C':
    case 'G':
    case 'R':
    case 'V':
      // These types have rules but no default value to store: the empty text lets WriteIdField go
      // on, where nullopt would make it fail.
      return std::string();
    default:
      return std::nullopt;
  }
}

// Writes what ReadIdField reads back, under the same section and keys. A key added on one side has
// to be added on the other.
ArcCS WriteIdField(bool add, ArcFid fid, ArcId ugid, ArcIndex i, const ArcFieldInfo& fld) {
  const std::string file = t::File("folfldus");
  const std::string sec = t::Section(ugid, fid, i);
  // USR_MASK is written for every type, so its presence shows that this user or group already has
  // settings for the field.
  if (add && t::Get(file, sec, "USR_MASK", 64)) return ARCCS_EXISTS;
  // Both texts are worked out before the first write, so a type without rules fails with the
  // section untouched.
  const std::optional<std::string> def1 = DefaultText(fld, 0);
  const std::optional<std::string> def2 = DefaultText(fld, 1);
  if (!def1 || !def2) return ARCCS_FAILED;
  const ArcFieldIdInfo& e = fld.id_info;
  if (const ArcCS rc = t::Check(file, sec, "QUERY_ORDER", Decimal(e.query_order));
      rc != ARCCS_OKAY) {
    return rc;
  }
  t::Put(file, sec, "DSPL_ORDER", Decimal(e.dspl_order));
  t::Put(file, sec, "SORT_ORDER", Decimal(e.sort_order));
  t::Put(file, sec, "SORT_TYPE", Decimal(e.sort_type));
  t::Put(file, sec, "USR_MASK", Decimal(e.mask));
  t::Put(file, sec, "OPS", Decimal(e.ops));
  t::Put(file, sec, "DEF_OP", Decimal(e.def_op));
  // An add leaves an empty default out, and a missing key reads back as no default. An update must
  // write the empty text: if "ABC" was stored and the new default is empty, skipping it would
  // leave "ABC" in force.
  if (!add || !def1->empty()) {
    if (const ArcCS rc = t::Check(file, sec, "DEF_VALUE1", *def1); rc != ARCCS_OKAY) return rc;
  }
  if (!add || !def2->empty()) {
    if (const ArcCS rc = t::Check(file, sec, "DEF_VALUE2", *def2); rc != ARCCS_OKAY) return rc;
  }
  // The type decides which member of info holds the settings, so each case reads its own. Types
  // without a case store no limits.
  switch (fld.type) {
    case 'B':
      t::Put(file, sec, "MIN", Decimal(e.info.b.min));
      t::Put(file, sec, "MAX", Decimal(e.info.b.max));
      break;
    case 'I':
      t::Put(file, sec, "MIN", Decimal(e.info.i.min));
      t::Put(file, sec, "MAX", Decimal(e.info.i.max));
      break;
    case 'N':
      t::Put(file, sec, "MIN", Decimal(e.info.n.min));
      t::Put(file, sec, "MAX", Decimal(e.info.n.max));
      break;
    case 'D':
      t::Put(file, sec, "MIN", Fraction(e.info.d.min));
      t::Put(file, sec, "MAX", Fraction(e.info.d.max));
      t::Put(file, sec, "DECIMAL_PT_POS", Decimal(e.info.d.right));
      break;
    case 'S':
    case 'A':
    case 'T':
      t::Put(file, sec, "STRING_WILD", Decimal(e.info.str.wild));
      break;
    default:
      break;
  }
  // Written in addition to the limits above. The same test guards the reading side, where
  // DATEDEF_TYPE and DATEDEF_ARG are required, so they must be stored for every date field.
  if (const ArcFieldDateInfo* d = DatePart(fld)) {
    t::Put(file, sec, "DSPL_DATEFMT", d->dspl_fmt);
    t::Put(file, sec, "DATEFMT", d->def_fmt);
    t::Put(file, sec, "DATEDEF_TYPE", Decimal(d->def));
    t::Put(file, sec, "DATEDEF_ARG", Decimal(d->def_i));
  }
  return ARCCS_OKAY;
}

// Shared body of FolderIdFldsAdd and FolderIdFldsUpdate. The folder's own section in "folfldus"
// holds the list of ids and the field count; each pair of id and field has a section of its own.
ArcCS IdFldsAddUpdate(bool add, ArcFolder* f, ArcId ugid) {
  if (f == nullptr || (f->flds_num > 0 && f->flds == nullptr)) return ARCCS_FAILED;
  const std::string file = t::File("folfldus");
  const std::string sec = Decimal(f->fid);
  // Only an add enters the id in the list. An update rewrites the settings and leaves the list
  // alone.
  if (add) {
    std::vector<std::string> ids = t::Split(t::GetOr(file, sec, "IDS", ""));
    if (const ArcCS rc = t::InsertAscending(ids, ugid); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = WriteIds(file, sec, "IDS", ids); rc != ARCCS_OKAY) return rc;
  }
  // The count is repeated in this table because IdFldsDeleteOfFolder relies on it to find the
  // sections of each id, without looking into the folder table.
  if (const ArcCS rc = t::Check(file, sec, "FLDS_NUM", Decimal(f->flds_num)); rc != ARCCS_OKAY) {
    return rc;
  }
  for (ArcIndex i = 0; i < f->flds_num; ++i) {
    if (const ArcCS rc = WriteIdField(add, f->fid, ugid, i, f->flds[i]); rc != ARCCS_OKAY) {
      return rc;
    }
  }
  return ARCCS_OKAY;
}

// Id 0 means every user and group of the folder. Any other id is taken off the list and loses one
// section for each field.
ArcCS IdFldsDeleteOfFolder(ArcFid fid, ArcId ugid) {
  const std::string file = t::File("folfldus");
  const std::string sec = Decimal(fid);
  // Count and list are read before anything is deleted: both are in the section that the branch
  // for id 0 removes first.
  const int64_t n = t::GetNumber(file, sec, "FLDS_NUM", 0);
  const std::vector<std::string> listed = t::Split(t::GetOr(file, sec, "IDS", ""));
  // Removes the settings of one id, one section for each field: with 3 fields these are positions
  // 0, 1 and 2. The first failing delete ends it.
  auto drop = [&](int64_t id) -> ArcCS {
    for (int64_t i = 0; i < n; ++i) {
      if (const ArcCS rc = t::DeleteSection(file, t::Section(id, fid, i)); rc != ARCCS_OKAY) {
        return rc;
      }
    }
    return ARCCS_OKAY;
  };
  if (ugid != 0) {
    if (listed.empty()) return ARCCS_FAILED;
    std::vector<std::string> list = listed;
    // An id that is not in the list ends here with ARCCS_NOT_EXIST, which EveryFolder takes as
    // "nothing to do in this folder" and goes on.
    if (!t::RemoveNumber(list, ugid)) return ARCCS_NOT_EXIST;
    if (const ArcCS rc = WriteIds(file, sec, "IDS", list); rc != ARCCS_OKAY) return rc;
    return drop(ugid);
  }
  if (const ArcCS rc = t::DeleteSection(file, sec); rc != ARCCS_OKAY) return rc;
  for (const std::string& id : listed) {
    if (const ArcCS rc = drop(t::Number(id)); rc != ARCCS_OKAY) return rc;
  }
  return ARCCS_OKAY;
}

// ---- Permission rows -------------------------------------------------------------------------

ArcCS PermInfo(ArcIdFolder* e) {
  // Reads the row at the permission cursor. The first-row calls and FolderIdQueryNext all end
  // here, so they step and fail in the same way.
  std::string id;
  ArcFid fid = 0;
  {
    std::lock_guard lock(cursor_mutex);
    if (perm_pos >= perm_cursor.size()) return ARCCS_NOT_EXIST;
    id = perm_cursor[perm_pos++];
    // Copied under the same lock as the id, so that the two belong to the same query.
    fid = perm_fid;
  }
  const std::string file = t::File("folperms");
  // Must come out the same as the section IdAddUpdate writes with t::Section(id, fid): for id 7 in
  // folder 12 that is "7|12".
  const std::string sec = id + "|" + Decimal(fid);
  *e = ArcIdFolder{};
  e->id = static_cast<ArcId>(t::Number(id));
  const std::optional<std::string> perms = t::Get(file, sec, "PERMS", 64);
  if (!perms) return ARCCS_FAILED;
  e->id_perms = static_cast<ArcFolderIdPerms>(t::Number(*perms));
  // A row without a stored hit limit reads as -1, while a row without PERMS is a failure.
  e->hits = static_cast<int32_t>(t::GetNumber(file, sec, "HITS", -1));
  return ARCCS_OKAY;
}

// Replaces the cursor and its position in one step under the lock. An empty list makes the next
// PermInfo report ARCCS_NOT_EXIST.
void ResetPerms(ArcFid fid, std::vector<std::string> ids) {
  std::lock_guard lock(cursor_mutex);
  perm_cursor = std::move(ids);
  perm_pos = 0;
  if (fid != 0) perm_fid = fid;
}

// Shared body of FolderIdAdd and FolderIdUpdate. The permissions and hit limit are taken from the
// folder's id_info, so the caller fills that in first.
ArcCS IdAddUpdate(bool add, ArcFolder* f, ArcId id) {
  if (f == nullptr) return ARCCS_FAILED;
  const std::string file = t::File("folperms");
  if (add) {
    // The id enters the folder's IDS list before its row is written, since queries and deletes
    // find the rows through that list.
    std::vector<std::string> ids = t::Split(t::GetOr(file, Decimal(f->fid), "IDS", ""));
    if (const ArcCS rc = t::InsertAscending(ids, id); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = WriteIds(file, Decimal(f->fid), "IDS", ids); rc != ARCCS_OKAY) return rc;
  }
  const std::string sec = t::Section(id, f->fid);
  if (const ArcCS rc = t::Check(file, sec, "PERMS", Decimal(f->id_info.id_perms));
      rc != ARCCS_OKAY) {
    return rc;
  }
  t::Put(file, sec, "HITS", Decimal(f->id_info.hits));
  return ARCCS_OKAY;
}

// Id 0 removes the permission rows of every user and group of the folder; any other id removes one
// row and its place in the list.
ArcCS IdDeleteOfFolder(ArcFid fid, ArcId id) {
  const std::string file = t::File("folperms");
  const std::string sec = Decimal(fid);
  if (id != 0) {
    const std::optional<std::string> ids = t::Get(file, sec, "IDS");
    if (!ids) return ARCCS_FAILED;
    std::vector<std::string> list = t::Split(*ids);
    if (!t::RemoveNumber(list, id)) return ARCCS_NOT_EXIST;
    if (const ArcCS rc = WriteIds(file, sec, "IDS", list); rc != ARCCS_OKAY) return rc;
    return t::DeleteSection(file, t::Section(id, fid));
  }
  // The list is taken before its section goes, because it is the only way to know which rows to
  // delete afterwards.
  const std::vector<std::string> listed = t::Split(t::GetOr(file, sec, "IDS", ""));
  if (const ArcCS rc = t::DeleteSection(file, sec); rc != ARCCS_OKAY) return rc;
  for (const std::string& each : listed) {
    // The same name t::Section(id, fid) gives, built here from texts that are already decimal.
    if (const ArcCS rc = t::DeleteSection(file, each + "|" + sec); rc != ARCCS_OKAY) return rc;
  }
  return ARCCS_OKAY;
}

// Applies `one` to every folder of FOLDERS that holds an IDS list in `file`. A folder without
// one is passed over, so that no row of the id stays behind in a later folder for the next
// holder of the id. ARCCS_OKAY when one folder's delete succeeded, else ARCCS_NOT_EXIST.
template <typename One>
ArcCS EveryFolder(const char* file, One one) {
  const std::optional<std::string> list = t::Get(FolFile(), kFolders, kFolders);
  if (!list) return ARCCS_NOT_EXIST;
  ArcCS result = ARCCS_NOT_EXIST;
  for (const std::string& each : t::Split(*list)) {
    // The test comes before the call because the delete of a single id answers ARCCS_FAILED when
    // there is no list, and that would end the loop at the first such folder.
    if (!t::Get(t::File(file), each, "IDS")) continue;
    const ArcCS rc = one(static_cast<ArcFid>(t::Number(each)));
    // Only ARCCS_FAILED stops the run. With folders 3, 5 and 9 and the id in 5 alone, the answers
    // are not-exist, okay, not-exist, and the result is ARCCS_OKAY.
    if (rc == ARCCS_FAILED) return rc;
    if (rc == ARCCS_OKAY) result = ARCCS_OKAY;
  }
  return result;
}

// ---- Links to application groups -------------------------------------------------------------

ArcCS UnlinkOne(ArcAgid agid, ArcFid fid) {
  // Removes the field map first and then the group from the folder's list. The map's section is
  // named folder first, group second, as in FolderApplGroupAdd.
  if (const ArcCS rc = t::DeleteSection(t::File("ag2fol"), t::Section(fid, agid));
      rc != ARCCS_OKAY) {
    return rc;
  }
  const std::string file = FolFile();
  const std::optional<std::string> groups = t::Get(file, Decimal(fid), kGroups);
  if (!groups) return ARCCS_NOT_EXIST;
  std::vector<std::string> list = t::Split(*groups);
  // A group that is not in the list leaves nothing to rewrite and counts as success, while a
  // folder without any group list gives ARCCS_NOT_EXIST above.
  if (!t::RemoveNumber(list, agid)) return ARCCS_OKAY;
  return WriteIds(file, Decimal(fid), kGroups, list);
}

}  // namespace

ArcCS FolderAdd(ArcFolder* f) { return AddUpdate(true, f); }
ArcCS FolderUpdate(ArcFolder* f) { return AddUpdate(false, f); }

// Deletes the folder, its fields and its group maps. Permission rows and field settings are in
// tables this does not touch; FolderIdDelete and FolderIdFldsDelete with id 0 remove those.
ArcCS FolderDelete(ArcFid fid) {
  const std::string file = FolFile();
  const std::optional<std::string> listed = t::Get(file, kFolders, kFolders);
  if (!listed) return ARCCS_FAILED;
  std::vector<std::string> list = t::Split(*listed);
  // An id that is not in the list is no error: the folder's sections are still looked for and
  // deleted.
  if (t::RemoveNumber(list, fid)) {
    if (const ArcCS rc = WriteIds(file, kFolders, kFolders, list); rc != ARCCS_OKAY) return rc;
  }
  const std::string sec = Decimal(fid);
  // The count tells which field sections exist. It has to be read while the folder's own section
  // is still there.
  const std::optional<std::string> flds = t::Get(file, sec, "FLDS_NUM", 64);
  if (!flds) return ARCCS_FAILED;
  const std::string ff = t::File("folfld");
  for (int64_t i = 0; i < t::Number(*flds); ++i) {
    if (const ArcCS rc = t::DeleteSection(ff, t::Section(fid, i)); rc != ARCCS_OKAY) return rc;
  }
  const std::string maps = t::File("ag2fol");
  // The linked groups come from the folder's own section too, and each has one field map to
  // remove.
  for (const std::string& g : t::Split(t::GetOr(file, sec, kGroups, ""))) {
    if (const ArcCS rc = t::DeleteSection(maps, t::Section(fid, t::Number(g))); rc != ARCCS_OKAY) {
      return rc;
    }
  }
  // The folder's own section goes last, because the field count and the group list used above are
  // stored in it.
  return t::DeleteSection(file, sec);
}

// Fills the folder in three stages: its own data, its fields, then the settings of `ugid` for
// those fields. Each stage needs what the one before has read.
ArcCS FolderGetInfo(ArcFid fid, ArcId ugid, ArcFolder* f) {
  if (f == nullptr) return ARCCS_FAILED;
  // The caller's permission entry survives the read.
  const ArcIdFolder id_info = f->id_info;
  *f = ArcFolder{};
  // Put back after the whole structure was cleared. The clearing also drops any field array the
  // caller left in the folder, so that has to be released beforehand.
  f->id_info = id_info;
  if (const ArcCS rc = ReadFolder(fid, f); rc != ARCCS_OKAY) {
    // No array has been allocated yet, so the count must not claim one.
    f->flds_num = 0;
    return rc;
  }
  // After a failure from here on the folder can still hold its field array, which the caller
  // releases as after a success.
  if (const ArcCS rc = ReadFields(f); rc != ARCCS_OKAY) return rc;
  return ReadIdFields(f, ugid);
}

ArcCS FolderQuery(const char* folder_ws, const char* ag_ws, ArcFolder* f) {
  if (f == nullptr) return ARCCS_FAILED;
  {
    // The old cursor is emptied before anything can fail, so FolderQueryNext after a failed query
    // finds no row instead of continuing the previous query.
    std::lock_guard lock(cursor_mutex);
    folder_cursor.clear();
    folder_pos = 0;
  }
  // Client services ask for one folder by name ("IN ('NAME')", quotes doubled) or for the
  // names a pattern selects ("LIKE 'A%'"): the list holds only what the conditions select.
  const std::optional<NameCondition> by_name = NameCondition::Parse(folder_ws);
  const std::optional<NameCondition> by_group = NameCondition::Parse(ag_ws);
  // A condition that cannot be understood fails the query. Treating it as "no condition" would
  // list folders the client did not ask for.
  if (!by_name || !by_group) return ARCCS_FAILED;
  const std::string file = FolFile();
  const std::optional<std::string> list = t::Get(file, kFolders, kFolders);
  if (!list) return ARCCS_NOT_EXIST;
  std::vector<std::string> cursor;
  for (const std::string& id : t::Split(*list)) {
    const std::optional<std::string> name = t::Get(file, id, "NAME", kNameWidth);
    // A listed folder without a readable name fails the query, since the condition cannot be
    // decided for it.
    if (!name) return ARCCS_FAILED;
    if (!by_name->Matches(*name)) continue;
    // A null group condition does not look at groups at all. A blank one does: it accepts any
    // name, so the folder still needs at least one linked group with a readable name.
    if (ag_ws != nullptr && !LinksGroup(id, *by_group)) continue;
    cursor.push_back(id);
    // A result that reaches the limit fails as a whole instead of being cut, so the longest list
    // delivered has kCursorMax - 1 folders.
    if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
  }
  if (cursor.empty()) return ARCCS_NOT_EXIST;
  {
    // The list is built aside and moved in when complete, so the tables are read without holding
    // the lock. The position is still the 0 set at the start.
    std::lock_guard lock(cursor_mutex);
    folder_cursor = std::move(cursor);
  }
  // The query itself delivers the first folder; FolderQueryNext continues with the second.
  return ListInfo(f);
}

ArcCS FolderQueryNext(ArcFolder* f) {
  if (f == nullptr) return ARCCS_FAILED;
  return ListInfo(f);
}

// Looks for the first of several ids that has a permission row in the folder: the ids in ugid_ws
// in their order, then ugid itself.
ArcCS FolderIdGetInfo(ArcFid fid, const char* ugid_ws, ArcId ugid, ArcIdFolder* e) {
  if (e == nullptr) return ARCCS_FAILED;
  std::vector<ArcId> candidates;
  if (ugid_ws != nullptr) {
    const char* p = ugid_ws;
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    for (const std::string& piece : t::Split(p)) {
      // strtol stops at the first character that is no digit, so a last piece such as "15)" from a
      // bracketed list reads as 15.
      candidates.push_back(static_cast<ArcId>(std::strtol(piece.c_str(), nullptr, 10)));
    }
  }
  // Comes last, so a row of an id named in the text wins over the row of ugid.
  candidates.push_back(ugid);
  const std::string file = t::File("folperms");
  for (ArcId c : candidates) {
    // -1 stands for "no row", which means a row whose stored PERMS is -1 is passed over as well.
    if (t::GetNumber(file, t::Section(c, fid), "PERMS", -1) == -1) continue;
    // The cursor gets this single id, so PermInfo reads its row and a following FolderIdQueryNext
    // reports the end.
    ResetPerms(fid, {Decimal(c)});
    return PermInfo(e);
  }
  // Leaves an empty cursor, so that a next call does not go on with an earlier query.
  ResetPerms(fid, {});
  return ARCCS_NOT_EXIST;
}

ArcCS FolderIdQuery(ArcFid fid, ArcIdFolder* e) {
  if (e == nullptr) return ARCCS_FAILED;
  const std::vector<std::string> ids =
      t::Split(t::GetOr(t::File("folperms"), Decimal(fid), "IDS", ""));
  if (ids.size() >= t::kCursorMax) {
    // The cursor is emptied here too, so the failed query cannot be continued with rows of the one
    // before.
    ResetPerms(fid, {});
    return ARCCS_FAILED;
  }
  ResetPerms(fid, ids);
  return PermInfo(e);
}

ArcCS FolderIdQueryNext(ArcIdFolder* e) {
  if (e == nullptr) return ARCCS_FAILED;
  return PermInfo(e);
}

ArcCS FolderIdAdd(ArcFolder* f, ArcId id) { return IdAddUpdate(true, f, id); }
ArcCS FolderIdUpdate(ArcFolder* f, ArcId id) { return IdAddUpdate(false, f, id); }

// Folder 0 means every folder. EveryFolder then deletes folder by folder and treats those where
// the id has no row as done.
ArcCS FolderIdDelete(ArcFid fid, ArcId id) {
  if (fid != 0) return IdDeleteOfFolder(fid, id);
  return EveryFolder("folperms", [id](ArcFid each) { return IdDeleteOfFolder(each, id); });
}

ArcCS FolderIdFldsAdd(ArcFolder* f, ArcId id) { return IdFldsAddUpdate(true, f, id); }
ArcCS FolderIdFldsUpdate(ArcFolder* f, ArcId id) { return IdFldsAddUpdate(false, f, id); }

// Works as FolderIdDelete does, on the field settings: folder 0 removes them for the id in every
// folder that has any.
ArcCS FolderIdFldsDelete(ArcFid fid, ArcId id) {
  if (fid != 0) return IdFldsDeleteOfFolder(fid, id);
  return EveryFolder("folfldus", [id](ArcFid each) { return IdFldsDeleteOfFolder(each, id); });
}

ArcCS FolderApplGroupAdd(ArcAgid agid, ArcFid fid, ArcAid aid, ArcFolAgFld* flds, ArcIndex num) {
  // A link of a single application is accepted and not recorded: the folder's applications
  // of a group are read from a table no operation writes.
  if (aid != 0) return ARCCS_OKAY;
  // No pairs at all are allowed and link the group without a map. A count without an array is
  // refused.
  if (num > 0 && flds == nullptr) return ARCCS_FAILED;
  const std::string maps = t::File("ag2fol");
  const std::string sec = t::Section(fid, agid);
  // The map is written before the list is looked at, so linking a group again still renews its
  // pairs. Each pair is stored under its position: flds[2] = {2, 5} becomes key "2" with the text
  // "2,5".
  for (ArcIndex i = 0; i < num; ++i) {
    const std::string pair = Decimal(flds[i][0]) + "," + Decimal(flds[i][1]);
    if (const ArcCS rc = t::Check(maps, sec, Decimal(i).c_str(), pair); rc != ARCCS_OKAY) {
      return rc;
    }
  }
  const std::string file = FolFile();
  std::vector<std::string> list = t::Split(t::GetOr(file, Decimal(fid), kGroups, ""));
  // A group linked again keeps its one place in the list: listed twice it would be searched
  // twice and its hits would come twice.
  if (Listed(list, agid)) return ARCCS_OKAY;
  // Appended, not sorted in as folder and user ids are, so the list keeps the order in which the
  // groups were linked.
  list.push_back(Decimal(agid));
  return WriteIds(file, Decimal(fid), kGroups, list);
}

ArcCS FolderApplGroupDelete(ArcAgid agid, ArcFid fid) {
  if (fid != 0) return UnlinkOne(agid, fid);
  // With neither a folder nor a group there is nothing to select by, so this is refused instead of
  // being taken as "all links".
  if (agid == 0) return ARCCS_FAILED;
  const std::optional<std::string> list = t::Get(FolFile(), kFolders, kFolders);
  if (!list) return ARCCS_NOT_EXIST;
  ArcCS rc = ARCCS_NOT_EXIST;
  for (const std::string& each : t::Split(*list)) {
    rc = UnlinkOne(agid, static_cast<ArcFid>(t::Number(each)));
    if (rc == ARCCS_FAILED) return rc;
  }
  return rc;
}

ArcCS FolderApplGroupUpdate(ArcAgid agid, ArcFid fid, ArcFolAgFld* flds, ArcIndex num) {
  // Deleting first removes the whole old map. If the new one has 3 pairs and the old had 5,
  // positions 3 and 4 do not stay behind.
  if (const ArcCS rc = FolderApplGroupDelete(agid, fid); rc != ARCCS_OKAY) return rc;
  // Application 0 is what makes the add record the link. As the group was just taken off the list,
  // it comes back at its end.
  return FolderApplGroupAdd(agid, fid, 0, flds, num);
}

ArcCS FolderApplGroupFields(ArcFid fid, ArcAgid agid, ArcIndex num, ArcFolAgFld* flds) {
  if (num > 0 && flds == nullptr) return ARCCS_FAILED;
  const std::string maps = t::File("ag2fol");
  const std::string sec = t::Section(fid, agid);
  for (ArcIndex i = 0; i < num; ++i) {
    const std::optional<std::string> v = t::Get(maps, sec, Decimal(i).c_str(), 64);
    // Every position below num must be stored. Asking for more pairs than were written fails, with
    // the pairs before the gap already filled in.
    if (!v) return ARCCS_FAILED;
    // The pair is stored as two numbers around one comma, as FolderApplGroupAdd writes it. A text
    // without the comma is refused.
    const size_t comma = v->find(',');
    if (comma == std::string::npos) return ARCCS_FAILED;
    // Each half reads as a 16-bit signed number: 65535 is the unmapped -1.
    flds[i][0] = static_cast<ArcIndex>(static_cast<int16_t>(t::Number(v->substr(0, comma))));
    flds[i][1] = static_cast<ArcIndex>(static_cast<int16_t>(t::Number(v->substr(comma + 1))));
  }
  return ARCCS_OKAY;
}

// Does two jobs: with a folder it loads the cursor and delivers the first application, with folder
// 0 it delivers the next one from the cursor as it stands.
ArcCS FolderApplQuery(ArcFid fid, ArcAgid agid, ArcAid* aid) {
  if (fid != 0) {
    std::vector<std::string> ids =
        t::Split(t::GetOr(t::File("folagapp"), t::Section(fid, agid), "APPLICATIONS", ""));
    // Held to the end of this block only. std::mutex is not recursive, so it must be free again
    // before it is taken below.
    std::lock_guard lock(cursor_mutex);
    appl_cursor.clear();
    appl_pos = 0;
    // Tested after the clearing, so a list that is too long leaves an empty cursor and not the
    // previous one.
    if (ids.size() >= t::kCursorMax) return ARCCS_FAILED;
    appl_cursor = std::move(ids);
  }
  // Tested after the cursor is loaded: a call with a folder and a null aid fails, yet the next
  // call can still read from the first application.
  if (aid == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(cursor_mutex);
  if (appl_pos >= appl_cursor.size()) return ARCCS_NOT_EXIST;
  *aid = static_cast<ArcAid>(t::Number(appl_cursor[appl_pos++]));
  return ARCCS_OKAY;
}

// Folder 0 skips the loading, so the group passed along has no effect.
ArcCS FolderApplQueryNext(ArcAid* aid) { return FolderApplQuery(0, 0, aid); }

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;
using vek::sadb::AnsweringFromMemory;

// The entries below all follow this pattern. The server is handed to the memory rows only; the
// local tables take no account of it.
ArcCS ArcDB_FolderQuery(ArcServer* server, const char* folderWS, const char* agWS,
                        ArcFolder* folder) {
  if (AnsweringFromMemory()) return memory::FolderQuery(server, folderWS, agWS, folder);
  return local::FolderQuery(folderWS, agWS, folder);
}
// The choice is made anew at each call. The local cursor is filled by the local query alone, so a
// query and its next calls have to run under the same answer.
ArcCS ArcDB_FolderQueryNext(ArcServer* server, ArcFolder* folder) {
  if (AnsweringFromMemory()) return memory::FolderQueryNext(server, folder);
  return local::FolderQueryNext(folder);
}
ArcCS ArcDB_FolderGetInfo(ArcServer* server, ArcFid fid, ArcId ugid, ArcFolder* folder) {
  if (AnsweringFromMemory()) return memory::FolderGetInfo(server, fid, ugid, folder);
  return local::FolderGetInfo(fid, ugid, folder);
}
ArcCS ArcDB_FolderAdd(ArcServer* server, ArcFolder* folder) {
  if (AnsweringFromMemory()) return memory::FolderAdd(server, folder);
  return local::FolderAdd(folder);
}
ArcCS ArcDB_FolderUpdate(ArcServer* server, ArcFolder* folder) {
  if (AnsweringFromMemory()) return memory::FolderUpdate(server, folder);
  return local::FolderUpdate(folder);
}
ArcCS ArcDB_FolderDelete(ArcServer* server, ArcFid fid) {
  if (AnsweringFromMemory()) return memory::FolderDelete(server, fid);
  return local::FolderDelete(fid);
}
ArcCS ArcDB_FolderIdGetInfo(ArcServer* server, ArcFid fid, const char* ugidWS, ArcId ugid,
                            ArcIdFolder* id_info) {
  if (AnsweringFromMemory()) return memory::FolderIdGetInfo(server, fid, ugidWS, ugid, id_info);
  return local::FolderIdGetInfo(fid, ugidWS, ugid, id_info);
}
// Delivers the first permission row and sets the cursor that ArcDB_FolderIdQueryNext continues.
ArcCS ArcDB_FolderIdQuery(ArcServer* server, ArcFid fid, ArcIdFolder* id_info) {
  if (AnsweringFromMemory()) return memory::FolderIdQuery(server, fid, id_info);
  return local::FolderIdQuery(fid, id_info);
}
ArcCS ArcDB_FolderIdQueryNext(ArcServer* server, ArcIdFolder* id_info) {
  if (AnsweringFromMemory()) return memory::FolderIdQueryNext(server, id_info);
  return local::FolderIdQueryNext(id_info);
}
ArcCS ArcDB_FolderIdAdd(ArcServer* server, ArcFolder* folder, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdAdd(server, folder, id);
  return local::FolderIdAdd(folder, id);
}
ArcCS ArcDB_FolderIdUpdate(ArcServer* server, ArcFolder* folder, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdUpdate(server, folder, id);
  return local::FolderIdUpdate(folder, id);
}
ArcCS ArcDB_FolderIdDelete(ArcServer* server, ArcFid fid, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdDelete(server, fid, id);
  return local::FolderIdDelete(fid, id);
}
ArcCS ArcDB_FolderIdFldsAdd(ArcServer* server, ArcFolder* folder, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdFldsAdd(server, folder, id);
  return local::FolderIdFldsAdd(folder, id);
}
ArcCS ArcDB_FolderIdFldsUpdate(ArcServer* server, ArcFolder* folder, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdFldsUpdate(server, folder, id);
  return local::FolderIdFldsUpdate(folder, id);
}
ArcCS ArcDB_FolderIdFldsDelete(ArcServer* server, ArcFid fid, ArcId id) {
  if (AnsweringFromMemory()) return memory::FolderIdFldsDelete(server, fid, id);
  return local::FolderIdFldsDelete(fid, id);
}
ArcCS ArcDB_FolderApplGroupAdd(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid,
                               ArcFolAgFld* flds, ArcIndex numFlds) {
  if (AnsweringFromMemory()) {
    return memory::FolderApplGroupAdd(server, agid, fid, aid, flds, numFlds);
  }
  return local::FolderApplGroupAdd(agid, fid, aid, flds, numFlds);
}
ArcCS ArcDB_FolderApplGroupDelete(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid) {
  if (AnsweringFromMemory()) return memory::FolderApplGroupDelete(server, agid, fid, aid);
  return local::FolderApplGroupDelete(agid, fid);
}
ArcCS ArcDB_FolderApplGroupUpdate(ArcServer* server, ArcAgid agid, ArcFid fid, ArcFolAgFld* flds,
                                  ArcIndex numFlds) {
  if (AnsweringFromMemory()) {
    return memory::FolderApplGroupUpdate(server, agid, fid, flds, numFlds);
  }
  return local::FolderApplGroupUpdate(agid, fid, flds, numFlds);
}
ArcCS ArcDB_FolderApplGroupFields(ArcServer* server, ArcFid fid, ArcAgid agid, ArcIndex fldsNum,
                                  ArcFolAgFld* flds) {
  if (AnsweringFromMemory()) return memory::FolderApplGroupFields(server, fid, agid, fldsNum, flds);
  return local::FolderApplGroupFields(fid, agid, fldsNum, flds);
}
// In the local tables folder 0 continues the current cursor instead of starting a new one.
ArcCS ArcDB_FolderApplQuery(ArcServer* server, ArcFid fid, ArcAgid agid, ArcAid* aid) {
  if (AnsweringFromMemory()) return memory::FolderApplQuery(server, fid, agid, aid);
  return local::FolderApplQuery(fid, agid, aid);
}
ArcCS ArcDB_FolderApplQueryNext(ArcServer* server, ArcAid* aid) {
  if (AnsweringFromMemory()) return memory::FolderApplQueryNext(server, aid);
  return local::FolderApplQueryNext(aid);
}
