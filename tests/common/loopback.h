// Loopback TCP for tests, benchmarks and fuzz targets: a listening socket on 127.0.0.1 that
// a thread of the program drives as the peer, a plain client connection to it, and
// bounded whole-buffer transfers. Free of GoogleTest: failures come back as return values.
// Each object belongs to one thread at a time; Accept may run on a thread other than the
// one that made the listener.
#ifndef VEK_TESTS_COMMON_LOOPBACK_H_
#define VEK_TESTS_COMMON_LOOPBACK_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "arcos_scoped.h"

namespace vektest {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port of the kernel's choice) with a backlog of
  // 8. When that fails, ok() is false and error() holds the errno of the failed call.
  explicit LoopbackListener(uint16_t port = 0) {
    fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) {
      error_ = errno;
      return;
    }
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_.get(), 8) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      error_ = errno;
      fd_.Reset();
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return fd_.valid(); }
  int error() const { return error_; }
  // The port listened on; 0 when !ok().
  uint16_t port() const { return port_; }
  // The listening descriptor (-1 when !ok()); the listener keeps it.
  int fd() const { return fd_.get(); }

  // Stops listening; later clients are refused.
  void Close() { fd_.Reset(); }

  // The next client connection, or an empty descriptor when none comes within
  // `timeout_ms` (negative: no limit) or the listener is not ok().
  vek::os::UniqueFd Accept(int timeout_ms = 5000) const {
    if (!fd_.valid()) return vek::os::UniqueFd();
    pollfd pfd{fd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return vek::os::UniqueFd();
    return vek::os::UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  vek::os::UniqueFd fd_;
  uint16_t port_ = 0;
  int error_ = 0;
};

// A plain client connection to 127.0.0.1:`port`; empty when nobody listens there.
inline vek::os::UniqueFd ConnectLoopback(uint16_t port) {
  vek::os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.Reset();
  return fd;
}

// Sends all `len` bytes of `buf` on the socket `fd` (a closed peer raises no SIGPIPE).
// False when the connection fails first.
inline bool WriteAll(int fd, const void* buf, size_t len) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Receives exactly `len` bytes into `buf`. False at the peer's close, on an error, or when
// no byte comes for `timeout_ms` (negative: no limit).
inline bool ReadExactly(int fd, void* buf, size_t len, int timeout_ms = -1) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (timeout_ms >= 0 && ::poll(&pfd, 1, timeout_ms) <= 0) return false;
    const ssize_t n = ::recv(fd, p, len, 0);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_LOOPBACK_H_
