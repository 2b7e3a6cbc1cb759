// Stand-in for the bidirectional layout object until the layout engine joins the build:
// no layout object can be made, so a bidirectional pair fails to open with EINVAL (an
// unsupported pair) and, with VEK_IGN_ICONV_ERR set, converts with the built-in tables.
// Nothing is ever written to standard output. The layout engine replaces this file.
#include <cerrno>

#include "layout_step.h"

namespace vek::iconv {

LayoutObject LayoutCreate(const char* /*locale_name*/) {
  errno = EINVAL;
  return nullptr;
}

int LayoutSetValues(LayoutObject /*obj*/, ArcIconvCP /*in_cp*/, ArcIconvCP /*out_cp*/,
                    int /*orientation*/) {
  errno = EBADF;
  return -1;
}

int LayoutTransform(LayoutObject /*obj*/, const char* /*in*/, size_t /*in_size*/, void* /*out*/,
                    size_t* /*out_size*/) {
  errno = EBADF;
  return -1;
}

int LayoutTransformWide(LayoutObject /*obj*/, const ArcUniCode* /*in*/, size_t /*in_units*/,
                        void* /*out*/, size_t* /*out_size*/) {
  errno = EBADF;
  return -1;
}

int LayoutDestroy(LayoutObject /*obj*/) {
  errno = EBADF;
  return -1;
}

}  // namespace vek::iconv
