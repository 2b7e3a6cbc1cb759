// Helpers of the socket layer tests: a listener on 127.0.0.1 that a test thread drives as
// the archive server, scoped environment variables, a scratch directory, and connection
// records aimed at the loopback address.
#ifndef VEK_TESTS_CS_SOCKET_FIXTURE_H_
#define VEK_TESTS_CS_SOCKET_FIXTURE_H_

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arccom.h"
#include "arcrecs.h"
#include "scoped_env.h"

namespace socktest {

using ::ScopedEnv;

// A fresh directory, removed with its contents at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/vek_sock_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Seconds since `start`.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A listening socket on 127.0.0.1; port 0 takes a free one.
class Listener {
 public:
  explicit Listener(uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }

  // The next client, or -1 when none comes within `timeout_ms`.
  int Accept(int timeout_ms = 5000) const {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Reads up to `len` bytes, stopping at the peer's close or after `timeout_ms` of silence.
inline std::vector<uint8_t> ReadUpTo(int fd, size_t len, int timeout_ms = 5000) {
  std::vector<uint8_t> data(len);
  size_t done = 0;
  while (done < len) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) break;
    const ssize_t n = ::recv(fd, data.data() + done, len - done, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

inline bool WriteAll(int fd, const void* buf, size_t len) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits (bounded) for the client's close, then closes: the polite server end.
inline void DrainAndClose(int fd, int timeout_ms = 15000) {
  if (fd < 0) return;
  char buf[4096];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) break;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  ::close(fd);
}

// A client connection record for a TCP server at `host`:`port` (port 0: not configured).
inline ArcConnectInfo ClientInfo(const char* host, uint16_t port) {
  ArcConnectInfo info;
  std::memset(&info, 0, sizeof info);
  info.type = ARC_CONNECT_TCPIP;
  std::snprintf(info.u.net.hostname, sizeof info.u.net.hostname, "%s", host);
  info.u.net.u.tcpip.port = port;
  return info;
}

// A listening-side record for request serving at `port`.
inline ArcConnectInfo ServerInfo(uint16_t port) {
  ArcConnectInfo info;
  std::memset(&info, 0, sizeof info);
  info.type = ARC_CONNECT_TCPIP;
  info.u.local.net.type = ARC_CONNECT_TCPIP;
  info.u.local.net.u.tcpip.port = port;
  return info;
}

// The number of descriptors this process holds open.
inline int OpenFdCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count - 1;  // the scan's own descriptor
}

// The connected socket behind a handle.
inline int SocketOf(ArcComHandle h) {
  int sock = -1;
  ArcCOM_Info(&h, &sock, nullptr, 1);
  return sock;
}

}  // namespace socktest

#endif  // VEK_TESTS_CS_SOCKET_FIXTURE_H_
