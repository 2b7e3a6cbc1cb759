// Opening and closing conversion handles: the direct step, else two steps through a pivot
// (UCS-2, or UTF-8 beside UCS-2), each step a converter module, a bidirectional layout
// step, a plain copy, or the built-in fallback.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "iconv_engine.h"
#include "layout_step.h"
#include "vekiconv.h"
#include "xqiconv.h"

namespace {

// A public handle and its two steps share one allocation, as do a step and its private
// part; the handle is the first member, so the block is found from the handle pointer.
struct PublicBlock {
  ArcIconvHandle h;
  ArcIconvHandle2 h2;
};
struct StepBlock {
  ArcIconvHandle h;
  ArcIconvHandlePri p;
};
static_assert(std::is_standard_layout_v<PublicBlock> && std::is_standard_layout_v<StepBlock>);

PublicBlock* BlockOf(ArcIconvHandle* h) { return reinterpret_cast<PublicBlock*>(h); }
StepBlock* StepOf(ArcIconvHandle* h) { return reinterpret_cast<StepBlock*>(h); }

struct StepDeleter {
  void operator()(ArcIconvHandle* h) const { delete StepOf(h); }
};
using UniqueStep = std::unique_ptr<ArcIconvHandle, StepDeleter>;

struct PublicDeleter {
  void operator()(ArcIconvHandle* h) const { delete BlockOf(h); }
};
using UniquePublic = std::unique_ptr<ArcIconvHandle, PublicDeleter>;

// The engine's result for the error number a failed layout or converter open left.
ArcIconvRC ResultOfErrno(int err) {
  switch (err) {
    case ENOMEM:
      return ARCICONV_MEMORY;
    case EINVAL:
      return ARCICONV_UNSUPPORTED_CP;
    case EMFILE:
    case ENFILE:
      return ARCICONV_NO_HANDLES;
    default:
      return ARCICONV_FAILED;
  }
}

// Fills code pages and code-set names of `h`.
ArcIconvRC Name(ArcIconvHandle* h, ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                ArcIconvCP out_cp) {
  h->in_cp = in_cp;
  h->out_cp = out_cp;
  if (ArcIconvRC rc = ArcICONV_CodePageToCodeSet(startup_hndl, in_cp, h->in_cs); rc != 0) return rc;
  return ArcICONV_CodePageToCodeSet(startup_hndl, out_cp, h->out_cs);
}

// Opens the layout object of a bidirectional step: the locale is named after the source
// page, the two Hebrew and Arabic pages of the newer numbering by their older numbers.
bool OpenLayout(ArcIconvHandlePri& p, ArcIconvCP in_cp, ArcIconvCP out_cp, int orientation) {
  unsigned n = in_cp == 5351 ? 1255 : in_cp == 5352 ? 1256 : static_cast<unsigned>(in_cp);
  char locale[32];
  std::snprintf(locale, sizeof locale, "Arabic.%u", n);
  p.layoutObj = vek::iconv::LayoutCreate(locale);
  if (p.layoutObj == nullptr) return false;
  // An output page the layout cannot write fails the step, so that the pair is served
  // through UCS-2 (the layout step to UCS-2, then a converter) rather than by a layout
  // step that would write the wrong encoding.
  if (vek::iconv::LayoutSetValues(p.layoutObj, in_cp, out_cp, orientation) != 0) {
    int err = errno;
    vek::iconv::LayoutDestroy(p.layoutObj);
    p.layoutObj = nullptr;
    errno = err;
    return false;
  }
  p.use_bidi_transform = 1;
  return true;
}

// The pivot of a pair that no step serves directly: UCS-2 between two other pages, UTF-8
// beside UCS-2. A pair of UCS-2 and UTF-8 has nothing to go through.
std::optional<ArcIconvCP> PivotOf(ArcIconvCP in_cp, ArcIconvCP out_cp) {
  if (!ArcICONV_IsUNICODE(in_cp) && !ArcICONV_IsUNICODE(out_cp)) return 13488;
  if (!ArcICONV_IsUTF8(in_cp) && !ArcICONV_IsUTF8(out_cp)) return 1208;
  return std::nullopt;
}

// Opens the two steps through `pivot`, each with a converter or layout object of its own;
// when the second cannot open, the first is closed again.
ArcIconvRC OpenThroughPivot(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP pivot,
                            ArcIconvCP out_cp, int mode, int orientation, ArcIconvHandle2& h2) {
  ArcIconvRC rc = ArcICONVP_Init(startup_hndl, in_cp, pivot, mode, orientation, false, &h2.h1);
  if (rc != ARCICONV_OKAY) return rc;
  rc = ArcICONVP_Init(startup_hndl, pivot, out_cp, mode, orientation, false, &h2.h2);
  if (rc != ARCICONV_OKAY) {
    ArcICONVP_Term(h2.h1);
    h2.h1 = nullptr;
  }
  return rc;
}

}  // namespace

