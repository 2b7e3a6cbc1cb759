// Converting with a handle: each step through its converter module, layout object, a plain
// copy or the fallback; two steps through a temporary buffer; buffers that grow.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "iconv_engine.h"
#include "layout_step.h"
#include "vekiconv.h"
#include "xqiconv.h"

namespace {

constexpr ArcUniCode kLeftToRightMark = 0x200E;

// No conversion of this system writes more than 32 bytes for one input byte (a multi-byte
// code of a 30-byte stem and two bytes, for one single-byte character); a buffer that has
// grown to twice that and still overflows will not be enough at any size.
constexpr size_t kMaxGrowthFactor = 64;
constexpr size_t kMaxGrowthSlack = 64;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<void, FreeDeleter>;

ArcIconvRC ResultOfErrno(int err) {
  switch (err) {
    case 0:
      return ARCICONV_OKAY;
    case E2BIG:
      return ARCICONV_OUTPUT_OVERFLOW;
    case EINVAL:
      return ARCICONV_INPUT_TRUNCATED;
    case EILSEQ:
      return ARCICONV_UNUSABLE_CHAR;
    default:
      return ARCICONV_FAILED;
  }
}

// UCS-2 input without its left-to-right marks, copied only when there is one to drop (the
// caller's buffer is left alone: it may be converted again, by a retry or a second handle).
// An odd last byte stays, for the converter to report.
std::span<const uint8_t> WithoutLeftToRightMarks(std::span<const uint8_t> in,
                                                 std::vector<uint8_t>& copy) {
  auto unit_at = [&](size_t i) {
    ArcUniCode u;
    std::memcpy(&u, in.data() + i, sizeof u);
    return u;
  };
  size_t units = in.size() / 2;
  bool any = false;
  for (size_t i = 0; i < units && !any; ++i) any = unit_at(2 * i) == kLeftToRightMark;
  if (!any) return in;
  copy.clear();
  copy.reserve(in.size());
  for (size_t i = 0; i < units; ++i) {
    if (unit_at(2 * i) == kLeftToRightMark) continue;
    std::span<const uint8_t> unit = in.subspan(2 * i, 2);
    copy.insert(copy.end(), unit.begin(), unit.end());
  }
  if (in.size() % 2 != 0) copy.push_back(in.back());
  return copy;
}

// A whole text through a converter module: it starts in the initial shift state and ends
// with the closing shift-in that a text left in the double-byte state needs.
ArcIconvRC ConvertWithModule(xqiconv_t fd, std::span<const uint8_t> in, void* out,
                             size_t* out_size) {
  const size_t capacity = *out_size;
  auto* in_ptr = reinterpret_cast<const char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = static_cast<char*>(out);
  size_t out_left = capacity;
  errno = 0;
  xqiconv(fd, nullptr, nullptr, nullptr, nullptr);
  size_t r = xqiconv(fd, &in_ptr, &in_left, &out_ptr, &out_left);
  if (r != kXqiconvError) r = xqiconv(fd, nullptr, nullptr, &out_ptr, &out_left);
  int err = r == kXqiconvError ? errno : 0;
  *out_size = capacity - out_left;
  if (r == kXqiconvError && err == 0) return ARCICONV_FAILED;
  return ResultOfErrno(err);
}

ArcIconvRC ConvertWithLayout(const ArcIconvHandle& step, const ArcIconvHandlePri& p,
                             std::span<const uint8_t> in, void* out, size_t* out_size) {
  errno = 0;
  int r;
  if (ArcICONV_IsUNICODE(step.in_cp)) {
    std::vector<ArcUniCode> units(in.size() / 2);
    std::memcpy(units.data(), in.data(), units.size() * sizeof(ArcUniCode));
    r = vek::iconv::LayoutTransformWide(p.layoutObj, units.data(), units.size(), out, out_size);
  } else if (ArcICONV_IsUNICODE(step.out_cp)) {
    // The transform counts UCS-2 output in characters.
    *out_size /= 2;
    r = vek::iconv::LayoutTransform(p.layoutObj, reinterpret_cast<const char*>(in.data()),
                                    in.size(), out, out_size);
    *out_size *= 2;
  } else {
    r = vek::iconv::LayoutTransform(p.layoutObj, reinterpret_cast<const char*>(in.data()),
                                    in.size(), out, out_size);
  }
  int err = errno;
  if (r != 0 && err == 0) return ARCICONV_FAILED;
  return ResultOfErrno(err);
}

// The first buffer size of a step: what the text usually needs, so that most conversions
// succeed without a retry.
size_t FirstSize(const ArcIconvHandle* step, size_t in_size) {
  if (step == nullptr) return in_size;
  ArcIconvCP in_cp = step->in_cp;
  ArcIconvCP out_cp = step->out_cp;
  if (ArcICONV_IsUNICODE(out_cp) || ArcICONV_IsUTF8(out_cp))
    return ArcICONV_IsBIDI(in_cp) ? 8 * in_size : 2 * in_size;
  if (ArcICONV_IsUNICODE(in_cp) && (!ArcICONV_IsMBCS(out_cp) || ArcICONV_IsBIDI(out_cp)))
    return in_size / 2;
  return in_size;
}

size_t GrowthLimit(size_t in_size) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  if (in_size > (kMax - kMaxGrowthSlack) / kMaxGrowthFactor) return kMax;
  return kMaxGrowthFactor * in_size + kMaxGrowthSlack;
}

}  // namespace

