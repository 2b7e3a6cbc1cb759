// The served connection: its state record, set-up and take-down over the communication
// table or the caller's own functions, request intake and response sending with the
// acknowledgement windows, and the hand-over of an accepted client to a worker.
#include <cstdlib>
#include <cstring>
#include <new>

#include "arccom.h"
#include "arcreq.h"
#include "arcxdr.h"
#include "arcxport.h"
#include "arcxport_client.h"
#include "arcxport_server.h"
#include "serving_internal.h"

namespace {

// Keeps one ArcXPortPri per served record, reached through the record's network part, and runs
// intake and sending over the transport state inside its stream. A set-up call builds that state
// and stores the pointer last; the matching take-down frees it and clears the pointer, after which
// calls find no state and return early. Requests are decoded into the state, and the serving
// program's own functions are called back to send responses and acknowledgements. Sending and
// receiving share one stream, so each routine sets its direction first. A thread set-up can carry
// a request in progress over to a second server record.
ArcConnectNetworkServer& Net(ArcServer* srvr) { return srvr->con_info.u.local.net; }

ArcXportXDR* Xport(ArcXPortPri* pri) { return ArcXPORTP_State(pri->xdrs); }

// The stream calls report only success or failure; this picks the code. A conversion error
// recorded in the stream gives ARCCS_CONVERTER, and anything else, a null stream included, counts
// as a lost connection.
ArcCS StreamFailure(ArcXDR* xdrs) {
  return xdrs != nullptr && xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
}

// Gives back either a complete state with its stream or null; a half-built one is released here.
ArcXPortPri* alloc_xportpri() {
  auto* pri = new (std::nothrow) ArcXPortPri{};
  if (pri == nullptr) return nullptr;
  pri->xdrs = ArcXPORTP_XDRAllocate();
  if (pri->xdrs == nullptr) {
    delete pri;
    return nullptr;
  }
  return pri;
}

// Releases memory only. Once ArcXPORTP_XDRCreate has succeeded, the caller must run
// ArcXPORTP_XDRDestroy before this.
void free_xportpri(ArcXPortPri* pri) {
  if (pri == nullptr) return;
  ArcXPORTP_XDRFree(pri->xdrs);
  delete pri;
}

void init_xport(ArcXPortPri* pri) {
  // Nonzero means no response record is open, so the next response starts one.
  pri->resp_init = 1;
  pri->resp_skip = -2;
  // These two point into the state itself, so a state must not be copied as a whole: the copy
  // would still point into the original.
  pri->in_req = &pri->req;
  pri->out_resp = &pri->resp;
  pri->active = 0;
  pri->resp_failed = 0;
  pri->srvr_msg[0] = '\0';
}

// Sets the stream's level bits from the transport's peer-level switches.
void LevelsFromSwitches(ArcXDR* xdrs, const ArcXportXDR& x) {
  ArcXDR_SetVersion2114(xdrs, x.mod_2114);
  ArcXDR_SetVersion2208(xdrs, x.mod_2208);
  ArcXDR_SetVersion2209(xdrs, x.mod_2209);
  ArcXDR_SetVersion2210(xdrs, x.mod_2210);
  ArcXDR_SetVersion2219(xdrs, x.mod_2219);
  ArcXDR_SetVersion7100(xdrs, x.mod_7100);
  ArcXDR_SetVersion7110(xdrs, x.mod_7110);
  ArcXDR_SetVersion7112(xdrs, x.mod_7112);
}

// Copies the switches only. The stream has level bits of its own, so LevelsFromSwitches must
// follow for the copied levels to take effect there.
void CopyLevels(ArcXportXDR& to, const ArcXportXDR& from) {
  to.mod_2114 = from.mod_2114;
  to.mod_2208 = from.mod_2208;
  to.mod_2209 = from.mod_2209;
  to.mod_2210 = from.mod_2210;
  to.mod_2219 = from.mod_2219;
  to.mod_7100 = from.mod_7100;
  to.mod_7110 = from.mod_7110;
  to.mod_7112 = from.mod_7112;
}

// The input and output sides of `from` into `to`, buffers copied into storage of `to`'s
// own. Compression handles are never shared: `to` opens its own when its next compressed
// record starts. ARCCS_MEMORY when a buffer cannot be copied, ARCCS_FAILED while a record
// is half expanded or half compressed (it would need the other connection's handle).
ArcCS CopyTransport(ArcXportXDR& to, const ArcXportXDR& from) {
  if (from.in_comp_hndl != nullptr || from.out_comp_hndl != nullptr) return ARCCS_FAILED;
  // Copying the buffers may throw part way and leave `to` mixed, so after a failure the caller has
  // to discard it.
  try {
    to.in_id = from.in_id;
    to.in_done = from.in_done;
    to.in_size = from.in_size;
    to.in_index = from.in_index;
    to.in_is_compressed = from.in_is_compressed;
    to.in_buf = from.in_buf;
    to.in_buf_max = from.in_buf_max;
    to.in_comp_buf = from.in_comp_buf;
    to.in_comp_bytes = from.in_comp_bytes;
    to.in_comp_max = from.in_comp_max;
    to.in_comp_hsize = from.in_comp_hsize;
    to.in_comp_size = from.in_comp_size;
    to.in_comp_index = from.in_comp_index;
    to.in_comp_type = from.in_comp_type;
    to.in_ptr = nullptr;
    // Has to follow the buffer copies, because the offset is applied to the new storage. A pointer
    // 40 bytes into the old input buffer ends 40 bytes into the new one; one that lies in neither
    // buffer stays null.
    if (from.in_ptr != nullptr) {
      // The same place in the new buffers.
      const uint8_t* base = from.in_ptr;
      if (!from.in_buf.empty() && base >= from.in_buf.data() &&
          base < from.in_buf.data() + from.in_buf.size()) {
        to.in_ptr = to.in_buf.data() + (base - from.in_buf.data());
      } else if (!from.in_comp_buf.empty() && base >= from.in_comp_buf.data() &&
                 base < from.in_comp_buf.data() + from.in_comp_buf.size()) {
        to.in_ptr = to.in_comp_buf.data() + (base - from.in_comp_buf.data());
      }
    }
    to.in_flags = from.in_flags;
    to.out_id = from.out_id;
    to.out_size = from.out_size;
    to.out_index = from.out_index;
    to.out_buf_max = from.out_buf_max;
    to.out_buf = from.out_buf;
    to.out_do_compress = from.out_do_compress;
    to.out_comp_bytes = from.out_comp_bytes;
    to.out_comp_index = from.out_comp_index;
    to.out_comp_max = from.out_comp_max;
    to.out_comp_buf = from.out_comp_buf;
    to.out_comp_type = from.out_comp_type;
    // Unlike the input pointer, this always goes to the start of the new buffer, or to null when
    // there is none.
    to.out_ptr = to.out_buf.empty() ? nullptr : to.out_buf.data();
    to.out_flags = from.out_flags;
    to.out_gather = from.out_gather;
  } catch (const std::bad_alloc&) {
    return ARCCS_MEMORY;
  }
  return ARCCS_OKAY;
}

}  // namespace

