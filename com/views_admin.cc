// Logical views of an open document beyond reading them: counting and listing, and the
// private views a user saves, deletes and chooses as default, each change stored on the
// server as the user's view text for the application.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcos.h"
#include "arcparms.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// The working copy a user's view text is changed in; a text that does not fit is refused.
constexpr size_t kWorkSize = 32700;

// A letter accepted by a setting and the value stored for it.
struct Stored {
  char letter;
  int value;
};

// The array size N is deduced from the argument, so a table can gain or lose rows without any
// count to keep in step.
template <size_t N>
int Store(const Stored (&table)[N], char letter, int other) {
  // The match is exact and case-sensitive. With kFidelity and other 0, 'C' gives 2, while 'c'
  // matches no row and gives 0.
  for (const Stored& s : table) {
    if (s.letter == letter) return s.value;
  }
  return other;
}

// 'W' has no row here. WriteSettings passes 1 as the fallback, which is what 'W' stores in the
// other colour tables, so 'W' and unknown letters both store 1.
constexpr Stored kBackground[] = {{'B', 2}, {'G', 5},  {'L', 4}, {'O', 9},
                                  {'R', 3}, {'X', 11}, {'Y', 6}};
// Unknown letters store 10, a value no row uses, so the fallback stays distinct from a chosen
// colour.
constexpr Stored kHeading[] = {{'B', 2}, {'G', 5}, {'L', 4}, {'O', 9},
                               {'R', 3}, {'W', 1}, {'Y', 6}};
// 'Y' is left to the fallback of 6, the value it has in the other colour tables; any unknown
// letter ends up there too.
constexpr Stored kSelectedArea[] = {{'B', 2}, {'G', 5}, {'L', 4}, {'O', 9}, {'R', 3}, {'W', 1}};
// 'N' is a real choice stored as 0, so 0 cannot serve as the fallback here; WriteSettings passes
// 10.
constexpr Stored kImageColor[] = {{'B', 2}, {'C', 8}, {'G', 5}, {'L', 4}, {'M', 7},
                                  {'N', 0}, {'O', 9}, {'R', 3}, {'W', 1}, {'Y', 6}};
constexpr Stored kIntensity[] = {{'L', 1}, {'N', 2}};
constexpr Stored kFidelity[] = {{'2', 4}, {'C', 2}, {'D', 3}, {'W', 1}};
constexpr Stored kOverstrike[] = {{'M', 1}, {'F', 2}};

// The result is borrowed from the user view and dangles once SwitchViewBuffers has run. A missing
// view or text reads as empty text, so callers can count and search without a null check.
const char* UserBuffer(_CommonServerInternalDoc* d) {
  if (d->pUserView == nullptr || d->pUserView->pIdInfoView == nullptr) return "";
  return d->pUserView->pIdInfoView;
}

bool Lists(const char* buffer, const char* name) {
  char** names = ParmsGetViewNames(buffer);
  if (names == nullptr) return false;
  bool found = false;
  // The list has a fixed PARMS_MAX_VIEWS slots, and those starting with a null byte are skipped,
  // so an empty name never matches. Names are compared without regard to case.
  for (int i = 0; i < PARMS_MAX_VIEWS && !found; ++i)
    found = names[i][0] != '\0' && ArcOS_stricmp(names[i], name) == 0;
  std::free(names);
  return found;
}

// The name returned by the parser is a heap copy that must be freed here. Freeing null is
// harmless, so having no default needs no branch of its own.
bool IsDefault(const char* buffer, const char* name) {
  char* def = ParmsGetDefaultViewName(buffer);
  const bool is = def != nullptr && ArcOS_stricmp(def, name) == 0;
  std::free(def);
  return is;
}

// Builds on Preset and overwrites only the return code and message id. Nothing is sent to the
// server.
CsvRtn Refused(_CommonServerInternalServer* pS, CsvMsgID msg) {
  CsvRtn rtn = vek::com::Preset(pS);
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = msg;
  return rtn;
}

// The user's view text in a working copy of kWorkSize bytes; false when it does not fit.
bool WorkCopy(const char* text, std::vector<char>* work) {
  const size_t n = std::strlen(text);
  // The terminator needs a byte too: a text of 32699 characters fits, one of 32700 is refused.
  if (n >= kWorkSize) return false;
  work->assign(kWorkSize, '\0');
  std::memcpy(work->data(), text, n);
  return true;
}

