// The eight conversion workers, one per table class and direction, and the two entry points
// that dispatch to them. Each character costs a fixed number of table steps: two from UCS-2
// (row offset, then the entry), one towards UCS-2, or a short trie walk in multi-byte
// tables. The tables were checked when loaded, so the workers index them directly.
//
// Every stop leaves the counts at the character where it happened, so converting the rest
// later continues exactly there. A shift byte whose rendered spaces do not fit is not
// consumed either, so no space is lost on such a stop.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ucc.h"
#include "uctable.h"
#include "utf8_codec.h"

namespace {

using vek::iconv::kNoCode;
using vek::iconv::kShiftIn;
using vek::iconv::kShiftOut;
using vek::iconv::Le16;

inline uint16_t LoadUnit(const uint8_t* p) {
  uint16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}
inline void StoreUnit(uint8_t* p, uint16_t u) { std::memcpy(p, &u, sizeof u); }

int Finish(int rc) {
  if (rc != kUccOk) errno = UccErrno(rc);
  return rc;
}

// The parts of a loaded table the workers read.
struct Table {
  explicit Table(const _uc_ch_t* ch) : t(ch->uc_table->table.data()) {}
  // The row from UCS-2 of the unit's high byte.
  const uint8_t* U2MRow(uint16_t u) const {
    return t + static_cast<size_t>(Le16(t + vek::iconv::kOffU2M + 2 * (u >> 8))) * 4;
  }
  // The row towards UCS-2 located by entry `b` of the second table.
  const uint8_t* M2URow(unsigned b) const {
    return t + static_cast<size_t>(Le16(t + vek::iconv::kOffM2U + 2 * b)) * 4;
  }
  uint16_t M2UEntry(unsigned b) const { return Le16(t + vek::iconv::kOffM2U + 2 * b); }
  uint16_t CodeLen(unsigned b) const { return Le16(t + vek::iconv::kOffCodeLen + 2 * b); }
  const uint8_t* t;
};

// A two-byte entry of a double-byte or stateful row: the output bytes in order.
inline uint16_t DbcsEntry(const uint8_t* row, unsigned l) {
  return static_cast<uint16_t>((row[2 * l] << 8) | row[2 * l + 1]);
}

// The substitution code of a double-byte or stateful handle: one byte or a two-byte code.
inline uint16_t SubCode(const _uc_ch_t* ch) {
  return ch->subchar_len >= 2 ? static_cast<uint16_t>((ch->subchar[0] << 8) | ch->subchar[1])
                              : ch->subchar[0];
}

inline bool SubFromUcs(const _uc_ch_t* ch) {
  return (ch->sub & kSubFromUcs) != 0 && ch->subchar_len > 0;
}

// Writes the unit for an unconvertible code towards UCS-2, or stops.
inline bool SubToUcs(const _uc_ch_t* ch, uint16_t* u) {
  if ((ch->sub & kSubToUcs) == 0) return false;
  *u = ch->sub_uni;
  return true;
}

struct Run {
  size_t i = 0;  // input consumed
  size_t o = 0;  // output written
  size_t subs = 0;
  int rc = kUccOk;
};

// Writes one unit towards UCS-2, substituting for an unconvertible code where the handle
// allows it; false, with the run's code set, when the run stops at this code.
inline bool PutUnit(const _uc_ch_t* ch, uint16_t u, uint8_t* out, size_t cap, Run& r) {
  bool substituted = false;
  if (u == kNoCode) {
    if (!SubToUcs(ch, &u)) {
      r.rc = kUccIllegal;
      return false;
    }
    substituted = true;
  }
  if (r.o == cap) {
    r.rc = kUccFull;
    return false;
  }
  StoreUnit(out + 2 * r.o++, u);
  r.subs += substituted;
  return true;
}

int Done(const Run& r, size_t* in_size, size_t* out_size, size_t* subs) {
  *in_size = r.i;
  *out_size = r.o;
  *subs = r.subs;
  return Finish(r.rc);
}

int _U2M_sbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const uint8_t undef_char = tab.t[vek::iconv::kOffSbcsUndefChar];
  const uint16_t undef_uni = Le16(tab.t + vek::iconv::kOffSbcsUndefUni);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  for (; r.i < n; ++r.i) {
    const uint16_t u = LoadUnit(in + 2 * r.i);
    uint8_t b = tab.U2MRow(u)[u & 0xFF];
    bool substituted = false;
    if (b == undef_char && u != undef_uni) {
      if (!SubFromUcs(ch)) {
        r.rc = kUccIllegal;
        break;
      }
      b = ch->subchar[0];
      substituted = true;
    }
    if (r.o == cap) {
      r.rc = kUccFull;
      break;
    }
    out[r.o++] = b;
    r.subs += substituted;
  }
  return Done(r, in_size, out_size, subs);
}

