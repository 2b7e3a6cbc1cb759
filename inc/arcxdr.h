// XDR stream of the client/server wire: one ArcXDR object walks a record field by field and,
// by its operation, encodes the record into the stream, decodes it from the stream
// (allocating what the record points to, with malloc/calloc) or frees what an earlier decode
// allocated. The wire is big-endian in 4-byte words like Sun XDR, but a string's length word
// counts its terminator, text travels as big-endian UCS-2 (code page 13488), an optional
// record's flag word is 1 for "absent" and array counts are 16-bit.
//
// Every codec returns non-zero for success and 0 for failure, never logs, and touches only
// its stream and its object: one thread at a time per stream. A conversion failure leaves
// the converter's result in pri.hndl_rc.
#ifndef VEK_INC_ARCXDR_H_
#define VEK_INC_ARCXDR_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "arctypes.h"
#include "vekiconv.h"

enum ArcXDROps : int32_t {
  ARCXDR_OP_ENCODE = 0,
  ARCXDR_OP_DECODE = 1,
  ARCXDR_OP_FREE = 2,
};

// How string text is disguised on the wire. The ones'-complement scheme only keeps text
// (the logon credentials) from being readable at a glance; it is no protection.
enum ArcXDRCodeScheme : int32_t {
  ARCXDR_CS_NONE = 0,
  ARCXDR_CS_ONES_COMPLEMENT = 1,
};

struct ArcXDR;

// Copies exactly `len` bytes out of the stream into `addr`; 0 means failure.
using ArcXDRGetBytes = int (*)(ArcXDR* xdrs, void* addr, uint32_t len);
// Appends exactly `len` bytes from `addr` to the stream; 0 means failure.
using ArcXDRPutBytes = int (*)(ArcXDR* xdrs, const void* addr, uint32_t len);
// How many bytes the stream can still deliver (UINT32_MAX for that many or more). A stream
// that cannot tell (the transport, whose records end only with their last block) leaves
// it null; decoders then still grow what they allocate only as bytes arrive.
using ArcXDRBytesLeft = uint32_t (*)(ArcXDR* xdrs);

// Code-page part of the stream.
struct ArcXDRPri {
  int norm_is_unicode = 0;              // the network code page is UCS-2
  ArcIconvRC hndl_rc = ARCICONV_OKAY;   // result of the last converter call
  ArcIconvHandle* ntoh_hndl = nullptr;  // network page to client page (decoding)
  ArcIconvHandle* hton_hndl = nullptr;  // client page to network page (encoding)
};

// The stream. get_bytes, put_bytes, bytes_left and the reserved words belong to whoever
// provides the bytes (the transport, or a memory buffer).
struct ArcXDR {
  ArcXDROps x_op = ARCXDR_OP_FREE;
  ArcXDRCodeScheme x_cs = ARCXDR_CS_NONE;  // applies to strings only
  ArcXDRGetBytes get_bytes = nullptr;
  ArcXDRPutBytes put_bytes = nullptr;
  ArcXDRPri pri;
  void* resv1 = nullptr;  // the byte provider's own state
  void* resv2 = nullptr;  // current application group, whose fields type document rows
  uint32_t resv3 = 0;     // peer-level bits (ARCXDR_LEVEL_...)
  ArcXDRBytesLeft bytes_left = nullptr;
};

// A codec: (stream, object, third argument) returning non-zero on success. ArcXDR_array
// passes its elproc_size, ArcXDR_pointer and ArcXDR_reference pass all bits set; codecs
// that need no third argument ignore it. vek::xdr::Proc<Codec> adapts a typed two-argument
// record codec to this type.
using arcxdr_proc_t = int (*)(ArcXDR* xdrs, void* objp, uint32_t arg);

