// The frame of every request on a network server record: the busy guard, opening the
// connection, the request record with its acknowledgement windows and compression, the
// reading of responses, the cancel exchange, and closing the connection.
//
// Locking. The record's `active` word is the busy guard: taken with one atomic
// compare-and-swap before anything of the record is touched, and given back as the very
// last step, after the connection is closed, so that no second request can start while the
// first still uses or tears down the connection. The connection mutex guards only what
// ArcXPORT_ClientCancel reaches from another thread (the stream, the bound table, the
// connection handle); it is never held across a blocking send or receive, nor across a
// call that pumps the caller's message handler, since that handler may itself cancel. What
// a cancel does to the running request (the first one stops its transfer, a further one
// ends its cancel exchange) is decided under the list of running requests (CancelWait).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "arccs.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "client/client_internal.h"

namespace vek::client {

// How long the cancel exchange waits for the server's answer to the cancel. The cancelled
// connection is closed anyway: a server that stays silent loses nothing when the wait is
// cut, and the caller gets its request back.
inline constexpr std::chrono::seconds kCancelAnswerWait{ARCXPORT_CANCEL_ANSWER_WAIT};

// The cancel state of one running request, from its start to the close of its connection.
//
// What the socket layer's cancel counter means (counted on the handle): a transfer that
// noted 0 or 1 stops at its next idle second once the counter is not 0, one that noted 2
// or more waits on and stops only when the counter rises during the round. So every cancel
// that reaches the request before its cancel exchange raises the counter once in all (two
// cancels at once are one cancel: a second raise would let the request's next receive wait
// for the server forever); the exchange brings it to 2, so that its own transfers wait for
// the answer; a further cancel raises it again and ends that wait at its next idle second.
//
// While the exchange and the close after it run, the connection's message handler is Pump,
// which runs the caller's handler as before and, once the wait is over (the time is up, the
// session delivered a further cancel, or a cancel came while the connection closes), raises
// the counter at every idle moment, so the transfer or close-wait under way stops at its
// next idle second.
struct CancelWait {
  explicit CancelWait(ArcServer* s) : srvr(s) {}
  CancelWait(const CancelWait&) = delete;
  CancelWait& operator=(const CancelWait&) = delete;

