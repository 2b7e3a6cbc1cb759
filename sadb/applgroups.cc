// The application-group tables of the local archive: the groups ("ag"), their fields
// ("agfld"), the fields' value aliases ("agfldal") and the permission rows of users and
// groups ("agperms"), with a group cursor and a permission cursor kept process-wide (one
// local request at a time). While the tests' seam answers from memory, the entries hand over
// to its rows.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "frame.h"
#include "local_tables.h"
#include "memory_applgroups.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Used both as section and as key in the "ag" table, where the one value lists every group id.
// ApplGroupQuery also uses it as the key of a folder's own group list in "fol".
constexpr const char* kList = "APPLICATION_GROUPS";
// Decides whether the STRING_* keys of a field are written and read, and whether ReadAliases pads
// the internal values.
constexpr ArcFieldType kString = 'S';
// The restriction text a permission row holds at most, and the text allocated for it.
constexpr int32_t kRestrictBytes = 32701;

// Guards both cursors, their positions and perm_agid. It is held only while ids are taken or lists
// are swapped, not during table reads, so ListInfo and PermInfo copy what they need before they
// look anything up.
std::mutex cursor_mutex;
// Group ids as decimal text, in the order they will be returned; group_pos is the index of the
// next one. A position equal to the size means the end, which is also the state before the first
// query.
std::vector<std::string> group_cursor;
size_t group_pos = 0;
std::vector<std::string> perm_cursor;
size_t perm_pos = 0;
// The cursor holds only user or group ids, so the other half of the row's section name has to be
// remembered here between calls.
ArcAgid perm_agid = 0;

// Takes a signed 64-bit value, so the casts at the callers decide the sign of the stored text.
std::string Decimal(int64_t v) { return std::to_string(v); }
std::string AgFile() { return t::File("ag"); }

// The copy comes from malloc because FreeAliasArrays releases such strings with std::free. Returns
// null when memory runs out.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Writes an id list through the verified write (an empty one as an empty value).
ArcCS WriteIds(const std::string& file, const std::string& section, const char* key,
               const std::vector<std::string>& list) {
  // A list that t::Fits turns down for this key fails here, before the table is touched.
  const std::string text = t::Join(list);
  if (!t::Fits(key, text)) return ARCCS_FAILED;
  return t::Check(file, section, key, text);
}

// Field indexes with aliases are kept under FIELDS in the group's own section. That list must be
// read before the section is deleted, as it is what leads to the per-field sections. With 0 and 2
// listed for group 5, section "5" goes first, then those of fields 0 and 2. No FIELDS key means
// there is nothing to remove, which counts as success.
ArcCS DeleteAliases(ArcAgid agid) {
  const std::string f = t::File("agfldal");
  const std::optional<std::string> fields = t::Get(f, Decimal(agid), "FIELDS");
  if (!fields) return ARCCS_OKAY;
  if (const ArcCS rc = t::DeleteSection(f, Decimal(agid)); rc != ARCCS_OKAY) return rc;
  for (const std::string& i : t::Split(*fields)) {
    if (const ArcCS rc = t::DeleteSection(f, t::Section(agid, t::Number(i))); rc != ARCCS_OKAY) {
      return rc;
    }
  }
  return ARCCS_OKAY;
}

// The values of alias array `a` joined by ","; nullopt when one holds a comma (it would read
// back as two values).
std::optional<std::string> JoinAliases(const ArcField* a, ArcIndex n) {
  // A null array or null string counts as an empty value, so the number of commas is always n - 1
  // for n above 0. "A", null, "C" gives "A,,C", which SplitAliases turns back into three values.
  std::string out;
  for (ArcIndex k = 0; k < n; ++k) {
    const char* v = a != nullptr && a[k].str != nullptr ? a[k].str : "";
    if (std::strchr(v, ',') != nullptr) return std::nullopt;
    if (k > 0) out += ',';
    out += v;
  }
  return out;
}

// The position of a field in the array is its identity in the table. NAME, TYPE, QUAL and the
// STRING_* keys are written only on an add; an update rewrites just the mask and the three query
// texts, so a changed type or length in the record is not stored. Only the t::Check writes can end
// the loop early.
ArcCS WriteFields(bool add, const ArcApplGroup& ag) {
  const std::string f = t::File("agfld");
  for (ArcIndex i = 0; i < ag.flds_num && ag.flds != nullptr; ++i) {
    const ArcFieldFixedInfo& fld = ag.flds[i];
    const std::string sec = t::Section(ag.agid, i);
    if (add) {
      if (const ArcCS rc = t::Check(f, sec, "NAME", fld.db_name); rc != ARCCS_OKAY) return rc;
      t::Put(f, sec, "TYPE", Decimal(fld.type));
      t::Put(f, sec, "QUAL", Decimal(fld.qual));
      if (fld.type == kString) {
        t::Put(f, sec, "STRING_TYPE", Decimal(fld.info.str.type));
        t::Put(f, sec, "STRING_LEN", Decimal(static_cast<int16_t>(fld.info.str.len)));
        // Lengths pass through a signed 16-bit value: 40000 is stored as -25536, and the cast to
        // uint16_t in ReadFields brings back 40000.
        t::Put(f, sec, "STRING_CASE", Decimal(fld.info.str.s_case));
        t::Put(f, sec, "STRING_DISPLAY_LEN", Decimal(static_cast<int16_t>(fld.info.str.dspl_len)));
      }
    }
    if (const ArcCS rc = t::Check(f, sec, "MASK", Decimal(fld.mask)); rc != ARCCS_OKAY) return rc;
    // The quotes belong to the stored form only. ReadFields copies the value as t::GetOr returns
    // it and removes no quotes itself.
    t::Put(f, sec, "LEADING", std::string("\"") + fld.q_leading + "\"");
    t::Put(f, sec, "STRIP", std::string("\"") + fld.q_strip + "\"");
    t::Put(f, sec, "TRAILING", std::string("\"") + fld.q_trailing + "\"");
  }
  return ARCCS_OKAY;
}

