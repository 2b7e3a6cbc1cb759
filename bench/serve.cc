// Served download throughput: a 32 MB text-like document streamed by request serving (the
// dispatcher's document-retrieval callback, pieces of the client's response buffer size in
// records of their own, the response window read between them) over loopback TCP to the
// client request driver, beside the raw throughput of a loopback socket moving the same
// 32 MB in 32 KB writes in the same run. MB/s counts the document's bytes; "of_raw" is the
// served rate over the raw one.
//
// Search latency: client services logged on to the sample archive of tools/vekarchive
// through the serving program (tools/vekserve) over TCP, and on the local road, each
// request on its own connection as the gateway runs them; one search of the Letters folder
// (one customer) per iteration, the folder opened once.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arcos_scoped.h"
#include "arcxport.h"
#include "arcxport_client.h"
#include "arcxport_server.h"
#include "loopback.h"
#include "serving_internal.h"
#include "vekcsv.h"
#include "vekiconv.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSize = 32 << 20;
constexpr size_t kPiece = 32767;
constexpr size_t kChunk = 1 << 20;  // what the storage side hands over at a time
double g_raw_rate = 0;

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

ArcIconvStartupHandle Engine() {
  static ArcIconvStartupHandle h = [] {
    ArcIconvStartupHandle e = nullptr;
    ArcICONV_Startup(&e, VEK_BUILD_LOCALE_DIR);
    return e;
  }();
  return h;
}

double Rate(int64_t iterations, std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s > 0 ? static_cast<double>(iterations) * kSize / s : 0;
}

ArcCS Send(void* arg) { return ArcXPORT_ServerResponseSend(static_cast<ArcServer*>(arg)); }

// The client's acknowledgement of a full response window.
ArcCS Window(void* arg) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(static_cast<ArcServer*>(arg));
  ArcXPortRequest ack;
  const ArcCS rc = ArcXPORTP_ServerRequestGetCont2(pri, &ack, 1);
  if (rc == ARCCS_OKAY) ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
  return rc;
}

// One served connection: each document request is answered with the document.
void Serve(int fd) {
  // Each response record ends in a short block the client waits for: no Nagle delay.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ArcServer srvr{};
  srvr.con_info.type = ARC_CONNECT_LOCAL;
  srvr.con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
  srvr.os_srvr.cp = 819;
  srvr.iconv_startup_hndl = Engine();
  if (ArcXPORT_ServerInit(&srvr, 1, fd) != ARCCS_OKAY) return;
  ArcXPortPri* pri = ArcXPORTP_ServerState(&srvr);
  ArcXportXDR* x = ArcXPORTP_State(pri->xdrs);
  x->in_id = 0;
  x->out_id = 0;
  while (ArcXPORT_ServerRequestGet(&srvr) == ARCCS_OKAY) {
    // The state the dispatcher prepares for a document retrieval.
    pri->srvr = &srvr;
    pri->resp_func = Send;
    pri->resp_ack_func = Window;
    pri->cb_arg = &srvr;
    pri->ack_cnt = 0;
    pri->ack_resp = pri->req.resp_ack;
    pri->resp_buf_size = pri->req.resp_buf_size != 0 ? pri->req.resp_buf_size : 0x7FFF;
    // Pieces of 32767 bytes, as the client driver's own benchmark replays them (the driver
    // itself sends no limit).
    if (pri->resp_buf_size > kPiece) pri->resp_buf_size = kPiece;
    pri->resp_failed = 0;
    pri->active = 1;
    pri->u.func = pri->req.func;
    pri->u.comp_type = 'D';
    ArcXPORTP_XDRCompression(pri->xdrs, 0);
    const Bytes& doc = Document();
    for (size_t off = 0; off < doc.size(); off += kChunk) {
      vek::serving::doc_get_func(pri,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(doc.data())) + off,
                                 std::min(kChunk, doc.size() - off));
    }
    pri->active = 0;
    ArcXPORTP_InitResponse(&pri->resp);
    pri->resp.func = pri->req.func;
    pri->resp.parms.DocGet.comp_type = 'D';
    pri->resp_skip = -2;
    ArcXPORT_ServerResponseFlags(&srvr, ARCXPORT_RESP_CLOSE);
    ArcXPORT_ServerResponseSend(&srvr);
    ArcXPORT_RequestFree(&srvr);
  }
  ArcXPORT_ServerThreadTerm(&srvr, 1, 1, 0);
}

struct Count {
  size_t bytes = 0;
  static int Take(void* pri, char*, size_t len) {
    static_cast<Count*>(pri)->bytes += len;
    return 1;
  }
};

