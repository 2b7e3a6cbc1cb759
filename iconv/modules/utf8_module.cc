// The UTF-8 module: UTF-8 to and from UCS-2, one direction per instance, without a table
// file. A unit of the Basic Multilingual Plane is one character of one to three bytes. A
// character beyond it is a surrogate pair in the UCS-2 text and one four-byte sequence in
// UTF-8, the only form browsers and other UTF-8 readers accept. A surrogate unit that is
// not part of a pair (a high one at the end of the input included) is coded like any other
// unit of its range, three bytes. It never substitutes.

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ucs_module.h"
#include "utf8_codec.h"

namespace {

using vek::iconv::_UTF_table;
using vek::iconv::IsHighSurrogate;
using vek::iconv::IsLowSurrogate;
using vek::iconv::kFourByteMin;
using vek::iconv::kFourByteValue;

inline uint16_t LoadUnit(const uint8_t* p) {
  uint16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}
inline void StoreUnit(uint8_t* p, uint16_t u) { std::memcpy(p, &u, sizeof u); }

// UCS-2 units to UTF-8 bytes; counts are units and bytes.
int _from_ucs(const uint8_t** ucs_buf, size_t* ucs_left, uint8_t** utf_buf, size_t* utf_left) {
  const uint8_t* in = *ucs_buf;
  uint8_t* out = *utf_buf;
  size_t units = *ucs_left, room = *utf_left;
  int err = 0;
  for (; units > 0; --units, in += 2) {
    if (room == 0) {
      err = E2BIG;
      break;
    }
    const uint16_t u = LoadUnit(in);
    if (u <= 0x7F) {
      *out++ = static_cast<uint8_t>(u);
      --room;
      continue;
    }
    // A high surrogate that is the last unit of the input is coded as a lone one, three
    // bytes, and is not held back to wait for a low one. So a pair that a caller converting
    // piece by piece splits between two calls comes out as two three-byte sequences, not one
    // four-byte sequence: the module keeps no state between calls, and a lone surrogate at
    // the end of the text keeps the handling it always had.
    if (IsHighSurrogate(u) && units > 1 && IsLowSurrogate(LoadUnit(in + 2))) {
      if (room < 4) {
        err = E2BIG;
        break;
      }
      const uint32_t c = kFourByteMin + ((u - 0xD800u) << 10) + (LoadUnit(in + 2) - 0xDC00u);
      *out++ = static_cast<uint8_t>(kFourByteValue | (c >> 18));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
      room -= 4;
      --units;  // the low surrogate; the loop steps over the high one
      in += 2;
      continue;
    }
    size_t n = 2;
    while (_UTF_table[n - 1].ucs_range_mask < u) ++n;
    if (room < n) {
      err = E2BIG;
      break;
    }
    const vek::iconv::UtfRow& row = _UTF_table[n - 1];
    *out++ = static_cast<uint8_t>(row.utf_nbyte_value | (u >> row.shift));
    for (int k = static_cast<int>(n) - 2; k >= 0; --k)
      *out++ = static_cast<uint8_t>(0x80 | ((u >> (6 * k)) & 0x3F));
    room -= n;
  }
  *ucs_buf = in;
  *ucs_left = units;
  *utf_buf = out;
  *utf_left = room;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// UTF-8 bytes to UCS-2 units; counts are bytes and units.
int _to_ucs(const uint8_t** utf_buf, size_t* utf_left, uint8_t** ucs_buf, size_t* ucs_left) {
  const uint8_t* in = *utf_buf;
  uint8_t* out = *ucs_buf;
  size_t left = *utf_left, room = *ucs_left;
  int err = 0;
  while (left > 0) {
    uint32_t c;
    size_t n;
    if ((err = vek::iconv::ReadUtf8(in, left, &c, &n)) != 0) break;
    // A character beyond the plane is a pair of surrogate units, written both or neither.
    const size_t units = c >= kFourByteMin ? 2 : 1;
    if (room < units) {
      err = E2BIG;
      break;
    }
    if (units == 1) {
      StoreUnit(out, static_cast<uint16_t>(c));
    } else {
      StoreUnit(out, static_cast<uint16_t>(0xD800 + ((c - kFourByteMin) >> 10)));
      StoreUnit(out + 2, static_cast<uint16_t>(0xDC00 + ((c - kFourByteMin) & 0x3FF)));
    }
    out += 2 * units;
    room -= units;
    in += n;
    left -= n;
  }
  *utf_buf = in;
  *utf_left = left;
  *ucs_buf = out;
  *ucs_left = room;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// A size query: `worker` over the input into scratch space (`scratch_count` output counts),
// piece by piece; `*needed` receives the output counts up to where it would stop. Answers
// 0 or the stop's error number.
template <typename Worker>
int SizeOnly(Worker worker, const uint8_t* in, size_t left, size_t scratch_count, size_t* needed) {
  uint8_t scratch[256];
  *needed = 0;
  while (left > 0) {
    uint8_t* out = scratch;
    size_t room = scratch_count;
    const size_t before = left;
    const int rc = worker(&in, &left, &out, &room);
    *needed += scratch_count - room;
    if (rc == 0) return 0;
    if (errno != E2BIG || left == before) return errno;
  }
  return 0;
}

int _uconv_from_ucs(_UconvObject* obj, const XQUniChar** in_buf, size_t* in_left, uint8_t** out_buf,
                    size_t* out_left, size_t* subs) {
  if (obj == nullptr || in_buf == nullptr || *in_buf == nullptr || in_left == nullptr ||
      out_left == nullptr || subs == nullptr ||
      (*out_left != 0 && (out_buf == nullptr || *out_buf == nullptr))) {
    return EBADF;
  }
  *subs = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(*in_buf);
  if (*out_left == 0) return SizeOnly(_from_ucs, in, *in_left, 256, out_left);
  const int rc = _from_ucs(&in, in_left, out_buf, out_left);
  *in_buf = reinterpret_cast<const XQUniChar*>(in);
  return rc == 0 ? 0 : errno;
}

int _uconv_to_ucs(_UconvObject* obj, const uint8_t** in_buf, size_t* in_left, XQUniChar** out_buf,
                  size_t* out_left, size_t* subs) {
  if (obj == nullptr || in_buf == nullptr || *in_buf == nullptr || in_left == nullptr ||
      out_left == nullptr || subs == nullptr ||
      (*out_left != 0 && (out_buf == nullptr || *out_buf == nullptr))) {
    return EBADF;
  }
  *subs = 0;
  if (*out_left == 0) return SizeOnly(_to_ucs, *in_buf, *in_left, 128, out_left);
  auto* out = reinterpret_cast<uint8_t*>(*out_buf);
  const int rc = _to_ucs(in_buf, in_left, &out, out_left);
  *out_buf = reinterpret_cast<XQUniChar*>(out);
  return rc == 0 ? 0 : errno;
}

xqiconv_t _xqiconv_init(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                        const char* f_name, int mode);
size_t _xqiconv_from_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                         size_t* out_left);
size_t _xqiconv_to_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                       size_t* out_left);
int _xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd);

