/*
 * Reads, writes and resizes files through descriptors that may be closed between calls. Each open
 * file is registered in one pool; every use stamps it from a shared clock, and when the limit is
 * reached the one with the oldest stamp loses its descriptor. The next use reopens it by path. One
 * mutex guards the pool and is held through the system calls, so no other thread can close a
 * descriptor in the middle of a transfer.
 */
#include "pooled_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace vek::sadb::isam {

// The process-wide set of engine files and the descriptors they hold open.
class FilePool {
 public:
  static FilePool& Get() {
    static FilePool pool;
    return pool;
  }
  std::mutex mu;  // guards everything below and every PooledFile's fd_/last_use_
  std::set<PooledFile*> files;
  int limit = 64;
  uint64_t clock = 0;

  int OpenCountLocked() const {
    int n = 0;
    for (const PooledFile* f : files) n += f->fd_.valid() ? 1 : 0;
    return n;
  }
  // Closes the least recently used descriptors until one more fits.
  void MakeRoomLocked(const PooledFile* keep) {
    // With a limit of 64 and 64 open, one is closed, so the caller's own open brings the count
    // back to 64. The file in `keep` is passed over, and the loop gives up when nothing else can
    // be closed.
    while (OpenCountLocked() >= limit) {
      PooledFile* oldest = nullptr;
      for (PooledFile* f : files)
        if (f != keep && f->fd_.valid() && (oldest == nullptr || f->last_use_ < oldest->last_use_))
          oldest = f;
      if (oldest == nullptr) return;
      oldest->fd_.Reset();
    }
  }
};

namespace {

Rc ErrnoRc(int err) {
  if (err == ENOENT || err == ENOTDIR) return Rc::kNotFound;
  if (err == EEXIST) return Rc::kExists;
  return Rc::kIo;
}

}  // namespace

void SetOpenFileLimit(int limit) {
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  pool.limit = limit < 2 ? 2 : limit;
  pool.MakeRoomLocked(nullptr);
  // MakeRoomLocked leaves room for one more; the limit itself may stay in use.
}

int OpenFileCount() {
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  return pool.OpenCountLocked();
}

Rc PooledFile::Open(const std::string& path, bool writable, bool create,
                    std::unique_ptr<PooledFile>* out) {
  // Declared before the lock on purpose: on an early return the lock is released first, and then
  // the destructor of f can take the same non-recursive mutex.
  std::unique_ptr<PooledFile> f(new PooledFile(path, writable));
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  pool.MakeRoomLocked(nullptr);
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (create) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return ErrnoRc(errno);
  f->fd_.Reset(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Rc::kIo;
  if (!S_ISREG(st.st_mode)) return Rc::kIo;
  f->size_ = static_cast<uint64_t>(st.st_size);
  f->last_use_ = ++pool.clock;
  // The pool keeps a raw pointer, which stays good because moving the unique_ptr does not move the
  // object.
  pool.files.insert(f.get());
  *out = std::move(f);
  return Rc::kOk;
}

PooledFile::~PooledFile() {
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  pool.files.erase(this);
}

// The caller must hold the pool's mutex for as long as it uses the returned descriptor. *rc is set
// only on failure. Reopening never creates, so a file removed meanwhile gives kNotFound.
int PooledFile::FdLocked(Rc* rc) {
  FilePool& pool = FilePool::Get();
  last_use_ = ++pool.clock;
  if (fd_.valid()) return fd_.get();
  pool.MakeRoomLocked(this);
  const int fd = ::open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    *rc = ErrnoRc(errno);
    return -1;
  }
  fd_.Reset(fd);
  return fd;
}

Rc PooledFile::Read(uint64_t offset, std::span<uint8_t> out) {
  // Subtracting instead of adding avoids overflow: with size 4096 and offset 4000, a 100-byte read
  // exceeds the 96 left and is refused.
  if (offset > size_ || out.size() > size_ - offset) return Rc::kCorrupt;
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  Rc rc = Rc::kIo;
  const int fd = FdLocked(&rc);
  if (fd < 0) return rc;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Rc::kIo;
    if (n == 0) return Rc::kCorrupt;  // shortened behind our back
    done += static_cast<size_t>(n);
  }
  return Rc::kOk;
}

Rc PooledFile::Write(uint64_t offset, std::span<const uint8_t> in) {
  if (!writable_) return Rc::kIo;
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  Rc rc = Rc::kIo;
  const int fd = FdLocked(&rc);
  if (fd < 0) return rc;
  size_t done = 0;
  while (done < in.size()) {
    const ssize_t n =
        ::pwrite(fd, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Rc::kIo;
    done += static_cast<size_t>(n);
  }
  // Overwriting inside the file leaves size_ alone; 4096 bytes at 8192 in a 10000-byte file raise
  // it to 12288.
  if (offset + in.size() > size_) size_ = offset + in.size();
  return Rc::kOk;
}

Rc PooledFile::Truncate(uint64_t size) {
  if (!writable_) return Rc::kIo;
  FilePool& pool = FilePool::Get();
  std::lock_guard lock(pool.mu);
  Rc rc = Rc::kIo;
  const int fd = FdLocked(&rc);
  if (fd < 0) return rc;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return Rc::kIo;
  size_ = size;
  return Rc::kOk;
}

}  // namespace vek::sadb::isam
