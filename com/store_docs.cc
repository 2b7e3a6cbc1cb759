// Storing documents with their index values, adding index rows, deleting documents, the
// mapping of folder fields to group fields, a hit's handle as a delimited text, and load
// ids: the search of the System Log for the load that produced a document, and the check of
// a load id text.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcdate.h"
#include "arcrecs_doc.h"
#include "vekcsv.h"

namespace {

// StoreDocCallback reads up to this many bytes without being told the buffer's size, so
// CsvAddStoreDoc must allocate its buffer with the same constant.
constexpr size_t kStoreBufferSize = 32000;

// A numeric field with one of these qualifiers is read as a date by CheckValue, not as a plain
// number.
bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// The group field folder field `c` maps to (first slot) in group `ag`, or 0xFFFF.
uint32_t MapOf(const ArcFolder* def, CsvNum ag, CsvNum c) {
  // All indexes are checked before the table is read, and a group may lack a row, so callers need
  // only test the result.
  if (def == nullptr || def->appl_flds == nullptr || ag < 0 || ag >= def->appl_grp_num || c < 0 ||
      c >= def->flds_num || def->appl_flds[ag] == nullptr) {
    return 0xFFFF;
  }
  return def->appl_flds[ag][c][0];
}

// The first folder field whose mapping for group `ag` is group field `f`, or -1.
int32_t FolderFieldOf(const ArcFolder* def, CsvNum ag, uint32_t f) {
  // When several folder fields map to the same group field, the lowest one supplies the formats
  // and limits.
  for (CsvNum c = 0; def != nullptr && c < def->flds_num; ++c) {
    if (MapOf(def, ag, c) == f) return c;
  }
  return -1;
}

// The comparison is exact, including case. A null definition also gives -1, so a caller that has
// ruled out -1 may use the definition without another test.
CsvNum GroupByName(const ArcFolder* def, const char* name) {
  for (CsvNum g = 0; def != nullptr && name != nullptr && g < def->appl_grp_num; ++g) {
    if (std::strcmp(def->appl_grps[g].name, name) == 0) return g;
  }
  return -1;
}

// Keeps the address, not the data: whatever is passed must still exist when the message text is
// put together.
void SetInsert(_CommonServerInternalServer* pS, int i, CsvDataType type, const void* data) {
  pS->MsgSubs[i].pData = const_cast<void*>(data);
  pS->MsgSubs[i].Type = type;
}

// Copies the text first, because a caller's value or a local buffer may be gone when the message
// is read. The insert number i and the storage slot are independent: the lower date limit is
// insert 2 but sits in slot 1.
void SetTextInsert(_CommonServerInternalServer* pS, int i, int slot, const char* text) {
  vek::com::CopyField(pS->pSavedSubs[slot], 256, text);
  SetInsert(pS, i, CSV_STRING, pS->pSavedSubs[slot]);
}

// The number itself travels in the pointer, so no storage has to outlive the call; the type
// CSV_CONSTANT tells it apart from the inserts that are addresses.
void SetConstant(_CommonServerInternalServer* pS, int i, uintptr_t n) {
  SetInsert(pS, i, CSV_CONSTANT, reinterpret_cast<void*>(n));
}

// The casts do not check the range, so a plain number has to be held against the field's width
// beforehand, as CheckValue does.
void StoreNumber(ArcFieldType type, ArcField* v, int64_t n) {
  if (type == 'B') {
    v->b = n;
  } else if (type == 'I') {
    v->i = static_cast<int32_t>(n);
  } else {
    v->n = static_cast<int16_t>(n);
  }
}

// The folder field's own type selects the member that holds the date formats; null means that
// there is no folder field to take them from.
const ArcFieldDateInfo* DatePart(const ArcFieldInfo* fld) {
  if (fld == nullptr) return nullptr;
  return fld->type == 'B' ? &fld->id_info.info.b.qual.date : &fld->id_info.info.i.qual.date;
}
// Without a folder field the limit is that of the type, with the 32-bit one serving for 'N' too.
// With one, the folder field's type decides which member is read, not the type argument.
int64_t MinOf(const ArcFieldInfo* fld, ArcFieldType type) {
  if (fld == nullptr) return type == 'B' ? INT64_MIN : INT32_MIN;
  return fld->type == 'B' ? fld->id_info.info.b.min : fld->id_info.info.i.min;
}
int64_t MaxOf(const ArcFieldInfo* fld, ArcFieldType type) {
  if (fld == nullptr) return type == 'B' ? INT64_MAX : INT32_MAX;
  return fld->type == 'B' ? fld->id_info.info.b.max : fld->id_info.info.i.max;
}

// The index values of one group row; the texts live in `texts` while the values live.
struct Values {
  // Both vectors are indexed by group field number and sized once before any value is set.
  // Resizing texts later could move the strings and leave the str pointers in flds dangling.
  std::vector<ArcField> flds;
  std::vector<std::string> texts;

