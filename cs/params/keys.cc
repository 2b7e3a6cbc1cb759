// Typed getters and setters of the keys of the fixed view, the print options, the local print
// overlays, the page identifier and the post-processing command.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "arcparms.h"
#include "parms_internal.h"

using namespace vek::parms;

namespace {

// Name tables, each ended by the 0xFF row that carries the value of an unknown name.
constexpr NameRow CCTypes[] = {
    {"NONE", CCTYPE_NONE}, {"ANSI", CCTYPE_ANSI}, {"MACH", CCTYPE_MACHINE}, {"\xFF", CCTYPE_NONE}};
// The row starting with 0xFF ends the table, so a new mode must go above it. That row also decides
// what a misspelt name in the text turns into, here PRMODE_NONE.
constexpr NameRow PrModes[] = {{"NONE", PRMODE_NONE},
                               {"SOSI1", PRMODE_SOSI1},
                               {"SOSI2", PRMODE_SOSI2},
                               {"SOSI3", PRMODE_SOSI3},
                               {"\xFF", PRMODE_NONE}};
// "D" and the closing row both carry RECFM_STREAM, so a caller of ParmsGetRecFm cannot tell a
// written D from an unknown name.
constexpr NameRow Recfms[] = {
    {"F", RECFM_FIXED}, {"V", RECFM_VARIABLE}, {"D", RECFM_STREAM}, {"\xFF", RECFM_STREAM}};
constexpr NameRow Orients[] = {{"0", ORIENT_0},
                               {"90", ORIENT_90},
                               {"180", ORIENT_180},
                               {"270", ORIENT_270},
                               {"\xFF", ORIENT_0}};
constexpr NameRow Pages[] = {
    {"CUR", PAGES_CURRENT}, {"ALL", PAGES_ALL}, {"SEL", PAGES_SELECTED}, {"\xFF", PAGES_CURRENT}};

// Length limit handed to the text helpers for the print options, both for the single PRTOPT text
// and for each key of the print options section. It also limits overlay names and files when they
// are read.
constexpr size_t kOptionsMax = 1024;

// The getters and setters of the fixed view, the index fields included, take their section from
// here, so a read and its matching write cannot drift into different sections.
const char* Fixed() { return FIXED_SECTION; }
const char* PrintOptions() { return PRINT_OPTIONS_SECTION; }

int FixedInt(const char* buf, const char* key, int def) { return GetInt(buf, Fixed(), key, def); }
ParmsRC SetFixedInt(char* buf, size_t size, const char* key, int v) {
  return SetInt(buf, size, Fixed(), key, v);
}
ParmsRC SetFixedText(char* buf, size_t size, const char* key, const char* v, size_t max) {
  return SetText(buf, size, Fixed(), key, v, max);
}

// A text of `alloc` bytes holding at most alloc - 1 characters of the value, or `def`.
char* FixedSized(const char* buf, const char* key, size_t alloc, const char* def) {
  // Zero-filled memory supplies the ending null: at most alloc - 1 bytes are copied below, so the
  // last byte stays 0. The block belongs to the caller, who releases it with std::free.
  char* out = static_cast<char*>(std::calloc(alloc, 1));
  if (out == nullptr) return nullptr;
  const std::optional<std::string_view> v = Value(buf, Fixed(), key);
  // Only a missing key gives `def`; a key with an empty value gives an empty text. The value is
  // cut to fit but `def` is not, so a default must itself be at most alloc - 1 characters long, as
  // "0A" is for 17 bytes.
  const std::string_view text = v ? v->substr(0, alloc - 1) : std::string_view(def);
  std::memcpy(out, text.data(), text.size());
  return out;
}

// A paper size: read as a decimal; a whole number is read again with the other decimal mark,
// so that "8,50" and "8.50" both read 8.5 whatever the locale's mark.
float Paper(const char* buf, const char* key) {
  const std::optional<std::string_view> v = Value(buf, Fixed(), key);
  if (!v) return 0.0f;
  // strtod needs a null-terminated text, which a string_view does not promise, so the value is
  // copied first. Twenty characters are kept.
  std::string text(v->substr(0, 20));
  double d = std::strtod(text.c_str(), nullptr);
  // A whole result means either that there is no fraction or that strtod stopped at a mark foreign
  // to the locale. With a point locale "8,50" first reads 8, the comma becomes a point and the
  // second read gives 8.5; with a comma locale "8.50" takes the opposite path. A real whole number
  // such as "8.00" also passes through here and still reads 8, because the second read stops at
  // the swapped mark.
  if (std::trunc(d) == d) {
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
      text[comma] = '.';
    } else if (const size_t dot = text.find('.'); dot != std::string::npos) {
      text[dot] = ',';
    }
    d = std::strtod(text.c_str(), nullptr);
  }
  return static_cast<float>(d);
}

