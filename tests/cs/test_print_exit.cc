// The document-search and extract exits of the print tests. The search counts the times the
// text occurs in the file; the extract writes "PAGES(<pages>)\n" and then the file's bytes.
// VEK_TEST_XTRAC_STATUS, when set, is the extract's answer (nothing written unless 0).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "vekcsxit.h"

namespace {
std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
}  // namespace

extern "C" {

int32_t DOCSRCH(ArcIconvStartupHandle, ArcApplGroup*, ArcAppl*, const char* text,
                const char* filename, int32_t* found) {
  const std::string data = Read(filename);
  const std::string t = text != nullptr ? text : "";
  int32_t n = 0;
  for (size_t at = t.empty() ? std::string::npos : data.find(t); at != std::string::npos;
       at = data.find(t, at + t.size()))
    ++n;
  *found = n;
  return 0;
}

int32_t DOCXTRAC(ArcIconvStartupHandle, ArcApplGroup*, ArcAppl*, const char* pages,
                 const char* in_filename, const char* out_filename) {
  if (const char* s = std::getenv("VEK_TEST_XTRAC_STATUS"); s != nullptr && std::atoi(s) != 0)
    return std::atoi(s);
  const std::string data = Read(in_filename);
  std::ofstream(out_filename, std::ios::binary) << "PAGES(" << pages << ")\n" << data;
  return 0;
}

}  // extern "C"
