// The two text forms in which a hit leaves the process and comes back: the document id text
// that the gateway puts into links, forms and cookies, and the delimited record. Restoring
// either needs no request: a row is made locally and linked into the open folder's hit list.
// Both texts arrive from outside the process, so every value is checked against the place
// it goes to; a text that does not fit is refused, never cut (a cut name names another
// object).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcrecs_doc.h"
#include "vekcsv.h"

namespace {

constexpr char kFieldSep = '\x01';
constexpr char kEmptyText = '\x02';
// Work area of one token of a delimited record.
constexpr size_t kTokenSize = 256;
constexpr size_t kTableName = sizeof(ArcDoc::table_name);
constexpr size_t kObjName = sizeof(ArcDocHandle::name);

bool IsText(const ArcFieldFixedInfo& f) { return f.type == 'S' || f.type == 'T'; }

const char* TextOf(const ArcField& v) { return v.str != nullptr ? v.str : ""; }

// The text of one value as both forms write it; `empty_mark` stands for a missing or empty
// text (the document id text cannot carry an empty item between its separators).
std::string ValueText(const ArcFieldFixedInfo& f, const ArcField& v, bool empty_mark) {
  char buf[400];  // room for "%f" of any double
  switch (f.type) {
    case 'B':
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.b));
      return buf;
    case 'D':
      std::snprintf(buf, sizeof buf, "%f", v.d);
      return buf;
    case 'I':
      std::snprintf(buf, sizeof buf, "%" PRId32, v.i);
      return buf;
    case 'N':
      std::snprintf(buf, sizeof buf, "%hd", v.n);
      return buf;
    default: {
      const char* t = IsText(f) ? TextOf(v) : "";
      if (*t == '\0' && empty_mark) return std::string(1, kEmptyText);
      return t;
    }
  }
}

// Index of the group's first field with the application-identifier bit, or -1.
int32_t ApplIdField(const ArcApplGroup* ag) {
  for (uint32_t k = 0; k < ag->flds_num; ++k) {
    if ((ag->flds[k].mask & ARC_FLD_APPL_ID) != 0) return static_cast<int32_t>(k);
  }
  return -1;
}

// Stores token `tok` (null: missing) as the value of field `k` of the row; false when the
// token is not a value of the field's type or does not fit its place.
bool StoreValue(const ArcFieldFixedInfo& f, ArcField* v, const char* tok) {
  const bool missing = tok == nullptr || *tok == '\0';
  int64_t n = 0;
  switch (f.type) {
    case 'B':
      if (missing) return v->b = 0, true;
      if (!vek::com::ReadInteger(tok, INT64_MIN, INT64_MAX, false, &n)) return false;
      v->b = n;
      return true;
    case 'D':
      if (missing) return v->d = 0, true;
      return vek::com::ReadDecimal(tok, false, &v->d);
    case 'I':
      if (missing) return v->i = 0, true;
      if (!vek::com::ReadInteger(tok, INT32_MIN, INT32_MAX, false, &n)) return false;
      v->i = static_cast<int32_t>(n);
      return true;
    case 'N':
      if (missing) return v->n = 0, true;
      if (!vek::com::ReadInteger(tok, INT16_MIN, INT16_MAX, false, &n)) return false;
      v->n = static_cast<int16_t>(n);
      return true;
    default: {
      if (!IsText(f) || v->str == nullptr) return true;
      const char* t = missing || *tok == kEmptyText ? "" : tok;
      const size_t len = std::strlen(t);
      if (len + 1 > vek::com::TextCapacity(f)) return false;
      std::memcpy(v->str, t, len + 1);
      return true;
    }
  }
}

// The application-identifier text field takes the alias of the text's application.
void ApplyAlias(const ArcApplGroup* ag, const ArcAppl* appl, ArcDoc* row) {
  const int32_t k = ApplIdField(ag);
  if (k < 0 || !IsText(ag->flds[k]) || row->flds[k].str == nullptr) return;
  const char* alias = appl->alias.str;
  if (alias == nullptr || *alias == '\0') return;
  vek::com::CopyField(row->flds[k].str, vek::com::TextCapacity(ag->flds[k]), alias);
}

// A whole token read as a number of [lo, hi]; an offset or length takes both the unsigned
// text and the signed text older writers made of values of 2^31 and more.
bool Number(const char* tok, int64_t lo, int64_t hi, int64_t* out) {
  return tok != nullptr && vek::com::ReadInteger(tok, lo, hi, false, out);
}

