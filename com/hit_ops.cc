// Operations on single hits and on hit lists: deleting a hit, changing the index values of
// its document on the server (the hit is replaced in place), self-contained copies, the
// questions a hit answers about its document, and the removal of duplicates and of hits of
// other loads.
#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arccs.h"
#include "arccs_docs.h"
#include "arclobj.h"
#include "arcparms.h"
#include "arcrecs_doc.h"
#include "vekcsv.h"

// The private copy must fit the caller's area on every build.
static_assert(sizeof(_CommonServerInternalCopiedHit) <= sizeof(CsvCopiedHit));
// CsvCopyHit constructs the private copy directly in the caller's byte area, so alignment matters
// as much as size.
static_assert(alignof(_CommonServerInternalCopiedHit) <= alignof(CsvCopiedHit));

namespace {

// Numeric fields with one of these qualifiers have their text read as a date instead of a plain
// number.
bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }
bool IsText(const ArcFieldFixedInfo& f) { return f.type == 'S' || f.type == 'T'; }

// The group field folder field `c` maps to in group `ag`, or 0xFFFF.
uint32_t MapOf(const ArcFolder* def, CsvNum ag, CsvNum c) {
  // The table is indexed by group, then by folder field, and the first entry of the mapping is the
  // one used. Both indexes are tested here, so callers may pass an unchecked field number and get
  // 0xFFFF back.
  if (def == nullptr || def->appl_flds == nullptr || ag < 0 || ag >= def->appl_grp_num || c < 0 ||
      c >= def->flds_num || def->appl_flds[ag] == nullptr) {
    return 0xFFFF;
  }
  return def->appl_flds[ag][c][0];
}

// The first folder field whose mapping for group `ag` is group field `f`, or -1.
int32_t FolderFieldOf(const ArcFolder* def, CsvNum ag, uint32_t f) {
  // The null test sits in the loop condition, so a missing folder definition also ends in -1. If
  // several folder fields map to the same group field, the lowest number wins.
  for (CsvNum c = 0; def != nullptr && c < def->flds_num; ++c) {
    if (MapOf(def, ag, c) == f) return c;
  }
  return -1;
}

// Stores the address, not the data, so whatever is passed must still exist when the message is put
// together.
void SetInsert(_CommonServerInternalServer* pS, int i, CsvDataType type, const void* data) {
  pS->MsgSubs[i].pData = const_cast<void*>(data);
  pS->MsgSubs[i].Type = type;
}

// Copies the text into a slot of the server record first, because callers pass local buffers and
// caller-owned strings that may be gone when the message is read. Two texts of one message need
// different slots.
void SetTextInsert(_CommonServerInternalServer* pS, int i, int slot, const char* text) {
  vek::com::CopyField(pS->pSavedSubs[slot], 256, text);
  SetInsert(pS, i, CSV_STRING, pS->pSavedSubs[slot]);
}

// A new row of the hit's group holding the old row's handle (with its own copy of the extra
// information), table name, location and values; null without memory.
ArcDoc* CopyRow(_CommonServerInternalHit* h, CsvRtn* rtn, _CommonServerInternalServer* pS) {
  ArcDoc* row = nullptr;
  const ArcCS rc =
      ArcCS_DocAllocate(h->pApplGroup, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE);
  *rtn = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_ALLOCATE);
  if (rtn->RC != CSV_RC_OKAY || row == nullptr) {
    // A call that reports success but delivers no row is turned into the out-of-memory error, so a
    // null result comes with an error code in rtn.
    if (rtn->RC == CSV_RC_OKAY) {
      rtn->RC = CSV_RC_MISC_ERROR;
      rtn->Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    }
    return nullptr;
  }
  const ArcDoc* old = h->pADoc;
  *row->handle = *old->handle;
  // The handle assignment above also copied the address of the old extra information. It is
  // cleared at once, so that freeing the new row cannot release the string of the old one.
  row->handle->extra_info = nullptr;
  if (old->handle->extra_info != nullptr) {
    row->handle->extra_info = strdup(old->handle->extra_info);
    if (row->handle->extra_info == nullptr) {
      // The extra information is null at this point, so the row can be freed without touching the
      // old one.
      CsFreeArcDoc(h->pApplGroup, row);
      rtn->RC = CSV_RC_MISC_ERROR;
      rtn->Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
  }
  vek::com::CopyField(row->table_name, old->table_name);
  row->location = old->location;
  const ArcApplGroup* ag = h->pApplGroup;
  // Each value is copied by the type of its field. A type not named here keeps what the allocation
  // put there.
  for (uint32_t k = 0; k < ag->flds_num; ++k) {
    const ArcFieldFixedInfo& f = ag->flds[k];
    switch (f.type) {
      case 'B':
        row->flds[k].b = old->flds[k].b;
        break;
      case 'D':
        row->flds[k].d = old->flds[k].d;
        break;
      case 'I':
        row->flds[k].i = old->flds[k].i;
        break;
      case 'N':
        row->flds[k].n = old->flds[k].n;
        break;
      default:
        // The characters go into the new row's own buffer. Copying the pointer would make both
        // rows share one string.
        if (IsText(f) && row->flds[k].str != nullptr)
          vek::com::CopyField(row->flds[k].str, vek::com::TextCapacity(f), old->flds[k].str);
        break;
    }
  }
  return row;
}

// Stores a date or number of group field `f` by the field's own type.
void StoreNumber(const ArcFieldFixedInfo& f, ArcField* v, int64_t n) {
  // The casts do not check the range: 40000 put into a 16-bit field would become -25536. The value
  // has to be tested against its limits before this call.
  if (f.type == 'B') {
    v->b = n;
  } else if (f.type == 'I') {
    v->i = static_cast<int32_t>(n);
  } else {
    v->n = static_cast<int16_t>(n);
  }
}

