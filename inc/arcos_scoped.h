// Owners for the operating-system handles the libraries hold for the length of one scope: a
// held ArcOSMutex, a file descriptor and a stdio stream. Each releases its handle exactly
// once when it goes out of scope, so an early return cannot leak or leave a lock held.
// Header only; each object belongs to the thread that made it.
#ifndef VEK_INC_ARCOS_SCOPED_H_
#define VEK_INC_ARCOS_SCOPED_H_

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "arcos.h"

namespace vek::os {

// Holds `mutex` from construction to destruction. A null mutex is a lock that is never
// taken (the process-wide mutexes are null until their owner has started).
class MutexLock {
 public:
  explicit MutexLock(ArcOSMutex mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) ArcOS_WaitForMutex(mutex_);
  }
  ~MutexLock() {
    if (mutex_ != nullptr) ArcOS_ReleaseMutex(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  ArcOSMutex mutex_;
};

// Owns a file descriptor (-1 for none) and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the close's error number (0 when it succeeded or nothing was
  // held): a write's last error may only show at close.
  [[nodiscard]] int Close() {
    const int fd = Release();
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
// Owns a stdio stream and closes it once.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace vek::os

#endif  // VEK_INC_ARCOS_SCOPED_H_
