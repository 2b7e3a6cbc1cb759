// The client-services face of the parameter getters: values passed on, enumerations turned
// into the letters of the client-services interface, records copied into its own layouts.
#include <cstdlib>
#include <cstring>

#include "arcparms.h"
#include "vekcmsrv.h"

namespace {

// The letter of enumeration value `v` in `letters` (indexed by value), 0 outside the list.
template <size_t N>
uint8_t Letter(int v, const char (&letters)[N]) {
  // N counts the terminating zero of the literal, so N - 1 is the number of letters. With "NAM", N
  // is 4: value 2 gives 'M', while 3 and -1 give 0.
  return v >= 0 && static_cast<size_t>(v) < N - 1 ? static_cast<uint8_t>(letters[v]) : 0;
}

// The position of a letter in these lists is the numeric value of the enumeration it stands for.
// Reordering or inserting a letter changes the answer of each getter that uses the list, without
// any compile error.
constexpr char kCCType[] = "NAM";
constexpr char kPrMode[] = "N123";
constexpr char kRecFm[] = "FVS";
// The digits are characters, not numbers. Value 1 gives '9', and value 0 gives '0', which is 48 in
// ASCII and so differs from the 0 that Letter returns outside the list.
constexpr char kOrient[] = "0912";
constexpr char kPages[] = "ACS";
// Shared by the four view colour getters, so a given value yields the same letter in each. The
// twelve letters cover values 0 to 11.
constexpr char kColor[] = "NWBRLGYMCODX";
constexpr char kImgInt[] = "MLN";
constexpr char kFidel[] = "LWCD2";
constexpr char kGrayscale[] = "SC";
constexpr char kOverstrike[] = "SMF";

// Both array sizes are deduced from the arguments, so this works on real arrays only, not on
// pointers. Bytes of dst behind the terminator are left alone; the callers here pass memory from
// calloc, where they are already zero.
template <size_t N, size_t M>
void CopyText(char (&dst)[N], const char (&src)[M]) {
  // The search stops at M, so a source field filled to its last byte without a terminator is not
  // read past its end.
  size_t n = strnlen(src, M);
  // Keeps one byte for the terminator. Ten characters going into an eight-byte field are cut to
  // seven, and the zero lands in dst[7].
  if (n > N - 1) n = N - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

// A result of 0 means that the value lay outside the list, since no letter is 0. The other getters
// that go through Letter answer in the same way.
CsvCarCtl CsvParmsGetCCType(const char* pBuffer) {
  return Letter(ParmsGetCCType(pBuffer), kCCType);
}
CsvBool CsvParmsGetTrcPresent(const char* pBuffer) { return ParmsGetTrcPresent(pBuffer); }
CsvPrMode CsvParmsGetPrMode(const char* pBuffer) {
  return Letter(ParmsGetPrMode(pBuffer), kPrMode);
}
CsvRecFmt CsvParmsGetRecFm(const char* pBuffer) { return Letter(ParmsGetRecFm(pBuffer), kRecFm); }
int CsvParmsGetCodepage(const char* pBuffer) { return ParmsGetCodepage(pBuffer); }
int CsvParmsGetLinecount(const char* pBuffer) { return ParmsGetLinecount(pBuffer); }
int CsvParmsGetLrecl(const char* pBuffer) { return ParmsGetLrecl(pBuffer); }
// The pointer is handed on as received. Nothing is copied or freed here, so the ownership rules of
// the underlying getter apply to the caller.
char* CsvParmsGetRecordDelimiter(const char* pBuffer) { return ParmsGetRecordDelimiter(pBuffer); }
double CsvParmsGetPaperWidth(const char* pBuffer) { return ParmsGetPaperWidth(pBuffer); }
double CsvParmsGetPaperLength(const char* pBuffer) { return ParmsGetPaperLength(pBuffer); }
CsvRotation CsvParmsGetOrient(const char* pBuffer) {
  return Letter(ParmsGetOrient(pBuffer), kOrient);
}
char* CsvParmsGetExtension(const char* pBuffer) { return ParmsGetExtension(pBuffer); }
CsvPages CsvParmsGetPages(const char* pBuffer) { return Letter(ParmsGetPages(pBuffer), kPages); }
char* CsvParmsGetPrintOptions(const char* pBuffer) { return ParmsGetPrintOptions(pBuffer); }
int CsvParmsGetNumPageHeaderRows(const char* pBuffer) { return ParmsGetNumPageHeaderRows(pBuffer); }
int CsvParmsGetNumFieldHeaderRows(const char* pBuffer) {
  return ParmsGetNumFieldHeaderRows(pBuffer);
}
int CsvParmsGetHeaderValidationRow(const char* pBuffer) {
  return ParmsGetHeaderValidationRow(pBuffer);
}
int CsvParmsGetHeaderValidationCol(const char* pBuffer) {
  return ParmsGetHeaderValidationCol(pBuffer);
}
char* CsvParmsGetHeaderValidationValue(const char* pBuffer) {
  return ParmsGetHeaderValidationValue(pBuffer);
}
int CsvParmsGetNumFields(const char* pBuffer) { return ParmsGetNumFields(pBuffer); }

// Converts the field records one by one into a newly allocated array that the caller must release
// with free. Null means that this array could not be allocated; a failure to read the fields shows
// as zeroed entries instead.
CsvParmsField* CsvParmsGetFields(const char* pBuffer) {
  int n = ParmsGetNumFields(pBuffer);
  // The count is forced into 0 to PARMS_MAX_FIELDS before it sizes the allocation. A negative
  // value would otherwise turn into a huge size_t in calloc.
  if (n < 0) n = 0;
  if (n > PARMS_MAX_FIELDS) n = PARMS_MAX_FIELDS;
  // One entry at least, so that an application without fields still gets an (empty) array.
  auto* out = static_cast<CsvParmsField*>(std::calloc(n > 0 ? n : 1, sizeof(CsvParmsField)));
  // Leaving here needs no cleanup, because the source records are fetched only afterwards.
  if (out == nullptr) return nullptr;
  // Without fields the getter is not called at all, and the single zeroed entry is returned.
  ParmsField* in = n > 0 ? ParmsGetFields(pBuffer) : nullptr;
  if (in != nullptr) {
    for (int i = 0; i < n; ++i) {
      CopyText(out[i].db_name, in[i].db_name);
      CopyText(out[i].desc, in[i].desc);
      out[i].start_col = in[i].start_col;
      out[i].end_col = in[i].end_col;
    }
    // The texts were copied into out, so nothing in the result refers to this array any more.
    std::free(in);
  }
  return out;
}

char* CsvParmsGetDefaultViewName(const char* pBuffer) { return ParmsGetDefaultViewName(pBuffer); }
int CsvParmsGetNumViews(const char* pBuffer) { return ParmsGetNumViews(pBuffer); }
// As with the plain strings, the list and its names are passed on without a copy.
char** CsvParmsGetViewNames(const char* pBuffer) { return ParmsGetViewNames(pBuffer); }
char* CsvParmsGetServerQRXPrintOptions(const char* pBuffer) {
  return ParmsGetServerQRXPrintOptions(pBuffer);
}
char* CsvParmsGetAfpToLineCommand(const char* pBuffer) { return ParmsGetAfpToLineCommand(pBuffer); }
char* CsvParmsGetPreviewExitParms(const char* pBuffer) { return ParmsGetPreviewExitParms(pBuffer); }
CsvBool CsvParmsGetUsePreviewExit(const char* pBuffer) { return ParmsGetUsePreviewExit(pBuffer); }

// The view getters forward the view name unchecked, so how a null or unknown name is handled is up
// to the underlying getter.
int CsvParmsGetViewNumLockedFields(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewNumLockedFields(pBuffer, pViewName);
}
CsvBool CsvParmsGetViewLockHeaderRows(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewLockHeaderRows(pBuffer, pViewName);
}
CsvColor CsvParmsGetViewImageColor(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewImageColor(pBuffer, pViewName), kColor);
}
CsvColor CsvParmsGetViewBackgroundColor(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewBackgroundColor(pBuffer, pViewName), kColor);
}
CsvColor CsvParmsGetViewHeadingColor(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewHeadingColor(pBuffer, pViewName), kColor);
}
CsvColor CsvParmsGetViewSelectedAreaColor(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewSelectedAreaColor(pBuffer, pViewName), kColor);
}
CsvOverstrike CsvParmsGetViewOverstrike(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewOverstrike(pBuffer, pViewName), kOverstrike);
}
CsvImageIntensity CsvParmsGetViewImageIntensity(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewImageIntensity(pBuffer, pViewName), kImgInt);
}
CsvTextFidelity CsvParmsGetViewTextFidelity(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewTextFidelity(pBuffer, pViewName), kFidel);
}
// The array is passed on as it is, and no length comes with it.
int* CsvParmsGetViewFieldDisplayOrder(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewFieldDisplayOrder(pBuffer, pViewName);
}
int CsvParmsGetViewZoom(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewZoom(pBuffer, pViewName);
}
int CsvParmsGetViewContrast(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewContrast(pBuffer, pViewName);
}
int CsvParmsGetViewBrightness(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewBrightness(pBuffer, pViewName);
}
CsvGrayscale CsvParmsGetViewGrayscale(const char* pBuffer, const char* pViewName) {
  return Letter(ParmsGetViewGrayscale(pBuffer, pViewName), kGrayscale);
}
int CsvParmsGetViewCopyGroup(const char* pBuffer, const char* pViewName) {
  return ParmsGetViewCopyGroup(pBuffer, pViewName);
}