  // The pointer is taken after the assignment because assigning may move the string's characters.
  void SetText(size_t k, const std::string& s) {
    texts[k] = s;
    flds[k].str = texts[k].data();
  }
};

// The application's id value converted to the type of field `f`.
void PreFillApplId(const ArcFieldFixedInfo& f, const ArcAppl& appl, Values* v, size_t k) {
  // A missing alias counts as empty text, which gives 0 in a numeric field and an empty string in
  // a text field.
  const char* alias = appl.alias.str != nullptr ? appl.alias.str : "";
  switch (f.type) {
    case 'B':
    case 'I':
    case 'N':
      StoreNumber(f.type, &v->flds[k], std::strtoll(alias, nullptr, 10));
      break;
    case 'D':
      v->flds[k].d = std::strtod(alias, nullptr);
      break;
    default:
      v->SetText(k, alias);
      break;
  }
}

// The arguments of one CheckValue call, held by reference and pointer, so it must not outlive
// them. The caller makes out point to the value at index k, the same one that SetText fills.
struct Check {
  _CommonServerInternalServer* pS;
  bool add;
  const ArcFieldFixedInfo& gf;
  const ArcFieldInfo* fld;  // the folder field for ranges and formats; may be null
  const char* text;
  ArcField* out;
  Values* values;
  size_t k;
};

// Checks one value and stores it; the message of the fault otherwise (CSV_MSG_NO_MESSAGE:
// accepted).
CsvMsgID CheckValue(const Check& c, CsvRtn* rtn) {
  _CommonServerInternalServer* pS = c.pS;
  const ArcFieldFixedInfo& gf = c.gf;
  const bool numeric = gf.type == 'B' || gf.type == 'I' || gf.type == 'N';
  // This test comes before the switch on the type, since otherwise a date field would go through
  // the plain integer check.
  if (numeric && IsDateQual(gf.qual)) {
    // Only an add insists on a date being given. An empty text is accepted in both modes and
    // stored as 0.
    if (c.text == nullptr && c.add) {
      SetInsert(pS, 0, CSV_STRING, gf.db_name);
      return CSV_MSG_VALUE_NOT_SPECIFIED;
    }
    if (c.text == nullptr || *c.text == '\0') {
      StoreNumber(gf.type, c.out, 0);
      return CSV_MSG_NO_MESSAGE;
    }
    const ArcFieldDateInfo* dp = DatePart(c.fld);
    const ArcDateQual q = static_cast<ArcDateQual>(gf.qual);
    // An add reads the text in the display format, a store in the default format.
    const char* fmt = dp == nullptr ? "" : (c.add ? dp->dspl_fmt : dp->def_fmt);
    ArcDateType lo = 0, hi = 0;
    bool ok = ArcDate_StringToDate(c.text, fmt, q, &lo, &hi) == 0;
    // The shorthand is tried only after the format has failed. An add passes the folder field's
    // default and format along; a store passes fixed ones.
    if (!ok) {
      ok = c.add ? CsTryShorthandForToday(c.text, dp == nullptr ? 'D' : static_cast<char>(dp->def),
                                          static_cast<char>(gf.qual),
                                          dp == nullptr ? nullptr : dp->def_fmt, &lo, &hi) == 0
                 : CsTryShorthandForToday(c.text, 'D', static_cast<char>(gf.qual), nullptr, &lo,
                                          &hi) == 0;
    }
    const int64_t min = MinOf(c.fld, gf.type), max = MaxOf(c.fld, gf.type);
    // Limits apply only to an add, and to lo, the value that will be stored. With limits 0 and
    // 32767, a date that converts to 40000 is refused.
    if (ok && c.add && (lo < min || lo > max)) ok = false;
    if (!ok) {
      if (c.add) {
        SetTextInsert(pS, 0, 0, c.text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        const char* sfmt = dp == nullptr ? "" : dp->def_fmt;
        char lo_text[ARCDATE_STRING_SIZE] = "", hi_text[ARCDATE_STRING_SIZE] = "";
        // A limit below 2 is shown as 1, so the INT64_MIN that MinOf gives a 'B' field without a
        // folder field does not reach the conversion.
        ArcDate_DateToString(lo_text, min < 2 ? 1 : min, sfmt, q);
        ArcDate_DateToString(hi_text, max < 2 ? 1 : max, sfmt, q);
        SetTextInsert(pS, 2, 1, lo_text);
        SetTextInsert(pS, 3, 2, hi_text);
      }
      return CSV_MSG_INVALID_DATE;
    }
    // When the text yields a span, its lower end is what gets stored.
    StoreNumber(gf.type, c.out, lo);
    return CSV_MSG_NO_MESSAGE;
  }
  switch (gf.type) {
    case 'B':
    case 'I':
    case 'N': {
      if (c.text == nullptr || *c.text == '\0') {
        StoreNumber(gf.type, c.out, 0);
        return CSV_MSG_NO_MESSAGE;
      }
      // A number beyond the field's width would be stored wrapped: refused like any other.
      const int64_t lo = gf.type == 'B' ? INT64_MIN : (gf.type == 'I' ? INT32_MIN : INT16_MIN);
      const int64_t hi = gf.type == 'B' ? INT64_MAX : (gf.type == 'I' ? INT32_MAX : INT16_MAX);
      int64_t n = 0;
      // For an 'N' field the text 40000 lies above 32767 and is refused; the cast to 16 bits would
      // have turned it into -25536.
      if (vek::com::ReadInteger(c.text, lo, hi, false, &n)) {
        StoreNumber(gf.type, c.out, n);
        return CSV_MSG_NO_MESSAGE;
      }
      if (c.add) {
        SetTextInsert(pS, 0, 0, c.text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        if (c.fld != nullptr) {
          const ArcFieldTypeInfo& r = c.fld->id_info.info;
          // The insert type must match the width of the number pointed to. The 64-bit and 32-bit
          // limits are used in place, so they are valid only as long as the folder definition.
          if (gf.type == 'B') {
            SetInsert(pS, 2, CSV_BIGINT, &r.b.min);
            SetInsert(pS, 3, CSV_BIGINT, &r.b.max);
          } else if (gf.type == 'I') {
            SetInsert(pS, 2, CSV_LONG, &r.i.min);
            SetInsert(pS, 3, CSV_LONG, &r.i.max);
          } else {
            // The folder field keeps 32-bit limits: the 16-bit inserts live in the saved slots.
            const int16_t mm[2] = {static_cast<int16_t>(r.n.min), static_cast<int16_t>(r.n.max)};
            // Slot 0 already holds the refused text, which leaves slots 1 and 2 for the limits.
            std::memcpy(pS->pSavedSubs[1], &mm[0], sizeof mm[0]);
            std::memcpy(pS->pSavedSubs[2], &mm[1], sizeof mm[1]);
            SetInsert(pS, 2, CSV_SHORT, pS->pSavedSubs[1]);
            SetInsert(pS, 3, CSV_SHORT, pS->pSavedSubs[2]);
          }
        }
      }
      return CSV_MSG_INVALID_INTEGER;
    }
    case 'D':
      // Only a null text becomes 0 here; an empty one still goes to ReadDecimal, which decides
      // about it.
      if (c.text == nullptr) {
        c.out->d = 0;
        return CSV_MSG_NO_MESSAGE;
      }
      if (vek::com::ReadDecimal(c.text, false, &c.out->d)) return CSV_MSG_NO_MESSAGE;
      SetTextInsert(pS, 0, 0, c.text);
      SetInsert(pS, 1, CSV_STRING, gf.db_name);
      if (c.fld != nullptr) {
        SetInsert(pS, 2, CSV_DOUBLE, &c.fld->id_info.info.d.min);
        SetInsert(pS, 3, CSV_DOUBLE, &c.fld->id_info.info.d.max);
        SetConstant(pS, 4, c.fld->id_info.info.d.right);
        // The number of decimals is handed over twice, as insert 4 and in the message itself. This
        // is the only use of rtn in the function.
        rtn->Msg.NumDecPoints = c.fld->id_info.info.d.right;
      }
      return CSV_MSG_INVALID_DECIMAL;
    case 'S': {
      // No text is stored as a null pointer, which keeps it apart from an empty string.
      if (c.text == nullptr) {
        c.out->str = nullptr;
        return CSV_MSG_NO_MESSAGE;
      }
      // The length is counted in bytes and the limit itself is allowed: with len 10, ten bytes
      // pass and eleven are refused.
      if (std::strlen(c.text) > gf.info.str.len) {
        SetTextInsert(pS, 0, 0, c.text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        SetConstant(pS, 2, gf.info.str.len);
        return CSV_MSG_TOO_MANY_VALUE_CHARS;
      }
      std::string s = c.text;
      // Case is folded in a copy, so the caller's text stays as it was; with s_case 'U', ab1 is
      // stored as AB1. The casts are needed because tolower and toupper are undefined for negative
      // char values.
      for (char& ch : s) {
        if (gf.info.str.s_case == 'L')
          ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (gf.info.str.s_case == 'U')
          ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      c.values->SetText(c.k, s);
      return CSV_MSG_NO_MESSAGE;
    }
    default:
      return CSV_MSG_VALUE_NOT_SPECIFIED;
  }
}

// The data supplier of a store: the next piece of the session's file in its buffer. A read
// error cancels the running request, so that no truncated document is stored; the caller
// reads the file's error indicator afterwards.
int StoreDocSupplier(void* pServerVoid, char** pBuffer, size_t* pDataLen) {
  return StoreDocCallback(pServerVoid, pBuffer, pDataLen);
}

// The load id text in a System Log message: between "LoadId(" and the next ')'.
int LoadQueryCallback(void* pServerVoid, ArcDoc* pADoc) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  // Misc is both the result and the sign that something was found, so the first matching row wins
  // and later ones are ignored. The field count and type are tested because str is meaningful only
  // for a text field that exists.
  if (pS != nullptr && pS->pCallbackApplGroup != nullptr && pADoc != nullptr &&
      pADoc->flds != nullptr && pS->pCallbackApplGroup->flds_num > 4 &&
      (pS->pCallbackApplGroup->flds[4].type == 'S' ||
       pS->pCallbackApplGroup->flds[4].type == 'T') &&
      pS->Misc[0] == '\0') {
    const char* text = pADoc->flds[4].str;
    const char* at = text != nullptr ? std::strstr(text, "LoadId(") : nullptr;
    if (at != nullptr) {
      // Skips the 7 characters of the marker: from LoadId(5021-1-0-3FAA-17-18) the text
      // 5021-1-0-3FAA-17-18 is kept, cut if it would not fit Misc with its terminator.
      at += 7;
      const char* end = std::strchr(at, ')');
      if (end != nullptr) {
        const size_t n = std::min(static_cast<size_t>(end - at), sizeof pS->Misc - 1);
        std::memcpy(pS->Misc, at, n);
        pS->Misc[n] = '\0';
      }
    }
  }
  return 1;
}

// Reads a decimal number (optional sign, at least one digit) at *p into *out and moves *p.
bool ReadNumber(const char** p, int64_t* out) {
  const char* s = *p;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  int64_t n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
    // still fits and an 8 is refused. On failure *p and *out are left alone.
    if (n > (INT64_MAX - (*s - '0')) / 10) return false;
    n = n * 10 + (*s - '0');
  }
  *out = neg ? -n : n;
  *p = s;
  return true;
}

}  // namespace

// Each call hands out one piece, and a null buffer with length 0 means that there is no more. A
// file of 80000 bytes comes as 32000, 32000 and 16000 bytes, then the empty piece.
int StoreDocCallback(void* pServerVoid, char** pBuffer, size_t* pDataLen) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  *pBuffer = nullptr;
  *pDataLen = 0;
  if (pS == nullptr || pS->pFileCallback == nullptr || pS->pCallbackBuffer == nullptr) return 0;
  const size_t n = std::fread(pS->pCallbackBuffer, 1, kStoreBufferSize, pS->pFileCallback);
  if (n > 0) {
    *pBuffer = pS->pCallbackBuffer;
    *pDataLen = n;
    return 0;
  }
  // A read of 0 bytes can mean the end or an error. This test must come before rewind, which
  // clears the error indicator that CsvAddStoreDoc still has to read.
  if (std::ferror(pS->pFileCallback) != 0) {
    ArcCS_Cancel(&pS->Server);
    return 0;
  }
  std::rewind(pS->pFileCallback);
  return 0;
}

// Checks every value before anything is sent, then makes one ArcCS_DocAdd call for the row and its
// document. The add flag decides how ppValues is indexed: by group field for an add, by folder
// criterion for a store.
CsvRtn CsvAddStoreDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                      const char* pApplName, char** ppValues, CsvBool CompressData, FILE* pFile,
                      CsvBool add, CsvHit* pCsvHit, CsvNum* pErrorIndex) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // A value message carries only the inserts of this check, never an earlier operation's.
  for (CsvMsgData& m : pS->MsgSubs) m = {nullptr, CSV_STRING};
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  const ArcFolder* def = f != nullptr ? f->pArcFolder : nullptr;
  const CsvNum ag_num = GroupByName(def, pApplGroupName);
  if (ag_num < 0) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NO_APPL_GROUPS;
    return rtn;
  }
  ArcApplGroup* ag = &def->appl_grps[ag_num];
  ArcAppl* appl = nullptr;
  for (uint32_t a = 0; pApplName != nullptr && a < ag->appl_num; ++a) {
    if (std::strcmp(ag->appls[a].name, pApplName) == 0) appl = &ag->appls[a];
  }
  if (appl == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
    return rtn;
  }
  Values v;
  v.flds.assign(ag->flds_num, ArcField{});
  v.texts.resize(ag->flds_num);
  // The id fields are filled before the caller's values are read, so that a value given for such a
  // field replaces the prepared one.
  for (uint32_t k = 0; k < ag->flds_num; ++k) {
    if ((ag->flds[k].mask & ARC_FLD_APPL_ID) != 0) PreFillApplId(ag->flds[k], *appl, &v, k);
  }

  // A ppValues that is not null must have this many entries: for a group of five fields, five when
  // adding, but NumCrit when storing.
  const CsvNum n = add ? static_cast<CsvNum>(ag->flds_num) : pCsvFolder->NumCrit;
  for (CsvNum t = 0; t < n; ++t) {
    uint32_t gi = static_cast<uint32_t>(t);
    const ArcFieldInfo* fld = nullptr;
    if (add) {
      // The folder field is looked up backwards from the group field, only for its formats and
      // limits; a group field that no folder field maps to is still checked, with fld null.
      const int32_t c = FolderFieldOf(def, ag_num, gi);
      fld = c >= 0 ? &def->flds[c] : nullptr;
    } else {
      // A criterion without a usable group field is skipped, and its text is never looked at.
      gi = MapOf(def, ag_num, t);
      if (!CsFieldIsUsed(gi) || gi >= ag->flds_num) continue;
      fld = t < def->flds_num ? &def->flds[t] : nullptr;
    }
    const ArcFieldFixedInfo& gf = ag->flds[gi];
    const char* text = ppValues != nullptr ? ppValues[t] : nullptr;
    // Must stay ahead of CheckValue, which would refuse a null date in an add or overwrite the
    // prepared id with 0 or null.
    if ((gf.mask & ARC_FLD_APPL_ID) != 0 && text == nullptr) continue;
    const CsvMsgID msg = CheckValue({pS, add != 0, gf, fld, text, &v.flds[gi], &v, gi}, &rtn);
    if (msg != CSV_MSG_NO_MESSAGE) {
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = msg;
      // The index reported is the position in ppValues, not the group field, so that the caller
      // can point to its own entry.
      if (pErrorIndex != nullptr) *pErrorIndex = t;
      return rtn;
    }
  }

  _CommonServerInternalStorageSet* ss = CsGetStorageSet(pS, ag);
  if (ss == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  ArcCompressType comp = CompressData ? 'N' : 'D';
  // The application's setting 'D' overrides what the caller asked for.
  if (appl->doc_comp_type == 'D') comp = 'D';
  ArcDocHandle hndl{};
  ArcDocHandle* pHndl = nullptr;
  ArcCSDataSupplyFunc supplier = nullptr;
  std::vector<char> buffer;
  // With a file, the supplier delivers the data and the handle starts out zeroed. Without one, an
  // add may reuse the document of an existing hit through its handle; otherwise no handle is
  // passed and only the values go out.
  if (pFile != nullptr) {
    buffer.resize(kStoreBufferSize);
    pS->pCallbackBuffer = buffer.data();
    pS->pFileCallback = pFile;
    // The whole file is sent wherever the caller left it. Rewinding also clears an old error
    // indicator, so the test after the call speaks of this transfer alone.
    std::rewind(pFile);
    supplier = StoreDocSupplier;
    pHndl = &hndl;
  } else if (add && pCsvHit != nullptr) {
    _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
    if (h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr) {
      // Works on a copy, so changes to the handle's own fields do not reach the hit; extra_info
      // still points to the hit's memory.
      hndl = *h->pADoc->handle;
      pHndl = &hndl;
    }
  }
  const ArcCS rc = ArcCS_DocAdd(&pS->Server, ag, ss->pArcStorageSet, v.flds.data(), pHndl, comp,
                                appl->doc_comp_type, supplier);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_STORAGE);
  if (pFile != nullptr) {
    // A file that could not be read whole is not stored as if it were.
    if (std::ferror(pFile) != 0) rtn = CsConvertReturnCode(pS, ARCCS_FAILED, ACTIVITY_DOC_STORAGE);
    // The buffer is local to this function, so the session must not keep pointing to it after the
    // return.
    pS->pCallbackBuffer = nullptr;
    pS->pFileCallback = nullptr;
    // Freed only in the file case; with a hit's handle the pointer belongs to the hit.
    std::free(hndl.extra_info);
  }
  return rtn;
}