  ArcServer* srvr;
  // The message handler that runs Pump for this request (RequestEntry); set before the
  // request starts.
  ArcMsgHandler pump = nullptr;
  size_t pump_slot = SIZE_MAX;
  // The running request's thread only.
  ArcMsgHandler caller = nullptr;
  ArcComFuncs* funcs = nullptr;
  ArcComHandle handle = nullptr;
  std::chrono::steady_clock::time_point deadline{};
  bool active = false;  // Pump is the handle's message handler
  // While the connection opens: where the socket layer publishes the handle it connects,
  // for Pump to cancel it on this thread.
  ArcComHandle* connecting = nullptr;
  bool bounded = false;  // the exchange's deadline applies
  bool over = false;
  // Under requests_mutex (ArcXPORT_ClientCancel runs on other threads).
  int raised = 0;              // raises of the handle's counter by this request's cancels
  bool exchange = false;       // the cancel record goes out: a cancel now is a further one
  bool delivery_owed = false;  // the exchange began on the bit before its cancel arrived
  bool closing = false;        // the connection closes: any cancel ends the close-wait
  bool ended = false;          // the connection is kept: a cancel now finds no request
  bool opening = false;        // the connection opens: a cancel ends the connect's wait
  // Set under requests_mutex, read by Pump.
  std::atomic<bool> cut{false};
};

namespace {

// The running requests of all server records, which ArcXPORT_ClientCancel looks up to
// tell a first cancel from a further one. Guards the list and the fields of CancelWait
// marked as under it; taken inside the connection mutex, never around a blocking call.
std::mutex requests_mutex;
std::vector<CancelWait*> requests;

CancelWait* FindRequest(const ArcServer* srvr) {
  for (CancelWait* w : requests) {
    if (w->srvr == srvr) return w;
  }
  return nullptr;
}

// What one ArcXPORT_ClientCancel does to the request running on `srvr`; `h` is the
// connection's handle as the cancel found it under the connection mutex (null while the
// connection opens or closes), `funcs` its table. A cancel that finds no request, or one
// whose connection is kept, has no transfer to stop.
void DeliverCancel(const ArcServer* srvr, ArcComFuncs* funcs, ArcComHandle h) {
  const std::lock_guard lock(requests_mutex);
  CancelWait* w = FindRequest(srvr);
  if (w == nullptr || w->ended) return;
  const bool reach = funcs != nullptr && h != nullptr;
  if (w->closing) {
    w->cut = true;
  } else if (!w->exchange) {
    // The handle being connected is out of this thread's reach: Pump cancels it on the
    // connecting thread.
    if (w->opening) w->cut = true;
    // The first cancel stops the transfer under way; those that come with it add nothing.
    if (w->raised == 0 && reach) {
      funcs->cancel(h);
      w->raised = 1;
    }
    w->delivery_owed = false;
  } else if (w->delivery_owed) {
    w->delivery_owed = false;  // the cancel the exchange answers, arriving late
  } else {
    // A further cancel: the rise ends the exchange's transfer at its next idle second.
    if (reach) funcs->cancel(h);
    w->cut = true;
  }
}

// The wait of the request running on this thread (the socket layer calls the message
// handler on the thread of the transfer). Saved and restored around each request, since the
// caller's handler may itself run a request on another record.
thread_local CancelWait* t_cancel_wait = nullptr;

// The message handler of a request's connection while the driver pumps it, run on the
// request's own thread.
int PumpOn(CancelWait* w) {
  if (w->caller != nullptr) {
    if (const int busy = w->caller(); busy != 0) return busy;
  }
  if (w->connecting != nullptr) {
    // The connect's wait ends at this idle second once the request is cancelled.
    const ArcConnectFlags1 flags1 =
        std::atomic_ref<ArcConnectFlags1>(w->srvr->con_info.flags1).load();
    if (*w->connecting != nullptr && (w->cut.load() || (flags1 & SRVR_FLAGS_CANCEL) != 0)) {
      w->funcs->cancel(*w->connecting);
    }
    return 0;
  }
  if (!w->active) return 0;
  if (!w->over) {
    const ArcConnectFlags1 flags1 =
        std::atomic_ref<ArcConnectFlags1>(w->srvr->con_info.flags1).load();
    w->over = w->cut.load() || (w->bounded && std::chrono::steady_clock::now() >= w->deadline) ||
              (w->closing && (flags1 & SRVR_FLAGS_CANCEL) != 0);
  }
  if (w->over) w->funcs->cancel(w->handle);
  return 0;
}

// The handlers the driver hands on as the connection's message handler: each is bound to one
// running request through its slot, so that a call from another thread (a loaded
// communication library may pump from a thread of its own, where t_cancel_wait is not the
// request's) still runs the caller's handler. The rest of the wait belongs to the request's
// thread, which also pumps at its next transfer. Slots are claimed and released under
// requests_mutex; the caller's handler is kept in the slot, as a function it outlives the
// request.
struct PumpSlot {
  std::atomic<CancelWait*> wait{nullptr};
  std::atomic<ArcMsgHandler> caller{nullptr};
};
constexpr size_t kPumpSlots = 64;
std::array<PumpSlot, kPumpSlots> pump_slots;

template <size_t I>
int PumpAt() {
  CancelWait* w = t_cancel_wait;
  if (w != nullptr && w == pump_slots[I].wait.load()) return PumpOn(w);
  const ArcMsgHandler caller = pump_slots[I].caller.load();
  return caller != nullptr ? caller() : 0;
}

template <size_t... I>
constexpr std::array<ArcMsgHandler, sizeof...(I)> PumpEntries(std::index_sequence<I...>) {
  return {&PumpAt<I>...};
}
constexpr std::array<ArcMsgHandler, kPumpSlots> kPumpEntries =
    PumpEntries(std::make_index_sequence<kPumpSlots>{});

// The handler of a request that found every slot taken: it serves the request's own thread
// only.
int Pump() {
  CancelWait* w = t_cancel_wait;
  return w != nullptr ? PumpOn(w) : 0;
}

// Makes `w` findable by ArcXPORT_ClientCancel for the length of the scope, and gives it its
// message handler.
class RequestEntry {
 public:
  explicit RequestEntry(CancelWait* w) : w_(w) {
    const std::lock_guard lock(requests_mutex);
    requests.push_back(w_);
    w_->pump = Pump;
    for (size_t i = 0; i < kPumpSlots; ++i) {
      if (pump_slots[i].wait.load() == nullptr) {
        pump_slots[i].caller = w_->srvr->msg_hndlr;
        pump_slots[i].wait = w_;
        w_->pump = kPumpEntries[i];
        w_->pump_slot = i;
        break;
      }
    }
  }
  ~RequestEntry() {
    const std::lock_guard lock(requests_mutex);
    std::erase(requests, w_);
    if (w_->pump_slot < kPumpSlots) {
      pump_slots[w_->pump_slot].wait = nullptr;
      pump_slots[w_->pump_slot].caller = nullptr;
    }
  }
  RequestEntry(const RequestEntry&) = delete;
  RequestEntry& operator=(const RequestEntry&) = delete;