namespace vek::serving {

// Common decoder of first requests and continuations. `skip` moves on to the next record, while
// without it the stream is reset and reading goes on in the current one. On a failed decode the
// target is left blank with the code XPORT_VERSION.
ArcCS Decode(ArcXPortPri* pri, ArcXPortRequest* target, bool skip, ArcXPortFunc prep_func,
             ArcApplGroup* prep_grp) {
  ArcXportXDR* x = Xport(pri);
  if (x == nullptr) return ARCCS_CONNECT;
  // A cleared record every time: the array decoders trust an array already set, so what a
  // continuation left there must not be read as the next one's.
  ArcXPORTP_InitRequest(target, 1, nullptr, prep_func, 0, 0, 0);
  // Lent to the decoder after the clearing above, which would otherwise wipe it.
  if (prep_grp != nullptr) target->parms.DocBulkProcess.u.Handle.appl_grp = prep_grp;
  pri->xdrs->x_op = ARCXDR_OP_DECODE;
  bool ok = true;
  if (skip) {
    // Counts records, not continuations, so the id moves only when a new record is begun.
    x->out_id += 1;
    ok = ArcXPORTP_XDRSkipRecord(pri->xdrs) != 0;
  } else {
    ok = ArcXDR_Reset(pri->xdrs) != 0;
  }
  ok = ok && ArcXPORTP_XDRRequest(pri->xdrs, target) != 0;
  if (ok) return ARCCS_OKAY;
  const ArcCS rc = StreamFailure(pri->xdrs);
  // The kept group is the caller's, not the failed record's.
  if (prep_grp != nullptr && target->parms.DocBulkProcess.u.Handle.appl_grp == prep_grp) {
    target->parms.DocBulkProcess.u.Handle.appl_grp = nullptr;
  }
  ArcXDR_Free(ArcXPORTP_XDRRequest, target);
  // Blanked after the free, so a later ArcXPORT_RequestFree on the same record does not walk
  // released pointers.
  ArcXPORTP_InitRequest(target, 1, nullptr, XPORT_VERSION, 0, 0, 0);
  return rc;
}

}  // namespace vek::serving