// Copies a text into field `f`, in the field's forced case; false when it does not fit.
bool StoreText(const ArcFieldFixedInfo& f, ArcField* v, const char* text) {
  const size_t len = std::strlen(text);
  // The terminator counts towards the capacity. With a capacity of 21, a text of 20 characters
  // fits and one of 21 is refused before anything is written.
  if (v->str == nullptr || len + 1 > vek::com::TextCapacity(f)) return false;
  std::memcpy(v->str, text, len + 1);
  for (char* p = v->str; *p != '\0'; ++p) {
    // Text in a field with neither 'L' nor 'U' keeps its case. The cast to unsigned char is needed
    // because the C case functions are undefined for negative values, which a plain char above 127
    // can have.
    if (f.info.str.s_case == 'L')
      *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (f.info.str.s_case == 'U')
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return true;
}

// Selects the 64-bit part for 'B' and the 32-bit part for the other types, 'N' included. It
// applies to numeric fields alone, and callers test that first. MinOf and MaxOf choose in the same
// way.
const ArcFieldDateInfo& DatePart(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
}
int64_t MinOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.min : fld.id_info.info.i.min;
}
int64_t MaxOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.max : fld.id_info.info.i.max;
}

// Tries the text in the given format first, then as a shorthand relative to today with the default
// and short format. Both library calls return 0 on success. The result is a low and a high end,
// because a text can stand for more than one point in time.
bool ReadDate(const char* text, const char* fmt, char def, const char* short_fmt,
              ArcFieldTypeQual qual, ArcDateType* lo, ArcDateType* hi) {
  if (ArcDate_StringToDate(text, fmt, static_cast<ArcDateQual>(qual), lo, hi) == 0) return true;
  return CsTryShorthandForToday(text, def, static_cast<char>(qual), short_fmt, lo, hi) == 0;
}

// Checks value `text` of group field `fi` and stores it in the new row; on failure the
// result carries the message of the first fault.
CsvRtn CheckAndStore(_CommonServerInternalServer* pS, const ArcFolder* def, CsvNum ag_num,
                     const ArcFieldFixedInfo& gf, uint32_t fi, const char* text, ArcField* v,
                     CsvRtn rtn) {
  // The lookup goes backwards, from group field to folder field, to find the limits and date
  // formats. No mapping gives -1 and a null fld, and the checks below then do without them.
  const int32_t c = FolderFieldOf(def, ag_num, fi);
  const ArcFieldInfo* fld = c >= 0 ? &def->flds[c] : nullptr;
  // Sets the first two inserts, which all the messages here share: the rejected text and the field
  // name. The text is copied into slot 0 because it belongs to the caller; the name is pointed to
  // in the group's field table. Slots 1 and 2 stay free for the limits.
  auto fail = [&](CsvMsgID id) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = id;
    SetTextInsert(pS, 0, 0, text);
    SetInsert(pS, 1, CSV_STRING, gf.db_name);
    return rtn;
  };
  const bool numeric = gf.type == 'B' || gf.type == 'I' || gf.type == 'N';
  // A date needs a folder field for its formats and limits. Without one, or if that field is not
  // numeric, the value falls through to the checks by type, and a date field of type 'I' then
  // expects a plain integer.
  if (IsDateQual(gf.qual) && numeric && fld != nullptr &&
      (fld->type == 'B' || fld->type == 'I' || fld->type == 'N')) {
    const ArcFieldDateInfo& dp = DatePart(*fld);
    ArcDateType lo = 0, hi = 0;
    // The limits are compared only after the text has been read, since lo and hi mean nothing
    // before. The whole span must lie inside: its low end not below the minimum, its high end not
    // above the maximum.
    if (!ReadDate(text, dp.dspl_fmt, static_cast<char>(dp.def), dp.def_fmt, gf.qual, &lo, &hi) ||
        lo < MinOf(*fld) || hi > MaxOf(*fld)) {
      char lo_text[ARCDATE_STRING_SIZE] = "", hi_text[ARCDATE_STRING_SIZE] = "";
      const ArcDateQual q = static_cast<ArcDateQual>(gf.qual);
      // A limit below 1 is shown as 1, which agrees with the lowest value that is stored for a
      // date.
      ArcDate_DateToString(lo_text, MinOf(*fld) < 1 ? 1 : MinOf(*fld), dp.def_fmt, q);
      ArcDate_DateToString(hi_text, MaxOf(*fld) < 1 ? 1 : MaxOf(*fld), dp.def_fmt, q);
      rtn = fail(CSV_MSG_INVALID_DATE);
      // The limit texts are local arrays, so they go through the saved slots. They use slots 1 and
      // 2 because fail has put the rejected text into slot 0.
      SetTextInsert(pS, 2, 1, lo_text);
      SetTextInsert(pS, 3, 2, hi_text);
      return rtn;
    }
    // The low end of the span is what gets stored, and a value of 0 or less becomes 1.
    StoreNumber(gf, v, lo < 1 ? 1 : lo);
    return rtn;
  }
  int64_t n = 0;
  switch (gf.type) {
    case 'B':
    case 'I':
    case 'N': {
      // A number beyond the field's width would be stored wrapped: refused like any other.
      const int64_t lo = gf.type == 'B' ? INT64_MIN : (gf.type == 'I' ? INT32_MIN : INT16_MIN);
      // For 'N' the bounds are -32768 and 32767, so 40000 is refused there, while an 'I' field
      // takes it.
      const int64_t hi = gf.type == 'B' ? INT64_MAX : (gf.type == 'I' ? INT32_MAX : INT16_MAX);
      if (vek::com::ReadInteger(text, lo, hi, true, &n)) {
        StoreNumber(gf, v, n);
        return rtn;
      }
      rtn = fail(CSV_MSG_INVALID_INTEGER);
      // Without a folder field there are no limits to show, so the message keeps just the text and
      // the field name.
      if (fld == nullptr) return rtn;
      if (gf.type == 'B') {
        // These inserts point into the folder definition, which outlasts this call, so no copy is
        // needed.
        SetInsert(pS, 2, CSV_BIGINT, &fld->id_info.info.b.min);
        SetInsert(pS, 3, CSV_BIGINT, &fld->id_info.info.b.max);
      } else if (gf.type == 'I') {
        SetInsert(pS, 2, CSV_LONG, &fld->id_info.info.i.min);
        SetInsert(pS, 3, CSV_LONG, &fld->id_info.info.i.max);
      } else {
        // The folder field keeps 32-bit limits: the 16-bit inserts live in the saved slots.
        const int16_t mm[2] = {static_cast<int16_t>(fld->id_info.info.n.min),
                               static_cast<int16_t>(fld->id_info.info.n.max)};
        std::memcpy(pS->pSavedSubs[1], &mm[0], sizeof mm[0]);
        std::memcpy(pS->pSavedSubs[2], &mm[1], sizeof mm[1]);
        SetInsert(pS, 2, CSV_SHORT, pS->pSavedSubs[1]);
        SetInsert(pS, 3, CSV_SHORT, pS->pSavedSubs[2]);
      }
      return rtn;
    }
    case 'D':
      if (vek::com::ReadDecimal(text, true, &v->d)) return rtn;
      rtn = fail(CSV_MSG_INVALID_DECIMAL);
      if (fld == nullptr) return rtn;
      SetInsert(pS, 2, CSV_DOUBLE, &fld->id_info.info.d.min);
      SetInsert(pS, 3, CSV_DOUBLE, &fld->id_info.info.d.max);
      // For this insert type the number itself travels in the pointer; it is not an address and
      // must not be dereferenced.
      SetInsert(pS, 4, CSV_CONSTANT,
                reinterpret_cast<void*>(static_cast<uintptr_t>(fld->id_info.info.d.right)));
      rtn.Msg.NumDecPoints = fld->id_info.info.d.right;
      return rtn;
    default: {
      const size_t max = gf.info.str.len;
      // Two limits apply: the defined length of the field and, inside StoreText, the room in the
      // buffer. Failing either gives the same message with the defined length. An empty text
      // passes.
      if (std::strlen(text) > max || !StoreText(gf, v, text)) {
        rtn = fail(CSV_MSG_TOO_MANY_VALUE_CHARS);
        SetInsert(pS, 2, CSV_CONSTANT, reinterpret_cast<void*>(static_cast<uintptr_t>(max)));
      }
      return rtn;
    }
  }
}

