// ICU as the oracle of the code-page engine tests: the same conversion by ucnv_convert.
#ifndef VEK_TESTS_ICONV_ENGINE_ICU_H_
#define VEK_TESTS_ICONV_ENGINE_ICU_H_

#include <unicode/ucnv.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "engine_testing.h"
#include "vekiconv.h"

namespace vek::iconv::testing {

// ICU's name of a code page: UCS-2 in the machine's order, UTF-8, else the converter the
// page's conversion table was generated from (the generator's code-page list), else the
// IBM table of that number.
inline std::string IcuName(ArcIconvCP cp) {
  if (ArcICONV_IsUNICODE(cp)) return "UTF16_PlatformEndian";
  if (ArcICONV_IsUTF8(cp)) return "UTF-8";
  static const std::map<ArcIconvCP, std::string> generated = [] {
    std::map<ArcIconvCP, std::string> m;
    std::ifstream list(VEK_TEST_CODEPAGES);
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      ArcIconvCP page = 0;
      std::string cs, icu;
      if (line.empty() || line[0] == '#' || !(fields >> page >> cs >> icu)) continue;
      m.emplace(page, icu);
    }
    return m;
  }();
  if (auto it = generated.find(cp); it != generated.end()) return it->second;
  return "ibm-" + std::to_string(cp);
}

// `in` converted by ICU from `from` to `to`; nothing when ICU reports an error. ICU writes
// the closing shift-in of stateful EBCDIC output, as a whole text needs.
inline std::optional<Bytes> IcuConvert(const std::string& to, const std::string& from,
                                       const Bytes& in) {
  Bytes out(in.size() * 8 + 16);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n =
      ucnv_convert(to.c_str(), from.c_str(), reinterpret_cast<char*>(out.data()),
                   static_cast<int32_t>(out.size()), reinterpret_cast<const char*>(in.data()),
                   static_cast<int32_t>(in.size()), &err);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::optional<Bytes> IcuConvert(ArcIconvCP to, ArcIconvCP from, const Bytes& in) {
  return IcuConvert(IcuName(to), IcuName(from), in);
}

}  // namespace vek::iconv::testing

#endif  // VEK_TESTS_ICONV_ENGINE_ICU_H_