int _M2U_sbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const uint8_t* m2u = tab.t + vek::iconv::kOffM2U;
  const size_t n = *in_size, cap = *out_size;
  Run r;
  for (; r.i < n; ++r.i) {
    const uint16_t u = Le16(m2u + 2 * in[r.i]);
    if (!PutUnit(ch, u, out, cap, r)) break;
  }
  return Done(r, in_size, out_size, subs);
}

int _U2M_dbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  for (; r.i < n; ++r.i) {
    const uint16_t u = LoadUnit(in + 2 * r.i);
    uint16_t e;
    bool substituted = false;
    if (ch->map == 1 && u < 0x80) {
      e = u;
    } else {
      e = DbcsEntry(tab.U2MRow(u), u & 0xFF);
      if (e == kNoCode) {
        if (!SubFromUcs(ch)) {
          r.rc = kUccIllegal;
          break;
        }
        e = SubCode(ch);
        substituted = true;
      }
    }
    const size_t need = e >= 256 ? 2 : 1;
    if (cap - r.o < need) {
      r.rc = kUccFull;
      break;
    }
    if (need == 2) out[r.o++] = static_cast<uint8_t>(e >> 8);
    out[r.o++] = static_cast<uint8_t>(e);
    r.subs += substituted;
  }
  return Done(r, in_size, out_size, subs);
}

int _M2U_dbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const uint8_t* single = tab.M2URow(0);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  while (r.i < n) {
    const uint8_t b = in[r.i];
    uint16_t u;
    size_t len = 1;
    if (tab.CodeLen(b) == 1) {
      u = (ch->map == 1 && b < 0x80) ? b : Le16(single + 2 * b);
    } else {
      if (r.i + 1 >= n) {
        r.rc = kUccTruncated;
        break;
      }
      u = Le16(tab.M2URow(b) + 2 * in[r.i + 1]);
      len = 2;
    }
    if (!PutUnit(ch, u, out, cap, r)) break;
    r.i += len;
  }
  return Done(r, in_size, out_size, subs);
}

int _U2M_mbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  for (; r.i < n; ++r.i) {
    const uint16_t u = LoadUnit(in + 2 * r.i);
    uint8_t code[vek::iconv::kMaxCodeLen];
    size_t len = 0;
    bool substituted = false;
    if (ch->map == 1 && u < 0x80) {
      code[len++] = static_cast<uint8_t>(u);
    } else {
      const uint8_t* entry = tab.U2MRow(u) + 4 * (u & 0xFF);
      const uint16_t stem_index = Le16(entry);
      const uint16_t value = Le16(entry + 2);
      if (value < 256) {
        code[len++] = static_cast<uint8_t>(value);
      } else if (stem_index != kNoCode) {
        const uint8_t* stem = tab.t + vek::iconv::kOffStems + vek::iconv::kStemSize * stem_index;
        const size_t stem_len = Le16(stem + vek::iconv::kStemBytes);
        std::memcpy(code, stem, stem_len);
        len = stem_len;
        code[len++] = static_cast<uint8_t>(value >> 8);
        code[len++] = static_cast<uint8_t>(value);
      } else {
        if (!SubFromUcs(ch)) {
          r.rc = kUccIllegal;
          break;
        }
        len = static_cast<size_t>(ch->subchar_len);
        std::memcpy(code, ch->subchar, len);
        substituted = true;
      }
    }
    if (cap - r.o < len) {
      r.rc = kUccFull;
      break;
    }
    std::memcpy(out + r.o, code, len);
    r.o += len;
    r.subs += substituted;
  }
  return Done(r, in_size, out_size, subs);
}

