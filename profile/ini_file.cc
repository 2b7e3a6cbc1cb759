// Profile files: each call loads the whole file, runs the in-memory rules on it and, for
// writes, replaces the file with the changed text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "arcos_scoped.h"
#include "arcprof.h"
#include "ini_text.h"

namespace vek::profile {
namespace {

using vek::os::UniqueFd;

constexpr size_t kReadStep = 32767;

// Loads the file into `text`. A file that does not exist is the empty text. Returns 0 or the
// error number of the failed open or read. The text is a terminated string to the other
// rules, so it ends at a NUL byte.
[[nodiscard]] int Load(const char* path, std::string& text) {
  text.clear();
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? 0 : errno;
  for (;;) {
    const size_t old = text.size();
    text.resize(old + kReadStep);
    const ssize_t n = ::read(fd.get(), text.data() + old, kReadStep);
    if (n < 0) {
      if (errno == EINTR) {
        text.resize(old);
        continue;
      }
      const int err = errno;
      text.clear();
      return err;
    }
    text.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
  }
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return 0;
}

[[nodiscard]] int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The file a write replaces: the target of a symbolic link rather than the link itself.
std::string Target(const char* path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string(path);
}

// Creates a new file beside `target` for the replacement text; -1 with errno on failure.
[[nodiscard]] int CreateBeside(const std::string& target, std::string& temp_name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name =
        target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
    // 0666 under the process's mask, as a file created in place would get.
    const int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Replace's answer when a replacement beside the file cannot keep what the file is.
constexpr int kCannotReplace = -1;

// Writes the whole text into the open file `fd` (described by `st`) from its start,
// dropping what a regular file held; a device or pipe just takes the text.
[[nodiscard]] int WriteInPlace(int fd, const struct stat& st, std::string_view text) {
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return errno;
  return WriteAll(fd, text);
}

// Writes `text` to a temporary file beside `target` that keeps the mode, owner and group of
// `old` (when it existed) and renames it over `target`, so that the file holds either the
// old or the whole new text. Returns 0, an error number, or kCannotReplace when such a
// replacement cannot be made here (the directory takes no new file, or the owner cannot be
// kept).
[[nodiscard]] int Replace(const std::string& target, std::string_view text,
                          const struct stat* old) {
  std::string temp_name;
  UniqueFd fd(CreateBeside(target, temp_name));
  if (fd.get() < 0) {
    const int err = errno;
    return old != nullptr && (err == EACCES || err == EPERM || err == EROFS) ? kCannotReplace : err;
  }
  int err = 0;
  if (old != nullptr && (::fchown(fd.get(), old->st_uid, old->st_gid) != 0 ||
                         ::fchmod(fd.get(), old->st_mode & 07777) != 0))
    err = kCannotReplace;  // the replacement would change who may use the file
  if (err == 0) err = WriteAll(fd.get(), text);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  const int close_err = fd.Close();
  if (err == 0) err = close_err;
  if (err == 0 && ::rename(temp_name.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp_name.c_str());
  return err;
}

// Writes the text back to `path`, with CR LF line ends when asked. An existing file must be
// open for writing to us, as rewriting it in place needs; its new contents then go through a
// replacement beside it where that keeps everything else about the file, and are written
// in place otherwise (a directory we may not add to, a file owned by someone else, a file
// with several names, or no regular file at all). Returns 0 or an error number.
[[nodiscard]] int Save(const char* path, std::string_view text, bool crlf) {
  std::string out;
  if (crlf) {
    out.reserve(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
      out += text[i];
    }
    text = out;
  }

  const std::string target = Target(path);
  UniqueFd existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (existing.get() < 0 && errno != ENOENT) return errno;
  struct stat old {};
  if (existing.get() < 0 && ::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    // A link to a file not there yet: the new file is made where the link points.
    UniqueFd created(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (created.get() < 0) return errno;
    if (const int err = WriteAll(created.get(), text); err != 0) return err;
    return created.Close();
  }
  if (existing.get() >= 0 && ::fstat(existing.get(), &old) != 0) return errno;
  const bool replaceable = existing.get() < 0 || (S_ISREG(old.st_mode) && old.st_nlink == 1);
  if (replaceable) {
    const int err = Replace(target, text, existing.get() < 0 ? nullptr : &old);
    if (err != kCannotReplace) return err;
  }
  // Only a file that exists can be past a replacement that was refused.
  assert(existing.valid());
  if (const int err = WriteInPlace(existing.get(), old, text); err != 0) return err;
  return existing.Close();
}

int32_t GetFromFile(const char* section, const char* entry, const char* def_value, char* buffer,
                    int32_t buf_len, const char* ini_file) {
  try {
    std::string text;
    if (ini_file == nullptr || Load(ini_file, text) != 0) {
      LookUp(section, entry, def_value, buffer, buf_len, std::string_view());
      return 0;
    }
    return LookUp(section, entry, def_value, buffer, buf_len, text);
  } catch (const std::bad_alloc&) {
    return LookUp(section, entry, def_value, buffer, buf_len, std::string_view());
  }
}

[[nodiscard]] int WriteToFile(const char* section, const char* entry, const char* value,
                              const char* ini_file, bool crlf) {
  if (ini_file == nullptr) return EINVAL;
  try {
    std::string text;
    if (const int err = Load(ini_file, text); err != 0) return err;
    std::erase(text, '\r');
    if (Update(section, entry, value, text) != 0) return 1;
    return Save(ini_file, text, crlf);
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

}  // namespace
}  // namespace vek::profile

int32_t ArcPROF_GetPrivateProfileString(const char* section, const char* entry,
                                        const char* def_value, char* buffer, int32_t buf_len,
                                        const char* ini_file) {
  return vek::profile::GetFromFile(section, entry, def_value, buffer, buf_len, ini_file);
}

int32_t ArcPROF_XGetPrivateProfileString(const char* section, const char* entry,
                                         const char* def_value, char* buffer, int32_t buf_len,
                                         const char* ini_file) {
  return vek::profile::GetFromFile(section, entry, def_value, buffer, buf_len, ini_file);
}

int ArcPROF_WritePrivateProfileString(const char* section, const char* entry, const char* value,
                                      const char* ini_file) {
  return vek::profile::WriteToFile(section, entry, value, ini_file, true);
}

int ArcPROF_XWritePrivateProfileString(const char* section, const char* entry, const char* value,
                                       const char* ini_file) {
  return vek::profile::WriteToFile(section, entry, value, ini_file, true);
}

int ArcPROF_WritePrivateProfileStringOS(const char* section, const char* entry, const char* value,
                                        const char* ini_file) {
  return vek::profile::WriteToFile(section, entry, value, ini_file, false);
}

int ArcPROF_XWritePrivateProfileStringOS(const char* section, const char* entry, const char* value,
                                         const char* ini_file) {
  return vek::profile::WriteToFile(section, entry, value, ini_file, false);
}
