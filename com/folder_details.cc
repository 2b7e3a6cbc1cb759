// The description of an open folder field by field, its permission entries (one per user or
// group id, each with its own view of the fields), and the export of a folder, of its
// entries and of its application groups to a server.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arccs.h"
#include "arcdate.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;

// The common way from the caller's folder to its description; null for a missing folder as well as
// for one without a description.
const ArcFolder* DefOf(CsvFolder* cf) {
  _CommonServerInternalFolder* f = Priv(cf);
  return f != nullptr ? f->pArcFolder : nullptr;
}

// The range check lets callers pass a number straight from outside. The result points into the
// folder's description and lives as long as that does.
const ArcFieldInfo* FieldOf(CsvFolder* cf, CsvNum num) {
  const ArcFolder* def = DefOf(cf);
  if (def == nullptr || def->flds == nullptr || num < 0 || num >= def->flds_num) return nullptr;
  return &def->flds[num];
}

// The field as the entry's id sees it when its description has been fetched, else the
// folder's own.
const ArcFieldInfo* FieldOf(CsvFolder* cf, CsvFolderPerms* perms, CsvNum num) {
  _CommonServerInternalFolderPerms* p = Priv(perms);
  // Three things are needed for the entry's own view: an entry, an id other than 0, and a
  // description fetched by CsvGetIdFolderFields. A number outside that view gives null and does
  // not fall back to the folder's fields.
  if (p != nullptr && perms->Id != 0 && p->pArcFolder != nullptr) {
    const ArcFolder* own = p->pArcFolder;
    if (own->flds == nullptr || num < 0 || num >= own->flds_num) return nullptr;
    return &own->flds[num];
  }
  return FieldOf(cf, num);
}

// Exact, case-sensitive comparison; the first group with the name is taken.
const ArcApplGroup* GroupNamed(CsvFolder* cf, const char* name) {
  const ArcFolder* def = DefOf(cf);
  if (def == nullptr || name == nullptr) return nullptr;
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    if (std::strcmp(def->appl_grps[g].name, name) == 0) return &def->appl_grps[g];
  }
  return nullptr;
}

// The map slot `index` of folder field `fieldnum` for group `ag`, or 0xFFFF.
uint32_t Slot(CsvFolder* cf, CsvNum ag, CsvNum fieldnum, CsvNum index) {
  const ArcFolder* def = DefOf(cf);
  // Each field has two slots per group, so index must be 0 or 1. The group and field numbers are
  // checked here because the map is indexed directly.
  if (def == nullptr || def->appl_flds == nullptr || ag < 0 || ag >= def->appl_grp_num ||
      fieldnum < 0 || fieldnum >= def->flds_num || index < 0 || index > 1 ||
      def->appl_flds[ag] == nullptr) {
    // Stands for "no mapping". Callers pass it through CsFieldIsUsed like a value from the map, so
    // a bad number and an unmapped field need no separate handling.
    return 0xFFFF;
  }
  return def->appl_flds[ag][fieldnum][index];
}

// Type 'B' keeps its date settings in another member than 'I' and 'N'. Callers must make sure the
// field is one of these three before using the result.
const ArcFieldDateInfo& DatePart(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
}

// Whether the value is shown as a date or time text and not as a number: type 'I' with qualifier
// C, Z or D, and type 'N' with D or T. Type 'B' is not among them, so its values are printed as
// plain numbers.
bool HasDateFormats(const ArcFieldInfo& fld) {
  const char q = static_cast<char>(fld.qual);
  if (fld.type == 'I') return q == 'C' || q == 'Z' || q == 'D';
  if (fld.type == 'N') return q == 'D' || q == 'T';
  return false;
}

enum Which { kDefault1, kDefault2, kMinimum, kMaximum };

