// The table module: the converter module between UCS-2 and the code page of a conversion
// table, one direction per instance, with the modifiers map, sub, subchar and endian.

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ucs_module.h"
#include "uctable.h"

namespace {

constexpr _m_value_t kMapValues[] = {{"irv", 1}, {"none", 0}};
// "yes" is 3, both bits at once: kSubToUcs (1) and kSubFromUcs (2).
constexpr _m_value_t kSubValues[] = {
    {"none", 0}, {"to-ucs", kSubToUcs}, {"from-ucs", kSubFromUcs}, {"yes", 3}, {"no", 0}};
constexpr _m_value_t kEndianValues[] = {
    {"big", kEndianSwapped}, {"little", kEndianMachine}, {"system", kEndianMachine}};

// The match is exact, case included, and p_arg is written only on a match.
template <size_t N>
int Keyword(const _m_value_t (&values)[N], const char* value, void* p_arg) {
  for (const _m_value_t& v : values) {
    if (std::strcmp(v.name, value) == 0) {
      *static_cast<int*>(p_arg) = v.value;
      return 0;
    }
  }
  return -1;
}

int _chk_map(const char* value, void* p_arg) { return Keyword(kMapValues, value, p_arg); }
int _chk_sub(const char* value, void* p_arg) { return Keyword(kSubValues, value, p_arg); }

// A value not starting with a backslash is the bytes themselves; otherwise a sequence of
// \xHH (hexadecimal) and \dNNN (decimal) numbers, each below 256.
int _chk_subchar(const char* value, void* p_arg) {
  auto* out = static_cast<subchar_t*>(p_arg);
  const size_t len = std::strlen(value);
  if (len == 0) return -1;
  if (value[0] != '\\') {
    // The 33 bytes of val hold 32 and the closing NUL. Whether the length suits the table's class
    // is decided later, in UCCINIT.
    if (len > 32) return -1;
    std::memcpy(out->val, value, len);
    out->val[len] = 0;
    out->len = static_cast<int>(len);
    return 0;
  }
  uint8_t bytes[31];
  int count = 0;
  const char* p = value;
  while (*p != '\0') {
    if (p[0] != '\\' || (p[1] != 'x' && p[1] != 'd')) return -1;
    const int base = p[1] == 'x' ? 16 : 10;
    p += 2;
    unsigned n = 0;
    int digits = 0;
    // Digits are taken up to the first other character, which must then be a backslash or the end:
    // "\x3F\d64" gives the bytes 0x3F and 0x40, while "\x3FG" is refused at the G.
    for (;; ++p, ++digits) {
      int d;
      if (*p >= '0' && *p <= '9') {
        d = *p - '0';
      } else if (base == 16 && *p >= 'a' && *p <= 'f') {
        d = *p - 'a' + 10;
      } else if (base == 16 && *p >= 'A' && *p <= 'F') {
        d = *p - 'A' + 10;
      } else {
        break;
      }
      if (d >= base) break;
      n = n * base + static_cast<unsigned>(d);
      // Tested after each digit, so n is at most 255 before the next multiplication and cannot
      // overflow, however long the number.
      if (n > 255) return -1;
    }
    if (digits == 0 || count == 31) return -1;
    bytes[count++] = static_cast<uint8_t>(n);
  }
  std::memcpy(out->val, bytes, static_cast<size_t>(count));
  out->val[count] = 0;
  out->len = count;
  return 0;
}

xqiconv_t _xqiconv_init(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                        const char* f_name, int mode);
size_t _xqiconv_from_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                         size_t* out_left);
size_t _xqiconv_to_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                       size_t* out_left);
int _xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd);

