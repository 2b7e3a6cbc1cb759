// The bidi layout object: creation with the defaults of its locale's page, the set and get
// requests of its layout values, the modifier string, and the presets of a code page pair.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "layout.h"
#include "layout_local.h"

namespace {

// Every entry point here checks the object's validation key and then calls through the method
// table that creation filled in. Creation takes the code page from the text after the locale's
// dot, fills in defaults, and only then applies a modifier. The modifier parser and the code page
// pair presets both build a list of name and value entries closed by name 0 and send it down the
// same path as a caller's own set request, so the rules on values sit in one place. Layout values
// live partly in the object's core and partly in the private record that the transform passes
// read, and a set request can touch both.
struct CcsidTable {
  int ccsid;
  // Index into the tables of layout_tables.h, so the numbers must keep that order: page 1256 has
  // 5, the CP_1256 table.
  int table;
};
// The pages the layout knows, each with its code page table. 1200 names the UCS-2 table
// beside 13488, so that the Java entries' conversions between a page and 1200 open.
constexpr CcsidTable kCcsids[] = {
    {420, 0},   {8612, 0},   {12708, 0},  {62224, 0},  {62233, 0},  {62234, 0},  {425, 1},
    {62251, 1}, {864, 2},    {62218, 2},  {62225, 2},  {1046, 3},   {62226, 3},  {1089, 4},
    {62227, 4}, {1256, 5},   {62228, 5},  {424, 6},    {62211, 6},  {62229, 6},  {62235, 6},
    {62240, 6}, {62245, 6},  {862, 7},    {62209, 7},  {62213, 7},  {62221, 7},  {62231, 7},
    {62237, 7}, {62242, 7},  {856, 8},    {62208, 8},  {62220, 8},  {62230, 8},  {62236, 8},
    {62241, 8}, {916, 9},    {62210, 9},  {62222, 9},  {62232, 9},  {62238, 9},  {62243, 9},
    {1255, 10}, {62215, 10}, {62223, 10}, {62239, 10}, {62244, 10}, {13488, 11}, {61952, 11},
    {1200, 11}};

// A CCSID written as decimal text, or -1.
int CcsidOfText(const char* s) {
  // The first character must be a digit because strtol would also take leading blanks and a sign;
  // this refuses an empty string too. "1256" gives 1256, while "1256x" and "100000" give -1, as
  // does a number too long for strtol, which comes back as LONG_MAX.
  if (s == nullptr || *s < '0' || *s > '9') return -1;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v > 99999) return -1;
  return static_cast<int>(v);
}

bool Valid(LayoutObject plh) { return plh != nullptr && plh->validation_key == kLayoutValid; }

// The seven text descriptors in the order of their identifiers, with the bits of their
// values and the range each value must lie in.
struct Descriptor {
  int id;
  // Each mask covers its own four bits, so one inp or out number can carry the values of several
  // descriptors at once.
  int mask;
  int low;
  int high;
  LayoutTextDescriptorRec LayoutCoreRec::*field;
};
constexpr Descriptor kDescriptors[] = {
    {kLayoutOrientation, 0xF, kOrientLtr, kOrientContextual, &LayoutCoreRec::orientation},
    {kLayoutContext, 0xF0, kContextLtr, kContextRtl, &LayoutCoreRec::context},
    {kLayoutTypeOfText, 0xF00, kTextImplicit, kTextVisual, &LayoutCoreRec::type_of_text},
    {kLayoutImplicitAlg, 0xF000, kImplicitBasic, kImplicitImplicit, &LayoutCoreRec::implicit_alg},
    {kLayoutSwapping, 0xF0000, kSwappingNo, kSwappingYes, &LayoutCoreRec::swapping},
    {kLayoutNumerals, 0xF00000, kNumNominal, kNumContextual, &LayoutCoreRec::numerals},
    {kLayoutTextShaping, 0xF000000, kShaped, kShForm4, &LayoutCoreRec::text_shaping},
};
// The identifier bits of the seven descriptors together. A request name may combine them, and
// SetOne and GetOne refuse a name with a bit outside this mask that they don't handle by itself.
constexpr int kDescriptorIds = 0x7F;