// Writes to out on success alone, so a value that can't be converted leaves the empty text
// ValueText has put there. out needs ARCDATE_STRING_SIZE bytes.
void Date(char* out, int64_t v, const ArcFieldInfo& fld) {
  char text[ARCDATE_STRING_SIZE];
  if (ArcDate_DateToString(text, v, DatePart(fld).def_fmt, static_cast<ArcDateQual>(fld.qual)) !=
      nullptr) {
    std::strcpy(out, text);
  }
}

// The value text of one of the four values; the buffer stays empty for none.
void ValueText(CsvFolder* cf, CsvFolderPerms* perms, CsvNum num, char* out, Which which) {
  if (out == nullptr) return;
  // Emptied before the field is looked up, so each early return below means "no value" to the
  // caller.
  out[0] = '\0';
  const ArcFieldInfo* fld = FieldOf(cf, perms, num);
  if (fld == nullptr) return;
  const ArcFieldIdInfo& id = fld->id_info;
  // For minimum and maximum this also points at the first default, but those cases read the limits
  // instead.
  const ArcField* def = which == kDefault2 ? &id.def_value[1] : &id.def_value[0];
  constexpr size_t kOut = ARCDATE_STRING_SIZE;
  switch (fld->type) {
    case 'B': {
      const int64_t v =
          which == kMinimum ? id.info.b.min : (which == kMaximum ? id.info.b.max : def->b);
      // The ends of the 64-bit range mean that no value is set: the highest for a maximum, the
      // lowest for the other three.
      if (which == kMaximum ? v == INT64_MAX : v == INT64_MIN) return;
      std::snprintf(out, kOut, "%lld", static_cast<long long>(v));
      return;
    }
    case 'D': {
      const double v =
          which == kMinimum ? id.info.d.min : (which == kMaximum ? id.info.d.max : def->d);
      // For decimals the first default and the minimum use -1000000000 for "not set", while the
      // second default and the maximum use +1000000000.
      const bool low = which == kDefault1 || which == kMinimum;
      if (low ? v == -1000000000.0 : v == 1000000000.0) return;
      char fmt[32];
      // Builds the format from the field's number of decimals: 2 gives "%.2lf", and 1.5 is then
      // written as "1.50".
      std::snprintf(fmt, sizeof fmt, "%%.%-dlf", static_cast<int>(id.info.d.right));
      // A very large double takes over 300 digits in this notation, so it is written here first
      // and then cut to the size of the caller's buffer.
      char buf[400];
      std::snprintf(buf, sizeof buf, fmt, v);
      vek::com::CopyField(out, kOut, buf);
      return;
    }
    case 'I':
    case 'N': {
      // 'I' is handled as a 32-bit value and 'N' as a 16-bit one. Their defaults sit in different
      // members, but both take the limits from info.i.
      const bool wide = fld->type == 'I';
      const int64_t v = which == kMinimum   ? id.info.i.min
                        : which == kMaximum ? id.info.i.max
                                            : (wide ? def->i : def->n);
      const int64_t top = wide ? INT32_MAX : INT16_MAX;
      // Stands before the date branch, so that an open maximum is not turned into a date.
      if (which == kMaximum && v == top) return;
      if (HasDateFormats(*fld)) {
        // For dates 0 means "not set", except as a maximum, where the highest value has that role.
        if (which != kMaximum && v == 0) return;
        Date(out, v, *fld);
        return;
      }
      // Both the lowest value and the negated highest one count as "not set": for 'N' that is
      // -32768 and -32767.
      if (which != kMaximum && (v == (wide ? INT32_MIN : INT16_MIN) || v == -top)) return;
      std::snprintf(out, kOut, "%lld", static_cast<long long>(v));
      return;
    }
    case 'A':
    case 'C':
    case 'T':
      // These types have a first default only; the other three values stay empty.
      if (which == kDefault1 && def->str != nullptr) vek::com::CopyField(out, kOut, def->str);
      return;
    case 'S':
      // Strings can have both defaults, but no minimum or maximum.
      if ((which == kDefault1 || which == kDefault2) && def->str != nullptr)
        vek::com::CopyField(out, kOut, def->str);
      return;
    default:
      return;
  }
}