// Takes units in machine order whatever the endian modifier says, and answers an error number
// instead of kXqiconvError. Here in_left counts units and out_left bytes.
int _uconv_from_ucs(_UconvObject* obj, const XQUniChar** in_buf, size_t* in_left, uint8_t** out_buf,
                    size_t* out_left, size_t* subs) {
  if (obj == nullptr || obj->ch == nullptr || in_buf == nullptr || *in_buf == nullptr ||
      in_left == nullptr || out_left == nullptr || subs == nullptr ||
      (*out_left != 0 && (out_buf == nullptr || *out_buf == nullptr))) {
    return EBADF;
  }
  size_t in_n = *in_left, out_n = *out_left;
  // No room means a question for the size: out_left then receives the bytes needed, while in_left
  // and both buffer pointers stay as they were.
  const bool size_only = out_n == 0;
  const int rc = UCCU2M(obj->ch, reinterpret_cast<const uint8_t*>(*in_buf), &in_n,
                        size_only ? nullptr : *out_buf, &out_n, subs);
  if (size_only) {
    *out_left = out_n;
  } else {
    *in_buf += in_n;
    *in_left -= in_n;
    *out_buf += out_n;
    *out_left -= out_n;
  }
  return UccErrno(rc);
}

// The mirror of _uconv_from_ucs, with in_left in bytes and out_left in units.
int _uconv_to_ucs(_UconvObject* obj, const uint8_t** in_buf, size_t* in_left, XQUniChar** out_buf,
                  size_t* out_left, size_t* subs) {
  if (obj == nullptr || obj->ch == nullptr || in_buf == nullptr || *in_buf == nullptr ||
      in_left == nullptr || out_left == nullptr || subs == nullptr ||
      (*out_left != 0 && (out_buf == nullptr || *out_buf == nullptr))) {
    return EBADF;
  }
  size_t in_n = *in_left, out_n = *out_left;
  const bool size_only = out_n == 0;
  const int rc = UCCM2U(obj->ch, *in_buf, &in_n,
                        size_only ? nullptr : reinterpret_cast<uint8_t*>(*out_buf), &out_n, subs);
  if (size_only) {
    *out_left = out_n;
  } else {
    *in_buf += in_n;
    *in_left -= in_n;
    *out_buf += out_n;
    *out_left -= out_n;
  }
  return UccErrno(rc);
}

int GetState(xqiconv_t cd) { return AsUcsInstance(cd)->object.ch->state_flag; }
void SetState(xqiconv_t cd, int state) { AsUcsInstance(cd)->object.ch->state_flag = state; }

// The pattern from which _xqiconv_init copies each instance. Its exec entry is null because the
// direction is known only there.
_LC_core_xqiconv_t g_table_core = {{0x0002, 0x05B1, 0x00010000, sizeof(_LC_core_xqiconv_t)},
                                   _xqiconv_init,
                                   nullptr,
                                   _xqiconv_close,
                                   0,
                                   GetState,
                                   SetState};

// The error is kept in the instance too, because xqiconv() sets errno from xqiconv_errno after a
// failed exec.
size_t Fail(xqiconv_t cd, int err) {
  cd->xqiconv_errno = err;
  errno = err;
  return kXqiconvError;
}