namespace {

// One step; `layout` false opens the pair's converter module even for a bidirectional pair.
ArcIconvRC InitStep(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                    int mode, int orientation, bool keep_unopened, bool layout,
                    ArcIconvHandle** hndl_ptr) {
  *hndl_ptr = nullptr;
  if (startup_hndl == nullptr) return ARCICONV_FAILED;
  if (in_cp == out_cp || (ArcICONV_IsUNICODE(in_cp) && ArcICONV_IsUNICODE(out_cp)))
    return ARCICONV_OKAY;  // a copy

  StepBlock* block = new (std::nothrow) StepBlock;
  if (block == nullptr) return ARCICONV_MEMORY;
  UniqueStep step(&block->h);
  step->pri = &block->p;
  step->startup_hndl = startup_hndl;
  step->mode = static_cast<ArcIconvPrMode>(mode & 0xFF);
  if (ArcIconvRC rc = Name(step.get(), startup_hndl, in_cp, out_cp); rc != 0) return rc;

  errno = 0;
  ArcIconvHandlePri& p = block->p;
  bool opened;
  if (layout && ArcICONVP_IsBidiPair(in_cp, out_cp)) {
    opened = OpenLayout(p, in_cp, out_cp, orientation);
  } else {
    p.use_bidi_transform = 0;
    p.xq_fd = xqiconv_open(startup_hndl, step->out_cs, step->in_cs, mode & 0xFF);
    opened = p.xq_fd != xqiconv_failed() && p.xq_fd != nullptr;
    if (!opened) p.xq_fd = nullptr;
  }
  if (!opened) {
    ArcIconvRC rc = ResultOfErrno(errno);
    if (!keep_unopened) return rc;
    // Kept without a converter: its conversions use the built-in tables.
    step->pri = nullptr;
  }
  *hndl_ptr = step.release();
  return ARCICONV_OKAY;
}

}  // namespace

ArcIconvRC ArcICONVP_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                          int mode, int orientation, bool keep_unopened,
                          ArcIconvHandle** hndl_ptr) {
  return InitStep(startup_hndl, in_cp, out_cp, mode, orientation, keep_unopened, true, hndl_ptr);
}

ArcIconvRC ArcICONVP_Term(ArcIconvHandle* hndl) {
  if (hndl == nullptr) return ARCICONV_OKAY;
  UniqueStep step(hndl);
  ArcIconvRC rc = ARCICONV_OKAY;
  if (auto* p = static_cast<ArcIconvHandlePri*>(step->pri); p != nullptr) {
    if (p->use_bidi_transform != 0) {
      vek::iconv::LayoutDestroy(p->layoutObj);
    } else {
      errno = 0;
      if (xqiconv_close(step->startup_hndl, p->xq_fd) == -1) rc = ARCICONV_FAILED;
    }
  }
  return rc;
}