// No maximum (a string decoded into a buffer the codec allocates).
inline constexpr uint32_t ARCXDR_NO_MAX = 0xFFFFFFFFu;
// Largest string (bytes on the wire, terminator included) and data block a decoder accepts.
// Nothing the archive sends comes near them; a peer's length word above them is refused
// before anything is allocated.
inline constexpr uint32_t ARCXDR_MAX_STRING_BYTES = 4u << 20;
inline constexpr uint32_t ARCXDR_MAX_DATA_BYTES = 256u << 20;

// Peer-level bits of resv3: a server that speaks a level speaks all lower ones.
inline constexpr uint32_t ARCXDR_LEVEL_2114 = 0x01;
inline constexpr uint32_t ARCXDR_LEVEL_2208 = 0x02;
inline constexpr uint32_t ARCXDR_LEVEL_2209 = 0x04;
inline constexpr uint32_t ARCXDR_LEVEL_2210 = 0x08;
inline constexpr uint32_t ARCXDR_LEVEL_2219 = 0x10;
inline constexpr uint32_t ARCXDR_LEVEL_7100 = 0x20;
inline constexpr uint32_t ARCXDR_LEVEL_7110 = 0x40;
inline constexpr uint32_t ARCXDR_LEVEL_7112 = 0x80;

// ---- Stream life cycle -------------------------------------------------------------------

// Prepares `xdrs` for coding: x_op ARCXDR_OP_FREE, x_cs ARCXDR_CS_NONE. With a non-zero
// client code page `cp` it opens hton_hndl (cp to `normalized_cp`, the network page, 13488
// for the transport) and then ntoh_hndl (back) on `iconv_startup_hndl`, each result going
// to hndl_rc; when the second fails the first is closed again. With cp 0 nothing is opened
// (a stream that codes no text: its strings fail) and hndl_rc is 0. Returns non-zero when
// hndl_rc is 0. get_bytes, put_bytes, bytes_left and the reserved words are left as they are.
int ArcXDR_Create(ArcXDR* xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                  ArcIconvCP normalized_cp);

// With a non-zero `cp` closes hton_hndl then ntoh_hndl (both become null); hndl_rc keeps the
// first failure, else the second result; with cp 0 hndl_rc becomes 0. Returns non-zero when
// hndl_rc is 0.
int ArcXDR_Destroy(ArcXDR* xdrs, ArcIconvCP cp);

// Starts a new record: x_cs ARCXDR_CS_NONE, hndl_rc 0. Returns 1.
int ArcXDR_Reset(ArcXDR* xdrs);

// Runs `proc` on `objp` over a scratch stream in ARCXDR_OP_FREE mode (no converters, no
// bytes, reserved words 0): releases everything a full or partial decode allocated inside
// the object and nulls those pointers; the object itself stays the caller's.
void ArcXDR_Free(arcxdr_proc_t proc, void* objp);
template <typename T>
void ArcXDR_Free(int (*proc)(ArcXDR*, T*), T* objp) {
  ArcXDR scratch;
  scratch.x_op = ARCXDR_OP_FREE;
  proc(&scratch, objp);
}

// Set (non-zero second argument) or clear one peer-level bit of resv3.
void ArcXDR_SetVersion2114(ArcXDR* xdrs, int version_2114);
void ArcXDR_SetVersion2208(ArcXDR* xdrs, int version_2208);
void ArcXDR_SetVersion2209(ArcXDR* xdrs, int version_2209);
void ArcXDR_SetVersion2210(ArcXDR* xdrs, int version_2210);
void ArcXDR_SetVersion2219(ArcXDR* xdrs, int version_2219);
void ArcXDR_SetVersion7100(ArcXDR* xdrs, int version_7100);
void ArcXDR_SetVersion7110(ArcXDR* xdrs, int version_7110);
void ArcXDR_SetVersion7112(ArcXDR* xdrs, int version_7112);

// ---- Primitive codecs --------------------------------------------------------------------
// Free mode: every scalar codec returns 1 and touches nothing. An x_op other than the three
// operations fails every codec.

