// Document download throughput of the client request driver over loopback TCP: a 32 MB
// text-like document fetched with request 60 from a server thread that replays the
// responses (pieces of 32767 bytes, acknowledged every second one), stored ('D') and
// zlib-compressed ('O'), beside the raw throughput of a loopback socket moving the same
// 32 MB in 32 KB writes on the same machine. MB/s counts the document's plain bytes; the
// downloads' "of_raw" is their rate over the raw rate measured just before in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arcbigendian.h"
#include "arcos_scoped.h"
#include "arcxport_client.h"
#include "loopback.h"
#include "vekiconv.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSize = 32 << 20;
constexpr size_t kPiece = 32767;

const Bytes& Document() {
  static const Bytes data = [] {
    static const char* const kWords[] = {"archive", "statement", "account", "balance", "the",
                                         "page",    "customer",  "1998",    "total",   "\n"};
    std::mt19937 gen(3);
    Bytes d;
    d.reserve(kSize + 16);
    while (d.size() < kSize) {
      const std::string w = kWords[gen() % std::size(kWords)];
      d.insert(d.end(), w.begin(), w.end());
      d.push_back(' ');
    }
    d.resize(kSize);
    return d;
  }();
  return data;
}

const Bytes& Zlib() {
  static const Bytes data = [] {
    const Bytes& doc = Document();
    uLongf size = compressBound(doc.size());
    Bytes out(size);
    compress2(out.data(), &size, doc.data(), doc.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
  }();
  return data;
}

void Put(Bytes& b, uint32_t w) {
  uint8_t buf[4];
  ArcXDR_PutUnsignedLong(w, buf);
  b.insert(b.end(), buf, buf + 4);
}

// The response records of a download: the data pieces of `wire`, then the last response
// (without data), as the levels of a server that speaks everything put them.
std::vector<Bytes> Responses(const Bytes& wire, char type) {
  auto header = [](Bytes& b) {
    Put(b, 0);              // rc
    Put(b, XPORT_DOC_GET);  // func
    Put(b, 0);              // flags
    Put(b, 0);              // misc
    Put(b, 2);              // the empty server message
    Put(b, 0);
  };
  std::vector<Bytes> out;
  for (size_t off = 0; off < wire.size(); off += kPiece) {
    const size_t n = std::min(kPiece, wire.size() - off);
    Bytes b;
    header(b);
    Put(b, static_cast<uint32_t>(static_cast<uint8_t>(type)) << 24);
    Put(b, static_cast<uint32_t>('U') << 24);
    Put(b, static_cast<uint32_t>(n));
    b.insert(b.end(), wire.begin() + static_cast<std::ptrdiff_t>(off),
             wire.begin() + static_cast<std::ptrdiff_t>(off + n));
    while (b.size() % 4 != 0) b.push_back(0);
    out.push_back(std::move(b));
  }
  Bytes last;
  header(last);
  Put(last, static_cast<uint32_t>(static_cast<uint8_t>(type)) << 24);
  Put(last, static_cast<uint32_t>('N') << 24);
  Put(last, 0);
  out.push_back(std::move(last));
  return out;
}

// The raw loopback rate of this run (bytes per second), the anchor of the downloads'
// "of_raw" ratio; BM_RawLoopback runs first.
double g_raw_rate = 0;

double Rate(size_t iterations, std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s > 0 ? static_cast<double>(iterations) * static_cast<double>(kSize) / s : 0;
}

// Skips one block of the client (a request or an acknowledgement; each fits one block).
bool SkipBlock(int fd, Bytes& scratch) {
  uint8_t head[8];
  if (!vektest::ReadExactly(fd, head, 8)) return false;
  const uint32_t len = ArcXDR_GetUnsignedLong(head + 4);
  if (len < 8 || len > (1u << 20)) return false;
  scratch.resize(len - 8);
  return vektest::ReadExactly(fd, scratch.data(), scratch.size());
}

// One response record in plain blocks of at most 8192 bytes with record id `id`, as the
// server puts it on the wire (in one write, as a server that frames a whole record does).
Bytes Framed(uint32_t id, const Bytes& rec) {
  Bytes out;
  size_t off = 0;
  do {
    const size_t n = std::min<size_t>(8184, rec.size() - off);
    Put(out, id);
    Put(out, static_cast<uint32_t>(8 + n));
    out.insert(out.end(), rec.begin() + static_cast<std::ptrdiff_t>(off),
               rec.begin() + static_cast<std::ptrdiff_t>(off + n));
    off += n;
  } while (off < rec.size());
  return out;
}

// The framed responses of a download: the record id moves on with every acknowledgement,
// which the client sends after every second response that does not end the download.
std::vector<Bytes> FramedResponses(const std::vector<Bytes>& responses) {
  std::vector<Bytes> out;
  uint32_t id = 1;
  for (size_t i = 0; i < responses.size(); ++i) {
    out.push_back(Framed(id, responses[i]));
    if (i + 1 < responses.size() && (i + 1) % 2 == 0) ++id;
  }
  return out;
}

// A listener on 127.0.0.1 whose thread serves each connection with `serve` until stopped.
class Server {
 public:
  explicit Server(std::function<void(int)> serve) : serve_(std::move(serve)) {
    thread_ = std::thread([this] {
      while (listener_.ok() && !stop_) {
        const vek::os::UniqueFd c = listener_.Accept(100);
        if (!c.valid()) continue;
        int one = 1;
        ::setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve_(c.get());
      }
    });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return listener_.ok(); }
  uint16_t port() const { return listener_.port(); }

 private:
  std::function<void(int)> serve_;
  vektest::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Serves one document get: the request, then the responses with the client's
// acknowledgement after every second one, then waits for the client's close.
void ServeDownload(int fd, const std::vector<Bytes>& framed) {
  Bytes scratch;
  if (!SkipBlock(fd, scratch)) return;
  for (size_t i = 0; i < framed.size(); ++i) {
    if (!vektest::WriteAll(fd, framed[i].data(), framed[i].size())) return;
    const bool last = i + 1 == framed.size();
    if (!last && (i + 1) % 2 == 0 && !SkipBlock(fd, scratch)) return;
  }
  uint8_t b;
  ::recv(fd, &b, 1, 0);  // the client's close
}

ArcIconvStartupHandle Engine() {
  static ArcIconvStartupHandle h = [] {
    ArcIconvStartupHandle e = nullptr;
    ArcICONV_Startup(&e, VEK_BUILD_LOCALE_DIR);
    return e;
  }();
  return h;
}

struct Count {
  size_t bytes = 0;
  static int Take(void* pri, char*, size_t len) {
    static_cast<Count*>(pri)->bytes += len;
    return 1;
  }
};

void BM_DocGet(benchmark::State& state, char type) {
  const std::vector<Bytes> framed =
      FramedResponses(Responses(type == 'O' ? Zlib() : Document(), type));
  Server server([&](int fd) { ServeDownload(fd, framed); });
  if (!server.ok()) {
    state.SkipWithError("no loopback listener");
    return;
  }
  auto srvr = std::make_unique<ArcServer>();
  std::strcpy(srvr->name, "archive");
  srvr->con_info.type = ARC_CONNECT_TCPIP;
  srvr->con_info.flags1 = SRVR_FLAGS_CLOSE_AFTER_REQUEST | SRVR_FLAGS_VERSION_2114 |
                          SRVR_FLAGS_VERSION_2207 | SRVR_FLAGS_VERSION_2208;
  srvr->con_info.flags2 = SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 |
                          SRVR_FLAGS2_VERSION_2210 | SRVR_FLAGS2_VERSION_2219 |
                          SRVR_FLAGS2_VERSION_7100 | SRVR_FLAGS2_VERSION_7110 |
                          SRVR_FLAGS2_VERSION_7112;
  std::strcpy(srvr->con_info.u.net.hostname, "127.0.0.1");
  srvr->con_info.u.net.u.tcpip.port = server.port();
  srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr->iconv_startup_hndl = Engine();
  std::strcpy(srvr->msg_info.userid, "BENCH");
  Count count;
  srvr->pri_cb = &count;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    count.bytes = 0;
    ArcXPortClientArgs args;
    args.parms.DocGet.doc_type = 'T';
    args.parms.DocGet.comp_type = type;
    args.sink = &Count::Take;
    if (ArcXPORT_ClientRequest(srvr.get(), XPORT_DOC_GET, args) != ARCCS_OKAY ||
        count.bytes != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  if (g_raw_rate > 0) state.counters["of_raw"] = Rate(state.iterations(), start) / g_raw_rate;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_RawLoopback(benchmark::State& state) {
  const Bytes& doc = Document();
  Server server([&](int fd) {
    for (size_t off = 0; off < doc.size(); off += kPiece) {
      if (!vektest::WriteAll(fd, doc.data() + off, std::min(kPiece, doc.size() - off))) return;
    }
  });
  if (!server.ok()) {
    state.SkipWithError("no loopback listener");
    return;
  }
  Bytes buf(kPiece);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    vek::os::UniqueFd fd = vektest::ConnectLoopback(server.port());
    if (!fd.valid()) {
      state.SkipWithError("connect failed");
      break;
    }
    size_t got = 0;
    while (got < doc.size()) {
      const ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    fd.Reset();
    if (got != doc.size()) {
      state.SkipWithError("short transfer");
      break;
    }
  }
  g_raw_rate = Rate(state.iterations(), start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DocGet, stored, 'D')->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DocGet, zlib, 'O')->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