// Converts with the activity and keeps the migration server of the folder.
ArcServer* ServerOf(CsvServer* s) {
  // Gives the request layer's server structure inside the session, or null without a session.
  _CommonServerInternalServer* pS = Priv(s);
  return pS != nullptr ? &pS->Server : nullptr;
}

}  // namespace

// ---- Administration ids -------------------------------------------------------------------

CsvId CsvGetUserUID(CsvUser* pCsvUser) {
  // Prefers the id in the user description from the server and uses the caller's UserInfo if there
  // is none. CsvFolderPermsExport relies on this to find the id to send.
  auto* u =
      pCsvUser != nullptr ? static_cast<_CommonServerInternalUser*>(pCsvUser->Reserved) : nullptr;
  if (u == nullptr) return 0;
  return u->pArcUser != nullptr ? u->pArcUser->uid : u->UserInfo.uid;
}

// Same rule as for users: the description first, then GroupInfo, and 0 without a group.
CsvId CsvGetGroupGID(CsvGroup* pCsvGroup) {
  auto* g = pCsvGroup != nullptr ? static_cast<_CommonServerInternalGroup*>(pCsvGroup->Reserved)
                                 : nullptr;
  if (g == nullptr) return 0;
  return g->pArcGroup != nullptr ? g->pArcGroup->gid : g->GroupInfo.gid;
}

// ---- Folder description -------------------------------------------------------------------

CsvNum CsvGetNumFolderFields(CsvFolder* pCsvFolder) {
  const ArcFolder* def = DefOf(pCsvFolder);
  return def != nullptr ? def->flds_num : 0;
}

// The text belongs to the folder description; the caller must neither free it nor keep it after
// the folder is closed.
const char* CsvGetFolderFieldName(CsvFolder* pCsvFolder, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, num);
  return fld != nullptr ? fld->name : nullptr;
}

const char* CsvGetFolderFieldDesc(CsvFolder* pCsvFolder, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, num);
  return fld != nullptr ? fld->desc : nullptr;
}

char CsvGetFolderFieldType(CsvFolder* pCsvFolder, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, num);
  const char t = fld != nullptr ? static_cast<char>(fld->type) : '\0';
  // The test for '\0' is needed because strchr also finds the terminator of the list and would let
  // an empty type through. A letter outside the list, or a field that doesn't exist, counts as
  // 'A'.
  return t != '\0' && std::strchr("BCDGINRST", t) != nullptr ? t : 'A';
}

char CsvGetFolderFieldQual(CsvFolder* pCsvFolder, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, num);
  const char q = fld != nullptr ? static_cast<char>(fld->qual) : '\0';
  // Same pattern as for the type, with 'B' as the answer for an unlisted qualifier or a missing
  // field.
  return q != '\0' && std::strchr("CDTZ", q) != nullptr ? q : 'B';
}

CsvNum CsvGetFolderFieldMapType(CsvFolder* pCsvFolder, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, num);
  if (fld == nullptr) return 0;
  // Values outside 1 to 3 are reported as 0, the same as a field that doesn't exist.
  return fld->map_type >= 1 && fld->map_type <= 3 ? fld->map_type : 0;
}

const char* CsvGetFolderFieldMappedApplGrp(CsvFolder* pCsvFolder, CsvNum fieldnum) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, fieldnum);
  // Applies to fields of type 'R'. When FieldOf succeeds the folder has a description, so def is
  // used below without a test.
  if (fld == nullptr || fld->type != 'R') return nullptr;
  const ArcFolder* def = DefOf(pCsvFolder);
  for (CsvNum g = 0; g < def->appl_grp_num; ++g) {
    // 65534 in slot 0 is the mark for the group this field names; it is not a field number. Slot's
    // 65535 for a bad index can't be mistaken for it.
    if (Slot(pCsvFolder, g, fieldnum, 0) == 65534) return def->appl_grps[g].name;
  }
  return nullptr;
}