// The size is stored with two decimals, so 8.267 is written as 8.27 and the third decimal is lost.
// snprintf uses the locale's decimal mark, which is why Paper has to accept a text written under
// another locale.
ParmsRC SetPaper(char* buf, size_t size, const char* key, float v) {
  // The largest float has 39 digits before the mark; with a sign, the mark, two decimals and the
  // null that makes 44 bytes, so 64 hold any value.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return SetText(buf, size, Fixed(), key, text, sizeof text);
}

// The returned text is heap memory that the caller frees with std::free.
char* Option(const char* buf, const std::string& key) {
  return GetText(buf, PrintOptions(), key, kOptionsMax);
}
ParmsRC SetOption(char* buf, size_t size, const std::string& key, const char* v) {
  return SetText(buf, size, PrintOptions(), key, v, kOptionsMax);
}

std::string Numbered(const char* key, int n) { return key + std::to_string(n); }

}  // namespace

// ---- Fixed view ----------------------------------------------------------------------------

ParmsCCType ParmsGetCCType(const char* pBuffer) {
  return static_cast<ParmsCCType>(GetNamed(pBuffer, Fixed(), "CC", CCTypes, CCTYPE_NONE));
}
ParmsRC ParmsSetCCType(char* pBuffer, size_t buf_size, ParmsCCType cc) {
  return SetNamed(pBuffer, buf_size, Fixed(), "CC", CCTypes, cc, "NONE");
}
unsigned char ParmsGetTrcPresent(const char* pBuffer) {
  return static_cast<unsigned char>(FixedInt(pBuffer, "TRC", 0));
}
// The flag is narrowed to 8 bits here and again in the getter, so values 0 to 255 come back
// unchanged while 256 would be stored as 0. Callers should pass a plain 0 or 1 rather than a wider
// bit mask.
ParmsRC ParmsSetTrcPresent(char* pBuffer, size_t buf_size, int trc) {
  return SetFixedInt(pBuffer, buf_size, "TRC", static_cast<unsigned char>(trc));
}
ParmsPrMode ParmsGetPrMode(const char* pBuffer) {
  return static_cast<ParmsPrMode>(GetNamed(pBuffer, Fixed(), "PR", PrModes, PRMODE_NONE));
}
ParmsRC ParmsSetPrMode(char* pBuffer, size_t buf_size, ParmsPrMode mode) {
  return SetNamed(pBuffer, buf_size, Fixed(), "PR", PrModes, mode, "NONE");
}
ParmsRecFm ParmsGetRecFm(const char* pBuffer) {
  return static_cast<ParmsRecFm>(GetNamed(pBuffer, Fixed(), "RECFM", Recfms, RECFM_STREAM));
}
ParmsRC ParmsSetRecFm(char* pBuffer, size_t buf_size, ParmsRecFm recfm) {
  return SetNamed(pBuffer, buf_size, Fixed(), "RECFM", Recfms, recfm, "F");
}
// The default is code page 850.
int ParmsGetCodepage(const char* pBuffer) { return FixedInt(pBuffer, "CDPG", 850); }
ParmsRC ParmsSetCodepage(char* pBuffer, size_t buf_size, int cp) {
  return SetFixedInt(pBuffer, buf_size, "CDPG", cp);
}
int ParmsGetLinecount(const char* pBuffer) { return FixedInt(pBuffer, "LNCT", 0); }
ParmsRC ParmsSetLinecount(char* pBuffer, size_t buf_size, int count) {
  return SetFixedInt(pBuffer, buf_size, "LNCT", count);
}
int ParmsGetLrecl(const char* pBuffer) { return FixedInt(pBuffer, "LRECL", 1); }
ParmsRC ParmsSetLrecl(char* pBuffer, size_t buf_size, int lrecl) {
  return SetFixedInt(pBuffer, buf_size, "LRECL", lrecl);
}
// The default is the two characters "0A" and not a line feed byte. Seventeen bytes leave room for
// 16 characters; the setter allows a whole line, so a longer delimiter is cut when it is read.
char* ParmsGetRecordDelimiter(const char* pBuffer) {
  return FixedSized(pBuffer, "RECDELIM", 17, "0A");
}
ParmsRC ParmsSetRecordDelimiter(char* pBuffer, size_t buf_size, const char* pDelim) {
  return SetFixedText(pBuffer, buf_size, "RECDELIM", pDelim, kWholeLine);
}
float ParmsGetPaperWidth(const char* pBuffer) { return Paper(pBuffer, "PWIDTH"); }
ParmsRC ParmsSetPaperWidth(char* pBuffer, size_t buf_size, float width) {
  return SetPaper(pBuffer, buf_size, "PWIDTH", width);
}
float ParmsGetPaperLength(const char* pBuffer) { return Paper(pBuffer, "PLENGTH"); }
ParmsRC ParmsSetPaperLength(char* pBuffer, size_t buf_size, float length) {
  return SetPaper(pBuffer, buf_size, "PLENGTH", length);
}
// The names are degrees kept as text and looked up in the table, not parsed as a number, so an
// angle without its own row, such as 45, ends up as ORIENT_0.
ParmsOrient ParmsGetOrient(const char* pBuffer) {
  return static_cast<ParmsOrient>(GetNamed(pBuffer, Fixed(), "ORIENT", Orients, ORIENT_0));
}
ParmsRC ParmsSetOrient(char* pBuffer, size_t buf_size, ParmsOrient orient) {
  return SetNamed(pBuffer, buf_size, Fixed(), "ORIENT", Orients, orient, "0");
}
// The 21 bytes are the setter's limit of 20 characters plus the null. Change both together, or a
// stored extension will be cut on reading.
char* ParmsGetExtension(const char* pBuffer) { return FixedSized(pBuffer, "EXTENSION", 21, ""); }
ParmsRC ParmsSetExtension(char* pBuffer, size_t buf_size, const char* pExtension) {
  return SetFixedText(pBuffer, buf_size, "EXTENSION", pExtension, 20);
}
ParmsPages ParmsGetPages(const char* pBuffer) {
  // The default given here is PAGES_ALL, while the closing row of Pages carries PAGES_CURRENT. A
  // missing key and an unknown name therefore have different values, and changing one does not
  // change the other.
  return static_cast<ParmsPages>(GetNamed(pBuffer, Fixed(), "PAGES", Pages, PAGES_ALL));
}
ParmsRC ParmsSetPages(char* pBuffer, size_t buf_size, ParmsPages pages) {
  return SetNamed(pBuffer, buf_size, Fixed(), "PAGES", Pages, pages, "CUR");
}
char* ParmsGetPrintOptions(const char* pBuffer) {
  return GetText(pBuffer, Fixed(), "PRTOPT", kOptionsMax);
}
ParmsRC ParmsSetPrintOptions(char* pBuffer, size_t buf_size, const char* pOptions) {
  return SetFixedText(pBuffer, buf_size, "PRTOPT", pOptions, kOptionsMax);
}
int ParmsGetNumPageHeaderRows(const char* pBuffer) { return FixedInt(pBuffer, "PAGEHDRROWS", 0); }
ParmsRC ParmsSetNumPageHeaderRows(char* pBuffer, size_t buf_size, int rows) {
  return SetFixedInt(pBuffer, buf_size, "PAGEHDRROWS", rows);
}
int ParmsGetNumFieldHeaderRows(const char* pBuffer) { return FixedInt(pBuffer, "FLDHDRROWS", 0); }
ParmsRC ParmsSetNumFieldHeaderRows(char* pBuffer, size_t buf_size, int rows) {
  return SetFixedInt(pBuffer, buf_size, "FLDHDRROWS", rows);
}
int ParmsGetHeaderValidationRow(const char* pBuffer) { return FixedInt(pBuffer, "VALROW", 0); }
ParmsRC ParmsSetHeaderValidationRow(char* pBuffer, size_t buf_size, int row) {
  return SetFixedInt(pBuffer, buf_size, "VALROW", row);
}
int ParmsGetHeaderValidationCol(const char* pBuffer) { return FixedInt(pBuffer, "VALCOL", 0); }
ParmsRC ParmsSetHeaderValidationCol(char* pBuffer, size_t buf_size, int col) {
  return SetFixedInt(pBuffer, buf_size, "VALCOL", col);
}
// Nine bytes hold the 8 characters the setter allows and the null. A missing key gives an empty
// text; null comes back only when memory runs out.
char* ParmsGetHeaderValidationValue(const char* pBuffer) {
  return FixedSized(pBuffer, "VALVALUE", 9, "");
}
ParmsRC ParmsSetHeaderValidationValue(char* pBuffer, size_t buf_size, const char* pValue) {
  return SetFixedText(pBuffer, buf_size, "VALVALUE", pValue, 8);
}
char* ParmsGetServerQRXPrintOptions(const char* pBuffer) {
  return GetText(pBuffer, Fixed(), "SRVR_QRX", kWholeLine);
}
ParmsRC ParmsSetServerQRXPrintOptions(char* pBuffer, size_t buf_size, const char* pValue) {
  return SetFixedText(pBuffer, buf_size, "SRVR_QRX", pValue, kWholeLine);
}
char* ParmsGetAfpToLineCommand(const char* pBuffer) {
  return GetText(pBuffer, Fixed(), "AFP2LINE_CMD", kWholeLine);
}
ParmsRC ParmsSetAfpToLineCommand(char* pBuffer, size_t buf_size, const char* pValue) {
  return SetFixedText(pBuffer, buf_size, "AFP2LINE_CMD", pValue, kWholeLine);
}
char* ParmsGetPreviewExitParms(const char* pBuffer) {
  return GetText(pBuffer, Fixed(), "PREVIEW_EXIT_PARMS", kWholeLine);
}
ParmsRC ParmsSetPreviewExitParms(char* pBuffer, size_t buf_size, const char* pValue) {
  return SetFixedText(pBuffer, buf_size, "PREVIEW_EXIT_PARMS", pValue, kWholeLine);
}
unsigned char ParmsGetUsePreviewExit(const char* pBuffer) {
  return static_cast<unsigned char>(FixedInt(pBuffer, "USEPREVIEWEXIT", 0));
}
ParmsRC ParmsSetUsePreviewExit(char* pBuffer, size_t buf_size, int use) {
  return SetFixedInt(pBuffer, buf_size, "USEPREVIEWEXIT", static_cast<unsigned char>(use));
}
unsigned char ParmsGetWEXLSynch(const char* pBuffer) {
  // Unlike the other two flags of the fixed view, this one defaults to 1, so turning it off takes
  // an explicit 0 in the text.
  return static_cast<unsigned char>(FixedInt(pBuffer, "WEXLSYNCH", 1));
}
ParmsRC ParmsSetWEXLSynch(char* pBuffer, size_t buf_size, int synch) {
  return SetFixedInt(pBuffer, buf_size, "WEXLSYNCH", static_cast<unsigned char>(synch));
}