ArcCS WriteAliases(const ArcApplGroup& ag) {
  const std::string f = t::File("agfldal");
  // Collects the indexes of the fields that really have aliases. They are written as FIELDS at the
  // end, which is where DeleteAliases later finds them.
  std::vector<std::string> with;
  for (ArcIndex i = 0; i < ag.flds_num && ag.flds != nullptr; ++i) {
    const ArcFieldFixedInfo& fld = ag.flds[i];
    if (fld.alias_num == 0) continue;
    const std::optional<std::string> internal = JoinAliases(fld.internal, fld.alias_num);
    const std::optional<std::string> external = JoinAliases(fld.external, fld.alias_num);
    // AddUpdate has already turned down values with commas, so this keeps the rule for the text
    // actually written here.
    if (!internal || !external) return ARCCS_FAILED;
    const std::string sec = t::Section(ag.agid, i);
    ArcCS rc = t::Check(f, sec, "ALIAS_NUM", Decimal(fld.alias_num));
    if (rc == ARCCS_OKAY) rc = t::Check(f, sec, "INTERNAL", "\"" + *internal + "\"");
    if (rc == ARCCS_OKAY) rc = t::Check(f, sec, "EXTERNAL", "\"" + *external + "\"");
    if (rc != ARCCS_OKAY) return rc;
    with.push_back(Decimal(i));
  }
  // Without aliases no FIELDS key is written, and DeleteAliases takes its absence as nothing to
  // do.
  if (with.empty()) return ARCCS_OKAY;
  return t::Check(f, Decimal(ag.agid), "FIELDS", t::Join(with));
}

// The group's fields, each read to its end; the fields after one missing a required key are
// not read.
ArcCS ReadFields(ArcApplGroup* ag) {
  // A group without fields keeps the null flds pointer it came with and is not an error.
  if (ag->flds_num == 0) return ARCCS_OKAY;
  // The zeroed memory matters: when reading stops early, the remaining fields have null alias
  // pointers and an alias count of 0.
  ag->flds = static_cast<ArcFieldFixedInfo*>(std::calloc(ag->flds_num, sizeof(ArcFieldFixedInfo)));
  if (ag->flds == nullptr) return ARCCS_MEMORY;
  const std::string f = t::File("agfld");
  for (ArcIndex i = 0; i < ag->flds_num; ++i) {
    ArcFieldFixedInfo& fld = ag->flds[i];
    const std::string sec = t::Section(ag->agid, i);
    ArcCS rc = ARCCS_OKAY;
    // Notes a missing key in rc and returns 0 instead of leaving at once, so the rest of the
    // current field is still filled. The check of rc at the end of the loop body then stops the
    // walk.
    auto required = [&](const char* key) -> int64_t {
      const std::optional<std::string> v = t::Get(f, sec, key, 64);
      if (!v) rc = ARCCS_FAILED;
      return v ? t::Number(*v) : 0;
    };
    if (const std::optional<std::string> name = t::Get(f, sec, "NAME", 19)) {
      t::CopyText(fld.db_name, sizeof fld.db_name, *name);
    } else {
      rc = ARCCS_FAILED;
    }
    fld.type = static_cast<ArcFieldType>(required("TYPE"));
    fld.qual = static_cast<ArcFieldTypeQual>(required("QUAL"));
    if (fld.type == kString) {
      fld.info.str.type = static_cast<ArcFieldStringType>(required("STRING_TYPE"));
      fld.info.str.len = static_cast<uint16_t>(required("STRING_LEN"));
      fld.info.str.s_case = static_cast<ArcFieldStringCase>(required("STRING_CASE"));
      // The display length is optional. Missing or stored as 0, it takes the string length: with
      // STRING_LEN 20 and no display length, dspl_len becomes 20. STRING_LEN therefore has to be
      // read first.
      const int64_t dspl = t::GetNumber(f, sec, "STRING_DISPLAY_LEN", 0);
      fld.info.str.dspl_len = static_cast<uint16_t>(dspl != 0 ? dspl : fld.info.str.len);
    }
    // The mask and the three query texts have defaults, so their absence does not fail the read.
    fld.mask = static_cast<ArcFldMask>(t::GetNumber(f, sec, "MASK", 0));
    t::CopyText(fld.q_leading, sizeof fld.q_leading, t::GetOr(f, sec, "LEADING", "", 9));
    t::CopyText(fld.q_strip, sizeof fld.q_strip, t::GetOr(f, sec, "STRIP", "", 9));
    t::CopyText(fld.q_trailing, sizeof fld.q_trailing, t::GetOr(f, sec, "TRAILING", "", 9));
    if (rc != ARCCS_OKAY) return rc;
  }
  return ARCCS_OKAY;
}