int _M2U_mbcs(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out, size_t* out_size,
              size_t* subs) {
  const Table tab(ch);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  while (r.i < n) {
    const uint8_t b = in[r.i];
    const uint16_t len = tab.CodeLen(b);
    if (len == kNoCode) {  // not a first byte: never substituted
      r.rc = kUccIllegal;
      break;
    }
    if (n - r.i < len) {
      r.rc = kUccTruncated;
      break;
    }
    uint16_t u;
    if (len == 1) {
      u = (ch->map == 1 && b < 0x80) ? b : tab.M2UEntry(b);
    } else {
      const uint8_t* row = tab.M2URow(b);
      u = kNoCode;
      for (size_t k = 1; k < len; ++k) {
        const unsigned c = in[r.i + k];
        const unsigned n_slots = Le16(row), l_value = Le16(row + 2);
        if (c < l_value || c - l_value >= n_slots) {
          u = kNoCode;
          break;
        }
        u = Le16(row + 4 + 2 * (c - l_value));
        if (u == kNoCode) break;
        if (k + 1 < len) row = tab.t + static_cast<size_t>(u) * 4;
      }
    }
    if (!PutUnit(ch, u, out, cap, r)) break;
    r.i += len;
  }
  return Done(r, in_size, out_size, subs);
}

int _U2M_ebcdic_stateful(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out,
                         size_t* out_size, size_t* subs) {
  const Table tab(ch);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  for (; r.i < n; ++r.i) {
    const uint16_t u = LoadUnit(in + 2 * r.i);
    uint16_t e = DbcsEntry(tab.U2MRow(u), u & 0xFF);
    bool substituted = false;
    if (e == kNoCode) {
      if (!SubFromUcs(ch)) {
        r.rc = kUccIllegal;
        break;
      }
      e = SubCode(ch);
      substituted = true;
    }
    const bool dbcs = e >= 256;
    const bool shift = dbcs != (ch->state_flag == 1);
    const size_t need = (dbcs ? 2 : 1) + (shift ? 1 : 0);
    if (cap - r.o < need) {
      r.rc = kUccFull;
      break;
    }
    if (shift) {
      out[r.o++] = dbcs ? kShiftOut : kShiftIn;
      ch->state_flag = dbcs ? 1 : 0;
    }
    if (dbcs) out[r.o++] = static_cast<uint8_t>(e >> 8);
    out[r.o++] = static_cast<uint8_t>(e);
    r.subs += substituted;
  }
  return Done(r, in_size, out_size, subs);
}

int _M2U_ebcdic_stateful(_uc_ch_t* ch, const uint8_t* in, size_t* in_size, uint8_t* out,
                         size_t* out_size, size_t* subs) {
  const Table tab(ch);
  const uint8_t* single = tab.M2URow(0);
  const size_t n = *in_size, cap = *out_size;
  Run r;
  while (r.i < n) {
    const uint8_t b = in[r.i];
    const bool in_dbcs = ch->state_flag == 1;
    if (b == kShiftOut || b == kShiftIn) {
      // A shift into the state already in force is not a valid code.
      if ((b == kShiftOut) == in_dbcs) {
        r.rc = kUccIllegal;
        break;
      }
      size_t spaces = 0;
      if (ch->mode == '1') spaces = 1;
      if (ch->mode == '3' && b == kShiftIn) spaces = 2;
      if (cap - r.o < spaces) {
        r.rc = kUccFull;
        break;
      }
      for (size_t k = 0; k < spaces; ++k) StoreUnit(out + 2 * r.o++, 0x0020);
      ch->state_flag = b == kShiftOut ? 1 : 0;
      ++r.i;
      continue;
    }
    uint16_t u;
    size_t len = 1;
    if (!in_dbcs) {
      u = Le16(single + 2 * b);
    } else {
      if (r.i + 1 >= n) {
        r.rc = kUccTruncated;
        break;
      }
      // Entry 0 locates the single-byte row, so no double-byte code starts with 0x00.
      u = b == 0 ? kNoCode : Le16(tab.M2URow(b) + 2 * in[r.i + 1]);
      len = 2;
    }
    if (!PutUnit(ch, u, out, cap, r)) break;
    r.i += len;
  }
  return Done(r, in_size, out_size, subs);
}