ArcIconvRC ArcICONVP_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   ArcIconvCP out_cp, int mode, int orientation,
                                   ArcIconvHandle** hndl_ptr) {
  if (hndl_ptr == nullptr) return ARCICONV_FAILED;
  *hndl_ptr = nullptr;
  PublicBlock* block = new (std::nothrow) PublicBlock;
  if (block == nullptr) return ARCICONV_MEMORY;
  UniquePublic hndl(&block->h);
  hndl->pri = &block->h2;
  if (ArcIconvRC rc = Name(hndl.get(), startup_hndl, in_cp, out_cp); rc != 0) return rc;

  // With VEK_IGN_ICONV_ERR set a direct step opens even without a converter, but it is
  // used only when no pivot opens either: the built-in tables know no more than ISO 8859-1,
  // while a pivot (a bidi page through UCS-2 on its way to UTF-8, for one) converts the
  // text itself.
  ArcIconvHandle2& h2 = block->h2;
  ArcIconvHandle* direct = nullptr;
  ArcIconvRC rc = ArcICONVP_Init(startup_hndl, in_cp, out_cp, mode, orientation,
                                 startup_hndl->ign_iconv_err != 0, &direct);
  UniqueStep unopened(direct != nullptr && direct->pri == nullptr ? direct : nullptr);
  if (rc == ARCICONV_OKAY && !unopened) {
    h2.single = 1;
    h2.h1 = direct;
    *hndl_ptr = hndl.release();
    return rc;
  }

  if (std::optional<ArcIconvCP> pivot = PivotOf(in_cp, out_cp)) {
    rc = OpenThroughPivot(startup_hndl, in_cp, *pivot, out_cp, mode, orientation, h2);
    if (rc == ARCICONV_OKAY) {
      ArcICONVP_Term(unopened.release());
      h2.single = 0;
      *hndl_ptr = hndl.release();
      return rc;
    }
  }
  // A bidirectional page the layout does not know (720 or 1097, for one) still converts
  // through its conversion table, in stored order, when neither a layout step nor the pivot
  // opens; the pivot comes first, so that a page the layout knows is reordered on its way
  // to UTF-8.
  if (ArcICONVP_IsBidiPair(in_cp, out_cp)) {
    ArcIconvHandle* table = nullptr;
    if (InitStep(startup_hndl, in_cp, out_cp, mode, orientation, false, false, &table) ==
        ARCICONV_OKAY) {
      ArcICONVP_Term(unopened.release());
      h2.single = 1;
      h2.h1 = table;
      *hndl_ptr = hndl.release();
      return ARCICONV_OKAY;
    }
  }
  if (unopened) {
    h2.single = 1;
    h2.h1 = unopened.release();
    *hndl_ptr = hndl.release();
    return ARCICONV_OKAY;
  }
  return rc;
}

ArcIconvRC ArcICONV_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                  ArcIconvCP out_cp, int mode, ArcIconvHandle** hndl_ptr) {
  int orientation = startup_hndl != nullptr ? startup_hndl->bidi_orientation : 0;
  return ArcICONVP_InitWithParms(startup_hndl, in_cp, out_cp, mode, orientation, hndl_ptr);
}

ArcIconvRC ArcICONV_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                         ArcIconvHandle** hndl_ptr) {
  return ArcICONV_InitWithParms(startup_hndl, in_cp, out_cp, 'N', hndl_ptr);
}

ArcIconvRC ArcICONV_Term(ArcIconvHandle* hndl) {
  if (hndl == nullptr) return ARCICONV_OKAY;
  UniquePublic owner(hndl);
  auto* h2 = static_cast<ArcIconvHandle2*>(hndl->pri);
  ArcIconvRC rc = ArcICONVP_Term(h2->h1);
  if (h2->single == 0) {
    ArcIconvRC rc2 = ArcICONVP_Term(h2->h2);
    if (rc == ARCICONV_OKAY) rc = rc2;
  }
  return rc;
}

ArcIconvRC ArcICONV_InitCpAndUnicode(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                     ArcIconvHandle** in_hndl_ptr, ArcIconvHandle** out_hndl_ptr) {
  if (in_hndl_ptr == nullptr || out_hndl_ptr == nullptr) return ARCICONV_FAILED;
  *in_hndl_ptr = nullptr;
  *out_hndl_ptr = nullptr;
  ArcIconvRC rc = ArcICONV_Init(startup_hndl, 13488, in_cp, in_hndl_ptr);
  if (rc != ARCICONV_OKAY) return rc;
  rc = ArcICONV_Init(startup_hndl, in_cp, 13488, out_hndl_ptr);
  if (rc != ARCICONV_OKAY) {
    ArcICONV_Term(*in_hndl_ptr);
    *in_hndl_ptr = nullptr;
  }
  return rc;
}

ArcIconvRC ArcICONV_TermCpAndUnicode(ArcIconvHandle* in_hndl, ArcIconvHandle* out_hndl) {
  ArcIconvRC rc_in = ArcICONV_Term(in_hndl);
  ArcIconvRC rc_out = ArcICONV_Term(out_hndl);
  return rc_in != ARCICONV_OKAY ? rc_in : rc_out;
}
