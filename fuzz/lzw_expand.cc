// The LZW expander on arbitrary bytes, as they may come from the network. The first byte
// picks the width limit and the block and buffer sizes; the rest is the stream. The
// expander must end with a result code, never read or write out of bounds, never loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const uint8_t* stream = data + 1;
  const size_t len = size - 1;
  static constexpr size_t kBlocks[] = {1, 2, 3, 17, 65535};
  static constexpr uint16_t kOuts[] = {1, 17, 300, 4096};
  const int limit = 9 + (pick & 7);
  const size_t block = kBlocks[((pick >> 3) & 7) % 5];
  const uint16_t out_size = kOuts[(pick >> 6) & 3];

  ArcExpandHandle* h = nullptr;
  if (cmInitExpand(&h, limit) != CM_RC_OKAY) std::abort();
  std::vector<uint8_t> out(out_size);
  size_t pos = 0;
  size_t total = 0;
  int idle = 0;
  bool done = false;
  while (!done) {
    const size_t n = len - pos < block ? len - pos : block;
    for (;;) {
      uint16_t got = 0;
      int32_t status = 0;
      const int32_t rc = cmExpandData(h, n > 0 ? stream + pos : nullptr, static_cast<uint16_t>(n),
                                      out.data(), out_size, &got, &status);
      if (rc != CM_RC_OKAY) {
        if (rc != CM_RC_NOT_COMPRESSED && rc != CM_RC_INVALID_BITS && rc != CM_RC_CORRUPT) {
          std::abort();
        }
        done = true;
        break;
      }
      if (got > out_size) std::abort();
      total += got;
      if (status == CM_STATUS_FINISHED) {
        done = true;
        break;
      }
      if (status == CM_STATUS_NEED_INPUT) {
        if (n == 0) std::abort();  // asking for input after the end would loop
        break;
      }
      if (status != CM_STATUS_OUTPUT_FULL) std::abort();
      idle = got == 0 ? idle + 1 : 0;
      if (idle > 3) std::abort();  // no progress
      // Strings of a corrupt stream may be long; enough has been checked.
      if (total > (size_t{64} << 20)) {
        done = true;
        break;
      }
    }
    pos += n;
  }
  cmEndExpand(&h);
  return 0;
}