// The values are in the order of the folder's criteria, and pErrorCrit receives the index of the
// one refused.
CsvRtn CsvStoreDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                   const char* pApplName, char** ppCritValues, CsvBool CompressData, FILE* pFile,
                   CsvNum* pErrorCrit) {
  return CsvAddStoreDoc(pCsvServer, pCsvFolder, pApplGroupName, pApplName, ppCritValues,
                        CompressData, pFile, 0, nullptr, pErrorCrit);
}

// The values are in the order of the group's fields, and pErrorNum counts the same way. The hit
// matters only when pFile is null.
CsvRtn CsvAddDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                 const char* pApplName, char** ppValues, CsvBool CompressData, FILE* pFile,
                 CsvHit* pCsvHit, CsvNum* pErrorNum) {
  return CsvAddStoreDoc(pCsvServer, pCsvFolder, pApplGroupName, pApplName, ppValues, CompressData,
                        pFile, 1, pCsvHit, pErrorNum);
}

CsvRtn CsvDeleteDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  rtn = CsConvertReturnCode(pS, ArcCS_DocDelete(&pS->Server, h->pApplGroup, h->pADoc),
                            ACTIVITY_DOC_DELETION);
  // The hit leaves the folder only once the server has reported success, so a failed deletion
  // keeps it in the list.
  if (rtn.RC == CSV_RC_OKAY) CsDeleteHit(pS, vek::com::Priv(pCsvFolder), h);
  return rtn;
}

