// Layout services of the code-page engine: a bidi layout object with its layout values
// (orientation, context, type of text, implicit algorithm, symmetric swapping, numerals,
// text shaping and a few private values, each an input/output pair), and a transform that
// turns text of the input description into the output description (code page, order,
// shaping) between the Arabic and Hebrew single-byte pages and UCS-2.
// An object is used by one thread at a time; the tables it reads are constant.
#ifndef VEK_ICONV_LAYOUT_LAYOUT_H_
#define VEK_ICONV_LAYOUT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "vekiconv.h"

// Value identifiers; several of the seven text descriptors (0x1 to 0x40) may be added into
// one name.
constexpr int kLayoutOrientation = 0x1;
constexpr int kLayoutContext = 0x2;
constexpr int kLayoutTypeOfText = 0x4;
constexpr int kLayoutImplicitAlg = 0x8;
constexpr int kLayoutSwapping = 0x10;
constexpr int kLayoutNumerals = 0x20;
constexpr int kLayoutTextShaping = 0x40;
constexpr int kLayoutActiveDirectional = 0x10000;
constexpr int kLayoutActiveShapeEditing = 0x20000;
constexpr int kLayoutShapeCharset = 0x40000;
constexpr int kLayoutShapeCharsetSize = 0x80000;
constexpr int kLayoutShapeContextSize = 0x100000;
constexpr int kLayoutInOnlyTextDescr = 0x200000;
constexpr int kLayoutOutOnlyTextDescr = 0x400000;
constexpr int kLayoutCheckMode = 0x1000000;
constexpr int kLayoutQueryValueSize = 0x2000000;
constexpr int kLayoutOneCell = 0x8000000;
constexpr int kLayoutSpecialShaping = 0x4000000;
constexpr int kLayoutWord = 0x10000000;
constexpr int kLayoutLamAlef = 0x20000000;

// Values of the text descriptors.
constexpr int kOrientLtr = 0x1, kOrientRtl = 0x2, kOrientTtbrl = 0x3, kOrientTtblr = 0x4,
              kOrientContextual = 0x5;
constexpr int kContextLtr = 0x10, kContextRtl = 0x20;
constexpr int kTextImplicit = 0x100, kTextExplicit = 0x200, kTextVisual = 0x300;
constexpr int kImplicitBasic = 0x1000, kImplicitImplicit = 0x2000;
constexpr int kSwappingNo = 0x10000, kSwappingYes = 0x20000;
constexpr int kNumNominal = 0x100000, kNumNational = 0x200000, kNumContextual = 0x300000;
constexpr int kShaped = 0x1000000, kShNominal = 0x2000000, kShForm1 = 0x3000000,
              kShForm2 = 0x4000000, kShForm3 = 0x5000000, kShForm4 = 0x6000000;
constexpr int kCheckStream = 0x1, kCheckEdit = 0x2;
constexpr uint32_t kLamAlefOn = 0xA0000000u;
constexpr uint32_t kLayoutValid = 0xA5F00F5Au;

struct LayoutTextDescriptorRec {
  int inp;
  int out;
};
using LayoutTextDescriptor = LayoutTextDescriptorRec*;

struct LayoutEditSizeRec {
  int front;
  int back;
};

// One entry of a get or set request; `name` 0 ends the array. `value` points at a
// LayoutTextDescriptorRec, a string (shape charset), an int or a LayoutEditSizeRec.
struct LayoutValueRec {
  int name;
  void* value;
};
using LayoutValues = LayoutValueRec*;

struct LayoutCoreRec {
  char locale_name[25];
  LayoutTextDescriptorRec orientation, context, type_of_text, implicit_alg, swapping, numerals,
      text_shaping;
  int active_dir;
  int active_shape_editing;
  char shape_charset[25];
  int shape_charset_size;
  uint32_t in_out_text_descr_mask;
  uint32_t in_only_text_descr;
  uint32_t out_only_text_descr;
  int check_mode;
  LayoutEditSizeRec shape_context_size;
};

