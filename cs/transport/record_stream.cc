// Life cycle of the transport record stream: the XDR stream with its transport state,
// created once per connection and freed when the connection closes.
#include <memory>
#include <new>

#include "arcxport.h"
#include "transport/xport_internal.h"

ArcXportXDR::~ArcXportXDR() {
  ArcCOMP_CompressTerm(in_comp_hndl);
  ArcCOMP_CompressTerm(out_comp_hndl);
}

ArcXDR* ArcXPORTP_XDRAllocate() {
  try {
    auto xdrs = std::make_unique<ArcXDR>();
    auto state = std::make_unique<ArcXportXDR>();
    state->in_comp_buf.resize(ARCXPORT_BLOCK_SIZE);
    state->in_comp_max = ARCXPORT_BLOCK_SIZE;
    state->out_buf.resize(ARCXPORT_BLOCK_SIZE);
    state->out_buf_max = ARCXPORT_BLOCK_SIZE;
    xdrs->resv1 = state.release();
    return xdrs.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int ArcXPORTP_XDRCreate(ArcXDR* xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                        ArcIconvCP network_cp) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr) return 0;
  if (ArcXDR_Create(xdrs, iconv_startup_hndl, cp, network_cp) == 0) return 0;
  xdrs->get_bytes = ArcXPORTP_XDRGetBytes;
  xdrs->put_bytes = ArcXPORTP_XDRPutBytes;
  // A record ends only with its last block, so the stream cannot tell how much is left.
  xdrs->bytes_left = nullptr;

  vek::xport::StartInput(*x);
  x->in_id = 0;
  x->in_buf_max = ARCXPORT_BLOCK_SIZE;
  x->in_comp_bytes = 0;
  x->in_comp_hsize = 0;
  x->in_flags = 0;
  x->in_comp_type = 0;
  vek::xport::StartOutput(*x, 0);
  x->out_comp_max = ARCXPORT_COMP_BUF_SIZE;
  // The bound table and the connection handle stay: a serving program binds its table
  // before it creates the stream (a fresh stream has both zeroed already).
  x->mod_2114 = x->mod_2208 = x->mod_2209 = x->mod_2210 = 0;
  x->mod_2219 = x->mod_7100 = x->mod_7110 = x->mod_7112 = 0;
  x->allow_compression = 0;
  return 1;
}

int ArcXPORTP_XDRDestroy(ArcXDR* xdrs, ArcIconvCP cp) {
  if (xdrs == nullptr) return 0;
  return ArcXDR_Destroy(xdrs, cp);
}

void ArcXPORTP_XDRFree(ArcXDR* xdrs) {
  if (xdrs == nullptr) return;
  delete ArcXPORTP_State(xdrs);
  xdrs->resv1 = nullptr;
  delete xdrs;
}

void ArcXPORTP_XDRCompression(ArcXDR* xdrs, int compress) {
  if (ArcXportXDR* x = ArcXPORTP_State(xdrs); x != nullptr) x->allow_compression = compress;
}

int ArcXPORTP_XDRNewRecord(ArcXDR* xdrs, ArcXportXactID xact_id) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr) return 0;
  vek::xport::StartOutput(*x, xact_id);
  return ArcXDR_Reset(xdrs);
}