void BM_RawLoopback(benchmark::State& state) {
  vektest::LoopbackListener listener;
  const Bytes& doc = Document();
  Bytes buf(kPiece);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::thread writer([&] {
      vek::os::UniqueFd c = listener.Accept(5000);
      for (size_t off = 0; c.valid() && off < doc.size(); off += kPiece) {
        if (!vektest::WriteAll(c.get(), doc.data() + off, std::min(kPiece, doc.size() - off))) {
          break;
        }
      }
    });
    vek::os::UniqueFd fd = vektest::ConnectLoopback(listener.port());
    size_t got = 0;
    while (fd.valid() && got < doc.size()) {
      const ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
    if (got != doc.size()) {
      state.SkipWithError("short transfer");
      break;
    }
  }
  g_raw_rate = Rate(state.iterations(), start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_ServedDownload(benchmark::State& state) {
  vektest::LoopbackListener listener;
  auto srvr = std::make_unique<ArcServer>();
  std::strcpy(srvr->name, "archive");
  srvr->con_info.type = ARC_CONNECT_TCPIP;
  srvr->con_info.flags1 = SRVR_FLAGS_CLOSE_AFTER_REQUEST | SRVR_FLAGS_VERSION_2114 |
                          SRVR_FLAGS_VERSION_2207 | SRVR_FLAGS_VERSION_2208;
  srvr->con_info.flags2 = SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 |
                          SRVR_FLAGS2_VERSION_2210 | SRVR_FLAGS2_VERSION_2219;
  std::strcpy(srvr->con_info.u.net.hostname, "127.0.0.1");
  srvr->con_info.u.net.u.tcpip.port = listener.port();
  srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr->iconv_startup_hndl = Engine();
  Count count;
  srvr->pri_cb = &count;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::thread server([&] {
      vek::os::UniqueFd c = listener.Accept(5000);
      if (c.valid()) Serve(c.Release());
    });
    count.bytes = 0;
    ArcXPortClientArgs args;
    args.parms.DocGet.doc_type = 'T';
    args.parms.DocGet.comp_type = 'D';
    args.sink = &Count::Take;
    const ArcCS rc = ArcXPORT_ClientRequest(srvr.get(), XPORT_DOC_GET, args);
    server.join();
    if (rc != ARCCS_OKAY || count.bytes != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  if (g_raw_rate > 0) state.counters["of_raw"] = Rate(state.iterations(), start) / g_raw_rate;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

#ifdef VEK_SERVE_SEARCH
// The sample archive and the serving program over it, for the whole run.
class SampleSite {
 public:
  SampleSite() {
    char tmpl[] = "/tmp/vek_bench_serve_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    top_ = tmpl;
    dir_ = top_ + "/archive";
    const std::string cmd = std::string(VEKARCHIVE) + " " + dir_ + " reader Vk-2026a >/dev/null";
    if (std::system(cmd.c_str()) != 0) return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("XQLOCPATH", VEK_BUILD_LOCALE_DIR, 1);
      execl(VEKSERVE, VEKSERVE, "0", dir_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[128] = "";
    unsigned p = 0;
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr &&
        std::sscanf(line, "listening 127.0.0.1:%u", &p) == 1)
      host_ = "127.0.0.1:" + std::to_string(p);
    if (f != nullptr) std::fclose(f);
  }
  ~SampleSite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!top_.empty()) std::filesystem::remove_all(top_);
  }
  SampleSite(const SampleSite&) = delete;
  SampleSite& operator=(const SampleSite&) = delete;
  const std::string& dir() const { return dir_; }
  const std::string& host() const { return host_; }

 private:
  std::string top_;
  std::string dir_;
  std::string host_;
  pid_t pid_ = -1;
};

SampleSite& Site() {
  static SampleSite site;
  return site;
}

bool ClientServices() {
  static const bool started = [] {
    CsvInitInfo in{};
    in.GuiType = 'C';
    in.SupportFolders = 1;
    in.SupportNotes = 1;
    in.Codepage = 819;
    std::strcpy(in.TimezoneInfo, "EST5EDT");
    std::strcpy(in.DefaultDateFormat, "%m/%d/%y");
    std::strcpy(in.DefaultTimeFormat, "%H:%M:%S");
    std::strcpy(in.DefaultDateTimeFormat, "%m/%d/%y %H:%M:%S");
    in.CharForDecimalPoint = '.';
    in.CharForThouSep = ',';
    in.pLocaleData = VEK_BUILD_LOCALE_DIR;
    in.pIconvStartupHandle = Engine();
    if (!CsvInit(&in)) return false;
    CsvSetServerDisconnectMode(nullptr, 1);
    return true;
  }();
  return started;
}

// Arg 0: the local road; 1: the served road.
void BM_Search(benchmark::State& state) {
  const bool served = state.range(0) == 1;
  state.SetLabel(served ? "served" : "local");
  SampleSite& site = Site();
  if (!ClientServices() || (served && site.host().empty())) {
    state.SkipWithError("the sample site did not start");
    return;
  }
  CsvServer* s = nullptr;
  CsvRtn rtn =
      served ? CsvLogon(site.host().c_str(), nullptr, "reader", "Vk-2026a", 'T', 0, nullptr, &s)
             : CsvLogon("archive", "archive", "reader", "Vk-2026a", 'L', 0, site.dir().c_str(), &s);
  CsvFolder* f = nullptr;
  if (rtn.RC == CSV_RC_OKAY) rtn = CsvOpenFolder(s, "Letters", &f);
  if (rtn.RC != CSV_RC_OKAY || f == nullptr || f->NumCrit < 1) {
    state.SkipWithError("logon or folder open failed");
    if (s != nullptr) CsvLogoff(s, 1);
    return;
  }
  // The customer; the other criteria left empty.
  char customer[] = "Harbour Supplies Ltd";
  char empty[] = "";
  for (CsvNum i = 0; i < f->NumCrit; ++i) {
    f->Crit[i].SearchOperator = ARC_OPS_EQ;
    f->Crit[i].pSearchValue[0] = i == 0 ? customer : empty;
    f->Crit[i].pSearchValue[1] = nullptr;
  }
  for (auto _ : state) {
    CsvInvlSearchInfo invalid{};
    rtn = CsvSearchFolder(s, f, 0, 0, nullptr, nullptr, nullptr, &invalid);
    if (rtn.RC != CSV_RC_OKAY || CsvGetFirstHit(s, f) == nullptr) {
      state.SkipWithError("search failed");
      break;
    }
  }
  CsvCloseFolder(s, f, 1);
  CsvLogoff(s, 1);
}
#endif

BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServedDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_SERVE_SEARCH
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