 private:
  CancelWait* w_;
};

// Makes Pump the message handler of the connection's handle `h` (the caller holds the
// connection mutex, or the handle is the running request's own).
void InstallPump(CancelWait* w, ArcComFuncs* funcs, ArcComHandle h, ArcConnectFlags1 flags1,
                 ArcConnectFlags2 flags2) {
  w->caller = w->srvr->msg_hndlr;
  w->funcs = funcs;
  w->handle = h;
  w->active = true;
  funcs->flags(h, flags1, flags2, w->pump);
}

// Makes `w` the running request's wait for the length of the scope.
class CancelWaitScope {
 public:
  explicit CancelWaitScope(CancelWait* w) : saved_(t_cancel_wait) { t_cancel_wait = w; }
  ~CancelWaitScope() { t_cancel_wait = saved_; }
  CancelWaitScope(const CancelWaitScope&) = delete;
  CancelWaitScope& operator=(const CancelWaitScope&) = delete;

 private:
  CancelWait* saved_;
};

// Ends the cancel exchange's wait: the close that follows does not wait for a silent server.
class EndOfCancelExchange {
 public:
  explicit EndOfCancelExchange(CancelWait* w) : w_(w) {}
  ~EndOfCancelExchange() {
    if (w_ != nullptr) w_->over = true;
  }
  EndOfCancelExchange(const EndOfCancelExchange&) = delete;
  EndOfCancelExchange& operator=(const EndOfCancelExchange&) = delete;

