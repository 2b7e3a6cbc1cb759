// Logical views (their list, default and display settings), the pre-processing rules of index
// fields and named queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arcparms.h"
#include "parms_internal.h"

using namespace vek::parms;

namespace {

// Reads and writes view settings, field rules and queries kept as text entries in a caller's
// parameter buffer. Section turns a view name into its stored form, which names the view's own
// section and is also what goes into the VIEWS list and DEFVIEW of FIXED_SECTION, so getters and
// setters meet on the same entries. Named settings pass through the tables below, plain numbers
// through ViewInt and SetViewInt. Changes that take several steps run inside Edit, while
// single-entry changes call the entry helpers directly. A field's rules sit in a section named
// after the field, and a named query takes a whole buffer for itself.
constexpr NameRow Colors[] = {
    {"NONE", COLOR_NONE},     {"BLACK", COLOR_BLACK},     {"WHITE", COLOR_WHITE},
    {"RED", COLOR_RED},       {"BLUE", COLOR_BLUE},       {"GREEN", COLOR_GREEN},
    {"YELLOW", COLOR_YELLOW}, {"MAGENTA", COLOR_MAGENTA}, {"CYAN", COLOR_CYAN},
    {"GREY", COLOR_GREY},     {"BAR", COLOR_GREEN_BAR},   {"DEFAULT", COLOR_DEFAULT},
    {"\xFF", COLOR_BLACK}};
constexpr NameRow ImageIntensitys[] = {{"NORM", IMAGE_INTENSITY_NORMAL},
                                       {"LITE", IMAGE_INTENSITY_LIGHT},
                                       {"NONE", IMAGE_INTENSITY_NONE},
                                       {"\xFF", IMAGE_INTENSITY_NORMAL}};
constexpr NameRow TextFidelitys[] = {{"LINE", TEXT_FIDELITY_LINE}, {"WORD", TEXT_FIDELITY_WORD},
                                     {"CHAR", TEXT_FIDELITY_CHAR}, {"DRAFT", TEXT_FIDELITY_DRAFT},
                                     {"240", TEXT_FIDELITY_240},   {"\xFF", TEXT_FIDELITY_LINE}};
constexpr NameRow Grayscales[] = {
    {"SCALE", GRAYSCALE_SCALE}, {"COLOR", GRAYSCALE_COLOR}, {"\xFF", GRAYSCALE_COLOR}};
constexpr NameRow Overstrikes[] = {{"SEP", OVERSTRIKE_SEPARATE},
                                   {"MERGE", OVERSTRIKE_MERGE},
                                   {"FULL", OVERSTRIKE_FULL},
                                   {"\xFF", OVERSTRIKE_SEPARATE}};

// Room for the longest view name kept plus its terminator; the buffers for stored names and the
// areas handed to callers share this size.
constexpr size_t kViewNameArea = PARMS_MAX_VIEW_NAME + 1;
// "-66" stands for a display order that was given with a negative count.
constexpr char kNoDisplayOrder[] = "-66";
// Longest FLDDISPORD text in characters, commas included. Fifty two-digit numbers fill it exactly
// (50 * 2 + 49 = 149), while of three-digit numbers 37 fit (147) and a 38th would need 151.
constexpr size_t kDisplayOrderMax = 149;

// A view's section name: the stored form of its first 30 characters.
std::string Section(const char* view) {
  char stored[kViewNameArea];
  ConvertViewName(view, EXT_TO_INT, stored, sizeof stored);
  return stored;
}

// A name a writer takes: one that names a section, and whose line break (even beyond the
// 30 characters kept) could only come from a forged definition.
bool WritableViewName(const char* view) {
  return view != nullptr && view[0] != '\0' && std::strchr(view, '\n') == nullptr;
}

// Cuts a comma-separated list without copying: the pieces point into the caller's text, so they go
// stale once that text is changed. Empty pieces are kept, so "A,,B" gives three.
std::vector<std::string_view> Split(std::string_view list) {
  std::vector<std::string_view> names;
  // Without this an empty list would come back as one empty name, and an empty VIEWS entry would
  // count as one view.
  if (list.empty()) return names;
  for (;;) {
    const size_t comma = list.find(',');
    // On the last name comma is npos, and substr then takes all that is left.
    names.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

// Folds A to Z alone and compares other bytes exactly, so the result does not depend on the
// locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int ViewNamed(const char* buf, const char* view, const char* key, const NameRow* table, int def) {
  return GetNamed(buf, Section(view), key, table, def);
}
ParmsRC SetViewNamed(char* buf, size_t size, const char* view, const char* key,
                     const NameRow* table, int v, const char* def_name) {
  // Writers refuse a bad name before the buffer is touched; the getters above and below do not
  // make this check.
  if (!WritableViewName(view)) return PARMS_RC_INVALID;
  return SetNamed(buf, size, Section(view), key, table, v, def_name);
}
int ViewInt(const char* buf, const char* view, const char* key, int def) {
  return GetInt(buf, Section(view), key, def);
}
ParmsRC SetViewInt(char* buf, size_t size, const char* view, const char* key, int v) {
  if (!WritableViewName(view)) return PARMS_RC_INVALID;
  return SetInt(buf, size, Section(view), key, v);
}

}  // namespace

// ---- The list of views ---------------------------------------------------------------------

int ParmsGetNumViews(const char* pBuffer) {
  const std::optional<std::string_view> views = Value(pBuffer, FIXED_SECTION, "VIEWS");
  if (!views) return 0;
  // An empty VIEWS entry gives 0, the same as a missing one.
  const size_t n = Split(*views).size();
  // Capped at the number of slots ParmsGetViewNames hands out, so a caller looping up to this
  // count stays inside that array.
  return n > PARMS_MAX_VIEWS ? PARMS_MAX_VIEWS : static_cast<int>(n);
}

// The result has PARMS_MAX_VIEWS pointers, none of them null, so the number of names comes from
// ParmsGetNumViews and not from a null end mark. The caller owns it and releases it with a single
// free of the returned pointer. Null means either that there is no VIEWS entry or that memory ran
// out.
char** ParmsGetViewNames(const char* pBuffer) {
  const std::optional<std::string_view> views = Value(pBuffer, FIXED_SECTION, "VIEWS");
  if (!views) return nullptr;
  // One block: the pointers, then the name areas they point at.
  void* block = std::calloc(1, PARMS_MAX_VIEWS * (sizeof(char*) + kViewNameArea));
  if (block == nullptr) return nullptr;
  char** names = static_cast<char**>(block);
  // The pointers come first because they need the block's alignment; the character areas after
  // them can start at any address.
  char* areas = reinterpret_cast<char*>(names + PARMS_MAX_VIEWS);
  // Slots beyond the stored names are pointed at their areas too, and calloc has zeroed these, so
  // they read as empty strings.
  for (int i = 0; i < PARMS_MAX_VIEWS; ++i) names[i] = areas + i * kViewNameArea;
  const std::vector<std::string_view> stored = Split(*views);
  for (size_t i = 0; i < stored.size() && i < PARMS_MAX_VIEWS; ++i) {
    char cut[kViewNameArea];
    // A piece of the list ends at a comma and not at a terminator, so it is copied out before
    // ConvertViewName, which takes a C string.
    CopyCut(stored[i], cut, sizeof cut);
    ConvertViewName(cut, INT_TO_EXT, names[i], kViewNameArea);
  }
  return names;
}

// Turns the stored DEFVIEW name back into its external form, in a buffer the caller must free.
// Null stands for a missing entry as well as for failed memory.
char* ParmsGetDefaultViewName(const char* pBuffer) {
  const std::optional<std::string_view> v = Value(pBuffer, FIXED_SECTION, "DEFVIEW");
  if (!v) return nullptr;
  char cut[kViewNameArea];
  CopyCut(*v, cut, sizeof cut);
  char* out = static_cast<char*>(std::malloc(kViewNameArea));
  if (out != nullptr) ConvertViewName(cut, INT_TO_EXT, out, kViewNameArea);
  return out;
}

// Enters the view in VIEWS and gives it an empty section. The name is compared and stored in its
// converted form, so two long names that agree in the characters kept count as the same view.
ParmsRC ParmsAddView(char* pBuffer, size_t buf_size, const char* pViewName) {
  if (!WritableViewName(pViewName)) return PARMS_RC_INVALID;
  const std::string stored = Section(pViewName);
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    // The VIEWS entry lives in FIXED_SECTION, so a buffer that has no such section yet gets one
    // first.
    if (FindSection(buf, FIXED_SECTION) == nullptr &&
        AddSection(buf, size, FIXED_SECTION) == nullptr)
      return PARMS_RC_NO_ROOM;
    const std::optional<std::string_view> views = Value(buf, FIXED_SECTION, "VIEWS");
    // An empty list takes the name alone: an empty first name would name no view.
    std::string list = stored;
    if (views && !views->empty()) {
      const std::vector<std::string_view> names = Split(*views);
      // A name listed twice would have two sections, and a delete takes both names at once.
      for (std::string_view name : names)
        if (SameIgnoringCase(name, stored)) return PARMS_RC_INVALID;
      // Tested after the duplicates, so adding a known name to a full list reports
      // PARMS_RC_INVALID and not a lack of room.
      if (names.size() >= PARMS_MAX_VIEWS) return PARMS_RC_NO_ROOM;
      // The longer list is built in a string of its own, since views points at text that
      // AddOrReplaceEntry is about to replace. "A,B" and a new "C" give "A,B,C".
      list = std::string(*views) + "," + stored;
    }
    const ParmsRC rc = AddOrReplaceEntry(buf, size, FIXED_SECTION, "VIEWS", list);
    if (rc != PARMS_RC_OKAY) return rc;
    return AddSection(buf, size, stored) != nullptr ? PARMS_RC_OKAY : PARMS_RC_NO_ROOM;
  });
}

