// Reading logical views of an open document: a view's display settings from the view section
// of the application's view text (public views) or the user's own (private views), the reset
// view, and the default view the document opens with.
#include <cstdlib>
#include <cstring>

#include "arcos.h"
#include "arcparms.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// One stored value of a letter setting and the letter it reads as.
struct Letter {
  int stored;
  char letter;
};

// The letter of `stored` in `table`, else `other`.
template <size_t N>
char Read(const Letter (&table)[N], int stored, char other) {
  for (const Letter& l : table) {
    if (l.stored == stored) return l.letter;
  }
  return other;
}

constexpr Letter kBackground[] = {{2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'},
                                  {6, 'Y'}, {9, 'O'}, {11, 'X'}};
constexpr Letter kHeading[] = {{1, 'W'}, {2, 'B'}, {3, 'R'}, {4, 'L'},
                               {5, 'G'}, {6, 'Y'}, {9, 'O'}};
constexpr Letter kSelectedArea[] = {{1, 'W'}, {2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'}, {9, 'O'}};
constexpr Letter kImageColor[] = {{0, 'N'}, {1, 'W'}, {2, 'B'}, {3, 'R'}, {4, 'L'},
                                  {5, 'G'}, {6, 'Y'}, {7, 'M'}, {8, 'C'}, {9, 'O'}};
constexpr Letter kIntensity[] = {{1, 'L'}, {2, 'N'}};
constexpr Letter kFidelity[] = {{1, 'W'}, {2, 'C'}, {3, 'D'}, {4, '2'}};
constexpr Letter kOverstrike[] = {{1, 'M'}, {2, 'F'}};

void ResetView(CsvLogView* v) {
  v->BackgroundColor = 'W';
  v->HeadingColor = 'D';
  v->SelectedAreaColor = 'Y';
  v->ImageColor = 'B';
  v->ImageIntensity = 'M';
  v->TextFidelity = 'L';
  v->Grayscale = 'S';
  v->Overstrike = 'S';
  v->Zoom = 100;
  v->Contrast = 128;
  v->Brightness = 128;
  v->CopyGroup = 1;
  v->LockHeaderRows = 0;
  v->NumLockedFields = 0;
  v->NumLDFieldDisplayOrders = -1;
}

// Whether `buffer` lists a view `name` (compared without regard to case); when it does and
// `listed` is given, the name as the list spells it, which is the spelling of its section.
bool Lists(const char* buffer, const char* name, char* listed = nullptr) {
  if (buffer == nullptr || name == nullptr) return false;
  char** names = ParmsGetViewNames(buffer);
  if (names == nullptr) return false;
  bool found = false;
  for (int i = 0; i < PARMS_MAX_VIEWS && !found; ++i) {
    found = names[i][0] != '\0' && ArcOS_stricmp(names[i], name) == 0;
    if (found && listed != nullptr) CopyField(listed, PARMS_MAX_VIEW_NAME + 1, names[i]);
  }
  std::free(names);
  return found;
}

// Reads the view of the default named in `buffer` into `view`; false when it names none.
bool ReadDefault(CsvDoc* pCsvDoc, const char* buffer, CsvBool is_public, CsvLogView* view) {
  if (buffer == nullptr) return false;
  char* def = ParmsGetDefaultViewName(buffer);
  if (def == nullptr) return false;
  const bool named = def[0] != '\0';
  if (named) {
    CsvLogViewName n{};
    CopyField(n.Name, def);
    n.Public = is_public;
    CsvGetLogView(pCsvDoc, &n, view);
  }
  std::free(def);
  return named;
}

}  // namespace

char* GetBufferForLogicalView(_CommonServerInternalDoc* pDoc, const char* pName, int Public) {
  if (pDoc == nullptr) return nullptr;
  char* buffer = nullptr;
  if (Public) {
    buffer = pDoc->pAppl != nullptr ? pDoc->pAppl->fixed_view : nullptr;
  } else {
    buffer = pDoc->pUserView != nullptr ? pDoc->pUserView->pIdInfoView : nullptr;
  }
  return Lists(buffer, pName) ? buffer : nullptr;
}

void BuildLogicalView(CsvDoc* pCsvDoc, const char* pBuffer, CsvLogView* v) {
  if (v == nullptr) return;
  if (v->Name[0] == '\0' || pBuffer == nullptr) {
    ResetView(v);
    return;
  }
  const char* n = v->Name;
  v->BackgroundColor = Read(kBackground, ParmsGetViewBackgroundColor(pBuffer, n), 'W');
  v->HeadingColor = Read(kHeading, ParmsGetViewHeadingColor(pBuffer, n), 'D');
  v->SelectedAreaColor = Read(kSelectedArea, ParmsGetViewSelectedAreaColor(pBuffer, n), 'Y');
  v->ImageColor = Read(kImageColor, ParmsGetViewImageColor(pBuffer, n), 'D');
  v->ImageIntensity = Read(kIntensity, ParmsGetViewImageIntensity(pBuffer, n), 'M');
  v->TextFidelity = Read(kFidelity, ParmsGetViewTextFidelity(pBuffer, n), 'L');
  v->Grayscale = ParmsGetViewGrayscale(pBuffer, n) == GRAYSCALE_SCALE ? 'S' : 'C';
  v->Overstrike = Read(kOverstrike, ParmsGetViewOverstrike(pBuffer, n), 'S');
  v->Zoom = ParmsGetViewZoom(pBuffer, n);
  v->Contrast = ParmsGetViewContrast(pBuffer, n);
  v->Brightness = ParmsGetViewBrightness(pBuffer, n);
  v->CopyGroup = ParmsGetViewCopyGroup(pBuffer, n);
  v->LockHeaderRows = ParmsGetViewLockHeaderRows(pBuffer, n);
  if (pCsvDoc == nullptr || pCsvDoc->NumLDFields <= 0) {
    v->NumLockedFields = 0;
    v->NumLDFieldDisplayOrders = 0;
    return;
  }
  v->NumLockedFields = ParmsGetViewNumLockedFields(pBuffer, n);
  int32_t count = 0;
  if (int* orders = ParmsGetViewFieldDisplayOrder(pBuffer, n)) {
    constexpr int32_t kPlaces = sizeof v->LDFieldDisplayOrders / sizeof v->LDFieldDisplayOrders[0];
    for (; count < kPlaces && orders[count] >= 0; ++count)
      v->LDFieldDisplayOrders[count] = orders[count];
    std::free(orders);
  }
  v->NumLDFieldDisplayOrders = count > 0 ? count : -1;
  if (v->NumLDFieldDisplayOrders == -1) v->NumLockedFields = 0;
}

CsvBool CsvGetLogView(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewName, CsvLogView* pCsvLogView) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || pCsvLogViewName == nullptr) return 0;
  if (pCsvLogView == nullptr) pCsvLogView = &pCsvDoc->LogView;
  pCsvLogViewName->Name[PARMS_MAX_VIEW_NAME] = '\0';
  char* buffer = GetBufferForLogicalView(d, pCsvLogViewName->Name, pCsvLogViewName->Public);
  if (buffer == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc)) return 0;
  // The settings are read from the section the list names: a name given in another case finds
  // the view in the list, and must read that view's section rather than the defaults.
  char listed[PARMS_MAX_VIEW_NAME + 1] = {};
  Lists(buffer, pCsvLogViewName->Name, listed);
  CopyField(pCsvLogView->Name, listed);
  pCsvLogView->Public = pCsvLogViewName->Public;
  BuildLogicalView(pCsvDoc, buffer, pCsvLogView);
  return 1;
}

void CsvGetResetLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView) {
  if (pCsvLogView == nullptr) {
    if (pCsvDoc == nullptr) return;
    pCsvLogView = &pCsvDoc->LogView;
  }
  pCsvLogView->Name[0] = '\0';
  pCsvLogView->Public = 0;
  BuildLogicalView(pCsvDoc, nullptr, pCsvLogView);
}

void CsvGetDefaultLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView, int Public) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return;
  if (pCsvLogView == nullptr) pCsvLogView = &pCsvDoc->LogView;
  if (!Public && d->pUserView != nullptr &&
      ReadDefault(pCsvDoc, d->pUserView->pIdInfoView, 0, pCsvLogView))
    return;
  if (d->pAppl != nullptr && ReadDefault(pCsvDoc, d->pAppl->fixed_view, 1, pCsvLogView)) return;
  CsvGetResetLogView(pCsvDoc, pCsvLogView);
}

void CsDestroyUserViews(_CommonServerInternalServer* pS) {
  while (pS->pUserViewFirst != nullptr) {
    _CommonServerInternalUserView* next = pS->pUserViewFirst->pNext;
    delete pS->pUserViewFirst;
    pS->pUserViewFirst = next;
  }
  pS->pUserViewLast = nullptr;
  pS->NumUserViews = 0;
}
