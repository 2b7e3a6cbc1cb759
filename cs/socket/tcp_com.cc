// The built-in communication function table over TCP/IP sockets: connection handles and
// their VEKSOCK_ settings, the failure logs, exact-count transfers in one-second slices,
// the client connection and the listening side of request serving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arccom.h"
#include "arcos_scoped.h"
#include "arcrecs.h"

namespace {

// Transfers wait in slices of this length so that the caller's message handler runs and a
// cancel from another thread takes effect while the peer is silent.
constexpr int kSliceMs = 1000;
// Time-outs the wait for the peer's close may take before the socket is closed anyway.
constexpr int kCloseWaitSlices = 10;
// Port of the archive server when neither the configuration nor the services file names one.
constexpr uint16_t kDefaultPort = 1445;
// Listen backlog by default and at most.
constexpr int kMaxBacklog = 128;
// Read-ahead of a client connection: a receive takes whatever the socket holds, up to this
// much, and later receives are served from it. It never waits for more than the caller
// asked for, so a peer that waits for the client is never waited for in turn.
constexpr size_t kReadAhead = 64 * 1024;
// A receive on a client connection that finds nothing there yet gives the processor away,
// trying again after each time, for at most this long (once per receive) before it sleeps
// in a wait: within a stream of responses the next block is usually a few microseconds
// away, and a sleeping receiver costs both sides a wake-up for every round trip of the
// acknowledgement window. The bound is one of time, not of tries, since on a busy machine
// each give-away may cost a switch to another process. The serving side, which waits for
// clients that think, never spins.
constexpr std::chrono::microseconds kSpinTime{50};
// Work buffer of the re-entrant host and service lookups.
constexpr size_t kLookupBuf = 8192;

constexpr char kProduct[] = "Varnel";
constexpr char kErrLogName[] = "veksock.err";
constexpr char kDefaultDebugLog[] = "VEKSOCK.DBG";
constexpr char kUnknownComm[] = "UNKNOWN COMMUNICATION";
constexpr char kUnknownClient[] = "UNKNOWN CLIENT";
constexpr char kFallbackHost[] = "localhost";
constexpr char kFallbackAddr[] = "127.0.0.1";
// The name a failed wait for a socket goes by in the logs. The waits are poll() calls now,
// but operators' log watches know the failing wait as "select"; the place number in the
// line tells the transfer wait from the accept wait.
constexpr char kWaitCall[] = "select";

// Places named in log lines, so that a line says which step of this layer failed.
enum Place : int {
  kPlaceClntType = 101,
  kPlaceClntSocket = 102,
  kPlaceClntHost = 103,
  kPlaceClntService = 104,
  kPlaceClntSndBuf = 105,
  kPlaceClntRcvBuf = 106,
  kPlaceClntConnect = 107,
  kPlaceClntNoBlock = 108,
  kPlaceClntLinger = 109,
  kPlaceClntKeepAlive = 110,
  kPlaceClntNoDelay = 111,
  kPlaceClntSendSize = 112,
  kPlaceClntShutdown = 113,
  kPlaceClntClose = 114,
  kPlaceClntConnectMode = 115,
  kPlaceXferWrite = 201,
  kPlaceXferRead = 202,
  kPlaceXferWait = 203,
  kPlaceOptions = 301,
  kPlaceInfoSendSize = 302,
  kPlacePeer = 303,
  kPlaceSrvrType = 401,
  kPlaceSrvrSocket = 402,
  kPlaceSrvrKeepAlive = 403,
  kPlaceSrvrReuse = 404,
  kPlaceSrvrSndBuf = 405,
  kPlaceSrvrRcvBuf = 406,
  kPlaceSrvrNoDelay = 407,
  kPlaceSrvrSendSize = 408,
  kPlaceSrvrService = 409,
  kPlaceSrvrBind = 410,
  kPlaceSrvrListen = 411,
  kPlaceSrvrNoBlock = 412,
  kPlaceSrvrWait = 413,
  kPlaceSrvrAccept = 414,
  kPlaceSrvrLinger = 415,
  kPlaceSrvrAcceptSendSize = 416,
  kPlaceSrvrShutdown = 417,
  kPlaceSrvrClose = 418,
  kPlaceHostName = 501,
  kPlaceHostLookup = 502,
};

constexpr bool kSevere = true;
constexpr bool kMinor = false;

// The connection handle behind every entry of the table. One thread uses a handle at a
// time; only `cancelled` is raised from another thread while a transfer waits.
struct SockHandle {
  int startup = 0;    // the handle is fully created
  int active = 0;     // a socket is open in clnt_sock or srvr_sock
  int connected = 0;  // a client connection is established
  std::atomic<int> cancelled{0};
  int debug = 0;
  bool debug_decided = false;
  std::string file;  // debug log path
  int clnt_sock = -1;
  int srvr_sock = -1;
  ArcMsgHandler msg_hndlr = nullptr;
  std::string file_err;  // error log path; empty until the settings are read