namespace {

// Calls one of the serving program's functions with the server record's own pri_cb in
// place, as the callbacks expect it.
ArcCS CallProgram(ArcXPortPri* pri, ArcXPortServerFunc f) {
  // A function the program did not supply counts as success, which makes these callbacks optional.
  if (f == nullptr) return ARCCS_OKAY;
  void* saved = nullptr;
  if (pri->srvr != nullptr) {
    saved = pri->srvr->pri_cb;
    pri->srvr->pri_cb = pri->pri_cb;
  }
  const ArcCS rc = f(pri->cb_arg);
  // Put back whatever the function returned, so the caller's own value is in force again
  // afterwards.
  if (pri->srvr != nullptr) pri->srvr->pri_cb = saved;
  return rc;
}

}  // namespace

ArcXPortPri* ArcXPORTP_ServerState(const ArcServer* srvr) {
  // The local part of the connection data is only meaningful for a local record, so the type is
  // tested before the pointer is read. Null means no state has been set up.
  if (srvr == nullptr || srvr->con_info.type != ARC_CONNECT_LOCAL) return nullptr;
  return static_cast<ArcXPortPri*>(srvr->con_info.u.local.net.pri_srvr);
}

// ---- Set-up and take-down ----------------------------------------------------------------

ArcCS ArcXPORT_ServerInit(ArcServer* srvr, ArcXPortId id, int sock) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortPri* pri = alloc_xportpri();
  if (pri == nullptr) return ARCCS_MEMORY;
  ArcXportXDR* x = Xport(pri);
  // From here each failure undoes just the steps that have succeeded, in reverse order, and leaves
  // the server record without the new state.
  ArcCS rc = ArcXPORTP_InitFunc(&srvr->con_info, &x->funcs, 1);
  if (rc != ARCCS_OKAY) {
    free_xportpri(pri);
    return rc;
  }
  if (ArcXPORTP_XDRCreate(pri->xdrs, srvr->iconv_startup_hndl, srvr->os_srvr.cp,
                          ARCXPORT_NETWORK_CP) == 0) {
    ArcXPORTP_TermFunc(&x->funcs);
    free_xportpri(pri);
    return ARCCS_CONVERTER;
  }
  // Id 0 opens the server's own end. Another id adopts the given socket and starts both directions
  // at that id; the final 0 passes the socket in, where ArcXPORT_ServerThreadInit uses 1 to read
  // it out.
  if (id == 0) {
    rc = x->funcs.srvr_init(&x->com_pri, &srvr->con_info);
  } else {
    x->in_id = id;
    x->out_id = id;
    rc = x->funcs.info(&x->com_pri, &sock, nullptr, 0);
  }
  if (rc != ARCCS_OKAY) {
    ArcXPORTP_XDRDestroy(pri->xdrs, srvr->os_srvr.cp);
    ArcXPORTP_TermFunc(&x->funcs);
    free_xportpri(pri);
    return rc;
  }
  init_xport(pri);
  pri->srvr = srvr;
  Net(srvr).pri_srvr = pri;
  return ARCCS_OKAY;
}