bool InRange(const Descriptor& d, int v) {
  if (v < d.low || v > d.high) return false;
  // Context takes exactly its two named values; a number lying between them passes the range test
  // but is refused here.
  if (d.id == kLayoutContext) return v == kContextLtr || v == kContextRtl;
  return (v & ~d.mask) == 0;
}

bool IsShform(int v) { return v >= kShForm1 && v <= kShForm4; }

// One descriptor entry: every part checked before any is stored.
bool SetDescriptors(LayoutObject plh, int name, const LayoutTextDescriptorRec& v) {
  LayoutCoreRec& c = plh->core;
  // All changes go into a copy that is stored only at the end, so a refusal at any check leaves
  // the object's core as it was.
  LayoutCoreRec next = c;
  for (const Descriptor& d : kDescriptors) {
    if ((name & d.id) == 0) continue;
    // The caller gives one record for all descriptors named in the request; the mask picks out
    // this descriptor's part of it.
    int inp = v.inp & d.mask;
    int out = v.out & d.mask;
    if (!InRange(d, inp) || !InRange(d, out)) return false;
    next.*d.field = {inp, out};
  }
  // A new text type adjusts older settings that no longer fit it instead of failing. Contextual
  // output numerals fall back to nominal when both sides become visual, unless the same request
  // names numerals, in which case the check below refuses them. An output shaping of one of the
  // four shforms becomes nominal as soon as either side is implicit, even if this same request set
  // it.
  if ((name & kLayoutTypeOfText) != 0) {
    if (next.type_of_text.inp == kTextVisual && next.type_of_text.out == kTextVisual &&
        next.numerals.out == kNumContextual && (name & kLayoutNumerals) == 0)
      next.numerals.out = kNumNominal;
    if ((next.type_of_text.inp == kTextImplicit || next.type_of_text.out == kTextImplicit) &&
        IsShform(next.text_shaping.out))
      next.text_shaping.out = kShNominal;
  }
  if ((name & kLayoutNumerals) != 0) {
    bool both_visual = next.type_of_text.inp == kTextVisual && next.type_of_text.out == kTextVisual;
    if (both_visual && next.numerals.out == kNumContextual) return false;
    // active_shape_editing is fixed at creation from the locale's page and can't be set by
    // request, so on a layout created for a non-Arabic page the output numerals can only be
    // nominal.
    if (c.active_shape_editing == 0 && next.numerals.out != kNumNominal) return false;
  }
  // UCB2VIS sets up the base level and state only when ContinueTransform is false, so a new type
  // or orientation has to clear it or the next call would go on from the old state. The comparison
  // needs the old values and so must come before the copy is stored. Setting the same values again
  // doesn't interrupt a running sequence.
  if (next.type_of_text.inp != c.type_of_text.inp || next.type_of_text.out != c.type_of_text.out ||
      next.orientation.inp != c.orientation.inp || next.orientation.out != c.orientation.out)
    plh->private_data->ContinueTransform = false;
  c = next;
  return true;
}

bool SetPrivate(LocalRec& r, int name, const LayoutTextDescriptorRec& v) {
  auto u = [](int x) { return static_cast<uint32_t>(x); };
  switch (name) {
    case kLayoutWord:
      // Only the top bit is kept and other bits are dropped without an error. Pass1 tests this bit
      // of the output side to treat white space as a segment separator. The unsigned cast is there
      // because 0x80000000 doesn't fit a 32-bit int.
      r.Word = {static_cast<int>(u(v.inp) & 0x80000000u), static_cast<int>(u(v.out) & 0x80000000u)};
      return true;
    case kLayoutLamAlef:
      // Stray bits are refused here, not dropped, because Pass4 compares the whole output value
      // with kLamAlefOn and one extra bit would read as off.
      if ((u(v.inp) != 0 && u(v.inp) != kLamAlefOn) || (u(v.out) != 0 && u(v.out) != kLamAlefOn))
        return false;
      r.LamAlefMode = v;
      return true;
    case kLayoutSpecialShaping: {
      auto ok = [](int x) { return x == 0 || x == 0x10000000 || x == 0x20000000; };
      if (!ok(v.inp) || !ok(v.out)) return false;
      r.SpecialSh = v;
      return true;
    }
    case kLayoutOneCell:
      r.OneCell = {v.inp & 0x40000000, v.out & 0x40000000};
      return true;
    default:
      return false;
  }
}

