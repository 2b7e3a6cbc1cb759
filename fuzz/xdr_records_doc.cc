// Decodes every organisation and document record from arbitrary bytes at several peer
// levels, re-encodes what decoded and frees it. The first input byte picks the record, the
// second the peer levels, the third the stream (client code page, code scheme, whether the
// stream tells how many bytes are left), the fourth the type letters of the typed field
// codecs and the application group that types document rows; the rest is the wire.
//
// Whatever the bytes, a decode ends with success or failure without reading or writing
// outside its buffers (document rows decoded one after another into the request layer's
// single blocks or into one row of parts included), allocates nothing the stream could not
// back, and free mode releases everything a full or partial decode allocated (the leak
// checker reports the rest).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "vekiconv.h"
#include "xdr_fuzz_input.h"

namespace {

using vek::fuzz::BytesLeft;
using vek::fuzz::GetBytes;
using vek::fuzz::Input;
using vek::fuzz::PutBytes;

constexpr uint32_t kLevels[] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF, 0x20, 0x21};
constexpr ArcIconvCP kPages[] = {819, 850, 943};
constexpr ArcFieldType kTypes[] = {'B', 'D', 'I', 'N', 'S', 'T', 'G', 0};
constexpr ArcFieldTypeQual kQuals[] = {'B', 'D', 'Z', 'T'};

ArcIconvStartupHandle g_engine = nullptr;
ArcXDR g_streams[3];

// Groups that type document rows: every type letter (short strings, so that single-block
// rows have small slots), no fields at all, and none.
ArcFieldFixedInfo g_all_flds[8];
ArcApplGroup g_all_group;
ArcApplGroup g_empty_group;
ArcApplGroup* const g_groups[] = {&g_all_group, &g_empty_group, nullptr};

// The group and type letters of the current input, read by the codec wrappers below.
ArcApplGroup* g_group = nullptr;
ArcFieldType g_type = 'S';
ArcFieldTypeQual g_qual = 'B';

template <auto Codec, typename T>
int InGroup(ArcXDR* xdrs, T* rec) {
  ArcXDR_SetArcApplicationGroup(xdrs, g_group);
  return Codec(xdrs, rec);
}

int Value(ArcXDR* xdrs, ArcField* f) { return ArcXDR_ArcField(xdrs, f, g_type); }
int FixedInfo(ArcXDR* xdrs, ArcFieldTypeFixedInfo* f) {
  return ArcXDR_ArcFieldTypeFixedInfo(xdrs, f, g_type, g_qual);
}
int TypeInfo(ArcXDR* xdrs, ArcFieldTypeInfo* f) {
  return ArcXDR_ArcFieldTypeInfo(xdrs, f, g_type, g_qual);
}
int IdInfo(ArcXDR* xdrs, ArcFieldIdInfo* f) {
  return ArcXDR_ArcFieldIdInfo(xdrs, f, g_type, g_qual);
}

ArcXDR Decoding(const ArcXDR& base, Input* in) {
  ArcXDR d = base;
  d.x_op = ARCXDR_OP_DECODE;
  d.resv1 = in;
  d.get_bytes = GetBytes;
  return d;
}

template <typename T>
void Reencode(const ArcXDR& base, int ok, int (*codec)(ArcXDR*, T*), T* rec) {
  if (!ok) return;
  std::vector<uint8_t> out;
  ArcXDR e = base;
  e.x_op = ARCXDR_OP_ENCODE;
  e.resv1 = &out;
  e.put_bytes = PutBytes;
  codec(&e, rec);
}

template <typename T>
void Run(int (*codec)(ArcXDR*, T*), const ArcXDR& base, Input* in) {
  auto* rec = static_cast<T*>(std::calloc(1, sizeof(T)));  // zeroed, as the layer allocates
  if (rec == nullptr) return;
  ArcXDR d = Decoding(base, in);
  const int ok = codec(&d, rec);
  Reencode(base, ok, codec, rec);
  ArcXDR_Free(codec, rec);
  std::free(rec);
}

