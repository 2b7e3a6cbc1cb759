// Criterion texts of an open folder: names, descriptions, and decimal numbers shown with the
// session's decimal character.
#include <cstdio>

#include "vekcsv.h"

namespace {

const ArcFieldInfo* Field(CsvFolder* pCsvFolder, CsvNum CritNum) {
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (f == nullptr || f->pArcFolder == nullptr || CritNum < 0 || CritNum >= pCsvFolder->NumCrit ||
      static_cast<uint32_t>(CritNum) >= f->pArcFolder->flds_num)
    return nullptr;
  return &f->pArcFolder->flds[CritNum];
}

}  // namespace

const char* CsvGetCritName(CsvFolder* pCsvFolder, CsvNum CritNum) {
  const ArcFieldInfo* fld = Field(pCsvFolder, CritNum);
  return fld != nullptr ? fld->name : nullptr;
}

const char* CsvGetCritDescription(CsvFolder* pCsvFolder, CsvNum CritNum) {
  const ArcFieldInfo* fld = Field(pCsvFolder, CritNum);
  return fld != nullptr ? fld->desc : nullptr;
}

void CsCreateFloatString(char* pBuffer, int32_t num_dec_points, double value) {
  // 400 bytes hold any double printed in full with "%f" and a sensible count of decimals.
  constexpr size_t kBufferSize = 400;
  if (num_dec_points < 0) {
    std::snprintf(pBuffer, kBufferSize, "%f", value);
  } else {
    std::snprintf(pBuffer, kBufferSize, "%.*f", static_cast<int>(num_dec_points), value);
  }
  for (char* p = pBuffer; *p != '\0'; ++p) {
    if (*p == '.') {
      *p = g_Csv.CharacterForDecimalPoint != '\0' ? g_Csv.CharacterForDecimalPoint : '.';
      break;
    }
  }
}
