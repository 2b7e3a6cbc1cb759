// The named-query file reader on arbitrary bytes: it must give a query whose name and
// definition lie inside the file, or ARCCS_FAILED; no crash, no read outside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "note_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArcNamedQuery nq{};
  std::string definition;
  if (vek::sadb::DecodeQuery(std::span<const uint8_t>(data, size), &nq, &definition) != ARCCS_OKAY)
    return 0;
  if (definition.size() + vek::sadb::kQueryFixed > size) std::abort();
  if (strnlen(nq.name, sizeof nq.name) == sizeof nq.name) std::abort();
  return 0;
}