bool SetOne(LayoutObject plh, const LayoutValueRec& e) {
  if (e.value == nullptr) return false;
  LayoutCoreRec& c = plh->core;
  LocalRec& r = *plh->private_data;
  switch (e.name) {
    // These four can be read through GetOne but not set; they are filled in at creation, and the
    // charset size also changes when a shape charset is set.
    case kLayoutActiveDirectional:
    case kLayoutActiveShapeEditing:
    case kLayoutShapeCharsetSize:
    case kLayoutShapeContextSize:
      return false;
    case kLayoutShapeCharset: {
      const char* s = static_cast<const char*>(e.value);
      // Text that is no number gives -1, which no table entry has, so one test refuses both
      // malformed and unknown pages before anything is stored.
      int ccsid = CcsidOfText(s);
      if (vek::layout::TableOfCcsid(ccsid) < 0) return false;
      std::snprintf(c.shape_charset, sizeof c.shape_charset, "%s", s);
      // Only the output page changes; the input page stays the one given at creation. The page
      // must be stored before SetCP2CPtable is called with this record.
      r.OutCharSet = ccsid;
      vek::layout::SetCP2CPtable(r);
      c.shape_charset_size = 1;
      return true;
    }
    case kLayoutCheckMode: {
      int v = *static_cast<const int*>(e.value);
      if (v != kCheckStream && v != kCheckEdit) return false;
      c.check_mode = v;
      return true;
    }
    case kLayoutWord:
    case kLayoutLamAlef:
    case kLayoutSpecialShaping:
    case kLayoutOneCell:
      return SetPrivate(r, e.name, *static_cast<const LayoutTextDescriptorRec*>(e.value));
    default:
      // The name must hold at least one descriptor bit and nothing else, so a descriptor can't be
      // combined with a private value in one entry.
      if ((e.name & kDescriptorIds) == 0 || (e.name & ~kDescriptorIds) != 0) return false;
      return SetDescriptors(plh, e.name, *static_cast<const LayoutTextDescriptorRec*>(e.value));
  }
}

int BidiSetValues(LayoutObject plh, LayoutValues values, int* index_returned) {
  // Entries take effect one by one. If the third is refused, the first two stay applied, the index
  // returned is 2, and the rest are not looked at. On success index_returned is not written.
  for (int i = 0; values[i].name != 0; ++i) {
    if (!SetOne(plh, values[i])) {
      if (index_returned != nullptr) *index_returned = i;
      errno = EINVAL;
      return -1;
    }
  }
  errno = 0;
  return 0;
}