// The transport's result is returned, but the release goes on even when it failed. The transport
// must end first, while its function table and handle still exist. A second call finds no state
// and returns okay.
ArcCS ArcXPORT_ServerTerm(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_OKAY;
  ArcXportXDR* x = Xport(pri);
  const ArcCS rc = x->funcs.srvr_term != nullptr ? x->funcs.srvr_term(x->com_pri) : ARCCS_OKAY;
  ArcXPORTP_XDRDestroy(pri->xdrs, srvr->os_srvr.cp);
  ArcXPORTP_TermFunc(&x->funcs);
  free_xportpri(pri);
  Net(srvr).pri_srvr = nullptr;
  return rc;
}

ArcCS ArcXPORT_ServerSpecialInit(ArcServer* srvr, ArcComHandle com_pri, ArcXPortId id,
                                 ArcComRecv com_recv, ArcComSend com_send) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortPri* pri = alloc_xportpri();
  if (pri == nullptr) return ARCCS_MEMORY;
  // Both sides use the server's own code page here, unlike ArcXPORT_ServerInit, which pairs it
  // with the network code page.
  if (ArcXPORTP_XDRCreate(pri->xdrs, srvr->iconv_startup_hndl, srvr->os_srvr.cp,
                          srvr->os_srvr.cp) == 0) {
    free_xportpri(pri);
    return ARCCS_CONVERTER;
  }
  init_xport(pri);
  ArcXportXDR* x = Xport(pri);
  x->out_id = id;
  x->com_pri = com_pri;
  // Only these two functions come from the caller, so the calls further down test the others for
  // null before using them.
  x->funcs.recv = com_recv;
  x->funcs.send = com_send;
  pri->srvr = srvr;
  Net(srvr).pri_srvr = pri;
  return ARCCS_OKAY;
}

// Ends no transport and releases no function table, since the handle and functions were supplied
// by the caller.
ArcCS ArcXPORT_ServerSpecialTerm(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_OKAY;
  ArcXPORTP_XDRDestroy(pri->xdrs, srvr->os_srvr.cp);
  free_xportpri(pri);
  Net(srvr).pri_srvr = nullptr;
  return ARCCS_OKAY;
}

ArcCS ArcXPORT_ServerClientConnect(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  // A missing connect function is an error here, whereas the disconnect calls take a missing one
  // as nothing to do.
  if (pri == nullptr || Xport(pri)->funcs.srvr_connect == nullptr) return ARCCS_LOGIC_ERROR;
  return Xport(pri)->funcs.srvr_connect(Xport(pri)->com_pri, nullptr);
}

// With `request` 0 the worker's record gets just the client's socket. Otherwise the request in
// progress moves too, with its buffers, counters, levels and pending message.
ArcCS ArcXPORT_ServerThreadInit(ArcServer* srvr, ArcServer* thrd_srvr, int32_t request) {
  ArcXPortPri* from = ArcXPORTP_ServerState(srvr);
  if (from == nullptr || thrd_srvr == nullptr || Xport(from)->funcs.info == nullptr) {
    return ARCCS_LOGIC_ERROR;
  }
  int sock = -1;
  // The info function takes the address of the handle, so it is given a copy and the original
  // connection keeps its own.
  ArcComHandle h = Xport(from)->com_pri;
  ArcCS rc = Xport(from)->funcs.info(&h, &sock, nullptr, 1);
  if (rc != ARCCS_OKAY) return rc;
  // Any nonzero id selects the adopting path; 1 is the starting record number, which CopyTransport
  // replaces when a request is carried over.
  rc = ArcXPORT_ServerInit(thrd_srvr, 1, sock);
  if (rc != ARCCS_OKAY || request == 0) return rc;

  ArcXPortPri* to = ArcXPORTP_ServerState(thrd_srvr);
  ArcXportXDR* tx = Xport(to);
  const ArcXportXDR* fx = Xport(from);
  if (const ArcCS copied = CopyTransport(*tx, *fx); copied != ARCCS_OKAY) {
    // A state that cannot be carried over whole would go on with stale bytes.
    ArcXPORT_ServerTerm(thrd_srvr);
    return copied;
  }
  // The state record field by field: the new connection's own stream and records.
  to->pri_cb = nullptr;
  to->srvr = thrd_srvr;
  // A plain structure copy, so both requests point to the same data until the old one is blanked
  // below. That blanking must not free anything, as the data has changed owner.
  to->req = from->req;
  to->in_req = &to->req;
  to->out_resp = &to->resp;
  to->ack_cnt = from->ack_cnt;
  to->ack_resp = from->ack_resp;
  to->ack_req = from->ack_req;
  to->resp_init = from->resp_init;
  to->resp_skip = from->resp_skip;
  to->resp_flags = from->resp_flags;
  to->resp_buf_size = from->resp_buf_size;
  std::memcpy(to->srvr_msg, from->srvr_msg, sizeof to->srvr_msg);
  to->cb_arg = nullptr;
  // The request's records now belong to the new connection alone.
  ArcXPORTP_InitRequest(&from->req, 1, nullptr, XPORT_VERSION, 0, 0, 0);
  CopyLevels(*tx, *fx);
  tx->allow_compression = fx->allow_compression;
  // The new stream was created without the client's levels, so they are set from the switches
  // copied just before.
  LevelsFromSwitches(to->xdrs, *tx);
  return ARCCS_OKAY;
}

