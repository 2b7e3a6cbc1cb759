// Message texts come from catalogue files: any text must format without reading past an
// insert or writing past the buffer, and a smaller buffer must give a prefix of the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcmsgs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Message texts are short; longer inputs only make the first buffer huge.
  if (size == 0 || size > 1025) return 0;
  const size_t small = data[0];  // the size of the second, cut buffer
  const std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string long_insert(300, 'L');
  const char* const inserts[9] = {
      "one", "", long_insert.c_str(), nullptr, "%1$s", "%n", "six", "seven", "eight"};

  // Each conversion writes at most 9999 characters for at least six of the format.
  std::vector<char> full(format.size() * 1700 + 4096);
  const int32_t n = ArcMSGS_FormatString(full.data(), full.size(), format.c_str(), inserts);
  if (n < 0 || static_cast<size_t>(n) >= full.size() || std::strlen(full.data()) != size_t(n))
    std::abort();

  std::vector<char> cut(small + 1, '#');
  const int32_t m = ArcMSGS_FormatString(cut.data(), small, format.c_str(), inserts);
  if (cut[small] != '#') std::abort();
  if (small > 0 && (m != std::min<int32_t>(n, int32_t(small) - 1) ||
                    std::memcmp(cut.data(), full.data(), size_t(m)) != 0 || cut[m] != '\0'))
    std::abort();

  ArcMSGS_GetNumberOfFormatInserts(format.c_str());
  return 0;
}