using Worker = int (*)(_uc_ch_t*, const uint8_t*, size_t*, uint8_t*, size_t*, size_t*);

// An output size of 0 asks for the size only: the worker runs over the input into scratch
// space, piece by piece, and the shift state is put back afterwards, so that the real
// conversion that follows starts where this one did. `in_unit` is the bytes of one input
// count (2 from UCS-2, 1 towards it), `out_count` the scratch space in output counts.
int SizeOnly(Worker worker, _uc_ch_t* ch, const uint8_t* in_buf, size_t in_unit, size_t* in_size,
             size_t out_count, size_t* out_size, size_t* subs) {
  uint8_t scratch[256];
  const int state = ch->state_flag;
  const size_t n = *in_size;
  size_t done = 0, needed = 0, total_subs = 0;
  int rc = kUccOk;
  while (done < n) {
    size_t in_n = n - done, out_n = out_count, s = 0;
    rc = worker(ch, in_buf + done * in_unit, &in_n, scratch, &out_n, &s);
    done += in_n;
    needed += out_n;
    total_subs += s;
    // Scratch space always holds a character; a stop without progress is not "full".
    if (rc != kUccFull || in_n == 0) break;
    rc = kUccOk;
  }
  ch->state_flag = state;
  *in_size = done;
  *out_size = needed;
  *subs = total_subs;
  return rc;
}

int Dispatch(const Worker (&workers)[4], size_t in_unit, size_t out_unit, _uc_ch_t* ch,
             const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf, size_t* out_size,
             size_t* subs) {
  if (ch == nullptr || ch->uc_table == nullptr || in_buf == nullptr || in_size == nullptr ||
      out_size == nullptr || subs == nullptr || ch->uconv_class < 1 || ch->uconv_class > 4) {
    return Finish(kUccBadArgs);
  }
  *subs = 0;
  const Worker worker = workers[ch->uconv_class - 1];
  if (*out_size == 0)
    return Finish(SizeOnly(worker, ch, in_buf, in_unit, in_size, 256 / out_unit, out_size, subs));
  if (out_buf == nullptr) return Finish(kUccBadArgs);
  return worker(ch, in_buf, in_size, out_buf, out_size, subs);
}

constexpr Worker kU2M[4] = {_U2M_sbcs, _U2M_dbcs, _U2M_mbcs, _U2M_ebcdic_stateful};
constexpr Worker kM2U[4] = {_M2U_sbcs, _M2U_dbcs, _M2U_mbcs, _M2U_ebcdic_stateful};

}  // namespace

int UCCU2M(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf, size_t* out_size,
           size_t* subs) {
  return Dispatch(kU2M, 2, 1, ch, in_buf, in_size, out_buf, out_size, subs);
}

int UCCM2U(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf, size_t* out_size,
           size_t* subs) {
  return Dispatch(kM2U, 1, 2, ch, in_buf, in_size, out_buf, out_size, subs);
}