// An empty name stands for UCS-2. A source name selects the direction to UCS-2 and its table;
// otherwise the target's base name does so for the way back. Only the target is split at '@':
// "ZEL-939@sub=no" opens table ZEL-939 with substitution off.
xqiconv_t _xqiconv_init(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                        const char* f_name, int mode) {
  const std::string target = t_name != nullptr ? t_name : "";
  const std::string source = f_name != nullptr ? f_name : "";
  const size_t at = target.find('@');
  const std::string base = target.substr(0, at);
  const std::string mods = at == std::string::npos ? "" : target.substr(at);
  if (source.empty() && base.empty()) {
    errno = EINVAL;
    return xqiconv_failed();
  }
  // What holds without modifiers: no mapping, substitution from UCS-2 only, and machine byte order
  // on both sides. The check functions overwrite these through the list below.
  int map = 0, sub = kSubFromUcs;
  subchar_t subchar{};
  endian_t endian{kEndianMachine, kEndianMachine};
  _m_entry_t list[] = {{"map", _chk_map, &map, nullptr, 0},
                       {"sub", _chk_sub, &sub, nullptr, 0},
                       {"subchar", _chk_subchar, &subchar, nullptr, 0},
                       {"endian", _chk_endian, &endian, nullptr, 0},
                       {nullptr, nullptr, nullptr, nullptr, 0}};
  if (__get_modifier(mods.c_str(), list) < 0) {
    errno = EINVAL;
    return xqiconv_failed();
  }
  const bool to_ucs = !source.empty();
  auto* inst = new (std::nothrow) _LC_ucs_xqiconv_rec{};
  if (inst == nullptr) {
    errno = ENOMEM;
    return xqiconv_failed();
  }
  // U+001A is the character written towards UCS-2 for an unconvertible code. A failed UCCINIT
  // holds nothing, so only the instance has to be freed.
  if (UCCINIT(pri, to_ucs ? source.c_str() : base.c_str(), map, sub, mode & 0xFF, 0x001A, &subchar,
              &inst->object.ch) != 0) {
    delete inst;
    return xqiconv_failed();
  }
  // A copy, so that exec and xqiconv_errno belong to this instance alone. The caller's handle is
  // the address of this core, from which AsUcsInstance finds the instance again.
  inst->object.core = *core;
  inst->object.core.exec = to_ucs ? _xqiconv_to_ucs : _xqiconv_from_ucs;
  inst->object.core.xqiconv_errno = 0;
  inst->object.uconv_from_ucs = _uconv_from_ucs;
  inst->object.uconv_to_ucs = _uconv_to_ucs;
  inst->endian = endian;
  return &inst->object.core;
}

size_t _xqiconv_from_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                         size_t* out_left) {
  _LC_ucs_xqiconv_t* inst = AsUcsInstance(cd);
  _uc_ch_t* ch = inst->object.ch;
  if (ch == nullptr) return Fail(cd, EBADF);
  // A null input asks for a reset. Towards the code page this may write a shift-in byte, so it can
  // fail for lack of room.
  if (in_buf == nullptr || *in_buf == nullptr) {
    if (resetState(ch, out_buf, out_left, 1) != 0) return Fail(cd, errno);
    return 0;
  }
  if (in_left == nullptr || out_buf == nullptr || out_left == nullptr) return Fail(cd, EBADF);
  size_t units = *in_left / 2;
  if (units == 0) {
    if (*in_left != 0) return Fail(cd, EINVAL);
    return 0;
  }
  // Must be caught here: UCCU2M takes an output size of 0 as a question for the size and would
  // report bytes it never wrote, which the pointer updates below would then count.
  if (*out_left == 0) return Fail(cd, E2BIG);
  const auto* src = reinterpret_cast<const uint8_t*>(*in_buf);
  std::vector<uint8_t> swapped;
  // The caller's input is const, so the swap goes into a copy.
  if (inst->endian.source == kEndianSwapped) {
    try {
      swapped.resize(units * 2);
    } catch (const std::bad_alloc&) {
      return Fail(cd, ENOMEM);
    }
    _b_swap(swapped.data(), src, units * 2);
    src = swapped.data();
  }
  size_t written = *out_left, subs = 0;
  const int rc = UCCU2M(ch, src, &units, reinterpret_cast<uint8_t*>(*out_buf), &written, &subs);
  // Saved at once, before later calls can change errno.
  const int err = errno;
  *in_buf += units * 2;
  *in_left -= units * 2;
  *out_buf += written;
  *out_left -= written;
  // The pointers and counts have already moved past what was converted, so after E2BIG the caller
  // can go on from there with more room.
  if (rc != kUccOk) return Fail(cd, err);
  // With 5 bytes, two units are converted first and the last byte stays in the input.
  if (*in_left != 0) return Fail(cd, EINVAL);  // an odd byte: half a unit
  return subs;
}