struct _LayoutObject;
using LayoutObject = _LayoutObject*;
struct LocalRec;

struct LayoutMethodsRec {
  LayoutObject (*create)(LayoutObject);
  int (*destroy)(LayoutObject);
  int (*getvalues)(LayoutObject, LayoutValues, int*);
  int (*setvalues)(LayoutObject, LayoutValues, int*);
  int (*transform)(LayoutObject, const char*, size_t, void*, size_t*, size_t*, size_t*,
                   unsigned char*, size_t*);
  int (*wcstransform)(LayoutObject, const ArcUniCode*, size_t, void*, size_t*, size_t*, size_t*,
                      unsigned char*, size_t*);
};

struct _LayoutObject {
  uint32_t validation_key;
  LayoutMethodsRec methods;
  LayoutCoreRec core;
  LocalRec* private_data;
};

// An input size meaning "up to the terminating zero".
constexpr size_t kLayoutToNul = static_cast<size_t>(-1);

// Creates an object for locale `attrobj` (null: the process's character-type locale),
// whose text after the first '.' is the input code page; applies `modifier` when not null.
// Answers the object (the caller destroys it), or null with errno EBADF (no '.'), EINVAL
// (a code page the layout does not know, or a bad modifier) or ENOMEM.
LayoutObject m_create_layout(const char* attrobj, const char* modifier);
// 0, or -1 with EBADF for an invalid object.
int m_destroy_layout(LayoutObject plh);
// Each answers 0, or -1 with errno EINVAL and `*index_returned` the failing entry (-1 for
// an invalid object).
int m_getvalues_layout(LayoutObject plh, LayoutValues values, int* index_returned);
int m_setvalues_layout(LayoutObject plh, LayoutValues values, int* index_returned);
// Transform single-byte (or UCS-2) text: `*OutSize` is the output room in output units on
// entry (0: a size request) and the units written on return; `ToTarget`, `ToSource`
// (input and output positions), `BidiLvl` (one level per input position) and
// `InpBufIndex` (the position to resume at, advanced) are optional. Answers 0, -1 with
// errno (E2BIG: only what fits was transformed; EINVAL; EBADF for an invalid object) or
// 12 (no memory). A null `InpBuf` ends a continued transform.
int m_transform_layout(LayoutObject plh, const char* InpBuf, size_t InpSize, void* OutBuf,
                       size_t* OutSize, size_t* ToTarget, size_t* ToSource, unsigned char* BidiLvl,
                       size_t* InpBufIndex);
int m_wtransform_layout(LayoutObject plh, const ArcUniCode* InpBuf, size_t InpSize, void* OutBuf,
                        size_t* OutSize, size_t* ToTarget, size_t* ToSource, unsigned char* BidiLvl,
                        size_t* InpBufIndex);

// Applies a modifier string ("@ls name=value[:value],..."); 0, or 1 with errno EINVAL.
int ParseModifier(LayoutObject plh, const char* modifier);

// Applies the presets of the pair `in_cp` to `out_cp` with orientation mode
// `BidiOrientation` (0 normal, 1 find-string, 2 copy); the environment variable
// IS_VEKLOAD is read at every call. Answers 0, 1 (no memory) or the failing set call's
// answer (-1, errno EINVAL: the object keeps what was set before the failing entry).
// Writes nothing to standard output.
int ArcICONV_SetLayoutValues(LayoutObject layoutObj, ArcIconvCP in_cp, ArcIconvCP out_cp,
                             int BidiOrientation);

namespace vek::layout {

// The code page table (0 to 11) of a CCSID the layout knows, or -1.
int TableOfCcsid(int ccsid);
// Whether a table is an Arabic page's (420, 425, 864, 1046, 1089, 1256).
inline bool IsArabicTable(int t) { return t >= 0 && t <= 5; }

}  // namespace vek::layout

#endif  // VEK_ICONV_LAYOUT_LAYOUT_H_