// Fills the handle from the tokens of items 5 to 14 (object name first); false when one is
// missing, not a number or does not fit. Letters of the delimited record pass through
// `letters`.
struct HandleTokens {
  const char* name;
  const char* num[4];  // off, len, comp_off, comp_len
  const char* annot;
  const char* comp;
  const char* rid;
  const char* pri;
  const char* sec;
};

bool FillNumbers(const HandleTokens& t, ArcDocHandle* h) {
  int64_t v[4], rid = 0, pri = 0, sec = 0;
  for (int i = 0; i < 4; ++i) {
    if (!Number(t.num[i], INT32_MIN, UINT32_MAX, &v[i])) return false;
  }
  if (!Number(t.rid, INT32_MIN, INT32_MAX, &rid) || !Number(t.pri, INT16_MIN, INT16_MAX, &pri) ||
      !Number(t.sec, INT16_MIN, INT16_MAX, &sec)) {
    return false;
  }
  h->off = static_cast<uint32_t>(v[0]);
  h->len = static_cast<uint32_t>(v[1]);
  h->comp_off = static_cast<uint32_t>(v[2]);
  h->comp_len = static_cast<uint32_t>(v[3]);
  h->rid = static_cast<int32_t>(rid);
  h->pri_nid = static_cast<int16_t>(pri);
  h->sec_nid = static_cast<int16_t>(sec);
  return true;
}

// Splits the main part of a document id text. Items are separated by '-'; a run of '-'
// counts as one separator, except that the last '-' of a run before a numeric item is that
// item's sign. Item 15 is the rest after the fourteenth separator.
struct MainPart {
  const char* item[14] = {};
  const char* extra = nullptr;
};

bool IsNumericItem(int i) { return i != 3 && i != 4; }  // items 4 and 5 are names

void SplitMain(char* p, MainPart* m) {
  for (int i = 0; i < 14; ++i) {
    while (*p == '-' && (!IsNumericItem(i) || p[1] == '-')) ++p;
    if (*p == '\0') return;
    m->item[i] = p;
    // A sign belongs to the item; the item ends at the next '-'.
    char* q = (IsNumericItem(i) && *p == '-') ? p + 1 : p;
    while (*q != '\0' && *q != '-') ++q;
    if (*q == '\0') return;
    *q = '\0';
    p = q + 1;
  }
  m->extra = p;
}

char AnnotLetter(uint8_t b) { return b == 'Y' || b == 'N' ? static_cast<char>(b) : 'U'; }

char CompLetter(char c) { return std::strchr("DNL345Z", c) != nullptr && c != '\0' ? c : 'O'; }

}  // namespace

// ---- Shared readers -----------------------------------------------------------------------

