// Security handshake hooks. There is no operating-system security service on this
// platform: nothing ever creates a handle, and the server side refuses every token, since
// accepting one that merely looks right would let any peer log on as anyone.
#include "arcsecurity.h"
#include "security_handle.h"

namespace {

bool IsHandle(ArcSecurityHandle h) { return h != nullptr && h->eye == vek::utils::kSecurityEye; }

void NoOutput(char** outbuf, int32_t* outbuf_size) {
  if (outbuf != nullptr) *outbuf = nullptr;
  if (outbuf_size != nullptr) *outbuf_size = 0;
}

}  // namespace

int ArcSECURITY_Init(ArcSecurityHandle* hndl_ptr) {
  if (hndl_ptr != nullptr) *hndl_ptr = nullptr;
  return 1;
}

void ArcSECURITY_Term(ArcSecurityHandle hndl) {
  if (IsHandle(hndl)) delete hndl;
}

int ArcSECURITY_Client(ArcSecurityHandle hndl, const char* /*inbuf*/, int32_t /*inbuf_size*/,
                       char** outbuf, int32_t* outbuf_size, int* done) {
  if (!IsHandle(hndl) || hndl->done) {
    if (done != nullptr) *done = 1;
    NoOutput(outbuf, outbuf_size);
    return IsHandle(hndl) ? 0 : 1;
  }
  if (outbuf != nullptr) *outbuf = hndl->buf.data();
  if (outbuf_size != nullptr) *outbuf_size = static_cast<int32_t>(hndl->buf.size());
  hndl->done = 1;
  return 0;
}

int ArcSECURITY_Server(ArcSecurityHandle /*hndl*/, const char* /*inbuf*/, int32_t /*inbuf_size*/,
                       char** outbuf, int32_t* outbuf_size, int* done) {
  if (done != nullptr) *done = 1;
  NoOutput(outbuf, outbuf_size);
  return 1;
}