// Only the strings of the first n entries are freed, then both arrays. Pass 0 when one of the
// arrays may be null. Entries not yet filled are null from calloc, which std::free accepts.
// Clearing the pointers and the count keeps a later cleanup of the record from freeing them twice.
void FreeAliasArrays(ArcFieldFixedInfo& fld, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (fld.internal != nullptr) std::free(fld.internal[k].str);
    if (fld.external != nullptr) std::free(fld.external[k].str);
  }
  std::free(fld.internal);
  std::free(fld.external);
  fld.internal = nullptr;
  fld.external = nullptr;
  fld.alias_num = 0;
}

// Fills alias array `into` (n entries) from a stored comma list; false on a count mismatch.
bool SplitAliases(const std::string& text, size_t n, size_t pad, ArcField* into) {
  // Internal and external values belong together by position, so empty values must be kept: "A,,C"
  // gives "A", "" and "C", and an empty text gives one empty value.
  std::vector<std::string> values;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    values.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The count is compared before anything is stored, so a mismatch leaves the array as it was.
  if (values.size() != n) return false;
  for (size_t k = 0; k < n; ++k) {
    std::string v = values[k];
    // Shorter values are filled with blanks up to pad: "AB" with pad 5 gets three blanks. Longer
    // ones stay whole, and a pad of 0 changes nothing.
    if (v.size() < pad) v.append(pad - v.size(), ' ');
    into[k].str = Dup(v);
  }
  return true;
}

// Needs the type and string length of each field, so ReadFields must have run before. Fields are
// found by their own ALIAS_NUM key, not through the FIELDS list.
ArcCS ReadAliases(ArcApplGroup* ag) {
  const std::string f = t::File("agfldal");
  for (ArcIndex i = 0; i < ag->flds_num; ++i) {
    ArcFieldFixedInfo& fld = ag->flds[i];
    const std::string sec = t::Section(ag->agid, i);
    const int64_t n = t::GetNumber(f, sec, "ALIAS_NUM", 0);
    // A missing count reads as 0. Anything outside 1 to 65535 leaves the field without aliases
    // rather than failing the group.
    if (n <= 0 || n > 0xffff) continue;
    fld.alias_num = static_cast<ArcIndex>(n);
    fld.internal = static_cast<ArcField*>(std::calloc(fld.alias_num, sizeof(ArcField)));
    fld.external = static_cast<ArcField*>(std::calloc(fld.alias_num, sizeof(ArcField)));
    if (fld.internal == nullptr || fld.external == nullptr) {
      // One of the arrays is missing and no string has been stored yet, so there are no entries to
      // walk.
      FreeAliasArrays(fld, 0);
      return ARCCS_MEMORY;
    }
    bool ok = true;
    // A missing EXTERNAL or INTERNAL value is not an error; the strings of that array stay null.
    if (const std::optional<std::string> ext = t::Get(f, sec, "EXTERNAL")) {
      ok = SplitAliases(*ext, fld.alias_num, 0, fld.external);
    }
    if (const std::optional<std::string> in = t::Get(f, sec, "INTERNAL"); ok && in) {
      // Only the internal values of string fields are padded, to the field's full length; external
      // values are kept as stored.
      ok = SplitAliases(*in, fld.alias_num, fld.type == kString ? fld.info.str.len : 0,
                        fld.internal);
    }
    if (!ok) {
      // Only the failing field is emptied. Aliases of earlier fields, and the field array itself,
      // stay in the record.
      FreeAliasArrays(fld, fld.alias_num);
      return ARCCS_FAILED;
    }
  }
  return ARCCS_OKAY;
}