// Rows decoded one after another into one single block laid out by the request layer, the
// way the transport decodes query results (laid out again before each row when `relayout`,
// as the transport does, or not), each shrunk copy handed on and freed.
void RunBlockRows(const ArcXDR& base, Input* in, uint32_t extra, bool relayout) {
  ArcDoc* doc = nullptr;
  if (ArcCS_DocAllocate(g_group, &doc, extra, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY) return;
  ArcXDR d = Decoding(base, in);
  ArcXDR_SetArcApplicationGroup(&d, g_group);
  for (int row = 0; row < 8 && in->pos < in->size; ++row) {
    if (relayout && row > 0 &&
        ArcCS_DocAllocate(g_group, &doc, extra, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY) {
      break;
    }
    if (!ArcXDR_ArcDoc(&d, doc)) break;
    ArcDoc* copy = doc;
    if (ArcCS_DocAllocate(g_group, &copy, extra, ARC_DOC_ALLOC_METHOD_DUPLICATE) != ARCCS_OKAY) {
      continue;
    }
    ArcCS_DocAllocate(g_group, &copy, extra, ARC_DOC_ALLOC_METHOD_MINIMIZE);
    ArcCS_DocFree(g_group, copy);
  }
  ArcCS_DocAllocate(g_group, &doc, extra, ARC_DOC_ALLOC_METHOD_MINIMIZE);
  ArcCS_DocFree(g_group, doc);
}

// Rows decoded one after another into one row of parts, each over what the last one left.
void RunPartsRows(const ArcXDR& base, Input* in) {
  auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
  if (doc == nullptr) return;
  ArcXDR d = Decoding(base, in);
  ArcXDR_SetArcApplicationGroup(&d, g_group);
  for (int row = 0; row < 8 && in->pos < in->size; ++row) {
    if (!ArcXDR_ArcDoc(&d, doc)) break;
    Reencode(d, 1, InGroup<ArcXDR_ArcDoc, ArcDoc>, doc);
  }
  ArcXDR_FreeDoc(g_group, doc);
}

// Rows typed by a group the peer sent first, as a serving side decodes a load request.
void RunRowsOfPeerGroup(const ArcXDR& base, Input* in) {
  auto* group = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
  if (group == nullptr) return;
  ArcXDR d = Decoding(base, in);
  if (ArcXDR_ArcApplGroup(&d, group)) {
    g_group = group;
    Run(InGroup<ArcXDR_ArcDocArray, ArcDocArray>, base, in);
  }
  ArcXDR_Free(ArcXDR_ArcApplGroup, group);
  std::free(group);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ArcICONV_Startup(&g_engine, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  for (size_t i = 0; i < 3; ++i) {
    if (!ArcXDR_Create(&g_streams[i], g_engine, kPages[i], 13488)) std::abort();
  }
  for (size_t i = 0; i < 8; ++i) {
    g_all_flds[i].type = kTypes[i];
    g_all_flds[i].info.str.len = static_cast<uint16_t>(i);
  }
  g_all_group.flds_num = 8;
  g_all_group.flds = g_all_flds;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t which = data[0];
  ArcXDR base = g_streams[(data[2] & 0x3) % 3];
  base.resv3 = kLevels[data[1] % (sizeof kLevels / sizeof kLevels[0])];
  base.x_cs = (data[2] & 0x4) ? ARCXDR_CS_ONES_COMPLEMENT : ARCXDR_CS_NONE;
  base.bytes_left = (data[2] & 0x8) ? nullptr : BytesLeft;
  base.pri.hndl_rc = ARCICONV_OKAY;
  g_type = kTypes[data[3] & 0x7];
  g_qual = kQuals[(data[3] >> 3) & 0x3];
  g_group = g_groups[((data[3] >> 5) & 0x3) % 3];
  Input in{data + 4, size - 4, 0};

  using Runner = void (*)(const ArcXDR& base, Input* in, uint8_t selector);
  static constexpr Runner kRunners[] = {
      [](const ArcXDR& b, Input* in, uint8_t) { Run(Value, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(FixedInfo, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(TypeInfo, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(IdInfo, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcFieldFixedInfo, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcFieldInfo, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcIdAppl, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcAppl, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcIdApplGroup, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcApplGroup, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcApplGroupList, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcIdFolder, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcFolAgFld, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcFolder, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcFolderPartial, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcDocHandle, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcResHandle, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(InGroup<ArcXDR_ArcDoc, ArcDoc>, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) {
        Run(InGroup<ArcXDR_ArcDocList, ArcDocList>, b, in);
      },
      [](const ArcXDR& b, Input* in, uint8_t) {
        Run(InGroup<ArcXDR_ArcDocArray, ArcDocArray>, b, in);
      },
      [](const ArcXDR& b, Input* in, uint8_t sel) { RunBlockRows(b, in, sel & 0x1F, true); },
      [](const ArcXDR& b, Input* in, uint8_t) { RunRowsOfPeerGroup(b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcSegment, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcDBSeg, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcTextSearch, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcAnnSearch, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcAnn, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcNamedQuery, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcLoad, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcMsgField, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcStorageNode, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcStorageSet, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t) { Run(ArcXDR_ArcSMMask, b, in); },
      [](const ArcXDR& b, Input* in, uint8_t sel) { RunBlockRows(b, in, sel & 0x1F, false); },
      [](const ArcXDR& b, Input* in, uint8_t) { RunPartsRows(b, in); },
  };
  kRunners[which % (sizeof kRunners / sizeof kRunners[0])](base, &in, data[3]);
  return 0;
}