// Takes the view out of VIEWS and DEFVIEW and drops its sections. With the stored name "sales" and
// the list "Sales,SALES,Ops", the list becomes "Ops" and the sections "sales", "Sales" and "SALES"
// go. A view that is not listed is no error.
ParmsRC ParmsDeleteView(char* pBuffer, size_t buf_size, const char* pViewName) {
  if (!WritableViewName(pViewName)) return PARMS_RC_INVALID;
  const std::string stored = Section(pViewName);
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    // The sections to go: the given name's, and that of every listed name it took away,
    // which may differ from it in case.
    std::vector<std::string> sections = {stored};
    char* fixed = FindSection(buf, FIXED_SECTION);
    if (char* views = FindEntry(fixed, "VIEWS"); views != nullptr) {
      std::string kept;
      for (std::string_view name : Split(ValueAt(views))) {
        if (SameIgnoringCase(name, stored)) {
          // Copied into a string, because the name points into the VIEWS text that is rewritten or
          // deleted before the sections are removed.
          sections.emplace_back(name);
          continue;
        }
        if (!kept.empty()) kept += ",";
        kept += name;
      }
      // When no name is left the whole entry goes, so ParmsGetViewNames then returns null and not
      // an array of empty names.
      if (kept.empty()) {
        DeleteEntry("VIEWS", views);
      } else {
        const ParmsRC rc = ReplaceValue(buf, size, views, kept);
        // Leaves before the default and the sections are touched.
        if (rc != PARMS_RC_OKAY) return rc;
      }
    }
    // The default goes only when it names exactly this view.
    if (char* def = FindEntry(FindSection(buf, FIXED_SECTION), "DEFVIEW");
        def != nullptr && ValueAt(def) == stored)
      DeleteEntry("DEFVIEW", def);
    // Searches again after every deletion, since deleting moves the text behind it, and repeats
    // because a name may head more than one section.
    for (const std::string& name : sections)
      while (FindSection(buf, name) != nullptr) DeleteSection(buf, name);
    return PARMS_RC_OKAY;
  });
}

