// Counted arrays, optional and required records, and the bounded read under every decoder
// that allocates: nothing a peer's length or count asks for is allocated before the stream
// could back it, and what is allocated grows only as the bytes arrive.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcxdr.h"
#include "xdr_internal.h"

namespace vek::xdr {

int GetAlloc(ArcXDR* xdrs, uint32_t len, void** out) {
  *out = nullptr;
  if (len == 0) return 1;
  if (!CanDeliver(xdrs, uint64_t{len} + PadOf(len))) return 0;
  Buffer buf(std::malloc(std::min<size_t>(len, kChunk)), std::min<size_t>(len, kChunk));
  if (buf.data() == nullptr) return 0;
  size_t have = 0;
  while (have < len) {
    if (have == buf.size()) {
      // Grow by copying rather than realloc, so no unwiped copy of the bytes stays behind.
      const size_t grown = std::min<size_t>(len, buf.size() * 2);
      void* bigger = std::malloc(grown);
      if (bigger == nullptr) return 0;
      std::memcpy(bigger, buf.data(), have);
      buf.reset(bigger, grown);
    }
    const size_t step = std::min<size_t>(buf.size(), len) - have;
    if (!GetRaw(xdrs, buf.data() + have, static_cast<uint32_t>(step))) return 0;
    have += step;
  }
  if (!SkipPad(xdrs, len)) return 0;
  *out = buf.release();
  return 1;
}

}  // namespace vek::xdr

namespace {

using vek::xdr::WipeFree;

uint8_t* Element(void* arr, size_t i, uint32_t elsize) {
  return static_cast<uint8_t*>(arr) + i * elsize;
}

// Releases what `count` elements hold, then the array itself. The elements are freed over
// a copy of `xdrs` in free mode rather than a blank stream: an element codec may need the
// stream's context to know what it holds (document rows take their field types from the
// application group in resv2).
void FreeElements(const ArcXDR* xdrs, void* arr, size_t count, uint32_t elsize,
                  arcxdr_proc_t elproc, uint32_t elproc_size) {
  ArcXDR scratch = *xdrs;
  scratch.x_op = ARCXDR_OP_FREE;
  for (size_t i = 0; i < count; ++i) elproc(&scratch, Element(arr, i, elsize), elproc_size);
  WipeFree(arr, count * elsize);
}

// Decodes `count` elements into a new array that grows as elements arrive, so that a count
// the peer does not follow with elements costs little. On failure everything is released.
[[nodiscard]] int DecodeNewArray(ArcXDR* xdrs, void** addrp, uint16_t* sizep, uint32_t count,
                                 uint32_t elsize, arcxdr_proc_t elproc, uint32_t elproc_size) {
  // Every element of every array the archive sends takes at least one word.
  if (!vek::xdr::CanDeliver(xdrs, uint64_t{count} * 4)) return 0;
  size_t cap = std::clamp<size_t>(vek::xdr::kChunk / std::max<uint32_t>(elsize, 1), 1, count);
  void* arr = std::calloc(cap, elsize);
  if (arr == nullptr) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (i == cap) {
      const size_t grown = std::min<size_t>(count, cap * 2);
      void* bigger = std::calloc(grown, elsize);
      if (bigger == nullptr) {
        FreeElements(xdrs, arr, i, elsize, elproc, elproc_size);
        *sizep = 0;
        return 0;
      }
      std::memcpy(bigger, arr, i * elsize);
      WipeFree(arr, i * elsize);
      arr = bigger;
      cap = grown;
    }
    if (!elproc(xdrs, Element(arr, i, elsize), elproc_size)) {
      FreeElements(xdrs, arr, i + 1, elsize, elproc, elproc_size);
      *sizep = 0;
      return 0;
    }
  }
  *addrp = arr;
  return 1;
}

}  // namespace

int ArcXDR_array(ArcXDR* xdrs, void** addrp, uint16_t* sizep, uint32_t maxsize, uint32_t elsize,
                 arcxdr_proc_t elproc, uint32_t elproc_size) {
  if (!vek::xdr::ValidOp(xdrs)) return 0;
  void* arr = *addrp;
  if (!ArcXDR_u_short(xdrs, sizep)) return 0;
  const uint32_t count = *sizep;
  switch (xdrs->x_op) {
    case ARCXDR_OP_FREE:
      if (arr != nullptr) FreeElements(xdrs, arr, count, elsize, elproc, elproc_size);
      *addrp = nullptr;
      return 1;
    case ARCXDR_OP_ENCODE:
      if (count > maxsize) return 0;
      if (count > 0 && arr == nullptr) return 0;
      break;
    case ARCXDR_OP_DECODE:
      if (count > maxsize) return 0;
      if (arr == nullptr) {
        if (count == 0) return 1;
        return DecodeNewArray(xdrs, addrp, sizep, count, elsize, elproc, elproc_size);
      }
      break;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!elproc(xdrs, Element(arr, i, elsize), elproc_size)) return 0;
  }
  return 1;
}

namespace {

[[nodiscard]] int Record(ArcXDR* xdrs, void** pp, uint32_t size, arcxdr_proc_t proc) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      return *pp != nullptr && proc(xdrs, *pp, ARCXDR_NO_MAX);
    case ARCXDR_OP_DECODE:
      if (*pp == nullptr) {
        *pp = std::calloc(1, size);
        if (*pp == nullptr) return 0;
      }
      return proc(xdrs, *pp, ARCXDR_NO_MAX);
    case ARCXDR_OP_FREE:
      if (*pp == nullptr) return 1;
      proc(xdrs, *pp, ARCXDR_NO_MAX);
      WipeFree(*pp, size);
      *pp = nullptr;
      return 1;
  }
  return 0;
}

}  // namespace

int ArcXDR_pointer(ArcXDR* xdrs, void** pp, uint32_t size, arcxdr_proc_t proc) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      if (!vek::xdr::PutWord(xdrs, *pp == nullptr ? 1 : 0)) return 0;
      return *pp == nullptr ? 1 : Record(xdrs, pp, size, proc);
    case ARCXDR_OP_DECODE: {
      uint32_t absent = 0;
      if (!vek::xdr::GetWord(xdrs, &absent)) return 0;
      if (absent == 1) {
        *pp = nullptr;
        return 1;
      }
      return Record(xdrs, pp, size, proc);
    }
    case ARCXDR_OP_FREE:
      return Record(xdrs, pp, size, proc);
  }
  return 0;
}

int ArcXDR_reference(ArcXDR* xdrs, void** pp, uint32_t size, arcxdr_proc_t proc) {
  return Record(xdrs, pp, size, proc);
}