// Goes from folder field to group field, with the group found by id. It returns 0 with both
// outputs unwritten when there is no counterpart; the name it returns points into the group's
// definition and is not a copy.
CsvBool CsvGetApplGroupFieldNameAndIndex(CsvServer* /*pCsvServer*/, CsvFolder* pCsvFolder,
                                         CsvAgid agid, CsvNum FolderFldNum, CsvNum* ppAgFldNum,
                                         char** ppAgFldName) {
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  const ArcFolder* def = f != nullptr ? f->pArcFolder : nullptr;
  if (def == nullptr) return 0;
  CsvNum ag_num = -1;
  for (CsvNum g = 0; g < def->appl_grp_num; ++g) {
    if (def->appl_grps[g].agid == agid) {
      ag_num = g;
      break;
    }
  }
  if (ag_num < 0 || FolderFldNum < 0 || FolderFldNum >= def->flds_num) return 0;
  const uint32_t gi = MapOf(def, ag_num, FolderFldNum);
  const ArcApplGroup& ag = def->appl_grps[ag_num];
  if (!CsFieldIsUsed(gi) || gi >= ag.flds_num) return 0;
  // A segment field is reported as if it had no counterpart.
  if ((ag.flds[gi].mask & ARC_FLD_SEGMENT) != 0) return 0;
  if (ppAgFldNum != nullptr) *ppAgFldNum = static_cast<CsvNum>(gi);
  if (ppAgFldName != nullptr) *ppAgFldName = ag.flds[gi].db_name;
  return 1;
}