bool GetOne(LayoutObject plh, const LayoutValueRec& e) {
  if (e.value == nullptr) return false;
  const LayoutCoreRec& c = plh->core;
  const LocalRec& r = *plh->private_data;
  // With the size flag set, the value pointer must point to an int, which receives the byte size
  // of the value in place of the value itself, whatever type the name normally has.
  bool size_only = (e.name & kLayoutQueryValueSize) != 0;
  int name = e.name & ~kLayoutQueryValueSize;
  auto put_int = [&](int v) { *static_cast<int*>(e.value) = v; };
  auto put_pair = [&](LayoutTextDescriptorRec v) {
    if (size_only)
      put_int(static_cast<int>(sizeof v));
    else
      *static_cast<LayoutTextDescriptorRec*>(e.value) = v;
  };
  switch (name) {
    case kLayoutActiveDirectional:
      put_int(size_only ? static_cast<int>(sizeof(int)) : c.active_dir);
      return true;
    case kLayoutActiveShapeEditing:
      put_int(size_only ? static_cast<int>(sizeof(int)) : c.active_shape_editing);
      return true;
    case kLayoutShapeCharsetSize:
      put_int(size_only ? static_cast<int>(sizeof(int)) : c.shape_charset_size);
      return true;
    case kLayoutCheckMode:
      put_int(size_only ? static_cast<int>(sizeof(int)) : c.check_mode);
      return true;
    case kLayoutInOnlyTextDescr:
      put_int(size_only ? static_cast<int>(sizeof(int)) : static_cast<int>(c.in_only_text_descr));
      return true;
    case kLayoutOutOnlyTextDescr:
      put_int(size_only ? static_cast<int>(sizeof(int)) : static_cast<int>(c.out_only_text_descr));
      return true;
    case kLayoutShapeContextSize:
      if (size_only)
        put_int(static_cast<int>(sizeof(LayoutEditSizeRec)));
      else
        *static_cast<LayoutEditSizeRec*>(e.value) = c.shape_context_size;
      return true;
    case kLayoutShapeCharset: {
      char text[25];
      // The text is made from the page number in use, not from the stored string, so a charset set
      // as "01256" reads back as "1256". The size includes the terminator, here 5, and the
      // caller's buffer must have that room.
      std::snprintf(text, sizeof text, "%d", r.OutCharSet);
      if (size_only)
        put_int(static_cast<int>(std::strlen(text) + 1));
      else
        std::memcpy(e.value, text, std::strlen(text) + 1);
      return true;
    }
    case kLayoutWord:
      put_pair(r.Word);
      return true;
    case kLayoutLamAlef:
      put_pair(r.LamAlefMode);
      return true;
    case kLayoutSpecialShaping:
      put_pair(r.SpecialSh);
      return true;
    case kLayoutOneCell:
      put_pair(r.OneCell);
      return true;
    default: {
      if ((name & kDescriptorIds) == 0 || (name & ~kDescriptorIds) != 0) return false;
      LayoutTextDescriptorRec v{0, 0};
      for (const Descriptor& d : kDescriptors) {
        if ((name & d.id) == 0) continue;
        // The descriptors' bits don't overlap, so several can be joined into one pair, and the
        // caller separates them with the same masks.
        v.inp |= (c.*d.field).inp;
        v.out |= (c.*d.field).out;
      }
      put_pair(v);
      return true;
    }
  }
}

int BidiGetValues(LayoutObject plh, LayoutValues values, int* index_returned) {
  for (int i = 0; values[i].name != 0; ++i) {
    if (!GetOne(plh, values[i])) {
      if (index_returned != nullptr) *index_returned = i;
      errno = EINVAL;
      return -1;
    }
  }
  errno = 0;
  return 0;
}

LayoutObject BidiCreate(LayoutObject plh) { return plh; }

// Frees only the private record. m_destroy_layout calls this first and then deletes the object
// itself.
int BidiClose(LayoutObject plh) {
  delete plh->private_data;
  plh->private_data = nullptr;
  return 0;
}

void LayoutObjectInit(LayoutObject plh, const char* locale, int ccsid) {
  LayoutCoreRec& c = plh->core;
  // This one test decides the output numerals and shaping, whether shape editing is active, and
  // the charset and context sizes. The fields are written directly, since SetOne refuses some of
  // them. The private record must already be allocated.
  bool arabic = vek::layout::IsArabicTable(vek::layout::TableOfCcsid(ccsid));
  std::snprintf(c.locale_name, sizeof c.locale_name, "%s", locale);
  c.orientation = {kOrientLtr, kOrientLtr};
  c.context = {kContextLtr, kContextLtr};
  c.type_of_text = {kTextImplicit, kTextVisual};
  c.implicit_alg = {kImplicitBasic, kImplicitBasic};
  c.swapping = {kSwappingNo, kSwappingYes};
  c.numerals = {kNumNominal, arabic ? kNumContextual : kNumNominal};
  c.text_shaping = {kShNominal, arabic ? kShaped : kShNominal};
  c.active_dir = 1;
  c.active_shape_editing = arabic ? 1 : 0;
  std::snprintf(c.shape_charset, sizeof c.shape_charset, "%d", ccsid);
  c.shape_charset_size = arabic ? 1 : 0;
  c.in_out_text_descr_mask = kDescriptorIds;
  c.in_only_text_descr = 0;
  c.out_only_text_descr = 0;
  c.check_mode = kCheckEdit;
  c.shape_context_size = arabic ? LayoutEditSizeRec{2, 3} : LayoutEditSizeRec{0, 0};
  LocalRec& r = *plh->private_data;
  r.InCharSet = ccsid;
  r.OutCharSet = ccsid;
  vek::layout::SetCP2CPtable(r);
}