namespace vek::com {

bool ReadInteger(const char* text, int64_t lo, int64_t hi, bool trailing_space, int64_t* out) {
  if (text == nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  if (trailing_space) {
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
  }
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ReadDecimal(const char* text, bool trailing_space, double* out) {
  if (text == nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || (errno == ERANGE && std::isinf(v))) return false;
  if (trailing_space) {
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
  }
  if (*end != '\0') return false;
  *out = v;
  return true;
}

size_t TextCapacity(const ArcFieldFixedInfo& fld) {
  if (fld.type == 'T') return ARC_FIELD_STR_MAX;
  if (fld.type != 'S') return 0;
  return std::min<size_t>(2 * size_t{fld.info.str.len} + 1, ARC_FIELD_STR_MAX);
}

}  // namespace vek::com

bool get_value(char** pPtr, int delim_char, char* tmp_field, size_t size) {
  char* p = *pPtr;
  size_t n = 0;
  while (p[n] != '\0' && p[n] != delim_char && p[n] != '\n') ++n;
  if (n + 1 > size) return false;
  std::memcpy(tmp_field, p, n);
  tmp_field[n] = '\0';
  // At the end of the text the position stays on its terminator.
  *pPtr = p[n] == '\0' ? p + n : p + n + 1;
  return true;
}

// ---- Re-creating a hit ----------------------------------------------------------------------

CsvHit* CsvRecreateHit(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                       ArcDoc* pADoc, CsvNum ApplGroupNum, CsvNum hit_location) {
  if (pS == nullptr || pFolder == nullptr || pFolder->pArcFolder == nullptr || pADoc == nullptr ||
      ApplGroupNum < 0 || ApplGroupNum >= pFolder->pArcFolder->appl_grp_num) {
    return nullptr;
  }
  if (CsAllocateHitInfo(pS, pFolder) == nullptr) return nullptr;
  ArcApplGroup* ag = &pFolder->pArcFolder->appl_grps[ApplGroupNum];
  pS->pFolderCallback = pFolder;
  pS->pCallbackApplGroup = ag;
  pS->CallbackAg = ApplGroupNum;
  pS->ApplCritNum = ApplIdField(ag);
  pS->AppendToHitlist = 0;
  pS->NumAppendedHits = 0;
  pS->pSearchFolderCallback = nullptr;
  return InsertDocIntoHitlist(pS, pADoc, hit_location);
}

// ---- Document id text -------------------------------------------------------------------------

CsvNum CsvSaveHitInBuffer(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                          char* pObjName, uint32_t ObjOff, uint32_t ObjLen, uint32_t ObjCompOff,
                          uint32_t ObjCompLen, char* pBuffer, CsvBool IncludeFlds) {
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (vek::com::Priv(pCsvServer) == nullptr || f == nullptr || f->pArcFolder == nullptr ||
      h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
      h->pApplGroup == nullptr) {
    if (pBuffer != nullptr) *pBuffer = '\0';
    return 1;
  }
  const ArcDoc* row = h->pADoc;
  const ArcDocHandle* hd = row->handle;
  const bool other = pObjName != nullptr;
  // Offsets and lengths go out unsigned: the signed form of 2^31 and more would run into
  // its separator and come back without its sign.
  auto u = [](uint32_t v) { return std::to_string(v); };
  const std::string d = "-";
  std::string text = std::to_string(h->pApplGroup->agid) + d +
                     std::to_string(h->pAppl != nullptr ? h->pAppl->aid : 0) + d +
                     std::to_string(f->pArcFolder->fid) + d;
  text += other ? std::string(pObjName)
                : std::string(row->table_name[0] != '\0' ? row->table_name : "l");
  text += d + (hd->name[0] != '\0' ? std::string(hd->name) : std::string("^")) + d;
  text += u(other ? ObjOff : hd->off) + d + u(other ? ObjLen : hd->len) + d +
          u(other ? ObjCompOff : hd->comp_off) + d + u(other ? ObjCompLen : hd->comp_len) + d;
  text += std::to_string(static_cast<int>(hd->annot)) + d +
          std::to_string(static_cast<int>(static_cast<unsigned char>(hd->comp_type))) + d +
          std::to_string(hd->rid) + d + std::to_string(static_cast<int>(hd->pri_nid)) + d +
          std::to_string(static_cast<int>(hd->sec_nid)) + d;
  text += hd->extra_info != nullptr ? hd->extra_info : "^";
  if (IncludeFlds) {
    const ArcApplGroup* ag = h->pApplGroup;
    for (uint32_t k = 0; k < ag->flds_num && row->flds != nullptr; ++k) {
      text += kFieldSep;
      text += ValueText(ag->flds[k], row->flds[k], true);
    }
  }
  if (pBuffer != nullptr) std::memcpy(pBuffer, text.c_str(), text.size() + 1);
  return static_cast<CsvNum>(text.size() + 1);
}

CsvHit* CsvRestoreHitFromBuffer(CsvServer* pCsvServer, CsvFolder* pCsvFolder, char* pBuffer,
                                CsvBool IncludeFlds, CsvNum location) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || pBuffer == nullptr) {
    return nullptr;
  }
  char* fields = std::strchr(pBuffer, kFieldSep);
  if (fields != nullptr) *fields++ = '\0';
  MainPart m;
  SplitMain(pBuffer, &m);
  int64_t agid = 0, aid = 0, fid = 0;
  if (!Number(m.item[0], INT32_MIN, INT32_MAX, &agid) ||
      !Number(m.item[1], INT32_MIN, INT32_MAX, &aid) ||
      !Number(m.item[2], INT32_MIN, INT32_MAX, &fid)) {
    return nullptr;
  }
  ArcFolder* def = f->pArcFolder;
  CsvNum g = 0;
  while (g < def->appl_grp_num && def->appl_grps[g].agid != agid) ++g;
  if (g >= def->appl_grp_num) return nullptr;
  ArcApplGroup* ag = &def->appl_grps[g];
  const ArcAppl* appl = nullptr;
  for (uint32_t a = 0; a < ag->appl_num && appl == nullptr; ++a) {
    if (ag->appls[a].aid == aid) appl = &ag->appls[a];
  }
  if (appl == nullptr) return nullptr;
  ArcDoc* row = nullptr;
  const CsvRtn rtn = CsConvertReturnCode(
      pS, ArcCS_DocAllocate(ag, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE),
      ACTIVITY_DOC_ALLOCATE);
  if (rtn.RC != CSV_RC_OKAY || row == nullptr) return nullptr;
  auto refuse = [&]() -> CsvHit* {
    CsFreeArcDoc(ag, row);
    return nullptr;
  };
  for (int i = 3; i < 14; ++i) {
    if (m.item[i] == nullptr) return refuse();
  }
  ArcDocHandle* hd = row->handle;
  const char* table = m.item[3][0] == 'l' ? "" : m.item[3];
  const char* name = m.item[4][0] == '^' ? "" : m.item[4];
  if (std::strlen(table) >= kTableName || std::strlen(name) >= kObjName) return refuse();
  std::strcpy(row->table_name, table);
  std::strcpy(hd->name, name);
  HandleTokens t{name,       {m.item[5], m.item[6], m.item[7], m.item[8]},
                 m.item[9],  m.item[10],
                 m.item[11], m.item[12],
                 m.item[13]};
  int64_t annot = 0, comp = 0;
  // The two letters travel as their byte values (older writers: signed).
  if (!FillNumbers(t, hd) || !Number(t.annot, INT8_MIN, UINT8_MAX, &annot) ||
      !Number(t.comp, INT8_MIN, UINT8_MAX, &comp)) {
    return refuse();
  }
  hd->annot = static_cast<ArcAnnType>(annot);
  hd->comp_type = static_cast<char>(comp);
  if (m.extra != nullptr && *m.extra != '\0' && *m.extra != '^') {
    hd->extra_info = strdup(m.extra);
    if (hd->extra_info == nullptr) return refuse();
  }
  char* p = IncludeFlds ? fields : nullptr;
  for (uint32_t k = 0; k < ag->flds_num; ++k) {
    const char* tok = nullptr;
    if (p != nullptr) {
      tok = p;
      char* sep = std::strchr(p, kFieldSep);
      if (sep != nullptr) {
        *sep = '\0';
        p = sep + 1;
      } else {
        p = nullptr;
      }
    }
    if (!StoreValue(ag->flds[k], &row->flds[k], tok)) return refuse();
  }
  ApplyAlias(ag, appl, row);
  if (location == 0) {
    // The hits the list drops go as any deleted hit goes.
    if (_CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f)) {
      while (hi->pHitFirst != nullptr) CsDeleteHit(pS, f, hi->pHitFirst);
    }
  }
  CsvHit* hit = CsvRecreateHit(pS, f, row, g, location);
  if (hit == nullptr) return refuse();
  return hit;
}