// Works in a fixed order: checks, then the group list on an add, the group's own section, the
// fields and last the aliases. The first failed t::Check ends the call, and what was written
// before it stays.
ArcCS AddUpdate(bool add, ArcApplGroup* ag) {
  if (ag == nullptr) return ARCCS_FAILED;
  // Alias values that would not read back are refused before anything is written.
  for (ArcIndex i = 0; i < ag->flds_num && ag->flds != nullptr; ++i) {
    const ArcFieldFixedInfo& fld = ag->flds[i];
    if (fld.alias_num != 0 &&
        (!JoinAliases(fld.internal, fld.alias_num) || !JoinAliases(fld.external, fld.alias_num))) {
      return ARCCS_FAILED;
    }
  }
  const std::string f = AgFile();
  const std::string sec = Decimal(ag->agid);
  // A missing list reads as empty, which lets the first group be added.
  std::vector<std::string> list = t::Split(t::GetOr(f, kList, kList, ""));
  // The NAME key is what makes a group exist: an add must not find it, an update must.
  const bool named = t::Get(f, sec, "NAME", 61).has_value();
  if (add && named) return ARCCS_EXISTS;
  if (!add && !named) return ARCCS_NOT_EXIST;
  if (add) {
    // Another group may already hold the name under a different id, so an add compares it with
    // every listed group. A listed id without a NAME fails the add.
    for (const std::string& id : list) {
      const std::optional<std::string> name = t::Get(f, id, "NAME", 61);
      if (!name) return ARCCS_FAILED;
      if (*name == ag->name) return ARCCS_EXISTS;
    }
    if (const ArcCS rc = t::InsertAscending(list, ag->agid); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = WriteIds(f, kList, kList, list); rc != ARCCS_OKAY) return rc;
    // The keys in this block, apart from SID, are written only on an add. FLDS_NUM in particular
    // keeps its first value, and the readers and ApplGroupDelete count fields by it.
    if (const ArcCS rc = t::Check(f, sec, "AGID_NAME", ag->agid_name); rc != ARCCS_OKAY) return rc;
    t::Put(f, sec, "DB_SEG", Decimal(ag->db_seg));
    t::Put(f, sec, "ANN_TYPE", Decimal(ag->ann_type));
    t::Put(f, sec, "EXPIRE_TYPE", Decimal(ag->exp_type));
    t::Put(f, sec, "TYPE", Decimal(static_cast<int16_t>(ag->type)));
    t::Put(f, sec, "FLDS_NUM", Decimal(ag->flds_num));
    t::Put(f, sec, "SID", Decimal(ag->sid));
  }
  if (const ArcCS rc = t::Check(f, sec, "NAME", ag->name); rc != ARCCS_OKAY) return rc;
  t::Put(f, sec, "DESCRIPTION", ag->desc);
  // Stored through a signed 32-bit value and cast back to unsigned on reading: 4000000000 is
  // written as -294967296 and returns as 4000000000. SEG_ROWS and OBJ_SIZE go the same way.
  t::Put(f, sec, "DB_EXP_DATE", Decimal(static_cast<int32_t>(ag->exp_date)));
  t::Put(f, sec, "DB_MGRT_DATE", Decimal(ag->mgrt_date));
  t::Put(f, sec, "SM_CACHE_DOC", Decimal(ag->sm_cache_exp_doc));
  t::Put(f, sec, "LOG", Decimal(static_cast<int32_t>(ag->log)));
  t::Put(f, sec, "MGRT_CACHE_DATE", Decimal(ag->sm_cache_mgrt));
  t::Put(f, sec, "REIMPORT_EXP_DATE", Decimal(ag->reimport_exp_date));
  t::Put(f, sec, "SEG_ROWS", Decimal(static_cast<int32_t>(ag->seg_rows)));
  t::Put(f, sec, "OBJ_SIZE", Decimal(static_cast<int32_t>(ag->obj_size)));
  t::Put(f, sec, "SID", Decimal(ag->sid));
  t::Put(f, sec, "MIGR_SERVER", ag->migr_srvr_str);
  t::Put(f, sec, "DOC_DATE", Decimal(ag->last_doc_date));
  t::Put(f, sec, "UPD_UID", ag->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(ag->upd_date));
  if (const ArcCS rc = WriteFields(add, *ag); rc != ARCCS_OKAY) return rc;
  if (!add) {
    // Old alias sections must go before the new ones are written. Otherwise a field that lost its
    // aliases would keep its ALIAS_NUM, and ReadAliases would still load them.
    if (const ArcCS rc = DeleteAliases(ag->agid); rc != ARCCS_OKAY) return rc;
  }
  return WriteAliases(*ag);
}

// agid, NAME and DESCRIPTION of the group at the cursor.
ArcCS ListInfo(ArcApplGroup* ag) {
  std::string id;
  {
    std::lock_guard lock(cursor_mutex);
    if (group_pos >= group_cursor.size()) return ARCCS_NOT_EXIST;
    // The position moves before the group is read, so a group that fails to read is passed over by
    // the next call. At the end of the cursor the caller's record is left untouched.
    id = group_cursor[group_pos++];
  }
  const std::string f = AgFile();
  *ag = ArcApplGroup{};
  // The rest of the record is blank at this point; ApplGroupGetInfo is the call that fills it.
  ag->agid = static_cast<ArcAgid>(t::Number(id));
  const std::optional<std::string> name = t::Get(f, id, "NAME", 61);
  if (!name) return ARCCS_FAILED;
  t::CopyText(ag->name, sizeof ag->name, *name);
  t::CopyText(ag->desc, sizeof ag->desc, t::GetOr(f, id, "DESCRIPTION", "", 121));
  return ARCCS_OKAY;
}

