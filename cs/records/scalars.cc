// Codecs of the scalar types shared by every record: bytes, enumerations, the level-gated
// support word and dates, and data blocks.
#include <cstdint>
#include <cstdlib>

#include "arcrecs.h"
#include "arcxdr.h"
#include "records_internal.h"

namespace {

// Moves an enumeration through a 32-bit local, so the wire form does not depend on the width of E.
// The record is written only after a successful decode; encode and free leave it as it was.
template <typename E>
[[nodiscard]] int Enumeration(ArcXDR* xdrs, E* objp) {
  int32_t value = xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<int32_t>(*objp) : 0;
  if (!ArcXDR_long(xdrs, &value)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *objp = static_cast<E>(value);
  return 1;
}

}  // namespace

namespace vek::records {

// Keeps only the low 32 bits on encode: -1 travels as 0xFFFFFFFF and decodes to -1, while
// 4294967301 (2^32 + 5) comes back as 5.
int DateWord(ArcXDR* xdrs, ArcDateType* objp) {
  int32_t low =
      xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<int32_t>(static_cast<uint32_t>(*objp)) : 0;
  if (!ArcXDR_long(xdrs, &low)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *objp = low;
  return 1;
}

}  // namespace vek::records

int ArcXDR_ArcByte(ArcXDR* xdrs, ArcByte* objp) { return ArcXDR_opaque(xdrs, objp, 1); }

int ArcXDR_ArcCS(ArcXDR* xdrs, ArcCS* objp) { return Enumeration(xdrs, objp); }
int ArcXDR_ArcPasswdRC(ArcXDR* xdrs, ArcPasswdRC* objp) { return Enumeration(xdrs, objp); }
int ArcXDR_ArcOS(ArcXDR* xdrs, ArcOS* objp) { return Enumeration(xdrs, objp); }

int ArcXDR_ArcServerSupport(ArcXDR* xdrs, ArcServerSupport* objp) {
  // Without level 2208 the word is not on the wire: encode sends nothing, and decode reads nothing
  // and leaves *objp as the caller set it.
  if (!vek::xdr::Travels(xdrs, ARCXDR_LEVEL_2208)) {
    return xdrs->x_op == ARCXDR_OP_ENCODE || xdrs->x_op == ARCXDR_OP_DECODE;
  }
  return ArcXDR_u_long(xdrs, objp);
}

int ArcXDR_ArcDateType(ArcXDR* xdrs, ArcDateType* objp) {
  if (vek::xdr::Travels(xdrs, ARCXDR_LEVEL_2210)) return ArcXDR_int64(xdrs, objp);
  return vek::records::DateWord(xdrs, objp);
}

int ArcXDR_DATA(ArcXDR* xdrs, char** buf, uint32_t* buf_len) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      // Checked before the length word goes out, so a refused block leaves nothing half sent.
      if (*buf_len > 0 && *buf == nullptr) return 0;
      return ArcXDR_size_t(xdrs, buf_len) && ArcXDR_opaque(xdrs, *buf, *buf_len);
    case ARCXDR_OP_DECODE: {
      const uint32_t capacity = *buf != nullptr ? *buf_len : 0;
      uint32_t len = 0;
      if (!ArcXDR_size_t(xdrs, &len)) return 0;
      if (len == 0) {
        *buf = nullptr;
        *buf_len = 0;
        return 1;
      }
      // Caps the peer's length before any memory is asked for on its word.
      if (len > ARCXDR_MAX_DATA_BYTES) return 0;
      if (*buf != nullptr) {
        // A buffer of the caller's: the peer's length must fit what it holds.
        if (len > capacity || !ArcXDR_opaque(xdrs, *buf, len)) return 0;
        *buf_len = len;
        return 1;
      }
      // The record takes the pointer and the length only once GetAlloc has succeeded; on failure
      // both keep their old values.
      void* p = nullptr;
      if (!vek::xdr::GetAlloc(xdrs, len, &p)) return 0;
      *buf = static_cast<char*>(p);
      *buf_len = len;
      return 1;
    }
    case ARCXDR_OP_FREE:
      std::free(*buf);
      *buf = nullptr;
      return 1;
  }
  return 0;
}
