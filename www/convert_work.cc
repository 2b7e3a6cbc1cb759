// The shared parts of the outside-converter roads: converter settings, rotation, and the
// private work directory of one conversion.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arcos.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "vekweb.h"
#include "vekweb_convwork.h"

namespace {

// nftw stops at a nonzero result, so an entry that cannot be removed is passed over and the rest
// still goes.
int RemoveEntry(const char* path, const struct stat* /*st*/, int /*flag*/, struct FTW* /*ftw*/) {
  ::remove(path);
  return 0;
}

}  // namespace

// Looks the key up in the section named group-application, then in the section "default", and ends
// with def. The first lookup passes "z" as its default, which marks the key as missing there.
std::string Util_GetConverterValue(const char* ini_file, CsvHit* hit, const char* key,
                                   const char* def, size_t max_len) {
  char* group = nullptr;
  char* appl = nullptr;
  if (hit != nullptr) CsvGetApplGroupAndApplNames(hit, &group, &appl);
  std::string section =
      std::string(group != nullptr ? group : "") + "-" + std::string(appl != nullptr ? appl : "");
  std::vector<char> buf(max_len + 1, '\0');
  const auto len = static_cast<int32_t>(buf.size());
  const char* file = ini_file != nullptr ? ini_file : "";
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "z", buf.data(), len, file);
  if (buf[0] == 'z') ArcPROF_GetPrivateProfileString("default", key, def, buf.data(), len, file);
  return std::string(buf.data());
}

// Maps the document's rotation character to degrees. The codes do not follow the size of the
// angle: '1' is 180 and '2' is 90.
int Util_ConverterRotation(const SESSION* session) {
  if (session == nullptr || session->csv.pDoc == nullptr) return 0;
  switch (session->csv.pDoc->Rotation) {
    case '1':
      return 180;
    case '2':
      return 90;
    case '9':
      return 270;
    default:
      return 0;
  }
}

namespace vek::www {

ConversionDir::ConversionDir(const char* parent, std::string_view prefix) {
  std::string tmpl = parent != nullptr && parent[0] != '\0' ? parent : "/tmp";
  if (tmpl.back() != '/') tmpl += '/';
  tmpl.append(prefix).append("XXXXXX");
  // mkdtemp replaces the six X's in place and creates the directory with access for its owner
  // alone. On failure path_ stays empty, which NewName and the destructor check.
  if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

ConversionDir::~ConversionDir() {
  if (path_.empty() || keep_) return;
  // Depth first and without following links: a link the converter left is removed itself,
  // never what it points at.
  ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Proposes a name and creates no file; an empty string means failure.
std::string ConversionDir::NewName(const char* prefix) const {
  if (path_.empty()) return {};
  char* name = ArcOS_tempnam(path_.c_str(), prefix);
  if (name == nullptr) return {};
  std::string result = name;
  std::free(name);
  return result;
}

// O_EXCL makes the open fail if the name already exists, even as a link, so nothing is
// overwritten.
WriteResult WriteNewFile(const std::string& name, const char* data, size_t length) {
  vek::os::UniqueFd fd(
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return WriteResult::kOpenFailed;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd.get(), data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != length) {
    // Closing and unlinking may change errno, so the value left by the write is kept for the
    // caller.
    const int err = errno;
    fd.Reset();
    ::unlink(name.c_str());
    errno = err;
    return WriteResult::kShortWrite;
  }
  return WriteResult::kOk;
}

// Accepts regular files only, tested on the opened descriptor so that the test and the reads
// concern the same file. After a read error *out may hold the part read so far.
bool ReadWholeFile(const std::string& name, std::string* out) {
  out->clear();
  vek::os::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// A path ending in '/' gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds a slash only where one is lacking; a null or empty dir gives "/name".
std::string InDir(const char* dir, const char* name) {
  std::string path = dir != nullptr ? dir : "";
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

}  // namespace vek::www
