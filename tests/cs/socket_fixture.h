// Helpers of the socket layer tests: the loopback listener and scratch directory of
// tests/common, bounded reads, and connection records aimed at the loopback address.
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
#include <utility>
#include <vector>

#include "arccom.h"
#include "arcos_scoped.h"
#include "arcrecs.h"
#include "loopback.h"
#include "scoped_env.h"
#include "scratch_dir_gtest.h"

namespace socktest {

using ::ScopedEnv;

using ScratchDir = vektest::TestScratchDir;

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
using Listener = vektest::LoopbackListener;
using vektest::WriteAll;

// A listener on 127.0.0.1 that never accepts: its backlog of 0 is filled by connections of
// its own until one of them is left waiting, after which the kernel drops every further
// connection request, so a connect to it waits for an answer that never comes. ok() is
// false when the queue did not fill.
class UnansweredListener {
 public:
  UnansweredListener() {
    listen_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (!listen_.valid() || ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_.get(), 0) != 0 ||
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 8 && !full_; ++i) {
      vek::os::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(c.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd pfd{c.get(), POLLOUT, 0};
      full_ = ::poll(&pfd, 1, 300) == 0;  // this one is left waiting: the queue is full
      fillers_.push_back(std::move(c));
    }
  }
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;

  bool ok() const { return full_; }
  uint16_t port() const { return port_; }
  // The listening descriptor: accepting from it lets waiting connection requests in.
  int fd() const { return listen_.get(); }

 private:
  vek::os::UniqueFd listen_;
  std::vector<vek::os::UniqueFd> fillers_;
  uint16_t port_ = 0;
  bool full_ = false;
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

// Waits (bounded) for the client's close, then closes: the polite server end.
inline void DrainAndClose(vek::os::UniqueFd fd, int timeout_ms = 15000) {
  if (!fd.valid()) return;
  char buf[4096];
  for (;;) {
    pollfd pfd{fd.get(), POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) break;
    if (::recv(fd.get(), buf, sizeof buf, 0) <= 0) break;
  }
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
