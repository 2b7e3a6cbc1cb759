// Arrays whose count word repeats a count the record already sent (the external aliases
// after the internal ones, each folder field map after the folder's fields). Consumers
// index these arrays by the first count, so a decoder holds the peer to it.
#ifndef VEK_CS_RECORDS_RECORDS_REPEAT_H_
#define VEK_CS_RECORDS_RECORDS_REPEAT_H_

#include <cstdint>

#include "arcxdr.h"

namespace vek::records {

// Codes the array at *arr, whose length is `count` (the record's own count field, which
// this never changes). A decode whose count word differs from `count` fails: a larger one
// before anything is allocated, a smaller one after releasing what it decoded.
template <auto Codec, typename T>
[[nodiscard]] int RepeatedCount(ArcXDR* xdrs, T** arr, uint16_t count) {
  uint16_t n = count;
  if (xdrs->x_op != ARCXDR_OP_DECODE) return vek::xdr::Array<Codec>(xdrs, arr, &n, 65535);
  const bool given = *arr != nullptr;  // a caller's array is never released here
  n = 0;
  if (!vek::xdr::Array<Codec>(xdrs, arr, &n, count)) return 0;
  if (n == count || given) return n == count;
  ArcXDR scratch = *xdrs;
  scratch.x_op = ARCXDR_OP_FREE;
  vek::xdr::Array<Codec>(&scratch, arr, &n, 65535);
  return 0;
}

}  // namespace vek::records

#endif  // VEK_CS_RECORDS_RECORDS_REPEAT_H_
