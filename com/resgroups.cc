// Resource groups: one record per group of resources (fonts, overlays, page segments) of an
// application group, kept for the whole process and shared by every logon to the same
// server, so that a caller fetches a group's resources once.
#include <new>

#include "arccs_docs.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;

// The caller must hold pMutexResGrp. A missing neighbour means the group stood at that end, so the
// list's own head or tail pointer is moved instead.
void Unlink(_CommonServerInternalResGrp* g) {
  (g->pPrev != nullptr ? g->pPrev->pNext : g_Csv.pResGrpFirst) = g->pNext;
  (g->pNext != nullptr ? g->pNext->pPrev : g_Csv.pResGrpLast) = g->pPrev;
  --g_Csv.NumResGrps;
}

// Fetches the group's resources into `cb` on the document's session.
CsvRtn FetchResources(_CommonServerInternalDoc* d, _CommonServerInternalResGrp* g, CsvDataCB cb,
                      CsvYieldCB yield) {
  _CommonServerInternalServer* pS = d->pServer;
  // The library is given the fixed DataCallback, so the caller's cb and the folder are passed
  // along in the session record.
  pS->pFolderCallback = d->pFolder;
  pS->pDataCallback = cb;
  pS->DataCallbackIsForLargeObject = 0;
  // The yield routine is set for this thread and reached through msg_hndlr. Both are cleared after
  // the fetch, so a later request does not call a routine meant for this one.
  if (yield != nullptr) {
    CsSetYieldControlCallback(yield);
    pS->Server.msg_hndlr = &CsYieldControlCallback;
  }
  pS->CancellableOperationInProgress = 1;
  _CommonServerInternalStorageSet* set = CsGetStorageSet(pS, d->pApplGroup);
  ArcResHandle hndl{};
  {
    // The handle is copied under the lock and the copy is used, so the mutex is not held during
    // the transfer.
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    hndl = g->ResHandle;
  }
  // The document's own compression type is asked for only when the session wants data as stored;
  // otherwise the request says 'N'.
  const ArcCompressType comp =
      (pS->DataOptions & CSV_DATA_OPTION_STORED_COMPRESSION) != 0 ? d->ResHandle.comp_type : 'N';
  const ArcCS rc =
      ArcCS_ResGet(&pS->Server, d->pApplGroup, set != nullptr ? set->pArcStorageSet : nullptr, comp,
                   &hndl, DataCallback);
  CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_RES_RETRIEVAL);
  pS->CancellableOperationInProgress = 0;
  pS->Server.msg_hndlr = nullptr;
  CsSetYieldControlCallback(nullptr);
  if (rtn.RC != CSV_RC_OKAY) {
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    // With Rid at -1 a lookup by the real rid no longer finds this group, so resources that did
    // not arrive are not taken for present.
    g->Rid = -1;
  }
  return rtn;
}

}  // namespace

// Finds the group for one rid of one application group on one server. Rid and agid alone do not
// suffice, since two servers may use the same numbers; migr_srvr and the server name complete the
// key. Null means none is known.
_CommonServerInternalResGrp* CsGetResGrp(_CommonServerInternalServer* pS, ArcApplGroup* pApplGroup,
                                         ArcRid rid) {
  if (pS == nullptr || pApplGroup == nullptr) return nullptr;
  vek::os::MutexLock lock(g_Csv.pMutexResGrp);
  for (_CommonServerInternalResGrp* g = g_Csv.pResGrpFirst; g != nullptr; g = g->pNext) {
    if (g->Rid == rid && g->Agid == pApplGroup->agid &&
        g->ResHandle.migr_srvr == pApplGroup->migr_srvr && g->pServerName == pS->pServerName)
      return g;
  }
  return nullptr;
}

namespace {

// Makes the group; `*rtn` receives the result of the handle query when one was asked.
_CommonServerInternalResGrp* MakeGroup(_CommonServerInternalDoc* pDoc, CsvRtn* rtn) {
  auto* g = new (std::nothrow) _CommonServerInternalResGrp();
  if (g == nullptr) return nullptr;
  _CommonServerInternalServer* pS = pDoc->pServer;
  {
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    g->pPrev = g_Csv.pResGrpLast;
    (g_Csv.pResGrpLast != nullptr ? g_Csv.pResGrpLast->pNext : g_Csv.pResGrpFirst) = g;
    g_Csv.pResGrpLast = g;
    ++g_Csv.NumResGrps;
  }
  g->UserResGrp.pUserData = nullptr;
  g->UserResGrp.Reserved = g;
  // The document is attached before the query, so it keeps its group even when the query fails.
  pDoc->UserDoc.pResGrp = &g->UserResGrp;
  g->Agid = pDoc->pApplGroup != nullptr ? pDoc->pApplGroup->agid : 0;
  _CommonServerInternalServerName* name = nullptr;
  {
    vek::os::MutexLock lock(g_Csv.pMutexServer);
    for (name = g_Csv.pServerNameFirst; name != nullptr; name = name->pNext) {
      if (ArcOS_stricmp(name->Name, pS->ServerName) == 0) break;
    }
  }
  ArcResHandle hndl{};
  int32_t rid = pDoc->DocHandle.rid;
  // A negative rid means the document carries no resource handle yet, so it is asked for by the
  // rid in DocHandle.
  if (pDoc->ResHandle.rid < 0) {
    ArcResHandle* fetched = nullptr;
    ArcApplGroup* ag = pDoc->pApplGroup;
    *rtn = CsConvertReturnCode(
        pS,
        ArcCS_ResHandleGetInfo(&pS->Server, ag->agid, ag->migr_srvr, pDoc->DocHandle.rid, &fetched),
        ACTIVITY_RES_RETRIEVAL);
    if (rtn->RC == CSV_RC_OKAY && fetched != nullptr) {
      // Copied by value because the fetched handle is freed just below.
      hndl = *fetched;
    } else {
      // Marks the group as unusable for CsGetResGrp, just as a failed fetch does.
      rid = -1;
    }
    ArcCS_ResHandleFree(fetched);
  } else {
    hndl = pDoc->ResHandle;
  }
  // The name, rid and handle are set under one lock, so a lookup sees either none of them or all.
  vek::os::MutexLock lock(g_Csv.pMutexResGrp);
  g->pServerName = name;
  g->Rid = rid;
  g->ResHandle = hndl;
  return g;
}

}  // namespace

