// Printers of a session: the server's printers, or those of the server that owns a hit's or
// document's application group; their details, default printer, administration and the
// ids allowed to use each.
#include <cstdlib>
#include <cstring>
#include <new>

#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// Keeps the three accepted type letters and turns any other value into 0, so 'F' stays 'F' while
// 'X' becomes 0. Callers read 0 as no usable type.
CsvPrinterType TypeOf(ArcPrinterType t) { return t == 'F' || t == 'I' || t == 'P' ? t : 0; }

// The copy lies in calloc storage because the list later hands it to ArcCS_PrinterFree. Null means
// memory ran out, and callers then leave the list as it was.
ArcPrinter* CopyPrinter(const ArcPrinter& p) {
  auto* c = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  if (c != nullptr) *c = p;
  return c;
}

// Links a new entry at the tail. The entry keeps prt itself, not a copy, so after a success the
// caller must not free it; after a null return prt is still the caller's.
_CommonServerInternalPrinter* Append(_CommonServerInternalServer* pS, ArcPrinter* prt) {
  auto* e = new (std::nothrow) _CommonServerInternalPrinter();
  if (e == nullptr) return nullptr;
  e->UserPrinter.Reserved = e;
  // pName points into prt, so it must be set again whenever pArcPrinter is replaced.
  e->UserPrinter.pName = prt->name;
  e->UserPrinter.Type = TypeOf(prt->type);
  e->pArcPrinter = prt;
  e->pServer = pS;
  e->pPrev = pS->pPrinterLast;
  if (pS->pPrinterLast != nullptr) {
    pS->pPrinterLast->pNext = e;
  } else {
    pS->pPrinterFirst = e;
  }
  pS->pPrinterLast = e;
  ++pS->NumPrinters;
  return e;
}

// Unlinks the entry, mending the head or tail pointer when it stood at an end, and frees it with
// its id array. Any CsvPrinter pointer to it is dead afterwards.
void DeletePrinter(_CommonServerInternalServer* pS, _CommonServerInternalPrinter* e) {
  // The exit runs first, while the entry is still linked and its record still readable.
  if (g_Csv.pPrinterDestructExit != nullptr) g_Csv.pPrinterDestructExit(&e->UserPrinter);
  if (e->pPrev != nullptr) {
    e->pPrev->pNext = e->pNext;
  } else {
    pS->pPrinterFirst = e->pNext;
  }
  if (e->pNext != nullptr) {
    e->pNext->pPrev = e->pPrev;
  } else {
    pS->pPrinterLast = e->pPrev;
  }
  std::free(e->pIds);
  // A list built for a document points at the owning server's own printer records.
  if (!pS->PrinterListBuiltForDoc) ArcCS_PrinterFree(e->pArcPrinter);
  delete e;
  --pS->NumPrinters;
}

// Query callback that fills the list. It returns 0 when the list has taken prt over and 1 when no
// entry could be made for it.
int PrinterCallback(void* pri, ArcPrinter* prt) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  return Append(pS, prt) != nullptr ? 0 : 1;
}

// Refreshes the one entry named by pCallbackPrinter and passes over every record with another pid.
// It returns 1 throughout because it copies prt and never keeps it.
int LatestPrinterCallback(void* pri, ArcPrinter* prt) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  _CommonServerInternalPrinter* e = pS->pCallbackPrinter;
  if (e != nullptr && e->pArcPrinter != nullptr && e->pArcPrinter->pid == prt->pid) {
    // In a list built for a document the record belongs to the owning server, so it is overwritten
    // in place; freeing it here would leave that server with a dead pointer. Otherwise the entry
    // owns its record and swaps in a fresh copy, keeping the old one if the copy fails.
    if (pS->PrinterListBuiltForDoc) {
      *e->pArcPrinter = *prt;
    } else if (ArcPrinter* copy = CopyPrinter(*prt); copy != nullptr) {
      ArcCS_PrinterFree(e->pArcPrinter);
      e->pArcPrinter = copy;
    }
    // The old name may have gone with the freed record, so the public fields are taken from the
    // current one.
    e->UserPrinter.pName = e->pArcPrinter->name;
    e->UserPrinter.Type = TypeOf(e->pArcPrinter->type);
  }
  return 1;
}

int PrinterIdCallback(void* pri, ArcId id) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  _CommonServerInternalPrinter* e = pS->pCallbackPrinter;
  if (e == nullptr) return 1;
  // The array grows by 100 ids when full. A new entry has 0 used of 0, so the first id makes room
  // for 100 and the 101st raises that to 200.
  if (e->NumIds == e->Num_Alloc) {
    auto* grown = static_cast<ArcId*>(std::realloc(e->pIds, sizeof(ArcId) * (e->Num_Alloc + 100)));
    // A failed realloc leaves the old block valid, so pIds and both counts stay as they are and
    // only this id is dropped.
    if (grown == nullptr) return 1;
    e->pIds = grown;
    e->Num_Alloc += 100;
  }
  e->pIds[e->NumIds++] = id;
  return 1;
}

