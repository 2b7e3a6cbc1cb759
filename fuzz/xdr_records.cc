// Decodes every archive record type from arbitrary bytes at several peer levels, then
// re-encodes what decoded and frees it. The first input byte picks the record, the second
// the peer levels, the third the stream (client code page, code scheme, whether the
// stream tells how many bytes are left); the rest is the wire.
//
// Whatever the bytes, a decode ends with success or failure without reading or writing
// outside its buffers, allocates nothing the stream could not back, and free mode releases
// everything a full or partial decode allocated (the leak checker reports the rest).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_rd.h"
#include "arcxdr.h"
#include "vekiconv.h"
#include "xdr_fuzz_input.h"

namespace {

using vek::fuzz::BytesLeft;
using vek::fuzz::GetBytes;
using vek::fuzz::Input;
using vek::fuzz::PutBytes;

constexpr uint32_t kLevels[] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF, 0x20};
constexpr ArcIconvCP kPages[] = {819, 850, 943};

ArcIconvStartupHandle g_engine = nullptr;
ArcXDR g_streams[3];

template <typename T>
void Run(int (*codec)(ArcXDR*, T*), ArcXDR base, Input* in) {
  auto rec = std::make_unique<T>();  // zeroed, as the request layer allocates records
  ArcXDR d = base;
  d.x_op = ARCXDR_OP_DECODE;
  d.resv1 = in;
  d.get_bytes = GetBytes;
  const int ok = codec(&d, rec.get());
  if (ok) {
    std::vector<uint8_t> out;
    ArcXDR e = base;
    e.x_op = ARCXDR_OP_ENCODE;
    e.resv1 = &out;
    e.put_bytes = PutBytes;
    codec(&e, rec.get());
  }
  ArcXDR_Free(codec, rec.get());
}

struct Text {
  char* p;
  char small[8];
};

int StringCodec(ArcXDR* xdrs, Text* t) {
  return ArcXDR_string(xdrs, &t->p, ARCXDR_NO_MAX) &&
         ArcXDR_opaque_string(xdrs, t->small, sizeof t->small);
}

struct Data {
  char* buf;
  uint32_t len;
};

int DataCodec(ArcXDR* xdrs, Data* d) { return ArcXDR_DATA(xdrs, &d->buf, &d->len); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&g_engine, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  for (size_t i = 0; i < 3; ++i) {
    if (!ArcXDR_Create(&g_streams[i], g_engine, kPages[i], 13488)) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t which = data[0];
  ArcXDR base = g_streams[(data[2] & 0x3) % 3];
  base.resv3 = kLevels[data[1] % (sizeof kLevels / sizeof kLevels[0])];
  base.x_cs = (data[2] & 0x4) ? ARCXDR_CS_ONES_COMPLEMENT : ARCXDR_CS_NONE;
  base.bytes_left = (data[2] & 0x8) ? nullptr : BytesLeft;
  base.pri.hndl_rc = ARCICONV_OKAY;
  Input in{data + 3, size - 3, 0};

  switch (which % 27) {
    case 0:
      Run(ArcXDR_ArcOSInfo, base, &in);
      break;
    case 1:
      Run(ArcXDR_ArcSecId, base, &in);
      break;
    case 2:
      Run(ArcXDR_ArcSecIdOld, base, &in);
      break;
    case 3:
      Run(ArcXDR_ArcSystem, base, &in);
      break;
    case 4:
      Run(ArcXDR_ArcMsgInfo, base, &in);
      break;
    case 5:
      Run(ArcXDR_ArcServerVersion, base, &in);
      break;
    case 6:
      Run(ArcXDR_ArcServer, base, &in);
      break;
    case 7:
      Run(ArcXDR_ArcUser, base, &in);
      break;
    case 8:
      Run(ArcXDR_ArcGroup, base, &in);
      break;
    case 9:
      Run(ArcXDR_ArcUsrGrpId, base, &in);
      break;
    case 10:
      Run(ArcXDR_ArcPrinter, base, &in);
      break;
    case 11:
      Run(ArcXDR_ArcPrinterOptions, base, &in);
      break;
    case 12:
      Run(ArcXDR_ArcRDBanner, base, &in);
      break;
    case 13:
      Run(ArcXDR_ArcRDReport, base, &in);
      break;
    case 14:
      Run(ArcXDR_ArcRDSchedule, base, &in);
      break;
    case 15:
      Run(ArcXDR_ArcRDSystemOptions, base, &in);
      break;
    case 16:
      Run(ArcXDR_ArcRDRecipient, base, &in);
      break;
    case 17:
      Run(ArcXDR_ArcRDBundle, base, &in);
      break;
    case 18:
      Run(ArcXDR_ArcRDDist, base, &in);
      break;
    case 19:
      Run(ArcXDR_ArcRDLoadInfo, base, &in);
      break;
    case 20:
      Run(ArcXDR_ArcRDSchedInfo, base, &in);
      break;
    case 21:
      Run(ArcXDR_ArcRDRecipInfo, base, &in);
      break;
    case 22:
      Run(StringCodec, base, &in);
      break;
    case 23:
      Run(DataCodec, base, &in);
      break;
    case 24:
      Run(ArcXDR_ArcServerSupport, base, &in);
      break;
    case 25:
      Run(ArcXDR_ArcDateType, base, &in);
      break;
    default:
      Run(ArcXDR_ArcCS, base, &in);
      break;
  }
  return 0;
}