// The other direction: from a group field number to its name and to the first folder field that
// maps to it. A number out of range gives a null name but does not change the return code.
CsvRtn CsvGetApplGroupFieldName(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                const char* pApplGroupName, CsvNum FieldNum, char** ppFieldName,
                                CsvNum* FldrFieldNum) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // Set before the group is looked up, so that the error return also leaves a defined value.
  if (FldrFieldNum != nullptr) *FldrFieldNum = -1;
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  const ArcFolder* def = f != nullptr ? f->pArcFolder : nullptr;
  const CsvNum ag_num = GroupByName(def, pApplGroupName);
  if (ag_num < 0) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NO_APPL_GROUPS;
    return rtn;
  }
  ArcApplGroup& ag = def->appl_grps[ag_num];
  if (ppFieldName != nullptr) {
    *ppFieldName = FieldNum >= 0 && static_cast<uint32_t>(FieldNum) < ag.flds_num
                       ? ag.flds[FieldNum].db_name
                       : nullptr;
  }
  if (FldrFieldNum != nullptr && FieldNum >= 0)
    *FldrFieldNum = FolderFieldOf(def, ag_num, static_cast<uint32_t>(FieldNum));
  return rtn;
}

// Writes ten fields with nine delimiters and returns the length, or 0 without a handle or buffer.
// The name 1FAA with offsets 0, lengths 100 and 60, type 'L', rid 1 and nodes 1 and 0 gives
// 1FAA,0,100,0,60,U,L,1,1,0. Besides the name, the caller's buffer needs room for up to 78
// characters and the terminator.
CsvNum CsvGetDocHandleString(CsvHit* pCsvHit, char* pDocHandleString, char Delimiter) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
      pDocHandleString == nullptr)
    return 0;
  const ArcDocHandle& d = *h->pADoc->handle;
  const char annot = d.annot == 'Y' ? 'N' : 'U';
  // A type outside the list is written as 'O'. The zero byte needs its own test because strchr
  // also finds the terminator.
  const char comp = std::strchr("DNL345Z", d.comp_type) != nullptr && d.comp_type != '\0'
                        ? static_cast<char>(d.comp_type)
                        : 'O';
  // One byte longer than the field, since a name may fill its whole width without a terminator.
  char name[sizeof d.name + 1];
  vek::com::CopyField(name, sizeof name, d.name);
  // The fields keep the widths they have on the wire: 32-bit signed numbers, 16-bit nodes.
  const int n = std::sprintf(
      pDocHandleString,
      "%s%c%" PRId32 "%c%" PRId32 "%c%" PRId32 "%c%" PRId32 "%c%c%c%c%c%" PRId32 "%c%hd%c%hd", name,
      Delimiter, static_cast<int32_t>(d.off), Delimiter, static_cast<int32_t>(d.len), Delimiter,
      static_cast<int32_t>(d.comp_off), Delimiter, static_cast<int32_t>(d.comp_len), Delimiter,
      annot, Delimiter, comp, Delimiter, static_cast<int32_t>(d.rid), Delimiter,
      static_cast<short>(d.pri_nid), Delimiter, static_cast<short>(d.sec_nid));
  return n < 0 ? 0 : n;
}