  int recv_clnt = 1;
  int recv_srvr = 1;
  int no_block_clnt = 0;
  int no_block_srvr = 0;
  int linger_clnt = 1;
  int linger_clnt_val = 0;
  int linger_srvr = 0;
  int linger_srvr_val = 0;
  int send_size = 0;
  int shutdown_clnt = 1;
  int shutdown_srvr = 0;
  int sndbuf_size = -1;
  int rcvbuf_size = -1;
  int tcp_nodelay = -1;
  int tcp_rfc1323 = -1;

  // Read-ahead of a client connection (a server-side socket may be handed on, so only the
  // client reads ahead): the bytes at [ahead_pos, ahead_len) arrived and were not asked
  // for yet.
  bool read_ahead = false;
  std::vector<uint8_t> ahead;
  size_t ahead_pos = 0;
  size_t ahead_len = 0;
};

using HandlePtr = std::unique_ptr<SockHandle>;

SockHandle* Handle(ArcComHandle hndl) { return static_cast<SockHandle*>(hndl); }

// The value of `name` as a decimal number, or nothing when it is unset or empty.
[[nodiscard]] std::optional<int> EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const long n = std::strtol(value, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The temporary directory, taken as a whole, ending in '/'.
std::string TempDir() {
  for (const char* name : {"VEK_TMP", "TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      std::string dir = value;
      if (dir.back() != '/') dir += '/';
      return dir;
    }
  }
  return "/tmp/";
}

// Appends one line to a log file. The error log lives in a shared temporary directory, so
// the open refuses a planted symbolic link (O_NOFOLLOW) and never blocks on a planted FIFO
// (O_NONBLOCK), a new file is readable by its owner only, and nothing but a regular file
// with a single name is written: a hard link planted under the log's name would otherwise
// let anyone aim the line at a file of the process's owner.
void AppendLine(const std::string& path, const std::string& line) {
  const vek::os::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Logs a failing call: severe failures to the error log, every failure to the debug log
// while debugging is on. The files are opened per line so that several handles and
// processes may share them.
void ArcCOMP_Debug(const SockHandle& h, int place, const char* call, int err, bool severe) {
  if (!(severe && !h.file_err.empty()) && !h.debug) return;
  const std::time_t now = std::time(nullptr);
  char when[64] = "";
  if (::ctime_r(&now, when) != nullptr) when[std::strcspn(when, "\n")] = '\0';
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s(%d) -> %s rc = %d\n", when, kProduct, place, call, err);
  if (severe && !h.file_err.empty()) AppendLine(h.file_err, line);
  if (h.debug) AppendLine(h.file, line);
}

// Sets one integer socket option; a failure is logged under `place`.
bool SetIntOption(const SockHandle& h, int sock, int level, int option, int value, int place,
                  bool severe) {
  if (::setsockopt(sock, level, option, &value, sizeof value) == 0) return true;
  ArcCOMP_Debug(h, place, "setsockopt", errno, severe);
  return false;
}

// Linger on close: a value of 0 or more lingers for that many seconds, a negative value
// switches lingering off with its absolute value as the time.
bool SetLinger(const SockHandle& h, int sock, int value, int place) {
  linger lg{};
  lg.l_onoff = value >= 0 ? 1 : 0;
  lg.l_linger = value >= 0 ? value : (value == INT_MIN ? INT_MAX : -value);
  if (::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0) return true;
  ArcCOMP_Debug(h, place, "setsockopt", errno, kSevere);
  return false;
}

void ReadSendSize(SockHandle& h, int sock, int place) {
  int size = 0;
  socklen_t len = sizeof size;
  if (::getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0) {
    h.send_size = size;
  } else {
    ArcCOMP_Debug(h, place, "getsockopt", errno, kSevere);
  }
}

[[nodiscard]] bool SetBlockingMode(const SockHandle& h, int sock, bool blocking, int place) {
  int on = blocking ? 0 : 1;
  if (::ioctl(sock, FIONBIO, &on) == 0) return true;
  const int err = errno;
  ArcCOMP_Debug(h, place, "ioctl", err, kSevere);
  errno = err;
  return false;
}

[[nodiscard]] bool SetNonBlocking(const SockHandle& h, int sock, int place) {
  return SetBlockingMode(h, sock, false, place);
}

void ArcCOMP_Flags(SockHandle& h, ArcConnectFlags1 flags1, ArcMsgHandler msg_hndlr) {
  if (h.file_err.empty()) {
    struct Setting {
      const char* name;
      int SockHandle::*field;
    };
    static constexpr Setting kSettings[] = {
        {"VEKSOCK_NO_BLOCK_CLNT", &SockHandle::no_block_clnt},
        {"VEKSOCK_NO_BLOCK_SRVR", &SockHandle::no_block_srvr},
        {"VEKSOCK_RECV_CLNT_SHUTDOWN", &SockHandle::recv_clnt},
        {"VEKSOCK_RECV_SRVR_SHUTDOWN", &SockHandle::recv_srvr},
        {"VEKSOCK_NO_LINGER", &SockHandle::linger_clnt},
        {"VEKSOCK_LINGER_VAL", &SockHandle::linger_clnt_val},
        {"VEKSOCK_NO_LINGER_SRVR", &SockHandle::linger_srvr},
        {"VEKSOCK_LINGER_VAL_SRVR", &SockHandle::linger_srvr_val},
        {"VEKSOCK_SHUTDOWN_CLIENT", &SockHandle::shutdown_clnt},
        {"VEKSOCK_SHUTDOWN_SERVER", &SockHandle::shutdown_srvr},
        {"VEKSOCK_SNDBUF_SIZE", &SockHandle::sndbuf_size},
        {"VEKSOCK_RCVBUF_SIZE", &SockHandle::rcvbuf_size},
        {"VEKSOCK_TCP_NODELAY", &SockHandle::tcp_nodelay},
        {"VEKSOCK_TCP_RFC1323", &SockHandle::tcp_rfc1323},
    };
    const SockHandle defaults;
    h.cancelled = 0;
    for (const Setting& s : kSettings) h.*(s.field) = defaults.*(s.field);
    h.file_err = TempDir() + kErrLogName;
    for (const Setting& s : kSettings) {
      if (const std::optional<int> value = EnvNumber(s.name)) h.*(s.field) = *value;
    }
  }
  if (!h.debug_decided) {
    h.debug_decided = true;
    const char* path = std::getenv("VEKSOCK");
    if ((flags1 & SRVR_FLAGS_COM_DEBUG) != 0 || path != nullptr) {
      h.debug = 1;
      h.file = path != nullptr && *path != '\0' ? path : kDefaultDebugLog;
    } else {
      h.debug = 0;
    }
  }
  h.msg_hndlr = msg_hndlr;
}

// A new handle with its settings read; null when memory is short.
HandlePtr NewHandle(ArcConnectFlags1 flags1, ArcMsgHandler msg_hndlr) {
  HandlePtr h(new (std::nothrow) SockHandle);
  if (h) ArcCOMP_Flags(*h, flags1, msg_hndlr);
  return h;
}

enum class Dir { kSend, kRecv, kCloseWait };

// Moves all bytes of `out` (sending) or into `in` (receiving, and the close-wait, which
// receives one byte to see the peer's close) in one-second waits; a receive may stop once
// `need` bytes are in (it takes what else is there, up to the size of `in`). Each round
// first tries the transfer without waiting, so a socket whose data is already there costs
// no wait call; only a transfer that would block waits. Waiting uses poll(), not select():
// inside a Java virtual machine descriptor numbers above 1023 are normal and an fd_set
// cannot hold them. Returns the count moved; a count short of `need` is the caller's
// signal of failure, peer close or cancel.
int32_t ArcCOMP_Xfer(SockHandle& h, int sock, std::span<const uint8_t> out, std::span<uint8_t> in,
                     Dir dir, size_t need = SIZE_MAX, std::span<uint8_t> extra = {}) {
  const size_t len = dir == Dir::kSend ? out.size() : in.size();
  need = std::min(need, len);
  size_t done = 0;
  int timeouts = 0;
  bool try_first = true;
  const bool may_spin = dir == Dir::kRecv && h.read_ahead;  // a client connection
  bool spinning = false;
  std::chrono::steady_clock::time_point spin_end{};
  while (done < need) {
    const int noted = h.cancelled.load();
    int ready = 1;
    if (!try_first) {
      pollfd pfd{};
      pfd.fd = sock;
      pfd.events = dir == Dir::kSend ? POLLOUT : POLLIN;
      ready = ::poll(&pfd, 1, kSliceMs);
    }
    if (ready > 0) {
      ssize_t n = 0;
      if (dir == Dir::kSend) {
        n = ::send(sock, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      } else {
        // Bytes beyond `in` go on into `extra` (the read-ahead), in the same receive.
        iovec iov[2] = {{in.data() + done, in.size() - done}, {extra.data(), extra.size()}};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = extra.empty() ? 1 : 2;
        n = ::recvmsg(sock, &msg, MSG_DONTWAIT);
      }
      if (n > 0) {
        done += static_cast<size_t>(n);
        try_first = true;
        continue;
      }
      if (n == 0) break;  // the peer closed
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (may_spin) {
          const auto now = std::chrono::steady_clock::now();
          if (!spinning) {
            spinning = true;
            spin_end = now + kSpinTime;
          }
          if (now < spin_end) {
            sched_yield();
            continue;
          }
        }
        try_first = false;
        continue;
      }
      if (err == EINTR) continue;
      if (dir == Dir::kCloseWait && err == ECONNRESET) break;
      ArcCOMP_Debug(h, dir == Dir::kSend ? kPlaceXferWrite : kPlaceXferRead,
                    dir == Dir::kSend ? "write" : "read", err, kMinor);
      break;
    }
    if (ready == 0) {
      if (h.msg_hndlr != nullptr) {
        while (h.msg_hndlr() != 0) {
        }
      }
      if (dir == Dir::kCloseWait && ++timeouts >= kCloseWaitSlices) break;
      // One cancel ends the transfer; a cancel counter already at 2 or more when the round
      // began belongs to the cancel exchange, which must be able to wait for its answer,
      // and a cancel raised during the round ends even that wait.
      const int now = h.cancelled.load();
      if ((noted < 2 && now != 0) || now > noted) break;
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    ArcCOMP_Debug(h, kPlaceXferWait, kWaitCall, err, kMinor);
    if (err == EAGAIN || err == EWOULDBLOCK) continue;
    break;
  }
  return static_cast<int32_t>(done);
}

// Waits for the peer to close its side: one byte received, the peer's close, a reset, or
// the tenth idle second ends the wait.
void CloseWait(SockHandle& h, int sock) {
  uint8_t byte = 0;
  ArcCOMP_Xfer(h, sock, {}, std::span<uint8_t>(&byte, 1), Dir::kCloseWait);
}

// The network-order port: the configured one, else the "varnel" service, else 1445.
uint16_t ArcCOMP_GetPort(const SockHandle& h, uint16_t configured, int place) {
  if (configured != 0) return htons(configured);
  servent entry{};
  servent* found = nullptr;
  std::vector<char> buf(kLookupBuf);
  const int rc = ::getservbyname_r("varnel", "tcp", &entry, buf.data(), buf.size(), &found);
  if (rc == 0 && found != nullptr) return static_cast<uint16_t>(found->s_port);
  ArcCOMP_Debug(h, place, "getservbyname", rc != 0 ? rc : ENOENT, kMinor);
  return htons(kDefaultPort);
}

// The internet address of `host` (network order) and its family: a dotted number as it is,
// otherwise the first address of the host lookup.
[[nodiscard]] bool ResolveHost(const SockHandle& h, const std::string& host, uint32_t* addr,
                               int32_t* family) {
  in_addr dotted{};
  if (::inet_aton(host.c_str(), &dotted) != 0) {
    *addr = dotted.s_addr;
    *family = AF_INET;
    return true;
  }
  hostent entry{};
  hostent* found = nullptr;
  int herr = 0;
  std::vector<char> buf(kLookupBuf);
  const int rc = ::gethostbyname_r(host.c_str(), &entry, buf.data(), buf.size(), &found, &herr);
  // Only a four-byte internet address fits the connection record.
  if (rc == 0 && found != nullptr && found->h_addrtype == AF_INET && found->h_length == 4 &&
      found->h_addr_list[0] != nullptr) {
    std::memcpy(addr, found->h_addr_list[0], 4);
    *family = found->h_addrtype;
    return true;
  }
  ArcCOMP_Debug(h, kPlaceClntHost, "gethostbyname", rc != 0 ? rc : herr, kMinor);
  return false;
}

bool CloseSocket(const SockHandle& h, int* sock, int place) {
  if (*sock < 0) return true;
  const int rc = ::close(*sock);
  *sock = -1;
  if (rc == 0) return true;
  ArcCOMP_Debug(h, place, "close", errno, kSevere);
  return false;
}

void ArcCOMP_ClientClose(SockHandle& h) {
  if (h.connected != 0 && h.clnt_sock >= 0) {
    if (h.shutdown_clnt != 0 && ::shutdown(h.clnt_sock, SHUT_WR) != 0) {
      ArcCOMP_Debug(h, kPlaceClntShutdown, "shutdown", errno, kSevere);
    }
    if (h.recv_clnt != 0) CloseWait(h, h.clnt_sock);
  }
  h.connected = 0;
  if (h.active != 0) CloseSocket(h, &h.clnt_sock, kPlaceClntClose);
  h.active = 0;
}

// Connects the handle's socket to `server` and waits for the outcome in one-second slices,
// as transfers wait: the message handler runs at every idle second and a cancel of the
// handle ends the wait there (a server that never answers would otherwise hold the caller
// for the kernel's whole connect time-out). An interrupted wait waits on for the outcome.
// The socket is non-blocking for the wait only. Returns 0 or the error number.
int ArcCOMP_Connect(SockHandle& h, const sockaddr_in& server) {
  const int sock = h.clnt_sock;
  if (!SetBlockingMode(h, sock, false, kPlaceClntConnectMode)) return errno;
  int err = 0;
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    err = errno;
  }
  if (err == EINPROGRESS || err == EINTR) {
    for (;;) {
      const int noted = h.cancelled.load();
      pollfd pfd{sock, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, kSliceMs);
      if (ready > 0) {
        socklen_t len = sizeof err;
        if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        break;
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (h.msg_hndlr != nullptr) {
        while (h.msg_hndlr() != 0) {
        }
      }
      const int now = h.cancelled.load();
      if ((noted < 2 && now != 0) || now > noted) {
        err = ECANCELED;
        break;
      }
    }
  }
  if (err != 0) return err;
  return SetBlockingMode(h, sock, true, kPlaceClntConnectMode) ? 0 : errno;
}

// Writes the description of the socket's peer into `clnt_id`: "<host name> <dotted address>"
// for an internet peer (the name empty when the reverse lookup fails), "UNKNOWN CLIENT"
// otherwise, or nothing with VEKSOCK_RESOLVE_CLIENT_NAME 0.
void PeerDescription(const SockHandle& h, int sock, char* clnt_id) {
  clnt_id[0] = '\0';
  if (EnvNumber("VEKSOCK_RESOLVE_CLIENT_NAME").value_or(1) == 0) return;
  std::string desc = kUnknownClient;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    ArcCOMP_Debug(h, kPlacePeer, "getpeername", errno, kMinor);
  } else if (peer.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&peer);
    char dotted[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted);
    hostent entry{};
    hostent* found = nullptr;
    int herr = 0;
    std::vector<char> buf(kLookupBuf);
    std::string name;
    if (::gethostbyaddr_r(&sin->sin_addr, sizeof sin->sin_addr, AF_INET, &entry, buf.data(),
                          buf.size(), &found, &herr) == 0 &&
        found != nullptr && found->h_name != nullptr) {
      name = found->h_name;
    }
    desc = name + " " + dotted;
  }
  std::snprintf(clnt_id, ARCCOM_CLNT_ID_LEN, "%s", desc.c_str());
}

void CopyText(char* dest, size_t size, const char* text) {
  if (dest != nullptr) std::snprintf(dest, size, "%s", text);
}

}  // namespace

// ---- The table ---------------------------------------------------------------------------

ArcCS ArcCOM_GetFuncs(ArcComFuncs* funcs) {
  *funcs = ArcComFuncs{};
  funcs->clnt_connect = ArcCOM_ClientConnect;
  funcs->clnt_disconnect = ArcCOM_ClientDisconnect;
  funcs->srvr_init = ArcCOM_ServerInit;
  funcs->srvr_term = ArcCOM_ServerTerm;
  funcs->srvr_connect = ArcCOM_ServerConnect;
  funcs->srvr_disconnect = ArcCOM_ServerDisconnect;
  funcs->recv = ArcCOM_Recv;
  funcs->send = ArcCOM_Send;
  funcs->cancel = ArcCOM_Cancel;
  funcs->flags = ArcCOM_Flags;
  funcs->info = ArcCOM_Info;
  funcs->version = ArcCOM_Version;
  funcs->init = ArcCOM_Init;
  funcs->term = ArcCOM_Term;
  funcs->host_info = ArcCOM_HostInfo;
  funcs->options = ArcCOM_Options;
  return ARCCS_OKAY;
}

int32_t ArcCOM_Version() { return ARCCOM_VERSION; }
int32_t ArcCOM_Init() { return ARCCOM_VERSION; }
int32_t ArcCOM_Term() { return ARCCOM_VERSION; }

// ---- Client side ------------------------------------------------------------------------

ArcCS ArcCOM_ClientConnect(ArcComHandle* hndl, ArcConnectInfo* info, ArcMsgHandler msg_hndlr) {
  *hndl = nullptr;
  HandlePtr h = NewHandle(info->flags1, msg_hndlr);
  if (!h) return ARCCS_MEMORY;
  h->startup = 1;
  // Any failure from here on closes what is open and frees the handle.
  auto fail = [&h](ArcCS rc) {
    ArcCOMP_ClientClose(*h);
    return rc;
  };

  if (info->type != ARC_CONNECT_TCPIP) {
    ArcCOMP_Debug(*h, kPlaceClntType, "connect_type", EINVAL, kSevere);
    return fail(ARCCS_CONNECT);
  }
  h->clnt_sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (h->clnt_sock < 0) {
    ArcCOMP_Debug(*h, kPlaceClntSocket, "socket", errno, kSevere);
    return fail(ARCCS_CONNECT);
  }
  h->active = 1;

  ArcConnectNetwork& net = info->u.net;
  if (net.init == 0) {
    const std::string host(net.hostname, ::strnlen(net.hostname, sizeof net.hostname));
    uint32_t addr = 0;
    int32_t family = 0;
    if (!ResolveHost(*h, host, &addr, &family)) return fail(ARCCS_CONNECT);
    const uint16_t port = ArcCOMP_GetPort(*h, net.u.tcpip.port, kPlaceClntService);
    net.u.tcpip.in_addr = addr;
    net.u.tcpip.family = family;
    net.u.tcpip.net_port = port;
    net.init = 1;  // only now, so that a failed resolution is tried again next time
  }

  if (h->sndbuf_size >= 0) {
    SetIntOption(*h, h->clnt_sock, SOL_SOCKET, SO_SNDBUF, h->sndbuf_size, kPlaceClntSndBuf,
                 kSevere);
  }
  if (h->rcvbuf_size >= 0) {
    SetIntOption(*h, h->clnt_sock, SOL_SOCKET, SO_RCVBUF, h->rcvbuf_size, kPlaceClntRcvBuf,
                 kSevere);
  }

  sockaddr_in server{};
  server.sin_family = static_cast<sa_family_t>(net.u.tcpip.family);
  server.sin_port = net.u.tcpip.net_port;
  server.sin_addr.s_addr = net.u.tcpip.in_addr;
  h->connected = 1;
  // Published for the length of the wait: the connection's message handler runs on this
  // thread while the connect waits and may cancel it through the handle.
  *hndl = h.get();
  const int err = ArcCOMP_Connect(*h, server);
  *hndl = nullptr;
  if (err != 0) {
    ArcCOMP_Debug(*h, kPlaceClntConnect, "connect", err, kMinor);
    h->connected = 0;
    return fail(ARCCS_CONNECT);
  }

  if (h->no_block_clnt != 0 && !SetNonBlocking(*h, h->clnt_sock, kPlaceClntNoBlock)) {
    return fail(ARCCS_CONNECT);
  }
  if (h->linger_clnt != 0) SetLinger(*h, h->clnt_sock, h->linger_clnt_val, kPlaceClntLinger);
  SetIntOption(*h, h->clnt_sock, SOL_SOCKET, SO_KEEPALIVE, 1, kPlaceClntKeepAlive, kSevere);
  if (h->tcp_nodelay >= 0) {
    SetIntOption(*h, h->clnt_sock, IPPROTO_TCP, TCP_NODELAY, h->tcp_nodelay, kPlaceClntNoDelay,
                 kSevere);
  }
  ReadSendSize(*h, h->clnt_sock, kPlaceClntSendSize);
  h->read_ahead = true;
  *hndl = h.release();
  return ARCCS_OKAY;
}

ArcCS ArcCOM_ClientDisconnect(ArcComHandle hndl) {
  const HandlePtr h(Handle(hndl));
  if (h) ArcCOMP_ClientClose(*h);
  return ARCCS_OKAY;
}

// ---- Transfers ---------------------------------------------------------------------------

int32_t ArcCOM_Send(ArcComHandle hndl, const void* buf, int32_t len) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr || buf == nullptr || len <= 0 || h->clnt_sock < 0) return 0;
  const std::span<const uint8_t> out(static_cast<const uint8_t*>(buf), static_cast<size_t>(len));
  return ArcCOMP_Xfer(*h, h->clnt_sock, out, {}, Dir::kSend);
}

