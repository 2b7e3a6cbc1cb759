// Temporary and print directories and the names of temporary and print files in them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcos.h"
#include "arcpriv.h"

namespace {

// Builds directory and file names in a buffer the caller supplies and returns that buffer, or null
// on failure. The two directory getters hand an environment value to Dir, which picks one entry of
// it or falls back to TEMP, TMP and /tmp/. CreateFileName lets a getter fill the front of the
// buffer, then appends the process id, the thread id and the extras. Nothing is created on disk.
constexpr size_t kListMax = 4095;  // a directory list is read up to this many characters

// Copies `s` into `dir`, cut to dir_size - 1 characters.
void CopyCut(char* dir, size_t dir_size, const std::string& s) {
  // dir_size must be at least 1, since 0 - 1 wraps to the largest size_t; Dir turns 0 away first.
  const size_t n = std::min(s.size(), dir_size - 1);
  std::memcpy(dir, s.data(), n);
  dir[n] = '\0';
}

// An unset or empty variable gives no value.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Entries count from 1, so "/a:/b" with dir_num 2 gives "/b/"; 0 copies the value as it stands,
// colons included.
char* Dir(char* dir, size_t dir_size, int32_t dir_num, const char* env_dir) {
  if (dir == nullptr || dir_size == 0 || dir_num < 0) return nullptr;
  bool list = env_dir != nullptr;
  const char* value = env_dir;
  if (value == nullptr) value = Env("TEMP");
  if (value == nullptr) value = Env("TMP");
  if (value == nullptr) {
    CopyCut(dir, dir_size, "/tmp/");
    return dir_num <= 1 ? dir : nullptr;
  }
  if (dir_num == 0) {
    CopyCut(dir, dir_size, value);
    return dir;
  }
  std::string entry;
  if (list) {
    const std::string all(value, strnlen(value, kListMax));
    size_t start = 0;
    for (int32_t i = 1;; ++i) {
      const size_t colon = all.find(':', start);
      if (i == dir_num) {
        entry = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        break;
      }
      if (colon == std::string::npos) return nullptr;
      start = colon + 1;
    }
  } else {
    // TEMP and TMP name one directory, so a colon in them does not separate entries.
    if (dir_num > 1) return nullptr;
    entry = value;
  }
  if (dir_size < 2) return nullptr;
  // Leaves room for the slash and the terminator: with dir_size 8 the entry is cut to 6
  // characters.
  if (entry.size() > dir_size - 2) entry.resize(dir_size - 2);
  if (entry.empty() || entry.back() != '/') entry += '/';
  CopyCut(dir, dir_size, entry);
  return dir;
}

char* CreateFileName(char* file, size_t file_size, bool print, int32_t dir_num, const char* extra1,
                     const char* extra2) {
  const char* d =
      print ? ArcPRIV_PrintDir(file, file_size, dir_num) : ArcPRIV_TmpDir(file, file_size);
  if (d == nullptr) return nullptr;
  const size_t used = std::strlen(file);
  // Process 12, thread 34 and extra1 "a" append "VEK.12.34.a"; a null extra drops its dot too.
  const int n = std::snprintf(file + used, file_size - used, "VEK.%lu.%lld%s%s%s%s",
                              static_cast<unsigned long>(ArcOS_GetProcessID()),
                              static_cast<long long>(ArcOS_GetThreadID()),
                              extra1 != nullptr ? "." : "", extra1 != nullptr ? extra1 : "",
                              extra2 != nullptr ? "." : "", extra2 != nullptr ? extra2 : "");
  // A cut name could be another thread's file.
  if (n < 0 || static_cast<size_t>(n) >= file_size - used) {
    // Emptied so that a caller who ignores the null finds no partial name.
    file[0] = '\0';
    return nullptr;
  }
  return file;
}

}  // namespace

char* ArcPRIV_TmpDir(char* dir, size_t dir_size) { return Dir(dir, dir_size, 1, Env("VEK_TMP")); }

char* ArcPRIV_PrintDir(char* dir, size_t dir_size, int32_t dir_num) {
  return Dir(dir, dir_size, dir_num, Env("VEK_PRINT_PATH"));
}

char* ArcPRIV_CreateTmpFileName(char* file, size_t file_size, const char* extra1,
                                const char* extra2) {
  return CreateFileName(file, file_size, false, 1, extra1, extra2);
}

char* ArcPRIV_CreatePrintFileName(char* file, size_t file_size, int32_t dir_num, const char* extra1,
                                  const char* extra2) {
  return CreateFileName(file, file_size, true, dir_num, extra1, extra2);
}