// Null is returned both when the underlying getter yields no record and when the result cannot be
// allocated; the caller cannot tell the two apart. A non-null result is the caller's to free.
CsvParmsPreProcessFld* CsvParmsGetPreProcessField(const char* pBuffer, const char* pFieldName) {
  ParmsPreProcessField* in = ParmsGetPreProcessField(pBuffer, pFieldName);
  if (in == nullptr) return nullptr;
  // Zeroed memory, so bytes behind each copied text are defined.
  auto* out = static_cast<CsvParmsPreProcessFld*>(std::calloc(1, sizeof(CsvParmsPreProcessFld)));
  if (out != nullptr) {
    CopyText(out->fld_name, in->fld_name);
    CopyText(out->leading, in->leading);
    CopyText(out->trailing, in->trailing);
    CopyText(out->strip, in->strip);
    CopyText(out->date_format, in->date_format);
    CopyText(out->def, in->def);
    out->divide_by = in->divide_by;
  }
  // Runs whether or not out was allocated, so the source record does not leak when memory is
  // short.
  std::free(in);
  return out;
}
char* CsvParmsGetPostProcess(const char* pBuffer) { return ParmsGetPostProcess(pBuffer); }
int CsvParmsGetLoadPageIdentifier(const char* pBuffer) {
  return ParmsGetLoadPageIdentifier(pBuffer);
}
// Both output pointers and the index go through unchecked, and no status is returned.
void CsvParmsGetLocalPrintImageOverlay(const char* pBuffer, char** ppName, char** ppFile,
                                       int index) {
  ParmsGetLocalPrintImageOverlay(pBuffer, ppName, ppFile, index);
}
