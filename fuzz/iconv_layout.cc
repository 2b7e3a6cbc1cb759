// Drives both transforms of the bidi layout object with arbitrary text under the presets
// of every pair of the layout's pages (and UCS-2) in each orientation mode. The first byte
// picks the pair and mode, the second the output room, the third the entry and which maps
// and levels are asked for; the rest is the text (UCS-2 units for the wide entry).
//
// Whatever the text, a transform answers 0, -1 or 12, writes no more than the room, and
// every map entry it fills names a position of the other side.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout.h"

namespace {

constexpr ArcIconvCP kPages[] = {420,  424,  425,  856,  862,  864,   916, 1046,
                                 1089, 1255, 1256, 5351, 5352, 13488, 1200};
constexpr size_t kPageCount = sizeof kPages / sizeof kPages[0];

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t pair = data[0] % (kPageCount * kPageCount);
  const int mode = (data[0] / 16) % 3;
  ArcIconvCP in_cp = kPages[pair / kPageCount];
  ArcIconvCP out_cp = kPages[pair % kPageCount];
  const size_t room = data[1];
  const uint8_t flags = data[2];
  data += 3;
  size -= 3;

  unsigned locale_cp = in_cp == 5351 ? 1255 : in_cp == 5352 ? 1256 : in_cp;
  LayoutObject l = m_create_layout(("Arabic." + std::to_string(locale_cp)).c_str(), nullptr);
  Check(l != nullptr);
  if (ArcICONV_SetLayoutValues(l, in_cp, out_cp, mode) != 0) {
    Check(m_destroy_layout(l) == 0);
    return 0;
  }
  const bool wide = (flags & 1) != 0;
  const size_t n = wide ? size / 2 : size;
  std::vector<uint8_t> out(room * 2 + 2, 0xEE);
  std::vector<size_t> to_out(n + 1, SIZE_MAX), to_inp(room + 1, SIZE_MAX);
  std::vector<unsigned char> levels(n + 1);
  size_t* to_out_p = (flags & 2) != 0 ? to_out.data() : nullptr;
  size_t* to_inp_p = (flags & 4) != 0 ? to_inp.data() : nullptr;
  unsigned char* lvl_p = (flags & 8) != 0 ? levels.data() : nullptr;
  size_t out_size = room;
  int rc;
  if (wide) {
    std::vector<ArcUniCode> units(n);
    std::memcpy(units.data(), data, n * 2);
    rc = m_wtransform_layout(l, units.data(), n, out.data(), &out_size, to_out_p, to_inp_p, lvl_p,
                             nullptr);
  } else {
    const std::vector<char> text(data, data + n);
    rc = m_transform_layout(l, text.data(), n, out.data(), &out_size, to_out_p, to_inp_p, lvl_p,
                            nullptr);
    Check(std::memcmp(text.data(), data, n) == 0);  // the caller's text stays
  }
  Check(rc == 0 || rc == -1 || rc == 12);
  if (room != 0 && n != 0 && rc == 0) {
    Check(out_size <= room);
    const size_t unit = out_cp == 13488 || out_cp == 1200 ? 2 : 1;
    for (size_t k = out_size * unit; k < out.size(); ++k) Check(out[k] == 0xEE);
    if (to_out_p != nullptr)
      for (size_t k = 0; k < std::min(n, room); ++k)
        Check(to_out[k] < std::max<size_t>(out_size, 1));
    if (to_inp_p != nullptr)
      for (size_t k = 0; k < out_size; ++k) Check(to_inp[k] < n);
  }
  Check(m_destroy_layout(l) == 0);
  return 0;
}
