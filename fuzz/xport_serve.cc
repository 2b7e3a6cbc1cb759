// Request intake on arbitrary bytes: a served connection over an in-memory pipe
// (ArcXPORT_ServerSpecialInit) reads request records from the input until one does not
// decode, answers each as an ignored request (the final response goes to a sink), and
// frees what the decoder allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcxport.h"
#include "arcxport_server.h"
#include "vekiconv.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int32_t Recv(ArcComHandle h, void* buf, int32_t len) {
  auto* in = static_cast<Input*>(h);
  const size_t n = std::min<size_t>(static_cast<size_t>(len), in->size - in->pos);
  if (n > 0) std::memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return static_cast<int32_t>(n);
}

int32_t Sink(ArcComHandle, const void*, int32_t len) { return len; }

ArcCS SendResponse(void* arg) { return ArcXPORT_ServerResponseSend(static_cast<ArcServer*>(arg)); }

ArcIconvStartupHandle Engine() {
  static ArcIconvStartupHandle engine = [] {
    ArcIconvStartupHandle h = nullptr;
    ArcICONV_Startup(&h, VEK_BUILD_LOCALE_DIR);
    return h;
  }();
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size, 0};
  ArcServer srvr{};
  srvr.con_info.type = ARC_CONNECT_LOCAL;
  srvr.con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
  srvr.os_srvr.cp = 819;
  srvr.iconv_startup_hndl = Engine();
  if (ArcXPORT_ServerSpecialInit(&srvr, &in, 0, Recv, Sink) != ARCCS_OKAY) return 0;
  for (int i = 0; i < 64 && ArcXPORT_ServerRequestGet(&srvr) == ARCCS_OKAY; ++i) {
    int32_t done = 0;
    ArcXPORT_ServerRequestProcess(&srvr, &srvr, 1, nullptr, nullptr, SendResponse, &done);
    ArcXPORT_ServerResponseSend(&srvr);
    ArcXPORT_RequestFree(&srvr);
    ArcXPORT_ResponseFree(&srvr);
  }
  ArcXPORT_ServerSpecialTerm(&srvr);
  return 0;
}
