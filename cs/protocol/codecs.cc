// The request and response codecs: the record headers, the peer levels a request sets on
// its stream, and the parameters and results of each code through the request table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcrecs.h"
#include "arcreq.h"
#include "arcxdr.h"
#include "arcxport.h"
#include "request_shapes.h"
#include "walker.h"

using vek::protocol::Entry;
using vek::protocol::Lookup;

namespace {

bool KnownOp(const ArcXDR* xdrs) {
  return xdrs->x_op == ARCXDR_OP_ENCODE || xdrs->x_op == ARCXDR_OP_DECODE ||
         xdrs->x_op == ARCXDR_OP_FREE;
}

// The transport state of a stream whose bytes the transport moves; null for any other
// stream (one over memory, a free-mode scratch stream), whose resv1 is not the transport's.
ArcXportXDR* TransportOf(ArcXDR* xdrs) {
  return xdrs->get_bytes == &ArcXPORTP_XDRGetBytes ? ArcXPORTP_State(xdrs) : nullptr;
}

// The levels a response is coded at: those the request just coded on the stream set.
uint32_t ResponseLevels(ArcXDR* xdrs) {
  if (xdrs->x_op == ARCXDR_OP_FREE) return vek::protocol::kAllLevels;
  const ArcXportXDR* t = TransportOf(xdrs);
  if (t == nullptr) return xdrs->resv3;
  uint32_t levels = 0;
  if (t->mod_2114) levels |= ARCXDR_LEVEL_2114;
  if (t->mod_2208) levels |= ARCXDR_LEVEL_2208;
  if (t->mod_2209) levels |= ARCXDR_LEVEL_2209;
  if (t->mod_2210) levels |= ARCXDR_LEVEL_2210;
  if (t->mod_2219) levels |= ARCXDR_LEVEL_2219;
  if (t->mod_7100) levels |= ARCXDR_LEVEL_7100;
  if (t->mod_7110) levels |= ARCXDR_LEVEL_7110;
  if (t->mod_7112) levels |= ARCXDR_LEVEL_7112;
  return levels;
}

// The peer levels of a server record: 2114 and 2208 from flags1, the rest from flags2,
// which a peer only sends (and so only speaks) from 2208 on.
void SetLevels(ArcXDR* xdrs, ArcConnectFlags1 flags1, ArcConnectFlags2 flags2) {
  const bool l2208 = (flags1 & SRVR_FLAGS_VERSION_2208) != 0;
  if (!l2208) flags2 = 0;
  const int l2114 = (flags1 & SRVR_FLAGS_VERSION_2114) != 0;
  const int l2209 = (flags2 & SRVR_FLAGS2_VERSION_2209) != 0;
  const int l2210 = (flags2 & SRVR_FLAGS2_VERSION_2210) != 0;
  const int l2219 = (flags2 & SRVR_FLAGS2_VERSION_2219) != 0;
  const int l7100 = (flags2 & SRVR_FLAGS2_VERSION_7100) != 0;
  const int l7110 = (flags2 & SRVR_FLAGS2_VERSION_7110) != 0;
  const int l7112 = (flags2 & SRVR_FLAGS2_VERSION_7112) != 0;
  ArcXDR_SetVersion2114(xdrs, l2114);
  ArcXDR_SetVersion2208(xdrs, l2208);
  ArcXDR_SetVersion2209(xdrs, l2209);
  ArcXDR_SetVersion2210(xdrs, l2210);
  ArcXDR_SetVersion2219(xdrs, l2219);
  ArcXDR_SetVersion7100(xdrs, l7100);
  ArcXDR_SetVersion7110(xdrs, l7110);
  ArcXDR_SetVersion7112(xdrs, l7112);
  if (ArcXportXDR* t = TransportOf(xdrs)) {
    t->mod_2114 = l2114;
    t->mod_2208 = l2208;
    t->mod_2209 = l2209;
    t->mod_2210 = l2210;
    t->mod_2219 = l2219;
    t->mod_7100 = l7100;
    t->mod_7110 = l7110;
    t->mod_7112 = l7112;
  }
}

// After a decoded code: its table entry, with the record's member cleared when the code
// the record was prepared for used another member.
template <typename Parms>
const Entry* TakeDecodedCode(const Entry* before, int32_t func, Parms* parms) {
  const Entry* now = Lookup(func);
  if (now != nullptr && (before == nullptr || before->member != now->member)) {
    std::memset(static_cast<void*>(parms), 0, sizeof *parms);
  }
  return now;
}

[[nodiscard]] int FreeRequest(ArcXDR* xdrs, ArcXPortRequest* req) {
  const Entry* e = Lookup(req->func);
  ArcXDR_string(xdrs, &req->misc, ARCXDR_NO_MAX);
  if (e != nullptr) {
    vek::protocol::Walk(xdrs, reinterpret_cast<unsigned char*>(&req->parms), e->request,
                        vek::protocol::kAllLevels);
  }
  vek::xdr::Optional<ArcXDR_ArcServer>(xdrs, &req->arc_srvr);
  return e != nullptr;
}

}  // namespace