// ---- Index fields --------------------------------------------------------------------------

namespace {

// Numbers are padded to two digits: 1 gives "FLD01" and 12 gives "FLD12". The reader, the counter
// and the writer all build their keys here, so they agree on the form. The longest int takes 11
// characters, which with "FLD" and the null makes 15 of the 16 bytes.
std::string FieldKey(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "FLD%02d", n);
  return key;
}

}  // namespace

// Fields are counted from FLD01 up to the first missing number, so FLD01, FLD02 and FLD04 count as
// 2. ParmsGetFields stops at the same gap, which lets a caller use this count for the array it
// returns.
int ParmsGetNumFields(const char* pBuffer) {
  const char* section = FindSection(pBuffer, Fixed());
  int n = 0;
  while (n < PARMS_MAX_FIELDS && FindEntry(section, FieldKey(n + 1)) != nullptr) ++n;
  return n;
}

// Returns an array of PARMS_MAX_FIELDS entries whatever the number of fields, the unused ones all
// zero; the length comes from ParmsGetNumFields. Null means no fixed section or no memory, whereas
// a section without fields gives an array of empty entries. The caller frees the array with
// std::free.
ParmsField* ParmsGetFields(const char* pBuffer) {
  const char* section = FindSection(pBuffer, Fixed());
  if (section == nullptr) return nullptr;
  auto* fields = static_cast<ParmsField*>(std::calloc(PARMS_MAX_FIELDS, sizeof(ParmsField)));
  if (fields == nullptr) return nullptr;
  for (int n = 0; n < PARMS_MAX_FIELDS; ++n) {
    const char* value = FindEntry(section, FieldKey(n + 1));
    if (value == nullptr) break;
    // "start[,end[,db_name[,desc]]]": an entry with fewer commas keeps what it has.
    const std::string_view v = ValueAt(value);
    ParmsField& f = fields[n];
    // ToInt receives the rest of the entry and not just the number, so this relies on it stopping
    // at the comma. Setting both columns first makes a lone "5" a field from column 5 to column 5.
    f.start_col = f.end_col = ToInt(v);
    const size_t c1 = v.find(',');
    if (c1 == std::string_view::npos) continue;
    f.end_col = ToInt(v.substr(c1 + 1));
    const size_t c2 = v.find(',', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const size_t c3 = v.find(',', c2 + 1);
    // The name runs to the third comma, or to the end when there is none. In "1,10,ACCT,Account,
    // main" the commas are at 1, 4 and 9, so the name is the 4 characters from 5 on, "ACCT", and
    // everything after the third comma, "Account, main", is the description with its own comma
    // kept.
    CopyCut(v.substr(c2 + 1, c3 == std::string_view::npos ? v.npos : c3 - c2 - 1), f.db_name,
            sizeof f.db_name);
    if (c3 != std::string_view::npos) CopyCut(v.substr(c3 + 1), f.desc, sizeof f.desc);
  }
  return fields;
}

// Replaces the whole list of fields. A count of 0 removes them all and needs no array; a positive
// count with a null array is refused before the buffer is touched. Entries past PARMS_MAX_FIELDS
// are not written, matching what the readers look at.
ParmsRC ParmsSetFields(char* pBuffer, size_t buf_size, int num_fields, const ParmsField* pFields) {
  if (num_fields > 0 && pFields == nullptr) return PARMS_RC_INVALID;
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    char* section = FindSection(buf, Fixed());
    if (section == nullptr) {
      // The section is added even when no field follows, so ParmsGetFields then returns an empty
      // array instead of null.
      if (AddSection(buf, size, Fixed()) == nullptr) return PARMS_RC_NO_ROOM;
    } else {
      // The old fields go first, or a shorter list would keep the tail of the longer one: with 5
      // old fields and 3 new ones, FLD04 and FLD05 would remain and the count would still be 5.
      // The loop has no upper limit, so consecutive entries beyond PARMS_MAX_FIELDS are removed
      // too.
      for (int n = 1;; ++n) {
        const std::string key = FieldKey(n);
        // The section and the entry are looked up afresh on each pass, because DeleteEntry changes
        // the text that earlier pointers refer to.
        char* value = FindEntry(FindSection(buf, Fixed()), key);
        if (value == nullptr) break;
        DeleteEntry(key, value);
      }
    }
    for (int i = 0; i < num_fields && i < PARMS_MAX_FIELDS; ++i) {
      const ParmsField& f = pFields[i];
      // strnlen bounds both texts, so db_name may fill 18 bytes and desc 20 without an ending
      // null. A comma in db_name would be read back as the start of the description, so names must
      // not contain one; commas in desc are kept.
      const std::string value = std::to_string(f.start_col) + "," + std::to_string(f.end_col) +
                                "," + std::string(f.db_name, strnlen(f.db_name, 18)) + "," +
                                std::string(f.desc, strnlen(f.desc, 20));
      const ParmsRC rc = AddOrReplaceEntry(buf, size, Fixed(), FieldKey(i + 1), value);
      if (rc != PARMS_RC_OKAY) return rc;
    }
    return PARMS_RC_OKAY;
  });
}