ArcCS ArcXPORT_ServerThreadTerm(ArcServer* srvr, int32_t done, int32_t close, int32_t request) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_OKAY;
  // Only forgets the request, without freeing its data and without touching the connection, as
  // fits a request already handed to another record.
  if (request != 0) {
    ArcXPORTP_InitRequest(&pri->req, 1, nullptr, XPORT_VERSION, 0, 0, 0);
    return ARCCS_OKAY;
  }
  ArcXportXDR* x = Xport(pri);
  ArcCS rc = x->funcs.srvr_disconnect != nullptr
                 ? x->funcs.srvr_disconnect(x->com_pri, close != 0 ? 1 : -2)
                 : ARCCS_OKAY;
  if (done != 0) {
    // The disconnect needs the state, so it comes first; its error is kept in preference to one
    // from the take-down.
    const ArcCS term = ArcXPORT_ServerTerm(srvr);
    if (rc == ARCCS_OKAY) rc = term;
  }
  return rc;
}

// The disconnect calls differ only in the code they pass: 1 or -1 here, 1 or -2 from
// ArcXPORT_ServerThreadTerm and 0 from ArcXPORT_ServerDisconnect.
ArcCS ArcXPORT_ServerClientDisconnect(ArcServer* srvr, int32_t done) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr || Xport(pri)->funcs.srvr_disconnect == nullptr) return ARCCS_OKAY;
  return Xport(pri)->funcs.srvr_disconnect(Xport(pri)->com_pri, done != 0 ? 1 : -1);
}

ArcCS ArcXPORT_ServerDisconnect(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr || Xport(pri)->funcs.srvr_disconnect == nullptr) return ARCCS_OKAY;
  return Xport(pri)->funcs.srvr_disconnect(Xport(pri)->com_pri, 0);
}

// Without a state or a flags function this does nothing and still returns okay.
ArcCS ArcXPORT_ServerFlags(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri != nullptr && Xport(pri)->funcs.flags != nullptr) {
    Xport(pri)->funcs.flags(Xport(pri)->com_pri, srvr->con_info.flags1, srvr->con_info.flags2,
                            srvr->msg_hndlr);
  }
  return ARCCS_OKAY;
}

// Creates the stream again with both code pages 0, on the state that already exists;
// ArcXPORT_ServerRequestTerm is its counterpart and leaves the state in place.
ArcCS ArcXPORT_ServerRequestInit(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_LOGIC_ERROR;
  return ArcXPORTP_XDRCreate(pri->xdrs, srvr->iconv_startup_hndl, 0, 0) != 0 ? ARCCS_OKAY
                                                                             : ARCCS_CONVERTER;
}

ArcCS ArcXPORT_ServerRequestTerm(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_LOGIC_ERROR;
  return ArcXPORTP_XDRDestroy(pri->xdrs, 0) != 0 ? ARCCS_OKAY : ARCCS_CONVERTER;
}

// ---- Request intake ------------------------------------------------------------------------

ArcCS ArcXPORT_ServerRequestGet(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_CONNECT;
  // While a request is active the next one goes into a second record, so the first keeps its data.
  // The current-function and free calls make the same choice.
  return vek::serving::Decode(pri, pri->active != 0 ? &pri->active_req : &pri->req, true);
}