// ---- Delimited record -------------------------------------------------------------------------

void CsvSaveHitInRecord(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                        char* delimiter, char* pBuffer) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (vek::com::Priv(pCsvServer) == nullptr || vek::com::Priv(pCsvFolder) == nullptr ||
      h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
      h->pApplGroup == nullptr || pBuffer == nullptr) {
    return;
  }
  const std::string d = delimiter != nullptr ? delimiter : "";
  const ArcApplGroup* ag = h->pApplGroup;
  const ArcDoc* row = h->pADoc;
  std::string text = std::to_string(ag->agid) + d;
  for (uint32_t k = 0; k < ag->flds_num && row->flds != nullptr; ++k)
    text += ValueText(ag->flds[k], row->flds[k], false) + d;
  const ArcDocHandle* hd = row->handle;
  text += (hd->name[0] != '\0' ? std::string(hd->name) : "^") + d + std::to_string(hd->off) + d +
          std::to_string(hd->len) + d + std::to_string(hd->comp_off) + d +
          std::to_string(hd->comp_len) + d + AnnotLetter(hd->annot) + d +
          CompLetter(hd->comp_type) + d + std::to_string(hd->rid) + d +
          std::to_string(hd->pri_nid) + d + std::to_string(hd->sec_nid);
  std::strcat(pBuffer, text.c_str());
}