int ArcXDR_ArcXPortFunc(ArcXDR* xdrs, ArcXPortFunc* objp) {
  int32_t value = xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<int32_t>(*objp) : 0;
  if (!ArcXDR_long(xdrs, &value)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *objp = static_cast<ArcXPortFunc>(value);
  return 1;
}

int ArcXDR_ArcXPortAck(ArcXDR* xdrs, ArcXPortAck* objp) { return ArcXDR_u_long(xdrs, objp); }

int ArcXDR_ArcXPortVersion(ArcXDR* xdrs, ArcXPortVersion* objp) {
  return ArcXDR_u_long(xdrs, objp);
}

int ArcXDR_ArcXPortResponseFlags(ArcXDR* xdrs, ArcXPortResponseFlags* objp) {
  return ArcXDR_u_long(xdrs, objp);
}

int ArcXPORTP_XDRRequest(ArcXDR* xdrs, ArcXPortRequest* req) {
  if (!KnownOp(xdrs)) return 0;
  if (xdrs->x_op == ARCXDR_OP_FREE) return FreeRequest(xdrs, req);
  const Entry* before = Lookup(req->func);
  if (xdrs->x_op == ARCXDR_OP_ENCODE && before == nullptr) return 0;

  if (!vek::xdr::Optional<ArcXDR_ArcServer>(xdrs, &req->arc_srvr)) return 0;
  ArcServer* srvr = req->arc_srvr;
  if (srvr != nullptr) {
    ArcConnectInfo& info = srvr->con_info;
    if ((info.flags1 & SRVR_FLAGS_VERSION_2208) != 0 &&
        !ArcXDR_ArcConnectFlags2(xdrs, &info.flags2)) {
      return 0;
    }
    SetLevels(xdrs, info.flags1, info.flags2);
  }
  // The header's level-dependent fields travel only with a server record; without one
  // (the version request, the later records of a streamed request) the stream keeps the
  // levels it has for the parameters.
  const uint32_t levels = xdrs->resv3;
  const uint32_t header = srvr != nullptr ? levels : 0;

  if (!ArcXDR_ArcXPortFunc(xdrs, &req->func)) return 0;
  const Entry* e = before;
  if (xdrs->x_op == ARCXDR_OP_DECODE) {
    // At once, before anything else can fail: free mode walks the member of the code the
    // record now holds, which must not be what the caller prepared for another.
    e = TakeDecodedCode(before, req->func, &req->parms);
    if (e == nullptr) return 0;
  }
  if (!ArcXDR_ArcXPortAck(xdrs, &req->req_ack) || !ArcXDR_ArcXPortAck(xdrs, &req->resp_ack)) {
    return 0;
  }
  if ((header & ARCXDR_LEVEL_2114) != 0 && !ArcXDR_ArcXPortAck(xdrs, &req->resp_buf_size)) {
    return 0;
  }
  if (!ArcXDR_string(xdrs, &req->misc, ARCXDR_NO_MAX)) return 0;
  if ((header & ARCXDR_LEVEL_2219) != 0 &&
      !ArcXDR_opaque(xdrs, srvr->srvr_id, sizeof srvr->srvr_id)) {
    return 0;
  }
  if ((header & ARCXDR_LEVEL_7100) != 0 && !vek::xdr::Text(xdrs, srvr->msg_info.userid)) {
    return 0;
  }
  return vek::protocol::Walk(xdrs, reinterpret_cast<unsigned char*>(&req->parms), e->request,
                             levels);
}

int ArcXDR_ArcXPortResponseVersion(ArcXDR* xdrs, ArcXPortResponse* resp) {
  if (!KnownOp(xdrs)) return 0;
  const uint32_t levels = ResponseLevels(xdrs);
  const bool decode = xdrs->x_op == ARCXDR_OP_DECODE;
  if ((levels & ARCXDR_LEVEL_2114) != 0) {
    if (!ArcXDR_ArcXPortResponseFlags(xdrs, &resp->flags)) return 0;
  } else if (decode) {
    resp->flags = 0;
  }
  if ((levels & ARCXDR_LEVEL_2208) != 0) {
    return ArcXDR_string(xdrs, &resp->misc, ARCXDR_NO_MAX) && vek::xdr::Text(xdrs, resp->srvr_msg);
  }
  if (decode) {
    std::free(resp->misc);
    resp->misc = nullptr;
    resp->srvr_msg[0] = '\0';
  }
  return 1;
}

int ArcXPORTP_XDRResponse(ArcXDR* xdrs, ArcXPortResponse* resp) {
  if (!KnownOp(xdrs)) return 0;
  const Entry* before = Lookup(resp->func);
  if (xdrs->x_op == ARCXDR_OP_FREE) {
    ArcXDR_ArcXPortResponseVersion(xdrs, resp);
    if (before == nullptr) return 0;
    return vek::protocol::Walk(xdrs, reinterpret_cast<unsigned char*>(&resp->parms),
                               before->response, vek::protocol::kAllLevels);
  }
  if (xdrs->x_op == ARCXDR_OP_ENCODE && before == nullptr) return 0;
  if (!ArcXDR_ArcCS(xdrs, &resp->rc) || !ArcXDR_ArcXPortFunc(xdrs, &resp->func)) return 0;
  const Entry* e = before;
  if (xdrs->x_op == ARCXDR_OP_DECODE) {
    e = TakeDecodedCode(before, resp->func, &resp->parms);
    if (e == nullptr) return 0;
  }
  return ArcXDR_ArcXPortResponseVersion(xdrs, resp) &&
         vek::protocol::Walk(xdrs, reinterpret_cast<unsigned char*>(&resp->parms), e->response,
                             ResponseLevels(xdrs));
}

int ArcXDR_ArcXPortRespBufSize(ArcXDR* xdrs, ArcXPortAck* size) {
  if (!KnownOp(xdrs)) return 0;
  if (xdrs->x_op == ARCXDR_OP_FREE) return 1;
  if ((ResponseLevels(xdrs) & ARCXDR_LEVEL_2114) != 0) return ArcXDR_ArcXPortAck(xdrs, size);
  *size = 0;
  return 1;
}

void ArcXPORTP_InitRequest(ArcXPortRequest* req, int clear_req, ArcServer* srvr, ArcXPortFunc func,
                           ArcXPortAck req_ack, ArcXPortAck resp_ack, ArcXPortAck resp_buf_size) {
  if (clear_req) std::memset(static_cast<void*>(req), 0, sizeof *req);
  req->arc_srvr = srvr;
  req->func = func;
  req->req_ack = req_ack;
  req->resp_ack = resp_ack;
  req->resp_buf_size = resp_buf_size;
}

void ArcXPORTP_InitResponse(ArcXPortResponse* resp) {
  std::memset(static_cast<void*>(resp), 0, sizeof *resp);
}

ArcXPortFunc ArcXPORTP_AdaptFunc(const ArcServer* srvr, ArcXPortFunc func, int has_doc_array) {
  if (srvr == nullptr) return func;
  const ArcConnectInfo& info = srvr->con_info;
  for (const Entry* e = Lookup(func); e != nullptr && e->older >= 0; e = Lookup(func)) {
    const uint32_t word = e->flags_word == 1 ? info.flags1 : info.flags2;
    if ((word & e->flag) != 0 || (e->needs_no_doc_array && has_doc_array)) break;
    func = static_cast<ArcXPortFunc>(e->older);
  }
  return func;
}