// Makes `pViewBuffer` (owned from now on) the user's view text, in the user view and as the
// view text of the application record, freeing the text it replaces.
void SwitchViewBuffers(_CommonServerInternalDoc* d, char* pViewBuffer) {
  // The old text may be shared by the user view and both application records, so it is remembered
  // first and freed once, after the loop has repointed them all.
  char* old = d->pUserView->pIdInfoView;
  for (ArcAppl* appl : {d->pUserView->pAppl, d->pAppl}) {
    // When both pointers name the same record, the second pass finds the new buffer already in
    // place and skips it; otherwise it would free the text just installed.
    if (appl == nullptr || appl->id_info.view == pViewBuffer) continue;
    if (appl->id_info.view != old) std::free(appl->id_info.view);
    appl->id_info.view = pViewBuffer;
  }
  if (old != pViewBuffer) std::free(old);
  d->pUserView->pIdInfoView = pViewBuffer;
  // From here on the user has a row on the server, so the next store must update instead of add.
  d->pUserView->NewBuffer = 0;
}

// Stores `text` as the user's view text of the document's application: added while the
// server has no row of the user yet (when `may_add`), else updated. On success the text
// becomes the user's buffer in memory.
CsvRtn StoreUserBuffer(_CommonServerInternalDoc* d, const char* text, bool may_add) {
  // Callers must have checked d->pUserView, which is used below without a test. The document's
  // state changes only after the server accepts the text, so a failure leaves the old views in
  // force.
  _CommonServerInternalServer* pS = d->pServer;
  CsvRtn rtn = vek::com::Preset(pS);
  // This copy must come from malloc, because SwitchViewBuffers later releases it with free. The
  // second copy, sent, is the one ParmsFixBuffer may alter for the server's code page; memory
  // keeps the text as given.
  char* keep = strdup(text);
  std::vector<char> sent(text, text + std::strlen(text) + 1);
  if (keep == nullptr || d->pAppl == nullptr || d->pApplGroup == nullptr) {
    std::free(keep);
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  ArcServer* owner = vek::com::OwningServer(pS, d->pApplGroup);
  ParmsFixBuffer(sent.data(), static_cast<ArcIconvCP>(owner->os_srvr.cp));
  // A shallow copy of the record: pointing its view at sent leaves the live record untouched, and
  // sent needs to last only until the call returns.
  ArcIdAppl id_info = d->pAppl->id_info;
  id_info.view = sent.data();
  // The user id must be the one known to the server that owns the application group, which may
  // differ from the session's own server.
  const ArcId uid = owner == &pS->Server ? pS->User.uid : owner->user.uid;
  ArcMigrServer* migr = d->pApplGroup->migr_srvr;
  const ArcAgid agid = d->pApplGroup->agid;
  // NewBuffer is cleared only on success, so after a failed add the next attempt with may_add adds
  // again.
  const ArcCS rc = may_add && d->pUserView->NewBuffer
                       ? ArcCS_ApplIdAdd(&pS->Server, agid, migr, d->pAppl->aid, &id_info, uid)
                       : ArcCS_ApplIdUpdate(&pS->Server, agid, migr, d->pAppl->aid, &id_info, uid);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_APPLICATION_UPDATE);
  if (rtn.RC == CSV_RC_OKAY) {
    SwitchViewBuffers(d, keep);
  } else {
    std::free(keep);
  }
  return rtn;
}