CsvHit* CsvRestoreHitFromRecord(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                CsvApplGroup* pCsvApplGrp, CsvAgid agid, CsvDocLocation doc_loc,
                                CsvNum location, char delimiter, char* pRecord) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || pRecord == nullptr) {
    return nullptr;
  }
  const char delim = delimiter != 0 ? delimiter : '\t';
  ArcFolder* def = f->pArcFolder;
  ArcApplGroup* ag = nullptr;
  CsvNum g = 0;
  if (_CommonServerInternalApplGroup* pg = vek::com::Priv(pCsvApplGrp)) {
    ag = pg->pArcApplGroup;
    // A record made for a group of this folder keeps that group's place (and mapping).
    if (ag >= def->appl_grps && ag < def->appl_grps + def->appl_grp_num)
      g = static_cast<CsvNum>(ag - def->appl_grps);
  } else {
    while (g < def->appl_grp_num && def->appl_grps[g].agid != agid) ++g;
    if (g < def->appl_grp_num) ag = &def->appl_grps[g];
  }
  if (ag == nullptr) return nullptr;
  ArcDoc* row = nullptr;
  const CsvRtn rtn = CsConvertReturnCode(
      pS, ArcCS_DocAllocate(ag, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE),
      ACTIVITY_DOC_ALLOCATE);
  if (rtn.RC != CSV_RC_OKAY || row == nullptr) return nullptr;
  auto refuse = [&]() -> CsvHit* {
    CsFreeArcDoc(ag, row);
    return nullptr;
  };
  if (std::strchr(pRecord, delim) == nullptr) return refuse();
  char tok[kTokenSize];
  char* p = pRecord;
  for (uint32_t k = 0; k < ag->flds_num; ++k) {
    if (!get_value(&p, delim, tok, sizeof tok) || !StoreValue(ag->flds[k], &row->flds[k], tok))
      return refuse();
  }
  char part[10][kTokenSize];
  for (auto& t : part) {
    if (!get_value(&p, delim, t, sizeof t) || t[0] == '\0') return refuse();
  }
  ArcDocHandle* hd = row->handle;
  const char* name = std::strcmp(part[0], "^") == 0 ? "" : part[0];
  if (std::strlen(name) >= kObjName) return refuse();
  std::strcpy(hd->name, name);
  HandleTokens t{name,   {part[1], part[2], part[3], part[4]}, part[5], part[6], part[7], part[8],
                 part[9]};
  if (!FillNumbers(t, hd)) return refuse();
  hd->annot = static_cast<ArcAnnType>(part[5][0] == 'Y' || part[5][0] == 'N' ? part[5][0] : 'U');
  hd->comp_type = CompLetter(part[6][0]);
  switch (doc_loc) {
    case CSV_DOC_LOCATION_XQ_CACHE:
      row->location = 1;
      break;
    case CSV_DOC_LOCATION_SMS_MEDIA:
      row->location = 2;
      break;
    case CSV_DOC_LOCATION_EXT_CACHE:
      row->location = 4;
      break;
    default:
      row->location = 0;
      break;
  }
  CsvHit* hit = nullptr;
  if (vek::com::Priv(pCsvApplGrp) != nullptr && ag != &def->appl_grps[g]) {
    // A group from elsewhere stands as group 0 of the folder's list.
    if (CsAllocateHitInfo(pS, f) == nullptr) return refuse();
    pS->pFolderCallback = f;
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = 0;
    pS->ApplCritNum = ApplIdField(ag);
    pS->AppendToHitlist = 0;
    pS->NumAppendedHits = 0;
    pS->pSearchFolderCallback = nullptr;
    hit = InsertDocIntoHitlist(pS, row, location);
  } else {
    hit = CsvRecreateHit(pS, f, row, g, location);
  }
  if (hit == nullptr) return refuse();
  return hit;
}

// ---- Parking a hit list -------------------------------------------------------------------

namespace {
// Deletes a chain of hits that no list holds any more, as any deleted hit goes.
void DeleteChain(_CommonServerInternalServer* pS, _CommonServerInternalHit* h) {
  while (h != nullptr) {
    _CommonServerInternalHit* next = h->pNext;
    if (g_Csv.pHitDestructExit != nullptr) g_Csv.pHitDestructExit(&h->UserHit);
    for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
      if (d->pHit == h) d->pHit = nullptr;
    }
    CsFreeArcDoc(h->pApplGroup, h->pADoc);
    h = next;
  }
}
}  // namespace

void CsFreeParkedHits(_CommonServerInternalServer* pS, _CommonServerInternalHitInfo* hi) {
  DeleteChain(pS, hi->pHitFirstSaved);
  hi->pHitFirstSaved = hi->pHitLastSaved = nullptr;
  hi->NumHitsSaved = 0;
}

void CsvSaveHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  if (hi == nullptr) return;
  CsFreeParkedHits(pS, hi);
  hi->NumHitsSaved = hi->NumHits;
  hi->pHitFirstSaved = hi->pHitFirst;
  hi->pHitLastSaved = hi->pHitLast;
  hi->NumHits = 0;
  hi->pHitFirst = hi->pHitLast = nullptr;
  hi->DivValid = 0;
}

void CsvRestoreHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  if (hi == nullptr) return;
  while (hi->pHitFirst != nullptr) CsDeleteHit(pS, f, hi->pHitFirst);
  hi->NumHits = hi->NumHitsSaved;
  hi->pHitFirst = hi->pHitFirstSaved;
  hi->pHitLast = hi->pHitLastSaved;
  hi->NumHitsSaved = 0;
  hi->pHitFirstSaved = hi->pHitLastSaved = nullptr;
  hi->DivValid = 0;
}