// ---- Print options -------------------------------------------------------------------------

int ParmsGetPrtOptionsCopies(const char* pBuffer) {
  const int copies = GetInt(pBuffer, PrintOptions(), "Copies", 1);
  // The range 1 to 99 is applied on reading only: the setter stores 150 as it is, and this returns
  // 99 for it, just as a stored 0 reads as 1.
  return copies < 1 ? 1 : copies > 99 ? 99 : copies;
}
ParmsRC ParmsSetPrtOptionsCopies(char* pBuffer, size_t buf_size, int copies) {
  return SetInt(pBuffer, buf_size, PrintOptions(), "Copies", copies);
}
char* ParmsGetPrtOptionsRecipientAttn(const char* b) { return Option(b, "RAttn"); }
ParmsRC ParmsSetPrtOptionsRecipientAttn(char* b, size_t n, const char* v) {
  return SetOption(b, n, "RAttn", v);
}
char* ParmsGetPrtOptionsRecipientCompany(const char* b) { return Option(b, "RCompany"); }
ParmsRC ParmsSetPrtOptionsRecipientCompany(char* b, size_t n, const char* v) {
  return SetOption(b, n, "RCompany", v);
}
char* ParmsGetPrtOptionsRecipientFax(const char* b) { return Option(b, "RFax"); }
ParmsRC ParmsSetPrtOptionsRecipientFax(char* b, size_t n, const char* v) {
  return SetOption(b, n, "RFax", v);
}
char* ParmsGetPrtOptionsSenderFrom(const char* b) { return Option(b, "SFrom"); }
ParmsRC ParmsSetPrtOptionsSenderFrom(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SFrom", v);
}
char* ParmsGetPrtOptionsSenderCompany(const char* b) { return Option(b, "SCompany"); }
ParmsRC ParmsSetPrtOptionsSenderCompany(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SCompany", v);
}
char* ParmsGetPrtOptionsSenderTelephone(const char* b) { return Option(b, "SPhone"); }
ParmsRC ParmsSetPrtOptionsSenderTelephone(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SPhone", v);
}
char* ParmsGetPrtOptionsSenderFax(const char* b) { return Option(b, "SFax"); }
ParmsRC ParmsSetPrtOptionsSenderFax(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SFax", v);
}
char* ParmsGetPrtOptionsSenderCoverpage(const char* b) { return Option(b, "SCoverPage"); }
ParmsRC ParmsSetPrtOptionsSenderCoverpage(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SCoverPage", v);
}
char* ParmsGetPrtOptionsSenderSubject(const char* b) { return Option(b, "SSubject"); }
ParmsRC ParmsSetPrtOptionsSenderSubject(char* b, size_t n, const char* v) {
  return SetOption(b, n, "SSubject", v);
}
// Each line of the sender block is its own key, so lines are read and written independently and a
// gap between them does not hide the later ones.
char* ParmsGetPrtOptionsFrom(const char* b, int line) { return Option(b, Numbered("FROM_", line)); }
ParmsRC ParmsSetPrtOptionsFrom(char* b, size_t n, int line, const char* v) {
  return SetOption(b, n, Numbered("FROM_", line), v);
}
char* ParmsGetPrtOptionsTo(const char* b, int line) { return Option(b, Numbered("TO_", line)); }
ParmsRC ParmsSetPrtOptionsTo(char* b, size_t n, int line, const char* v) {
  return SetOption(b, n, Numbered("TO_", line), v);
}