// Writes every setting of `v` into its section of `work`; false when one does not fit.
bool WriteSettings(char* work, const CsvLogView* v) {
  const char* n = v->Name;
  const size_t z = kWorkSize;
  // All the setters run, in the order written, even when an early one fails; the codes are checked
  // afterwards. A partly written text does no harm, since the caller drops its working copy on
  // false.
  const ParmsRC rcs[] = {
      ParmsSetViewBackgroundColor(work, z, n,
                                  ParmsColor(Store(kBackground, v->BackgroundColor, 1))),
      ParmsSetViewHeadingColor(work, z, n, ParmsColor(Store(kHeading, v->HeadingColor, 10))),
      ParmsSetViewSelectedAreaColor(work, z, n,
                                    ParmsColor(Store(kSelectedArea, v->SelectedAreaColor, 6))),
      ParmsSetViewImageColor(work, z, n, ParmsColor(Store(kImageColor, v->ImageColor, 10))),
      ParmsSetViewImageIntensity(work, z, n, ParmsImgInt(Store(kIntensity, v->ImageIntensity, 0))),
      ParmsSetViewTextFidelity(work, z, n, ParmsFidel(Store(kFidelity, v->TextFidelity, 0))),
      ParmsSetViewGrayscale(work, z, n, v->Grayscale == 'S' ? GRAYSCALE_SCALE : GRAYSCALE_COLOR),
      ParmsSetViewOverstrike(work, z, n, ParmsOverstrike(Store(kOverstrike, v->Overstrike, 0))),
      ParmsSetViewZoom(work, z, n, v->Zoom),
      ParmsSetViewContrast(work, z, n, v->Contrast),
      ParmsSetViewBrightness(work, z, n, v->Brightness),
      ParmsSetViewCopyGroup(work, z, n, v->CopyGroup),
      ParmsSetViewLockHeaderRows(work, z, n, v->LockHeaderRows),
      ParmsSetViewNumLockedFields(work, z, n, v->NumLockedFields),
      ParmsSetViewFieldDisplayOrder(
          work, z, n,
          v->NumLDFieldDisplayOrders < 0
              ? 0
              : (v->NumLDFieldDisplayOrders > PARMS_MAX_DISPLAY_ORDER ? PARMS_MAX_DISPLAY_ORDER
                                                                      : v->NumLDFieldDisplayOrders),
          v->LDFieldDisplayOrders),
  };
  for (ParmsRC rc : rcs) {
    if (rc != PARMS_RC_OKAY) return false;
  }
  return true;
}

}  // namespace

CsvNum CsvGetNumPrivateLogViews(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  // Without permission the count is 0, the same as for a user with no views, so callers cannot
  // tell the two apart.
  if (d == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc)) return 0;
  return ParmsGetNumViews(UserBuffer(d));
}

CsvNum CsvGetNumPublicLogViews(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pAppl == nullptr || d->pAppl->fixed_view == nullptr ||
      !CsvPermToRetrieveLogViews(pCsvDoc))
    return 0;
  return ParmsGetNumViews(d->pAppl->fixed_view);
}

CsvNum CsvGetNumLogViews(CsvDoc* pCsvDoc) {
  return CsvGetNumPublicLogViews(pCsvDoc) + CsvGetNumPrivateLogViews(pCsvDoc);
}

// The caller's array must hold CsvGetNumLogViews entries; no size is passed. Public views come
// first: with 2 public and 3 private, slots 0 to 1 are public and 2 to 4 private.
void CsvGetLogViewNames(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewNames) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || pCsvLogViewNames == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc)) return;
  CsvNum at = 0;
  auto fill = [&](const char* buffer, CsvBool is_public, CsvNum count) {
    if (buffer == nullptr || count <= 0) return;
    char** names = ParmsGetViewNames(buffer);
    if (names == nullptr) return;
    // The index at is shared by both calls of fill and keeps running, so the private names follow
    // the public ones.
    for (CsvNum i = 0; i < count && i < PARMS_MAX_VIEWS; ++i, ++at) {
      CopyField(pCsvLogViewNames[at].Name, names[i]);
      pCsvLogViewNames[at].Public = is_public;
    }
    // One free releases the list with its names, so they must be copied out before this point.
    std::free(names);
  };
  fill(d->pAppl != nullptr ? d->pAppl->fixed_view : nullptr, 1, CsvGetNumPublicLogViews(pCsvDoc));
  fill(UserBuffer(d), 0, CsvGetNumPrivateLogViews(pCsvDoc));
}

CsvRtn CsvSaveLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = d->pServer;
  // A null view means the document's current one, which is then saved under its own name.
  if (pCsvLogView == nullptr) pCsvLogView = &pCsvDoc->LogView;
  if (pCsvLogView->Public || d->pUserView == nullptr || !CsvPermToCreatePrivateLogViews(pCsvDoc))
    return Refused(pS, CSV_MSG_INVALID_LOGVIEW_OPR);
  // The name is cut in the caller's record itself, so every later use as a string ends within the
  // field.
  pCsvLogView->Name[PARMS_MAX_VIEW_NAME] = '\0';
  const char* name = pCsvLogView->Name;
  std::vector<char> work;
  if (!WorkCopy(UserBuffer(d), &work)) return Refused(pS, CSV_MSG_NO_MESSAGE);
  const bool exists = Lists(work.data(), name);
  // The limit applies to new names only, as replacing a view does not raise the count.
  if (!exists && ParmsGetNumViews(work.data()) >= PARMS_MAX_VIEWS) {
    CsvRtn rtn = Refused(pS, CSV_MSG_TOO_MANY_LOGVIEWS);
    // The number itself travels in the pointer field, marked CSV_CONSTANT; it is not an address to
    // follow.
    pS->MsgSubs[0] = {reinterpret_cast<void*>(static_cast<uintptr_t>(PARMS_MAX_VIEWS)),
                      CSV_CONSTANT};
    return rtn;
  }
  bool ok = true;
  if (exists) {
    // Must be read before the view is deleted. Deleting and adding again starts the section
    // afresh, and the default is then set again if this view held it.
    const bool was_default = IsDefault(work.data(), name);
    ok = ParmsDeleteView(work.data(), kWorkSize, name) == PARMS_RC_OKAY &&
         ParmsAddView(work.data(), kWorkSize, name) == PARMS_RC_OKAY &&
         (!was_default || ParmsSetDefaultView(work.data(), kWorkSize, name) == PARMS_RC_OKAY);
  } else {
    ok = ParmsAddView(work.data(), kWorkSize, name) == PARMS_RC_OKAY;
  }
  if (!ok || !WriteSettings(work.data(), pCsvLogView)) return Refused(pS, CSV_MSG_NO_MESSAGE);
  return StoreUserBuffer(d, work.data(), true);
}

