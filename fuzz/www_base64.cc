// Drives the gateway's Base64 decoding with arbitrary text: decoding never fails on odd
// input, and what it gives codes back to a text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekweb_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Base64 coder;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<uint8_t> bytes = coder.decodeBytes(text);
  if (coder.decodeBytes(coder.encodeBytes(bytes)) != bytes) std::abort();
  char* decoded = coder.decode(text.c_str());
  if (decoded != nullptr) {
    char* again = coder.encode(decoded);
    char* back = coder.decode(again);
    if (back == nullptr || std::strcmp(back, decoded) != 0) std::abort();
    std::free(back);
    std::free(again);
    std::free(decoded);
  }
  return 0;
}
