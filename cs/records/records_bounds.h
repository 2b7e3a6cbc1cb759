// Bounds the organisation and document codecs put on what a peer's words ask for: whether
// the stream can still back a number of bytes, and the presence word of records that
// travel without a codec of their own.
#ifndef VEK_CS_RECORDS_RECORDS_BOUNDS_H_
#define VEK_CS_RECORDS_RECORDS_BOUNDS_H_

#include <cstdint>

#include "arcxdr.h"

namespace vek::records {

// False only when the stream tells that fewer than `len` bytes are left. A stream that
// cannot tell (the transport) answers true; its decoders then grow what they allocate only
// as the bytes arrive.
[[nodiscard]] inline bool CanDeliver(ArcXDR* xdrs, uint64_t len) {
  if (xdrs->bytes_left == nullptr) return true;
  const uint32_t left = xdrs->bytes_left(xdrs);
  return left == UINT32_MAX || len <= left;
}

// One presence word: encode sends 1 for !present and 0 otherwise; decode stores whether
// the peer sent anything but 1. Free mode leaves *present alone and succeeds.
[[nodiscard]] inline int PresenceWord(ArcXDR* xdrs, bool* present) {
  uint32_t word = *present ? 0 : 1;
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      return ArcXDR_u_long(xdrs, &word);
    case ARCXDR_OP_DECODE:
      if (!ArcXDR_u_long(xdrs, &word)) return 0;
      *present = word != 1;
      return 1;
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}

}  // namespace vek::records

#endif  // VEK_CS_RECORDS_RECORDS_BOUNDS_H_