// Either pointer may be null when the caller wants just one end. Both results start at 0, and the
// end is looked at only when the begin key exists: 3 and 7 stored for group 1 give 3 and 7, a
// begin alone gives 3 and 0, and an end alone gives 0 and 0.
void ParmsGetPrtOptionsPageRange(const char* pBuffer, int32_t* begin, int32_t* end, int group) {
  if (begin != nullptr) *begin = 0;
  if (end != nullptr) *end = 0;
  const std::optional<std::string_view> b =
      Value(pBuffer, PrintOptions(), Numbered("PAGE_RANGE_BGN_", group));
  if (!b) return;
  if (begin != nullptr) *begin = ToInt(*b);
  const std::optional<std::string_view> e =
      Value(pBuffer, PrintOptions(), Numbered("PAGE_RANGE_END_", group));
  if (e && end != nullptr) *end = ToInt(*e);
}

ParmsRC ParmsSetPrtOptionsPageRange(char* pBuffer, size_t buf_size, int32_t begin, int32_t end,
                                    int group) {
  // Both keys are written inside one Edit, and the inner calls must use the callback's buf and
  // size rather than pBuffer. The begin goes first and a failure there ends the edit before the
  // end is tried.
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    const ParmsRC rc = SetInt(buf, size, PrintOptions(), Numbered("PAGE_RANGE_BGN_", group), begin);
    if (rc != PARMS_RC_OKAY) return rc;
    return SetInt(buf, size, PrintOptions(), Numbered("PAGE_RANGE_END_", group), end);
  });
}

