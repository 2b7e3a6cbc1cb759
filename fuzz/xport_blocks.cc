// The transport's block reader on an arbitrary byte stream from the peer: block headers
// with any lengths, ids, types and flags, plain and compressed data, read through skipping
// and delivery in pieces of any size. The first byte picks the piece size and how the
// reader follows the peer's record ids; the rest is what the peer sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arcxport.h"

namespace {

struct Peer {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int32_t Recv(ArcComHandle hndl, void* buf, int32_t len) {
  auto* peer = static_cast<Peer*>(hndl);
  if (len < 0) return 0;
  const size_t n = std::min(static_cast<size_t>(len), peer->size - peer->pos);
  if (n > 0) std::memcpy(buf, peer->data + peer->pos, n);
  peer->pos += n;
  return static_cast<int32_t>(n);
}

// Expanded bytes a run may take, so that a small compressed input expanding hugely keeps
// a run short.
constexpr size_t kMaxDelivered = size_t{8} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint32_t piece = 1 + (mode & 0x3Fu) * 131u;  // 1 to 8254 bytes per read
  const bool skip = (mode & 0x40) != 0;              // skip to the record before reading
  const bool follow = (mode & 0x80) != 0;            // after a failure, expect the id last seen
  Peer peer{data + 1, size - 1, 0};

  ArcXDR* xdrs = ArcXPORTP_XDRAllocate();
  if (xdrs == nullptr) return 0;
  if (ArcXPORTP_XDRCreate(xdrs, nullptr, 0, ARCXPORT_NETWORK_CP) != 0) {
    ArcXportXDR* x = ArcXPORTP_State(xdrs);
    x->funcs.recv = &Recv;
    x->com_pri = &peer;
    ArcXPORTP_XDRNewRecord(xdrs, 1);
    std::vector<uint8_t> buf(piece);
    size_t delivered = 0;
    // Every failed round consumes input or ends it, so the loop ends with the input.
    for (int round = 0; round < 1000000 && peer.pos < peer.size; ++round) {
      if (skip && ArcXPORTP_XDRSkipRecord(xdrs) == 0) continue;
      while (delivered < kMaxDelivered && ArcXPORTP_XDRGetBytes(xdrs, buf.data(), piece) != 0) {
        delivered += piece;
      }
      if (delivered >= kMaxDelivered) break;
      if (follow) ArcXPORTP_XDRNewRecord(xdrs, x->in_id);
    }
    ArcXPORTP_XDRDestroy(xdrs, 0);
  }
  ArcXPORTP_XDRFree(xdrs);
  return 0;
}