CsvRtn CsvDeleteLogView(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewName) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = d->pServer;
  if (pCsvLogViewName == nullptr || pCsvLogViewName->Public || d->pUserView == nullptr ||
      !CsvPermToDeletePrivateLogViews(pCsvDoc))
    return Refused(pS, CSV_MSG_INVALID_LOGVIEW_OPR);
  pCsvLogViewName->Name[PARMS_MAX_VIEW_NAME] = '\0';
  const char* name = pCsvLogViewName->Name;
  if (!Lists(UserBuffer(d), name)) return Refused(pS, CSV_MSG_INVALID_LOGVIEW_OPR);
  std::vector<char> work;
  if (!WorkCopy(UserBuffer(d), &work)) return Refused(pS, CSV_MSG_NO_MESSAGE);
  // Asked before the deletion, while the name is still in the text; the answer is needed only
  // after the server has accepted the change.
  const bool was_default = IsDefault(work.data(), name);
  if (ParmsDeleteView(work.data(), kWorkSize, name) != PARMS_RC_OKAY)
    return Refused(pS, CSV_MSG_NO_MESSAGE);
  CsvRtn rtn = StoreUserBuffer(d, work.data(), false);
  // The deletion has succeeded, so the code stays an okay one and only adds the message that the
  // default is gone. A failed store keeps its own error.
  if (rtn.RC == CSV_RC_OKAY && was_default) {
    rtn.RC = CSV_RC_OKAY_WITH_MESSAGE;
    rtn.Msg.ID = CSV_MSG_DEF_LOGVIEW_DELETED;
    // The insert outlives the caller's name record: it lives in the session's own area.
    CopyField(pS->Misc, name);
    pS->MsgSubs[0] = {pS->Misc, CSV_STRING};
  }
  return rtn;
}

CsvRtn CsvSetDefaultLogView(CsvDoc* pCsvDoc, int Public, char* pNameOfPrivate) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = d->pServer;
  if (d->pUserView == nullptr || !CsvPermToChangeDefaultLogView(pCsvDoc))
    return Refused(pS, CSV_MSG_INVALID_LOGVIEW_OPR);
  const char* name = "";
  // For a public default, pNameOfPrivate is ignored and may be null. A private name must already
  // be in the user's text.
  if (!Public) {
    if (pNameOfPrivate == nullptr || !Lists(UserBuffer(d), pNameOfPrivate))
      return Refused(pS, CSV_MSG_INVALID_LOGVIEW_OPR);
    name = pNameOfPrivate;
  }
  std::vector<char> work;
  if (!WorkCopy(UserBuffer(d), &work) ||
      ParmsSetDefaultView(work.data(), kWorkSize, name) != PARMS_RC_OKAY)
    return Refused(pS, CSV_MSG_NO_MESSAGE);
  return StoreUserBuffer(d, work.data(), false);
}

CsvRtn CsvAddUpdateViewFromBuffer(CsvDoc* pCsvDoc, char* view) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = d->pServer;
  std::vector<char> work;
  if (view == nullptr || d->pUserView == nullptr || !WorkCopy(view, &work))
    return Refused(pS, CSV_MSG_NO_MESSAGE);
  // The given text replaces the user's whole view text and is not merged with it. Only its length
  // has been checked; the caller keeps ownership of view.
  return StoreUserBuffer(d, work.data(), true);
}