CsvNum CsvFolderApplGrpFieldIndex(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                  CsvNum index) {
  const uint32_t m = Slot(pCsvFolder, AGNum, fieldnum, index);
  // -1 is needed for "not mapped", as 0 is a valid field number.
  return CsFieldIsUsed(m) ? static_cast<CsvNum>(m) : -1;
}

CsvBool CsvFolderApplGrpFieldsMapped(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                     CsvNum index) {
  return CsFieldIsUsed(Slot(pCsvFolder, AGNum, fieldnum, index));
}

const char* CsvGetFolderFldDBName(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                  CsvNum index) {
  const uint32_t m = Slot(pCsvFolder, AGNum, fieldnum, index);
  if (!CsFieldIsUsed(m)) return nullptr;
  // The direct indexing relies on CsFieldIsUsed refusing the 0xFFFF that Slot gives for a missing
  // folder or a bad AGNum. The field number itself is still checked against the group below.
  const ArcApplGroup& ag = DefOf(pCsvFolder)->appl_grps[AGNum];
  return m < ag.flds_num && ag.flds != nullptr ? ag.flds[m].db_name : nullptr;
}

char CsvGetFolderSearchType(CsvFolder* pCsvFolder) {
  const ArcFolder* def = DefOf(pCsvFolder);
  if (def == nullptr) return 0;
  const uint32_t t = def->search_type;
  // Each mask needs bit 0x40 together with its own bit, so 0x08 alone gives 0. The order decides
  // when several are set: 0x4C answers 'H', not 'D'.
  if ((t & 0x48) == 0x48) return 'H';
  if ((t & 0x44) == 0x44) return 'D';
  if ((t & 0x41) == 0x41) return 'A';
  return 0;
}

CsvNum CsvGetNumApplGroupsInFolder(CsvFolder* pCsvFolder) {
  const ArcFolder* def = DefOf(pCsvFolder);
  return def != nullptr ? def->appl_grp_num : 0;
}

// The name can be passed on to the two functions below, which look a group up by it.
const char* CsvGetApplGroupNameFromFolder(CsvFolder* pCsvFolder, CsvNum ApplGroupNum) {
  const ArcFolder* def = DefOf(pCsvFolder);
  if (def == nullptr || ApplGroupNum < 0 || ApplGroupNum >= def->appl_grp_num) return nullptr;
  return def->appl_grps[ApplGroupNum].name;
}

char CsvGetApplGrpExpireTypeFromFolder(CsvFolder* pCsvFolder, const char* pApplGrpName) {
  const ArcApplGroup* ag = GroupNamed(pCsvFolder, pApplGrpName);
  const char t = ag != nullptr ? static_cast<char>(ag->exp_type) : '\0';
  // The empty type is excluded before strchr, which would otherwise match the end of the list. An
  // unknown group and an unlisted letter both give 0.
  return t != '\0' && std::strchr("LASM", t) != nullptr ? t : 0;
}

char CsvGetApplGrpDBSegFromFolder(CsvFolder* pCsvFolder, const char* pApplGrpName) {
  const ArcApplGroup* ag = GroupNamed(pCsvFolder, pApplGrpName);
  // 'S' is also the answer for a group the folder doesn't have.
  return ag != nullptr && ag->db_seg == 'M' ? 'M' : 'S';
}

uint32_t CsvGetFolderFieldMask(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  // Passes on the low five bits and hides the rest: 0x28 comes out as 0x08.
  return fld != nullptr ? fld->id_info.mask & 0x1fu : 0;
}

// This and the following getters take the entry's view of the field when it has been fetched, so
// the same number can give another result with another entry. With null for the entry they read
// the folder's own fields.
CsvNum CsvGetFolderFieldQueryOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                   CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  return fld != nullptr ? fld->id_info.query_order : 0;
}

CsvNum CsvGetFolderFieldDisplayOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                     CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  return fld != nullptr ? fld->id_info.dspl_order : 0;
}

CsvNum CsvGetFolderFieldSortOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                  CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  return fld != nullptr ? fld->id_info.sort_order : 0;
}

CsvNum CsvGetFolderFieldPrecision(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                  CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  // The number of decimals exists for type 'D' alone, so other types answer 0 without reading that
  // member.
  return fld != nullptr && fld->type == 'D' ? fld->id_info.info.d.right : 0;
}

char CsvGetFolderFieldSortType(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  const char t = fld != nullptr ? static_cast<char>(fld->id_info.sort_type) : '\0';
  // 0 tells the caller that no sort direction is set, or that the field doesn't exist.
  return t == 'A' || t == 'D' ? t : 0;
}

char CsvGetFolderFieldStrWild(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  const char w = fld != nullptr ? static_cast<char>(fld->id_info.info.str.wild) : '\0';
  return w == 'A' || w == 'B' || w == 'N' ? w : 0;
}

CsvOp CsvGetFolderFieldOps(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  // Keeps the twelve operator bits, the same range CsvGetFolderFieldDefOp searches.
  return fld != nullptr ? fld->id_info.ops & 0xFFFu : 0;
}

CsvOp CsvGetFolderFieldDefOp(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  if (fld == nullptr) return 0;
  // Goes from the highest of the twelve bits down and returns the first one set, so the caller
  // gets a single operator even if several are stored: 0x12 gives 0x10.
  for (CsvOp bit = 0x800; bit != 0; bit >>= 1) {
    if ((fld->id_info.def_op & bit) != 0) return bit;
  }
  return 0;
}

char CsvGetFolderFieldIntervalUnit(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                   CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  // DatePart may be used for these three types only, so the test has to come first.
  if (fld == nullptr || (fld->type != 'B' && fld->type != 'I' && fld->type != 'N')) return 0;
  const char d = static_cast<char>(DatePart(*fld).def);
  // A unit outside the list is reported as 0, the same as for a field without an interval.
  return d != '\0' && std::strchr("DMYHIS", d) != nullptr ? d : 0;
}

CsvNum CsvGetFolderFieldIntervalValue(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                      CsvNum num) {
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  if (fld == nullptr || (fld->type != 'B' && fld->type != 'I' && fld->type != 'N')) return 0;
  // The count that goes with the unit from CsvGetFolderFieldIntervalUnit; the two are read as a
  // pair.
  return DatePart(*fld).def_i;
}

void CsvGetFolderFieldDefFmt(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                             char* def_fmt) {
  if (def_fmt == nullptr) return;
  // The caller's buffer needs ARCDATE_FORMAT_SIZE bytes. It is emptied first, so a field that
  // isn't shown as a date gives an empty format.
  def_fmt[0] = '\0';
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  if (fld != nullptr && HasDateFormats(*fld))
    vek::com::CopyField(def_fmt, ARCDATE_FORMAT_SIZE, DatePart(*fld).def_fmt);
}

void CsvGetFolderFieldDsplFmt(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* dspl_fmt) {
  if (dspl_fmt == nullptr) return;
  dspl_fmt[0] = '\0';
  const ArcFieldInfo* fld = FieldOf(pCsvFolder, pCsvFolderPerms, num);
  // The same test as for the default format, so a field has either both formats or neither.
  if (fld != nullptr && HasDateFormats(*fld))
    vek::com::CopyField(dspl_fmt, ARCDATE_FORMAT_SIZE, DatePart(*fld).dspl_fmt);
}

// This and the three functions below differ in the value they ask ValueText for. Each buffer needs
// ARCDATE_STRING_SIZE bytes, and an empty text means that no value is set.
void CsvGetFolderFieldDefault1(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                               char* pBuffer) {
  ValueText(pCsvFolder, pCsvFolderPerms, num, pBuffer, kDefault1);
}
void CsvGetFolderFieldDefault2(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                               char* pBuffer) {
  ValueText(pCsvFolder, pCsvFolderPerms, num, pBuffer, kDefault2);
}
void CsvGetFolderFieldMinimum(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* pBuffer) {
  ValueText(pCsvFolder, pCsvFolderPerms, num, pBuffer, kMinimum);
}
void CsvGetFolderFieldMaximum(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* pBuffer) {
  ValueText(pCsvFolder, pCsvFolderPerms, num, pBuffer, kMaximum);
}

