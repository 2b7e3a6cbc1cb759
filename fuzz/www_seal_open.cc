// Drives the opening of a sealed cookie password with arbitrary values under a fixed key.
// The input is split at NUL bytes into the sealed value, the server and the user. A value
// that opens seals again for the same server and user and opens to the same password.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_dir.h"
#include "vekweb.h"
#include "vekweb_seal.h"

namespace {

std::optional<vektest::ScratchDir> g_dir;
CONFIG g_cfg{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir.emplace("sealfuzz.");
  if (!g_dir->ok() ||
      !g_dir->Write("key", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"))
    std::abort();
  // The gateway takes only a key file that others cannot read.
  if (::chmod(g_dir->File("key").c_str(), 0600) != 0) std::abort();
  std::snprintf(g_cfg.szCookieKeyFile, sizeof g_cfg.szCookieKeyFile, "%s",
                g_dir->File("key").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (parts.size() < 3) {
    const size_t nul = in.find('\0');
    parts.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  parts.resize(3, "S1");
  std::string password;
  if (!VekWeb_OpenPassword(&g_cfg, parts[1], parts[2], parts[0], &password)) return 0;
  const std::string sealed = VekWeb_SealPassword(&g_cfg, parts[1], parts[2], password);
  std::string again;
  if (!VekWeb_OpenPassword(&g_cfg, parts[1], parts[2], sealed, &again) || again != password)
    std::abort();
  return 0;
}