_LC_core_xqiconv_t g_utf8_core = {{0x0002, 0x05B1, 0x00010000, sizeof(_LC_core_xqiconv_t)},
                                  _xqiconv_init,
                                  nullptr,
                                  _xqiconv_close,
                                  0,
                                  nullptr,
                                  nullptr};

size_t Fail(xqiconv_t cd, int err) {
  cd->xqiconv_errno = err;
  errno = err;
  return kXqiconvError;
}

xqiconv_t _xqiconv_init(XQIconvStartupPri*, _LC_core_xqiconv_t* core, const char* t_name,
                        const char* f_name, int) {
  const std::string target = t_name != nullptr ? t_name : "";
  const std::string source = f_name != nullptr ? f_name : "";
  const size_t at = target.find('@');
  const std::string base = target.substr(0, at);
  const std::string mods = at == std::string::npos ? "" : target.substr(at);
  endian_t endian{kEndianMachine, kEndianMachine};
  _m_entry_t list[] = {{"endian", _chk_endian, &endian, nullptr, 0},
                       {nullptr, nullptr, nullptr, nullptr, 0}};
  if ((source.empty() && base.empty()) || __get_modifier(mods.c_str(), list) < 0) {
    errno = EINVAL;
    return xqiconv_failed();
  }
  auto* inst = new (std::nothrow) _LC_ucs_xqiconv_rec{};
  if (inst == nullptr) {
    errno = ENOMEM;
    return xqiconv_failed();
  }
  inst->object.core = *core;
  inst->object.core.exec = source.empty() ? _xqiconv_from_ucs : _xqiconv_to_ucs;
  inst->object.core.xqiconv_errno = 0;
  inst->object.uconv_from_ucs = _uconv_from_ucs;
  inst->object.uconv_to_ucs = _uconv_to_ucs;
  inst->object.ch = nullptr;
  inst->endian = endian;
  return &inst->object.core;
}

