// The bidirectional layout step as the code-page engine drives it: create a layout object
// for a pair of Arabic or Hebrew pages (or one such page and UCS-2 or UTF-8), apply the
// presets of the pair, transform text, destroy it. Every function sets errno on failure;
// the engine maps it onto its results.
#ifndef VEK_ICONV_ENGINE_LAYOUT_STEP_H_
#define VEK_ICONV_ENGINE_LAYOUT_STEP_H_

#include <cstddef>
#include <cstdint>

#include "vekiconv.h"

namespace vek::iconv {

// An opaque layout object.
using LayoutObject = void*;

// Creates the layout object of locale `locale_name` ("Arabic.<code page>"); null with errno
// set (EINVAL for a code page the layout does not know, ENOMEM) when it cannot be made.
LayoutObject LayoutCreate(const char* locale_name);

// Applies the presets of the pair with orientation mode `orientation` (0 normal,
// 1 find-string, 2 copy). Answers 0 when the object serves the pair (a preset that cannot
// be applied leaves the object's default), or -1 with errno EINVAL when `out_cp` is not a
// page the layout writes (UTF-8, for one): the step then does not open, and the pair goes
// through UCS-2 and a converter instead.
int LayoutSetValues(LayoutObject obj, ArcIconvCP in_cp, ArcIconvCP out_cp, int orientation);

// Transforms `in_size` bytes of single-byte text into `out`; `*out_size` is the capacity in
// output characters on entry and the characters written on return (units for a UCS-2
// output). Answers 0 or -1 with errno (E2BIG, EINVAL, EILSEQ, ...).
int LayoutTransform(LayoutObject obj, const char* in, size_t in_size, void* out, size_t* out_size);

// As LayoutTransform for UCS-2 input of `in_units` units; `*out_size` in bytes.
int LayoutTransformWide(LayoutObject obj, const ArcUniCode* in, size_t in_units, void* out,
                        size_t* out_size);

// Destroys the object; 0, or -1 with errno EBADF.
int LayoutDestroy(LayoutObject obj);

}  // namespace vek::iconv

#endif  // VEK_ICONV_ENGINE_LAYOUT_STEP_H_
