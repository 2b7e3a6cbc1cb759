// Cancel of a running request. ArcCS_Cancel is called from another thread (or from the
// message handler) while a request runs, so the cancel bit is set with one atomic
// test-and-set and read as one atomic word.
//
// The client request driver below calls ArcCS_IsCancelled up by name: it pumps the
// caller's message handler and honours a cancel while it waits on the wire.
#include "arccs.h"
#include "arccssm.h"
#include "arcdb.h"
#include "arcxport_client.h"
#include "server_flags.h"

namespace {

using vek::requests::Count;
using vek::requests::CurServer;
using vek::requests::Flags1;
using vek::requests::IsLocal;

void CancelOne(ArcServer* s) {
  // The test and the set are one step: of two cancels only one calls the cancel entries.
  if ((Flags1(s).fetch_or(SRVR_FLAGS_CANCEL) & SRVR_FLAGS_CANCEL) != 0) return;
  if (!IsLocal(s)) {
    ArcXPORT_ClientCancel(s);
    return;
  }
  if (Count(s).load() == 0) return;
  const ArcConnectFlags1 f = Flags1(s).load();
  if ((f & SRVR_FLAGS_SM_STARTED) != 0) ArcCSSM_Cancel(s, 1);
  if ((f & SRVR_FLAGS_DB_STARTED) != 0) ArcDB_Cancel(s, 1);
}

void CancelWithObjectServer(ArcServer* s) {
  CancelOne(s);
  ArcServer* cur = CurServer(s).load();
  if (cur != nullptr && cur != s) CancelOne(cur);
}

}  // namespace

int ArcCS_IsCancelled(ArcServer* srvr) {
  if (srvr == nullptr) return 0;
  // The handler is the caller's yield hook: it runs until it has nothing left to do, or
  // until it (or another thread) has asked for the cancel this loop would otherwise wait out.
  if (srvr->msg_hndlr != nullptr) {
    while ((Flags1(srvr).load() & SRVR_FLAGS_CANCEL) == 0 && srvr->msg_hndlr() != 0) {
    }
  }
  return (Flags1(srvr).load() & SRVR_FLAGS_CANCEL) != 0 ? 1 : 0;
}

void ArcCS_Cancel(ArcServer* srvr) {
  if (srvr == nullptr) return;
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
    CancelWithObjectServer(&m->srvr);
  }
  CancelWithObjectServer(srvr);
}

void ArcCS_CancelClear(ArcServer* srvr) {
  if (srvr == nullptr) return;
  auto clear = [](ArcServer* s) {
    if (IsLocal(s) && Count(s).load() != 0) return;
    Flags1(s).fetch_and(~SRVR_FLAGS_CANCEL);
  };
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) clear(&m->srvr);
  clear(srvr);
}
