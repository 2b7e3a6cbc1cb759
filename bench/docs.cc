// The request layer's document query and document get over loopback TCP, beside the same
// exchanges through the client request driver in the same run: 100,000 rows of a query
// (request 112, acknowledged every 25 rows) and a 32 MB stored document (request 101), from
// a server thread that replays the responses. Each iteration runs the driver's exchange and
// the request in turn; "of_driver" is the request's rate over the driver's.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arcbigendian.h"
#include "arccs_docs.h"
#include "arcos_scoped.h"
#include "arcxport_client.h"
#include "loopback.h"
#include "vekiconv.h"
#include "xdr_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRows = 100000;
constexpr size_t kDocSize = 32 << 20;
constexpr size_t kPiece = 32767;

constexpr ArcConnectFlags1 kFlags1 =
    SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2207 | SRVR_FLAGS_VERSION_2208;
constexpr ArcConnectFlags2 kFlags2 = SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 |
                                     SRVR_FLAGS2_VERSION_2210 | SRVR_FLAGS2_VERSION_2219 |
                                     SRVR_FLAGS2_VERSION_7100 | SRVR_FLAGS2_VERSION_7110 |
                                     SRVR_FLAGS2_VERSION_7112;
constexpr uint32_t kLevels = ARCXDR_LEVEL_2114 | ARCXDR_LEVEL_2208 | ARCXDR_LEVEL_2209 |
                             ARCXDR_LEVEL_2210 | ARCXDR_LEVEL_2219 | ARCXDR_LEVEL_7100 |
                             ARCXDR_LEVEL_7110 | ARCXDR_LEVEL_7112;

// A group of a name and a number.
struct Group {
  Group() {
    std::strcpy(flds[0].db_name, "name");
    flds[0].type = 'S';
    flds[0].info.str.len = 20;
    std::strcpy(flds[1].db_name, "num");
    flds[1].type = 'I';
    g.agid = 7;
    std::strcpy(g.name, "Invoices");
    g.flds_num = 2;
    g.flds = flds;
  }
  ArcApplGroup g{};
  ArcFieldFixedInfo flds[2]{};
};

Bytes Encode(ArcXPortResponse& resp) {
  vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, kLevels);
  ArcXPORTP_XDRResponse(s.get(), &resp);
  return s.out();
}

void Put(Bytes& b, uint32_t w) {
  uint8_t buf[4];
  ArcXDR_PutUnsignedLong(w, buf);
  b.insert(b.end(), buf, buf + 4);
}

// One record in blocks of at most 8192 bytes with record id `id`.
void Frame(Bytes& out, uint32_t id, const Bytes& rec) {
  size_t off = 0;
  do {
    const size_t n = std::min<size_t>(8184, rec.size() - off);
    Put(out, id);
    Put(out, static_cast<uint32_t>(8 + n));
    out.insert(out.end(), rec.begin() + static_cast<std::ptrdiff_t>(off),
               rec.begin() + static_cast<std::ptrdiff_t>(off + n));
    off += n;
  } while (off < rec.size());
}

// The framed responses of the query, cut where the client acknowledges (after every 25th
// row), and the last response.
std::vector<Bytes> QueryResponses(Group& grp) {
  std::vector<Bytes> out(1);
  uint32_t id = 1;
  for (int i = 1; i <= kRows; ++i) {
    ArcField values[2]{};
    std::string name = "row " + std::to_string(i);
    values[0].str = name.data();
    values[1].i = i;
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    h.off = static_cast<uint32_t>(i);
    ArcDoc doc{};
    doc.flds = values;
    doc.handle = &h;
    std::strcpy(doc.table_name, "INV1");
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.func = XPORT_DOC_QUERY2;
    resp.parms.DocQuery.appl_grp = &grp.g;
    resp.parms.DocQuery.doc = &doc;
    Frame(out.back(), id, Encode(resp));
    if (i % 25 == 0) {
      ++id;
      out.emplace_back();
    }
  }
  ArcXPortResponse last;
  ArcXPORTP_InitResponse(&last);
  last.func = XPORT_DOC_QUERY2;
  Frame(out.back(), id, Encode(last));  // without a row: the end
  return out;
}

// The framed responses of the document get: pieces of 32767 bytes acknowledged every second
// one, then the last response.
std::vector<Bytes> GetResponses() {
  Bytes doc(kDocSize);
  for (size_t i = 0; i < doc.size(); ++i) doc[i] = static_cast<uint8_t>('a' + i % 23);
  std::vector<Bytes> out(1);
  uint32_t id = 1;
  int n = 0;
  for (size_t off = 0; off < doc.size(); off += kPiece) {
    const size_t len = std::min(kPiece, doc.size() - off);
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.func = XPORT_DOC_GET1;
    resp.parms.DocGet.comp_type = 'D';
    resp.parms.DocGet.ann_type = 'U';
    resp.parms.DocGet.size = static_cast<uint32_t>(len);
    resp.parms.DocGet.buf = reinterpret_cast<char*>(doc.data() + off);
    Frame(out.back(), id, Encode(resp));
    if (++n % 2 == 0 && off + len < doc.size()) {
      ++id;
      out.emplace_back();
    }
  }
  ArcXPortResponse last;
  ArcXPORTP_InitResponse(&last);
  last.func = XPORT_DOC_GET1;
  last.parms.DocGet.comp_type = 'D';
  last.parms.DocGet.ann_type = 'Y';
  last.parms.DocGet.location = 2;
  Frame(out.back(), id, Encode(last));
  return out;
}