// Stores the default view's name, or clears it when the name is null or empty; clearing a default
// that is not set succeeds too. The name is not looked up in VIEWS, so a caller may set the
// default before adding the view.
ParmsRC ParmsSetDefaultView(char* pBuffer, size_t buf_size, const char* pViewName) {
  if (pBuffer == nullptr) return PARMS_RC_INVALID;
  // The clearing path below searches and edits the buffer directly, without Edit, so the text must
  // be known to end within buf_size first.
  if (!Terminated(pBuffer, buf_size)) return PARMS_RC_NO_ROOM;
  if (pViewName == nullptr || pViewName[0] == '\0') {
    if (char* def = FindEntry(FindSection(pBuffer, FIXED_SECTION), "DEFVIEW"); def != nullptr)
      DeleteEntry("DEFVIEW", def);
    return PARMS_RC_OKAY;
  }
  // Null and empty names were handled above, so what this still turns away is a name with a line
  // break.
  if (!WritableViewName(pViewName)) return PARMS_RC_INVALID;
  // Saved in the stored form, which is what ParmsDeleteView compares with and
  // ParmsGetDefaultViewName converts back.
  return AddOrReplaceEntry(pBuffer, buf_size, FIXED_SECTION, "DEFVIEW", Section(pViewName));
}

