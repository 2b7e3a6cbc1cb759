// Helpers of the layout tests: an object owned by the test, and reading values back.
#ifndef VEK_TESTS_ICONV_LAYOUT_TESTING_H_
#define VEK_TESTS_ICONV_LAYOUT_TESTING_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout.h"

namespace vek::layout::testing {

struct Destroyer {
  void operator()(_LayoutObject* p) const { m_destroy_layout(p); }
};
using Layout = std::unique_ptr<_LayoutObject, Destroyer>;

inline Layout Create(int ccsid) {
  return Layout(m_create_layout(("Arabic." + std::to_string(ccsid)).c_str(), nullptr));
}

// An object with the presets of a pair.
inline Layout Preset(ArcIconvCP in, ArcIconvCP out, int mode = 0) {
  unsigned n = in == 5351 ? 1255 : in == 5352 ? 1256 : in;
  Layout l = Create(static_cast<int>(n));
  if (l && ArcICONV_SetLayoutValues(l.get(), in, out, mode) != 0) l.reset();
  return l;
}

// The input and output value of one or more text descriptors.
inline LayoutTextDescriptorRec Get(LayoutObject l, int name) {
  LayoutTextDescriptorRec d{-1, -1};
  LayoutValueRec v[] = {{name, &d}, {0, nullptr}};
  int index = 0;
  EXPECT_EQ(0, m_getvalues_layout(l, v, &index)) << std::hex << name;
  return d;
}

inline int Set(LayoutObject l, int name, LayoutTextDescriptorRec d, int* index = nullptr) {
  LayoutValueRec v[] = {{name, &d}, {0, nullptr}};
  int i = 0;
  int rc = m_setvalues_layout(l, v, &i);
  if (index != nullptr) *index = i;
  return rc;
}

inline std::string ShapeCharset(LayoutObject l) {
  char text[32] = {};
  LayoutValueRec v[] = {{kLayoutShapeCharset, text}, {0, nullptr}};
  int index = 0;
  EXPECT_EQ(0, m_getvalues_layout(l, v, &index));
  return text;
}

inline int GetInt(LayoutObject l, int name) {
  int x = -1;
  LayoutValueRec v[] = {{name, &x}, {0, nullptr}};
  int index = 0;
  EXPECT_EQ(0, m_getvalues_layout(l, v, &index)) << std::hex << name;
  return x;
}

// Wide text of UCS-2 units.
using Units = std::vector<ArcUniCode>;

}  // namespace vek::layout::testing

#endif  // VEK_TESTS_ICONV_LAYOUT_TESTING_H_
