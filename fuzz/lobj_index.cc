// Reads arbitrary bytes as a large-object index, cut into arbitrary pieces. The first four
// input bytes seed the cut; the rest is the index text.
//
// Whatever the bytes, the reader ends with success or a refusal without reading outside its
// pieces, allocates only for entries that arrived, and frees everything (the leak checker
// reports the rest). A record read to its end is written back, unless the writer's rules
// refuse it (offsets written where the reader would not read them, an empty name after a
// named one); what it writes reads back whole, and writes again to the same bytes. The text
// itself may differ from the first write-back in forms a reader accepts but a writer does not
// make (a repeated name in full, bytes after the end item), hence the second round.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arclobj.h"
#include "vekiconv.h"

namespace {

ArcIconvStartupHandle g_engine = nullptr;

int Collect(void* pri, char* buf, size_t len) {
  static_cast<std::vector<char>*>(pri)->insert(static_cast<std::vector<char>*>(pri)->end(), buf,
                                               buf + len);
  return 1;
}

// Reads `text` in pieces cut by `seed`; the record, or null when the reader refused it.
ArcLargeObject* ReadPieces(const char* text, size_t len, uint32_t seed) {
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
    return nullptr;
  }
  return lo;
}

// The records the writer refuses although a reader makes them.
bool WriterRefuses(const ArcLargeObject* lo) {
  const size_t segs = lo->segs_num > 1 ? lo->segs_num - 1 : 0;
  const bool all_written = (lo->version & ARC_LO_VERSION_ALL_OFFSETS) != 0;
  const bool all_read = (lo->version & ARC_LO_VERSION_IMPLIED_OFFSETS) == 0;
  if (segs >= 2 && all_written != all_read) return true;
  bool prev_named = false;
  for (size_t i = 0; i < segs; ++i) {
    const bool named = lo->seg[i / lo->segs_per_array][i % lo->segs_per_array].name[0] != '\0';
    if (!named && prev_named) return true;
    prev_named = named;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&g_engine, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  ArcLargeObject* lo = ReadPieces(reinterpret_cast<const char*>(data) + 4, size - 4, seed);
  if (lo == nullptr || lo->misc != nullptr) {
    ArcCS_LargeObjectFree(lo, 1);
    return 0;
  }
  std::vector<char> first;
  const ArcCS rc = ArcCS_DocPutLargeObject(g_engine, lo, &first, Collect);
  if (rc != ARCCS_OKAY && !(rc == ARCCS_FAILED && WriterRefuses(lo))) std::abort();
  ArcCS_LargeObjectFree(lo, 1);
  if (rc != ARCCS_OKAY) return 0;

  ArcLargeObject* again = ReadPieces(first.data(), first.size(), seed ^ 0x5A5A5A5Au);
  if (again == nullptr || again->misc != nullptr) std::abort();  // a write-back reads whole
  std::vector<char> second;
  if (ArcCS_DocPutLargeObject(g_engine, again, &second, Collect) != ARCCS_OKAY) std::abort();
  ArcCS_LargeObjectFree(again, 1);
  if (first != second) std::abort();
  return 0;
}