// Sends the update and, once the server has taken it, puts a hit of the new row where the
// old hit was, with the old hit's user data. The new row is freed on every failure.
CsvRtn SendAndReplace(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f,
                      CsvHit** ppCsvHit, ArcDoc* row, CsvRtn rtn) {
  _CommonServerInternalHit* old = vek::com::Priv(*ppCsvHit);
  ArcApplGroup* ag = old->pApplGroup;
  // The server is asked before the hit list is changed. If it refuses, the old hit is still in
  // place and the caller's pointer stays valid.
  rtn = CsConvertReturnCode(pS, ArcCS_DocUpdate(&pS->Server, ag, old->pADoc, row),
                            ACTIVITY_DOC_UPDATE);
  if (rtn.RC != CSV_RC_OKAY) {
    CsFreeArcDoc(ag, row);
    return rtn;
  }
  // Finds the old hit's position, counted from zero, so that the new hit can take it: the third
  // hit gives 2. This must happen before the deletion, as the old hit is no longer in the list
  // afterwards. If no hit compares equal, the count ends as the length of the list.
  CsvNum at = 0;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  for (_CommonServerInternalHit* h = hi != nullptr ? hi->pHitFirst : nullptr; h != nullptr;
       h = h->pNext, ++at) {
    if (CsvCompareHits(&h->UserHit, &old->UserHit) == 0) break;
  }
  // User data and group number are taken out now because the old hit must not be read once it is
  // deleted.
  void* user_data = old->UserHit.pUserData;
  const CsvNum ag_num = old->Ag;
  CsDeleteHit(pS, f, old);
  *ppCsvHit = CsvRecreateHit(pS, f, row, ag_num, at);
  // The server has already taken the new values and the old hit is gone, so this error means only
  // that there is no hit for them. The caller's pointer is null then.
  if (*ppCsvHit == nullptr) {
    CsFreeArcDoc(ag, row);
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  (*ppCsvHit)->pUserData = user_data;
  return rtn;
}

// The application of a hit or an open document.
const ArcAppl* ApplOf(int hit, void* p) {
  // The flag alone decides how the untyped pointer is read: nonzero for a hit, zero for a
  // document. A flag that does not match the object would misread its memory.
  if (hit) {
    _CommonServerInternalHit* h = vek::com::Priv(static_cast<CsvHit*>(p));
    return h != nullptr ? h->pAppl : nullptr;
  }
  _CommonServerInternalDoc* d = vek::com::Priv(static_cast<CsvDoc*>(p));
  return d != nullptr ? d->pAppl : nullptr;
}

bool SameMigr(const ArcMigrServer* a, const ArcMigrServer* b) {
  // A null entry stands for the primary server, so two nulls match and one null does not.
  // Otherwise equal names are enough, because the same server may be described by two records.
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || std::strcmp(a->srvr.name, b->srvr.name) == 0;
}

}  // namespace