// ---- Application groups of a folder --------------------------------------------------------

CsvApplGroup* CsvGetApplGrpFromFolder(CsvFolder* pCsvFolder, CsvNum ApplGroupNum) {
  // The result is a new wrapper around a group that still belongs to the folder, so it must not be
  // used after the folder is closed. The caller gives it back with CsvApplGrpFromFolderFree.
  const ArcFolder* def = DefOf(pCsvFolder);
  if (def == nullptr || ApplGroupNum < 0 || ApplGroupNum >= def->appl_grp_num) return nullptr;
  auto* g = new (std::nothrow) _CommonServerInternalApplGroup();
  if (g == nullptr) return nullptr;
  g->pArcApplGroup = &def->appl_grps[ApplGroupNum];
  g->aCsvApplGroup.Reserved = g;
  // One empty entry is made for each application of the group. A group without applications leaves
  // pAppls null, which the release accepts.
  const uint32_t n = g->pArcApplGroup->appl_num;
  if (n > 0) {
    g->pAppls = new (std::nothrow) _CommonServerInternalAppl[n]();
    if (g->pAppls == nullptr) {
      delete g;
      return nullptr;
    }
  }
  return &g->aCsvApplGroup;
}

void CsvApplGrpFromFolderFree(CsvApplGroup* pCsvApplGroup) {
  // Releases the wrapper and its application entries; the group description stays with the folder.
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  if (g == nullptr) return;
  delete[] g->pAppls;
  delete g;
}

// ---- Permission entries -------------------------------------------------------------------

int FolderPermsCallback(void* pServerVoid, ArcIdFolder* pId_Info) {
  // Called by the request layer for each permission entry; the folder comes through the session's
  // pFolderCallback. Returning 0 means that the entry has taken over pId_Info, which
  // CsvFolderPermsFree releases later. Returning 1 means that it was not taken.
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  _CommonServerInternalFolder* f = pS != nullptr ? pS->pFolderCallback : nullptr;
  if (f == nullptr || pId_Info == nullptr) return 1;
  auto* e = new (std::nothrow) _CommonServerInternalFolderPerms();
  if (e == nullptr) return 1;
  e->aCsvFolderPerms.Id = pId_Info->id;
  e->aCsvFolderPerms.Reserved = e;
  e->pId_Info = pId_Info;
  auto* last = static_cast<_CommonServerInternalFolderPerms*>(f->pFolderPermsLast);
  // Entries are chained in the order they arrive. Without a last entry the new one starts the
  // chain.
  e->pPrev = last;
  if (last != nullptr) {
    last->pNext = e;
  } else {
    f->pFolderPermsFirst = e;
  }
  f->pFolderPermsLast = e;
  return 0;
}

CsvRtn CsvFolderPermsQuery(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr) return rtn;
  // FolderPermsCallback has no other way to learn the folder, so this must be set before the
  // query.
  pS->pFolderCallback = f;
  // A second query would append each entry to the chain once more. To read the entries anew,
  // CsvFolderPermsFree has to run first.
  if (f->FolderPermsRetrieved) return rtn;
  const ArcCS rc = ArcCS_FolderIdQuery(&pS->Server, f->pArcFolder->fid, FolderPermsCallback);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ID_QUERY);
  if (rtn.RC == CSV_RC_OKAY) f->FolderPermsRetrieved = 1;
  return rtn;
}

