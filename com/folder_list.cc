// The session's folder list: all folders the user may open, one folder by name, a folder
// made from an application group, sorted by display name; and its teardown.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// The security-id text of the logged-on user, or none.
const char* Ids(_CommonServerInternalServer* pS) {
  return pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
}

// `name` as an SQL string literal: in quotes, each quote inside doubled, so the whole name
// stays one literal whatever it holds.
std::string Literal(const char* name) {
  // A name such as O'Hara comes out as 'O''Hara', so its quote cannot end the literal early.
  std::string out = "'";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\'') out += '\'';
    out += *p;
  }
  out += '\'';
  return out;
}

}  // namespace

// Returning 0 means a list node now holds `pArcFolder`; returning 1 leaves the record with the
// caller. Each new node is put in place by display name, ignoring case, so the list is sorted
// after every call and needs no separate sort.
int FolderQueryCallback(void* pServerVoid, ArcFolder* pArcFolder) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  auto* f = new (std::nothrow) _CommonServerInternalFolder();
  if (f == nullptr) return 1;  // the layer frees the record
  f->pArcFolderOrig = pArcFolder;
  f->pServerPrimary = pS;
  std::string display = pArcFolder->name;
  // The server name becomes part of the display name, so folders of one name on two servers stay
  // apart: Bills on EAST is listed as Bills (EAST).
  if (pArcFolder->migr_srvr != nullptr) {
    display += " (";
    display += pArcFolder->migr_srvr->srvr.name;
    display += ")";
  }
  vek::com::CopyField(f->Name, display.c_str());
  if (pS->pFolderFirst == nullptr) {
    pS->pFolderFirst = pS->pFolderLast = f;
  } else if (ArcOS_stricmp(pS->pFolderLast->Name, f->Name) <= 0) {
    f->pPrev = pS->pFolderLast;
    pS->pFolderLast->pNext = f;
    pS->pFolderLast = f;
  } else {
    // The last node is known to sort after the new one here, so the walk stops there at the latest
    // and `at` cannot become null.
    _CommonServerInternalFolder* at = pS->pFolderFirst;
    while (ArcOS_stricmp(at->Name, f->Name) < 0) at = at->pNext;
    f->pNext = at;
    f->pPrev = at->pPrev;
    if (at->pPrev != nullptr) {
      at->pPrev->pNext = f;
    } else {
      pS->pFolderFirst = f;
    }
    at->pPrev = f;
  }
  ++pS->NumFolders;
  return 0;
}

CsvRtn CsvFolderQuery(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // A list that already has an entry is kept, so repeated calls do not add the same folders again.
  // It must be emptied before a fresh query can run.
  if (pS == nullptr || !pS->LoggedOn || pS->pFolderFirst != nullptr || !g_Csv.FoldersSupported)
    return rtn;
  const ArcCS rc =
      ArcCS_FolderQuery(&pS->Server, Ids(pS), nullptr, nullptr, 3, nullptr, FolderQueryCallback);
  return CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ACCESS);
}

CsvRtn CsvFolderQueryByName(CsvServer* pCsvServer, const char* pName) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || !pS->LoggedOn || pName == nullptr) return rtn;
  // A folder already listed under exactly this display name needs no query, which would add it a
  // second time.
  for (_CommonServerInternalFolder* f = pS->pFolderFirst; f != nullptr; f = f->pNext) {
    if (std::strcmp(f->Name, pName) == 0) return rtn;
  }
  std::string cond;
  if (std::strchr(pName, '%') != nullptr) {
    // A pattern replaces the whole list and closes its open folders; otherwise matches already
    // listed would appear twice. A plain name adds to the list instead.
    CsvDestroyFoldersList(pCsvServer);
    cond = "LIKE " + Literal(pName);
  } else {
    cond = "IN (" + Literal(pName) + ")";
  }
  const ArcCS rc = ArcCS_FolderQuery(&pS->Server, Ids(pS), nullptr, cond.c_str(), 3, nullptr,
                                     FolderQueryCallback);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ACCESS);
  if (rtn.RC == CSV_RC_OKAY && pS->pFolderFirst == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
  }
  return rtn;
}

CsvRtn CsvSpecialFolderQuery(CsvServer* pCsvServer, void* pVoid) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || !pS->LoggedOn || pVoid == nullptr) return rtn;
  const auto* ag = static_cast<const ArcApplGroup*>(pVoid);
  auto* folder = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  if (folder == nullptr) return rtn;
  // calloc leaves `migr_srvr` null, so the display name will be the group's name with no server
  // behind it.
  folder->fid = ag->agid;
  vek::com::CopyField(folder->name, ag->name);
  vek::com::CopyField(folder->desc, ag->desc);
  // A nonzero result means no list node took the record, so it is still owned here.
  if (FolderQueryCallback(pS, folder) != 0) ArcCS_FolderFree(folder);
  return rtn;
}

void CsvDestroyFoldersList(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pFolderFirst != nullptr) {
    _CommonServerInternalFolder* f = pS->pFolderFirst;
    // Closing with FreeMemory set also frees the held definition and nulls `pArcFolder`, so the
    // test below does not free it again. The node itself is needed until then and goes last.
    if (f->pCsvFolder != nullptr) CsvCloseFolder(pCsvServer, f->pCsvFolder, 1);
    // A definition fetched for an open that failed before its record was built.
    if (f->pArcFolder != nullptr) ArcCS_FolderFree(f->pArcFolder);
    ArcCS_FolderFree(f->pArcFolderOrig);
    pS->pFolderFirst = f->pNext;
    delete f;
  }
  pS->pFolderLast = nullptr;
  pS->NumFolders = 0;
  pS->NumOpenFolders = 0;
}
