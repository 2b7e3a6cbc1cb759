// Arabic shaping of visual single-byte text: a walk with a window of three neighbours and a
// one-letter state. The classes and shape functions of this system leave every byte as it
// is: the space is class 2, every other byte class 0, and each shape answers its character.
#include <cstddef>

#include "layout_local.h"

namespace {

int Group(unsigned char ch) { return ch == 0x20 ? 2 : 0; }
unsigned char IsoFinalShape(unsigned char ch, unsigned char /*prev*/, int /*OSflag*/) { return ch; }

// Shapes the characters around `current` given the preceding three.
void csd_engine(unsigned char current, unsigned char* prec1, unsigned char /*prec2*/,
                unsigned char /*prec3*/, char* state, int OSflag, int /*Onecell*/) {
  switch (Group(current)) {
    case 0:
      if (prec1 != nullptr) *prec1 = IsoFinalShape(*prec1, 0x20, OSflag);
      *state = 'I';
      break;
    case 2:
      *state = 'I';
      break;
    default:
      break;
  }
}

void csd_special(int /*csd*/, unsigned char* /*current*/, unsigned char /*next*/) {}

}  // namespace

namespace vek::layout {

int BidiShape(unsigned char* Buffer, size_t length_t, int Onecell, int OS_flag, int orient,
              int csd) {
  if (Buffer == nullptr || length_t == 0) return 0;
  const bool backwards = orient == 1;
  // Position `k` steps from the start of the walk; outside the text reads as a space.
  auto at = [&](ptrdiff_t k) -> unsigned char {
    if (k < 0 || static_cast<size_t>(k) >= length_t) return 0x20;
    return Buffer[backwards ? length_t - 1 - static_cast<size_t>(k) : static_cast<size_t>(k)];
  };
  auto ref = [&](ptrdiff_t k) -> unsigned char* {
    if (k < 0 || static_cast<size_t>(k) >= length_t) return nullptr;
    return &Buffer[backwards ? length_t - 1 - static_cast<size_t>(k) : static_cast<size_t>(k)];
  };
  const ptrdiff_t n = static_cast<ptrdiff_t>(length_t);
  if (csd == kShaped) {
    char state = 'I';
    for (ptrdiff_t k = 0; k <= n; ++k) {
      unsigned char current = k < n ? at(k) : '!';  // the last letter is followed by a letter
      csd_engine(current, ref(k - 1), at(k - 2), at(k - 3), &state, OS_flag, Onecell);
    }
  } else {
    for (ptrdiff_t k = 0; k < n; ++k) csd_special(csd, ref(k), at(k + 1));
  }
  return 0;
}

}  // namespace vek::layout