// Searches the log backwards from now in ever older windows until LoadQueryCallback has put a load
// id into Misc, a query fails or the start of time is reached.
CsvRtn CsvGetLoadIDString(CsvServer* pCsvServer, CsvFolder* pSystemLogFolder, CsvHit* pCsvHit,
                          char* pLoadIDString) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  pS->Misc[0] = '\0';
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  _CommonServerInternalFolder* f = vek::com::Priv(pSystemLogFolder);
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr || f == nullptr ||
      f->pArcFolder == nullptr || f->pArcFolder->appl_grp_num < 1) {
    rtn.RC = CSV_RC_MISC_ERROR;
    if (pLoadIDString != nullptr) *pLoadIDString = '\0';
    return rtn;
  }
  const ArcDocHandle& d = *h->pADoc->handle;
  std::string name(d.name, strnlen(d.name, sizeof d.name));
  // The last character is dropped and left to the wildcard, so the name 1FAA searches for texts
  // that go on with 1FA.
  if (!name.empty()) name.pop_back();
  // The name goes into a quoted literal: a quote in it is doubled.
  std::string quoted;
  for (char ch : name) {
    quoted += ch;
    if (ch == '\'') quoted += '\'';
  }
  char head[128];
  // The doubled percent sign prints as one. For group 5021 with nodes 1 and 0 the pattern begins
  // %LoadId(5021-1-0- and the name follows.
  std::snprintf(head, sizeof head,
                "WHERE msg_num IN ( 87, 88 ) AND msg_text LIKE '%%LoadId(%" PRId32 "-%hd-%hd-",
                static_cast<int32_t>(h->pApplGroup != nullptr ? h->pApplGroup->agid : 0),
                static_cast<short>(d.pri_nid), static_cast<short>(d.sec_nid));
  const std::string cond = std::string(head) + quoted + "%'";

  ArcApplGroup* log_ag = &f->pArcFolder->appl_grps[0];
  const ArcDateType now = ArcDate_GetCurrent('Z');
  ArcDateType start = now - 3600, end = now;
  // The callback takes its group from the session, so the previous one is put back afterwards. The
  // loop is left only by break, which ensures that the restoring line runs.
  ArcApplGroup* saved_ag = pS->pCallbackApplGroup;
  pS->pCallbackApplGroup = log_ag;
  for (int window = 0;; ++window) {
    char tail[96];
    std::snprintf(tail, sizeof tail, " AND time_stamp BETWEEN %lld AND %lld",
                  static_cast<long long>(start), static_cast<long long>(end));
    std::string sql = cond + tail;
    // The segment repeats the bounds written into the condition, so the two must be changed
    // together.
    ArcDBSeg seg{};
    seg.type = 'B';
    seg.op = ARC_OPS_BETWEEN;
    seg.val[0].b = start;
    seg.val[1].b = end;
    const ArcCS rc = ArcCS_DocQuery(&pS->Server, log_ag, sql.data(), &seg, nullptr, nullptr, 0, 'N',
                                    0, LoadQueryCallback);
    if (rc != ARCCS_OKAY) {
      rtn = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
      break;
    }
    if (pS->Misc[0] != '\0') break;
    if (start <= 1) break;
    const ArcDateType prev = start;
    // BETWEEN includes both ends, so the next window stops one short of the last. If now is
    // 1000000000, the windows start at 999996400, then 999909999, then 992133998.
    end = prev - 1;
    if (window == 0) {
      start = end - 86400;
    } else if (prev > 788943599) {
      start = end - 7776000;
    } else {
      // Once the windows are this far back, a single last one covers all that remains, and the
      // test for start <= 1 then ends the loop.
      start = 1;
    }
  }
  pS->pCallbackApplGroup = saved_ag;
  // When no load is found the caller gets an empty text, not an error. Its buffer must be able to
  // hold whatever Misc can.
  if (pLoadIDString != nullptr) std::strcpy(pLoadIDString, pS->Misc);
  return rtn;
}