// ---- Display settings of a view ------------------------------------------------------------

ParmsColor ParmsGetViewBackgroundColor(const char* b, const char* v) {
  // The fallback here and the default name in the setter below are the same colour; change them
  // together, or an unset entry and the setter's default will part ways. The heading, selected
  // area and image colours are paired in the same way.
  return static_cast<ParmsColor>(ViewNamed(b, v, "BKCOL", Colors, COLOR_WHITE));
}
ParmsRC ParmsSetViewBackgroundColor(char* b, size_t n, const char* v, ParmsColor c) {
  return SetViewNamed(b, n, v, "BKCOL", Colors, c, "WHITE");
}
ParmsColor ParmsGetViewHeadingColor(const char* b, const char* v) {
  // The fallback is the table's own DEFAULT value, so a caller must be ready for COLOR_DEFAULT,
  // which names no particular colour.
  return static_cast<ParmsColor>(ViewNamed(b, v, "HDCOL", Colors, COLOR_DEFAULT));
}
ParmsRC ParmsSetViewHeadingColor(char* b, size_t n, const char* v, ParmsColor c) {
  return SetViewNamed(b, n, v, "HDCOL", Colors, c, "DEFAULT");
}
ParmsColor ParmsGetViewSelectedAreaColor(const char* b, const char* v) {
  return static_cast<ParmsColor>(ViewNamed(b, v, "SACOL", Colors, COLOR_YELLOW));
}
ParmsRC ParmsSetViewSelectedAreaColor(char* b, size_t n, const char* v, ParmsColor c) {
  return SetViewNamed(b, n, v, "SACOL", Colors, c, "YELLOW");
}
ParmsColor ParmsGetViewImageColor(const char* b, const char* v) {
  return static_cast<ParmsColor>(ViewNamed(b, v, "IMGCOLOR", Colors, COLOR_BLACK));
}
ParmsRC ParmsSetViewImageColor(char* b, size_t n, const char* v, ParmsColor c) {
  return SetViewNamed(b, n, v, "IMGCOLOR", Colors, c, "BLACK");
}
ParmsImgInt ParmsGetViewImageIntensity(const char* b, const char* v) {
  return static_cast<ParmsImgInt>(
      ViewNamed(b, v, "IMGINT", ImageIntensitys, IMAGE_INTENSITY_NORMAL));
}
ParmsRC ParmsSetViewImageIntensity(char* b, size_t n, const char* v, ParmsImgInt i) {
  return SetViewNamed(b, n, v, "IMGINT", ImageIntensitys, i, "NORM");
}
ParmsFidel ParmsGetViewTextFidelity(const char* b, const char* v) {
  return static_cast<ParmsFidel>(ViewNamed(b, v, "TXFID", TextFidelitys, TEXT_FIDELITY_LINE));
}
ParmsRC ParmsSetViewTextFidelity(char* b, size_t n, const char* v, ParmsFidel f) {
  return SetViewNamed(b, n, v, "TXFID", TextFidelitys, f, "LINE");
}
ParmsGrayscale ParmsGetViewGrayscale(const char* b, const char* v) {
  return static_cast<ParmsGrayscale>(ViewNamed(b, v, "GRAYSCALE", Grayscales, GRAYSCALE_SCALE));
}
ParmsRC ParmsSetViewGrayscale(char* b, size_t n, const char* v, ParmsGrayscale g) {
  return SetViewNamed(b, n, v, "GRAYSCALE", Grayscales, g, "COLOR");
}
ParmsOverstrike ParmsGetViewOverstrike(const char* b, const char* v) {
  return static_cast<ParmsOverstrike>(
      ViewNamed(b, v, "OVERSTRIKE", Overstrikes, OVERSTRIKE_SEPARATE));
}
ParmsRC ParmsSetViewOverstrike(char* b, size_t n, const char* v, ParmsOverstrike o) {
  return SetViewNamed(b, n, v, "OVERSTRIKE", Overstrikes, o, "SEP");
}
int ParmsGetViewContrast(const char* b, const char* v) { return ViewInt(b, v, "CONTRAST", 128); }
ParmsRC ParmsSetViewContrast(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "CONTRAST", x);
}
int ParmsGetViewBrightness(const char* b, const char* v) { return ViewInt(b, v, "BRIGHT", 128); }
ParmsRC ParmsSetViewBrightness(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "BRIGHT", x);
}
int ParmsGetViewZoom(const char* b, const char* v) { return ViewInt(b, v, "ZOOM", 100); }
ParmsRC ParmsSetViewZoom(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "ZOOM", x);
}
int ParmsGetViewCopyGroup(const char* b, const char* v) { return ViewInt(b, v, "CPYGRP", 1); }
ParmsRC ParmsSetViewCopyGroup(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "CPYGRP", x);
}
int ParmsGetViewNumLockedFields(const char* b, const char* v) {
  return ViewInt(b, v, "LOCKEDFLDS", 0);
}
ParmsRC ParmsSetViewNumLockedFields(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "LOCKEDFLDS", x);
}
unsigned char ParmsGetViewLockHeaderRows(const char* b, const char* v) {
  return static_cast<unsigned char>(ViewInt(b, v, "LOCKHDR", 0));
}
ParmsRC ParmsSetViewLockHeaderRows(char* b, size_t n, const char* v, int x) {
  return SetViewInt(b, n, v, "LOCKHDR", x);
}