// Null until CsvFolderPermsQuery has brought entries.
CsvFolderPerms* CsvGetFirstFolderPerms(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  auto* e =
      f != nullptr ? static_cast<_CommonServerInternalFolderPerms*>(f->pFolderPermsFirst) : nullptr;
  return e != nullptr ? &e->aCsvFolderPerms : nullptr;
}

CsvFolderPerms* CsvGetNextFolderPerms(CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvFolderPerms : nullptr;
}

CsvFolderIdPerms CsvGetFolderPermsIdPerms(CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  if (e == nullptr || e->pId_Info == nullptr) return 0;
  // Works on a copy, so the stored rights stay as the server sent them: a stored 0x12 is reported
  // as 0x16.
  CsvFolderIdPerms p = e->pId_Info->id_perms;
  // Either of the two named-query rights stands for both.
  if ((p & 0x6) != 0) p |= 0x6;
  return p;
}

int32_t CsvGetFolderPermsIdHits(CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  return e != nullptr && e->pId_Info != nullptr ? e->pId_Info->hits : 0;
}

CsvBool CsvIdHasFolderFields(CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  // Bit 0x10 says that the id has its own view of the fields; CsvGetIdFolderFields fetches it.
  return e != nullptr && e->pId_Info != nullptr && (e->pId_Info->id_perms & 0x10) != 0;
}

CsvRtn CsvGetIdFolderFields(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                            CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || e == nullptr) return rtn;
  char ids[40];
  // Limits the request to the one id: for id 1234 the text is "IN( 1234 )". The longest 32-bit
  // number still fits well within the 40 bytes.
  std::snprintf(ids, sizeof ids, "IN( %" PRId32 " )", pCsvFolderPerms->Id);
  ArcFolder* own = nullptr;
  const ArcCS rc =
      ArcCS_FolderGetInfo(&pS->Server, f->pArcFolder->fid, f->pArcFolder->migr_srvr, ids, &own);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ACCESS);
  if (rtn.RC != CSV_RC_OKAY) {
    // Releases whatever the failed request left behind; the entry keeps the view it had.
    ArcCS_FolderFree(own);
    return rtn;
  }
  // The old view goes once the new one has arrived. Names and field pointers taken from the old
  // view are invalid after this.
  ArcCS_FolderFree(e->pArcFolder);
  e->pArcFolder = own;
  return rtn;
}

void CsvFolderPermsFree(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (f == nullptr) return;
  auto* e = static_cast<_CommonServerInternalFolderPerms*>(f->pFolderPermsFirst);
  while (e != nullptr) {
    // Read before the entry is deleted. Each entry owns both its id information and its fetched
    // view.
    _CommonServerInternalFolderPerms* next = e->pNext;
    ArcCS_FolderIdFree(e->pId_Info);
    ArcCS_FolderFree(e->pArcFolder);
    delete e;
    e = next;
  }
  f->pFolderPermsFirst = f->pFolderPermsLast = nullptr;
  // Reset together with the chain, so that the next CsvFolderPermsQuery asks the server again.
  f->FolderPermsRetrieved = 0;
}

// ---- Exports ---------------------------------------------------------------------------------

CsvRtn CsvFolderExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr) return rtn;
  // A copy of the description that borrows its fields; the target makes its own groups.
  ArcFolder copy = *f->pArcFolder;
  // Cleared so the folder is not sent with the source's id. Groups, map and migration server are
  // cleared too, as they belong to the source; groups can be added through
  // CsvApplGroupToFolderExport.
  copy.fid = 0;
  copy.appl_grp_num = 0;
  copy.appl_grps = nullptr;
  copy.appl_flds = nullptr;
  copy.migr_srvr = nullptr;
  // If entries have been queried, the rights and hit limit of the first one go out under id 0.
  // Otherwise the id information copied with the description is sent.
  if (auto* e = static_cast<_CommonServerInternalFolderPerms*>(f->pFolderPermsFirst);
      e != nullptr && e->pId_Info != nullptr) {
    copy.id_info.id = 0;
    copy.id_info.id_perms = e->pId_Info->id_perms;
    copy.id_info.hits = e->pId_Info->hits;
  }
  // The copy shares its field array with the open folder, so it must simply go out of scope and
  // not be passed to ArcCS_FolderFree.
  return CsConvertReturnCode(pS, ArcCS_FolderAdd(ServerOf(pCsvServer), &copy), ACTIVITY_FOLDER_ADD);
}

