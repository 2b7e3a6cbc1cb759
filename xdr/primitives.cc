// Scalar codecs, raw opaque bytes and single characters. Every scalar is a whole number of
// 4-byte words, so the stream stays word-aligned without further padding.
#include <bit>
#include <cstdint>
#include <cstring>

#include "arcxdr.h"
#include "xdr_internal.h"

using vek::xdr::GetWord;
using vek::xdr::PutWord;

namespace {

// One word; narrower values are widened on the way out (signed ones sign-extended) and
// keep the low bits on the way in.
template <typename T>
[[nodiscard]] int OneWord(ArcXDR* xdrs, T* value) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      // An int16_t of -2 goes out as 0xFFFFFFFE, a uint16_t of 0xFFFE as 0x0000FFFE.
      return PutWord(xdrs, static_cast<uint32_t>(*value));
    case ARCXDR_OP_DECODE: {
      // The word lands in a local first, so a failed read leaves *value as it was. An incoming
      // 0x00010002 read as uint16_t gives 2.
      uint32_t word = 0;
      if (!GetWord(xdrs, &word)) return 0;
      *value = static_cast<T>(word);
      return 1;
    }
    // A scalar owns no memory, so freeing leaves both stream and value alone. ArcXDR_array depends
    // on this: in free mode it passes its count through ArcXDR_u_short and then uses it to release
    // the elements.
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}

// Two words, the more significant half first.
[[nodiscard]] int TwoWords(ArcXDR* xdrs, uint64_t* value) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      // If the second word fails, the first has already gone to the stream.
      return PutWord(xdrs, static_cast<uint32_t>(*value >> 32)) &&
             PutWord(xdrs, static_cast<uint32_t>(*value));
    case ARCXDR_OP_DECODE: {
      uint32_t high = 0;
      uint32_t low = 0;
      // Both halves must arrive before *value is assigned, so a short read never leaves half a
      // number behind.
      if (!GetWord(xdrs, &high) || !GetWord(xdrs, &low)) return 0;
      *value = (uint64_t{high} << 32) | low;
      return 1;
    }
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}

// The network unit of one client character: a host-order UCS-2 unit, or one byte of a byte
// network page.
[[nodiscard]] int CharToNetwork(ArcXDR* xdrs, unsigned char c, uint32_t* unit) {
  uint8_t out[4] = {};
  // out_size goes in as the room in `out` and comes back as the bytes produced. The room exceeds
  // the one or two bytes wanted, so a longer result can be told by its size.
  size_t out_size = sizeof out;
  ArcIconvRC rc = ArcICONV_Convert(xdrs->pri.hton_hndl, &c, 1, out, &out_size);
  size_t want = xdrs->pri.norm_is_unicode ? 2 : 1;
  // A conversion that succeeds but yields anything other than one unit is refused, because the
  // single word of a character has no place for a second unit.
  if (rc == ARCICONV_OKAY && out_size != want) rc = ARCICONV_UNUSABLE_CHAR;
  if (rc != ARCICONV_OKAY) {
    xdrs->pri.hndl_rc = rc;
    return 0;
  }
  if (want == 2) {
    uint16_t u = 0;
    // The unit stays in host order here; PutWord gives it its big-endian form.
    std::memcpy(&u, out, 2);
    *unit = u;
  } else {
    *unit = out[0];
  }
  return 1;
}

[[nodiscard]] int CharFromNetwork(ArcXDR* xdrs, uint16_t unit, unsigned char* c) {
  uint8_t in[2];
  size_t in_size = 1;
  if (xdrs->pri.norm_is_unicode) {
    std::memcpy(in, &unit, 2);
    in_size = 2;
  } else {
    // On a byte page only the low eight bits count: a unit of 0x0141 is converted as 0x41.
    in[0] = static_cast<uint8_t>(unit);
  }
  unsigned char out = 0;
  size_t out_size = 1;
  ArcIconvRC rc = ArcICONV_Convert(xdrs->pri.ntoh_hndl, in, in_size, &out, &out_size);
  // The client form must be exactly one byte, since that is all *c can hold.
  if (rc == ARCICONV_OKAY && out_size != 1) rc = ARCICONV_UNUSABLE_CHAR;
  if (rc != ARCICONV_OKAY) {
    xdrs->pri.hndl_rc = rc;
    return 0;
  }
  *c = out;
  return 1;
}