int32_t ArcCOM_Recv(ArcComHandle hndl, void* buf, int32_t len) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr || buf == nullptr || len <= 0 || h->clnt_sock < 0) return 0;
  const std::span<uint8_t> in(static_cast<uint8_t*>(buf), static_cast<size_t>(len));
  if (!h->read_ahead) return ArcCOMP_Xfer(*h, h->clnt_sock, {}, in, Dir::kRecv);
  // First what was read ahead, then the socket: the rest of the request lands in the
  // caller's buffer and whatever else has arrived in the read-ahead, in one receive.
  const size_t n = std::min(in.size(), h->ahead_len - h->ahead_pos);
  if (n > 0) std::memcpy(in.data(), h->ahead.data() + h->ahead_pos, n);
  h->ahead_pos += n;
  if (n == in.size()) return len;
  if (h->ahead.empty()) {
    try {
      h->ahead.resize(kReadAhead);
    } catch (const std::bad_alloc&) {
      return static_cast<int32_t>(n) +
             ArcCOMP_Xfer(*h, h->clnt_sock, {}, in.subspan(n), Dir::kRecv);
    }
  }
  const std::span<uint8_t> rest = in.subspan(n);
  const auto got =
      static_cast<size_t>(ArcCOMP_Xfer(*h, h->clnt_sock, {}, rest, Dir::kRecv, SIZE_MAX, h->ahead));
  h->ahead_pos = 0;
  h->ahead_len = got > rest.size() ? got - rest.size() : 0;
  const size_t done = n + std::min(got, rest.size());
  return static_cast<int32_t>(done);
}