int ArcXDR_void(ArcXDR* xdrs, void* objp = nullptr, uint32_t arg = 0);  // nothing on the wire
int ArcXDR_short(ArcXDR* xdrs, int16_t* sp);                            // one word, sign-extended
int ArcXDR_u_short(ArcXDR* xdrs, uint16_t* usp);                        // one word, zero-extended
int ArcXDR_int(ArcXDR* xdrs, int32_t* ip);
int ArcXDR_u_int(ArcXDR* xdrs, uint32_t* uip);
int ArcXDR_long(ArcXDR* xdrs, int32_t* lp);  // the archive's long is 32 bits
int ArcXDR_u_long(ArcXDR* xdrs, uint32_t* ulp);
int ArcXDR_size_t(ArcXDR* xdrs, uint32_t* sizep);
int ArcXDR_int64(ArcXDR* xdrs, ArcBigInt* llp);  // two words, the high half first
int ArcXDR_double(ArcXDR* xdrs, double* dp);     // bit pattern, high word first
int ArcXDR_float(ArcXDR* xdrs, float* fp);       // bit pattern in one word

// One character of the client code page, travelling as one 16-bit network unit in a word.
// A character that does not convert to exactly one unit (or back to one byte) fails, with
// the converter's result in hndl_rc.
int ArcXDR_char(ArcXDR* xdrs, char* cp);
int ArcXDR_u_char(ArcXDR* xdrs, unsigned char* ucp);

// `cnt` raw bytes at `cp`, then zero bytes up to the next multiple of 4 (read and ignored
// when decoding). Free mode does nothing.
int ArcXDR_opaque(ArcXDR* xdrs, void* cp, uint32_t cnt);

// Text at *cpp. Encode: null travels as the length word 0; otherwise the text with its
// terminator is converted to the network page and sent as its byte length (terminator
// included) and the bytes padded to a word; `maxsize` is not checked. Decode: length 0
// leaves a null *cpp null and empties a set one; otherwise with *cpp set the text is
// converted into that buffer of `maxsize` bytes (text that does not fit fails with
// ARCICONV_OUTPUT_OVERFLOW in hndl_rc and leaves the buffer empty), with *cpp null into a
// buffer the codec allocates (malloc; freed by free mode or the caller with free). A set
// *cpp with maxsize ARCXDR_NO_MAX is an earlier decode's malloc'ed text of unknown
// capacity: length 0 empties it, other text is never written into it but into a new buffer
// that replaces it (the old one is freed; on failure it stays, for free mode to release).
// Decoded text is always terminated. A length word above ARCXDR_MAX_STRING_BYTES or above
// what the stream can still deliver fails before anything is allocated.
// Free mode frees *cpp and nulls it.
int ArcXDR_string(ArcXDR* xdrs, char** cpp, uint32_t maxsize);

// The same wire form for text in a character array of `max_size` bytes inside a record:
// encodes the array's text (terminated within the array), decodes into the array, never
// allocates; free mode does nothing.
int ArcXDR_opaque_string(ArcXDR* xdrs, char* str, uint32_t max_size);

// A counted array: the count (16-bit, one word) through `sizep`, then each of the elements
// of `elsize` bytes at *addrp by `elproc(xdrs, element, elproc_size)`. A count above
// `maxsize` fails, except in free mode. Decode into a null *addrp allocates the zeroed
// elements (count 0 allocates nothing); decode into a set *addrp trusts it to hold
// `maxsize` elements. Every element takes at least one word on the wire, so a count the
// stream cannot back fails before anything is allocated. A decode that fails releases the
// elements it allocated and leaves *addrp null and the count 0. Free mode frees every
// element, then the array, and nulls *addrp.
int ArcXDR_array(ArcXDR* xdrs, void** addrp, uint16_t* sizep, uint32_t maxsize, uint32_t elsize,
                 arcxdr_proc_t elproc, uint32_t elproc_size);

// An optional record: one word, 1 when *pp is null (and nothing follows), 0 when present,
// then the record by `proc(xdrs, record, all bits set)`. Decode: 1 makes *pp null, any
// other value decodes into *pp, allocating `size` zeroed bytes when it is null. Free mode
// frees the record's contents, then the record, and nulls *pp.
int ArcXDR_pointer(ArcXDR* xdrs, void** pp, uint32_t size, arcxdr_proc_t proc);

