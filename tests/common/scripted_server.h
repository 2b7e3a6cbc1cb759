// A scripted archive server for the tests of the client side (request driver, request
// layer, client services): a thread on a 127.0.0.1 listener that takes one connection per
// script, in order, and runs the script on it. A script reads the client's transport
// records (compressed ones expanded with zlib, the oracle), checks them, and replies with
// transport records of its own, or breaks the framing, holds silent, or closes.
//
//   ScriptedServer server({Steps().Expect(1, request).Reply(1, response).ExpectClose()});
//   record.con_info.u.net.u.tcpip.port = server.port();
//   ... the client's request ...
//   EXPECT_EQ(1, server.Join());  // every script ran; one connection was accepted
//
// A script is any function of the connection (Script); Steps builds the usual ones from a
// list. Checks run as GoogleTest expectations on the server thread and count for the test
// that runs. No step waits longer than kWaitMs for the client. The bytes a step sends or
// expects are copied into it when the script is built.
#ifndef VEK_TESTS_COMMON_SCRIPTED_SERVER_H_
#define VEK_TESTS_COMMON_SCRIPTED_SERVER_H_

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arcbigendian.h"
#include "arcos_scoped.h"
#include "loopback.h"

namespace vektest {

using Bytes = std::vector<uint8_t>;

inline constexpr int kWaitMs = 20000;  // no step of a script waits longer

// One transport record as the server received it.
struct Record {
  uint32_t id = 0;
  bool compressed = false;
  Bytes bytes;
};

// One accepted connection, seen from the server. Owns the socket.
class Conn {
 public:
  explicit Conn(vek::os::UniqueFd fd) : fd_(std::move(fd)) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads one transport record: compressed blocks up to the one marked last, whose data
  // zlib expands, or plain blocks up to one shorter than 8192 bytes. A plain record carries
  // no end mark (its reader's decoder asks for exactly its bytes), so one of a whole number
  // of full blocks ends with a full block: given the record's `length`, a plain record also
  // ends at the block that completes it. False when the connection ends, the framing is
  // broken or the client is silent for kWaitMs.
  bool ReadRecord(Record* rec, size_t length = 0) {
    *rec = Record{};
    Bytes packed;
    bool first = true;
    for (;;) {
      uint8_t head[8];
      if (!ReadExactly(fd_.get(), head, 8, kWaitMs)) return false;
      const uint32_t w0 = ArcXDR_GetUnsignedLong(head);
      const uint32_t len = ArcXDR_GetUnsignedLong(head + 4);
      if (len < 8 || len > (1u << 20)) return false;
      Bytes rest(len - 8);
      if (!ReadExactly(fd_.get(), rest.data(), rest.size(), kWaitMs)) return false;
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
        if (len < 8192 || (length > 0 && rec->bytes.size() == length)) return true;
      }
    }
  }

  // Reads one record and checks its id and bytes (a record that does not come is a
  // fatal failure of the script).
  void ExpectRecord(uint32_t id, const Bytes& bytes) {
    Record rec;
    ASSERT_TRUE(ReadRecord(&rec, bytes.size())) << "record " << id;
    EXPECT_EQ(id, rec.id);
    EXPECT_EQ(Hex(bytes), Hex(rec.bytes)) << "record " << id;
  }