// The permission row of the id at the cursor, for the group of the last starting call.
ArcCS PermInfo(bool allocate, ArcIdApplGroup* e) {
  std::string id;
  ArcAgid agid = 0;
  {
    std::lock_guard lock(cursor_mutex);
    if (perm_pos >= perm_cursor.size()) return ARCCS_NOT_EXIST;
    id = perm_cursor[perm_pos++];
    // Taken under the same lock as the id, so the two halves of the row's name come from the same
    // query.
    agid = perm_agid;
  }
  const std::string f = t::File("agperms");
  // Must give the same text as t::Section(id, agid), under which IdAddUpdate writes the row: id 7
  // in group 5 is "7|5".
  const std::string sec = id + "|" + Decimal(agid);
  *e = ArcIdApplGroup{};
  e->id = static_cast<ArcId>(t::Number(id));
  // ID_PERMS marks the row as present, so its absence is a failure. Missing document or annotation
  // permissions read as -1 instead.
  const std::optional<std::string> perms = t::Get(f, sec, "ID_PERMS", 64);
  if (!perms) return ARCCS_FAILED;
  e->id_perms = static_cast<ArcApplGroupIdPerms>(t::Number(*perms));
  e->doc_perms = static_cast<ArcDataPerms>(t::GetNumber(f, sec, "DOC_PERMS", -1));
  e->annot_perms = static_cast<ArcDataPerms>(t::GetNumber(f, sec, "ANN_PERMS", -1));
  // The restriction is a malloc copy that belongs to the caller. Without allocate the pointer
  // stays null even when the row has a restriction.
  if (allocate) {
    if (const std::optional<std::string> q = t::Get(f, sec, "Q_RESTRICT", kRestrictBytes)) {
      e->q_restrict = Dup(*q);
      if (e->q_restrict == nullptr) return ARCCS_MEMORY;
    }
  }
  return ARCCS_OKAY;
}

// Starts a new permission cursor at its first id. An agid of 0 leaves perm_agid alone, so PermInfo
// goes on with the group set before.
void ResetPerms(ArcAgid agid, std::vector<std::string> ids) {
  std::lock_guard lock(cursor_mutex);
  perm_cursor = std::move(ids);
  perm_pos = 0;
  if (agid != 0) perm_agid = agid;
}

ArcCS IdAddUpdate(bool add, ArcAgid agid, ArcId id, ArcIdApplGroup* e) {
  if (e == nullptr) return ARCCS_FAILED;
  const std::string f = t::File("agperms");
  // An add first enters the id in the group's IDS list, which queries and whole-group deletes
  // walk. An update leaves that list as it is and writes only the row.
  if (add) {
    std::vector<std::string> ids = t::Split(t::GetOr(f, Decimal(agid), "IDS", ""));
    if (const ArcCS rc = t::InsertAscending(ids, id); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = WriteIds(f, Decimal(agid), "IDS", ids); rc != ARCCS_OKAY) return rc;
  }
  const std::string sec = t::Section(id, agid);
  if (const ArcCS rc = t::Check(f, sec, "ID_PERMS", Decimal(static_cast<int16_t>(e->id_perms)));
      rc != ARCCS_OKAY) {
    return rc;
  }
  t::Put(f, sec, "DOC_PERMS", Decimal(static_cast<int16_t>(e->doc_perms)));
  t::Put(f, sec, "ANN_PERMS", Decimal(static_cast<int16_t>(e->annot_perms)));
  // A row without a restriction holds an empty value.
  t::Put(f, sec, "Q_RESTRICT",
         e->q_restrict != nullptr ? std::string("\"") + e->q_restrict + "\"" : std::string());
  return ARCCS_OKAY;
}