ArcIconvRC ArcICONVP_Convert(ArcIconvHandle* step, const void* in, size_t in_size, void* out,
                             size_t* out_size) {
  if (in_size == 0) {
    *out_size = 0;
    return ARCICONV_OKAY;
  }
  if (step == nullptr) {
    if (*out_size < in_size) {
      *out_size = 0;  // nothing is written
      return ARCICONV_OUTPUT_OVERFLOW;
    }
    std::memcpy(out, in, in_size);
    *out_size = in_size;
    return ARCICONV_OKAY;
  }
  std::span<const uint8_t> input(static_cast<const uint8_t*>(in), in_size);
  try {
    std::vector<uint8_t> filtered;
    if (ArcICONV_IsUNICODE(step->in_cp)) input = WithoutLeftToRightMarks(input, filtered);
    if (input.empty()) {  // nothing but left-to-right marks
      *out_size = 0;
      return ARCICONV_OKAY;
    }
    auto* p = static_cast<ArcIconvHandlePri*>(step->pri);
    if (p == nullptr) {
      ArcIconvRC rc = ArcICONVP_Fallback(*step, input.data(), input.size(),
                                         static_cast<uint8_t*>(out), out_size);
      if (rc != ARCICONV_OKAY) *out_size = 0;  // the fallback writes all or nothing
      return rc;
    }
    if (p->use_bidi_transform != 0) return ConvertWithLayout(*step, *p, input, out, out_size);
    return ConvertWithModule(p->xq_fd, input, out, out_size);
  } catch (const std::bad_alloc&) {
    return ARCICONV_MEMORY;
  }
}

ArcIconvRC ArcICONVP_ConvertAndAlloc(ArcIconvHandle* step, const void* in, size_t in_size,
                                     void** out, size_t* out_size) {
  const size_t limit = GrowthLimit(in_size);
  const size_t growth = in_size + (in_size % 2);
  size_t size = FirstSize(step, in_size);
  for (;;) {
    MallocBuffer buf(std::malloc(std::max<size_t>(size, 1)));
    if (!buf) return ARCICONV_MEMORY;
    size_t written = size;
    ArcIconvRC rc = ArcICONVP_Convert(step, in, in_size, buf.get(), &written);
    if (rc == ARCICONV_OKAY) {
      if (written != 0 && written < size) {
        if (void* shrunk = std::realloc(buf.get(), written); shrunk != nullptr) {
          (void)buf.release();  // realloc has taken it over
          buf.reset(shrunk);
        }
      }
      *out = buf.release();
      *out_size = written;
      return ARCICONV_OKAY;
    }
    if (rc != ARCICONV_OUTPUT_OVERFLOW) return rc;
    // A conversion that keeps overflowing (each retry re-converts the whole text) stops at
    // a bound instead of growing until memory runs out.
    if (size >= limit || growth == 0) return ARCICONV_OUTPUT_OVERFLOW;
    size = size > limit - growth ? limit : size + growth;
  }
}