ArcCS ArcCOM_Cancel(ArcComHandle hndl) {
  if (SockHandle* h = Handle(hndl)) h->cancelled.fetch_add(1);
  return ARCCS_OKAY;
}

ArcCS ArcCOM_Flags(ArcComHandle hndl, ArcConnectFlags1 flags1, ArcConnectFlags2 /*flags2*/,
                   ArcMsgHandler msg_hndlr) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr) return ARCCS_FAILED;
  ArcCOMP_Flags(*h, flags1, msg_hndlr);
  return ARCCS_OKAY;
}

ArcCS ArcCOM_Options(ArcComHandle hndl, int32_t on) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr || h->tcp_nodelay >= 0 || h->active == 0) return ARCCS_OKAY;
  const int sock = h->clnt_sock >= 0 ? h->clnt_sock : h->srvr_sock;
  if (sock < 0) return ARCCS_OKAY;
  return SetIntOption(*h, sock, IPPROTO_TCP, TCP_NODELAY, on != 0 ? 1 : 0, kPlaceOptions, kSevere)
             ? ARCCS_OKAY
             : ARCCS_FAILED;
}

ArcCS ArcCOM_Info(ArcComHandle* hndl, int* sock, char* clnt_id, int32_t exists) {
  if (hndl == nullptr || sock == nullptr) return ARCCS_FAILED;
  SockHandle* h = nullptr;
  if (exists != 0) {
    h = Handle(*hndl);
    if (h == nullptr) return ARCCS_FAILED;
    *sock = h->clnt_sock;
  } else {
    HandlePtr made = NewHandle(0, nullptr);
    if (!made) return ARCCS_MEMORY;
    made->clnt_sock = *sock;
    made->active = 1;
    made->connected = 1;
    made->startup = 1;
    ReadSendSize(*made, made->clnt_sock, kPlaceInfoSendSize);
    h = made.release();
    *hndl = h;
  }
  if (clnt_id != nullptr) PeerDescription(*h, h->clnt_sock, clnt_id);
  return ARCCS_OKAY;
}

