// Helpers of the client request driver tests: a scripted archive server on 127.0.0.1 (a
// thread that accepts connections, reads the client's transport records, expanding
// compressed ones with zlib, and replays response records), server records aimed at it,
// and the wire form of request headers and responses.
#ifndef VEK_TESTS_CS_CLIENT_FIXTURE_H_
#define VEK_TESTS_CS_CLIENT_FIXTURE_H_

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arcbigendian.h"
#include "arcreq.h"
#include "arcxport_client.h"
#include "xdr_testing.h"

namespace clienttest {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Wire;

inline constexpr int kWaitMs = 20000;  // no step of a script waits longer

// Level bits as negotiation leaves them on a server record that speaks everything.
inline constexpr ArcConnectFlags1 kFlags1All =
    SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2207 | SRVR_FLAGS_VERSION_2208;
inline constexpr ArcConnectFlags2 kFlags2All =
    SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 | SRVR_FLAGS2_VERSION_2210 |
    SRVR_FLAGS2_VERSION_2219 | SRVR_FLAGS2_VERSION_7100 | SRVR_FLAGS2_VERSION_7110 |
    SRVR_FLAGS2_VERSION_7112;

// resv3 bits of a server record's flags, as the request codec sets them.
inline uint32_t LevelsOf(ArcConnectFlags1 f1, ArcConnectFlags2 f2) {
  uint32_t l = 0;
  if (f1 & SRVR_FLAGS_VERSION_2114) l |= ARCXDR_LEVEL_2114;
  if (f1 & SRVR_FLAGS_VERSION_2208) {
    l |= ARCXDR_LEVEL_2208;
    if (f2 & SRVR_FLAGS2_VERSION_2209) l |= ARCXDR_LEVEL_2209;
    if (f2 & SRVR_FLAGS2_VERSION_2210) l |= ARCXDR_LEVEL_2210;
    if (f2 & SRVR_FLAGS2_VERSION_2219) l |= ARCXDR_LEVEL_2219;
    if (f2 & SRVR_FLAGS2_VERSION_7100) l |= ARCXDR_LEVEL_7100;
    if (f2 & SRVR_FLAGS2_VERSION_7110) l |= ARCXDR_LEVEL_7110;
    if (f2 & SRVR_FLAGS2_VERSION_7112) l |= ARCXDR_LEVEL_7112;
  }
  return l;
}

// One transport record as the server received it.
struct Record {
  uint32_t id = 0;
  bool compressed = false;
  Bytes bytes;
};

// One accepted connection, seen from the server.
class Conn {
 public:
  explicit Conn(int fd) : fd_(fd) {}
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads one transport record: plain blocks up to one shorter than 8192 bytes, or
  // compressed blocks up to the one marked last, whose data zlib expands.
  bool ReadRecord(Record* rec) {
    *rec = Record{};
    Bytes packed;
    bool first = true;
    for (;;) {
      uint8_t head[8];
      if (!ReadN(head, 8)) return false;
      const uint32_t w0 = ArcXDR_GetUnsignedLong(head);
      const uint32_t len = ArcXDR_GetUnsignedLong(head + 4);
      if (len < 8 || len > (1u << 20)) return false;
      Bytes rest(len - 8);
      if (!ReadN(rest.data(), rest.size())) return false;
      if (w0 == 0xFFFFFFFFu) {
        if (rest.size() < 12) return false;
        rec->compressed = true;
        rec->id = ArcXDR_GetUnsignedLong(rest.data());
        EXPECT_EQ(79u, ArcXDR_GetUnsignedLong(rest.data() + 4));
        const uint32_t flags = ArcXDR_GetUnsignedLong(rest.data() + 8);
        EXPECT_EQ(first ? 0u : 1u, flags & 1u);
        packed.insert(packed.end(), rest.begin() + 12, rest.end());
        first = false;
        if (flags & 2u) return Inflate(packed, &rec->bytes);
      } else {
        rec->id = w0;
        rec->bytes.insert(rec->bytes.end(), rest.begin(), rest.end());
        if (len < 8192) return true;
      }
    }
  }

