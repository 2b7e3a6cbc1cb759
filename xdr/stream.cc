// Stream life cycle, peer-level bits, and the word and padding helpers under every codec.
#include <string.h>

#include "arcbigendian.h"
#include "arcxdr.h"
#include "xdr_internal.h"

namespace vek::xdr {

int GetRaw(ArcXDR* xdrs, void* addr, uint32_t len) {
  // Length 0 succeeds before the callback and address are checked, so SkipPad can call this for
  // data that needs no padding.
  if (len == 0) return 1;
  if (xdrs->get_bytes == nullptr || addr == nullptr) return 0;
  return xdrs->get_bytes(xdrs, addr, len) != 0;
}

int PutRaw(ArcXDR* xdrs, const void* addr, uint32_t len) {
  if (len == 0) return 1;
  if (xdrs->put_bytes == nullptr || addr == nullptr) return 0;
  return xdrs->put_bytes(xdrs, addr, len) != 0;
}

int GetWord(ArcXDR* xdrs, uint32_t* value) {
  uint8_t word[4];
  // *value is written only once all four bytes have arrived.
  if (!GetRaw(xdrs, word, sizeof word)) return 0;
  *value = ArcXDR_GetUnsignedLong(word);
  return 1;
}

int PutWord(ArcXDR* xdrs, uint32_t value) {
  uint8_t word[4];
  ArcXDR_PutUnsignedLong(value, word);
  return PutRaw(xdrs, word, sizeof word);
}

int SkipPad(ArcXDR* xdrs, uint64_t len) {
  // PadOf returns at most 3, so four bytes are enough: len 5 skips 3, len 8 skips none. The values
  // read are not examined.
  uint8_t pad[4];
  return GetRaw(xdrs, pad, PadOf(len));
}

int PutPad(ArcXDR* xdrs, uint64_t len) {
  static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
  return PutRaw(xdrs, kZero, PadOf(len));
}

bool CanDeliver(ArcXDR* xdrs, uint64_t len) {
  // A stream without bytes_left cannot tell its size and gets the benefit of the doubt; GetAlloc
  // then relies on growing in steps and on GetRaw failing. The 64-bit len lets a length of
  // 0xFFFFFFFF plus its one padding byte be compared without wrapping to 0.
  return xdrs->bytes_left == nullptr || uint64_t{xdrs->bytes_left(xdrs)} >= len;
}

// p must come from the malloc family, and len must not exceed its block.
void WipeFree(void* p, size_t len) {
  if (p == nullptr) return;
  explicit_bzero(p, len);
  std::free(p);
}

}  // namespace vek::xdr

int ArcXDR_Create(ArcXDR* xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                  ArcIconvCP normalized_cp) {
  xdrs->x_op = ARCXDR_OP_FREE;
  xdrs->x_cs = ARCXDR_CS_NONE;
  xdrs->pri.hton_hndl = nullptr;
  xdrs->pri.ntoh_hndl = nullptr;
  // Code page 0 opens no converters. Scalar words still work, but EncodeText fails on the null
  // handle.
  if (cp == 0) {
    xdrs->pri.hndl_rc = ARCICONV_OKAY;
    return 1;
  }
  xdrs->pri.norm_is_unicode = ArcICONV_IsUNICODE(normalized_cp);
  // hton converts from cp to normalized_cp; ntoh below takes the same pair swapped.
  xdrs->pri.hndl_rc = ArcICONV_Init(iconv_startup_hndl, cp, normalized_cp, &xdrs->pri.hton_hndl);
  if (xdrs->pri.hndl_rc != ARCICONV_OKAY) {
    xdrs->pri.hton_hndl = nullptr;
    return 0;
  }
  xdrs->pri.hndl_rc = ArcICONV_Init(iconv_startup_hndl, normalized_cp, cp, &xdrs->pri.ntoh_hndl);
  if (xdrs->pri.hndl_rc != ARCICONV_OKAY) {
    // The first converter is open by now and must be closed here. Its result is ignored so that
    // hndl_rc keeps the reason the second one failed.
    ArcICONV_Term(xdrs->pri.hton_hndl);
    xdrs->pri.hton_hndl = nullptr;
    xdrs->pri.ntoh_hndl = nullptr;
    return 0;
  }
  return 1;
}

// cp must match the one given to ArcXDR_Create, since 0 skips closing the converters.
int ArcXDR_Destroy(ArcXDR* xdrs, ArcIconvCP cp) {
  if (cp == 0) {
    xdrs->pri.hndl_rc = ARCICONV_OKAY;
    return 1;
  }
  ArcIconvRC first = ArcICONV_Term(xdrs->pri.hton_hndl);
  ArcIconvRC second = ArcICONV_Term(xdrs->pri.ntoh_hndl);
  xdrs->pri.hton_hndl = nullptr;
  xdrs->pri.ntoh_hndl = nullptr;
  // Both converters are closed before either result is looked at; if both fail, the first code is
  // reported.
  xdrs->pri.hndl_rc = first != ARCICONV_OKAY ? first : second;
  return xdrs->pri.hndl_rc == ARCICONV_OKAY;
}

// Converters, operation and level bits stay as they are.
int ArcXDR_Reset(ArcXDR* xdrs) {
  xdrs->x_cs = ARCXDR_CS_NONE;
  xdrs->pri.hndl_rc = ARCICONV_OKAY;
  return 1;
}

void ArcXDR_Free(arcxdr_proc_t proc, void* objp) {
  ArcXDR scratch;
  // Only the operation is set, so proc gets no context from a live stream. A codec that needs one
  // to free its data has to run over a copy of that stream, as FreeElements does.
  scratch.x_op = ARCXDR_OP_FREE;
  proc(&scratch, objp, ARCXDR_NO_MAX);
}

namespace {

// Only the given bit changes: switching one level on or off leaves the other levels alone.
void SetLevel(ArcXDR* xdrs, uint32_t bit, int on) {
  if (on != 0) {
    xdrs->resv3 |= bit;
  } else {
    xdrs->resv3 &= ~bit;
  }
}

}  // namespace

void ArcXDR_SetVersion2114(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_2114, on); }
void ArcXDR_SetVersion2208(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_2208, on); }
void ArcXDR_SetVersion2209(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_2209, on); }
void ArcXDR_SetVersion2210(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_2210, on); }
void ArcXDR_SetVersion2219(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_2219, on); }
void ArcXDR_SetVersion7100(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_7100, on); }
void ArcXDR_SetVersion7110(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_7110, on); }
void ArcXDR_SetVersion7112(ArcXDR* xdrs, int on) { SetLevel(xdrs, ARCXDR_LEVEL_7112, on); }
