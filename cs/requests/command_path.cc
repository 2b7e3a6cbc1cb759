// The installation's command paths, with the tests' replacements.
#include "command_path.h"

#include <cstring>
#include <map>
#include <mutex>

#include "vekxq.h"

namespace vek::requests {
namespace {

// Guards the replacements.
std::mutex paths_mutex;
std::map<int, std::string> replaced;

}  // namespace

int32_t CommandPath(int cmd, char* path, int32_t len) {
  {
    // The lock covers just the lookup and copy of a replacement; this inner scope releases it
    // before the installation is asked.
    std::lock_guard lock(paths_mutex);
    if (auto it = replaced.find(cmd); it != replaced.end()) {
      if (path == nullptr || len <= 0) return 0;
      // size() leaves out the terminator, so equality is already too long: a 9-character path
      // needs a len of at least 10.
      if (it->second.size() >= static_cast<size_t>(len)) {
        path[0] = '\0';
        return 0;
      }
      std::memcpy(path, it->second.c_str(), it->second.size() + 1);
      return static_cast<int32_t>(it->second.size());
    }
  }
  return VekXQ_GetCommandPath(cmd, path, len);
}

namespace testing {

void SetCommandPath(int cmd, const std::string& path) {
  std::lock_guard lock(paths_mutex);
  if (path.empty()) {
    // With no entry left, CommandPath falls through to VekXQ_GetCommandPath again.
    replaced.erase(cmd);
  } else {
    replaced[cmd] = path;
  }
}

}  // namespace testing
}  // namespace vek::requests