// ---- Deleting a hit -----------------------------------------------------------------------

void CsDeleteHit(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                 _CommonServerInternalHit* pHit) {
  if (pS == nullptr || pHit == nullptr) return;
  // The exit runs first, while the hit is still linked and its row still exists, so it can look at
  // both.
  if (g_Csv.pHitDestructExit != nullptr) g_Csv.pHitDestructExit(&pHit->UserHit);
  // Without a folder or its hit information nothing is unlinked, and the steps below still run.
  // Unlinking mends the neighbour on each side or, at an end of the list, the first or last
  // pointer.
  if (_CommonServerInternalHitInfo* hi =
          pFolder != nullptr ? CsFindHitInfo(pS, pFolder) : nullptr) {
    (pHit->pPrev != nullptr ? pHit->pPrev->pNext : hi->pHitFirst) = pHit->pNext;
    (pHit->pNext != nullptr ? pHit->pNext->pPrev : hi->pHitLast) = pHit->pPrev;
    --hi->NumHits;
    // A division pointer may stand on the hit that goes.
    hi->DivValid = 0;
  }
  // An open document may have come from this hit. Its back pointer is cleared so that it does not
  // lead to a freed hit.
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (d->pHit == pHit) d->pHit = nullptr;
  }
  // This has to be the last step, since the hit still supplies the group and the row to be freed.
  CsFreeArcDoc(pHit->pApplGroup, pHit->pADoc);
}

// Translates the application's document type; a missing hit or application and an unlisted type
// give 'N'.
CsvDocType CsvGetDocTypeForHit(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pAppl == nullptr) return 'N';
  // The two strings are read in parallel, so they must keep the same length and order. 'J' at
  // position 4 becomes 'F', 'P' becomes 'X', 'R' becomes 'P' and 'X' becomes 'C'; the other
  // letters stay as they are.
  static constexpr char kFrom[] = "ABEGJLMOPQRSTUX";
  static constexpr char kTo[] = "ABEGFLMOXQPSTUC";
  const char* at = std::strchr(kFrom, static_cast<char>(h->pAppl->doc_type));
  // A search for the zero character would find the terminator of kFrom, so a type of 0 has to be
  // excluded separately.
  return at != nullptr && h->pAppl->doc_type != 0 ? kTo[at - kFrom] : 'N';
}

// ---- Changing index values ------------------------------------------------------------------

CsvRtn CsvUpdateDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit** ppCsvHit, int Num_Fields,
                    int* Field_Nums, char** ppField_Values, CsvNum* pErrorNum) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || ppCsvHit == nullptr) return rtn;
  _CommonServerInternalHit* h = vek::com::Priv(*ppCsvHit);
  if (h == nullptr || h->pADoc == nullptr || h->pApplGroup == nullptr ||
      (Num_Fields > 0 && (Field_Nums == nullptr || ppField_Values == nullptr))) {
    return rtn;
  }
  // The new values are checked and stored in a copy of the row. The hit and its row stay as they
  // were until all values have passed and the server has accepted them.
  ArcDoc* row = CopyRow(h, &rtn, pS);
  if (row == nullptr) return rtn;
  const ArcApplGroup* ag = h->pApplGroup;
  for (int k = 0; k < Num_Fields; ++k) {
    const int fi = Field_Nums[k];
    // A null value counts as an empty text, which then has to pass the checks of its field.
    const char* text = ppField_Values[k] != nullptr ? ppField_Values[k] : "";
    // The numbers in Field_Nums are positions in the application group's field table, not folder
    // fields. One outside the table is an error without a message number of its own from here.
    if (fi < 0 || fi >= ag->flds_num) {
      rtn.RC = CSV_RC_MISC_ERROR;
    } else {
      rtn = CheckAndStore(pS, f->pArcFolder, h->Ag, ag->flds[fi], static_cast<uint32_t>(fi), text,
                          &row->flds[fi], rtn);
    }
    if (rtn.RC != CSV_RC_OKAY) {
      // Reports the position in the caller's arrays, not the field number: with Field_Nums {4, 2},
      // a bad value for field 2 gives 1. The first bad value ends the check, so later ones are not
      // examined.
      if (pErrorNum != nullptr) *pErrorNum = k;
      CsFreeArcDoc(h->pApplGroup, row);
      return rtn;
    }
  }
  // From here on the row belongs to SendAndReplace, which frees it on failure or puts it into the
  // new hit.
  return SendAndReplace(pS, f, ppCsvHit, row, rtn);
}