size_t _xqiconv_from_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                         size_t* out_left) {
  _LC_ucs_xqiconv_t* inst = AsUcsInstance(cd);
  if (in_buf == nullptr || *in_buf == nullptr) return 0;  // no shift state to end
  if (in_left == nullptr || out_buf == nullptr || out_left == nullptr) return Fail(cd, EBADF);
  size_t units = *in_left / 2;
  if (units > 0 && *out_left == 0) return Fail(cd, E2BIG);
  const auto* src = reinterpret_cast<const uint8_t*>(*in_buf);
  std::vector<uint8_t> swapped;
  if (inst->endian.source == kEndianSwapped && units > 0) {
    try {
      swapped.resize(units * 2);
    } catch (const std::bad_alloc&) {
      return Fail(cd, ENOMEM);
    }
    _b_swap(swapped.data(), src, units * 2);
    src = swapped.data();
  }
  const uint8_t* p = src;
  auto* out = reinterpret_cast<uint8_t*>(*out_buf);
  const int rc = _from_ucs(&p, &units, &out, out_left);
  const int err = errno;
  const size_t consumed = static_cast<size_t>(p - src);
  *in_buf += consumed;
  *in_left -= consumed;
  *out_buf = reinterpret_cast<char*>(out);
  if (rc != 0) return Fail(cd, err);
  if (*in_left != 0) return Fail(cd, EINVAL);  // an odd byte: half a unit
  return 0;
}

size_t _xqiconv_to_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                       size_t* out_left) {
  _LC_ucs_xqiconv_t* inst = AsUcsInstance(cd);
  if (in_buf == nullptr || *in_buf == nullptr) return 0;
  if (in_left == nullptr || out_buf == nullptr || out_left == nullptr) return Fail(cd, EBADF);
  if (*in_left == 0) return 0;
  size_t units = *out_left / 2;
  if (units == 0) return Fail(cd, E2BIG);
  const size_t cap = units;
  auto* start = reinterpret_cast<uint8_t*>(*out_buf);
  uint8_t* out = start;
  const auto* in = reinterpret_cast<const uint8_t*>(*in_buf);
  const int rc = _to_ucs(&in, in_left, &out, &units);
  const int err = errno;
  const size_t written = cap - units;
  if (inst->endian.target == kEndianSwapped) _b_swap(start, start, written * 2);
  *in_buf = reinterpret_cast<const char*>(in);
  *out_buf = reinterpret_cast<char*>(out);
  *out_left -= written * 2;
  if (rc != 0) return Fail(cd, err);
  return 0;
}

int _xqiconv_close(XQIconvStartupPri*, xqiconv_t cd) {
  delete AsUcsInstance(cd);
  return 0;
}

}  // namespace

_LC_core_xqiconv_t* VekICONV_utf8_instantiate() { return &g_utf8_core; }