  // Reads one record and checks its id and bytes.
  void ExpectRecord(uint32_t id, const Bytes& bytes) {
    Record rec;
    ASSERT_TRUE(ReadRecord(&rec)) << "record " << id;
    EXPECT_EQ(id, rec.id);
    EXPECT_EQ(vek::xdr::testing::ToHex(bytes), vek::xdr::testing::ToHex(rec.bytes))
        << "record " << id;
  }

  // Sends `bytes` as one plain transport record.
  void SendRecord(uint32_t id, const Bytes& bytes) {
    size_t off = 0;
    do {
      const size_t n = std::min<size_t>(8184, bytes.size() - off);
      Bytes block(8 + n);
      ArcXDR_PutUnsignedLong(id, block.data());
      ArcXDR_PutUnsignedLong(static_cast<uint32_t>(8 + n), block.data() + 4);
      std::memcpy(block.data() + 8, bytes.data() + off, n);
      WriteN(block.data(), block.size());
      off += n;
    } while (off < bytes.size());
  }

  // Sends raw bytes (a broken block).
  void SendRaw(const Bytes& bytes) { WriteN(bytes.data(), bytes.size()); }

  // True when the client closes its side within the wait.
  bool PeerClosed() {
    uint8_t b;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return false;
    return ::recv(fd_, &b, 1, 0) == 0;
  }

  int fd() const { return fd_; }

 private:
  bool ReadN(void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, kWaitMs) <= 0) return false;
      const ssize_t got = ::recv(fd_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void WriteN(const void* buf, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
      const ssize_t put = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (put <= 0) return;
      p += put;
      n -= static_cast<size_t>(put);
    }
  }
  static bool Inflate(const Bytes& in, Bytes* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    uint8_t buf[65536];
    while (rc == Z_OK) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out->insert(out->end(), buf, buf + (sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
  }

  int fd_;
};

// A listener on 127.0.0.1 whose thread runs one script per accepted connection, in order.
class ScriptedServer {
 public:
  using Script = std::function<void(Conn&)>;

  explicit ScriptedServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, ::listen(fd_, 8));
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() { Join(); }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  // Waits for every script to finish; returns how many connections were accepted.
  int Join() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return accepted_;
  }

 private:
  void Run() {
    for (Script& script : scripts_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) {
        ADD_FAILURE() << "no connection for script " << accepted_;
        return;
      }
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++accepted_;
      Conn conn(c);
      script(conn);
    }
  }

  std::vector<Script> scripts_;
  int fd_ = -1;
  uint16_t port_ = 0;
  int accepted_ = 0;
  std::thread thread_;
};

// A network server record aimed at `port`, speaking every level, with a logon identity.
// The client code page is Latin-1 on the build tree's code-page engine.
struct ServerRecord {
  explicit ServerRecord(uint16_t port, bool close_after = true)
      : srvr(std::make_unique<ArcServer>()) {
    ArcServer& s = *srvr;
    std::strcpy(s.name, "archive");
    s.con_info.type = ARC_CONNECT_TCPIP;
    s.con_info.flags1 = kFlags1All | (close_after ? SRVR_FLAGS_CLOSE_AFTER_REQUEST : 0);
    s.con_info.flags2 = kFlags2All;
    std::strcpy(s.con_info.u.net.hostname, "127.0.0.1");
    s.con_info.u.net.u.tcpip.port = port;
    s.os_clnt = {ARC_OS_LINUX_INTEL, 819};
    s.iconv_startup_hndl = vek::xdr::testing::Engine();
    std::strcpy(s.msg_info.userid, "ALICE");
    s.msg_info.log_id = 7;
    for (int i = 0; i < 64; ++i) s.srvr_id[i] = static_cast<uint8_t>(i);
  }
  ~ServerRecord() {
    ArcServer& s = *srvr;
    if (s.sec_id != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSecId, s.sec_id);
      std::free(s.sec_id);
    }
    if (s.system != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSystem, s.system);
      std::free(s.system);
    }
  }
  ArcServer* get() { return srvr.get(); }
  uint32_t levels() const { return LevelsOf(srvr->con_info.flags1, srvr->con_info.flags2); }
  std::unique_ptr<ArcServer> srvr;
};