// An id of 0 removes all listed rows of the group; any other id removes that one row and its place
// in IDS.
ArcCS IdDeleteOfGroup(ArcAgid agid, ArcId id) {
  const std::string f = t::File("agperms");
  const std::string gsec = Decimal(agid);
  if (id != 0) {
    const std::optional<std::string> ids = t::Get(f, gsec, "IDS");
    if (!ids) return ARCCS_FAILED;
    std::vector<std::string> list = t::Split(*ids);
    // An id that is not listed needs no new list, but its row is deleted all the same.
    if (t::RemoveNumber(list, id)) {
      if (const ArcCS rc = WriteIds(f, gsec, "IDS", list); rc != ARCCS_OKAY) return rc;
    }
    return t::DeleteSection(f, t::Section(id, agid));
  }
  // The ids are read before the group's section is deleted, since that section holds the only list
  // of the rows to remove after it.
  const std::vector<std::string> listed = t::Split(t::GetOr(f, gsec, "IDS", ""));
  if (const ArcCS rc = t::DeleteSection(f, gsec); rc != ARCCS_OKAY) return rc;
  for (const std::string& each : listed) {
    if (const ArcCS rc = t::DeleteSection(f, each + "|" + gsec); rc != ARCCS_OKAY) return rc;
  }
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ApplGroupAdd(ArcApplGroup* ag) { return AddUpdate(true, ag); }
ArcCS ApplGroupUpdate(ArcApplGroup* ag) { return AddUpdate(false, ag); }

// The group's own section goes last because FLDS_NUM and APPLICATIONS, which say what else to
// delete, are in it. A failing step ends the call with the later parts still in place.
ArcCS ApplGroupDelete(ArcServer* server, ArcAgid agid) {
  if (const ArcCS rc = DeleteAliases(agid); rc != ARCCS_OKAY) return rc;
  const std::string f = AgFile();
  const std::optional<std::string> listed = t::Get(f, kList, kList);
  if (!listed) return ARCCS_FAILED;
  std::vector<std::string> list = t::Split(*listed);
  // A group missing from the list is still deleted; the list is just not rewritten.
  if (t::RemoveNumber(list, agid)) {
    if (const ArcCS rc = WriteIds(f, kList, kList, list); rc != ARCCS_OKAY) return rc;
  }
  const std::string sec = Decimal(agid);
  const std::optional<std::string> flds = t::Get(f, sec, "FLDS_NUM", 64);
  if (!flds) return ARCCS_FAILED;
  const std::string ff = t::File("agfld");
  for (int64_t i = 0; i < t::Number(*flds); ++i) {
    if (const ArcCS rc = t::DeleteSection(ff, t::Section(agid, i)); rc != ARCCS_OKAY) return rc;
  }
  // Applications are deleted only when the group has the key, and while its section can still be
  // read.
  if (t::Get(f, sec, "APPLICATIONS")) {
    if (const ArcCS rc = ApplDelete(server, agid, 0); rc != ARCCS_OKAY) return rc;
  }
  return t::DeleteSection(f, sec);
}

// Fills the whole record from the group's section, then its fields and aliases. The record is
// overwritten without freeing what flds pointed to, so a caller reusing one must release its
// fields first. After a failure the record holds whatever was read up to then.
ArcCS ApplGroupGetInfo(ArcAgid agid, ArcApplGroup* ag) {
  if (ag == nullptr) return ARCCS_FAILED;
  const std::string f = AgFile();
  const std::string sec = Decimal(agid);
  // The permission entry a group query's check put in the record, with its restriction,
  // and the migration server survive: the caller searches with them.
  const ArcIdApplGroup id_info = ag->id_info;
  ArcMigrServer* migr = ag->migr_srvr;
  *ag = ArcApplGroup{};
  ag->id_info = id_info;
  ag->migr_srvr = migr;
  ag->agid = agid;
  const std::optional<std::string> name = t::Get(f, sec, "NAME", 61);
  if (!name) return ARCCS_FAILED;
  t::CopyText(ag->name, sizeof ag->name, *name);
  t::CopyText(ag->desc, sizeof ag->desc, t::GetOr(f, sec, "DESCRIPTION", "", 121));
  ArcCS rc = ARCCS_OKAY;
  // Like its namesake in ReadFields, it notes a missing key and reads on, so one gap does not hide
  // the other values.
  auto required = [&](const char* key) -> int64_t {
    const std::optional<std::string> v = t::Get(f, sec, key, 64);
    if (!v) rc = ARCCS_FAILED;
    return v ? t::Number(*v) : 0;
  };
  if (const std::optional<std::string> short_name = t::Get(f, sec, "AGID_NAME", 9)) {
    t::CopyText(ag->agid_name, sizeof ag->agid_name, *short_name);
  } else {
    rc = ARCCS_FAILED;
  }
  ag->db_seg = static_cast<ArcApplGroupDBSeg>(required("DB_SEG"));
  ag->ann_type = static_cast<ArcAnnType>(required("ANN_TYPE"));
  ag->exp_type = static_cast<ArcExpireType>(required("EXPIRE_TYPE"));
  ag->type = static_cast<ArcApplGroupType>(required("TYPE"));
  // Unlike its neighbours this count may be missing, and the group then has no fields.
  ag->flds_num = static_cast<ArcIndex>(t::GetNumber(f, sec, "FLDS_NUM", 0));
  ag->sid = static_cast<ArcSid>(required("SID"));
  ag->exp_date = static_cast<uint32_t>(required("DB_EXP_DATE"));
  ag->mgrt_date = static_cast<int32_t>(required("DB_MGRT_DATE"));
  ag->sm_cache_exp_doc = static_cast<int32_t>(required("SM_CACHE_DOC"));
  ag->log = static_cast<ArcApplGroupLog>(required("LOG"));
  ag->sm_cache_mgrt = static_cast<int32_t>(required("MGRT_CACHE_DATE"));
  ag->reimport_exp_date = static_cast<int32_t>(required("REIMPORT_EXP_DATE"));
  ag->seg_rows = static_cast<uint32_t>(required("SEG_ROWS"));
  ag->obj_size = static_cast<uint32_t>(required("OBJ_SIZE"));
  t::CopyText(ag->migr_srvr_str, sizeof ag->migr_srvr_str,
              t::GetOr(f, sec, "MIGR_SERVER", "", 255));
  ag->last_doc_date = t::GetNumber(f, sec, "DOC_DATE", 0);
  t::CopyText(ag->upd_userid, sizeof ag->upd_userid, t::GetOr(f, sec, "UPD_UID", "", 129));
  ag->upd_date = t::GetNumber(f, sec, "UPD_DATE", 0);
  if (rc != ARCCS_OKAY) {
    // The field array has not been allocated yet, so the count must not promise entries behind a
    // null pointer.
    ag->flds_num = 0;
    return rc;
  }
  // Fields come first, as the alias reader pads by their type and length.
  if (rc = ReadFields(ag); rc != ARCCS_OKAY) return rc;
  return ReadAliases(ag);
}

// Chooses groups by folder, by name or all of them, stores their ids as the cursor and returns the
// first. A folder together with a name condition finds nothing.
ArcCS ApplGroupQuery(const char* ag_ws, ArcFid fid, ArcApplGroup* ag) {
  if (ag == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(cursor_mutex);
    // Emptied before any check that can fail, so ApplGroupQueryNext after a failed query reports
    // the end instead of going on with an older result.
    group_cursor.clear();
    group_pos = 0;
  }
  std::vector<std::string> cursor;
  if (fid != 0) {
    if (ag_ws != nullptr) return ARCCS_NOT_EXIST;
    const std::optional<std::string> list = t::Get(t::File("fol"), Decimal(fid), kList);
    if (!list) return ARCCS_NOT_EXIST;
    cursor = t::Split(*list);
    // A list that reaches the limit fails as a whole; it is not cut short.
    if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
  } else {
    const std::string f = AgFile();
    const std::optional<std::string> list = t::Get(f, kList, kList);
    if (!list) return ARCCS_NOT_EXIST;
    std::optional<std::string> wanted;
    if (ag_ws != nullptr) {
      // The name is everything after the first quote less the last character, so the condition
      // must end with its closing quote: "name = 'INV'" gives INV. A condition without a quote
      // looks for the empty name.
      const char* quote = std::strchr(ag_ws, '\'');
      std::string w = quote != nullptr ? quote + 1 : "";
      if (!w.empty()) w.pop_back();
      wanted = w;
    }
    for (const std::string& id : t::Split(*list)) {
      const std::optional<std::string> name = t::Get(f, id, "NAME", 61);
      if (!name) return ARCCS_FAILED;
      if (wanted && *name != *wanted) continue;
      cursor.push_back(id);
      if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
      // The first exact match is enough, so a search by name returns at most one group.
      if (wanted) break;
    }
  }
  if (cursor.empty()) return ARCCS_NOT_EXIST;
  {
    std::lock_guard lock(cursor_mutex);
    // Stored only once complete; group_pos was already set to 0 at the start.
    group_cursor = std::move(cursor);
  }
  return ListInfo(ag);
}

// Continues the cursor of the last ApplGroupQuery and returns ARCCS_NOT_EXIST once it is used up.
ArcCS ApplGroupQueryNext(ArcApplGroup* ag) {
  if (ag == nullptr) return ARCCS_FAILED;
  return ListInfo(ag);
}

ArcCS ApplGroupIdAdd(ArcAgid agid, ArcId id, ArcIdApplGroup* e) {
  return IdAddUpdate(true, agid, id, e);
}
ArcCS ApplGroupIdUpdate(ArcAgid agid, ArcId id, ArcIdApplGroup* e) {
  return IdAddUpdate(false, agid, id, e);
}

// With a group given, the result is that group's alone. An agid of 0 walks all listed groups, and
// together with an id of 0 it clears the rows of each. If no group has an IDS key the answer is
// ARCCS_NOT_EXIST.
ArcCS ApplGroupIdDelete(ArcAgid agid, ArcId id) {
  if (agid != 0) return IdDeleteOfGroup(agid, id);
  const std::optional<std::string> list = t::Get(AgFile(), kList, kList);
  if (!list) return ARCCS_NOT_EXIST;
  // Every group is visited: one without permission rows is passed over, so that no row of
  // the id stays behind in a later group for the next holder of the id.
  ArcCS rc = ARCCS_NOT_EXIST;
  for (const std::string& g : t::Split(*list)) {
    const ArcAgid each = static_cast<ArcAgid>(t::Number(g));
    // Needed before the call below, which reports a missing IDS key as a failure when it is given
    // an id.
    if (!t::Get(t::File("agperms"), g, "IDS")) continue;
    rc = IdDeleteOfGroup(each, id);
    if (rc != ARCCS_OKAY) return rc;
  }
  return rc;
}

// Tries the ids of the condition in their order and then ugid, and returns the first that has a
// row in the group. The order therefore decides which permissions win when several ids have one.
ArcCS ApplGroupIdGetInfo(ArcAgid agid, const char* ugid_ws, ArcId ugid, int32_t allocate,
                         ArcIdApplGroup* e) {
  if (e == nullptr) return ARCCS_FAILED;
  std::vector<ArcId> candidates;
  if (ugid_ws != nullptr) {
    const char* p = ugid_ws;
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    std::string text = p;
    for (const std::string& piece : t::Split(text)) {
      // strtol stops at the first character that is not a digit, so a last piece such as "30)"
      // still gives 30.
      candidates.push_back(static_cast<ArcId>(std::strtol(piece.c_str(), nullptr, 10)));
    }
  }
  candidates.push_back(ugid);
  const std::string f = t::File("agperms");
  for (ArcId c : candidates) {
    // -1 stands for a missing row here.
    if (t::GetNumber(f, t::Section(c, agid), "ID_PERMS", -1) == -1) continue;
    // The cursor holds just this id, so PermInfo returns it and a following ApplGroupIdQueryNext
    // reports the end.
    ResetPerms(agid, {Decimal(c)});
    return PermInfo(allocate != 0, e);
  }
  // Drops any earlier cursor, so that a next call cannot return rows of another query.
  ResetPerms(agid, {});
  return ARCCS_NOT_EXIST;
}

// Starts a cursor over the group's IDS list and returns its first row. A group without ids gives
// an empty cursor and so ARCCS_NOT_EXIST.
ArcCS ApplGroupIdQuery(ArcAgid agid, ArcIdApplGroup* e) {
  if (e == nullptr) return ARCCS_FAILED;
  const std::vector<std::string> ids =
      t::Split(t::GetOr(t::File("agperms"), Decimal(agid), "IDS", ""));
  if (ids.size() >= t::kCursorMax) {
    ResetPerms(agid, {});
    return ARCCS_FAILED;
  }
  ResetPerms(agid, ids);
  return PermInfo(true, e);
}

// PermInfo overwrites the entry without freeing its restriction, so the caller has to take or free
// that string between calls.
ArcCS ApplGroupIdQueryNext(ArcIdApplGroup* e) {
  if (e == nullptr) return ARCCS_FAILED;
  return PermInfo(true, e);
}

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;
using vek::sadb::AnsweringFromMemory;

// The choice between memory and tables is made anew on each call, and the local cursor is moved
// only by local calls. A query and its next calls must therefore run in the same mode.
ArcCS ArcDB_ApplGroupQuery(ArcServer* server, const char* agWS, ArcFid fid, ArcApplGroup* ag) {
  if (AnsweringFromMemory()) return memory::ApplGroupQuery(server, agWS, fid, ag);
  return local::ApplGroupQuery(agWS, fid, ag);
}
ArcCS ArcDB_ApplGroupQueryNext(ArcServer* server, ArcApplGroup* ag) {
  if (AnsweringFromMemory()) return memory::ApplGroupQueryNext(server, ag);
  return local::ApplGroupQueryNext(ag);
}
ArcCS ArcDB_ApplGroupGetInfo(ArcServer* server, ArcAgid agid, ArcApplGroup* ag) {
  if (AnsweringFromMemory()) return memory::ApplGroupGetInfo(server, agid, ag);
  return local::ApplGroupGetInfo(agid, ag);
}
ArcCS ArcDB_ApplGroupAdd(ArcServer* server, ArcApplGroup* ag) {
  if (AnsweringFromMemory()) return memory::ApplGroupAdd(server, ag);
  return local::ApplGroupAdd(ag);
}
ArcCS ArcDB_ApplGroupUpdate(ArcServer* server, ArcApplGroup* ag) {
  if (AnsweringFromMemory()) return memory::ApplGroupUpdate(server, ag);
  return local::ApplGroupUpdate(ag);
}
ArcCS ArcDB_ApplGroupDelete(ArcServer* server, ArcAgid agid) {
  if (AnsweringFromMemory()) return memory::ApplGroupDelete(server, agid);
  // The server is passed on here because deleting the group's applications needs it; the other
  // local calls do without.
  return local::ApplGroupDelete(server, agid);
}
ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer* server, ArcAgid agid, const char* ugidWS, ArcId ugid,
                               int32_t allocate, ArcIdApplGroup* id_info) {
  if (AnsweringFromMemory()) {
    return memory::ApplGroupIdGetInfo(server, agid, ugidWS, ugid, allocate, id_info);
  }
  return local::ApplGroupIdGetInfo(agid, ugidWS, ugid, allocate, id_info);
}
ArcCS ArcDB_ApplGroupIdQuery(ArcServer* server, ArcAgid agid, ArcIdApplGroup* id_info) {
  if (AnsweringFromMemory()) return memory::ApplGroupIdQuery(server, agid, id_info);
  return local::ApplGroupIdQuery(agid, id_info);
}
ArcCS ArcDB_ApplGroupIdQueryNext(ArcServer* server, ArcIdApplGroup* id_info) {
  if (AnsweringFromMemory()) return memory::ApplGroupIdQueryNext(server, id_info);
  return local::ApplGroupIdQueryNext(id_info);
}
ArcCS ArcDB_ApplGroupIdAdd(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info) {
  if (AnsweringFromMemory()) return memory::ApplGroupIdAdd(server, agid, id, id_info);
  return local::ApplGroupIdAdd(agid, id, id_info);
}
ArcCS ArcDB_ApplGroupIdUpdate(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info) {
  if (AnsweringFromMemory()) return memory::ApplGroupIdUpdate(server, agid, id, id_info);
  return local::ApplGroupIdUpdate(agid, id, id_info);
}
ArcCS ArcDB_ApplGroupIdDelete(ArcServer* server, ArcAgid agid, ArcId id) {
  if (AnsweringFromMemory()) return memory::ApplGroupIdDelete(server, agid, id);
  return local::ApplGroupIdDelete(agid, id);
}
