// Drives the gateway's query parser with arbitrary query strings (UTF-8 or not): the list
// never holds more than 1024 pairs, and every pair it holds can be looked up by its name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekweb.h"
#include "vekweb_iconv.h"
#include "vekweb_parse.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&pWWWIconvStartupHandle, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  static CONFIG cfg{};
  cfg.iCodepage = 819;
  Parse list(&cfg, nullptr, query.c_str());
  if (list.count() > Parse::kMaxPairs) std::abort();
  for (int i = 0; i < list.count(); ++i) {
    const std::string& name = list.pair(i).first;
    if (name.find('\0') != std::string::npos) continue;
    char* v = list.getItem(name.c_str());
    if (v == nullptr) std::abort();
    std::free(v);
  }
  std::string copy = query;
  remove_escape(copy.data());
  return 0;
}
