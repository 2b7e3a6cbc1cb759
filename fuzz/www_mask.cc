// Drives the masking of password items with arbitrary query strings and cookie headers:
// masking changes no length, turns bytes into blanks only, and leaves no "_p" item of the
// query parser's reading with anything but blanks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekweb_log.h"
#include "vekweb_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string original(text.c_str());
  std::string masked = original;
  Util_MaskPasswords(masked.data());
  if (masked.size() != original.size()) std::abort();
  for (size_t i = 0; i < masked.size(); ++i)
    if (masked[i] != original[i] && masked[i] != ' ') std::abort();
  // Every '&'-separated item whose unescaped name is "_p" holds blanks only.
  size_t start = 0;
  while (start <= masked.size()) {
    size_t end = masked.find_first_of("&;", start);
    if (end == std::string::npos) end = masked.size();
    const std::string item = masked.substr(start, end - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && item.find_first_of(" =") == eq) {
      std::string name = item.substr(0, eq);
      remove_escape(name.data());
      name.resize(std::strlen(name.c_str()));
      if (name == "_p" && item.find_first_not_of(' ', eq + 1) != std::string::npos) std::abort();
    }
    start = end + 1;
  }
  return 0;
}
