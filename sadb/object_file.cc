// The relative name of a stored object and the reading of a window of its file, shared by
// the cache and volume stores.
#include "object_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arcos_scoped.h"

namespace vek::sadb {

namespace {

// The most one call reads.
constexpr int64_t kReadMax = 0x7FFFF;

bool IsComponent(const char* s) {
  return s != nullptr && *s != '\0' && *s != '.' && std::strchr(s, '/') == nullptr;
}

// A resource's object name is its number: one digit, or a second-last character that is one.
bool IsResource(const char* name) {
  const size_t n = std::strlen(name);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return (n == 1 && digit(name[0])) || (n > 1 && digit(name[n - 2]));
}

}  // namespace

std::optional<std::string> RelativeName(const char* group, const char* name) {
  if (!IsComponent(group) || !IsComponent(name)) return std::nullopt;
  return std::string("data/") + group + (IsResource(name) ? "/RES/" : "/DOC/") + name;
}

ArcSM ReadWindow(ArcServer* srvr, const std::string& path, bool report, ArcSM not_open, char** buf,
                 uint32_t buf_len, uint32_t offset, uint32_t* length, int* done) {
  if (buf == nullptr || length == nullptr) return ARCSM_FAILED;
  const int64_t wanted = *length;
  if (done != nullptr) *done = 0;
  vek::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return not_open;

  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    if (report) {
      ArcCS_Msg(srvr, 96, 'S', path.c_str(), 'I', 0, 'B', static_cast<long long>(offset), 'I',
                errno, 'V');
    }
    return ARCSM_FAILED;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    if (report) ArcCS_Msg(srvr, 97, 'S', path.c_str(), 'I', errno, 'V');
    return ARCSM_FAILED;
  }
  const int64_t size = st.st_size;
  const int64_t want = wanted == 0 ? size - offset : wanted;
  if (want < 0 || offset + want > size) {
    if (report) {
      ArcCS_Msg(srvr, 98, 'B', static_cast<long long>(offset), 'B', static_cast<long long>(wanted),
                'S', path.c_str(), 'B', static_cast<long long>(size), 'V');
    }
    return ARCSM_FAILED;
  }

  int64_t count = want < kReadMax ? want : kReadMax;
  char* into = *buf;
  bool allocated = false;
  if (into != nullptr) {
    // The caller's buffer takes no more than the caller says it holds; one said to hold
    // nothing would answer an empty window again and again, never done.
    if (buf_len == 0) return ARCSM_FAILED;
    if (count > buf_len) count = buf_len;
  } else {
    into = static_cast<char*>(std::malloc(count > 0 ? static_cast<size_t>(count) : 1));
    if (into == nullptr) {
      if (report) ArcCS_Msg(srvr, 129, 'V');
      return ARCSM_FAILED;
    }
    allocated = true;
    *buf = into;
  }

  *length = static_cast<uint32_t>(count);
  ssize_t got;
  do {
    got = ::read(fd.get(), into, static_cast<size_t>(count));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int err = errno;
    if (allocated) {
      std::free(into);
      *buf = nullptr;
    }
    if (report) ArcCS_Msg(srvr, 99, 'S', path.c_str(), 'I', err, 'V');
    return ARCSM_FAILED;
  }
  if (got < count) {
    *length = static_cast<uint32_t>(got);
  } else if (count == want && done != nullptr) {
    *done = 1;
  }
  return ARCSM_OKAY;
}

}  // namespace vek::sadb
