// The pipeline's expand side on arbitrary bytes: a stored block of any type (LZW, zlib,
// stored) expanded, optionally through a window, to stored data or on to another type.
// The first two bytes pick the types, sizes and window; the rest is the stored data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "arccomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr char kInTypes[] = "L345ZODN";
  static constexpr char kOutTypes[] = "NDLO";
  static constexpr size_t kBlocks[] = {1, 7, 1000, 65536};
  static constexpr size_t kOuts[] = {17, 100, 4096, 40000};
  const char in_type = kInTypes[data[0] & 7];
  const char out_type = kOutTypes[(data[0] >> 3) & 3];
  const size_t block = kBlocks[(data[0] >> 5) & 3];
  const size_t out_size = kOuts[data[1] & 3];
  const uint32_t off = (data[1] & 0x04) ? (data[1] >> 3) * 37u : 0;
  const uint32_t len = (data[1] & 0x80) ? 50 : 0;
  const uint8_t* in = data + 2;
  const size_t in_len = size - 2;

  ArcCompressHandle h = nullptr;
  if (ArcCOMP_CompressInit(in_type, out_type, off, len, nullptr, &h) != ARC_COMP_RC_OKAY) {
    std::abort();
  }
  std::vector<uint8_t> out(out_size);
  size_t pos = 0;
  size_t total = 0;
  int idle = 0;
  ArcCompRC rc = ARC_COMP_RC_NEED_INPUT;
  while (rc == ARC_COMP_RC_NEED_INPUT) {
    const size_t n = in_len - pos < block ? in_len - pos : block;
    for (;;) {
      size_t got = 0;
      rc = ArcCOMP_CompressData(h, n > 0 ? in + pos : nullptr, n, out.data(), out_size, &got);
      if (rc != ARC_COMP_RC_OUTPUT_FULL) break;
      if (got > out_size) std::abort();
      total += got;
      idle = got == 0 ? idle + 1 : 0;
      if (idle > 3) std::abort();  // no progress
      if (total > (size_t{64} << 20)) break;
    }
    if (rc == ARC_COMP_RC_OUTPUT_FULL) break;                  // enough output checked
    if (rc == ARC_COMP_RC_NEED_INPUT && n == 0) std::abort();  // would loop for ever
    if (rc == ARC_COMP_RC_OKAY || rc == ARC_COMP_RC_MEMORY || rc == ARC_COMP_RC_NOT_SUPPORTED) {
      std::abort();
    }
    pos += n;
  }
  ArcCOMP_CompressTerm(h);
  return 0;
}
