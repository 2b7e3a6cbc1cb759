// Strings: the client's text converted to the network code page (big-endian UCS-2 on the
// transport), its length word counting the network terminator, and the code scheme that
// keeps credentials from being readable at a glance.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcxdr.h"
#include "xdr_internal.h"

using vek::xdr::Buffer;

namespace {

size_t TerminatorSize(const ArcXDR* xdrs) { return xdrs->pri.norm_is_unicode ? 2 : 1; }

// Bytes of the network text before its first terminator unit, never beyond `len`: a peer
// may send text without one.
size_t TextLength(const ArcXDR* xdrs, const uint8_t* b, size_t len) {
  if (xdrs->pri.norm_is_unicode) {
    for (size_t i = 0; i + 1 < len; i += 2) {
      if (b[i] == 0 && b[i + 1] == 0) return i;
    }
    return len;
  }
  const void* nul = std::memchr(b, 0, len);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - b) : len;
}

// Turns the converter's host-order text into wire order (to_wire) or back, in place, up
// to the first terminator unit and never beyond `len`; the terminator stays as it is.
// A UCS-2 unit travels big-endian and, under the ones'-complement scheme, with every bit
// inverted; on a byte page only that scheme changes anything.
void ApplyScheme(const ArcXDR* xdrs, uint8_t* b, size_t len, bool to_wire) {
  const bool complement = xdrs->x_cs == ARCXDR_CS_ONES_COMPLEMENT;
  if (xdrs->pri.norm_is_unicode) {
    for (size_t i = 0; i + 1 < len; i += 2) {
      if (b[i] == 0 && b[i + 1] == 0) break;
      if (to_wire) {
        uint16_t u = 0;
        std::memcpy(&u, b + i, 2);
        b[i] = static_cast<uint8_t>(u >> 8);
        b[i + 1] = static_cast<uint8_t>(u);
        if (complement) {
          b[i] = static_cast<uint8_t>(~b[i]);
          b[i + 1] = static_cast<uint8_t>(~b[i + 1]);
        }
      } else {
        if (complement) {
          b[i] = static_cast<uint8_t>(~b[i]);
          b[i + 1] = static_cast<uint8_t>(~b[i + 1]);
        }
        uint16_t u = static_cast<uint16_t>((b[i] << 8) | b[i + 1]);
        std::memcpy(b + i, &u, 2);
      }
    }
    return;
  }
  if (!complement) return;
  for (size_t i = 0; i < len && b[i] != 0; ++i) b[i] = static_cast<uint8_t>(~b[i]);
}

[[nodiscard]] int Fail(ArcXDR* xdrs, ArcIconvRC rc) {
  xdrs->pri.hndl_rc = rc;
  return 0;
}

// Sends `len` bytes of client text (no terminator among them) as length word and padded
// network bytes, terminator included. With `cut`, the text was cut short at `len` bytes:
// a cut inside a character (the converter finds the input ending in one) moves back to
// that character's start.
[[nodiscard]] int EncodeText(ArcXDR* xdrs, const char* text, size_t len, bool cut = false) {
  if (xdrs->pri.hton_hndl == nullptr) return Fail(xdrs, ARCICONV_FAILED);
  Buffer converted;
  size_t converted_size = 0;
  while (len > 0) {
    void* out = nullptr;
    ArcIconvRC rc = ArcICONV_ConvertAndAlloc(xdrs->pri.hton_hndl, text, len, &out, &converted_size);
    if (rc == ARCICONV_INPUT_TRUNCATED && cut) {
      --len;
      converted_size = 0;
      continue;
    }
    if (rc != ARCICONV_OKAY) return Fail(xdrs, rc);
    converted.reset(out, converted_size);
    break;
  }
  const size_t total = converted_size + TerminatorSize(xdrs);
  if (total > ARCXDR_NO_MAX - 3) return Fail(xdrs, ARCICONV_OUTPUT_OVERFLOW);
  const size_t padded = total + vek::xdr::PadOf(total);
  Buffer wire(std::calloc(padded, 1), padded);
  if (wire.data() == nullptr) return 0;
  if (converted_size > 0) std::memcpy(wire.data(), converted.data(), converted_size);
  ApplyScheme(xdrs, wire.data(), total, true);
  return vek::xdr::PutWord(xdrs, static_cast<uint32_t>(total)) &&
         vek::xdr::PutRaw(xdrs, wire.data(), static_cast<uint32_t>(padded));
}

// Reads one string's network bytes into `wire` (empty for the length word 0).
[[nodiscard]] int ReadWireText(ArcXDR* xdrs, Buffer* wire) {
  uint32_t len = 0;
  if (!vek::xdr::GetWord(xdrs, &len)) return 0;
  if (len == 0) return 1;
  if (len > ARCXDR_MAX_STRING_BYTES) return 0;
  void* p = nullptr;
  if (!vek::xdr::GetAlloc(xdrs, len, &p)) return 0;
  wire->reset(p, len);
  ApplyScheme(xdrs, wire->data(), len, false);
  return 1;
}