// Returns a list ended by -1 that the caller must free; null means that memory ran out. A missing
// or empty entry gives just the -1, while the mark for a negative count comes back as an ordinary
// first element, to be told apart by the caller.
int* ParmsGetViewFieldDisplayOrder(const char* pBuffer, const char* pViewName) {
  int* order = static_cast<int*>(std::malloc((PARMS_MAX_DISPLAY_ORDER + 1) * sizeof(int)));
  if (order == nullptr) return nullptr;
  int n = 0;
  if (const std::optional<std::string_view> v = Value(pBuffer, Section(pViewName), "FLDDISPORD");
      v && !v->empty()) {
    for (std::string_view number : Split(*v)) {
      // Stops one slot short of the allocation, which leaves room for the closing -1.
      if (n == PARMS_MAX_DISPLAY_ORDER) break;
      order[n++] = ToInt(number);
    }
  }
  order[n] = -1;
  return order;
}

// A negative count stores the mark, zero stores an empty value and a positive count stores the
// numbers. A list cut by either limit in the loop is still written, and the return code does not
// tell the caller of the cut.
ParmsRC ParmsSetViewFieldDisplayOrder(char* pBuffer, size_t buf_size, const char* pViewName,
                                      int num_orders, const int* pDisplayOrder) {
  if (!WritableViewName(pViewName)) return PARMS_RC_INVALID;
  std::string value;
  if (num_orders < 0) {
    value = kNoDisplayOrder;
  } else if (num_orders > 0) {
    if (pDisplayOrder == nullptr) return PARMS_RC_INVALID;
    // The same limit as in ParmsGetViewFieldDisplayOrder, so no number is written that the reader
    // would drop.
    for (int i = 0; i < num_orders && i < PARMS_MAX_DISPLAY_ORDER; ++i) {
      const std::string number = std::to_string(pDisplayOrder[i]);
      // Only whole numbers: a cut one would read as another position.
      if (value.size() + (i > 0 ? 1 : 0) + number.size() > kDisplayOrderMax) break;
      if (i > 0) value += ",";
      value += number;
    }
  }
  return AddOrReplaceEntry(pBuffer, buf_size, Section(pViewName), "FLDDISPORD", value);
}

