// The search for a code set's table file and the cache of loaded tables of a start-up
// record. Each table is read from disk once per process while any converter uses it; the
// list and the use counts change only under the start-up record's mutex.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "arcos_scoped.h"
#include "uctable.h"

namespace {

constexpr std::string_view kTableDir = "/uconvtab/";
constexpr size_t kPathMax = 4096;

// Reads up to `n` bytes at `offset` of `fd`, as many as the file holds. Answers the count
// read, or -1 with errno set.
ssize_t ReadAt(int fd, uint8_t* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Reads the file `path` and checks it. Answers 0 with `*out` set, or the getUcTable
// answer with errno set.
int LoadTable(const char* path, std::unique_ptr<_uc_table_rec>* out) {
  // The load runs under the cache's mutex: an open that waited for a writer (a FIFO put in
  // a table's place) would hold every converter open of the process for ever. So the open
  // never waits, and only a regular file is read.
  vek::os::UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return 5;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return 5;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return 4;
  }
  uint8_t head[vek::iconv::kComHeaderSize];
  const ssize_t got = ReadAt(fd.get(), head, sizeof head, 0);
  if (got < 0) return 5;
  if (static_cast<size_t>(got) != sizeof head) {
    errno = EINVAL;  // shorter than any table
    return 4;
  }
  const uint32_t size = vek::iconv::Le32(head + vek::iconv::kOffSize);
  // A size beyond the file's end means the file was cut short.
  if (size < sizeof head || static_cast<uint64_t>(size) > static_cast<uint64_t>(st.st_size)) {
    errno = EINVAL;
    return 4;
  }
  auto entry = std::unique_ptr<_uc_table_rec>(new (std::nothrow) _uc_table_rec);
  if (!entry) {
    errno = ENOMEM;
    return 6;
  }
  try {
    entry->name = path;
    entry->table.resize(size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return 6;
  }
  const ssize_t read = ReadAt(fd.get(), entry->table.data(), size, 0);
  if (read < 0) return 5;
  if (static_cast<size_t>(read) != size) {
    errno = EINVAL;
    return 4;
  }
  if (!vek::iconv::CheckUcTable(entry->table)) {
    errno = EINVAL;
    return 4;
  }
  *out = std::move(entry);
  return 0;
}

}  // namespace

int getTableName(XQIconvStartupPri* pri, const char* cs_name, char* table_name) {
  if (pri == nullptr || cs_name == nullptr || table_name == nullptr) {
    errno = EINVAL;
    return 5;
  }
  const std::string_view name(cs_name);
  if (kTableDir.size() + name.size() > kPathMax - 2) {
    errno = E2BIG;
    return 6;
  }
  // A code-set name is a single file name; one with a '/' would leave the table directory.
  if (name.empty() || name.find('/') != std::string_view::npos) {
    errno = EINVAL;
    return 5;
  }
  const std::string_view dirs(pri->locale_dir, strnlen(pri->locale_dir, sizeof pri->locale_dir));
  bool skipped = false;
  size_t pos = 0;
  while (!dirs.empty() && pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string_view::npos) end = dirs.size();
    std::string_view dir = dirs.substr(pos, end - pos);
    if (dir.empty()) dir = ".";
    pos = end + 1;
    if (dir.size() + kTableDir.size() + name.size() >= kPathMax) {
      skipped = true;
      continue;
    }
    std::string path;
    path.reserve(dir.size() + kTableDir.size() + name.size());
    path.append(dir).append(kTableDir).append(name);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      std::memcpy(table_name, path.c_str(), path.size() + 1);
      return 0;
    }
  }
  if (skipped) {
    errno = ENAMETOOLONG;
    return 100;
  }
  errno = EINVAL;
  return 5;
}

int getUcTable(XQIconvStartupPri* pri, const char* table_name, _uc_table_t** uc_table) {
  if (uc_table != nullptr) *uc_table = nullptr;
  if (pri == nullptr || table_name == nullptr || uc_table == nullptr) {
    errno = EINVAL;
    return 5;
  }
  std::lock_guard<std::mutex> lock(pri->mutex);
  for (_uc_table_t* e = pri->_uc_table_anchor; e != nullptr; e = e->next) {
    if (e->name == table_name) {
      ++e->used_count;
      *uc_table = e;
      return 0;
    }
  }
  std::unique_ptr<_uc_table_rec> entry;
  if (int rc = LoadTable(table_name, &entry); rc != 0) return rc;
  // The new entry goes second, so the head (and every entry's anchor) stays put.
  _uc_table_t* head = pri->_uc_table_anchor;
  _uc_table_t* e = entry.release();
  if (head == nullptr) {
    pri->_uc_table_anchor = e;
    e->anchor = e;
  } else {
    e->next = head->next;
    head->next = e;
    e->anchor = head;
  }
  e->used_count = 1;
  *uc_table = e;
  return 0;
}

int freeUcTable(XQIconvStartupPri* pri, _uc_table_t* uc_table) {
  if (pri == nullptr || uc_table == nullptr) {
    errno = EBADF;
    return 1;
  }
  std::lock_guard<std::mutex> lock(pri->mutex);
  _uc_table_t** link = &pri->_uc_table_anchor;
  while (*link != nullptr && *link != uc_table) link = &(*link)->next;
  if (*link == nullptr) {
    errno = EBADF;
    return 1;
  }
  if (--uc_table->used_count > 0) return 0;
  const bool was_head = link == &pri->_uc_table_anchor;
  *link = uc_table->next;
  if (was_head) {
    for (_uc_table_t* e = pri->_uc_table_anchor; e != nullptr; e = e->next)
      e->anchor = pri->_uc_table_anchor;
  }
  delete uc_table;
  return 0;
}