int UCCUTF8ToSbcs(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf,
                  size_t* out_size, size_t* subs) {
  if (ch == nullptr || ch->uc_table == nullptr || ch->uconv_class != vek::iconv::kClassSbcs ||
      in_buf == nullptr || in_size == nullptr || out_size == nullptr || subs == nullptr ||
      (*out_size != 0 && out_buf == nullptr)) {
    return Finish(kUccBadArgs);
  }
  const Table tab(ch);
  const uint8_t undef_char = tab.t[vek::iconv::kOffSbcsUndefChar];
  const uint16_t undef_uni = Le16(tab.t + vek::iconv::kOffSbcsUndefUni);
  const uint8_t* const ascii_row = tab.U2MRow(0);
  const bool substitute = SubFromUcs(ch);
  const uint8_t subchar = ch->subchar[0];
  // The byte of unit `u`, the substitution byte, or false when the run stops at it.
  auto byte_of = [&](uint16_t u, uint8_t* b, size_t* substituted) {
    *b = tab.U2MRow(u)[u & 0xFF];
    if (*b != undef_char || u == undef_uni) return true;
    if (!substitute) return false;
    *b = subchar;
    ++*substituted;
    return true;
  };
  const size_t n = *in_size, cap = *out_size;
  Run r;
  while (r.i < n) {
    // Most text: a run of one byte in, one table step, one byte out, as long as both the
    // input and the output last.
    const size_t run = std::min(n - r.i, cap - r.o);
    size_t k = 0;
    for (; k < run; ++k) {
      const uint8_t first = in_buf[r.i + k];
      const uint8_t b = ascii_row[first];
      if (first >= 0x80 || (b == undef_char && first != undef_uni)) break;
      out_buf[r.o + k] = b;
    }
    r.i += k;
    r.o += k;
    if (r.i == n) break;
    const uint8_t first = in_buf[r.i];
    if (first < 0x80) {  // one without a byte of its own, or no room left
      uint8_t b = ascii_row[first];
      size_t substituted = 0;
      if (b == undef_char && first != undef_uni && !byte_of(first, &b, &substituted)) {
        r.rc = kUccIllegal;
        break;
      }
      if (r.o == cap) {
        r.rc = kUccFull;
        break;
      }
      out_buf[r.o++] = b;
      r.subs += substituted;
      ++r.i;
      continue;
    }
    uint32_t c;
    size_t len;
    if (const int err = vek::iconv::ReadUtf8(in_buf + r.i, n - r.i, &c, &len); err != 0) {
      r.rc = err == EINVAL ? kUccTruncated : kUccIllegal;
      break;
    }
    uint8_t bytes[2];
    size_t count = 1, substituted = 0;
    bool ok;
    if (c < vek::iconv::kFourByteMin) {
      ok = byte_of(static_cast<uint16_t>(c), &bytes[0], &substituted);
    } else {
      count = 2;
      const uint32_t v = c - vek::iconv::kFourByteMin;
      ok = byte_of(static_cast<uint16_t>(0xD800 + (v >> 10)), &bytes[0], &substituted) &&
           byte_of(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)), &bytes[1], &substituted);
    }
    if (!ok) {
      r.rc = kUccIllegal;
      break;
    }
    if (cap - r.o < count) {
      r.rc = kUccFull;
      break;
    }
    for (size_t k = 0; k < count; ++k) out_buf[r.o++] = bytes[k];
    r.subs += substituted;
    r.i += len;
  }
  return Done(r, in_size, out_size, subs);
}

int resetState(_uc_ch_t* ch, char** out_buf, size_t* out_left, int to_ebc) {
  if (ch == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (ch->uconv_class != vek::iconv::kClassEbcdicStateful || ch->state_flag == 0) return 0;
  ch->state_flag = 0;
  if (to_ebc == 1 && out_buf != nullptr && *out_buf != nullptr && out_left != nullptr) {
    if (*out_left == 0) {
      errno = E2BIG;
      return -1;
    }
    **out_buf = static_cast<char>(kShiftIn);
    ++*out_buf;
    --*out_left;
  }
  return 0;
}
