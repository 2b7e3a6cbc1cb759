// The cancel test of a running request. ArcCS_Cancel sets the cancel bit from another
// thread (or from the message handler), so the flag word is read atomically.
//
// The client request driver below calls ArcCS_IsCancelled up by name: it pumps the
// caller's message handler and honours a cancel while it waits on the wire.
#include <atomic>

#include "arccs.h"

int ArcCS_IsCancelled(ArcServer* srvr) {
  if (srvr == nullptr) return 0;
  // The handler is the caller's yield hook: it runs until it has nothing left to do.
  if (srvr->msg_hndlr != nullptr) {
    while (srvr->msg_hndlr() != 0) {
    }
  }
  const ArcConnectFlags1 flags1 = std::atomic_ref<ArcConnectFlags1>(srvr->con_info.flags1).load();
  return (flags1 & SRVR_FLAGS_CANCEL) != 0 ? 1 : 0;
}
