// Files, directories and temporary names, with 64-bit offsets throughout.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "arcos.h"

// Thin wrappers over the POSIX file calls hand back the system's own results, while directory
// reading, temporary names and deletion add rules of their own. A directory scan runs through one
// heap record: ArcOS_DirOpen makes it with its stream already open, ArcOS_DirRead advances that
// stream, and ArcOS_DirClose frees both. ArcOS_tempnam gets its directory from TempDirectory, then
// draws random names until one is unused.
struct arcosp_dir_t {
  DIR* dfd = nullptr;  // the open directory stream
};

namespace {

// Longest file name a directory entry holds, without its terminator.
constexpr size_t kMaxNameLen = 255;
// Characters kept of a temporary name's prefix, and random characters after it.
constexpr size_t kTempPrefixLen = 5;
constexpr int kTempRandomLen = 6;
// Names tried before giving up (the C library's TMP_MAX).
constexpr int kTempAttempts = 238328;

// Null and empty paths are refused here, so an unset variable from getenv can be passed straight
// in. stat follows links, so a link to a directory counts as one.
bool IsDirectory(const char* path) {
  struct stat st {};
  return path != nullptr && *path != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Directory for ArcOS_tempnam: the caller's when usable, then TMPDIR, then the system's.
std::string TempDirectory(const char* dir) {
  std::string chosen;
  if (IsDirectory(dir)) {
    chosen = dir;
  } else if (const char* env = std::getenv("TMPDIR"); IsDirectory(env)) {
    chosen = env;
  } else {
    chosen = P_tmpdir;
  }
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  return chosen;
}

}  // namespace

int ArcOS_chdir(const char* path) { return chdir(path); }
int ArcOS_symlink(const char* name1, const char* name2) { return symlink(name1, name2); }
// As with readlink itself, the text gets no terminator; the returned count is its only length.
ssize_t ArcOS_readlink(const char* path, char* buf, size_t bufsiz) {
  return readlink(path, buf, bufsiz);
}
int ArcOS_stat(const char* path, struct stat* stat_buf) { return stat(path, stat_buf); }
int ArcOS_fstat(int handle, struct stat* stat_buf) { return fstat(handle, stat_buf); }
ArcBigInt ArcOS_lseek(int handle, ArcBigInt offset, int origin) {
  return lseek(handle, static_cast<off_t>(offset), origin);
}
int ArcOS_fseek(FILE* stream, ArcBigInt offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence);
}
ArcBigInt ArcOS_ftell(FILE* stream) { return ftello(stream); }

// On failure the caller's record is left untouched.
int ArcOS_statvfs(const char* name, vekos_statvfs* statvfs_buf) {
  struct statvfs vfs {};
  if (const int rc = statvfs(name, &vfs); rc != 0) return rc;
  const auto fsid = static_cast<uint64_t>(vfs.f_fsid);
  // The low half goes first: an id of 0x0000000200000001 is stored as 1, then 2.
  statvfs_buf->id[0] = static_cast<uint32_t>(fsid & 0xffffffffU);
  statvfs_buf->id[1] = static_cast<uint32_t>(fsid >> 32);
  // The block counts are in units of the fragment size, so that is the block size that
  // makes size times count come out right.
  statvfs_buf->blk_size = static_cast<uint32_t>(vfs.f_frsize);
  // f_bfree also counts blocks reserved for privileged users, so it can exceed what an ordinary
  // user may fill.
  statvfs_buf->blks_free = vfs.f_bfree;
  statvfs_buf->blks_total = vfs.f_blocks;
  statvfs_buf->files_free = vfs.f_ffree;
  statvfs_buf->files_total = vfs.f_files;
  return 0;
}

arcos_dir_t ArcOS_DirOpen(const char* dir) {
  auto* d = new (std::nothrow) arcosp_dir_t;
  if (d == nullptr) return nullptr;
  d->dfd = opendir(dir);
  if (d->dfd == nullptr) {
    delete d;
    return nullptr;
  }
  return d;
}

// Needs room for 256 bytes at path: up to 255 for the name and one for the terminator. The end of
// the directory and a read error both give -1.
int ArcOS_DirRead(arcos_dir_t d, char* path) {
  if (d == nullptr) return -1;
  for (const dirent* entry = readdir(d->dfd); entry != nullptr; entry = readdir(d->dfd)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const size_t len = strnlen(entry->d_name, kMaxNameLen);
    std::memcpy(path, entry->d_name, len);
    path[len] = '\0';
    return 0;
  }
  return -1;
}

// The record is freed even when closedir fails, so the handle is dead after this call whatever it
// returns.
int ArcOS_DirClose(arcos_dir_t d) {
  if (d == nullptr) return 0;
  const int rc = closedir(d->dfd);
  delete d;
  return rc;
}

// Creates no file; the returned name is heap memory that the caller must free. With prefix
// "report" in /tmp, the result is "/tmp/repor" and six random characters.
char* ArcOS_tempnam(const char* dir, const char* pfx) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  try {
    std::string base = TempDirectory(dir) + "/";
    if (pfx != nullptr) base.append(pfx, strnlen(pfx, kTempPrefixLen));
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // Both bounds are inclusive: the array's 63 bytes include the terminator, so the last index is
    // 61, the '9'.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
      std::string name = base;
      for (int i = 0; i < kTempRandomLen; ++i) name.push_back(kChars[pick(rng)]);
      struct stat st {};
      // lstat does not follow links, so a dangling link still counts as a name in use.
      if (lstat(name.c_str(), &st) == 0) continue;
      // Only ENOENT proves the name free. Another error, such as a directory that cannot be
      // searched, ends the search with errno kept for the caller.
      if (errno != ENOENT) return nullptr;
      return strdup(name.c_str());
    }
    errno = EEXIST;
  } catch (...) {
    errno = ENOMEM;
  }
  return nullptr;
}

// Only EACCES leads to a second attempt, whose result then replaces the first.
int ArcOS_unlink(const char* file) {
  const int rc = unlink(file);
  if (rc == 0 || errno != EACCES) return rc;
  chmod(file, S_IRUSR | S_IWUSR);
  return unlink(file);
}

int ArcOS_GetPathName(char* path_name, size_t path_len) {
  if (path_name != nullptr && path_len > 0) path_name[0] = '\0';
  return 0;
}