size_t _xqiconv_to_ucs(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                       size_t* out_left) {
  _LC_ucs_xqiconv_t* inst = AsUcsInstance(cd);
  _uc_ch_t* ch = inst->object.ch;
  if (ch == nullptr) return Fail(cd, EBADF);
  if (in_buf == nullptr || *in_buf == nullptr) {
    // The 0 resets the shift state without writing anything, as UCS-2 has no shift bytes.
    if (resetState(ch, out_buf, out_left, 0) != 0) return Fail(cd, errno);
    return 0;
  }
  if (in_left == nullptr || out_buf == nullptr || out_left == nullptr) return Fail(cd, EBADF);
  if (*in_left == 0) return 0;
  // Room for half a unit is not used: 5 bytes hold 2 units. A single byte gives 0, which must not
  // reach UCCM2U, where it would ask for the size.
  size_t units = *out_left / 2;
  if (units == 0) return Fail(cd, E2BIG);
  size_t consumed = *in_left, subs = 0;
  auto* out = reinterpret_cast<uint8_t*>(*out_buf);
  const int rc =
      UCCM2U(ch, reinterpret_cast<const uint8_t*>(*in_buf), &consumed, out, &units, &subs);
  const int err = errno;
  // Swapped in place and only over the units written, also when the conversion stopped early.
  if (inst->endian.target == kEndianSwapped) _b_swap(out, out, units * 2);
  *in_buf += consumed;
  *in_left -= consumed;
  *out_buf += units * 2;
  *out_left -= units * 2;
  if (rc != kUccOk) return Fail(cd, err);
  return subs;
}

int _xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd) {
  _LC_ucs_xqiconv_t* inst = AsUcsInstance(cd);
  if (inst->object.ch == nullptr) {
    errno = EBADF;
    return -1;
  }
  // The instance is freed whatever UCCTERM answers, so the handle must not be used again even
  // after -1.
  const int rc = UCCTERM(pri, inst->object.ch);
  delete inst;
  return rc == 0 ? 0 : -1;
}

}  // namespace

// One word sets both sides; "big:little" sets the source to big and the target to little. "little"
// and "system" both leave the bytes as they are.
int _chk_endian(const char* value, void* p_arg) {
  auto* out = static_cast<endian_t*>(p_arg);
  const char* colon = std::strchr(value, ':');
  const size_t first_len =
      colon != nullptr ? static_cast<size_t>(colon - value) : std::strlen(value);
  // The first part may be shortened ("b", "lit"); the second must be spelt out.
  const _m_value_t* first = nullptr;
  for (const _m_value_t& v : kEndianValues) {
    if (std::strncmp(v.name, value, first_len) == 0) {
      first = &v;
      break;
    }
  }
  if (first == nullptr) return -1;
  if (colon == nullptr) {
    out->source = out->target = static_cast<uint16_t>(first->value);
    return 0;
  }
  // Nothing is stored until the second part matches too, so a refused value leaves p_arg
  // unchanged.
  for (const _m_value_t& v : kEndianValues) {
    if (std::strcmp(v.name, colon + 1) == 0) {
      out->source = static_cast<uint16_t>(first->value);
      out->target = static_cast<uint16_t>(v.value);
      return 0;
    }
  }
  return -1;
}

// Both bytes are read before either is written, so target and source may be the same buffer. The
// bytes 00 41 become 41 00; an odd last byte is not copied.
void _b_swap(uint8_t* target, const uint8_t* source, size_t len) {
  for (size_t i = 0; i + 1 < len; i += 2) {
    const uint8_t a = source[i], b = source[i + 1];
    target[i] = b;
    target[i + 1] = a;
  }
}

// The answer is a shared static object, which the caller must not free.
_LC_core_xqiconv_t* VekICONV_instantiate() { return &g_table_core; }