ArcCS ArcXPORTP_ServerRequestGetCont2(ArcXPortPri* pri, ArcXPortRequest* req, int32_t new_req) {
  if (pri == nullptr || req == nullptr) return ARCCS_CONNECT;
  ArcXPortRequest* saved = pri->in_req;
  // Points at the caller's record during the decode and is restored on either outcome, so later
  // sends and frees address the former request again.
  pri->in_req = req;
  const ArcCS rc = vek::serving::Decode(pri, req, new_req != 0);
  pri->in_req = saved;
  return rc;
}

ArcCS ArcXPORTP_ServerRequestGetCont(ArcXPortPri* pri, ArcXPortRequest* req) {
  return ArcXPORTP_ServerRequestGetCont2(pri, req, 0);
}

ArcServer* ArcXPORT_ServerRequestServer(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  return pri != nullptr ? pri->req.arc_srvr : nullptr;
}

ArcXPortFunc ArcXPORT_GetCurrentFunc(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  // XPORT_VERSION is also what a blanked request holds, so it does not by itself tell a missing
  // state from an empty request.
  if (pri == nullptr) return XPORT_VERSION;
  return pri->active != 0 ? pri->active_req.func : pri->req.func;
}

void ArcXPORT_RequestFree(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return;
  ArcXPortRequest* r = pri->active != 0 ? &pri->active_req : pri->in_req;
  ArcXDR_Free(ArcXPORTP_XDRRequest, r);
  // Blanking right after the free makes a repeated call harmless.
  ArcXPORTP_InitRequest(r, 1, nullptr, XPORT_VERSION, 0, 0, 0);
}

void ArcXPORT_ServerRequestCopy(ArcServer* srvr, ArcServer* other) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  ArcXPortPri* from = ArcXPORTP_ServerState(other);
  if (pri == nullptr || from == nullptr) return;
  CopyLevels(*Xport(pri), *Xport(from));
  LevelsFromSwitches(pri->xdrs, *Xport(pri));
  // A structure copy: both records now point to the same request data, so only one of them may
  // free it.
  pri->req = from->req;
}

ArcCS ArcXPORT_ServerRequestSend(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_CONNECT;
  ArcXportXDR* x = Xport(pri);
  pri->xdrs->x_op = ARCXDR_OP_ENCODE;
  // The steps stop at the first failure. The request goes out under out_id, while responses use
  // in_id.
  const bool ok = ArcXPORTP_XDRNewRecord(pri->xdrs, x->out_id) != 0 &&
                  ArcXPORTP_XDRRequest(pri->xdrs, pri->in_req) != 0 &&
                  ArcXPORTP_XDREndRecord(pri->xdrs) != 0;
  return ok ? ARCCS_OKAY : StreamFailure(pri->xdrs);
}

// Responses opened after this carry the next id.
void ArcXPORT_ServerRequestNextId(ArcServer* srvr) {
  if (ArcXPortPri* pri = ArcXPORTP_ServerState(srvr); pri != nullptr) Xport(pri)->in_id += 1;
}

// ---- Responses -----------------------------------------------------------------------------

ArcCS ArcXPORTP_ServerResponseSend(ArcXPortPri* pri, int32_t skip) {
  if (pri == nullptr) return ARCCS_CONNECT;
  // A failed send is remembered, so later ones fail at once and write nothing more to a stream
  // broken in mid-record.
  if (pri->resp_failed != 0) return StreamFailure(pri->xdrs);
  ArcXportXDR* x = Xport(pri);
  pri->xdrs->x_op = ARCXDR_OP_ENCODE;
  bool ok = true;
  // `skip` sets the record limits: positive leaves the record open, negative closes it, and 0 puts
  // the response in a record of its own. Three sends with 1, 1 and -1 make one record holding
  // three responses.
  if (pri->resp_init != 0 || skip == 0) {
    pri->resp_init = 0;
    ok = ArcXPORTP_XDRNewRecord(pri->xdrs, x->in_id) != 0;
  }
  ArcXPortResponse* r = pri->out_resp;
  // Filled in at sending time, so the flags and message set last are the ones that go out.
  r->flags = pri->resp_flags;
  r->misc = nullptr;
  std::memcpy(r->srvr_msg, pri->srvr_msg, sizeof r->srvr_msg);
  ok = ok && ArcXPORTP_XDRResponse(pri->xdrs, r) != 0;
  if (ok && pri->resp_init == 0 && skip <= 0) {
    pri->resp_init = 1;
    ok = ArcXPORTP_XDREndRecord(pri->xdrs) != 0;
  }
  if (ok) return ARCCS_OKAY;
  pri->resp_init = 1;
  pri->resp_failed = 1;
  return StreamFailure(pri->xdrs);
}

