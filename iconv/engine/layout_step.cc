// The bidirectional layout step of the code-page engine over the layout services: one
// layout object per step, with the presets of its pair. Each conversion is a text of its
// own: a continued transform of an earlier call is ended first.
#include "layout_step.h"

#include <cerrno>

#include "layout.h"

namespace vek::iconv {

namespace {

::LayoutObject As(LayoutObject obj) { return static_cast<::LayoutObject>(obj); }

int Run(LayoutObject obj, const char* in, const ArcUniCode* win, size_t n, void* out,
        size_t* out_size) {
  if (*out_size == 0) {
    // No room: a room of 0 would ask the transform for the size instead.
    errno = E2BIG;
    return -1;
  }
  size_t ignored = 0;
  int rc;
  if (win != nullptr) {
    m_wtransform_layout(As(obj), nullptr, 0, out, &ignored, nullptr, nullptr, nullptr, nullptr);
    rc = m_wtransform_layout(As(obj), win, n, out, out_size, nullptr, nullptr, nullptr, nullptr);
  } else {
    m_transform_layout(As(obj), nullptr, 0, out, &ignored, nullptr, nullptr, nullptr, nullptr);
    rc = m_transform_layout(As(obj), in, n, out, out_size, nullptr, nullptr, nullptr, nullptr);
  }
  if (rc == 12) errno = ENOMEM;
  return rc == 0 ? 0 : -1;
}

}  // namespace

LayoutObject LayoutCreate(const char* locale_name) { return m_create_layout(locale_name, nullptr); }

int LayoutSetValues(LayoutObject obj, ArcIconvCP in_cp, ArcIconvCP out_cp, int orientation) {
  int rc = ArcICONV_SetLayoutValues(As(obj), in_cp, out_cp, orientation);
  if (rc == 0) return 0;
  errno = rc == 1 ? ENOMEM : EINVAL;
  return -1;
}

int LayoutTransform(LayoutObject obj, const char* in, size_t in_size, void* out, size_t* out_size) {
  return Run(obj, in, nullptr, in_size, out, out_size);
}

int LayoutTransformWide(LayoutObject obj, const ArcUniCode* in, size_t in_units, void* out,
                        size_t* out_size) {
  return Run(obj, nullptr, in, in_units, out, out_size);
}

int LayoutDestroy(LayoutObject obj) { return m_destroy_layout(As(obj)); }

}  // namespace vek::iconv
