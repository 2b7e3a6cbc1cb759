// The display text of a hit's value: numbers, dates by qualifier, decimals, the group name,
// and the shown choice for a stored alias value.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arcdate.h"
#include "arcparms.h"
#include "arcutil.h"
#include "vekcsv.h"

namespace {

// These qualifiers turn a whole-number value into a date in Format. The 'D' here is a qualifier
// and has nothing to do with the type 'D', which is a decimal.
bool IsDateQual(char q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// A missing text reads as "", so the result can go straight to strcmp and strchr.
const char* Text(const ArcField* v) { return v != nullptr && v->str != nullptr ? v->str : ""; }

// The date format of a numeric folder field, from the member of its own type.
const char* DisplayFormat(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.qual.date.dspl_fmt
                         : fld.id_info.info.i.qual.date.dspl_fmt;
}

// Writes the plain text of `v` into `out` (ARCDATE_STRING_SIZE bytes or more); empty when a
// date cannot be formatted or the type carries no value.
void Format(char type, char qual, const char* date_fmt, int32_t places, const ArcField& v,
            const char* group_name, char* out, size_t size) {
  // Set first, because a failed date conversion and a type outside the switch both leave `out`
  // untouched.
  out[0] = '\0';
  char date[ARCDATE_STRING_SIZE];
  const bool is_date = IsDateQual(qual);
  switch (type) {
    case 'B':
      if (is_date) {
        if (ArcDate_DateToString(date, static_cast<ArcDateType>(v.b), date_fmt, qual) != nullptr) {
          vek::com::CopyField(out, size, date);
        }
      } else {
        std::snprintf(out, size, "%" PRId64, static_cast<int64_t>(v.b));
      }
      break;
    case 'D': {
      char buf[400];
      // CsCreateFloatString is given no buffer size, so it writes to a local buffer and the copy
      // is bounded by `size`.
      CsCreateFloatString(buf, places, v.d);
      vek::com::CopyField(out, size, buf);
      break;
    }
    case 'G':
      vek::com::CopyField(out, size, group_name);
      break;
    case 'I':
    case 'N': {
      const int32_t n = type == 'I' ? v.i : v.n;
      if (is_date) {
        if (ArcDate_DateToString(date, static_cast<ArcDateType>(n), date_fmt, qual) != nullptr) {
          vek::com::CopyField(out, size, date);
        }
      } else {
        std::snprintf(out, size, "%" PRId32, n);
      }
      break;
    }
    case 'S':
      vek::com::CopyField(out, size, v.str);
      break;
    default:
      break;
  }
}

}  // namespace

// The result lies in the session's one HitValue buffer, so the next call for the same session
// overwrites it; a caller that needs two values must copy the first. Whatever is missing gives an
// empty text, not null.
char* CsGetHitValue(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                    _CommonServerInternalHit* pHit, CsvNum CritNum, CsvBool IsApplGroupNum) {
  char* out = pS->HitValue;
  out[0] = '\0';
  if (pFolder == nullptr || pFolder->pArcFolder == nullptr || pHit == nullptr ||
      pHit->pApplGroup == nullptr || pHit->pADoc == nullptr || CritNum < 0) {
    return out;
  }
  const ArcFolder* def = pFolder->pArcFolder;
  const ArcApplGroup* ag = pHit->pApplGroup;
  char type = 0, qual = 0;
  // Stays -1 for a group field, where no number of places is read from a definition.
  int32_t places = -1;
  uint32_t map = 0xFFFF;
  char date_fmt[ARCDATE_FORMAT_SIZE] = "";
  const ArcFieldInfo* fld = nullptr;
  // The flag decides what CritNum counts: fields of the hit's application group, or fields of the
  // folder, which must first be mapped to a group field.
  if (IsApplGroupNum) {
    if (static_cast<uint32_t>(CritNum) >= ag->flds_num) return out;
    map = static_cast<uint32_t>(CritNum);
    type = static_cast<char>(ag->flds[map].type);
    qual = static_cast<char>(ag->flds[map].qual);
    if (pHit->pAppl != nullptr && pHit->pAppl->preprocessor != nullptr) {
      ParmsPreProcessField* pre =
          ParmsGetPreProcessField(pHit->pAppl->preprocessor, ag->flds[map].db_name);
      if (pre != nullptr) {
        vek::com::CopyField(date_fmt, pre->date_format);
        // The looked-up record belongs to this function, so its format is copied out before it is
        // freed.
        std::free(pre);
      }
    }
  } else {
    if (static_cast<uint32_t>(CritNum) >= def->flds_num) return out;
    fld = &def->flds[CritNum];
    if (def->appl_flds != nullptr && pHit->Ag >= 0 &&
        static_cast<uint32_t>(pHit->Ag) < def->appl_grp_num &&
        def->appl_flds[pHit->Ag] != nullptr) {
      map = def->appl_flds[pHit->Ag][CritNum][0];
    }
    type = static_cast<char>(fld->type);
    qual = static_cast<char>(fld->qual);
    // Only the whole-number types have their date format read; for other types `info` is not read
    // as a number's.
    if (type == 'B' || type == 'I' || type == 'N')
      vek::com::CopyField(date_fmt, DisplayFormat(*fld));
    if (type == 'D') places = fld->id_info.info.d.right;
  }
  const bool used = CsFieldIsUsed(map) && map < ag->flds_num && pHit->pADoc->flds != nullptr;
  // The group name comes from the hit's group and not from the row, so it is answered before the
  // test for a mapped field.
  if (type == 'G') {
    vek::com::CopyField(out, sizeof pS->HitValue, ag->name);
    return out;
  }
  if (!used) return out;
  const ArcField& v = pHit->pADoc->flds[map];
  const ArcFieldFixedInfo& gf = ag->flds[map];
  CsvFolder* cf = pFolder->pCsvFolder;
  // Aliases apply to folder fields only, which also guarantees that `fld` is set when its mask is
  // read.
  if (!IsApplGroupNum && cf != nullptr && CritNum < cf->NumCrit && cf->Crit[CritNum].Type == 'C' &&
      (fld->id_info.mask & ARC_FLDID_SHOW_INTERNAL) == 0 && gf.internal != nullptr &&
      gf.external != nullptr) {
    char work[sizeof pS->HitValue];
    // Stored choices are compared as text, so a number is formatted first: the integer 7 matches
    // the stored choice "7".
    Format(type, qual, date_fmt, places, v, ag->name, work, sizeof work);
    if (type == 'S' && gf.info.str.type == 'V') {
      // Variable-length values may come back padded: the stored choice has no blanks.
      size_t n = std::strlen(work);
      while (n > 0 && std::isspace(static_cast<unsigned char>(work[n - 1]))) work[--n] = '\0';
    }
    // Exact matches are tried over the whole table before any pattern. With "A%" first and "AB"
    // second, the value "AB" shows the second choice.
    for (uint32_t a = 0; a < gf.alias_num; ++a) {
      if (std::strcmp(Text(&gf.internal[a]), work) == 0) {
        vek::com::CopyField(out, sizeof pS->HitValue, Text(&gf.external[a]));
        return out;
      }
    }
    if (type == 'S') {
      for (uint32_t a = 0; a < gf.alias_num; ++a) {
        const char* pattern = Text(&gf.internal[a]);
        // Only stored choices that contain '%' count as patterns; the others had their chance in
        // the exact pass.
        if (std::strchr(pattern, '%') != nullptr && ArcUTIL_Substring(pattern, Text(&v)) == 1) {
          vek::com::CopyField(out, sizeof pS->HitValue, Text(&gf.external[a]));
          return out;
        }
      }
    }
  }
  // Reached for fields without choices and for values that match no alias: these show their plain
  // text.
  Format(type, qual, date_fmt, places, v, ag->name, out, sizeof pS->HitValue);
  return out;
}

// Null comes back only when there is no session; other missing input gives the empty text. CritNum
// counts folder fields here.
char* CsvGetHitValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                     CsvNum CritNum) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  if (pS == nullptr) return nullptr;
  return CsGetHitValue(pS, vek::com::Priv(pCsvFolder), vek::com::Priv(pCsvHit), CritNum, 0);
}