// Skips one block of the client (the request or an acknowledgement).
bool SkipBlock(int fd, Bytes& scratch) {
  uint8_t head[8];
  if (!vektest::ReadExactly(fd, head, 8)) return false;
  const uint32_t len = ArcXDR_GetUnsignedLong(head + 4);
  if (len < 8 || len > (1u << 20)) return false;
  scratch.resize(len - 8);
  return vektest::ReadExactly(fd, scratch.data(), scratch.size());
}

// Replays `windows`: the request, then each window, with the client's acknowledgement
// between two windows; then waits for the client's close.
void Serve(int fd, const std::vector<Bytes>& windows) {
  Bytes scratch;
  if (!SkipBlock(fd, scratch)) return;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (i > 0 && !SkipBlock(fd, scratch)) return;
    if (!vektest::WriteAll(fd, windows[i].data(), windows[i].size())) return;
  }
  uint8_t b;
  ::recv(fd, &b, 1, 0);
}

class Server {
 public:
  explicit Server(const std::vector<Bytes>* windows) : windows_(windows) {
    thread_ = std::thread([this] {
      while (listener_.ok() && !stop_) {
        const vek::os::UniqueFd c = listener_.Accept(100);
        if (!c.valid()) continue;
        int one = 1;
        ::setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Serve(c.get(), *windows_);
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
  const std::vector<Bytes>* windows_;
  vektest::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

ArcIconvStartupHandle Engine() {
  static ArcIconvStartupHandle h = [] {
    ArcIconvStartupHandle e = nullptr;
    ArcICONV_Startup(&e, VEK_BUILD_LOCALE_DIR);
    return e;
  }();
  return h;
}

std::unique_ptr<ArcServer> Record(uint16_t port) {
  auto srvr = std::make_unique<ArcServer>();
  std::strcpy(srvr->name, "archive");
  srvr->con_info.type = ARC_CONNECT_TCPIP;
  srvr->con_info.flags1 = kFlags1 | SRVR_FLAGS_CLOSE_AFTER_REQUEST;
  srvr->con_info.flags2 = kFlags2;
  std::strcpy(srvr->con_info.u.net.hostname, "127.0.0.1");
  srvr->con_info.u.net.u.tcpip.port = port;
  srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr->iconv_startup_hndl = Engine();
  std::strcpy(srvr->msg_info.userid, "BENCH");
  return srvr;
}

struct Count {
  size_t units = 0;
  static int Row(void* pri, ArcDoc*) {
    ++static_cast<Count*>(pri)->units;
    return 1;
  }
  static int Data(void* pri, char*, size_t len) {
    static_cast<Count*>(pri)->units += len;
    return 1;
  }
};

using Clock = std::chrono::steady_clock;

// Each iteration runs the exchange once through the driver and once through the request, in
// turn, so that both meet the same load of the shared machine; each is timed on its own.
template <typename Driver, typename Request>
void Paired(benchmark::State& state, size_t units, Driver driver, Request request) {
  double driver_s = 0;
  double request_s = 0;
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      const auto t0 = Clock::now();
      const bool ok = which == 0 ? driver() : request();
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      (which == 0 ? driver_s : request_s) += s;
      if (!ok) {
        state.SkipWithError(which == 0 ? "driver exchange failed" : "request failed");
        return;
      }
    }
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(units);
  state.counters["driver/s"] = driver_s > 0 ? n / driver_s : 0;
  state.counters["request/s"] = request_s > 0 ? n / request_s : 0;
  state.counters["of_driver"] = request_s > 0 ? driver_s / request_s : 0;
}

void BM_Query(benchmark::State& state) {
  static Group grp;
  static const std::vector<Bytes> windows = QueryResponses(grp);
  Server server(&windows);
  auto srvr = Record(server.port());
  Count count;
  srvr->pri_cb = &count;
  char sql[] = "num > 0";
  Paired(
      state, kRows,
      [&] {
        count.units = 0;
        ArcXPortClientArgs args;
        args.parms.DocQuery.appl_grp = &grp.g;
        args.parms.DocQuery.sql = sql;
        args.parms.DocQuery.ann_type = 'N';
        args.rows = &Count::Row;
        return ArcXPORT_ClientRequest(srvr.get(), XPORT_DOC_QUERY2, args) == ARCCS_OKAY &&
               count.units == kRows;
      },
      [&] {
        count.units = 0;
        return ArcCS_DocQuery(srvr.get(), &grp.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                              &Count::Row) == ARCCS_OKAY &&
               count.units == kRows;
      });
}

void BM_Get(benchmark::State& state) {
  static Group grp;
  static const std::vector<Bytes> windows = GetResponses();
  Server server(&windows);
  auto srvr = Record(server.port());
  Count count;
  srvr->pri_cb = &count;
  ArcDocHandle h{};
  std::strcpy(h.name, "1FAA1");
  ArcDoc doc{};
  doc.handle = &h;
  ArcField values[2]{};
  doc.flds = values;
  Paired(
      state, kDocSize,
      [&] {
        count.units = 0;
        ArcXPortClientArgs args;
        args.parms.DocGet = {&grp.g, &doc, nullptr, nullptr, nullptr, 'T', 'D', 'N'};
        args.sink = &Count::Data;
        return ArcXPORT_ClientRequest(srvr.get(), XPORT_DOC_GET1, args) == ARCCS_OKAY &&
               count.units == kDocSize;
      },
      [&] {
        count.units = 0;
        return ArcCS_DocGet(srvr.get(), &grp.g, nullptr, nullptr, &doc, nullptr, 'T', 'D', 'N',
                            &Count::Data, nullptr, 0) == ARCCS_OKAY &&
               count.units == kDocSize;
      });
}

BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Get)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