// The wire form of a request header for `s`: the server record, the level fields, the
// function code and windows; or, for a record without server record, the absent mark.
inline Wire RequestHeader(const ArcServer* s, uint32_t func, uint32_t req_ack = 0,
                          uint32_t resp_ack = 0) {
  Wire w;
  if (s == nullptr) {
    w.Absent().W(func).W(req_ack).W(resp_ack).W(0);
    return w;
  }
  const uint32_t lv = LevelsOf(s->con_info.flags1, s->con_info.flags2);
  std::string short_id(s->msg_info.userid, strnlen(s->msg_info.userid, 20));
  w.Present().W(s->con_info.flags1).W(s->clnt_flags).W(s->os_clnt.os).W(s->os_clnt.cp);
  w.Str(short_id.c_str()).Str(s->msg_info.acct_info).I(s->msg_info.log_id);
  if (s->sec_id == nullptr) {
    w.Absent();
  } else {
    w.Present().I(s->sec_id->uid).Str(s->sec_id->ids).W(s->sec_id->admin);
    w.W(static_cast<uint32_t>(s->sec_id->last_used));
  }
  if (lv & ARCXDR_LEVEL_2208) w.W(s->con_info.flags2);
  w.W(func).W(req_ack).W(resp_ack);
  if (lv & ARCXDR_LEVEL_2114) w.W(0xFFFFFFFFu);
  w.W(0);  // misc
  if (lv & ARCXDR_LEVEL_2219) w.Raw(Bytes(s->srvr_id, s->srvr_id + 64));
  if (lv & ARCXDR_LEVEL_7100) w.Str(s->msg_info.userid);
  return w;
}

// A credential: the text's UCS-2 units with every bit inverted, the terminator as it is.
inline Wire& Credential(Wire& w, const char* text) {
  const size_t n = std::strlen(text);
  w.W(static_cast<uint32_t>(2 * (n + 1)));
  Bytes units;
  for (size_t i = 0; i < n; ++i) {
    units.push_back(0xFF);
    units.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(text[i])));
  }
  units.push_back(0);
  units.push_back(0);
  return w.Raw(units);
}

// A response header at `levels`: rc, func, then flags, misc and the server message.
inline Wire ResponseHeader(ArcCS rc, uint32_t func, uint32_t levels, uint32_t flags = 0,
                           const char* msg = "") {
  Wire w;
  w.I(rc).W(func);
  if (levels & ARCXDR_LEVEL_2114) w.W(flags);
  if (levels & ARCXDR_LEVEL_2208) w.W(0).Str(msg);
  return w;
}

// A response coded by the response codec at `levels` (for results too long to spell out).
inline Bytes EncodeResponse(ArcXPortResponse& resp, uint32_t levels) {
  vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, levels);
  EXPECT_TRUE(s.created());
  EXPECT_NE(0, ArcXPORTP_XDRResponse(s.get(), &resp));
  return s.out();
}

// The acknowledgement a client sends in a response window, and its cancel request.
inline Bytes AckRecord() { return RequestHeader(nullptr, XPORT_ACK); }
inline Bytes CancelRecord() { return RequestHeader(nullptr, XPORT_CANCEL); }

// A disconnect request answered with the close flag.
// `request` is RequestHeader(record, XPORT_SERVER_DISCONNECT), formed before the client
// runs (the script thread does not read the record while the client codes it).
inline void ServeDisconnect(Conn& conn, const Bytes& request, uint32_t id, uint32_t levels) {
  conn.ExpectRecord(id, request);
  conn.SendRecord(
      id, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_DISCONNECT, levels, ARCXPORT_RESP_CLOSE, "bye"));
  EXPECT_TRUE(conn.PeerClosed());
}

}  // namespace clienttest

#endif  // VEK_TESTS_CS_CLIENT_FIXTURE_H_
