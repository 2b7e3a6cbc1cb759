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
