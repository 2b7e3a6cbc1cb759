// Byte source and sink of the XDR fuzz targets: a stream reads the fuzzer's input through
// GetBytes (telling how much is left through BytesLeft) and re-encodes into a bounded vector.
#ifndef VEK_FUZZ_XDR_FUZZ_INPUT_H_
#define VEK_FUZZ_XDR_FUZZ_INPUT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arcxdr.h"

namespace vek::fuzz {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

inline int GetBytes(ArcXDR* xdrs, void* addr, uint32_t len) {
  auto* in = static_cast<Input*>(xdrs->resv1);
  if (in->size - in->pos < len) return 0;
  std::memcpy(addr, in->data + in->pos, len);
  in->pos += len;
  return 1;
}

inline uint32_t BytesLeft(ArcXDR* xdrs) {
  auto* in = static_cast<Input*>(xdrs->resv1);
  return static_cast<uint32_t>(std::min<size_t>(in->size - in->pos, UINT32_MAX));
}

// Output is dropped past a bound; re-encoding is only exercised.
inline int PutBytes(ArcXDR* xdrs, const void* addr, uint32_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(xdrs->resv1);
  if (out->size() + len > (1u << 22)) return 0;
  const auto* p = static_cast<const uint8_t*>(addr);
  out->insert(out->end(), p, p + len);
  return 1;
}

}  // namespace vek::fuzz

#endif  // VEK_FUZZ_XDR_FUZZ_INPUT_H_
