// The client request driver on arbitrary responses: a server thread on 127.0.0.1 answers
// one request with the input's bytes (framed as the record of the request's id, or sent
// raw) and closes its side; the driver delivers whatever decodes to its callbacks. The
// first byte picks the request (a folder list, a document query with typed rows, a
// document get, a logon, a bulk retrieval, a unified logon, a storage retrieve, a user
// list), the peer levels and the framing.
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "arcbigendian.h"
#include "arcos_scoped.h"
#include "arcxport_client.h"
#include "loopback.h"
#include "vekiconv.h"

namespace {

// The listener the driver connects to and the code-page engine of its server records,
// made once for the run.
struct Loopback {
  vektest::LoopbackListener listener;
  ArcIconvStartupHandle engine = nullptr;
  Loopback() {
    if (!listener.ok()) std::abort();
    ArcICONV_Startup(&engine, VEK_BUILD_LOCALE_DIR);
  }
};

Loopback& Shared() {
  static Loopback l;
  return l;
}

// Accepts the driver's connection, answers with the input and waits for the driver's
// close (bounded), reading whatever it sends meanwhile.
void Serve(const uint8_t* data, size_t size, bool raw) {
  const vek::os::UniqueFd conn = Shared().listener.Accept(2000);
  if (!conn.valid()) return;
  const int c = conn.get();
  if (raw) {
    vektest::WriteAll(c, data, size);
  } else {
    size_t off = 0;
    do {
      const size_t n = std::min<size_t>(8184, size - off);
      uint8_t head[8];
      ArcXDR_PutUnsignedLong(1, head);
      ArcXDR_PutUnsignedLong(static_cast<uint32_t>(8 + n), head + 4);
      vektest::WriteAll(c, head, 8);
      vektest::WriteAll(c, data + off, n);
      off += n;
    } while (off < size);
  }
  ::shutdown(c, SHUT_WR);
  uint8_t buf[4096];
  for (int i = 0; i < 50; ++i) {
    pollfd q{c, POLLIN, 0};
    if (::poll(&q, 1, 100) <= 0) continue;
    if (::recv(c, buf, sizeof buf, 0) <= 0) break;
  }
}

int FreeElement(void*, void*) { return 1; }
int Sink(void*, char* buf, size_t) {
  // Takes every buffer over, as a caller that keeps the data would.
  std::free(buf);
  return 0;
}
int KeepRow(void*, ArcDoc* doc) {
  ArcCS_DocFree(nullptr, doc);
  return 0;
}
int BulkResult(void*, uint32_t, uint32_t, ArcAnnType, int32_t) { return 0; }

struct BulkSource {
  ArcApplGroup* ag;
  ArcDoc* doc;
  int handed = 0;
  static int Next(void* pri, ArcApplGroup** ag, ArcAppl**, ArcDoc** doc, int32_t* id) {
    auto* s = static_cast<BulkSource*>(pri);
    if (s->handed++ == 0) {
      *ag = s->ag;
      *doc = s->doc;
      *id = 1;
    }
    return 0;
  }
};

int Exchange(ArcServer*, const char*, uint32_t, char** out, uint32_t* out_size, int32_t*) {
  static char answer[] = "answer";
  *out = answer;
  *out_size = sizeof answer - 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  auto srvr = std::make_unique<ArcServer>();
  srvr->con_info.type = ARC_CONNECT_TCPIP;
  srvr->con_info.flags1 = SRVR_FLAGS_CLOSE_AFTER_REQUEST;
  if (mode & 0x08) {
    srvr->con_info.flags1 |= SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2208;
    srvr->con_info.flags2 = SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 |
                            SRVR_FLAGS2_VERSION_2210 | SRVR_FLAGS2_VERSION_2219 |
                            SRVR_FLAGS2_VERSION_7100 | SRVR_FLAGS2_VERSION_7110 |
                            SRVR_FLAGS2_VERSION_7112;
  }
  std::strcpy(srvr->con_info.u.net.hostname, "127.0.0.1");
  srvr->con_info.u.net.u.tcpip.port = Shared().listener.port();
  srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr->iconv_startup_hndl = Shared().engine;
  std::strcpy(srvr->msg_info.userid, "FUZZ");

  std::thread server(Serve, data + 1, size - 1, (mode & 0x10) != 0);

  ArcFieldFixedInfo flds[3]{};
  flds[0].type = 'S';
  flds[0].info.str.len = 10;
  flds[1].type = 'I';
  flds[2].type = 'B';
  ArcApplGroup ag{};
  ag.agid = 5;
  ag.flds_num = 3;
  ag.flds = flds;
  ArcDocHandle handle{};
  ArcDoc row{};
  row.handle = &handle;

  ArcXPortClientArgs args;
  ArcXPortFunc func = XPORT_FOLDER_QUERY1;
  ArcUser user{};
  char* migr = nullptr;
  uint32_t remaining = 0;
  BulkSource bulk{&ag, nullptr};
  char assigned[129] = {};
  switch (mode & 0x07) {
    case 0:
      args.cb = &FreeElement;
      args.remaining_folders = &remaining;
      break;
    case 1:
      func = XPORT_DOC_QUERY2;
      args.parms.DocQuery.appl_grp = &ag;
      args.rows = &KeepRow;
      args.extra = 12;
      break;
    case 2:
      func = (mode & 0x20) ? XPORT_DOC_GET1 : XPORT_DOC_GET;
      args.parms.DocGet.doc = &row;
      args.sink = &Sink;
      break;
    case 3:
      func = XPORT_SERVER_LOGIN;
      args.user = &user;
      args.migr_srvrs = &migr;
      break;
    case 4: {
      func = XPORT_DOC_BULK_PROCESS1;
      bulk.doc = &row;
      srvr->pri_cb = &bulk;
      args.handle_source = &BulkSource::Next;
      args.bulk_result = &BulkResult;
      args.sink = &Sink;
      break;
    }
    case 5:
      func = XPORT_SERVER_UNIFIED_LOGIN;
      args.exchange = &Exchange;
      args.unified_userid = assigned;
      break;
    case 6:
      func = XPORT_SM_RETRIEVE;
      args.sink = &Sink;
      break;
    default:
      func = XPORT_USER_QUERY;
      args.cb = &FreeElement;
      break;
  }
  ArcXPORT_ClientRequest(srvr.get(), func, args);
  server.join();

  std::free(migr);
  std::free(handle.extra_info);
  if (srvr->sec_id != nullptr) {
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
  }
  if (srvr->system != nullptr) {
    ArcXDR_Free(ArcXDR_ArcSystem, srvr->system);
    std::free(srvr->system);
  }
  return 0;
}