CsvRtn CsvChangeCritValueInHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit** ppCsvHit,
                               CsvNum CritNum, char* pNewValue) {
  // Unlike CsvUpdateDoc, this takes one folder field number and maps it to the group's field. A
  // value that cannot be stored yields one general conversion error, without inserts naming text
  // or limits.
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || ppCsvHit == nullptr) return rtn;
  _CommonServerInternalHit* h = vek::com::Priv(*ppCsvHit);
  if (h == nullptr || h->pADoc == nullptr || h->pApplGroup == nullptr) return rtn;
  ArcDoc* row = CopyRow(h, &rtn, pS);
  if (row == nullptr) return rtn;
  const ArcFolder* def = f->pArcFolder;
  const ArcApplGroup* ag = h->pApplGroup;
  // MapOf also checks CritNum against the folder, so an invalid number turns into 0xFFFF here and
  // is sorted out by the next test, before def->flds is indexed with it.
  const uint32_t fi = MapOf(def, h->Ag, CritNum);
  const char* text = pNewValue != nullptr ? pNewValue : "";
  bool ok = CsFieldIsUsed(fi) && fi < ag->flds_num;
  if (ok) {
    const ArcFieldInfo& fld = def->flds[CritNum];
    const ArcFieldFixedInfo& gf = ag->flds[fi];
    ArcField* v = &row->flds[fi];
    const bool numeric = fld.type == 'B' || fld.type == 'I' || fld.type == 'N';
    int64_t n = 0;
    // The folder field decides how the text is read, and the group field decides how the result is
    // stored.
    if (IsDateQual(fld.qual) && numeric) {
      const ArcFieldDateInfo& dp = DatePart(fld);
      ArcDateType lo = 0, hi = 0;
      ok = ReadDate(text, dp.dspl_fmt, static_cast<char>(dp.def), dp.dspl_fmt, fld.qual, &lo, &hi);
      // The same floor as in CheckAndStore: the low end of the span is stored, and nothing below
      // 1.
      if (ok) StoreNumber(gf, v, lo < 1 ? 1 : lo);
    } else if (fld.type == 'B' || fld.type == 'I' || fld.type == 'N') {
      const int64_t lo = fld.type == 'B' ? INT64_MIN : (fld.type == 'I' ? INT32_MIN : INT16_MIN);
      const int64_t hi = fld.type == 'B' ? INT64_MAX : (fld.type == 'I' ? INT32_MAX : INT16_MAX);
      ok = vek::com::ReadInteger(text, lo, hi, false, &n);
      if (ok) StoreNumber(gf, v, n);
    } else if (fld.type == 'D') {
      ok = vek::com::ReadDecimal(text, false, &v->d);
    } else {
      // The length limit comes from the folder's entry field. A number beyond the folder's
      // criteria gets the limit 0, so only an empty text would pass.
      const CsvNum max =
          CritNum < pCsvFolder->NumCrit ? pCsvFolder->Crit[CritNum].MaxEntryChars : 0;
      // The group field must be a text field too, as otherwise its value holds no string buffer to
      // write to. The length is tested before StoreText changes the row.
      ok = IsText(gf) && std::strlen(text) <= static_cast<size_t>(max) && StoreText(gf, v, text);
    }
  }
  // All the failures above meet here, so the copied row is released in one place and the hit stays
  // unchanged.
  if (!ok) {
    CsFreeArcDoc(h->pApplGroup, row);
    rtn.RC = CSV_RC_DATA_CONVERSION_ERROR;
    rtn.Msg.ID = CSV_MSG_DATA_CONVERSION_ERROR;
    return rtn;
  }
  return SendAndReplace(pS, f, ppCsvHit, row, rtn);
}

// ---- Copies ---------------------------------------------------------------------------------

void CsvCopyHit(CsvHit* pCsvHit, CsvCopiedHit* pCsvCopiedHit) {
  // Builds a hit that does not depend on the hit list: the records are embedded in the caller's
  // area, and the strings and tables copied below are allocated separately. CsvReleaseCopiedHit
  // gives those back. If a required part is missing, the area is left as the caller had it.
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || pCsvCopiedHit == nullptr || h->pApplGroup == nullptr || h->pADoc == nullptr ||
      h->pADoc->handle == nullptr) {
    return;
  }
  // The braces set the whole copy to zero first, so pointers that are not filled in later are
  // null, for instance the view strings of a hit without an application.
  auto* c = new (pCsvCopiedHit->Area) _CommonServerInternalCopiedHit{};
  c->ApplGroup = *h->pApplGroup;
  // The assignment above copied the address of the original field table. It is cleared before the
  // allocation, so that a failure leaves null and not a shared table.
  c->ApplGroup.flds = nullptr;
  const uint32_t n = h->pApplGroup->flds != nullptr ? h->pApplGroup->flds_num : 0;
  if (n > 0) {
    c->ApplGroup.flds = static_cast<ArcFieldFixedInfo*>(std::malloc(n * sizeof(ArcFieldFixedInfo)));
    if (c->ApplGroup.flds != nullptr)
      std::memcpy(c->ApplGroup.flds, h->pApplGroup->flds, n * sizeof(ArcFieldFixedInfo));
  }
  // If there is no table, the count must be zero as well, since the loops here and in the release
  // run by this count.
  if (c->ApplGroup.flds == nullptr) c->ApplGroup.flds_num = 0;
  if (h->pAppl != nullptr) c->Appl = *h->pAppl;
  // After the assignment both views still point to the original's strings, so they are replaced by
  // duplicates the copy can free.
  c->Appl.fixed_view = c->Appl.fixed_view != nullptr ? strdup(c->Appl.fixed_view) : nullptr;
  c->Appl.id_info.view = c->Appl.id_info.view != nullptr ? strdup(c->Appl.id_info.view) : nullptr;
  // The copied group knows just this one application, so count and list are set to the embedded
  // copy instead of the original's list.
  c->ApplGroup.appl_num = 1;
  c->ApplGroup.appls = &c->Appl;
  c->DocHandle = *h->pADoc->handle;
  c->ADoc = *h->pADoc;
  // The handle is embedded too; without this redirection the copied row would still use the handle
  // of the original.
  c->ADoc.handle = &c->DocHandle;
  c->ADoc.flds = nullptr;
  const uint32_t nv = c->ApplGroup.flds_num;
  if (nv > 0 && h->pADoc->flds != nullptr) {
    c->ADoc.flds = static_cast<ArcField*>(std::calloc(nv, sizeof(ArcField)));
    for (uint32_t k = 0; c->ADoc.flds != nullptr && k < nv; ++k) {
      // The assignment brings over a number, but of a text only its address. An 'S' field
      // therefore gets its own duplicate, and the release frees by the same test.
      c->ADoc.flds[k] = h->pADoc->flds[k];
      if (c->ApplGroup.flds[k].type == 'S') {
        const char* s = h->pADoc->flds[k].str;
        c->ADoc.flds[k].str = s != nullptr ? strdup(s) : nullptr;
      }
    }
  }
  c->Hit = *h;
  // The copied hit still points to the original records, so each pointer is turned to the embedded
  // part. The area thus holds pointers into itself and must not be moved or copied byte by byte.
  c->Hit.UserHit.Reserved = &c->Hit;
  c->Hit.pApplGroup = &c->ApplGroup;
  c->Hit.pAppl = &c->Appl;
  c->Hit.pADoc = &c->ADoc;
  // The copy belongs to no hit list, so walking on from it ends at once.
  c->Hit.pPrev = c->Hit.pNext = nullptr;
}