ArcIconvRC ArcICONV_Convert(ArcIconvHandle* hndl, const void* in, size_t in_size, void* out,
                            size_t* out_size) {
  if (in_size == 0) {
    if (out_size != nullptr) *out_size = 0;
    return ARCICONV_OKAY;
  }
  if (hndl == nullptr || in == nullptr || out_size == nullptr) return ARCICONV_FAILED;
  if (out == nullptr && *out_size != 0) return ARCICONV_FAILED;
  auto* h2 = static_cast<ArcIconvHandle2*>(hndl->pri);
  if (h2->single != 0) return ArcICONVP_Convert(h2->h1, in, in_size, out, out_size);

  void* tmp = nullptr;
  size_t tmp_size = 0;
  if (ArcIconvRC rc = ArcICONVP_ConvertAndAlloc(h2->h1, in, in_size, &tmp, &tmp_size); rc != 0)
    return rc;
  MallocBuffer owner(tmp);
  return ArcICONVP_Convert(h2->h2, tmp, tmp_size, out, out_size);
}

ArcIconvRC ArcICONV_ConvertAndAlloc(ArcIconvHandle* hndl, const void* in, size_t in_size,
                                    void** out, size_t* out_size) {
  if (hndl == nullptr || out == nullptr || out_size == nullptr) return ARCICONV_FAILED;
  if (in == nullptr && in_size != 0) return ARCICONV_FAILED;
  auto* h2 = static_cast<ArcIconvHandle2*>(hndl->pri);
  if (h2->single != 0) return ArcICONVP_ConvertAndAlloc(h2->h1, in, in_size, out, out_size);

  void* tmp = nullptr;
  size_t tmp_size = 0;
  if (ArcIconvRC rc = ArcICONVP_ConvertAndAlloc(h2->h1, in, in_size, &tmp, &tmp_size); rc != 0)
    return rc;
  MallocBuffer owner(tmp);
  return ArcICONVP_ConvertAndAlloc(h2->h2, tmp, tmp_size, out, out_size);
}

ArcIconvRC ArcICONV_BIDIFindString(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   const void* in, size_t in_size, void* out, size_t* out_size) {
  constexpr int kFindStringOrientation = 1;
  ArcIconvHandle* hndl = nullptr;
  ArcIconvRC rc =
      ArcICONVP_InitWithParms(startup_hndl, in_cp, in_cp, 'N', kFindStringOrientation, &hndl);
  if (rc != ARCICONV_OKAY) return rc;
  rc = ArcICONV_Convert(hndl, in, in_size, out, out_size);
  ArcIconvRC rc_term = ArcICONV_Term(hndl);
  return rc != ARCICONV_OKAY ? rc : rc_term;
}

ArcIconvRC ArcICONV_BIDICopyInit(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                 ArcIconvHandle** hndl) {
  constexpr int kCopyOrientation = 2;
  return ArcICONVP_InitWithParms(startup_hndl, in_cp, in_cp, 'N', kCopyOrientation, hndl);
}

ArcIconvRC ArcICONV_BIDICopyTerm(ArcIconvStartupHandle /*startup_hndl*/, ArcIconvHandle* hndl) {
  return ArcICONV_Term(hndl);
}