// ---- Server side -------------------------------------------------------------------------

ArcCS ArcCOM_ServerInit(ArcComHandle* hndl, ArcConnectInfo* info) {
  *hndl = nullptr;
  const std::optional<int> somaxconn = EnvNumber("VEKSOCK_SOMAXCONN");
  // A value that is not a positive number (0, or below: listen(2) would take it as the
  // smallest backlog the kernel allows) takes the default.
  const int backlog =
      somaxconn && *somaxconn > 0 && *somaxconn <= kMaxBacklog ? *somaxconn : kMaxBacklog;
  HandlePtr h = NewHandle(info->flags1, nullptr);
  if (!h) return ARCCS_MEMORY;
  h->startup = 1;
  auto fail = [&h]() {
    CloseSocket(*h, &h->srvr_sock, kPlaceSrvrClose);
    return ARCCS_CONNECT;
  };
  ArcConnectNetworkServer& net = info->u.local.net;
  if (net.type != ARC_CONNECT_TCPIP) {
    ArcCOMP_Debug(*h, kPlaceSrvrType, "connect_type", EINVAL, kSevere);
    return fail();
  }
  h->srvr_sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (h->srvr_sock < 0) {
    ArcCOMP_Debug(*h, kPlaceSrvrSocket, "socket", errno, kSevere);
    return fail();
  }
  h->active = 1;
  const int s = h->srvr_sock;
  if (!SetIntOption(*h, s, SOL_SOCKET, SO_KEEPALIVE, 1, kPlaceSrvrKeepAlive, kSevere) ||
      !SetIntOption(*h, s, SOL_SOCKET, SO_REUSEADDR, 1, kPlaceSrvrReuse, kSevere)) {
    return fail();
  }
  if (h->sndbuf_size >= 0 &&
      !SetIntOption(*h, s, SOL_SOCKET, SO_SNDBUF, h->sndbuf_size, kPlaceSrvrSndBuf, kSevere)) {
    return fail();
  }
  if (h->rcvbuf_size >= 0 &&
      !SetIntOption(*h, s, SOL_SOCKET, SO_RCVBUF, h->rcvbuf_size, kPlaceSrvrRcvBuf, kSevere)) {
    return fail();
  }
  if (h->tcp_nodelay >= 0 &&
      !SetIntOption(*h, s, IPPROTO_TCP, TCP_NODELAY, h->tcp_nodelay, kPlaceSrvrNoDelay, kSevere)) {
    return fail();
  }
  int size = 0;
  socklen_t size_len = sizeof size;
  if (::getsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, &size_len) != 0) {
    ArcCOMP_Debug(*h, kPlaceSrvrSendSize, "getsockopt", errno, kSevere);
    return fail();
  }
  h->send_size = size;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = ArcCOMP_GetPort(*h, net.u.tcpip.port, kPlaceSrvrService);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ArcCOMP_Debug(*h, kPlaceSrvrBind, "bind", errno, kSevere);
    return fail();
  }
  if (::listen(s, backlog) != 0) {
    ArcCOMP_Debug(*h, kPlaceSrvrListen, "listen", errno, kSevere);
    return fail();
  }
  if (h->no_block_srvr != 0 && !SetNonBlocking(*h, s, kPlaceSrvrNoBlock)) return fail();
  *hndl = h.release();
  return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerTerm(ArcComHandle hndl) {
  delete Handle(hndl);
  return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerConnect(ArcComHandle hndl, char* clnt_id) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr || h->srvr_sock < 0) return ARCCS_CONNECT;
  for (;;) {
    pollfd pfd{h->srvr_sock, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, -1);
    if (ready < 0) {
      const int err = errno;
      ArcCOMP_Debug(*h, kPlaceSrvrWait, kWaitCall, err, kSevere);
      if (err == EINTR) continue;
      return ARCCS_CONNECT;
    }
    const int sock = ::accept4(h->srvr_sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock >= 0) {
      h->clnt_sock = sock;
      break;
    }
    const int err = errno;
    ArcCOMP_Debug(*h, kPlaceSrvrAccept, "accept", err, kSevere);
    // A client that gave up between the wait and the accept is no reason to stop serving.
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == EPROTO ||
        err == ECONNABORTED) {
      continue;
    }
    return ARCCS_CONNECT;
  }
  h->connected = 1;
  if (h->linger_srvr != 0) SetLinger(*h, h->clnt_sock, h->linger_srvr_val, kPlaceSrvrLinger);
  ReadSendSize(*h, h->clnt_sock, kPlaceSrvrAcceptSendSize);
  if (clnt_id != nullptr) PeerDescription(*h, h->clnt_sock, clnt_id);
  return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerDisconnect(ArcComHandle hndl, int32_t how) {
  SockHandle* h = Handle(hndl);
  if (h == nullptr) return ARCCS_OKAY;
  if (how == 0) {
    CloseSocket(*h, &h->srvr_sock, kPlaceSrvrClose);
  } else if (how == -2) {
    h->clnt_sock = -1;  // the socket now belongs to someone else
    h->connected = 0;
  } else {
    if (how > 0 && h->clnt_sock >= 0) {
      if (h->shutdown_srvr != 0 && ::shutdown(h->clnt_sock, SHUT_WR) != 0) {
        ArcCOMP_Debug(*h, kPlaceSrvrShutdown, "shutdown", errno, kSevere);
      }
      if (h->recv_srvr != 0) CloseWait(*h, h->clnt_sock);
    }
    CloseSocket(*h, &h->clnt_sock, kPlaceSrvrClose);
    h->connected = 0;
  }
  h->active = h->clnt_sock >= 0 || h->srvr_sock >= 0 ? 1 : 0;
  return ARCCS_OKAY;
}