// Frees what CsvCopyHit allocated, but not the caller's area itself. The area must have been
// filled by CsvCopyHit, because its pointers are read as they stand.
void CsvReleaseCopiedHit(CsvCopiedHit* pCsvCopiedHit) {
  if (pCsvCopiedHit == nullptr) return;
  auto* c = reinterpret_cast<_CommonServerInternalCopiedHit*>(pCsvCopiedHit->Area);
  // The texts go first: finding them needs the field table and its count, which are released
  // afterwards.
  if (c->ADoc.flds != nullptr) {
    for (uint32_t k = 0; k < c->ApplGroup.flds_num; ++k) {
      if (c->ApplGroup.flds[k].type == 'S') std::free(c->ADoc.flds[k].str);
    }
  }
  std::free(c->ADoc.flds);
  std::free(c->ApplGroup.flds);
  std::free(c->Appl.fixed_view);
  std::free(c->Appl.id_info.view);
  // Cleared so that a second release finds null pointers and a count of zero, and free does
  // nothing with null.
  c->ADoc.flds = nullptr;
  c->ApplGroup.flds = nullptr;
  c->ApplGroup.flds_num = 0;
  c->Appl.fixed_view = c->Appl.id_info.view = nullptr;
}

// ---- Questions about a hit --------------------------------------------------------------

CsvBool CsvIsEmptyDoc(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  // A document counts as empty when its handle has no name. A missing hit, row or handle gives 0,
  // not empty.
  return h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr &&
         h->pADoc->handle->name[0] == '\0';
}

void CsvGetApplGroupAndApplNames(CsvHit* pCsvHit, char** ppApplGroupName, char** ppApplName) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr) return;
  // The names are handed out as pointers into the group and application records, so the caller
  // must not free them. A missing record gives null.
  if (ppApplGroupName != nullptr)
    *ppApplGroupName = h->pApplGroup != nullptr ? h->pApplGroup->name : nullptr;
  if (ppApplName != nullptr) *ppApplName = h->pAppl != nullptr ? h->pAppl->name : nullptr;
}

void CsvGetApplGroupAndApplIds(CsvHit* pCsvHit, int32_t* pApplGroupId, int32_t* pApplId) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr) return;
  // Unlike the names, an id whose record is missing leaves the caller's variable as it was.
  if (pApplGroupId != nullptr && h->pApplGroup != nullptr) *pApplGroupId = h->pApplGroup->agid;
  if (pApplId != nullptr && h->pAppl != nullptr) *pApplId = h->pAppl->aid;
}

CsvBool CsvGetApplGroupFieldAndValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                                     CsvNum ApplGroupNum, char** ppApplGroupName, char** ppValue,
                                     int All) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (pS == nullptr || h == nullptr || h->pApplGroup == nullptr || ApplGroupNum < 0 ||
      ApplGroupNum >= h->pApplGroup->flds_num) {
    return 0;
  }
  if (ppValue != nullptr)
    *ppValue = CsGetHitValue(pS, vek::com::Priv(pCsvFolder), h, ApplGroupNum, 1);
  // The result says that the field number is valid. It is 1 even if no name is wanted, found or
  // allocated, so the caller has to test the name itself.
  if (ppApplGroupName == nullptr) return 1;
  const ArcFieldFixedInfo& gf = h->pApplGroup->flds[ApplGroupNum];
  *ppApplGroupName = nullptr;
  // With All set, any field is reported under its database name. The name is a fresh allocation in
  // both branches, and the caller frees it.
  if (All) {
    auto* name = static_cast<char*>(std::calloc(20, 1));
    if (name != nullptr) vek::com::CopyField(name, 20, gf.db_name);
    *ppApplGroupName = name;
    return 1;
  }
  // Without All, the application id field and fields with neither query bit have no name to show.
  // The name stays null and the result is still 1.
  if ((gf.mask & ARC_FLD_APPL_ID) != 0 || (gf.mask & (ARC_FLD_QUERY1 | ARC_FLD_QUERY2)) == 0)
    return 1;
  auto* name = static_cast<char*>(std::calloc(102, 1));
  if (name == nullptr) return 1;
  // The name from the application's preprocessor definition is preferred; if there is none or it
  // is blank, the database name is used.
  ParmsPreProcessField* pre = h->pAppl != nullptr && h->pAppl->preprocessor != nullptr
                                  ? ParmsGetPreProcessField(h->pAppl->preprocessor, gf.db_name)
                                  : nullptr;
  vek::com::CopyField(name, 102,
                      pre != nullptr && pre->fld_name[0] != '\0' ? pre->fld_name : gf.db_name);
  // The definition came as an allocation of its own and its name has been copied by now. When none
  // was found, free is given null.
  std::free(pre);
  *ppApplGroupName = name;
  return 1;
}

