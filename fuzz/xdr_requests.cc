// Decodes request and response records from arbitrary bytes at several peer levels, then
// re-encodes what decoded and frees it. The first input byte picks the record and how it
// is prepared (a plain request or response, a document-query response holding the
// request's group as the client driver prepares it, a bulk handle record holding the group
// sent last as request serving prepares it), the second the stream's peer levels (a
// request's own server record may set others), the third the stream (client code page,
// whether it tells how many bytes are left); the rest is the wire.
//
// Whatever the bytes, a decode ends with success or failure without reading or writing
// outside its buffers or into the prepared group, allocates nothing the stream could not
// back, and free mode releases everything a full or partial decode allocated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcreq.h"
#include "arcxdr.h"
#include "vekiconv.h"
#include "xdr_fuzz_input.h"

namespace {

using vek::fuzz::BytesLeft;
using vek::fuzz::GetBytes;
using vek::fuzz::Input;
using vek::fuzz::PutBytes;

constexpr uint32_t kLevels[] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF, 0x21};
constexpr ArcIconvCP kPages[] = {819, 850, 943};

ArcIconvStartupHandle g_engine = nullptr;
ArcXDR g_streams[3];
ArcApplGroup g_group;  // one field of every value type, and one without a value
ArcFieldFixedInfo g_fields[7];
ArcApplGroup g_snapshot;

template <typename T>
void Run(int (*codec)(ArcXDR*, T*), ArcXDR base, Input* in, T* rec) {
  ArcXDR d = base;
  d.x_op = ARCXDR_OP_DECODE;
  d.resv1 = in;
  d.get_bytes = GetBytes;
  const int ok = codec(&d, rec);
  if (ok) {
    std::vector<uint8_t> out;
    ArcXDR e = base;
    e.x_op = ARCXDR_OP_ENCODE;
    e.resv1 = &out;
    e.put_bytes = PutBytes;
    e.resv3 = d.resv3;  // the levels the decoded request set
    codec(&e, rec);
  }
  ArcXDR_Free(codec, rec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&g_engine, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  for (size_t i = 0; i < 3; ++i) {
    if (!ArcXDR_Create(&g_streams[i], g_engine, kPages[i], 13488)) std::abort();
  }
  const char types[] = {'I', 'S', 'D', 'B', 'N', 'T', 'A'};
  for (size_t i = 0; i < 7; ++i) {
    g_fields[i].type = static_cast<ArcFieldType>(types[i]);
    g_fields[i].info.str.len = 4;
  }
  g_group.agid = 1;
  g_group.flds_num = 7;
  g_group.flds = g_fields;
  g_snapshot = g_group;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0] % 4;
  ArcXDR base = g_streams[(data[2] & 0x3) % 3];
  base.resv3 = kLevels[data[1] % (sizeof kLevels / sizeof kLevels[0])];
  base.x_cs = ARCXDR_CS_NONE;
  base.bytes_left = (data[2] & 0x8) ? nullptr : BytesLeft;
  base.pri.hndl_rc = ARCICONV_OKAY;
  Input in{data + 3, size - 3, 0};

  if (mode == 0 || mode == 3) {
    auto req = std::make_unique<ArcXPortRequest>();
    ArcXPORTP_InitRequest(req.get(), 1, nullptr, XPORT_VERSION, 0, 0, 0);
    if (mode == 3) {
      req->func = XPORT_DOC_BULK_PROCESS;
      req->parms.DocBulkProcess.u.Handle.appl_grp = &g_group;
    }
    Run(ArcXPORTP_XDRRequest, base, &in, req.get());
  } else {
    auto resp = std::make_unique<ArcXPortResponse>();
    ArcXPORTP_InitResponse(resp.get());
    if (mode == 2) {
      resp->func = XPORT_DOC_QUERY1;
      resp->parms.DocQuery.appl_grp = &g_group;
    }
    Run(ArcXPORTP_XDRResponse, base, &in, resp.get());
  }
  // The prepared group is the caller's: no decode may write into it.
  if (std::memcmp(&g_group, &g_snapshot, sizeof g_group) != 0) std::abort();
  return 0;
}