 private:
  CancelWait* w_;
};

ArcConnectNetwork& Net(ArcServer* srvr) { return srvr->con_info.u.net; }

std::atomic_ref<ArcConnectFlags1> Flags1(ArcServer* srvr) {
  return std::atomic_ref<ArcConnectFlags1>(srvr->con_info.flags1);
}

std::atomic_ref<ArcOSMutex> MutexWord(ArcServer* srvr) {
  return std::atomic_ref<ArcOSMutex>(Net(srvr).cancel_mutex);
}

// Cancels between finding a record's mutex and releasing it, over all records. The
// record's own delivery mark is one bit, which the first of two cancels delivered at once
// would clear while the second still uses the mutex; this count covers both.
std::atomic<int> cancels_in_flight{0};

// A cancel being delivered may still hold the mutex it found; the mutex is destroyed only
// after it is done.
void DestroyMutexAfterCancel(ArcServer* srvr, ArcOSMutex m) {
  while ((Flags1(srvr).load() & SRVR_FLAGS_CANCEL_DELIVERY) != 0 || cancels_in_flight.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ArcOS_DestroyMutex(m);
}

bool Cancelled(ArcServer* srvr) { return ArcCS_IsCancelled(srvr) != 0; }

// Frees the connection's stream; `created` and `bound` say how far it was set up.
void DropStream(ArcXDR* xdrs, ArcIconvCP cp, bool created, bool bound) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (bound) ArcXPORTP_TermFunc(&x->funcs);
  if (created) ArcXPORTP_XDRDestroy(xdrs, cp);
  ArcXPORTP_XDRFree(xdrs);
}

// Opens the record's connection: the stream, the mutex, the table and the socket.
ArcCS OpenConnection(ArcServer* srvr, CancelWait* w) {
  ArcConnectNetwork& net = Net(srvr);
  ArcXDR* xdrs = ArcXPORTP_XDRAllocate();
  if (xdrs == nullptr) return ARCCS_MEMORY;
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  // Without a mutex the driver works unlocked (the operating-system layer had none).
  ArcOSMutex m = ArcOS_CreateMutex();
  const ArcIconvCP cp = srvr->os_clnt.cp;

  {
    const vek::os::MutexLock lock(m);
    MutexWord(srvr).store(m);
    net.pri_clnt = xdrs;
  }
  // A cancel asked for before anything is set up wins over a failure to set up. The test
  // runs outside the mutex: it pumps the caller's message handler, which may cancel and
  // would then wait for the mutex this thread holds.
  bool created = false;
  bool bound = false;
  ArcCS rc = Cancelled(srvr) ? ARCCS_CANCEL : ARCCS_OKAY;
  if (rc == ARCCS_OKAY) {
    const vek::os::MutexLock lock(m);
    if (ArcXPORTP_XDRCreate(xdrs, srvr->iconv_startup_hndl, cp, ARCXPORT_NETWORK_CP) == 0) {
      rc = ARCCS_CONVERTER;
    } else {
      created = true;
      rc = ArcXPORTP_InitFunc(&srvr->con_info, &x->funcs, 0);
      bound = rc == ARCCS_OKAY;
    }
  }

  if (rc == ARCCS_OKAY) {
    // The handle is published to other threads only once it is connected. Meanwhile the
    // connect waits in idle seconds that run Pump on this thread, which runs the caller's
    // handler and cancels the connect once the request is cancelled; the checks below
    // catch a cancel that comes with the connect's end.
    ArcComHandle h = nullptr;
    w->caller = srvr->msg_hndlr;
    w->funcs = &x->funcs;
    w->connecting = &h;
    {
      const std::lock_guard requests_lock(requests_mutex);
      w->opening = true;
    }
    rc = x->funcs.clnt_connect(&h, &srvr->con_info, w->pump);
    w->connecting = nullptr;
    bool cut = false;
    {
      const std::lock_guard requests_lock(requests_mutex);
      w->opening = false;
      cut = w->cut.load();
    }
    if (rc != ARCCS_OKAY && (cut || Cancelled(srvr))) rc = ARCCS_CANCEL;
    if (rc == ARCCS_OKAY && (cut || Cancelled(srvr))) {
      // A cancelled connection does not wait for the server's close.
      x->funcs.cancel(h);
      x->funcs.clnt_disconnect(h);
      h = nullptr;
      rc = ARCCS_CANCEL;
    }
    const vek::os::MutexLock lock(m);
    x->com_pri = h;
  }
  if (rc == ARCCS_OKAY) return ARCCS_OKAY;

  {
    const vek::os::MutexLock lock(m);
    MutexWord(srvr).store(nullptr);
    net.pri_clnt = nullptr;
  }
  DropStream(xdrs, cp, created, bound);
  DestroyMutexAfterCancel(srvr, m);
  return rc;
}

// Closes the record's connection. Returns the disconnect's code. The wait for the server's
// close pumps the caller's handler through Pump, so a cancel meanwhile (from the handler
// too) ends it at its next idle second.
ArcCS CloseConnection(ArcServer* srvr, CancelWait* w) {
  ArcConnectNetwork& net = Net(srvr);
  ArcXDR* xdrs = net.pri_clnt;
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  ArcOSMutex m = MutexWord(srvr).load();
  ArcComHandle h = nullptr;
  {
    const std::lock_guard lock(requests_mutex);
    w->closing = true;
  }
  {
    const vek::os::MutexLock lock(m);
    // From here a cancel finds no mutex and no handle; one that found the mutex already
    // is waited for below.
    MutexWord(srvr).store(nullptr);
    h = x->com_pri;
    x->com_pri = nullptr;
    if (h != nullptr && !w->active) {
      InstallPump(w, &x->funcs, h, Flags1(srvr).load(), srvr->con_info.flags2);
    }
  }
  // Outside the mutex: the close-wait pumps the caller's handler, which may cancel.
  ArcCS rc = x->funcs.clnt_disconnect(h);
  {
    const vek::os::MutexLock lock(m);
    ArcXPORTP_TermFunc(&x->funcs);
    if (ArcXPORTP_XDRDestroy(xdrs, srvr->os_clnt.cp) == 0 && rc == ARCCS_OKAY) {
      rc = ARCCS_CONVERTER;
    }
    net.pri_clnt = nullptr;
    ArcXPORTP_XDRFree(xdrs);
  }
  DestroyMutexAfterCancel(srvr, m);
  return rc;
}

bool IsUpload(ArcXPortFunc f) {
  return f == XPORT_DOC_ADD || f == XPORT_SM_STORE || f == XPORT_SYSLOG_ADD ||
         f == XPORT_DOC_ADD1 || f == XPORT_DOC_ADD2;
}

// The acknowledgement windows of a request code.
void Windows(ArcXPortFunc f, bool compress, ArcXPortAck* req_ack, ArcXPortAck* resp_ack) {
  *req_ack = 0;
  *resp_ack = 0;
  switch (f) {
    case XPORT_DOC_ADD:
    case XPORT_SM_STORE:
    case XPORT_SYSLOG_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
      *req_ack = 2;
      break;
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2:
      *resp_ack = 25;
      break;
    case XPORT_DOC_GET:
    case XPORT_RES_GET:
    case XPORT_SM_RETRIEVE:
    case XPORT_DOC_GET1:
    case XPORT_FILE_GET:
      *resp_ack = 2;
      break;
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PRINT:
    case XPORT_DOC_BULK_PROCESS1:
      *req_ack = compress ? 2500 : 50;
      *resp_ack = 2;
      break;
    case XPORT_DOC_BULK_SEARCH:
      *req_ack = compress ? 2500 : 50;
      *resp_ack = 100;
      break;
    default:
      break;
  }
}

bool HasDocArray(const Call& c) {
  return (c.func == XPORT_DOC_LOAD1) && c.args.parms.DocLoad.doc_array != nullptr;
}

ArcCS Dispatch(Call& c) {
  switch (c.func) {
    case XPORT_DOC_ADD:
    case XPORT_SM_STORE:
    case XPORT_SYSLOG_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
      return RunUpload(c);
    case XPORT_DOC_GET:
    case XPORT_RES_GET:
    case XPORT_SM_RETRIEVE:
    case XPORT_DOC_GET1:
    case XPORT_FILE_GET:
      return RunDownload(c);
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2:
      return RunDocQuery(c);
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PRINT:
    case XPORT_DOC_BULK_PROCESS1:
    case XPORT_DOC_BULK_SEARCH:
      return RunBulk(c);
    case XPORT_SERVER_UNIFIED_LOGIN:
      return RunUnifiedLogon(c);
    default:
      PrepareSimple(c);
      return RunSimple(c);
  }
}

// Sends the cancel request with the next record id and drains the responses up to the one
// that answers it, for at most kCancelAnswerWait or until a further cancel. Always ends the
// request with ARCCS_CANCEL unless the exchange itself fails on the wire (which a cut wait
// is).
ArcCS CancelExchange(Call& c) {
  // The socket layer's cancel counter stays raised on this handle, so a later cancel could
  // no longer interrupt a transfer on it: the connection is not kept.
  c.close = true;
  CancelWait* w = c.cancel_wait;
  if (w == nullptr || w->active) {
    c.x->funcs.cancel(c.x->com_pri);
  } else {
    w->deadline = std::chrono::steady_clock::now() + kCancelAnswerWait;
    w->bounded = true;
    const vek::os::MutexLock lock(MutexWord(c.srvr).load());
    InstallPump(w, &c.x->funcs, c.x->com_pri, Flags1(c.srvr).load(), c.srvr->con_info.flags2);
    // The counter at 2 lets the transfers of the exchange wait through idle seconds. An
    // exchange begun on the cancel bit alone raises for its cancel too, whose delivery is
    // still on its way and is then no further cancel.
    const std::lock_guard requests_lock(requests_mutex);
    w->delivery_owed = w->raised == 0;
    for (; w->raised < 2; ++w->raised) c.x->funcs.cancel(c.x->com_pri);
  }
  if (w != nullptr) {
    // From here a cancel is a further one, also while the cancel record goes out: one that
    // came between the send and this mark would otherwise be lost, and the exchange would
    // wait out its bound.
    const std::lock_guard requests_lock(requests_mutex);
    w->exchange = true;
  }
  const EndOfCancelExchange end(w);
  c.x->out_id += 1;
  ArcXPortRequest cancel{};
  ArcXPORTP_InitRequest(&cancel, 1, nullptr, XPORT_CANCEL, 0, 0, 0);
  if (const ArcCS rc = SendRecord(c, cancel); rc != ARCCS_OKAY) return rc;
  for (;;) {
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    c.xdrs->x_op = ARCXDR_OP_DECODE;
    const bool ok =
        ArcXPORTP_XDRSkipRecord(c.xdrs) != 0 && ArcXPORTP_XDRResponse(c.xdrs, &resp) != 0;
    const ArcXPortFunc func = resp.func;
    ReleaseResponse(c, resp);
    if (!ok) return c.xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
    if (func == XPORT_CANCEL) return ARCCS_CANCEL;
  }
}

// The request on its open connection, up to the close of the connection when it is not
// kept.
ArcCS RunRequest(ArcServer* srvr, ArcXPortFunc func, ArcXPortClientArgs& args, CancelWait* wait) {
  ArcConnectNetwork& net = Net(srvr);
  ArcCS rc = ARCCS_OKAY;
  {
    Call c(srvr, func, args);
    c.cancel_wait = wait;
    c.xdrs = net.pri_clnt;
    c.x = ArcXPORTP_State(c.xdrs);
    const ArcConnectFlags1 flags1 = Flags1(srvr).load();
    c.close = (flags1 & SRVR_FLAGS_CLOSE_AFTER_REQUEST) != 0;

    {
      const vek::os::MutexLock lock(MutexWord(srvr).load());
      c.x->funcs.flags(c.x->com_pri, flags1, srvr->con_info.flags2, srvr->msg_hndlr);
    }

    c.compress = (flags1 & SRVR_FLAGS_VERSION_2208) != 0 &&
                 (flags1 & SRVR_FLAGS_NO_COMPRESS_MISC) == 0 && !IsUpload(func);
    ArcXPORTP_XDRCompression(c.xdrs, c.compress ? 1 : 0);
    ArcXPortAck req_ack = 0;
    ArcXPortAck resp_ack = 0;
    Windows(func, c.compress, &req_ack, &resp_ack);

    c.x->out_id += 1;
    c.sent = ArcXPORTP_AdaptFunc(srvr, func, HasDocArray(c) ? 1 : 0);
    ArcXPORTP_InitRequest(&c.req, 1, func == XPORT_VERSION ? nullptr : srvr, c.sent, req_ack,
                          resp_ack, ARCXPORT_NO_BUF_LIMIT);
    c.req.parms = args.parms;

    rc = Dispatch(c);
    // The driver's copy of the request may hold the logon credentials.
    explicit_bzero(&c.req.parms, sizeof c.req.parms);

    if (Cancelled(srvr)) {
      // The socket layer's cancel counter may stand raised on the handle now, which would
      // cut the next request's transfers short: the connection is not kept.
      rc = ARCCS_CANCEL;
      c.close = true;
    }
    if ((func == XPORT_SERVER_LOGIN && rc != ARCCS_OKAY && rc != ARCCS_PASSWD_CHNG) ||
        ((func == XPORT_VERSION || func == XPORT_SERVER_UNIFIED_LOGIN) && rc != ARCCS_OKAY)) {
      c.close = true;
    }
    {
      const std::lock_guard lock(requests_mutex);
      // A cancel that reached the handle without the cancel bit leaves the counter raised.
      if (wait->raised > 0) c.close = true;
      // A connection that is kept is out of a later cancel's reach until the next request.
      if (!c.close) wait->ended = true;
    }
    if (c.close) {
      const ArcCS close_rc = CloseConnection(srvr, wait);
      if (rc == ARCCS_OKAY) rc = close_rc;
      if (Cancelled(srvr)) rc = ARCCS_CANCEL;
    }
  }
  return rc;
}

}  // namespace

ArcCS WriteFailure(Call& c) {
  c.close = true;
  if (Cancelled(c.srvr)) return ARCCS_CANCEL;
  return c.xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
}

ArcCS Encode(Call& c, ArcXPortRequest& r) {
  c.xdrs->x_op = ARCXDR_OP_ENCODE;
  if (ArcXPORTP_XDRRequest(c.xdrs, &r) == 0) return WriteFailure(c);
  return ARCCS_OKAY;
}

ArcCS EndRecord(Call& c) {
  if (ArcXPORTP_XDREndRecord(c.xdrs) == 0) return WriteFailure(c);
  return ARCCS_OKAY;
}

ArcCS SendRecord(Call& c, ArcXPortRequest& r) {
  ArcXPORTP_XDRNewRecord(c.xdrs, c.x->out_id);
  if (const ArcCS rc = Encode(c, r); rc != ARCCS_OKAY) return rc;
  return EndRecord(c);
}

void ReleaseResponse(Call& c, ArcXPortResponse& resp) {
  if (c.query_row != nullptr &&
      (resp.func == XPORT_DOC_QUERY || resp.func == XPORT_DOC_QUERY1 ||
       resp.func == XPORT_DOC_QUERY2) &&
      resp.parms.DocQuery.doc == c.query_row) {
    resp.parms.DocQuery.doc = nullptr;
  }
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
}

ArcCS ReadResponse(Call& c, ArcXPortResponse& resp) {
  if (Cancelled(c.srvr)) {
    ReleaseResponse(c, resp);
    return CancelExchange(c);
  }
  c.xdrs->x_op = ARCXDR_OP_DECODE;
  // The first response is skipped to (blocks of other records are dropped); later ones are
  // read on, since the server may put several responses into one record.
  bool ok = c.first_read ? ArcXPORTP_XDRSkipRecord(c.xdrs) != 0 : ArcXDR_Reset(c.xdrs) != 0;
  c.first_read = false;
  ok = ok && ArcXPORTP_XDRResponse(c.xdrs, &resp) != 0;
  if (!ok) {
    ReleaseResponse(c, resp);
    if (Cancelled(c.srvr)) return CancelExchange(c);
    // The rest of the response is still on its way: the connection cannot be reused.
    c.close = true;
    return c.xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
  }
  if ((resp.flags & ARCXPORT_RESP_CLOSE) != 0) c.close = true;
  if (Cancelled(c.srvr)) {
    ReleaseResponse(c, resp);
    return CancelExchange(c);
  }
  std::memcpy(c.srvr->srvr_msg, resp.srvr_msg, sizeof c.srvr->srvr_msg);
  c.srvr->srvr_msg[sizeof c.srvr->srvr_msg - 1] = '\0';
  return ARCCS_OKAY;
}

ArcCS AnswerCode(const Call& c, const ArcXPortResponse& resp) {
  return TakesResults(c, resp.rc) && resp.func != c.sent ? ARCCS_FAILED : resp.rc;
}

ArcCS ReadAnswer(Call& c, ArcXPortResponse& resp) {
  if (const ArcCS rc = ReadResponse(c, resp); rc != ARCCS_OKAY) return rc;
  const ArcCS code = AnswerCode(c, resp);
  if (code != ARCCS_OKAY) ReleaseResponse(c, resp);
  return code;
}

bool TakesResults(const Call& c, ArcCS rc) {
  if (rc == ARCCS_OKAY) return true;
  if (rc == ARCCS_PASSWD_CHNG) return c.func == XPORT_SERVER_LOGIN;
  if (rc == ARCCS_PERMISSIONS) return c.func == XPORT_USER_ADD || c.func == XPORT_USER_UPDATE;
  return false;
}

ArcCS CountResponse(Call& c) {
  if (c.req.resp_ack == 0) return ARCCS_OKAY;
  if (++c.responses % c.req.resp_ack != 0) return ARCCS_OKAY;
  // The acknowledgement is a record of its own; the responses after it carry its id.
  c.x->out_id += 1;
  ArcXPortRequest ack{};
  ArcXPORTP_InitRequest(&ack, 1, nullptr, XPORT_ACK, 0, 0, 0);
  return SendRecord(c, ack);
}

ArcCS ReadRequestAck(Call& c) {
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  if (const ArcCS rc = ReadResponse(c, resp); rc != ARCCS_OKAY) return rc;
  const bool ack = resp.rc == ARCCS_OKAY && resp.func == XPORT_ACK;
  ReleaseResponse(c, resp);
  return ack ? ARCCS_OKAY : ARCCS_FAILED;
}

ArcXPortRequest ContinuationRecord(const Call& c) {
  ArcXPortRequest r{};
  ArcXPORTP_InitRequest(&r, 1, nullptr, c.sent, c.req.req_ack, c.req.resp_ack, c.req.resp_buf_size);
  return r;
}

}  // namespace vek::client