// ---- Overlays, page identifier, post-processing --------------------------------------------

void ParmsGetLocalPrintImageOverlay(const char* pBuffer, char** name, char** file, int index) {
  *name = *file = nullptr;
  // Name and file only count as a pair. Both outputs are already null here, and both keys must
  // exist before any text is allocated, so a name without its file gives null for both. The output
  // pointers themselves must not be null.
  const std::string name_key = Numbered("IMAGE_OVERLAY_NAME_", index);
  const std::string file_key = Numbered("IMAGE_OVERLAY_FILE_", index);
  if (!Value(pBuffer, LOCAL_PRINT_SECTION, name_key) ||
      !Value(pBuffer, LOCAL_PRINT_SECTION, file_key))
    return;
  *name = GetText(pBuffer, LOCAL_PRINT_SECTION, name_key, kOptionsMax);
  *file = GetText(pBuffer, LOCAL_PRINT_SECTION, file_key, kOptionsMax);
  // If one of the two allocations fails, the other is released and both become null, so the caller
  // never has to deal with half a pair. std::free accepts the null one. On success the caller
  // frees both texts.
  if (*name == nullptr || *file == nullptr) {
    std::free(*name);
    std::free(*file);
    *name = *file = nullptr;
  }
}

ParmsRC ParmsSetLocalPrintImageOverlay(char* pBuffer, size_t buf_size, const char* name,
                                       const char* file, int index) {
  // Index 0 is a command, not an overlay: it removes the whole local print section with every
  // overlay in it and ignores name and file. Overlays to be stored therefore need a nonzero index.
  if (index == 0) {
    if (pBuffer == nullptr) return PARMS_RC_INVALID;
    // DeleteSection is not given the buffer size, so the text must be known to end within buf_size
    // before it is called. This path does not go through Edit and makes its own checks.
    if (!Terminated(pBuffer, buf_size)) return PARMS_RC_NO_ROOM;
    DeleteSection(pBuffer, LOCAL_PRINT_SECTION);
    return PARMS_RC_OKAY;
  }
  // The name is written before the file, in one Edit. If the name fails, its code is returned and
  // the file is not attempted.
  return Edit(pBuffer, buf_size, [&](char* buf, size_t size) {
    const ParmsRC rc = SetText(buf, size, LOCAL_PRINT_SECTION,
                               Numbered("IMAGE_OVERLAY_NAME_", index), name, kWholeLine);
    if (rc != PARMS_RC_OKAY) return rc;
    return SetText(buf, size, LOCAL_PRINT_SECTION, Numbered("IMAGE_OVERLAY_FILE_", index), file,
                   kWholeLine);
  });
}

// A missing page identifier reads as 0, the same as a stored 0.
int ParmsGetLoadPageIdentifier(const char* pBuffer) {
  return GetInt(pBuffer, LOAD_PAGE_ID, "PageId", 0);
}
ParmsRC ParmsSetLoadPageIdentifier(char* pBuffer, size_t buf_size, int page_id) {
  return SetInt(pBuffer, buf_size, LOAD_PAGE_ID, "PageId", page_id);
}
// The commands are kept as a single value under one key, limited to a whole line in both
// directions. The section name is spelled out in both functions and must stay the same in each.
char* ParmsGetPostProcess(const char* pBuffer) {
  return GetText(pBuffer, "PostProcess", "Commands", kWholeLine);
}
ParmsRC ParmsSetPostProcess(char* pBuffer, size_t buf_size, const char* pCommand) {
  return SetText(pBuffer, buf_size, "PostProcess", "Commands", pCommand, kWholeLine);
}
