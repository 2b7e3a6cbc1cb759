// Private records of the code-page engine: the start-up record, the two levels of a
// conversion handle, and the internal steps shared by the engine's files.
#ifndef VEK_ICONV_ENGINE_ICONV_ENGINE_H_
#define VEK_ICONV_ENGINE_ICONV_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout_step.h"
#include "vekiconv.h"
#include "xqiconv.h"

// Longest code-set name (without terminator).
inline constexpr size_t kArcIconvCsMax = 64;

// One line of vekcpcs.cfg: a code page and the code-set name under which the converter
// modules find it.
struct ArcIconvCpCs {
  ArcIconvCP cp = 0;
  char cs[kArcIconvCsMax + 1] = {};  // always zero-terminated
};

// The code-page table, in file order; duplicates are kept and the first one wins.
struct ArcIconvCpCsArray {
  std::vector<ArcIconvCpCs> cpcs;
};

// The process-wide start-up record. The leading part (table cache, its mutex, the locale
// directory) is what the converter modules read; the engine owns the rest. Built once by
// ArcICONV_Startup and read-only afterwards, except the table cache, which the modules
// change under `mutex`.
struct ArcIconvStartupHandlePri : XQIconvStartupPri {
  int use_native_iconv = 0;  // no system converter is ever used
  int ign_iconv_err = 0;     // $VEK_IGN_ICONV_ERR: keep unopenable steps, use the fallback
  // Orientation handed to layout presets by handles opened without an explicit one
  // (0 normal). Never changed after start-up: the find-string and copy operations pass
  // their orientation to the handle they open instead, so other threads never see it.
  int bidi_orientation = 0;
  ArcIconvCpCsArray array;
};

// The private part of a step handle.
struct ArcIconvHandlePri {
  xqiconv_t xq_fd = nullptr;   // converter module (when use_bidi_transform is 0)
  int use_bidi_transform = 0;  // 1: this step is a bidirectional layout transform
  vek::iconv::LayoutObject layoutObj = nullptr;
  int dummy = 0;
};

// The two steps of a public handle.
struct ArcIconvHandle2 {
  int single = 1;                // 1: one step (h1); 0: h1 then h2
  ArcIconvHandle* h1 = nullptr;  // null: copy unchanged
  ArcIconvHandle* h2 = nullptr;
};

// A handle on two levels. The public handle has `pri` pointing at its ArcIconvHandle2 and
// `mode` and `startup_hndl` zero. A step handle has `pri` pointing at its ArcIconvHandlePri,
// or null when no converter could be opened and the built-in fallback converts.
struct ArcIconvHandle {
  ArcIconvCP in_cp = 0;
  char in_cs[kArcIconvCsMax + 1] = {};
  ArcIconvCP out_cp = 0;
  char out_cs[kArcIconvCsMax + 1] = {};
  void* pri = nullptr;
  ArcIconvPrMode mode = 0;
  ArcIconvStartupHandle startup_hndl = nullptr;
};

// Reads the code-page table from the record's locale directory into `array`.
// ARCICONV_OKAY, ARCICONV_MEMORY, or ARCICONV_FAILED (file missing, or a bad line).
ArcIconvRC ArcICONVP_ParseConfigFile(ArcIconvStartupHandlePri* startup_pri);

// Both name lookups: code page to code-set name (`get_code_set` 1, result into `cs`) or
// name to code page (0, result into `*cp`).
ArcIconvRC ArcICONVP_CodePageCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP* cp, char* cs,
                                     int get_code_set);

// Opens one step from `in_cp` to `out_cp`; `*hndl_ptr` receives it, null meaning a copy.
// `orientation` is handed to the layout presets of a bidirectional step. With
// `keep_unopened` a step whose converter or layout object cannot be made is kept without
// one (`pri` null: the built-in fallback converts) and the result is ARCICONV_OKAY.
ArcIconvRC ArcICONVP_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                          int mode, int orientation, bool keep_unopened, ArcIconvHandle** hndl_ptr);

// Opens a public handle with an explicit layout orientation.
ArcIconvRC ArcICONVP_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   ArcIconvCP out_cp, int mode, int orientation,
                                   ArcIconvHandle** hndl_ptr);

// Closes one step and frees it; ARCICONV_FAILED when its converter could not be closed.
ArcIconvRC ArcICONVP_Term(ArcIconvHandle* hndl);

// One step of a conversion, and the same into a growing buffer from malloc.
ArcIconvRC ArcICONVP_Convert(ArcIconvHandle* step, const void* in, size_t in_size, void* out,
                             size_t* out_size);
ArcIconvRC ArcICONVP_ConvertAndAlloc(ArcIconvHandle* step, const void* in, size_t in_size,
                                     void** out, size_t* out_size);

// Converts with the built-in tables, for a step whose converter could not be opened.
ArcIconvRC ArcICONVP_Fallback(const ArcIconvHandle& step, const uint8_t* in, size_t in_size,
                              uint8_t* out, size_t* out_size);

// Whether a pair of pages is served by a bidirectional layout step.
bool ArcICONVP_IsBidiPair(ArcIconvCP in_cp, ArcIconvCP out_cp);

#endif  // VEK_ICONV_ENGINE_ICONV_ENGINE_H_