// Modifier words: each value name with its words, in table order.
struct Word {
  const char* word;
  int value;
};
struct ValueName {
  const char* name;
  int id;
  // Sized for shaping, which uses all six. Shorter lists leave null words at the end, which
  // WordValue skips.
  Word words[6];
};
// The order settles abbreviations, because the first name that begins with the given text wins:
// "s" means swapping, "shap" means shaping, and shapcharset needs at least "shapc". Moving an
// entry changes what short modifiers mean.
const ValueName kValueNames[] = {
    {"orientation",
     kLayoutOrientation,
     {{"ltr", kOrientLtr},
      {"rtl", kOrientRtl},
      {"ttbrl", kOrientTtbrl},
      {"ttblr", kOrientTtblr},
      {"contextual", kOrientContextual}}},
    {"context", kLayoutContext, {{"ltr", kContextLtr}, {"rtl", kContextRtl}}},
    {"typeoftext",
     kLayoutTypeOfText,
     {{"implicit", kTextImplicit}, {"explicit", kTextExplicit}, {"visual", kTextVisual}}},
    {"implicitalg",
     kLayoutImplicitAlg,
     {{"basic", kImplicitBasic}, {"implicit", kImplicitImplicit}}},
    {"swapping", kLayoutSwapping, {{"no", kSwappingNo}, {"yes", kSwappingYes}}},
    {"numerals",
     kLayoutNumerals,
     {{"nominal", kNumNominal}, {"national", kNumNational}, {"contextual", kNumContextual}}},
    {"shaping",
     kLayoutTextShaping,
     {{"shaped", kShaped},
      {"nominal", kShNominal},
      {"shform1", kShForm1},
      {"shform2", kShForm2},
      {"shform3", kShForm3},
      {"shform4", kShForm4}}},
    {"shapcharset", kLayoutShapeCharset, {}},
    {"checkmode", kLayoutCheckMode, {{"stream", kCheckStream}, {"edit", kCheckEdit}}},
};

// strchr also finds the string's terminator, so '\0' is excluded; otherwise the loops that skip
// separators would run past the end of the modifier.
bool IsSeparator(char ch) { return std::strchr(",= \t:", ch) != nullptr && ch != '\0'; }

bool StartsWith(const char* whole, const std::string& prefix) {
  // An empty prefix would match every name, so a missing name or word counts as no match.
  return !prefix.empty() && std::strncmp(whole, prefix.c_str(), prefix.size()) == 0;
}

// The value of a word of `vn` that begins with `text`, or -1.
int WordValue(const ValueName& vn, const std::string& text) {
  // The first match wins here too: for numerals "n" gives nominal and "na" gives national.
  for (const Word& w : vn.words)
    if (w.word != nullptr && StartsWith(w.word, text)) return w.value;
  return -1;
}

// One slot for each entry of kValueNames. Parsing stops after nine items, and text beyond them is
// not read.
constexpr int kMaxModifierItems = 9;

}  // namespace

namespace vek::layout {

// Doubles as the test for a known page, with -1 for any other. Several pages share a table: 420
// and 8612 both give 0.
int TableOfCcsid(int ccsid) {
  for (const CcsidTable& e : kCcsids)
    if (e.ccsid == ccsid) return e.table;
  return -1;
}

}  // namespace vek::layout

