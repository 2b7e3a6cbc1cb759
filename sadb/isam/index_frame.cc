// The verified write of table entries and the directory maker of the local archive, which
// its tables and the segment index writer share, and the frame the writer works in.
#include "index_frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcprof.h"

namespace vek::sadb {

namespace {

constexpr int32_t kReadBackMax = 32768;

std::mutex frame_mutex;  // guards current_frame
IndexFrame current_frame;

}  // namespace

IndexFrame CurrentIndexFrame() {
  std::lock_guard lock(frame_mutex);
  return current_frame;
}

void SetIndexFrame(IndexFrame frame) {
  if (!frame.check_write) frame.check_write = CheckWritePrivateProfileString;
  if (!frame.make_dirs) {
    // The writer calls it only when a create found a directory missing.
    frame.make_dirs = [](const char* path) {
      errno = ENOENT;
      return makeDirs(path);
    };
  }
  std::lock_guard lock(frame_mutex);
  current_frame = std::move(frame);
}

}  // namespace vek::sadb

ArcCS CheckWritePrivateProfileString(const char* section, const char* entry, const char* value,
                                     const char* file) {
  std::string stored;
  std::string want;
  if (value != nullptr) {
    const size_t n = std::strlen(value);
    if (n == 0) {
      // Written empty: the entry stays with nothing after the equals sign.
    } else if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
      stored = value;
      want.assign(value + 1, n - 2);
    } else {
      want = value;
      stored = '"' + want + '"';
    }
  }
  if (ArcPROF_WritePrivateProfileString(section, entry, value == nullptr ? nullptr : stored.c_str(),
                                        file) != 0) {
    return ARCCS_FAILED;
  }
  if (value == nullptr || *value == '\0') return ARCCS_OKAY;
  std::vector<char> back(vek::sadb::kReadBackMax);
  ArcPROF_GetPrivateProfileString(section, entry, "", back.data(),
                                  static_cast<int32_t>(back.size()), file);
  return want == back.data() ? ARCCS_OKAY : ARCCS_READ_ONLY;
}

int makeDirs(const char* path) {
  // Callers call it right after a create or open failed: only a missing directory is mended.
  if (errno != ENOENT || path == nullptr) return 0;
  const std::string p = path;
  int made = 0;
  for (size_t at = 0; at < p.size(); ++at) {
    if (p[at] != '/') continue;
    if (at == 0 || p[at - 1] == '/') continue;
    const size_t start = p.rfind('/', at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    if (p.compare(from, at - from, ".") == 0) continue;
    if (::mkdir(p.substr(0, at).c_str(), 0750) == 0) {
      ++made;
    } else if (errno != EEXIST && errno != EACCES && errno != ENOENT) {
      break;
    }
  }
  return made;
}