  // Sends `bytes` as one plain transport record of id `id`, as the transport writes one:
  // full blocks of 8192 bytes, then the rest in one shorter block when there is a rest. An
  // empty record sends nothing.
  void SendRecord(uint32_t id, const Bytes& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      const size_t n = std::min<size_t>(8184, bytes.size() - off);
      Bytes block(8 + n);
      ArcXDR_PutUnsignedLong(id, block.data());
      ArcXDR_PutUnsignedLong(static_cast<uint32_t>(8 + n), block.data() + 4);
      std::memcpy(block.data() + 8, bytes.data() + off, n);
      WriteAll(fd_.get(), block.data(), block.size());
      off += n;
    }
  }

  // Sends raw bytes (a broken block, a record cut short).
  void SendRaw(const Bytes& bytes) { WriteAll(fd_.get(), bytes.data(), bytes.size()); }

  // Ends the server's sending side: the client reads the end of the connection, while
  // the server can still read what the client sends.
  void Shutdown() { ::shutdown(fd_.get(), SHUT_WR); }

  // Closes the connection at once.
  void Close() { fd_.Reset(); }

  // True when the client closes its side within kWaitMs (and sends nothing before).
  bool PeerClosed() {
    uint8_t b;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return false;
    return ::recv(fd_.get(), &b, 1, 0) == 0;
  }

  // The connected socket (-1 after Close); the connection keeps it.
  int fd() const { return fd_.get(); }

 private:
  static std::string Hex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0 && i % 4 == 0) out += ' ';
      out += kDigits[bytes[i] >> 4];
      out += kDigits[bytes[i] & 15];
    }
    return out;
  }
  static bool Inflate(const Bytes& in, Bytes* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    std::vector<uint8_t> buf(65536);
    while (rc == Z_OK) {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = inflate(&z, Z_NO_FLUSH);
      out->insert(out->end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
  }

  vek::os::UniqueFd fd_;
};

// What the server does with one connection.
using Script = std::function<void(Conn&)>;

// A script as a list of steps, run in order; a fatal failure in a step ends the script.
class Steps {
 public:
  // Reads the next record and checks its id and bytes.
  Steps& Expect(uint32_t id, Bytes bytes) {
    return Do([id, bytes = std::move(bytes)](Conn& c) { c.ExpectRecord(id, bytes); });
  }
  // Sends `bytes` as a record of id `id`.
  Steps& Reply(uint32_t id, Bytes bytes) {
    return Do([id, bytes = std::move(bytes)](Conn& c) { c.SendRecord(id, bytes); });
  }
  // Sends raw bytes, outside the record framing.
  Steps& ReplyRaw(Bytes bytes) {
    return Do([bytes = std::move(bytes)](Conn& c) { c.SendRaw(bytes); });
  }
  // Sends nothing and reads nothing for `ms` milliseconds.
  Steps& Silent(int ms) {
    return Do([ms](Conn&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  }
  // Ends the server's sending side (Conn::Shutdown).
  Steps& Shutdown() {
    return Do([](Conn& c) { c.Shutdown(); });
  }
  // Closes the connection (Conn::Close).
  Steps& Close() {
    return Do([](Conn& c) { c.Close(); });
  }
  // Checks that the client closes its side without sending more.
  Steps& ExpectClose() {
    return Do([](Conn& c) { EXPECT_TRUE(c.PeerClosed()) << "the client's close"; });
  }
  // Any other step.
  Steps& Do(Script step) {
    steps_.push_back(std::move(step));
    return *this;
  }

  void operator()(Conn& conn) const {
    for (const Script& step : steps_) {
      step(conn);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  std::vector<Script> steps_;
};

// A listener on 127.0.0.1 whose thread runs one script per accepted connection, in order,
// from construction on.
class ScriptedServer {
 public:
  using Script = vektest::Script;

  explicit ScriptedServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    if (!listener_.ok()) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(listener_.error());
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() { Join(); }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  // Waits for every script to finish and stops listening; returns how many connections
  // were accepted.
  int Join() {
    if (thread_.joinable()) thread_.join();
    listener_.Close();
    return accepted_;
  }

 private:
  void Run() {
    for (Script& script : scripts_) {
      vek::os::UniqueFd fd = listener_.Accept(kWaitMs);
      if (!fd.valid()) {
        ADD_FAILURE() << "no connection for script " << accepted_;
        return;
      }
      ++accepted_;
      Conn conn(std::move(fd));
      script(conn);
    }
  }

  std::vector<Script> scripts_;
  LoopbackListener listener_;
  int accepted_ = 0;  // written by the server thread, read after Join
  std::thread thread_;
};

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_SCRIPTED_SERVER_H_
