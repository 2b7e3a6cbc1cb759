// Parses arbitrary modifier strings on a layout object: the answer is 0 or 1, and the object
// stays valid, its values readable, whatever the string set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string modifier(reinterpret_cast<const char*>(data), size);
  LayoutObject l = m_create_layout(size % 2 == 0 ? "Arabic.1256" : "Arabic.1255", nullptr);
  if (l == nullptr) std::abort();
  int rc = ParseModifier(l, modifier.c_str());
  if (rc != 0 && rc != 1) std::abort();
  LayoutTextDescriptorRec all{};
  char charset[32] = {};
  LayoutValueRec v[] = {{0x7F, &all}, {kLayoutShapeCharset, charset}, {0, nullptr}};
  int index = 0;
  if (m_getvalues_layout(l, v, &index) != 0) std::abort();
  if (m_destroy_layout(l) != 0) std::abort();
  // The same string given at creation.
  LayoutObject m = m_create_layout("Arabic.420", modifier.c_str());
  if (m != nullptr && m_destroy_layout(m) != 0) std::abort();
  return 0;
}
