// The hit lists of a folder, one per session that opened it: finding and making a list,
// destroying its hits and the lists themselves.
#include <new>

#include "vekcsv.h"

_CommonServerInternalHitInfo* CsFindHitInfo(_CommonServerInternalServer* pS,
                                            _CommonServerInternalFolder* pFolder) {
  for (auto* hi = pFolder->pHitInfoFirst; hi != nullptr; hi = hi->pNext) {
    if (hi->pServerVoid == pS) return hi;
  }
  return nullptr;
}

_CommonServerInternalHitInfo* CsAllocateHitInfo(_CommonServerInternalServer* pS,
                                                _CommonServerInternalFolder* pFolder) {
  if (_CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder)) return hi;
  auto* hi = new (std::nothrow) _CommonServerInternalHitInfo();
  if (hi == nullptr) return nullptr;
  hi->pServerVoid = pS;
  hi->pPrev = pFolder->pHitInfoLast;
  if (pFolder->pHitInfoLast != nullptr) {
    pFolder->pHitInfoLast->pNext = hi;
  } else {
    pFolder->pHitInfoFirst = hi;
  }
  pFolder->pHitInfoLast = hi;
  ++pFolder->NumHitInfos;
  return hi;
}

void CsDestroyHits(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder) {
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder);
  if (hi != nullptr) {
    _CommonServerInternalHit* hit = hi->pHitFirst;
    while (hit != nullptr) {
      // The hit lives in its row's memory: take the link before the row goes.
      _CommonServerInternalHit* next = hit->pNext;
      if (g_Csv.pHitDestructExit != nullptr) g_Csv.pHitDestructExit(&hit->UserHit);
      ArcCS_DocFree(hit->pApplGroup, hit->pADoc);
      hit = next;
    }
    hi->pHitFirst = hi->pHitLast = nullptr;
    hi->NumHits = 0;
    for (int i = 0; i < CS_HIT_DIVS; ++i) {
      hi->pHitDiv[i] = nullptr;
      hi->HitNumDiv[i] = 0;
    }
    hi->DivValid = 0;
  }
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (d->pFolder == pFolder) d->pHit = nullptr;
  }
}

void CsDestroyHitInfo(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder) {
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder);
  if (hi == nullptr) return;
  (hi->pPrev != nullptr ? hi->pPrev->pNext : pFolder->pHitInfoFirst) = hi->pNext;
  (hi->pNext != nullptr ? hi->pNext->pPrev : pFolder->pHitInfoLast) = hi->pPrev;
  --pFolder->NumHitInfos;
  delete hi;
}

void DestroyHitInfos(_CommonServerInternalFolder* pFolder) {
  while (pFolder->pHitInfoFirst != nullptr) {
    CsDestroyHitInfo(static_cast<_CommonServerInternalServer*>(pFolder->pHitInfoFirst->pServerVoid),
                     pFolder);
  }
}
