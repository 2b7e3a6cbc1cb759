// Drives the stripping of Metacode resource records with arbitrary data (copied into a
// buffer of exactly its size, so that a read past the end is caught): the result is never
// longer than the data, data that are not records come back unchanged, and records that
// are written again with their length fields strip back to the same payloads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vekweb_afp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const std::string out = Util_StripMetacodeResources(copy.get(), size);
  if (out.size() > size) std::abort();
  if (size < 2 || (data[0] == 0 && data[1] == 0)) {
    if (out != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
  }
  // The payload cut into records of up to 255 bytes (a first length byte of 0 and a non-zero
  // second one: never the two zero bytes of unrecorded data) strips back to itself.
  std::string records;
  for (size_t at = 0; at < out.size(); at += 255) {
    const size_t n = out.size() - at < 255 ? out.size() - at : 255;
    records += '\0';
    records += static_cast<char>(n);
    records.append(out, at, n);
  }
  if (!records.empty() &&
      Util_StripMetacodeResources(reinterpret_cast<const uint8_t*>(records.data()),
                                  records.size()) != out)
    std::abort();
  return 0;
}