CsvFieldType CsvGetApplGroupFieldType(CsvHit* pCsvHit, CsvNum ApplGroupNum) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pApplGroup == nullptr || ApplGroupNum < 0 ||
      ApplGroupNum >= h->pApplGroup->flds_num) {
    return 0;
  }
  const char t = static_cast<char>(h->pApplGroup->flds[ApplGroupNum].type);
  // The zero test comes first because strchr would match the string's terminator. A type outside
  // the list is reported as 0, as is a missing hit or a field number out of range.
  return t != '\0' && std::strchr("ABCDGINRST", t) != nullptr ? t : 0;
}

CsvFieldTypeQual CsvGetApplGroupFieldTypeQual(CsvHit* pCsvHit, CsvNum ApplGroupNum) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pApplGroup == nullptr || ApplGroupNum < 0 ||
      ApplGroupNum >= h->pApplGroup->flds_num) {
    return 0;
  }
  const char q = static_cast<char>(h->pApplGroup->flds[ApplGroupNum].qual);
  // Works like the type above: unlisted or absent qualifiers give 0.
  return q != '\0' && std::strchr("BCDTZ", q) != nullptr ? q : 0;
}

char* CsvGetExtensionForHit(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  // The test uses the translated document type, and types other than 'U' have no extension here. A
  // missing view is passed on as an empty string.
  if (h == nullptr || h->pAppl == nullptr || CsvGetDocTypeForHit(pCsvHit) != 'U') return nullptr;
  return ParmsGetExtension(h->pAppl->fixed_view != nullptr ? h->pAppl->fixed_view : "");
}

char* CsvGetExtensionForDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = vek::com::Priv(pCsvDoc);
  // An open document carries its type itself, so nothing needs to be translated.
  if (d == nullptr || d->pAppl == nullptr || pCsvDoc->Type != 'U') return nullptr;
  return ParmsGetExtension(d->pAppl->fixed_view != nullptr ? d->pAppl->fixed_view : "");
}

void CsvRetrievePrintOverlayInfo(int Hit, void* pHitOrDoc, CsvPrintOverlayCB PrintOverlayCBFunc) {
  const ArcAppl* appl = ApplOf(Hit, pHitOrDoc);
  if (appl == nullptr || appl->fixed_view == nullptr || PrintOverlayCBFunc == nullptr) return;
  // Overlays are numbered from 1, and the first number without a full pair of name and file ends
  // the loop. With two overlays, the callback runs for 1 and 2, and the lookup for 3 returns.
  for (int n = 1;; ++n) {
    char* name = nullptr;
    char* file = nullptr;
    ParmsGetLocalPrintImageOverlay(appl->fixed_view, &name, &file, n);
    // One of the two may have been allocated without the other, so both are freed; free accepts
    // null.
    if (name == nullptr || file == nullptr) {
      std::free(name);
      std::free(file);
      return;
    }
    PrintOverlayCBFunc(name, file);
  }
}

CsvBool CsvHitHasResGrp(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pAppl == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr)
    return 0;
  // Both conditions are needed: the type must be one of these two, and the handle must carry a
  // nonzero rid.
  return (h->pAppl->doc_type == 'A' || h->pAppl->doc_type == 'K') && h->pADoc->handle->rid != 0;
}

CsvBool CsvIsHitForLargeObjectDoc(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr) return 0;
  return ArcCS_DocIsLargeObject(h->pADoc->handle) != 0;
}

CsvBool CsvHitIsFromPrimaryServer(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  // A group without a migration server entry belongs to the primary server. A missing hit or group
  // gives 0.
  return h != nullptr && h->pApplGroup != nullptr && h->pApplGroup->migr_srvr == nullptr;
}

CsvBool CsvAllHitsAreFromSameServer(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return 0;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  // An empty list gives 0, so a caller cannot take it for a list from one server.
  if (hi == nullptr || hi->pHitFirst == nullptr) return 0;
  const ArcMigrServer* first = hi->pHitFirst->pApplGroup->migr_srvr;
  for (_CommonServerInternalHit* h = hi->pHitFirst->pNext; h != nullptr; h = h->pNext) {
    // Comparing with the first hit is enough: if all match it, they also match one another. The
    // first mismatch ends the walk.
    if (!SameMigr(first, h->pApplGroup->migr_srvr)) return 0;
  }
  return 1;
}

CsvBool CsvAllHitsAreFromPrimaryServer(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  if (!CsvAllHitsAreFromSameServer(pCsvServer, pCsvFolder)) return 0;
  // All hits share one server at this point, so the first one answers for the whole list. An empty
  // list has already returned 0 above.
  return CsvHitIsFromPrimaryServer(CsvGetFirstHit(pCsvServer, pCsvFolder));
}

CsvNum CsvGetNumLinedataFieldsForHit(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pAppl == nullptr || h->pAppl->fixed_view == nullptr) return 0;
  return ParmsGetNumFields(h->pAppl->fixed_view);
}