// Decodes into the caller's buffer `into` of `cap` bytes.
[[nodiscard]] int DecodeInto(ArcXDR* xdrs, char* into, uint32_t cap) {
  Buffer wire;
  if (!ReadWireText(xdrs, &wire)) return 0;
  if (wire.data() == nullptr) {
    if (cap > 0) into[0] = '\0';
    return 1;
  }
  if (cap == 0) return Fail(xdrs, ARCICONV_OUTPUT_OVERFLOW);
  const size_t text = TextLength(xdrs, wire.data(), wire.size());
  size_t out_size = cap - 1;
  if (text > 0) {
    ArcIconvRC rc = ArcICONV_Convert(xdrs->pri.ntoh_hndl, wire.data(), text, into, &out_size);
    if (rc != ARCICONV_OKAY) {
      into[0] = '\0';
      return Fail(xdrs, rc);
    }
  } else {
    out_size = 0;
  }
  into[out_size] = '\0';
  return 1;
}

// Decodes into a buffer of its own; the length word 0 leaves *cpp null.
[[nodiscard]] int DecodeAlloc(ArcXDR* xdrs, char** cpp) {
  Buffer wire;
  if (!ReadWireText(xdrs, &wire)) return 0;
  if (wire.data() == nullptr) return 1;
  const size_t text = TextLength(xdrs, wire.data(), wire.size());
  Buffer converted;
  size_t converted_size = 0;
  if (text > 0) {
    void* out = nullptr;
    ArcIconvRC rc =
        ArcICONV_ConvertAndAlloc(xdrs->pri.ntoh_hndl, wire.data(), text, &out, &converted_size);
    if (rc != ARCICONV_OKAY) return Fail(xdrs, rc);
    converted.reset(out, converted_size);
  }
  char* s = static_cast<char*>(std::malloc(converted_size + 1));
  if (s == nullptr) return 0;
  if (converted_size > 0) std::memcpy(s, converted.data(), converted_size);
  s[converted_size] = '\0';
  *cpp = s;
  return 1;
}

}  // namespace

int ArcXDR_string(ArcXDR* xdrs, char** cpp, uint32_t maxsize) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      if (*cpp == nullptr) return vek::xdr::PutWord(xdrs, 0);
      return EncodeText(xdrs, *cpp, std::strlen(*cpp));
    case ARCXDR_OP_DECODE: {
      if (*cpp == nullptr) return DecodeAlloc(xdrs, cpp);
      if (maxsize != ARCXDR_NO_MAX) return DecodeInto(xdrs, *cpp, maxsize);
      // Set, but with no maximum: the text of an earlier decode into the same record, whose
      // buffer is only as long as that text. Decoding the peer's text into it could run past
      // its end, so the new text gets a buffer of its own and the old one is released.
      char* fresh = nullptr;
      if (!DecodeAlloc(xdrs, &fresh)) return 0;
      if (fresh == nullptr) {
        (*cpp)[0] = '\0';
        return 1;
      }
      vek::xdr::WipeFree(*cpp, std::strlen(*cpp));
      *cpp = fresh;
      return 1;
    }
    case ARCXDR_OP_FREE:
      if (*cpp != nullptr) {
        vek::xdr::WipeFree(*cpp, std::strlen(*cpp));
        *cpp = nullptr;
      }
      return 1;
  }
  return 0;
}

namespace vek::xdr {

int TextField(ArcXDR* xdrs, char* arr, size_t arr_size, uint32_t max_size) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      return EncodeText(xdrs, arr, strnlen(arr, arr_size));
    case ARCXDR_OP_DECODE:
      return DecodeInto(xdrs, arr, static_cast<uint32_t>(std::min<size_t>(arr_size, max_size)));
    case ARCXDR_OP_FREE:
      return 1;
  }
  return 0;
}

}  // namespace vek::xdr

namespace vek::xdr {

int TextFieldCut(ArcXDR* xdrs, char* arr, size_t arr_size, size_t max_bytes, uint32_t max_size) {
  if (xdrs->x_op != ARCXDR_OP_ENCODE) return TextField(xdrs, arr, arr_size, max_size);
  const size_t len = strnlen(arr, arr_size);
  return len > max_bytes ? EncodeText(xdrs, arr, max_bytes, true) : EncodeText(xdrs, arr, len);
}

}  // namespace vek::xdr

int ArcXDR_opaque_string(ArcXDR* xdrs, char* str, uint32_t max_size) {
  return vek::xdr::TextField(xdrs, str, max_size, max_size);
}
