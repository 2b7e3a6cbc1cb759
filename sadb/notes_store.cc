// The roots, security-id test and file access of the local notes and named queries.
#include "notes_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "arcos_scoped.h"
#include "arcprof.h"
#include "frame.h"
#include "vekxq.h"

namespace vek::sadb {
namespace {

// Gives the note and named-query stores their directories, table values and raw file access.
// StoreDir only works out a directory, while MakeStoreDir builds the same path and creates it, so
// a change to the layout has to be made in both. Failures come back as false or an empty string,
// with no message logged. Table values are read through a buffer of kValueMax bytes.
constexpr int32_t kValueMax = 32768;

// The notes root: never a file of the current directory, which any caller could lay there.
std::string NotesRoot() {
  char ini[4096];
  if (VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, ini, sizeof ini) == 0) return {};
  std::string root = TableValue("PATHS", "VEK", ini);
  // Callers append the name directly, so "/a/b" becomes "/a/b/" and then "/a/b/note". An empty
  // value stays empty, because "/" would pass for a root.
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

bool MakeDir(const std::string& path) {
  // EEXIST also comes when a plain file has this name, so the stat below decides.
  if (::mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure, or the loop might never end.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string StoreDir(const ArcServer* server, const char* name) {
  const std::string root = NotesRoot();
  if (root.empty()) return {};
  std::string dir = root + name;
  if (const LocalDb* db = DbHandle(server); db != nullptr && !db->setName.empty())
    dir += "/" + db->setName;
  return dir;
}

bool MakeStoreDir(const ArcServer* server, const char* name, std::string* dir) {
  const std::string root = NotesRoot();
  if (root.empty()) return false;
  std::string path = root + name;
  // mkdir makes one level only, so the store's directory comes before the label's. The root itself
  // is not created.
  if (!MakeDir(path)) return false;
  if (const LocalDb* db = DbHandle(server); db != nullptr && !db->setName.empty()) {
    path += "/" + db->setName;
    if (!MakeDir(path)) return false;
  }
  *dir = path;
  return true;
}

bool SeenBy(ArcId id, const char* ugids) {
  if (ugids == nullptr || id == 0) return true;
  for (const char* p = ugids; *p != '\0';) {
    if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      // Reads each run of digits as one number, so id 12 is found in "IN (7, 12)" but not in "IN
      // (123)".
      const long long v = std::strtoll(p, &end, 10);
      if (v == id) return true;
      p = end;
    } else {
      ++p;
    }
  }
  return false;
}

std::string TableValue(const std::string& section, const char* key, const std::string& file) {
  std::vector<char> value(kValueMax);
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "", value.data(), kValueMax, file.c_str());
  return value.data();
}

// Digits are read up to the first other character: "12x" gives 12, and text without a leading
// number gives 0.
int32_t TableNumber(const std::string& section, const char* key, const std::string& file) {
  return static_cast<int32_t>(std::strtol(TableValue(section, key, file).c_str(), nullptr, 10));
}

bool TableWrite(const std::string& section, const char* key, const char* value,
                const std::string& file) {
  return ArcPROF_WritePrivateProfileString(section.c_str(), key, value, file.c_str()) == 0;
}

bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  bytes->clear();
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->insert(bytes->end(), buf, buf + n);
  }
}

bool AppendBytes(const std::string& path, std::span<const uint8_t> bytes, bool create_new) {
  // Without create_new there is no O_CREAT, so a missing file is a failure.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create_new ? O_CREAT | O_EXCL : 0);
  os::UniqueFd fd(::open(path.c_str(), flags, 0660));
  if (fd.get() < 0) return false;
  // A failed close counts as a failed write. Release() gives up the descriptor first, so UniqueFd
  // does not close it again.
  return WriteAll(fd.get(), bytes) && ::close(fd.Release()) == 0;
}

bool OverwriteAt(const std::string& path, size_t offset, std::span<const uint8_t> bytes) {
  // No O_APPEND here: it would send the bytes to the end of the file whatever the lseek set.
  os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  return WriteAll(fd.get(), bytes) && ::close(fd.Release()) == 0;
}

char* MallocCopy(const void* data, size_t size) {
  // malloc(0) may return null, so one byte is asked for and null means only that memory ran out.
  char* p = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  if (p != nullptr && size > 0) std::memcpy(p, data, size);
  return p;
}

}  // namespace vek::sadb