// Describes each line data field of the hit's view and links it, where possible, to a folder query
// field. The caller's array needs room for the number CsvGetNumLinedataFieldsForHit returns.
void CsvGetLinedataFieldsForHit(CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvLDField* pFields) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (h == nullptr || f == nullptr || pFields == nullptr || h->pAppl == nullptr ||
      h->pAppl->fixed_view == nullptr) {
    return;
  }
  const int n = ParmsGetNumFields(h->pAppl->fixed_view);
  if (n <= 0) return;
  ParmsField* list = ParmsGetFields(h->pAppl->fixed_view);
  if (list == nullptr) return;
  const ArcFolder* def = f->pArcFolder;
  const ArcApplGroup* ag = h->pApplGroup;
  for (int i = 0; i < n; ++i) {
    CsvLDField& out = pFields[i];
    // The caller's array may hold old data. Clearing the entry makes MapsToCrit 0 unless a match
    // is found below.
    out = CsvLDField{};
    out.StartCol = list[i].start_col;
    out.EndCol = list[i].end_col;
    vek::com::CopyField(out.Desc, list[i].desc);
    // Without a database name or the definitions to compare with, the entry keeps its columns and
    // description and has no link.
    if (list[i].db_name[0] == '\0' || ag == nullptr || ag->flds == nullptr || def == nullptr)
      continue;
    // The criteria are tried in query order, and the first match wins even if a later one would
    // fit as well.
    for (CsvNum q = 0; q < pCsvFolder->NumQueryCrit; ++q) {
      const CsvNum c = pCsvFolder->QueryOrder[q];
      if (c < 0 || c >= def->flds_num) continue;
      bool match = false;
      // The name "1" is not looked up in the group: it takes the first query field whose map_type
      // is not 1.
      if (std::strcmp(list[i].db_name, "1") == 0) {
        match = def->flds[c].map_type != 1;
      } else {
        // Otherwise the folder field must map, for this hit's group, to a group field with the
        // same database name. The mapping is tested before it is used as an index.
        const uint32_t m = MapOf(def, h->Ag, c);
        match = CsFieldIsUsed(m) && m < ag->flds_num &&
                std::strcmp(ag->flds[m].db_name, list[i].db_name) == 0;
      }
      if (match) {
        out.MapsToCrit = 1;
        out.CritNum = c;
        break;
      }
    }
  }
  std::free(list);
}

CsvDocLocation CsvGetHitDocLocation(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pADoc == nullptr) return CSV_DOC_LOCATION_UNKNOWN;
  // Just the codes 1, 2 and 4 are translated; others, 3 included, come out as unknown.
  switch (h->pADoc->location) {
    case 1:
      return CSV_DOC_LOCATION_XQ_CACHE;
    case 2:
      return CSV_DOC_LOCATION_SMS_MEDIA;
    case 4:
      return CSV_DOC_LOCATION_EXT_CACHE;
    default:
      return CSV_DOC_LOCATION_UNKNOWN;
  }
}

CsvRtn CsvGetObjectServerNameForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pObjectServerName,
                                    int* pCacheOnly) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (pS == nullptr || h == nullptr || h->pApplGroup == nullptr || h->pADoc == nullptr ||
      h->pADoc->handle == nullptr) {
    return rtn;
  }
  ArcStorageSet* set = nullptr;
  const ArcCS rc = ArcCS_StorageSetGetInfo(&pS->Server, h->pApplGroup->sid,
                                           h->pApplGroup->migr_srvr, nullptr, &set);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_STORAGE_SET_RETRIEVAL);
  // The set is freed on this path as well, in case the call delivered one along with the error.
  if (rtn.RC != CSV_RC_OKAY) {
    ArcCS_StorageSetFree(set);
    return rtn;
  }
  int cache_only = 0;
  // Looks for the storage node that holds the document, by the primary node id in its handle. If
  // none matches, the name buffer is not written and the cache flag is 0.
  for (uint32_t i = 0; set != nullptr && i < set->node_num; ++i) {
    const ArcStorageNode& node = set->nodes[i];
    if (node.nid != h->pADoc->handle->pri_nid) continue;
    // The caller's buffer must hold 255 bytes. The name is copied because the node goes away with
    // the set below.
    if (pObjectServerName != nullptr) vek::com::CopyField(pObjectServerName, 255, node.hostname);
    // A single bit of the status decides: 0x12 contains 0x10 and gives 1, 0x02 gives 0.
    cache_only = (node.status & 0x10) != 0 ? 1 : 0;
    break;
  }
  ArcCS_StorageSetFree(set);
  if (pCacheOnly != nullptr) *pCacheOnly = cache_only;
  return rtn;
}

// ---- Removing hits ------------------------------------------------------------------------

void CsvRemoveDuplicatesFromHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                    CsvHit* pCsvHitFirst) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return;
  // Compares each hit from the given one on with all those after it, so the earliest of equal hits
  // stays and hits before the start are not examined. The work grows with the square of the
  // length: 1,000 different hits take 499,500 comparisons.
  for (_CommonServerInternalHit* h = vek::com::Priv(pCsvHitFirst); h != nullptr; h = h->pNext) {
    _CommonServerInternalHit* later = h->pNext;
    while (later != nullptr) {
      // The successor is read before a possible deletion, because the deleted hit can no longer
      // supply it. The outer hit itself is not deleted in this loop, so its own link stays usable.
      _CommonServerInternalHit* next = later->pNext;
      if (CsvCompareHits(&h->UserHit, &later->UserHit) == 0) CsDeleteHit(pS, f, later);
      later = next;
    }
  }
}

void CsvRemoveNonLoadHitsFromHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                     CsvHit* pCsvHitFirst, CsvLoad Load) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return;
  // The name may fill its array without a terminator, so the length is bounded by the array size.
  const size_t n = strnlen(Load.name, sizeof Load.name);
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHitFirst);
  while (h != nullptr) {
    // Fetched first, since h may be gone when the loop moves on.
    _CommonServerInternalHit* next = h->pNext;
    // A hit stays if it belongs to the load's application group and its document name begins with
    // the load name, ignoring case. For a load named "12FAA", the document "12FAAA" stays and
    // "13FAA" goes. A hit without group, row or handle cannot be matched and is removed.
    const bool keep = h->pApplGroup != nullptr && h->pApplGroup->agid == Load.agid &&
                      h->pADoc != nullptr && h->pADoc->handle != nullptr &&
                      strncasecmp(h->pADoc->handle->name, Load.name, n) == 0;
    if (!keep) CsDeleteHit(pS, f, h);
    h = next;
  }
}