LayoutObject m_create_layout(const char* attrobj, const char* modifier) {
  // setlocale with a null locale only asks for the current setting and changes nothing.
  const char* locale = attrobj != nullptr ? attrobj : std::setlocale(LC_CTYPE, nullptr);
  const char* dot = locale != nullptr ? std::strchr(locale, '.') : nullptr;
  if (dot == nullptr) {
    errno = EBADF;
    return nullptr;
  }
  // Everything after the first dot must be the number: "ar_AA.1256" gives 1256, while a name
  // ending in ".UTF-8" fails with EINVAL. A name without a dot has already failed with EBADF.
  int ccsid = CcsidOfText(dot + 1);
  if (vek::layout::TableOfCcsid(ccsid) < 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::unique_ptr<_LayoutObject> obj(new (std::nothrow) _LayoutObject{});
  if (!obj) {
    errno = ENOMEM;
    return nullptr;
  }
  obj->private_data = new (std::nothrow) LocalRec;
  if (obj->private_data == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  obj->methods = {BidiCreate,
                  BidiClose,
                  BidiGetValues,
                  BidiSetValues,
                  vek::layout::BidiTransform,
                  vek::layout::wcsBidiTransform};
  LayoutObjectInit(obj.get(), locale, ccsid);
  // The key must be set before the modifier is parsed, because ParseModifier sets values through
  // m_setvalues_layout and a failure goes to m_destroy_layout, and both refuse an object without
  // it.
  obj->validation_key = kLayoutValid;
  // Ownership leaves the unique_ptr here, so a later failure has to free the object through
  // m_destroy_layout. errno is set after that call so that the cleanup can't replace it.
  LayoutObject plh = obj->methods.create(obj.release());
  if (modifier != nullptr && ParseModifier(plh, modifier) != 0) {
    m_destroy_layout(plh);
    errno = EINVAL;
    return nullptr;
  }
  errno = 0;
  return plh;
}

int m_destroy_layout(LayoutObject plh) {
  if (!Valid(plh)) {
    errno = EBADF;
    return -1;
  }
  plh->methods.destroy(plh);
  plh->validation_key = 0;
  delete plh;
  return 0;
}

int m_getvalues_layout(LayoutObject plh, LayoutValues values, int* index_returned) {
  // Index -1 tells a bad object or a null list apart from a refused entry, whose index is 0 or
  // more.
  if (!Valid(plh) || values == nullptr) {
    if (index_returned != nullptr) *index_returned = -1;
    errno = EINVAL;
    return -1;
  }
  return plh->methods.getvalues(plh, values, index_returned);
}

int m_setvalues_layout(LayoutObject plh, LayoutValues values, int* index_returned) {
  if (!Valid(plh) || values == nullptr) {
    if (index_returned != nullptr) *index_returned = -1;
    errno = EINVAL;
    return -1;
  }
  return plh->methods.setvalues(plh, values, index_returned);
}

int m_transform_layout(LayoutObject plh, const char* InpBuf, size_t InpSize, void* OutBuf,
                       size_t* OutSize, size_t* ToTarget, size_t* ToSource, unsigned char* BidiLvl,
                       size_t* InpBufIndex) {
  // A bad object is EBADF here and in m_destroy_layout, but EINVAL in the get and set calls.
  if (!Valid(plh)) {
    errno = EBADF;
    return -1;
  }
  return plh->methods.transform(plh, InpBuf, InpSize, OutBuf, OutSize, ToTarget, ToSource, BidiLvl,
                                InpBufIndex);
}

int m_wtransform_layout(LayoutObject plh, const ArcUniCode* InpBuf, size_t InpSize, void* OutBuf,
                        size_t* OutSize, size_t* ToTarget, size_t* ToSource, unsigned char* BidiLvl,
                        size_t* InpBufIndex) {
  if (!Valid(plh)) {
    errno = EBADF;
    return -1;
  }
  return plh->methods.wcstransform(plh, InpBuf, InpSize, OutBuf, OutSize, ToTarget, ToSource,
                                   BidiLvl, InpBufIndex);
}

int ParseModifier(LayoutObject plh, const char* modifier) {
  if (modifier == nullptr) {
    errno = EINVAL;
    return 1;
  }
  const char* p = modifier;
  while (IsSeparator(*p)) ++p;
  if (std::strncmp(p, "@ls", 3) != 0) {
    errno = EINVAL;
    return 1;
  }
  p += 3;
  // The entries hold pointers into the three arrays below. Each item uses slot n of its array, so
  // no item overwrites another's value, and all of them live until the set call returns. The extra
  // slot is for the closing entry.
  LayoutValueRec values[kMaxModifierItems + 1];
  LayoutTextDescriptorRec descr[kMaxModifierItems];
  int ints[kMaxModifierItems];
  char charset[kMaxModifierItems][25];
  int n = 0;
  // Stops on the separator without consuming it, so the code below can tell '=' and ':' from the
  // other separators.
  auto token = [&p]() {
    std::string t;
    while (*p != '\0' && !IsSeparator(*p)) t += *p++;
    return t;
  };
  while (n < kMaxModifierItems) {
    while (IsSeparator(*p)) ++p;
    if (*p == '\0') break;
    std::string name = token();
    const ValueName* vn = nullptr;
    for (const ValueName& v : kValueNames) {
      if (StartsWith(v.name, name)) {
        vn = &v;
        break;
      }
    }
    // The '=' must follow the name directly, with no blank before it. A blank after it fails as
    // well, since the word then comes out empty.
    if (vn == nullptr || *p != '=') {
      errno = EINVAL;
      return 1;
    }
    ++p;
    std::string first = token();
    if (vn->id == kLayoutShapeCharset) {
      if (first.empty()) {
        errno = EINVAL;
        return 1;
      }
      std::snprintf(charset[n], sizeof charset[n], "%s", first.c_str());
      values[n] = {vn->id, charset[n]};
      ++n;
      continue;
    }
    int inp = WordValue(*vn, first);
    // A single word serves both sides. "@ls orientation=rtl:ltr" gives rtl for input and ltr for
    // output, and "orientation=rtl" gives rtl for both.
    int out = inp;
    if (*p == ':') {
      ++p;
      out = WordValue(*vn, token());
    }
    if (inp < 0 || out < 0) {
      errno = EINVAL;
      return 1;
    }
    // Check mode has one value, not a pair: a second word after ':' must still be a valid one but
    // is not used.
    if (vn->id == kLayoutCheckMode) {
      ints[n] = inp;
      values[n] = {vn->id, &ints[n]};
    } else {
      descr[n] = {inp, out};
      values[n] = {vn->id, &descr[n]};
    }
    ++n;
  }
  values[n] = {0, nullptr};
  // Only malformed text makes the parser fail. If the set call refuses an entry, the ones before
  // it stay applied, the later ones are skipped, and the result is still 0.
  int index = 0;
  (void)m_setvalues_layout(plh, values, &index);
  errno = 0;
  return 0;
}

namespace {

struct Side {
  int orientation, type, shaping, numerals, swapping;
  uint32_t lam_alef;
};

bool OneOf(ArcIconvCP cp, std::initializer_list<ArcIconvCP> list) {
  for (ArcIconvCP c : list)
    if (c == cp) return true;
  return false;
}

}  // namespace

int ArcICONV_SetLayoutValues(LayoutObject layoutObj, ArcIconvCP in_cp, ArcIconvCP out_cp,
                             int BidiOrientation) {
  if (!Valid(layoutObj)) {
    errno = EINVAL;
    return -1;
  }
  // Only the variable's presence counts, not its value.
  const bool load = std::getenv("IS_VEKLOAD") != nullptr;
  const int mode = BidiOrientation;
  const LayoutCoreRec& c = layoutObj->core;
  const LocalRec& r = *layoutObj->private_data;
  // Both sides start from the object's current values, so a page found in none of the lists below
  // keeps them.
  Side in{c.orientation.inp, c.type_of_text.inp, c.text_shaping.inp,
          c.numerals.inp,    c.swapping.inp,     static_cast<uint32_t>(r.LamAlefMode.inp)};
  Side out{c.orientation.out, c.type_of_text.out, c.text_shaping.out,
           c.numerals.out,    c.swapping.out,     static_cast<uint32_t>(r.LamAlefMode.out)};
  const Side visual_shaped{kOrientLtr, kTextVisual, kShaped, kNumNominal, kSwappingNo, 0};
  const Side unicode{kOrientContextual, kTextImplicit, kShNominal,
                     kNumNominal,       kSwappingYes,  kLamAlefOn};

  if (OneOf(in_cp, {420, 424, 862})) {
    in = visual_shaped;
  } else if (OneOf(in_cp, {425, 720, 864, 1046, 1089, 1256, 5352})) {
    in = {mode == 0 ? kOrientRtl : kOrientLtr,
          mode == 2 ? kTextVisual : kTextImplicit,
          kShNominal,
          kNumNominal,
          kSwappingNo,
          kLamAlefOn};
  } else if (OneOf(in_cp, {856, 916, 1255, 5351})) {
    in = {mode == 0 && load ? kOrientRtl : kOrientLtr,
          mode == 2 ? kTextVisual : kTextImplicit,
          kShNominal,
          kNumNominal,
          kSwappingYes,
          kLamAlefOn};
  } else if (OneOf(in_cp, {1200, 13488})) {
    in = unicode;
  }

  if (OneOf(out_cp, {420, 424, 862})) {
    out = visual_shaped;
  } else if (OneOf(out_cp, {425, 720, 856, 864, 916, 1046, 1089, 1255, 1256, 5351, 5352})) {
    // The input page is tested before the mode: text from 420 goes out left-to-right, visual and
    // shaped whatever the mode. For input 1200 and output 1256 the mode decides: 1 gives
    // left-to-right visual, 2 gives left-to-right implicit, and any other value gives
    // right-to-left implicit.
    if (in_cp == 420) {
      out = visual_shaped;
    } else if (OneOf(in_cp, {424, 862, 1255, 5351})) {
      out = load ? Side{kOrientRtl, kTextImplicit, kShaped, kNumNominal, kSwappingYes, 0}
                 : visual_shaped;
    } else if (mode == 1) {
      out = {kOrientLtr, kTextVisual, kShForm4, kNumNominal, kSwappingYes, kLamAlefOn};
    } else if (mode == 2) {
      out = {kOrientLtr, kTextImplicit, kShaped, kNumNominal, kSwappingYes, kLamAlefOn};
    } else {
      out = {kOrientRtl, kTextImplicit, kShNominal, kNumNominal, kSwappingYes, kLamAlefOn};
    }
  } else if (OneOf(out_cp, {1200, 13488})) {
    out = unicode;
  }

  // 5351 and 5352 are not in kCcsids and would be refused as a shape charset, so the pages 1255
  // and 1256 stand in for them.
  ArcIconvCP charset_cp = out_cp == 5351 ? 1255 : out_cp == 5352 ? 1256 : out_cp;
  char charset[25];
  std::snprintf(charset, sizeof charset, "%u", static_cast<unsigned>(charset_cp));
  LayoutTextDescriptorRec orientation{in.orientation, out.orientation};
  LayoutTextDescriptorRec type{in.type, out.type};
  LayoutTextDescriptorRec shaping{in.shaping, out.shaping};
  LayoutTextDescriptorRec numerals{in.numerals, out.numerals};
  LayoutTextDescriptorRec swapping{in.swapping, out.swapping};
  LayoutTextDescriptorRec lam_alef{static_cast<int>(in.lam_alef), static_cast<int>(out.lam_alef)};
  // The order matters. The charset comes first, so an unknown output page stops the list before
  // any other value changes. The text type comes before shaping and numerals, because setting it
  // can reset both: with mode 1 and an implicit input, the kShForm4 output shaping would fall back
  // to nominal if the type came after it.
  LayoutValueRec values[] = {{kLayoutShapeCharset, charset}, {kLayoutOrientation, &orientation},
                             {kLayoutTypeOfText, &type},     {kLayoutTextShaping, &shaping},
                             {kLayoutNumerals, &numerals},   {kLayoutSwapping, &swapping},
                             {kLayoutLamAlef, &lam_alef},    {0, nullptr}};
  int index = 0;
  // A failure is the caller's to report (the result and errno): no line goes to standard
  // output, which in the CGI program is the HTTP response.
  return m_setvalues_layout(layoutObj, values, &index);
}