ArcCS ArcCOM_HostInfo(ArcConnectInfo* info, char* host, char* addr) {
  char* clnt_id = info->u.local.clnt_id;
  if (info->u.local.net.type != ARC_CONNECT_TCPIP) {
    CopyText(host, ARCCOM_HOST_LEN, kUnknownComm);
    CopyText(addr, ARCCOM_ADDR_LEN, kUnknownComm);
    CopyText(clnt_id, sizeof info->u.local.clnt_id, kUnknownComm);
    return ARCCS_FAILED;
  }
  const HandlePtr h = NewHandle(info->flags1, nullptr);
  if (!h) {
    CopyText(host, ARCCOM_HOST_LEN, "");
    CopyText(addr, ARCCOM_ADDR_LEN, "");
    CopyText(clnt_id, sizeof info->u.local.clnt_id, "");
    return ARCCS_MEMORY;
  }
  std::string name = kFallbackHost;
  std::string dotted = kFallbackAddr;
  ArcCS rc = ARCCS_FAILED;
  char own[ARCCOM_HOST_LEN] = "";
  if (::gethostname(own, sizeof own - 1) != 0) {
    ArcCOMP_Debug(*h, kPlaceHostName, "gethostname", errno, kMinor);
  } else {
    hostent entry{};
    hostent* found = nullptr;
    int herr = 0;
    std::vector<char> buf(kLookupBuf);
    char text[INET_ADDRSTRLEN] = "";
    if (::gethostbyname_r(own, &entry, buf.data(), buf.size(), &found, &herr) == 0 &&
        found != nullptr && found->h_addrtype == AF_INET && found->h_addr_list[0] != nullptr &&
        ::inet_ntop(AF_INET, found->h_addr_list[0], text, sizeof text) != nullptr) {
      name = found->h_name;
      dotted = text;
      rc = ARCCS_OKAY;
    } else {
      ArcCOMP_Debug(*h, kPlaceHostLookup, "gethostbyname", herr, kMinor);
    }
  }
  CopyText(host, ARCCOM_HOST_LEN, name.c_str());
  CopyText(addr, ARCCOM_ADDR_LEN, dotted.c_str());
  std::snprintf(clnt_id, sizeof info->u.local.clnt_id, "%s %s", name.c_str(), dotted.c_str());
  return rc;
}