// Drops the result of the handle query: after a failure the caller still gets a group,
// recognisable by its Rid of -1.
_CommonServerInternalResGrp* AllocateResGrp(_CommonServerInternalDoc* pDoc) {
  if (pDoc == nullptr || pDoc->pServer == nullptr) return nullptr;
  CsvRtn rtn = vek::com::Preset(pDoc->pServer);
  return MakeGroup(pDoc, &rtn);
}

// Frees from the head until the list is empty. The lock is released before each CsvFreeResGrp,
// which takes the same mutex itself.
void CsDestroyResGrps() {
  for (;;) {
    _CommonServerInternalResGrp* g = nullptr;
    {
      vek::os::MutexLock lock(g_Csv.pMutexResGrp);
      g = g_Csv.pResGrpFirst;
    }
    if (g == nullptr) break;
    CsvFreeResGrp(nullptr, &g->UserResGrp);
  }
}

void CsvAllocateResGrp(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || !pCsvDoc->RequiresResGrp || pCsvDoc->pResGrp != nullptr) return;
  AllocateResGrp(d);
}

// Makes a group for a document that needs one and has none, then fetches its resources. A document
// that already has a group gets the preset result and no data, so CsvRetrieveResGrp is the way to
// fetch again.
CsvRtn CsvGetResGrp(CsvDoc* pCsvDoc, CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  CsvRtn rtn = vek::com::Preset(d != nullptr ? d->pServer : nullptr);
  if (d == nullptr || d->pServer == nullptr || !pCsvDoc->RequiresResGrp ||
      pCsvDoc->pResGrp != nullptr)
    return rtn;
  _CommonServerInternalResGrp* g = MakeGroup(d, &rtn);
  if (g == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  // The failed handle query is the answer; the group stays marked.
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  return FetchResources(d, g, DataCBFunc, YieldCBFunc);
}

// Fetches again into a group that already exists, found through the hit's application group and
// rid. If no such group is known, cb is not called and the preset result is returned.
CsvRtn CsvRetrieveResGrp(CsvDoc* pCsvDoc, CsvHit* pCsvHit, CsvDataCB DataCBFunc,
                         CsvYieldCB YieldCBFunc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  CsvRtn rtn = vek::com::Preset(d != nullptr ? d->pServer : nullptr);
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (d == nullptr || d->pServer == nullptr || h == nullptr || h->pADoc == nullptr ||
      h->pADoc->handle == nullptr || !pCsvDoc->RequiresResGrp || pCsvDoc->pResGrp == nullptr)
    return rtn;
  _CommonServerInternalResGrp* g = CsGetResGrp(d->pServer, h->pApplGroup, h->pADoc->handle->rid);
  if (g == nullptr) return rtn;
  return FetchResources(d, g, DataCBFunc, YieldCBFunc);
}

void CsvFreeResGrp(CsvServer* pCsvServer, CsvResGrp* pCsvResGrp) {
  _CommonServerInternalResGrp* g = Priv(pCsvResGrp);
  if (g == nullptr) return;
  {
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    // Only a group found in the list is freed; any other pointer is ignored, and no exit is called
    // for it.
    bool listed = false;
    for (_CommonServerInternalResGrp* o = g_Csv.pResGrpFirst; o != nullptr && !listed; o = o->pNext)
      listed = o == g;
    if (!listed) return;
  }
  // The exit runs without the lock and before the group is unlinked, so it still sees a whole
  // record.
  if (g_Csv.pResGrpDestructExit != nullptr) g_Csv.pResGrpDestructExit(&g->UserResGrp);
  {
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    Unlink(g);
  }
  delete g;
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // Without a session, as in CsDestroyResGrps, there are no documents to detach. Otherwise each
  // document of the session that pointed to the group gets null; the old address is only compared,
  // not followed.
  if (pS == nullptr) return;
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (d->UserDoc.pResGrp == pCsvResGrp) d->UserDoc.pResGrp = nullptr;
  }
}