// Reads two node numbers joined by a dash. With end given, another dash must follow and *end is
// left pointing at it; with end null, the text must stop there. Outputs are written only on
// success.
CsvBool CsParseSNodeId(const char* snode_id, const char** end, ArcNid* pri_nid, ArcNid* sec_nid) {
  if (snode_id == nullptr) return 0;
  const char* p = snode_id;
  int64_t a = 0, b = 0;
  if (!ReadNumber(&p, &a) || (a & 0x8000) != 0 || *p != '-') return 0;
  ++p;
  if (!ReadNumber(&p, &b) || (b & 0x8000) != 0) return 0;
  if (end != nullptr) {
    if (*p != '-') return 0;
    *end = p;
  } else if (*p != '\0') {
    return 0;
  }
  if (pri_nid != nullptr) *pri_nid = static_cast<ArcNid>(a);
  if (sec_nid != nullptr) *sec_nid = static_cast<ArcNid>(b);
  return 1;
}

// Takes apart group, two nodes, name, start and stop: 5021-1-0-3faa-17-18 gives 5021, 1, 0, 3FAA,
// 17 and 18. The parts are collected in a local copy, so a refused text leaves *load untouched.
CsvBool CsvLoadIDValid(const char* load_id, CsvLoad* load) {
  if (load_id == nullptr || load == nullptr) return 0;
  CsvLoad out{};
  const char* p = load_id;
  int64_t n = 0;
  if (!ReadNumber(&p, &n) || *p != '-') return 0;
  out.agid = static_cast<CsvAgid>(n);
  ++p;
  const char* after = nullptr;
  if (!CsParseSNodeId(p, &after, &out.pri_nid, &out.sec_nid)) return 0;
  // The node parser stops at the dash, hence the step over it.
  p = after + 1;
  const char* dash = std::strchr(p, '-');
  if (dash == nullptr) return 0;
  const size_t len = static_cast<size_t>(dash - p);
  // An empty name, as in two dashes in a row, is refused, and so is one longer than 11 characters.
  if (len < 1 || len > 11) return 0;
  for (size_t i = 0; i < len; ++i)
    out.name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[i])));
  out.name[len] = '\0';
  p = dash + 1;
  if (!ReadNumber(&p, &n) || *p != '-') return 0;
  out.start = n;
  ++p;
  // The last number must end the text, so even a trailing blank makes the id invalid.
  if (!ReadNumber(&p, &n) || *p != '\0') return 0;
  out.stop = n;
  *load = out;
  return 1;
}