// Copies just the fields the caller supplied: a null pointer or an unaccepted type leaves what p
// already holds.
void FillPrinter(ArcPrinter* p, const CsvPrinterInfo* info) {
  if (info->pName != nullptr) CopyField(p->name, info->pName);
  if (info->pDesc != nullptr) CopyField(p->desc, info->pDesc);
  if (info->pQueue != nullptr) CopyField(p->queue, info->pQueue);
  if (TypeOf(info->Type) != 0) p->type = info->Type;
}

_CommonServerInternalPrinter* FindPid(_CommonServerInternalServer* pS, ArcPid pid) {
  for (auto* e = pS->pPrinterFirst; e != nullptr; e = e->pNext) {
    if (e->pArcPrinter != nullptr && e->pArcPrinter->pid == pid) return e;
  }
  return nullptr;
}

// Picks the application's printer if it is in the list, else the user's. With application pid 7,
// user pid 3 and only 3 listed, the result is printer 3; with neither listed it is null. The
// printer list must have been retrieved beforehand, since nothing is queried here.
CsvPrinter* DefaultPrinter(_CommonServerInternalServer* pS, const ArcAppl* appl,
                           const ArcUser* user) {
  if (pS == nullptr) return nullptr;
  _CommonServerInternalPrinter* e = appl != nullptr ? FindPid(pS, appl->pid) : nullptr;
  if (e == nullptr && user != nullptr) e = FindPid(pS, user->pid);
  return e != nullptr ? &e->UserPrinter : nullptr;
}

}  // namespace

CsvRtn CsvRetrievePrinters(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // A full list is fetched once and then reused until CsvDestroyPrintersList clears the flag.
  if (pS == nullptr || pS->PrintersRetrieved) return rtn;
  // Entries of a document's list are borrowed and must not be mixed with the owned ones the query
  // is about to add.
  if (pS->PrinterListBuiltForDoc) CsvDestroyPrintersList(pCsvServer);
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterQuery(&pS->Server, PrinterCallback),
                            ACTIVITY_PRINTER_QUERY);
  if (rtn.RC == CSV_RC_OKAY) pS->PrintersRetrieved = 1;
  return rtn;
}

// Replaces the current list with the printers of the server that owns the application group. No
// printer query is sent: the entries come from that server's prt_list.
CsvRtn CsvRetrievePrintersForHitOrDoc(CsvServer* pCsvServer, void* pHitOrDoc,
                                      CsvBool HitOrDocIsHit) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // Asked once per session. If it fails, the function returns before the current list has been
  // touched.
  if (!pS->SpecialGroupsRetrieved) {
    rtn = CsConvertReturnCode(pS, ArcCS_GroupQuerySpecial(&pS->Server), ACTIVITY_GROUP_QUERY);
    if (rtn.RC != CSV_RC_OKAY) return rtn;
    pS->SpecialGroupsRetrieved = 1;
  }
  // The old list must go before the flag below is set, because DeletePrinter reads that flag to
  // decide whether to free each record. Set too early, it would leave owned records unfreed.
  CsvDestroyPrintersList(pCsvServer);
  const ArcApplGroup* ag = nullptr;
  // The flag alone tells what the untyped pointer is, so a wrong value would read a hit as a
  // document or the reverse.
  if (HitOrDocIsHit) {
    if (auto* h = Priv(static_cast<CsvHit*>(pHitOrDoc)); h != nullptr) ag = h->pApplGroup;
  } else if (auto* d = Priv(static_cast<CsvDoc*>(pHitOrDoc)); d != nullptr) {
    ag = d->pApplGroup;
  }
  pS->PrinterListBuiltForDoc = 1;
  for (ArcPrinterList* p = vek::com::OwningServer(pS, ag)->prt_list; p != nullptr; p = p->next) {
    Append(pS, p->prt);
  }
  return rtn;
}

// Empties the list from its tail, calling the destruct exit for each entry. The flags are cleared
// last because the deletions still depend on PrinterListBuiltForDoc.
void CsvDestroyPrintersList(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pPrinterLast != nullptr) DeletePrinter(pS, pS->pPrinterLast);
  pS->PrintersRetrieved = 0;
  pS->PrinterListBuiltForDoc = 0;
}