ArcCS ArcXPORT_ServerResponseSend(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_CONNECT;
  // The starting value -2 becomes -1, which opens a record if none is open and closes it after
  // this response.
  return ArcXPORTP_ServerResponseSend(pri, pri->resp_skip < -1 ? -1 : pri->resp_skip);
}

// Does not write by itself: the response and `skip` are parked in the state, where
// ArcXPORT_ServerResponseSend picks them up when the program's function calls it. Afterwards
// out_resp returns to the state's own response, but resp_skip keeps its value.
ArcCS ArcXPORTP_ServerResponseSendCont(ArcXPortPri* pri, ArcXPortResponse* resp, int32_t skip) {
  if (pri == nullptr || pri->resp_func == nullptr) return ARCCS_CONNECT;
  pri->out_resp = resp;
  pri->resp_skip = skip;
  const ArcCS rc = CallProgram(pri, pri->resp_func);
  pri->out_resp = &pri->resp;
  return rc;
}

void ArcXPORT_ServerResponseFlags(ArcServer* srvr, ArcXPortResponseFlags flags) {
  if (ArcXPortPri* pri = ArcXPORTP_ServerState(srvr); pri != nullptr) pri->resp_flags = flags;
}

void ArcXPORT_ServerResponseCopy(ArcServer* srvr, ArcXPortResponse* resp) {
  if (ArcXPortPri* pri = ArcXPORTP_ServerState(srvr); pri != nullptr && resp != nullptr) {
    *resp = pri->resp;
  }
}

ArcCS ArcXPORT_ResponseGetRC(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  return pri != nullptr ? pri->resp.rc : ARCCS_CONNECT;
}

void ArcXPORT_ResponseFree(ArcServer* srvr) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return;
  ArcXPortResponse* r = pri->out_resp;
  // A code no codec knows owns nothing the free mode could walk.
  if (r->func >= 0 && r->func <= XPORT_LAST && r->func != XPORT_INSTALL &&
      r->func != XPORT_INSTALL1) {
    ArcXDR_Free(ArcXPORTP_XDRResponse, r);
  }
  ArcXPORTP_InitResponse(r);
}

void ArcXPORT_SetCancelResponse(ArcServer* srvr) {
  if (ArcXPortPri* pri = ArcXPORTP_ServerState(srvr); pri != nullptr) {
    pri->out_resp->func = XPORT_CANCEL;
  }
}

// ---- Acknowledgement windows ------------------------------------------------------------

ArcCS ArcXPORTP_SendRespAck(ArcXPortPri* pri) {
  // A window of 0 turns these acknowledgements off, and the counter then stands still.
  if (pri == nullptr || pri->ack_resp == 0) return ARCCS_OKAY;
  pri->ack_cnt += 1;
  // With a window of 4 the program's function runs on counts 4, 8, 12 and so on; the test also
  // keeps it from running in between.
  if (pri->ack_cnt % pri->ack_resp != 0 || pri->resp_ack_func == nullptr) return ARCCS_OKAY;
  return CallProgram(pri, pri->resp_ack_func);
}

// Advances the same counter as ArcXPORTP_SendRespAck but only reports that an acknowledgement is
// due. With a window of 3, counts 1 and 2 give 0 and count 3 gives 1.
int32_t ArcXPORTP_CheckReqAck(ArcXPortPri* pri) {
  if (pri == nullptr || pri->ack_req == 0) return 0;
  pri->ack_cnt += 1;
  return pri->ack_cnt % pri->ack_req == 0 ? 1 : 0;
}

ArcCS ArcXPORTP_SendBackRespAck(ArcXPortPri* pri) {
  if (pri == nullptr || pri->req_recv_done != 0) return ARCCS_OKAY;
  // Set before the call, so the function runs at most once until the mark is cleared, even if it
  // fails.
  pri->req_recv_done = 1;
  return CallProgram(pri, pri->req_recv_func);
}