using vek::client::Call;

ArcCS ArcXPORT_ClientRequest(ArcServer* srvr, ArcXPortFunc func, ArcXPortClientArgs& args) {
  // A local record has no network part to run on, and a code no codec knows would only be
  // found out half-way through its record.
  if (srvr == nullptr || srvr->con_info.type == ARC_CONNECT_LOCAL || func < 0 ||
      func > XPORT_LAST || func == XPORT_INSTALL || func == XPORT_INSTALL1) {
    return ARCCS_LOGIC_ERROR;
  }
  ArcConnectNetwork& net = srvr->con_info.u.net;
  // Test-and-set: of two requests on one record exactly one gets past here, whether or
  // not a connection is open yet.
  int idle = 0;
  if (!std::atomic_ref<int>(net.active).compare_exchange_strong(idle, 1)) {
    return ARCCS_IN_PROGRESS;
  }
  srvr->srvr_msg[0] = '\0';

  ArcCS rc = ARCCS_OKAY;
  {
    // From here a cancel finds the request, also while it opens the connection.
    vek::client::CancelWait wait(srvr);
    const vek::client::RequestEntry entry(&wait);
    const vek::client::CancelWaitScope wait_scope(&wait);
    if (net.pri_clnt == nullptr) rc = vek::client::OpenConnection(srvr, &wait);
    if (rc == ARCCS_OKAY) rc = vek::client::RunRequest(srvr, func, args, &wait);
  }
  std::atomic_ref<int>(net.active).store(0);
  return rc;
}

void ArcXPORT_ClientCancel(ArcServer* srvr) {
  if (srvr == nullptr) return;
  vek::client::cancels_in_flight.fetch_add(1);
  vek::client::Flags1(srvr).fetch_or(SRVR_FLAGS_CANCEL_DELIVERY);
  {
    const ArcOSMutex m = vek::client::MutexWord(srvr).load();
    const vek::os::MutexLock lock(m);
    // Under the mutex the stream, its table and its handle are those of the running
    // request, or gone.
    ArcComFuncs* funcs = nullptr;
    ArcComHandle h = nullptr;
    if (ArcXportXDR* x = m != nullptr ? ArcXPORTP_State(srvr->con_info.u.net.pri_clnt) : nullptr;
        x != nullptr && x->funcs.cancel != nullptr) {
      funcs = &x->funcs;
      h = x->com_pri;
    }
    vek::client::DeliverCancel(srvr, funcs, h);
  }
  vek::client::Flags1(srvr).fetch_and(~SRVR_FLAGS_CANCEL_DELIVERY);
  vek::client::cancels_in_flight.fetch_sub(1);
}
