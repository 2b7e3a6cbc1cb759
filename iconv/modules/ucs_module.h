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

struct _UconvObject {
  _LC_core_xqiconv_t core;  // first, so the instance is its own xqiconv_t
  _uc_ch_t* ch;             // the table handle (table module only), owned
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