// ---- Pre-processing rules ------------------------------------------------------------------

ParmsPreProcessField* ParmsGetPreProcessField(const char* pBuffer, const char* ag_db_fld_name) {
  // Zeroed, so the text members start out empty before the lookups. The caller frees the record.
  auto* f = static_cast<ParmsPreProcessField*>(std::calloc(1, sizeof(ParmsPreProcessField)));
  if (f == nullptr) return nullptr;
  // The field name is used as the section name as it stands, without the conversion view names go
  // through.
  const std::string_view name = ag_db_fld_name != nullptr ? ag_db_fld_name : "";
  GetEntryValue(pBuffer, name, "FieldName", f->fld_name, sizeof f->fld_name);
  GetEntryValue(pBuffer, name, "LeadingCharsToRemove", f->leading, sizeof f->leading);
  GetEntryValue(pBuffer, name, "TrailingCharsToRemove", f->trailing, sizeof f->trailing);
  GetEntryValue(pBuffer, name, "StripChars", f->strip, sizeof f->strip);
  GetEntryValue(pBuffer, name, "DateFormat", f->date_format, sizeof f->date_format);
  GetEntryValue(pBuffer, name, "DefaultValue", f->def, sizeof f->def);
  f->divide_by = GetInt(pBuffer, name, "DivideBy", 0);
  if (f->divide_by == 0) f->divide_by = 1;  // a divisor, never 0
  return f;
}

ParmsRC ParmsSetPreProcessField(char* pBuffer, size_t buf_size, const char* ag_db_fld_name,
                                const ParmsPreProcessField* fld) {
  if (fld == nullptr || ag_db_fld_name == nullptr) return PARMS_RC_INVALID;
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    // Reads no further than size - 1 characters, so a member filled to the brim without a
    // terminator is not overrun: one of 10 bytes yields at most 9 characters.
    auto text = [](const char* s, size_t size) {
      return std::string_view(s, strnlen(s, size - 1));
    };
    // The values point into fld and are written one by one below. Their order need not match the
    // reader's, which finds them by key.
    const std::pair<const char*, std::string_view> entries[] = {
        {"FieldName", text(fld->fld_name, sizeof fld->fld_name)},
        {"StripChars", text(fld->strip, sizeof fld->strip)},
        {"LeadingCharsToRemove", text(fld->leading, sizeof fld->leading)},
        {"TrailingCharsToRemove", text(fld->trailing, sizeof fld->trailing)},
        {"DateFormat", text(fld->date_format, sizeof fld->date_format)},
        {"DefaultValue", text(fld->def, sizeof fld->def)},
    };
    for (const auto& [key, value] : entries) {
      const ParmsRC rc = AddOrReplaceEntry(buf, size, ag_db_fld_name, key, value);
      if (rc != PARMS_RC_OKAY) return rc;
    }
    // A zero divisor is saved as 1, matching what ParmsGetPreProcessField makes of it.
    return SetInt(buf, size, ag_db_fld_name, "DivideBy", fld->divide_by == 0 ? 1 : fld->divide_by);
  });
}