// A required record by `proc`, no flag word; decode allocates a null *pp.
int ArcXDR_reference(ArcXDR* xdrs, void** pp, uint32_t size, arcxdr_proc_t proc);

// ---- Base-16 floating point ----------------------------------------------------------------

// Convert the hexadecimal floating-point format (sign bit, 7-bit exponent in excess 64,
// 24-bit or 56-bit fraction) to IEEE 754: too large gives the largest finite value of the
// sign, too small zero of the sign. Thread-safe.
float ArcXDR_HexToIEEESingle(uint32_t hex);
double ArcXDR_HexToIEEEDouble(uint64_t hex);

// ---- Typed helpers for record codecs ----------------------------------------------------

namespace vek::xdr {

template <typename F>
struct CodecRecord;
template <typename T>
struct CodecRecord<int (*)(ArcXDR*, T*)> {
  using type = T;
};

// arcxdr_proc_t form of the typed record codec `Codec` (int (ArcXDR*, T*)).
template <auto Codec>
int Proc(ArcXDR* xdrs, void* objp, uint32_t /*arg*/) {
  using T = typename CodecRecord<decltype(Codec)>::type;
  return Codec(xdrs, static_cast<T*>(objp));
}

// ArcXDR_pointer over a typed record pointer.
template <auto Codec, typename T>
int Optional(ArcXDR* xdrs, T** pp) {
  static_assert(std::is_same_v<T, typename CodecRecord<decltype(Codec)>::type>);
  void* p = *pp;
  int ok = ArcXDR_pointer(xdrs, &p, sizeof(T), &Proc<Codec>);
  *pp = static_cast<T*>(p);
  return ok;
}

// ArcXDR_array over a typed element array with a 16-bit count.
template <auto Codec, typename T>
int Array(ArcXDR* xdrs, T** arr, uint16_t* count, uint32_t maxsize) {
  static_assert(std::is_same_v<T, typename CodecRecord<decltype(Codec)>::type>);
  void* p = *arr;
  int ok = ArcXDR_array(xdrs, &p, count, maxsize, sizeof(T), &Proc<Codec>, 0);
  *arr = static_cast<T*>(p);
  return ok;
}

// A record's character array of `arr_size` bytes travelling with maximum `max_size`
// (which may be smaller than the array: the short form older peers accept). Encoding takes
// the array's text up to its terminator or its end, whatever `max_size` says.
int TextField(ArcXDR* xdrs, char* arr, size_t arr_size, uint32_t max_size);
// As TextField, but an encode sends at most `max_bytes` bytes of the text, cut where a
// character of the client's code page ends: a cut inside a double-byte or multi-byte
// character moves back to its start, so that the text still converts.
int TextFieldCut(ArcXDR* xdrs, char* arr, size_t arr_size, size_t max_bytes, uint32_t max_size);
template <size_t N>
int Text(ArcXDR* xdrs, char (&arr)[N], uint32_t max_size = N) {
  return TextField(xdrs, arr, N, max_size < N ? max_size : static_cast<uint32_t>(N));
}

// Reads `len` bytes and their padding into a new malloc'ed buffer (*out; null for len 0).
// Fails without allocating when the stream cannot deliver them; otherwise what it
// allocates grows only as the bytes arrive. The caller applies its own cap first.
[[nodiscard]] int GetAlloc(ArcXDR* xdrs, uint32_t len, void** out);

// True when a field gated by `level` travels: its bit is set, or the stream frees (free
// mode treats every gated field as present).
inline bool Travels(const ArcXDR* xdrs, uint32_t level) {
  return xdrs->x_op == ARCXDR_OP_FREE || (xdrs->resv3 & level) != 0;
}

}  // namespace vek::xdr

#endif  // VEK_INC_ARCXDR_H_