CsvRtn CsvFolderPermsExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                            CsvFolderPerms* pCsvFolderPerms) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  _CommonServerInternalFolderPerms* e = Priv(pCsvFolderPerms);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || e == nullptr ||
      e->pId_Info == nullptr) {
    return rtn;
  }
  // The entry's id is exchanged for the length of the request and put back at the end.
  const CsvId saved = pCsvFolderPerms->Id;
  // Ids from 80000 up are groups; the target knows the user or group by its own id.
  if (saved > 79999) {
    // Without an attached group the entry's own id is sent unchanged; the same goes for a missing
    // user below.
    if (pCsvFolderPerms->pCsvGroup != nullptr)
      pCsvFolderPerms->Id = CsvGetGroupGID(pCsvFolderPerms->pCsvGroup);
  } else if (pCsvFolderPerms->pCsvUser != nullptr) {
    pCsvFolderPerms->Id = CsvGetUserUID(pCsvFolderPerms->pCsvUser);
  }
  // Starts out zeroed, because an entry without a fetched view fills in no more than the name and
  // the id information.
  ArcFolder copy{};
  if (e->pArcFolder != nullptr) {
    // With a fetched view its fields are exported too. As in CsvFolderExport they are borrowed,
    // and groups and map are left out.
    copy = *e->pArcFolder;
    copy.appl_grp_num = 0;
    copy.appl_grps = nullptr;
    copy.appl_flds = nullptr;
    copy.migr_srvr = nullptr;
  } else {
    vek::com::CopyField(copy.name, f->pArcFolder->name);
  }
  // Set in both cases: the entry is added to the folder with this id.
  copy.fid = f->pArcFolder->fid;
  copy.id_info.id = pCsvFolderPerms->Id;
  copy.id_info.id_perms = e->pId_Info->id_perms;
  copy.id_info.hits = e->pId_Info->hits;
  rtn = CsConvertReturnCode(pS, ArcCS_FolderIdAdd(&pS->Server, &copy, pCsvFolderPerms->Id),
                            ACTIVITY_FOLDER_ID_ADD);
  // Needed after success and failure alike, since the field getters and CsvGetIdFolderFields use
  // the entry's id.
  pCsvFolderPerms->Id = saved;
  return rtn;
}

CsvRtn CsvApplGroupToFolderExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                  CsvFolder* pCsvImportFolder, CsvApplGroup* pCsvApplGroup,
                                  CsvNum ApplGroupNum) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  const ArcFolder* def = DefOf(pCsvFolder);
  _CommonServerInternalFolder* import = Priv(pCsvImportFolder);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  // ApplGroupNum must be the number pCsvApplGroup was obtained with. It picks the row of the map
  // while the wrapper gives the group id, and nothing here checks that the two belong together.
  if (pS == nullptr || def == nullptr || import == nullptr || import->pArcFolderOrig == nullptr ||
      g == nullptr || g->pArcApplGroup == nullptr || ApplGroupNum < 0 ||
      ApplGroupNum >= def->appl_grp_num || def->appl_flds == nullptr) {
    return rtn;
  }
  // Joins three sources: the folder id from the import folder's original description, the group id
  // from the wrapper, and the map row from the source folder. The row has flds_num entries of two
  // slots, so the target folder needs its fields in the same order.
  const ArcCS rc =
      ArcCS_FolderApplGroupAdd(&pS->Server, import->pArcFolderOrig->fid, g->pArcApplGroup->agid, 0,
                               def->flds_num, def->appl_flds[ApplGroupNum]);
  return CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_APPLGROUP_ADD);
}