// ---- Named queries -------------------------------------------------------------------------

ParmsRC ParmsSetNamedQuery(char* pBuffer, size_t buf_size, const char* pQueryName, int num_fields,
                           const ParmsNamedQueryField* pQueryFields) {
  // Fields are needed just for a positive count; with zero or less the query is stored as a
  // section without entries.
  if (pQueryName == nullptr || (num_fields > 0 && pQueryFields == nullptr)) return PARMS_RC_INVALID;
  if (!ValidSectionName(pQueryName)) return PARMS_RC_INVALID;
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    // Drops whatever the buffer held, so a query needs a buffer of its own and must not share one
    // with view settings.
    buf[0] = '\0';
    if (AddSection(buf, size, pQueryName) == nullptr) return PARMS_RC_NO_ROOM;
    for (int i = 0; i < num_fields; ++i) {
      const ParmsNamedQueryField& q = pQueryFields[i];
      // Operator 1 with the values 10 and 20 becomes "1", TAB, "10", TAB, "20", TAB. A null value
      // is written as empty text and so reads back as a pointer with length 0, not as null.
      const std::string value = std::to_string(q.opr) + "\t" +
                                (q.pValue1 != nullptr ? q.pValue1 : "") + "\t" +
                                (q.pValue2 != nullptr ? q.pValue2 : "") + "\t";
      // The key is the field's index counted from 0, which is how ParmsGetNamedQuery finds the
      // fields again.
      const ParmsRC rc = AddOrReplaceEntry(buf, size, pQueryName, std::to_string(i), value);
      if (rc != PARMS_RC_OKAY) return rc;
    }
    return PARMS_RC_OKAY;
  });
}

// Fills up to max_fields entries and returns how many. The value pointers refer to pBuffer itself
// and have no terminator of their own, so they must be used with their lengths and only until the
// buffer changes.
int ParmsGetNamedQuery(char* pBuffer, const char* pQueryName, ParmsNamedQueryField* pQueryFields,
                       int max_fields) {
  if (pQueryName == nullptr || pQueryFields == nullptr) return 0;
  char* section = FindSection(pBuffer, pQueryName);
  int n = 0;
  for (; n < max_fields; ++n) {
    char* value = FindEntry(section, std::to_string(n));
    // The first missing index ends the query; entries after a gap are not read.
    if (value == nullptr) break;
    const std::string_view line = ValueAt(value);
    ParmsNamedQueryField& q = pQueryFields[n];
    // Starts with null values and zero lengths, which stay in place when the line ends early. Such
    // a field still counts.
    q = ParmsNamedQueryField{nullptr, nullptr, 0, 0, ToInt(line)};
    // "opr TAB value1 TAB value2 TAB": a value without its closing TAB runs to the line end.
    const size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    q.pValue1 = value + t1 + 1;
    // For "1", TAB, "10", TAB, "200", TAB the tabs are at 1, 4 and 8: value1 starts at 2 with
    // length 4 - 1 - 1 = 2, and value2 starts at 5 with length 8 - 4 - 1 = 3.
    q.value1_len = static_cast<int>((t2 == std::string_view::npos ? line.size() : t2) - t1 - 1);
    if (t2 == std::string_view::npos) continue;
    const size_t t3 = line.find('\t', t2 + 1);
    q.pValue2 = value + t2 + 1;
    q.value2_len = static_cast<int>((t3 == std::string_view::npos ? line.size() : t3) - t2 - 1);
  }
  return n;
}
