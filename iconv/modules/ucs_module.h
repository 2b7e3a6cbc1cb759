// What the two leaf modules (the table module and the UTF-8 module) share: their instance
// record, the byte order of their UCS-2 side, and the endian modifier.
#ifndef VEK_ICONV_MODULES_UCS_MODULE_H_
#define VEK_ICONV_MODULES_UCS_MODULE_H_

#include <cstddef>
#include <cstdint>

#include "ucc.h"
#include "xqiconv.h"

// Byte order marks of the UCS-2 side: machine order, or each unit's bytes swapped.
inline constexpr uint16_t kEndianMachine = 0xFFFE;
inline constexpr uint16_t kEndianSwapped = 0xFEFF;

struct endian_t {
  uint16_t source;  // of UCS-2 input
  uint16_t target;  // of UCS-2 output
};

struct _UconvObject;

// The unit-count entry points of a leaf module, beside its byte-counted `exec`: the UCS-2
// side is counted in units of the machine's byte order (the endian modifier applies to
// `exec` only), the code-page or UTF-8 side in bytes. `*in_left` and `*out_left` are
// lowered and the pointers advanced by what was consumed and written; `*subs` receives the
// number of substitutions. An `*out_left` of 0 asks only for the size: nothing is written,
// the pointers, `*in_left` and any shift state stay as they were, and `*out_left` receives
// what the input needs (up to where it would stop). Answers 0 or an error number: E2BIG
// (output full), EILSEQ, EINVAL (input ends inside a character), EBADF (bad arguments).
// One thread at a time per instance.
using UconvFromUcs = int (*)(_UconvObject* obj, const XQUniChar** in_buf, size_t* in_left,
                             uint8_t** out_buf, size_t* out_left, size_t* subs);
using UconvToUcs = int (*)(_UconvObject* obj, const uint8_t** in_buf, size_t* in_left,
                           XQUniChar** out_buf, size_t* out_left, size_t* subs);

struct _UconvObject {
  _LC_core_xqiconv_t core;  // first, so the instance is its own xqiconv_t
  UconvFromUcs uconv_from_ucs;
  UconvToUcs uconv_to_ucs;
  _uc_ch_t* ch;  // the table handle (table module only), owned
};

// A leaf module instance; `xqiconv_t` points at `object.core`.
struct _LC_ucs_xqiconv_rec {
  _UconvObject object;
  endian_t endian;
};
using _LC_ucs_xqiconv_t = _LC_ucs_xqiconv_rec;

inline _LC_ucs_xqiconv_t* AsUcsInstance(xqiconv_t cd) {
  return reinterpret_cast<_LC_ucs_xqiconv_t*>(cd);
}

// Checks an endian value ("big", "little", "system", or two joined by ':') and stores it in
// the endian_t at `p_arg`. Answers 0 or -1.
int _chk_endian(const char* value, void* p_arg);

// Swaps the bytes of each 16-bit unit of `len` bytes from `source` into `target`; `target`
// may be `source` itself (in place). An odd last byte is not touched.
void _b_swap(uint8_t* target, const uint8_t* source, size_t len);

#endif  // VEK_ICONV_MODULES_UCS_MODULE_H_