CsvNum CsvGetNumPrinters(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr ? 0 : pS->NumPrinters;
}
CsvPrinter* CsvGetFirstPrinter(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr || pS->pPrinterFirst == nullptr ? nullptr : &pS->pPrinterFirst->UserPrinter;
}
CsvPrinter* CsvGetLastPrinter(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr || pS->pPrinterLast == nullptr ? nullptr : &pS->pPrinterLast->UserPrinter;
}
// Returns null at the end of the list as well as for a null printer, so a loop can stop on null
// alone.
CsvPrinter* CsvGetNextPrinter(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr || e->pNext == nullptr ? nullptr : &e->pNext->UserPrinter;
}
CsvPrinter* CsvGetPrevPrinter(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr || e->pPrev == nullptr ? nullptr : &e->pPrev->UserPrinter;
}
char* CsvGetPrinterDesc(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr ? nullptr : e->pArcPrinter->desc;
}
ArcPid CsvGetPrinterPID(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr ? 0 : e->pArcPrinter->pid;
}
char* CsvGetPrinterUpdateUserid(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr ? nullptr : e->pArcPrinter->upd_userid;
}
ArcDateType CsvGetPrinterUpdateDate(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr ? 0 : e->pArcPrinter->upd_date;
}
// The pointers handed out lead into the entry's own record. They last only until the printer is
// updated, refreshed or deleted, or the list is destroyed.
void CsvRetrievePrinterInfo(CsvPrinter* pCsvPrinter, CsvPrinterInfo* pCsvPrinterInfo) {
  auto* e = Priv(pCsvPrinter);
  if (e == nullptr || pCsvPrinterInfo == nullptr) return;
  pCsvPrinterInfo->pName = e->pArcPrinter->name;
  pCsvPrinterInfo->pDesc = e->pArcPrinter->desc;
  pCsvPrinterInfo->pQueue = e->pArcPrinter->queue;
  // Type is left untouched when the record holds no accepted letter, so a caller who needs to
  // notice that presets it.
  if (TypeOf(e->pArcPrinter->type) != 0) pCsvPrinterInfo->Type = e->pArcPrinter->type;
}
ArcPid CsGetPrinterPID(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr || e->pArcPrinter == nullptr ? 0 : e->pArcPrinter->pid;
}

// Searches the list of the document's own session, with that session's user as the fallback.
CsvPrinter* CsvGetDefaultPrinterForDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return nullptr;
  return DefaultPrinter(d->pServer, d->pAppl, d->pServer != nullptr ? &d->pServer->User : nullptr);
}
CsvPrinter* CsvGetDefaultPrinterForHit(CsvServer* pCsvServer, CsvHit* pCsvHit) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalHit* h = Priv(pCsvHit);
  return DefaultPrinter(pS, h != nullptr ? h->pAppl : nullptr, pS != nullptr ? &pS->User : nullptr);
}

// Adds the printer on the server first and lists it only after success.
CsvRtn CsvPrinterAdd(CsvServer* pCsvServer, CsvPrinterInfo* pCsvPrinterInfo) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pCsvPrinterInfo == nullptr) return rtn;
  ArcPrinter p{};
  FillPrinter(&p, pCsvPrinterInfo);
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterAdd(&pS->Server, &p), ACTIVITY_PRINTER_ADD);
  if (rtn.RC == CSV_RC_OKAY) {
    // p lives on the stack, so the list needs a heap copy. It is made after the call so that it
    // holds p as the call left it.
    ArcPrinter* copy = CopyPrinter(p);
    // Without memory for the copy or the entry the result is still success: the server has the
    // printer, only the list lacks it.
    if (copy != nullptr && Append(pS, copy) == nullptr) ArcCS_PrinterFree(copy);
  }
  return rtn;
}

CsvRtn CsvPrinterUpdate(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter,
                        CsvPrinterInfo* pCsvPrinterInfo) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  auto* e = Priv(pCsvPrinter);
  if (pS == nullptr || e == nullptr || pCsvPrinterInfo == nullptr) return rtn;
  ArcPrinter p{};
  // The pid ties the request to the existing printer; the info structure carries none.
  p.pid = e->pArcPrinter->pid;
  FillPrinter(&p, pCsvPrinterInfo);
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterUpdate(&pS->Server, &p), ACTIVITY_PRINTER_UPDATE);
  if (rtn.RC == CSV_RC_OKAY) {
    // Same ownership rule as in LatestPrinterCallback: a borrowed record is overwritten, an owned
    // one replaced.
    if (pS->PrinterListBuiltForDoc) {
      *e->pArcPrinter = p;
    } else if (ArcPrinter* copy = CopyPrinter(p); copy != nullptr) {
      ArcCS_PrinterFree(e->pArcPrinter);
      e->pArcPrinter = copy;
    }
    e->UserPrinter.pName = e->pArcPrinter->name;
    e->UserPrinter.Type = TypeOf(e->pArcPrinter->type);
  }
  return rtn;
}