[[nodiscard]] int OneChar(ArcXDR* xdrs, unsigned char* c) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE: {
      uint32_t unit = 0;
      // Conversion comes first, so a character that cannot be converted writes nothing to the
      // stream.
      return CharToNetwork(xdrs, *c, &unit) && PutWord(xdrs, unit);
    }
    case ARCXDR_OP_DECODE: {
      uint32_t word = 0;
      if (!GetWord(xdrs, &word)) return 0;
      // The upper 16 bits of the word are dropped before conversion. By now the word has been
      // consumed, even if the conversion then fails.
      return CharFromNetwork(xdrs, static_cast<uint16_t>(word), c);
    }
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}

}  // namespace

// Moves no data; the result depends only on whether x_op is one of the three known operations.
int ArcXDR_void(ArcXDR* xdrs, void* /*objp*/, uint32_t /*arg*/) {
  return vek::xdr::ValidOp(xdrs) ? 1 : 0;
}

int ArcXDR_short(ArcXDR* xdrs, int16_t* sp) { return OneWord(xdrs, sp); }
int ArcXDR_u_short(ArcXDR* xdrs, uint16_t* usp) { return OneWord(xdrs, usp); }
int ArcXDR_int(ArcXDR* xdrs, int32_t* ip) { return OneWord(xdrs, ip); }
int ArcXDR_u_int(ArcXDR* xdrs, uint32_t* uip) { return OneWord(xdrs, uip); }
int ArcXDR_long(ArcXDR* xdrs, int32_t* lp) { return OneWord(xdrs, lp); }
int ArcXDR_u_long(ArcXDR* xdrs, uint32_t* ulp) { return OneWord(xdrs, ulp); }
int ArcXDR_size_t(ArcXDR* xdrs, uint32_t* sizep) { return OneWord(xdrs, sizep); }

// Only an encode reads the caller's value: a decode target may not hold one yet.
int ArcXDR_int64(ArcXDR* xdrs, ArcBigInt* llp) {
  uint64_t bits = xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<uint64_t>(*llp) : 0;
  if (!TwoWords(xdrs, &bits)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *llp = static_cast<ArcBigInt>(bits);
  return 1;
}

int ArcXDR_double(ArcXDR* xdrs, double* dp) {
  // The bits travel unchanged, upper word first: 1.0 is 0x3FF0000000000000 and goes out as
  // 0x3FF00000, then 0.
  uint64_t bits = xdrs->x_op == ARCXDR_OP_ENCODE ? std::bit_cast<uint64_t>(*dp) : 0;
  if (!TwoWords(xdrs, &bits)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *dp = std::bit_cast<double>(bits);
  return 1;
}

int ArcXDR_float(ArcXDR* xdrs, float* fp) {
  uint32_t bits = xdrs->x_op == ARCXDR_OP_ENCODE ? std::bit_cast<uint32_t>(*fp) : 0;
  if (!OneWord(xdrs, &bits)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *fp = std::bit_cast<float>(bits);
  return 1;
}

int ArcXDR_char(ArcXDR* xdrs, char* cp) {
  unsigned char c = xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<unsigned char>(*cp) : 0;
  if (!OneChar(xdrs, &c)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *cp = static_cast<char>(c);
  return 1;
}

// No local copy is needed as in ArcXDR_char: OneChar reads the target only on encode and writes it
// only after a successful decode.
int ArcXDR_u_char(ArcXDR* xdrs, unsigned char* ucp) { return OneChar(xdrs, ucp); }

// No length word is sent, so both sides must already agree on cnt. Five bytes are followed by
// three of padding; a cnt of 0 moves nothing and succeeds even with a null cp. Free leaves the
// buffer to its owner.
int ArcXDR_opaque(ArcXDR* xdrs, void* cp, uint32_t cnt) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      return vek::xdr::PutRaw(xdrs, cp, cnt) && vek::xdr::PutPad(xdrs, cnt);
    case ARCXDR_OP_DECODE:
      return vek::xdr::GetRaw(xdrs, cp, cnt) && vek::xdr::SkipPad(xdrs, cnt);
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}
