// Reads arbitrary bytes as a large-object index, cut into arbitrary pieces. The first four
// input bytes seed the cut; the rest is the index text.
//
// Whatever the bytes, the reader ends with success or a refusal without reading outside its
// pieces, allocates only for entries that arrived, and frees everything (the leak checker
// reports the rest); a record read to its end is written back without refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arclobj.h"
#include "vekiconv.h"

namespace {

ArcIconvStartupHandle g_engine = nullptr;

int Discard(void*, char*, size_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&g_engine, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const char* text = reinterpret_cast<const char*>(data) + 4;
  const size_t len = size - 4;

  ArcLargeObject* lo = nullptr;
  ArcCS rc = ARCCS_OKAY;
  size_t at = 0;
  bool first = true;
  while (rc == ARCCS_OKAY && (first || at < len)) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = (seed >> 16) % 64;
    if (piece > len - at) piece = len - at;
    rc = ArcCS_DocGetLargeObject(g_engine, text + at, piece, first ? 1 : 0, &lo);
    first = false;
    at += piece;
    if (rc == ARCCS_OKAY && lo != nullptr && lo->misc == nullptr) break;
  }
  if (rc != ARCCS_OKAY) {
    if (lo != nullptr) std::abort();  // a refusal leaves the caller nothing
    return 0;
  }
  if (lo != nullptr && lo->misc == nullptr &&
      ArcCS_DocPutLargeObject(g_engine, lo, nullptr, Discard) != ARCCS_OKAY)
    std::abort();
  ArcCS_LargeObjectFree(lo, 1);
  return 0;
}
