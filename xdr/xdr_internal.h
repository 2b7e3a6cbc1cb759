// Helpers shared by the stream's codecs: whole words, padding, work buffers that are wiped
// before they are released, and the check that a stream can back a peer's length word.
#ifndef VEK_XDR_XDR_INTERNAL_H_
#define VEK_XDR_XDR_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcxdr.h"

namespace vek::xdr {

// Bytes read or written per step while a peer's data arrives, so that a length word the
// stream cannot back costs at most this much before the stream runs dry.
inline constexpr size_t kChunk = 64 * 1024;

inline bool ValidOp(const ArcXDR* xdrs) {
  return xdrs->x_op == ARCXDR_OP_ENCODE || xdrs->x_op == ARCXDR_OP_DECODE ||
         xdrs->x_op == ARCXDR_OP_FREE;
}

inline uint32_t PadOf(uint64_t len) { return static_cast<uint32_t>((4 - (len & 3)) & 3); }

[[nodiscard]] int GetWord(ArcXDR* xdrs, uint32_t* value);
[[nodiscard]] int PutWord(ArcXDR* xdrs, uint32_t value);
[[nodiscard]] int GetRaw(ArcXDR* xdrs, void* addr, uint32_t len);
[[nodiscard]] int PutRaw(ArcXDR* xdrs, const void* addr, uint32_t len);
// Reads and drops, or writes zero, padding bytes after `len` bytes of data.
[[nodiscard]] int SkipPad(ArcXDR* xdrs, uint64_t len);
[[nodiscard]] int PutPad(ArcXDR* xdrs, uint64_t len);

// True unless the stream tells that it holds fewer than `len` more bytes.
[[nodiscard]] bool CanDeliver(ArcXDR* xdrs, uint64_t len);

// Clears `len` bytes in a way the compiler keeps, then frees: buffers that carried text may
// have carried a credential.
void WipeFree(void* p, size_t len);

// A malloc'ed buffer that is wiped and freed when it goes.
class Buffer {
 public:
  Buffer() = default;
  Buffer(void* p, size_t len) : p_(static_cast<uint8_t*>(p)), len_(len) {}
  ~Buffer() { WipeFree(p_, len_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* data() const { return p_; }
  size_t size() const { return len_; }
  // Hands the buffer over; the caller frees it.
  [[nodiscard]] uint8_t* release() {
    uint8_t* p = p_;
    p_ = nullptr;
    len_ = 0;
    return p;
  }
  void reset(void* p, size_t len) {
    WipeFree(p_, len_);
    p_ = static_cast<uint8_t*>(p);
    len_ = len;
  }

 private:
  uint8_t* p_ = nullptr;
  size_t len_ = 0;
};

}  // namespace vek::xdr

#endif  // VEK_XDR_XDR_INTERNAL_H_