CsvRtn CsvPrinterDelete(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  auto* e = Priv(pCsvPrinter);
  if (pS == nullptr || e == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterDelete(&pS->Server, e->pArcPrinter),
                            ACTIVITY_PRINTER_DELETE);
  // The entry goes only once the server has deleted the printer. After a failure pCsvPrinter
  // remains valid and listed.
  if (rtn.RC == CSV_RC_OKAY) DeletePrinter(pS, e);
  return rtn;
}

// Runs the ordinary printer query over all printers and lets the callback pick out the one with
// the matching pid. If none matches, the entry keeps its old details.
CsvRtn CsvGetLatestPrinterInfo(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || Priv(pCsvPrinter) == nullptr) return rtn;
  // The callback receives only the session, so the entry to refresh travels in pCallbackPrinter,
  // which is cleared once the query ends.
  pS->pCallbackPrinter = Priv(pCsvPrinter);
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterQuery(&pS->Server, LatestPrinterCallback),
                            ACTIVITY_PRINTER_QUERY);
  pS->pCallbackPrinter = nullptr;
  return rtn;
}

// Collects the ids into the entry's own array through PrinterIdCallback, which appends to whatever
// the array holds. CsvIdsPrinterFree empties it.
CsvRtn CsvRetrieveIdsPrinter(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  auto* e = Priv(pCsvPrinter);
  if (pS == nullptr || e == nullptr) return rtn;
  pS->pCallbackPrinter = e;
  rtn =
      CsConvertReturnCode(pS, ArcCS_PrinterIdQuery(&pS->Server, e->pArcPrinter, PrinterIdCallback),
                          ACTIVITY_PRINTER_QUERY);
  pS->pCallbackPrinter = nullptr;
  return rtn;
}
CsvNum CsvGetNumIdsPrinter(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr ? 0 : e->NumIds;
}
// Valid indexes run from 0 to NumIds - 1; anything else gives 0, as does a null printer.
ArcId CsvGetIdPrinter(CsvPrinter* pCsvPrinter, CsvNum idx) {
  auto* e = Priv(pCsvPrinter);
  return e == nullptr || idx < 0 || idx >= e->NumIds ? 0 : e->pIds[idx];
}
void CsvIdsPrinterFree(CsvPrinter* pCsvPrinter) {
  auto* e = Priv(pCsvPrinter);
  if (e == nullptr) return;
  std::free(e->pIds);
  // Pointer and counts are reset together, so the next retrieval starts from an empty array and
  // DeletePrinter does not free the block twice.
  e->pIds = nullptr;
  e->NumIds = 0;
  e->Num_Alloc = 0;
}

namespace {
// Shared body of adding and deleting an id. A user takes precedence: the group is looked at only
// when no usable user was given.
CsvRtn IdPrinter(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter, CsvUser* user, CsvGroup* group,
                 bool add) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  auto* e = Priv(pCsvPrinter);
  if (pS == nullptr || e == nullptr) return rtn;
  ArcUser nobody{};
  ArcUser* u = nullptr;
  ArcGroup* g = nullptr;
  if (user != nullptr && user->Reserved != nullptr) {
    u = static_cast<_CommonServerInternalUser*>(user->Reserved)->pArcUser;
  } else if (group != nullptr && group->Reserved != nullptr) {
    g = static_cast<_CommonServerInternalGroup*>(group->Reserved)->pArcGroup;
  }
  // With neither user nor group the call gets a zeroed user record in place of two null pointers.
  if (u == nullptr && g == nullptr) u = &nobody;
  const ArcCS rc = add ? ArcCS_PrinterIdAdd(&pS->Server, e->pArcPrinter, u, g)
                       : ArcCS_PrinterIdDelete(&pS->Server, e->pArcPrinter, u, g);
  return CsConvertReturnCode(pS, rc, add ? ACTIVITY_PRINTER_ADD : ACTIVITY_PRINTER_DELETE);
}
}  // namespace

CsvRtn CsvIdPrinterAdd(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter, CsvUser* pCsvUser,
                       CsvGroup* pCsvGroup) {
  return IdPrinter(pCsvServer, pCsvPrinter, pCsvUser, pCsvGroup, true);
}
CsvRtn CsvIdPrinterDelete(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter, CsvUser* pCsvUser,
                          CsvGroup* pCsvGroup) {
  return IdPrinter(pCsvServer, pCsvPrinter, pCsvUser, pCsvGroup, false);
}
