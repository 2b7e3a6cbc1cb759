// Drives ArcICONV_Convert and ArcICONV_ConvertAndAlloc with arbitrary text over handles of
// every kind: converter modules over the build's conversion tables (single-byte, stateful
// EBCDIC, multi-byte, UTF-8, through UCS-2), plain copies, and the built-in fallback for
// pages without a table. The first input byte picks the pair, the second the output
// capacity; the rest is the text.
//
// Whatever the text, a conversion ends with one of the engine's results and never writes
// past the capacity; a conversion that fits gives the same bytes into a buffer of the caller
// as into one the engine allocates, and a caller's buffer with room to spare is enough.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "vekiconv.h"

namespace {

struct Pair {
  ArcIconvCP from, to;
};
// 256 (EBCDIC, named a code set without a table file here) and 4711 have no conversion
// table: they convert with the built-in tables.
constexpr Pair kPairs[] = {
    {850, 1208},   {1208, 850},  {1200, 939}, {939, 1200}, {943, 1208},  {1208, 939},  {1200, 1208},
    {13488, 1208}, {1208, 1200}, {850, 850},  {850, 37},   {939, 943},   {256, 1200},  {1200, 256},
    {4711, 256},   {256, 1208},  {1208, 256}, {256, 4711}, {1200, 4711}, {4711, 1208},
};
constexpr int kModes[] = {'N', '1', '2', '3'};
constexpr size_t kPairCount = sizeof kPairs / sizeof kPairs[0];
constexpr size_t kCharSlack = 8;

ArcIconvStartupHandle g_engine = nullptr;
ArcIconvHandle* g_handles[kPairCount][4] = {};
// The locale directory of the run: the build's conversion tables under a code-page file
// of the target's own. Removed when the run ends.
std::optional<vektest::ScratchDir> g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir.emplace("iconvfuzz.");
  if (!g_dir->ok()) std::abort();
  if (!g_dir->Write("vekcpcs.cfg",
                    "37 ZEL-037\n850 ZEL-850\n939 ZEL-939\n943 ZEL-943\n256 NO-TABLE-256\n4711 "
                    "ZEL-4711\n")) {
    std::abort();
  }
  std::error_code ec;
  std::filesystem::create_directory_symlink(VEK_BUILD_LOCALE_DIR "/uconvtab",
                                            g_dir->File("uconvtab"), ec);
  setenv("VEK_IGN_ICONV_ERR", "1", 1);
  if (ArcICONV_Startup(&g_engine, g_dir->path().c_str()) != ARCICONV_OKAY) std::abort();
  for (size_t p = 0; p < kPairCount; ++p)
    for (size_t m = 0; m < 4; ++m)
      if (ArcICONV_InitWithParms(g_engine, kPairs[p].from, kPairs[p].to, kModes[m],
                                 &g_handles[p][m]) != ARCICONV_OKAY)
        std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ArcIconvHandle* h = g_handles[data[0] % kPairCount][(data[0] / kPairCount) % 4];
  const size_t capacity = data[1];
  const std::vector<uint8_t> text(data + 2, data + size);

  void* alloc = nullptr;
  size_t alloc_size = 0;
  ArcIconvRC rc_alloc = ArcICONV_ConvertAndAlloc(h, text.data(), text.size(), &alloc, &alloc_size);
  if (rc_alloc > ARCICONV_FAILED) std::abort();

  // A buffer exactly as large as the capacity, so that the sanitizer sees any overrun.
  std::vector<uint8_t> out(capacity);
  size_t out_size = capacity;
  ArcIconvRC rc = ArcICONV_Convert(h, text.data(), text.size(), out.data(), &out_size);
  if (rc > ARCICONV_FAILED || out_size > capacity) std::abort();
  if (rc_alloc == ARCICONV_OKAY) {
    if (rc == ARCICONV_OKAY &&
        (out_size != alloc_size || std::memcmp(out.data(), alloc, alloc_size) != 0))
      std::abort();
    if (rc != ARCICONV_OKAY && rc != ARCICONV_OUTPUT_OVERFLOW) std::abort();
    // The converters stop when the space left is too small for a character, even one
    // that turns out to write nothing (a shift byte); past that, what fits must fit.
    if (rc == ARCICONV_OUTPUT_OVERFLOW && capacity >= alloc_size + kCharSlack) std::abort();
  }
  std::free(alloc);
  return 0;
}
