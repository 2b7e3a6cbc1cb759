// Drives the cookie lookup with arbitrary cookie headers. The input is split at its first
// NUL into the header and the cookie name (which ends at the next NUL). A value found is never
// empty, holds no ';', and stands in the header right after the name and its '='.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vekweb_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string header(in.substr(0, nul));
  std::string name(nul == std::string_view::npos ? std::string_view("JEXQS") : in.substr(nul + 1));
  name.resize(std::strlen(name.c_str()));
  char* value = nullptr;
  char* ret = Util_GetCookie(header.c_str(), name.c_str(), &value);
  if (ret != value) std::abort();
  if (value != nullptr) {
    const std::string v = value;
    std::free(value);
    if (v.empty() || v.find(';') != std::string::npos) std::abort();
    if (header.find(name + "=" + v) == std::string::npos) std::abort();
  }
  return 0;
}
