// Until the local database frame holds them, plain forms of its verified write and its
// directory maker.
#include "index_frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "arcprof.h"

namespace vek::sadb {

namespace {

std::mutex frame_mutex;  // guards current_frame
IndexFrame current_frame;

// Stores a plain value in double quotes and checks that it reads back unchanged.
ArcCS VerifiedWrite(const char* section, const char* entry, const char* value, const char* file) {
  std::string stored;
  if (value != nullptr) {
    const std::string v = value;
    stored =
        v.empty() || (v.size() >= 2 && v.front() == '"' && v.back() == '"') ? v : '"' + v + '"';
  }
  const int rc = ArcPROF_WritePrivateProfileString(
      section, entry, value == nullptr ? nullptr : stored.c_str(), file);
  if (rc == EACCES || rc == EROFS || rc == EPERM) return ARCCS_READ_ONLY;
  if (rc != 0) return ARCCS_FAILED;
  if (value == nullptr) return ARCCS_OKAY;
  std::string want = stored;
  if (want.size() >= 2 && want.front() == '"') want = want.substr(1, want.size() - 2);
  char back[1024];
  ArcPROF_GetPrivateProfileString(section, entry, "", back, sizeof back, file);
  return want == back ? ARCCS_OKAY : ARCCS_FAILED;
}

int MakeDirs(const char* path) {
  int made = 0;
  const std::string p = path;
  for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1)) {
    if (::mkdir(p.substr(0, at).c_str(), 0777) == 0) ++made;
  }
  return made;
}

}  // namespace

IndexFrame CurrentIndexFrame() {
  std::lock_guard lock(frame_mutex);
  return current_frame;
}

void SetIndexFrame(IndexFrame frame) {
  if (!frame.check_write) frame.check_write = VerifiedWrite;
  if (!frame.make_dirs) frame.make_dirs = MakeDirs;
  std::lock_guard lock(frame_mutex);
  current_frame = std::move(frame);
}

}  // namespace vek::sadb
