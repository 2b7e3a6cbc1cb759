// Parameter keys: every key's section, written value, value read back and default; name
// tables by prefix and their end rows; numbers as strtol and strtod read them; index fields,
// views, display orders, overlays, page ranges, pre-processing rules and named queries; and
// setters that refuse what would not fit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arcparms.h"

namespace {

// Capacity a Buffer gets when a test names none, large enough that in those tests a refusal comes
// from a rule or a count limit and not from lack of space. Tests about space pass their own
// smaller size.
constexpr size_t kSize = 32700;

// Stands in for a caller's fixed-size parameter text: the setters edit data() in place within
// size(), and the getters parse the same bytes. A fresh one is all zero bytes, which the library
// reads as a text with no sections.
struct Buffer {
  // The size must be at least 1, because size - 1 is unsigned and would wrap at 0. A text longer
  // than size - 1 is cut without notice, so a test that wants a nearly full buffer has to work out
  // its length first.
  explicit Buffer(const std::string& text = "", size_t size = kSize) : bytes(size, '\0') {
    // At most size - 1 bytes are copied, so the last zero byte survives as the terminator that
    // text() and the library's look-ups rely on.
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), size - 1));
  }
  char* data() { return bytes.data(); }
  size_t size() const { return bytes.size(); }
  // Reads up to the first zero byte, so it must not be used on a text that fills its storage
  // completely; the test of unterminated texts uses a plain vector for that reason.
  std::string text() const { return bytes.data(); }
  std::vector<char> bytes;
};

// A heap text as the getters return it, freed.
std::string Take(char* s) {
  // Null turns into a visible word, so a table row can tell a key that is absent ("<null>") from
  // one that yields an empty text ("").
  if (s == nullptr) return "<null>";
  std::string out(s);
  // The getters hand over memory that belongs to the caller and is released with free, not delete.
  // The copy above must be made first.
  std::free(s);
  return out;
}

// %g drops trailing zeros, so a width written as "8.50" is expected back as "8.5" and 11.0f as
// "11".
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

using Setter = std::function<ParmsRC(char*, size_t)>;
using Getter = std::function<std::string(const char*)>;

// One key's full round trip. The written and read_back values are kept apart because a setter and
// its getter can apply different limits, and missing is what the getter returns when the text has
// no such key.
struct KeyRow {
  const char* key;
  const char* section;
  Setter set;
  std::string written;
  Getter get;
  std::string read_back;
  std::string missing;
};

// These are macros because each row needs its own lambda around a named library function.
// Enumerators and byte results go through to_string, so rows compare plain numbers such as "3" for
// ORIENT_270.
#define INT_GET(f) [](const char* b) { return std::to_string(f(b)); }
// The view is asked for by its outside name with a comma, while the section in the text carries
// byte 1 in the comma's place.
#define VIEW_GET(f) [](const char* b) { return std::to_string(f(b, "V,1")); }
// Take frees the returned text, so a row can call the getter twice, before and after the write,
// without leaking.
#define TEXT_GET(f) [](const char* b) { return Take(f(b)); }

// Runs each row against a buffer of its own, so that the whole resulting text can be compared and
// a stray entry from another key would show up.
TEST(ParmsKeys, EachKeyWritesReadsBackAndDefaults) {
  const char* fx = "@_FIXED_@";
  const char* po = "@_PRINT_OPTIONS_@";
  // A comma in a view name is stored as byte 1, since commas separate the names in the VIEWS list.
  // The literal is split in two because a hex escape takes every hex digit after it: "\x011" would
  // be one character and not byte 1 followed by '1'.
  const char* view =
      "V\x01"
      "1";
  // Several rows use values chosen to hit a limit. TRC takes 257 and writes 1, and WEXLSYNCH takes
  // 256 and writes 0, as both are cut to one byte. LOCKHDR writes 258 in full but reads back 2, so
  // there the cut is in the getter. RECDELIM likewise writes 18 hex digits and reads back 16,
  // while EXTENSION is cut to 20 characters and VALVALUE to 8 when written.
  const KeyRow rows[] = {
      {"CC", fx, [](char* b, size_t n) { return ParmsSetCCType(b, n, CCTYPE_ANSI); }, "ANSI",
       INT_GET(ParmsGetCCType), "1", "0"},
      {"TRC", fx, [](char* b, size_t n) { return ParmsSetTrcPresent(b, n, 257); }, "1",
       INT_GET(ParmsGetTrcPresent), "1", "0"},
      {"PR", fx, [](char* b, size_t n) { return ParmsSetPrMode(b, n, PRMODE_SOSI2); }, "SOSI2",
       INT_GET(ParmsGetPrMode), "2", "0"},
      {"RECFM", fx, [](char* b, size_t n) { return ParmsSetRecFm(b, n, RECFM_VARIABLE); }, "V",
       INT_GET(ParmsGetRecFm), "1", "2"},
      {"CDPG", fx, [](char* b, size_t n) { return ParmsSetCodepage(b, n, 37); }, "37",
       INT_GET(ParmsGetCodepage), "37", "850"},
      {"LNCT", fx, [](char* b, size_t n) { return ParmsSetLinecount(b, n, 66); }, "66",
       INT_GET(ParmsGetLinecount), "66", "0"},
      {"LRECL", fx, [](char* b, size_t n) { return ParmsSetLrecl(b, n, 133); }, "133",
       INT_GET(ParmsGetLrecl), "133", "1"},
      {"RECDELIM", fx,
       [](char* b, size_t n) { return ParmsSetRecordDelimiter(b, n, "0D0A0D0A0D0A0D0A0D"); },
       "0D0A0D0A0D0A0D0A0D", TEXT_GET(ParmsGetRecordDelimiter), "0D0A0D0A0D0A0D0A", "0A"},
      {"PWIDTH", fx, [](char* b, size_t n) { return ParmsSetPaperWidth(b, n, 8.5f); }, "8.50",
       [](const char* b) { return Num(ParmsGetPaperWidth(b)); }, "8.5", "0"},
      {"PLENGTH", fx, [](char* b, size_t n) { return ParmsSetPaperLength(b, n, 11.0f); }, "11.00",
       [](const char* b) { return Num(ParmsGetPaperLength(b)); }, "11", "0"},
      {"ORIENT", fx, [](char* b, size_t n) { return ParmsSetOrient(b, n, ORIENT_270); }, "270",
       INT_GET(ParmsGetOrient), "3", "0"},
      {"EXTENSION", fx,
       [](char* b, size_t n) { return ParmsSetExtension(b, n, "abcdefghijklmnopqrstuvwxyz"); },
       "abcdefghijklmnopqrst", TEXT_GET(ParmsGetExtension), "abcdefghijklmnopqrst", ""},
      {"PAGES", fx, [](char* b, size_t n) { return ParmsSetPages(b, n, PAGES_SELECTED); }, "SEL",
       INT_GET(ParmsGetPages), "2", "0"},
      {"PRTOPT", fx, [](char* b, size_t n) { return ParmsSetPrintOptions(b, n, "-o a=b"); },
       "-o a=b", TEXT_GET(ParmsGetPrintOptions), "-o a=b", "<null>"},
      {"PAGEHDRROWS", fx, [](char* b, size_t n) { return ParmsSetNumPageHeaderRows(b, n, 3); }, "3",
       INT_GET(ParmsGetNumPageHeaderRows), "3", "0"},
      {"FLDHDRROWS", fx, [](char* b, size_t n) { return ParmsSetNumFieldHeaderRows(b, n, -2); },
       "-2", INT_GET(ParmsGetNumFieldHeaderRows), "-2", "0"},
      {"VALROW", fx, [](char* b, size_t n) { return ParmsSetHeaderValidationRow(b, n, 4); }, "4",
       INT_GET(ParmsGetHeaderValidationRow), "4", "0"},
      {"VALCOL", fx, [](char* b, size_t n) { return ParmsSetHeaderValidationCol(b, n, 12); }, "12",
       INT_GET(ParmsGetHeaderValidationCol), "12", "0"},
      {"VALVALUE", fx,
       [](char* b, size_t n) { return ParmsSetHeaderValidationValue(b, n, "PAGE 1 OF 9"); },
       "PAGE 1 O", TEXT_GET(ParmsGetHeaderValidationValue), "PAGE 1 O", ""},
      {"SRVR_QRX", fx,
       [](char* b, size_t n) { return ParmsSetServerQRXPrintOptions(b, n, "q=1 r=2"); }, "q=1 r=2",
       TEXT_GET(ParmsGetServerQRXPrintOptions), "q=1 r=2", "<null>"},
      {"AFP2LINE_CMD", fx,
       [](char* b, size_t n) { return ParmsSetAfpToLineCommand(b, n, "-x [1]"); }, "-x [1]",
       TEXT_GET(ParmsGetAfpToLineCommand), "-x [1]", "<null>"},
      {"PREVIEW_EXIT_PARMS", fx,
       [](char* b, size_t n) { return ParmsSetPreviewExitParms(b, n, "p"); }, "p",
       TEXT_GET(ParmsGetPreviewExitParms), "p", "<null>"},
      {"USEPREVIEWEXIT", fx, [](char* b, size_t n) { return ParmsSetUsePreviewExit(b, n, 1); }, "1",
       INT_GET(ParmsGetUsePreviewExit), "1", "0"},
      {"WEXLSYNCH", fx, [](char* b, size_t n) { return ParmsSetWEXLSynch(b, n, 256); }, "0",
       INT_GET(ParmsGetWEXLSynch), "0", "1"},
      {"Copies", po, [](char* b, size_t n) { return ParmsSetPrtOptionsCopies(b, n, 3); }, "3",
       INT_GET(ParmsGetPrtOptionsCopies), "3", "1"},
      {"RAttn", po, [](char* b, size_t n) { return ParmsSetPrtOptionsRecipientAttn(b, n, "a"); },
       "a", TEXT_GET(ParmsGetPrtOptionsRecipientAttn), "a", "<null>"},
      {"RCompany", po,
       [](char* b, size_t n) { return ParmsSetPrtOptionsRecipientCompany(b, n, "b"); }, "b",
       TEXT_GET(ParmsGetPrtOptionsRecipientCompany), "b", "<null>"},
      {"RFax", po, [](char* b, size_t n) { return ParmsSetPrtOptionsRecipientFax(b, n, "c"); }, "c",
       TEXT_GET(ParmsGetPrtOptionsRecipientFax), "c", "<null>"},
      {"SFrom", po, [](char* b, size_t n) { return ParmsSetPrtOptionsSenderFrom(b, n, "d"); }, "d",
       TEXT_GET(ParmsGetPrtOptionsSenderFrom), "d", "<null>"},
      {"SCompany", po, [](char* b, size_t n) { return ParmsSetPrtOptionsSenderCompany(b, n, "e"); },
       "e", TEXT_GET(ParmsGetPrtOptionsSenderCompany), "e", "<null>"},
      {"SPhone", po, [](char* b, size_t n) { return ParmsSetPrtOptionsSenderTelephone(b, n, "f"); },
       "f", TEXT_GET(ParmsGetPrtOptionsSenderTelephone), "f", "<null>"},
      {"SFax", po, [](char* b, size_t n) { return ParmsSetPrtOptionsSenderFax(b, n, "g"); }, "g",
       TEXT_GET(ParmsGetPrtOptionsSenderFax), "g", "<null>"},
      {"SCoverPage", po,
       [](char* b, size_t n) { return ParmsSetPrtOptionsSenderCoverpage(b, n, "h"); }, "h",
       TEXT_GET(ParmsGetPrtOptionsSenderCoverpage), "h", "<null>"},
      {"SSubject", po,
       [](char* b, size_t n) {
         // 1100 characters go in and 1024 are expected in the text, so the cut happens on writing.
         // The temporary string lives until the call has returned, which keeps its c_str() valid
         // for the setter.
         return ParmsSetPrtOptionsSenderSubject(b, n, std::string(1100, 's').c_str());
       },
       std::string(1024, 's'), TEXT_GET(ParmsGetPrtOptionsSenderSubject), std::string(1024, 's'),
       "<null>"},
      {"FROM_2", po, [](char* b, size_t n) { return ParmsSetPrtOptionsFrom(b, n, 2, "line"); },
       "line", [](const char* b) { return Take(ParmsGetPrtOptionsFrom(b, 2)); }, "line", "<null>"},
      {"TO_10", po, [](char* b, size_t n) { return ParmsSetPrtOptionsTo(b, n, 10, "to"); }, "to",
       [](const char* b) { return Take(ParmsGetPrtOptionsTo(b, 10)); }, "to", "<null>"},
      {"PageId", "@_PageIdentifier_@",
       [](char* b, size_t n) { return ParmsSetLoadPageIdentifier(b, n, 5); }, "5",
       INT_GET(ParmsGetLoadPageIdentifier), "5", "0"},
      {"Commands", "PostProcess",
       [](char* b, size_t n) { return ParmsSetPostProcess(b, n, "cmd a=b"); }, "cmd a=b",
       TEXT_GET(ParmsGetPostProcess), "cmd a=b", "<null>"},
      {"BKCOL", view,
       [](char* b, size_t n) { return ParmsSetViewBackgroundColor(b, n, "V,1", COLOR_GREY); },
       "GREY", VIEW_GET(ParmsGetViewBackgroundColor), "9", "1"},
      {"HDCOL", view,
       [](char* b, size_t n) { return ParmsSetViewHeadingColor(b, n, "V,1", COLOR_GREEN_BAR); },
       "BAR", VIEW_GET(ParmsGetViewHeadingColor), "11", "10"},
      {"SACOL", view,
       [](char* b, size_t n) { return ParmsSetViewSelectedAreaColor(b, n, "V,1", COLOR_RED); },
       "RED", VIEW_GET(ParmsGetViewSelectedAreaColor), "3", "6"},
      {"IMGCOLOR", view,
       [](char* b, size_t n) { return ParmsSetViewImageColor(b, n, "V,1", COLOR_NONE); }, "NONE",
       VIEW_GET(ParmsGetViewImageColor), "0", "2"},
      {"IMGINT", view,
       [](char* b,
          size_t n) { return ParmsSetViewImageIntensity(b, n, "V,1", IMAGE_INTENSITY_LIGHT); },
       "LITE", VIEW_GET(ParmsGetViewImageIntensity), "1", "0"},
      {"TXFID", view,
       [](char* b, size_t n) { return ParmsSetViewTextFidelity(b, n, "V,1", TEXT_FIDELITY_240); },
       "240", VIEW_GET(ParmsGetViewTextFidelity), "4", "0"},
      {"GRAYSCALE", view,
       [](char* b, size_t n) { return ParmsSetViewGrayscale(b, n, "V,1", GRAYSCALE_COLOR); },
       "COLOR", VIEW_GET(ParmsGetViewGrayscale), "1", "0"},
      {"OVERSTRIKE", view,
       [](char* b, size_t n) { return ParmsSetViewOverstrike(b, n, "V,1", OVERSTRIKE_FULL); },
       "FULL", VIEW_GET(ParmsGetViewOverstrike), "2", "0"},
      {"CONTRAST", view, [](char* b, size_t n) { return ParmsSetViewContrast(b, n, "V,1", 7); },
       "7", VIEW_GET(ParmsGetViewContrast), "7", "128"},
      {"BRIGHT", view, [](char* b, size_t n) { return ParmsSetViewBrightness(b, n, "V,1", 8); },
       "8", VIEW_GET(ParmsGetViewBrightness), "8", "128"},
      {"ZOOM", view, [](char* b, size_t n) { return ParmsSetViewZoom(b, n, "V,1", 150); }, "150",
       VIEW_GET(ParmsGetViewZoom), "150", "100"},
      {"CPYGRP", view, [](char* b, size_t n) { return ParmsSetViewCopyGroup(b, n, "V,1", 2); }, "2",
       VIEW_GET(ParmsGetViewCopyGroup), "2", "1"},
      {"LOCKEDFLDS", view,
       [](char* b, size_t n) { return ParmsSetViewNumLockedFields(b, n, "V,1", 3); }, "3",
       VIEW_GET(ParmsGetViewNumLockedFields), "3", "0"},
      {"LOCKHDR", view,
       [](char* b, size_t n) { return ParmsSetViewLockHeaderRows(b, n, "V,1", 258); }, "258",
       VIEW_GET(ParmsGetViewLockHeaderRows), "2", "0"},
  };
  // The default is checked before the write, while the buffer is still empty. A failed setter ends
  // the test with the key's name, since the later comparisons would tell nothing more.
  for (const KeyRow& r : rows) {
    Buffer buf;
    EXPECT_EQ(r.missing, r.get(buf.data())) << r.key << " missing";
    ASSERT_EQ(PARMS_RC_OKAY, r.set(buf.data(), buf.size())) << r.key;
    // Compares the whole text and not just the value, so it also proves that the setter created
    // the missing section, wrote one entry in it and ended the line.
    EXPECT_EQ(std::string("[") + r.section + "]\n" + r.key + "=" + r.written + "\n", buf.text())
        << r.key;
    EXPECT_EQ(r.read_back, r.get(buf.data())) << r.key;
  }
}

// A value matches a table name when it begins with that name, so GREENISH reads as GREEN and FB as
// F. The reverse does not hold: SOSI is too short for SOSI2 and reads as none. Case counts, so
// "green" is an unknown name.
TEST(ParmsKeys, NamesReadByPrefixAndUnknownOnesByTheEndRow) {
  struct Row {
    const char* text;
    Getter get;
    std::string expect;
  };
  const std::string fx = "[@_FIXED_@]\n";
  const std::string vw = "[V]\n";
  // Wraps any view getter for the plain section "V". The inner lambda captures f by value because
  // it outlives the call that made it.
  auto view = [](auto f) { return [f](const char* b) { return std::to_string(f(b, "V")); }; };
  // An unknown name is not the same as a missing key. HDCOL=green gives COLOR_BLACK, although an
  // absent HDCOL gives 10, and GRAYSCALE=GREY gives GRAYSCALE_COLOR, although an absent one gives
  // 0. An empty value counts as unknown too, as the BKCOL= row shows.
  const Row rows[] = {
      {"BKCOL=PURPLE\n", view(ParmsGetViewBackgroundColor), std::to_string(COLOR_BLACK)},
      {"BKCOL=GREENISH\n", view(ParmsGetViewBackgroundColor), std::to_string(COLOR_GREEN)},
      {"BKCOL=\n", view(ParmsGetViewBackgroundColor), std::to_string(COLOR_BLACK)},
      {"HDCOL=green\n", view(ParmsGetViewHeadingColor), std::to_string(COLOR_BLACK)},
      {"SACOL=BARRED\n", view(ParmsGetViewSelectedAreaColor), std::to_string(COLOR_GREEN_BAR)},
      {"IMGINT=BRIGHT\n", view(ParmsGetViewImageIntensity), "0"},
      {"TXFID=DRAFTY\n", view(ParmsGetViewTextFidelity), "3"},
      {"TXFID=XYZ\n", view(ParmsGetViewTextFidelity), std::to_string(TEXT_FIDELITY_LINE)},
      {"GRAYSCALE=GREY\n", view(ParmsGetViewGrayscale), std::to_string(GRAYSCALE_COLOR)},
      {"OVERSTRIKE=MERGED\n", view(ParmsGetViewOverstrike), "1"},
      {"OVERSTRIKE=X\n", view(ParmsGetViewOverstrike), "0"},
  };
  for (const Row& r : rows) {
    Buffer buf(vw + r.text);
    EXPECT_EQ(r.expect, r.get(buf.data())) << r.text;
  }
  // These need their own table because their entries belong to the fixed section. ORIENT=01 reads
  // as 0 degrees because "01" begins with the name "0", whereas 45 matches no name and falls to
  // the end row.
  const Row fixed_rows[] = {
      {"PAGES=XYZ\n", INT_GET(ParmsGetPages), std::to_string(PAGES_CURRENT)},
      {"PAGES=SELECTED\n", INT_GET(ParmsGetPages), std::to_string(PAGES_SELECTED)},
      {"ORIENT=01\n", INT_GET(ParmsGetOrient), std::to_string(ORIENT_0)},
      {"ORIENT=90\n", INT_GET(ParmsGetOrient), std::to_string(ORIENT_90)},
      {"ORIENT=45\n", INT_GET(ParmsGetOrient), std::to_string(ORIENT_0)},
      {"CC=MACHINE\n", INT_GET(ParmsGetCCType), std::to_string(CCTYPE_MACHINE)},
      {"CC=ASA\n", INT_GET(ParmsGetCCType), std::to_string(CCTYPE_NONE)},
      {"PR=SOSI\n", INT_GET(ParmsGetPrMode), std::to_string(PRMODE_NONE)},
      {"RECFM=FB\n", INT_GET(ParmsGetRecFm), std::to_string(RECFM_FIXED)},
      {"RECFM=U\n", INT_GET(ParmsGetRecFm), std::to_string(RECFM_STREAM)},
  };
  for (const Row& r : fixed_rows) {
    Buffer buf(fx + r.text);
    EXPECT_EQ(r.expect, r.get(buf.data())) << r.text;
  }

  // A value without a row writes the setter's own default name.
  struct Out {
    Setter set;
    const char* text;
  };
  // The casts make enumerators the name tables have no entry for. The fallback belongs to each
  // setter and not to the colour table: the same value 12 is written as WHITE for the background,
  // DEFAULT for the heading and BLACK for the image colour. PAGES_ALL is an ordinary value,
  // included because no other row writes its name.
  const Out outs[] = {
      {[](char* b, size_t n) { return ParmsSetCCType(b, n, static_cast<ParmsCCType>(7)); },
       "CC=NONE"},
      {[](char* b, size_t n) { return ParmsSetPrMode(b, n, static_cast<ParmsPrMode>(7)); },
       "PR=NONE"},
      {[](char* b, size_t n) { return ParmsSetRecFm(b, n, static_cast<ParmsRecFm>(7)); },
       "RECFM=F"},
      {[](char* b, size_t n) { return ParmsSetOrient(b, n, static_cast<ParmsOrient>(7)); },
       "ORIENT=0"},
      {[](char* b, size_t n) { return ParmsSetPages(b, n, static_cast<ParmsPages>(7)); },
       "PAGES=CUR"},
      {[](char* b, size_t n) { return ParmsSetPages(b, n, PAGES_ALL); }, "PAGES=ALL"},
      {[](char* b, size_t n) {
         return ParmsSetViewBackgroundColor(b, n, "V", static_cast<ParmsColor>(12));
       },
       "BKCOL=WHITE"},
      {[](char* b, size_t n) {
         return ParmsSetViewHeadingColor(b, n, "V", static_cast<ParmsColor>(12));
       },
       "HDCOL=DEFAULT"},
      {[](char* b, size_t n) {
         return ParmsSetViewSelectedAreaColor(b, n, "V", static_cast<ParmsColor>(-1));
       },
       "SACOL=YELLOW"},
      {[](char* b, size_t n) {
         return ParmsSetViewImageColor(b, n, "V", static_cast<ParmsColor>(12));
       },
       "IMGCOLOR=BLACK"},
      {[](char* b, size_t n) {
         return ParmsSetViewImageIntensity(b, n, "V", static_cast<ParmsImgInt>(9));
       },
       "IMGINT=NORM"},
      {[](char* b, size_t n) {
         return ParmsSetViewTextFidelity(b, n, "V", static_cast<ParmsFidel>(9));
       },
       "TXFID=LINE"},
      {[](char* b, size_t n) {
         return ParmsSetViewGrayscale(b, n, "V", static_cast<ParmsGrayscale>(9));
       },
       "GRAYSCALE=COLOR"},
      {[](char* b, size_t n) {
         return ParmsSetViewOverstrike(b, n, "V", static_cast<ParmsOverstrike>(9));
       },
       "OVERSTRIKE=SEP"},
  };
  for (const Out& o : outs) {
    Buffer buf;
    ASSERT_EQ(PARMS_RC_OKAY, o.set(buf.data(), buf.size())) << o.text;
    // The line breaks on both sides make this match a complete entry, so neither a longer value
    // nor a longer key that ends the same way can pass. The section is left out because it differs
    // between rows.
    EXPECT_NE(std::string::npos, buf.text().find(std::string("\n") + o.text + "\n")) << o.text;
  }
}

// glibc's strtol (base 10) and strtod are the oracles; the archive's long is 32 bits.
TEST(ParmsKeys, NumbersReadAsStrtolAndStrtodReadThem) {
  // Covers leading blanks and tabs, signs, trailing letters, a hex form that stops after its 0, a
  // leading zero that does not mean octal, a sign parted from its digit, and values at and past
  // the 32-bit limits.
  for (const char* v : {" 42", "+7", "-3x", "0x10", "abc", "", "010", "\t12", "- 5", "2147483647",
                        "2147483648", "99999999999", "-99999999999"}) {
    // Both keys get the same value, so one oracle serves a getter returning an int and one
    // returning a single byte. As the key is present, "abc" and "" must give 0 and not the 850
    // that a missing CDPG gives.
    Buffer buf(std::string("[@_FIXED_@]\nCDPG=") + v + "\nTRC=" + v + "\n");
    const long n = std::strtol(v, nullptr, 10);
    // Where long has 64 bits, strtol does not stop at the 32-bit limits itself, so the oracle
    // clamps. "2147483648" and "99999999999" both become 2147483647, and "-99999999999" becomes
    // -2147483648.
    const int expect = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
    EXPECT_EQ(expect, ParmsGetCodepage(buf.data())) << v;
    // The byte is cut from the number after clamping: "-3x" gives -3 and then 253, and
    // "99999999999" gives 2147483647 and then 255.
    EXPECT_EQ(static_cast<unsigned char>(expect), ParmsGetTrcPresent(buf.data())) << v;
  }
  struct Paper {
    const char* value;
    const char* as_read;  // what strtod is given
  };
  // A decimal comma is read as a point, and reading stops where a second separator comes: "8,5,0"
  // gives 8.5 and "1.000,25" gives 1. The last row shows that 20 characters at most are read, so
  // 21 digits before the point come out about ten times smaller than written.
  const Paper papers[] = {
      {"8,50", "8.50"},      {"8.50", "8.50"}, {"8", "8"},
      {" 11.69", " 11.69"},  {"abc", "abc"},   {"8,5,0", "8.5"},
      {"1.000,25", "1.000"}, {"8.0", "8.0"},   {"123456789012345678901.5", "12345678901234567890"}};
  for (const Paper& p : papers) {
    Buffer buf(std::string("[@_FIXED_@]\nPWIDTH=") + p.value + "\nPLENGTH=" + p.value + "\n");
    // The comparison is exact, so the oracle is narrowed to float just as the result is. strtod
    // takes the point as its decimal sign here because a program starts in the "C" locale.
    const float expect = static_cast<float>(std::strtod(p.as_read, nullptr));
    EXPECT_EQ(expect, ParmsGetPaperWidth(buf.data())) << p.value;
    EXPECT_EQ(expect, ParmsGetPaperLength(buf.data())) << p.value;
  }
  // Copies are held between 1 and 99 on reading: 0, -5 and the unreadable "x" give 1, and 250
  // gives 99. The first pair spells out its type and the braced ones after it take theirs from it.
  for (auto [value, copies] : {std::pair{"0", 1}, {"250", 99}, {"-5", 1}, {"50", 50}, {"x", 1}}) {
    Buffer buf(std::string("[@_PRINT_OPTIONS_@]\nCopies=") + value + "\n");
    EXPECT_EQ(copies, ParmsGetPrtOptionsCopies(buf.data())) << value;
  }
}

TEST(ParmsKeys, IndexFieldsReadWithFewerCommasAndWriteFromTheHighestDown) {
  // FLD06 is left out on purpose. Counting stops at the first missing number, so FLD07 stands in
  // the text without belonging to the fields.
  Buffer buf(
      "[@_FIXED_@]\nFLD01=10,20,ACCT\nFLD02=7\nFLD03=1,5,NAME,A description longer than 20\n"
      "FLD04=3,4,,desc\nFLD05=1,2,a_database_name_of_28_chars,x\nFLD07=9\n");
  // FLD01 to FLD05 count, and the gap at FLD06 ends the count although FLD07 follows.
  EXPECT_EQ(5, ParmsGetNumFields(buf.data()));
  ParmsField* f = ParmsGetFields(buf.data());
  ASSERT_NE(nullptr, f);
  struct Expect {
    int start, end;
    const char* db;
    const char* desc;
  };
  // A lone number sets both columns, so FLD02=7 gives 7 and 7. An empty third part keeps the
  // description in its place, as in FLD04. On reading, the database name is cut to 18 characters
  // and the description to 20. The sixth row checks that the array goes on with a zeroed entry
  // after the last field.
  const Expect expect[] = {{10, 20, "ACCT", ""},
                           {7, 7, "", ""},
                           {1, 5, "NAME", "A description longer"},
                           {3, 4, "", "desc"},
                           {1, 2, "a_database_name_of", "x"},
                           {0, 0, "", ""}};
  for (size_t i = 0; i < std::size(expect); ++i) {
    EXPECT_EQ(expect[i].start, f[i].start_col) << i;
    EXPECT_EQ(expect[i].end, f[i].end_col) << i;
    EXPECT_STREQ(expect[i].db, f[i].db_name) << i;
    EXPECT_STREQ(expect[i].desc, f[i].desc) << i;
  }
  // The array is one block, so a single free releases all the fields. Without the fixed section
  // the getter returns null instead of an empty array.
  std::free(f);
  EXPECT_EQ(nullptr, ParmsGetFields("[Other]\nFLD01=1\n"));

  // Two fields replace five: the old FLD03 to FLD05 must go as well, or they would be counted as
  // following the new FLD02.
  const ParmsField fields[] = {{1, 8, "DATE", "Date"}, {10, 19, "ACCT", ""}};
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetFields(buf.data(), buf.size(), 2, fields));
  // The highest number stands first in the text. An empty description still leaves its comma, and
  // FLD07 stays because it lies beyond the gap where the old fields ended.
  EXPECT_EQ("[@_FIXED_@]\nFLD02=10,19,ACCT,\nFLD01=1,8,DATE,Date\nFLD07=9\n", buf.text());
  Buffer empty;
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetFields(empty.data(), empty.size(), 1, fields));
  EXPECT_EQ("[@_FIXED_@]\nFLD01=1,8,DATE,Date\n", empty.text());
  // 40 fields are accepted with an okay result, but 30 are kept; a caller learns of the dropped
  // ones by counting again.
  std::vector<ParmsField> many(40, ParmsField{1, 2, "F", ""});
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetFields(empty.data(), empty.size(), 40, many.data()));
  EXPECT_EQ(30, ParmsGetNumFields(empty.data()));
}

TEST(ParmsKeys, TwentyViewsOfThirtyCharacters) {
  Buffer buf;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = "View," + std::to_string(i);
    // Pads each name to exactly 30 characters, so the "-cut" added below lies wholly past the
    // limit. The comma inside makes every name go through the byte 1 form as well.
    name.resize(30, 'x');
    names.push_back(name);
    ASSERT_EQ(PARMS_RC_OKAY, ParmsAddView(buf.data(), buf.size(), (name + "-cut").c_str())) << i;
  }
  const std::string before = buf.text();
  // The buffer still has plenty of space; the refusal is for the 21st name. NO_ROOM therefore
  // means either a full text or a full list of views.
  EXPECT_EQ(PARMS_RC_NO_ROOM, ParmsAddView(buf.data(), buf.size(), "one more"));
  EXPECT_EQ(before, buf.text());
  EXPECT_EQ(20, ParmsGetNumViews(buf.data()));
  // The names come back with their commas restored, and one free releases both the pointers and
  // the texts they point to.
  char** got = ParmsGetViewNames(buf.data());
  ASSERT_NE(nullptr, got);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(names[i], got[i]) << i;
  std::free(got);
  // Each view has its section, by the stored name of its first 30 characters.
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetViewZoom(buf.data(), buf.size(), names[3].c_str(), 50));
  // The getter cuts a name in the same way as the setter, so the overlong spelling finds the
  // section that was stored under 30 characters.
  EXPECT_EQ(50, ParmsGetViewZoom(buf.data(), (names[3] + "-cut").c_str()));
  std::string stored = names[3];
  // Index 4 is the comma in "View,3", which the section header holds as byte 1.
  stored[4] = '\x01';
  EXPECT_NE(std::string::npos, buf.text().find("\n[" + stored + "]\nZOOM=50\n"));

  EXPECT_EQ(0, ParmsGetNumViews("[@_FIXED_@]\nVIEWS=\n"));
  EXPECT_EQ(nullptr, ParmsGetViewNames("[@_FIXED_@]\n"));
  // 25 commas would separate 26 empty names, yet the count stops at 20, so code that sizes an
  // array for 20 names can rely on it even for a text it did not write.
  const std::string many = "[@_FIXED_@]\nVIEWS=" + std::string(25, ',') + "\n";
  EXPECT_EQ(20, ParmsGetNumViews(many.c_str())) << "never more than the names array holds";
}

TEST(ParmsKeys, DeletingAViewAndTheDefaultsCaseRule) {
  // The list, the default and the section spell the view differently on purpose. As above, the
  // literals are split after byte 1 because the digits of 2004 would otherwise belong to the hex
  // escape.
  const std::string list =
      "[@_FIXED_@]\nVIEWS=A,SALES\x01"
      "2004,B\nDEFVIEW=";
  const std::string section =
      "[Sales\x01"
      "2004]\nBKCOL=RED\n[Other]\nK=1\n";
  struct Row {
    const char* def;
    bool def_stays;
  };
  // The list entry is found whatever its case, so asking for "Sales,2004" removes SALES from the
  // list in both rows. The default is compared with the case kept: DEFVIEW=Sales goes, while
  // DEFVIEW=SALES stays and still names the deleted view.
  for (const Row& r : {Row{"SALES\x01"
                           "2004",
                           true},
                       Row{"Sales\x01"
                           "2004",
                           false}}) {
    Buffer buf(list + r.def + "\n" + section);
    ASSERT_EQ(PARMS_RC_OKAY, ParmsDeleteView(buf.data(), buf.size(), "Sales,2004"));
    const std::string def = r.def_stays ? std::string("DEFVIEW=") + r.def + "\n" : "";
    EXPECT_EQ("[@_FIXED_@]\nVIEWS=A,B\n" + def + "[Other]\nK=1\n", buf.text()) << r.def;
  }
  // Removing the last name takes the whole VIEWS line with it instead of leaving an empty value.
  // Two sections differ in case here, [only] as listed and [ONLY] as asked for, and both must go.
  Buffer last("[@_FIXED_@]\nVIEWS=only\n[only]\nK=1\n[ONLY]\n[Other]\n");
  ASSERT_EQ(PARMS_RC_OKAY, ParmsDeleteView(last.data(), last.size(), "ONLY"));
  EXPECT_EQ("[@_FIXED_@]\n[Other]\n", last.text())
      << "the list entry goes, and with it the section of the name it listed";

  Buffer def;
  ASSERT_EQ(PARMS_RC_OKAY,
            ParmsSetDefaultView(def.data(), def.size(), "Monthly,by region and by branch office"));
  // The name is cut to 30 characters and its comma stored as byte 1. The call succeeds on a text
  // with no VIEWS list, so a default need not be a listed view.
  EXPECT_EQ(
      "[@_FIXED_@]\nDEFVIEW=Monthly\x01"
      "by region and by branc\n",
      def.text());
  EXPECT_EQ("Monthly,by region and by branc", Take(ParmsGetDefaultViewName(def.data())));
  // An empty name is the way to clear the default: the entry goes, its section header stays, and
  // the getter then returns null.
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetDefaultView(def.data(), def.size(), ""));
  EXPECT_EQ("[@_FIXED_@]\n", def.text());
  EXPECT_EQ("<null>", Take(ParmsGetDefaultViewName(def.data())));
}

TEST(ParmsKeys, AViewIsListedOnce) {
  struct Row {
    const char* what;
    const char* text;
    const char* name;
    ParmsRC rc;
    const char* after;  // null: unchanged
  };
  // Names are compared without regard to case and in their stored form, so "S,T" meets the listed
  // S, byte 1, T and is refused. A new view gets its own empty section at the end of the text, and
  // an empty list takes the name without a leading comma.
  const Row rows[] = {
      {"a new name", "[@_FIXED_@]\nVIEWS=A\n[A]\n", "B", PARMS_RC_OKAY,
       "[@_FIXED_@]\nVIEWS=A,B\n[A]\n[B]\n"},
      {"the same name", "[@_FIXED_@]\nVIEWS=A\n[A]\n", "A", PARMS_RC_INVALID, nullptr},
      {"the same name in other case", "[@_FIXED_@]\nVIEWS=X,a\n[a]\n", "A", PARMS_RC_INVALID,
       nullptr},
      {"the same stored name", "[@_FIXED_@]\nVIEWS=S\x01T\n", "S,T", PARMS_RC_INVALID, nullptr},
      {"an empty list takes the name alone", "[@_FIXED_@]\nVIEWS=\n", "B", PARMS_RC_OKAY,
       "[@_FIXED_@]\nVIEWS=B\n[B]\n"},
  };
  for (const Row& r : rows) {
    Buffer buf(r.text);
    EXPECT_EQ(r.rc, ParmsAddView(buf.data(), buf.size(), r.name)) << r.what;
    // A refused name must leave the text byte for byte as it was, so for those rows the input
    // itself is the expected result.
    EXPECT_EQ(r.after != nullptr ? r.after : r.text, buf.text()) << r.what;
  }
}

// A value or name from a server or an application definition must not bring lines of its
// own: a line break would forge entries or sections.
TEST(ParmsKeys, SettersRefuseLineBreaksAndEmptyNames) {
  struct Row {
    const char* what;
    Setter set;
  };
  const Row rows[] = {
      {"a command with LF",
       [](char* b, size_t n) { return ParmsSetPostProcess(b, n, "a\nCommands=b"); }},
      {"a print option bringing a section",
       [](char* b, size_t n) {
         // Written as it stands, this value would close its own line, open a second fixed section
         // and set a code page there, although the caller only meant to give a cover sheet line.
         return ParmsSetPrtOptionsFrom(b, n, 1, "x\n[@_FIXED_@]\nCDPG=37");
       }},
      {"an extension with LF", [](char* b, size_t n) { return ParmsSetExtension(b, n, "a\nb"); }},
      {"a view name with LF", [](char* b, size_t n) { return ParmsAddView(b, n, "A\n[B]"); }},
      {"a view name with LF beyond 30",
       [](char* b, size_t n) { return ParmsAddView(b, n, (std::string(40, 'v') + "\n").c_str()); }},
      {"an empty view name", [](char* b, size_t n) { return ParmsAddView(b, n, ""); }},
      {"deleting an empty view name", [](char* b, size_t n) { return ParmsDeleteView(b, n, ""); }},
      {"a default view with LF",
       [](char* b, size_t n) { return ParmsSetDefaultView(b, n, "V\nX=1"); }},
      {"a setting of an empty view",
       [](char* b, size_t n) { return ParmsSetViewZoom(b, n, "", 5); }},
      {"a colour of a view with LF",
       [](char* b, size_t n) { return ParmsSetViewBackgroundColor(b, n, "V\n", COLOR_RED); }},
      {"a display order of an empty view",
       [](char* b, size_t n) {
         // The order itself is acceptable, so the empty view name is the one reason left for the
         // refusal.
         const int order[] = {1};
         return ParmsSetViewFieldDisplayOrder(b, n, "", 1, order);
       }},
      {"a field description with LF",
       [](char* b, size_t n) {
         // The description would end FLD01 and bring its own FLD02, so text members inside the
         // structures are checked as well as direct arguments.
         const ParmsField f[] = {{1, 2, "A", "a\nFLD02=9"}};
         return ParmsSetFields(b, n, 1, f);
       }},
      {"an overlay file with LF",
       [](char* b, size_t n) { return ParmsSetLocalPrintImageOverlay(b, n, "n", "f\ng", 1); }},
      {"a pre-processed field with LF",
       [](char* b, size_t n) {
         // The structure is zeroed, so its own texts are all empty and the line break in the
         // section name alone decides the result.
         ParmsPreProcessField f{};
         return ParmsSetPreProcessField(b, n, "f\n[g", &f);
       }},
      {"a pre-processed field with no name",
       [](char* b, size_t n) {
         ParmsPreProcessField f{};
         return ParmsSetPreProcessField(b, n, "", &f);
       }},
      {"a query value with LF",
       [](char* b, size_t n) {
         // A writable array is used because the query entries hold non-const char pointers, which
         // a string literal cannot initialise.
         char v[] = "a\n1=2";
         const ParmsNamedQueryField q[] = {{v, v, 0, 0, 1}};
         return ParmsSetNamedQuery(b, n, "Q", 1, q);
       }},
      {"an empty query name",
       [](char* b, size_t n) {
         char v[] = "a";
         const ParmsNamedQueryField q[] = {{v, v, 0, 0, 1}};
         return ParmsSetNamedQuery(b, n, "", 1, q);
       }},
  };
  // The starting text already has a view and its section, so a setter that wrote or removed
  // something before noticing the bad input would be caught.
  const std::string text = "[@_FIXED_@]\nVIEWS=A\n[A]\n";
  for (const Row& r : rows) {
    Buffer buf(text);
    EXPECT_EQ(PARMS_RC_INVALID, r.set(buf.data(), buf.size())) << r.what;
    EXPECT_EQ(text, buf.text()) << r.what;
  }
}

// A text that fills its buffer to the last byte has no terminator the look-ups could stop
// at: every writer and deleter refuses it before reading it.
TEST(ParmsKeys, WritersAndDeletersRefuseATextWithoutItsTerminator) {
  // Holds the entries that the deleting rows aim at, namely a default view, a list, a view section
  // and an overlay, so each of those calls has something to find if it reads the text. The code
  // page and the print options are absent, which covers the writers that have to add.
  const std::string text =
      "[@_FIXED_@]\nDEFVIEW=A\nVIEWS=A\n[A]\nZOOM=1\n[_LOCAL_PRINT_OVERLAY_]\n"
      "IMAGE_OVERLAY_NAME_1=n\n";
  struct Row {
    const char* what;
    Setter set;
  };
  const Row rows[] = {
      {"a number in a section not there",
       [](char* b, size_t n) { return ParmsSetPrtOptionsCopies(b, n, 2); }},
      {"a key not there", [](char* b, size_t n) { return ParmsSetCodepage(b, n, 37); }},
      {"a text", [](char* b, size_t n) { return ParmsSetPostProcess(b, n, "c"); }},
      {"a view setting", [](char* b, size_t n) { return ParmsSetViewZoom(b, n, "A", 2); }},
      {"deleting the default view",
       [](char* b, size_t n) { return ParmsSetDefaultView(b, n, ""); }},
      {"setting the default view",
       [](char* b, size_t n) { return ParmsSetDefaultView(b, n, "B"); }},
      {"deleting the overlays",
       [](char* b, size_t n) { return ParmsSetLocalPrintImageOverlay(b, n, nullptr, nullptr, 0); }},
      {"an overlay",
       [](char* b, size_t n) { return ParmsSetLocalPrintImageOverlay(b, n, "n", "f", 2); }},
      {"adding a view", [](char* b, size_t n) { return ParmsAddView(b, n, "B"); }},
      {"deleting a view", [](char* b, size_t n) { return ParmsDeleteView(b, n, "A"); }},
      {"fields",
       [](char* b, size_t n) {
         const ParmsField f[] = {{1, 2, "A", "a"}};
         return ParmsSetFields(b, n, 1, f);
       }},
      {"a page range",
       [](char* b, size_t n) { return ParmsSetPrtOptionsPageRange(b, n, 1, 2, 1); }},
      {"a display order",
       [](char* b, size_t n) {
         const int order[] = {1, 2};
         return ParmsSetViewFieldDisplayOrder(b, n, "A", 2, order);
       }},
      {"a pre-processed field",
       [](char* b, size_t n) {
         ParmsPreProcessField f{};
         return ParmsSetPreProcessField(b, n, "fld", &f);
       }},
      {"a named query",
       [](char* b, size_t n) {
         char v[] = "v";
         const ParmsNamedQueryField q[] = {{v, v, 0, 0, 1}};
         return ParmsSetNamedQuery(b, n, "Q", 1, q);
       }},
  };
  for (const Row& r : rows) {
    // Exactly the text's bytes, no terminator: a read past them is an address-sanitizer fault.
    std::vector<char> buf(text.begin(), text.end());
    // NO_ROOM, not INVALID: the arguments are acceptable and the text is what cannot be used.
    EXPECT_EQ(PARMS_RC_NO_ROOM, r.set(buf.data(), buf.size())) << r.what;
    // Built from the iterators, because a string made from the pointer would search for a
    // terminator that is not there.
    EXPECT_EQ(text, std::string(buf.begin(), buf.end())) << r.what;
  }
}

// Collects the returned numbers up to the -1 that ends them, then frees the array. The array is
// read without a null check, so the getter must return one even for an empty text, and a -1 among
// the stored numbers would end the list early.
std::vector<int> Order(const char* buf) {
  int* order = ParmsGetViewFieldDisplayOrder(buf, "V");
  std::vector<int> out;
  for (int i = 0; order[i] != -1; ++i) out.push_back(order[i]);
  std::free(order);
  return out;
}

TEST(ParmsKeys, DisplayOrderWithItsEmptyAndNegativeForms) {
  std::vector<int> forty(40);
  for (int i = 0; i < 40; ++i) forty[i] = i + 1;
  // Ten-digit numbers make the list hit its limit in characters before its limit of 30 entries.
  const std::vector<int> big(30, 1000000000);
  struct Row {
    int num;
    const int* order;
    const char* written;
    std::vector<int> read;
  };
  // Out of ascending order, so a getter or setter that sorted the numbers would fail the first
  // row.
  const int three[] = {3, 1, 2};
  // Built once and kept in a named string, because the rows below store its c_str() and must not
  // outlive it.
  const std::string first30 = [] {
    std::string s;
    for (int i = 1; i <= 30; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
    return s;
  }();
  // The loop makes 13 numbers, which with 12 commas is 142 characters; a further one would bring
  // it to 153. The setter is thus expected to drop whole numbers and not to cut one in the middle.
  const std::string fourteen_big = [] {
    std::string s;
    for (int i = 0; i < 13; ++i) s += (i > 0 ? "," : "") + std::string("1000000000");
    return s;
  }();
  // A count of 0 writes an empty value, which reads back as no fields. The negative count -4 is
  // written as -66, so the count itself is lost, and in both cases the order may be null. Of forty
  // numbers the first 30 are kept, with an okay result.
  const Row rows[] = {
      {3, three, "3,1,2", {3, 1, 2}},
      {0, nullptr, "", {}},
      {-4, nullptr, "-66", {-66}},
      {40, forty.data(), first30.c_str(), std::vector<int>(forty.begin(), forty.begin() + 30)},
      {30, big.data(), fourteen_big.c_str(), std::vector<int>(13, 1000000000)},
  };
  for (const Row& r : rows) {
    Buffer buf;
    ASSERT_EQ(PARMS_RC_OKAY,
              ParmsSetViewFieldDisplayOrder(buf.data(), buf.size(), "V", r.num, r.order));
    EXPECT_EQ(std::string("[V]\nFLDDISPORD=") + r.written + "\n", buf.text()) << r.num;
    EXPECT_EQ(r.read, Order(buf.data())) << r.num;
  }
  // A text without the key gives the same empty list as a count of 0, so the reader cannot tell
  // the two apart.
  EXPECT_TRUE(Order("").empty());
  EXPECT_EQ((std::vector<int>{1, 0, 2}), Order("[V]\nFLDDISPORD=1,,2\n"))
      << "an empty position reads as strtol reads it";
}

TEST(ParmsKeys, OverlaysBothOrNoneAndPageRanges) {
  Buffer buf;
  ASSERT_EQ(PARMS_RC_OKAY,
            ParmsSetLocalPrintImageOverlay(buf.data(), buf.size(), "logo", "/o/l.tif", 1));
  // One call writes two entries under the same number, and the file stands before the name.
  EXPECT_EQ("[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_FILE_1=/o/l.tif\nIMAGE_OVERLAY_NAME_1=logo\n",
            buf.text());
  char* name = nullptr;
  char* file = nullptr;
  // Both results are heap texts of their own, so each is freed separately through Take.
  ParmsGetLocalPrintImageOverlay(buf.data(), &name, &file, 1);
  EXPECT_EQ("logo", Take(name));
  EXPECT_EQ("/o/l.tif", Take(file));
  // A name without its file counts as no overlay. The two pointers still hold the addresses freed
  // above, so the getter has to overwrite both with null and not simply leave them alone.
  Buffer half("[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_2=n\n");
  ParmsGetLocalPrintImageOverlay(half.data(), &name, &file, 2);
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(nullptr, file);
  // Null for both the name and the file removes the overlays, section header included. Nothing
  // else was in the text, so it ends up empty.
  ASSERT_EQ(PARMS_RC_OKAY,
            ParmsSetLocalPrintImageOverlay(buf.data(), buf.size(), nullptr, nullptr, 0));
  EXPECT_EQ("", buf.text());

  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsPageRange(buf.data(), buf.size(), 3, -9, 2));
  // The end is written as given, even though -9 lies before the beginning; the setter does not
  // compare the two.
  EXPECT_EQ("[@_PRINT_OPTIONS_@]\nPAGE_RANGE_END_2=-9\nPAGE_RANGE_BGN_2=3\n", buf.text());
  // Preset to 7 so that the results must come from the getter and not from zeroed variables.
  int32_t begin = 7, end = 7;
  ParmsGetPrtOptionsPageRange(buf.data(), &begin, &end, 2);
  EXPECT_EQ(3, begin);
  EXPECT_EQ(-9, end);
  // The variables hold 3 and -9 from the last call, so the zeros show that both are reset when the
  // beginning is missing, although an end of 5 is in the text.
  ParmsGetPrtOptionsPageRange("[@_PRINT_OPTIONS_@]\nPAGE_RANGE_END_1=5\n", &begin, &end, 1);
  EXPECT_EQ(0, begin);
  EXPECT_EQ(0, end) << "the end is read only with its beginning";
}

TEST(ParmsKeys, PreProcessFieldsWriteInOrderAndReadWithTheirLimits) {
  ParmsPreProcessField in{};
  std::strcpy(in.fld_name, "acct");
  std::strcpy(in.leading, "0");
  std::strcpy(in.trailing, " ");
  std::strcpy(in.strip, "-");
  std::strcpy(in.date_format, "%m/%d/%y");
  std::strcpy(in.def, "none");
  // A divisor of 0 would be useless to a reader that divides by it; the setter is expected to
  // write 1 in its place.
  in.divide_by = 0;
  Buffer buf;
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPreProcessField(buf.data(), buf.size(), "acct_no", &in));
  // The single blank in TrailingCharsToRemove must survive on the line, as it is the value itself.
  // The % and / signs of the date format pass through unchanged.
  EXPECT_EQ(
      "[acct_no]\nDivideBy=1\nDefaultValue=none\nDateFormat=%m/%d/%y\nTrailingCharsToRemove= \n"
      "LeadingCharsToRemove=0\nStripChars=-\nFieldName=acct\n",
      buf.text());
  // The getter returns a new structure that the caller frees as one block; its texts lie inside
  // it.
  ParmsPreProcessField* out = ParmsGetPreProcessField(buf.data(), "acct_no");
  ASSERT_NE(nullptr, out);
  EXPECT_STREQ("acct", out->fld_name);
  EXPECT_STREQ("0", out->leading);
  EXPECT_STREQ(" ", out->trailing);
  EXPECT_STREQ("-", out->strip);
  EXPECT_STREQ("%m/%d/%y", out->date_format);
  EXPECT_STREQ("none", out->def);
  EXPECT_EQ(1, out->divide_by);
  std::free(out);

  // The strip characters are cut to 64 on reading, which matters for texts this library's setter
  // did not write. A stored divisor other than 1 is passed on as it is.
  Buffer lng("[f]\nStripChars=" + std::string(80, 's') + "\nDivideBy=100\n");
  out = ParmsGetPreProcessField(lng.data(), "f");
  EXPECT_EQ(std::string(64, 's'), out->strip);
  EXPECT_EQ(100, out->divide_by);
  std::free(out);
  // A missing section still gives a structure, with empty texts and a divisor of 1, so it is read
  // here without a null check. The caller has to free this one too.
  out = ParmsGetPreProcessField("", "missing");
  EXPECT_STREQ("", out->fld_name);
  EXPECT_EQ(1, out->divide_by);
  std::free(out);
  // A section name of 38 characters is refused as invalid and not cut, unlike a view name, which
  // is shortened to 30.
  EXPECT_EQ(PARMS_RC_INVALID,
            ParmsSetPreProcessField(buf.data(), buf.size(), std::string(38, 'f').c_str(), &in));
}

TEST(ParmsKeys, NamedQueriesReadNoEntryBeyondTheCallersArray) {
  char v1[] = "2004";
  char v2[] = "2005";
  char a[] = "A";
  // The lengths are 0 in all entries and the values are still written whole, so the setter takes
  // them as terminated texts; the lengths matter on reading. The second entry has a null second
  // value.
  const ParmsNamedQueryField in[] = {{v1, v2, 0, 0, 5}, {a, nullptr, 0, 0, 1}, {a, a, 0, 0, 2}};
  // Setting a query replaces the entire text, so the old section must be gone afterwards.
  Buffer buf("[Old]\nK=1\n");
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetNamedQuery(buf.data(), buf.size(), "Q", 3, in));
  // Each line holds the entry's number, its operator and the two values, with a tab after each of
  // the three. The null value leaves nothing between its tabs. The highest number stands first in
  // the text, yet the getter fills the array from number 0.
  EXPECT_EQ("[Q]\n2=2\tA\tA\t\n1=1\tA\t\t\n0=5\t2004\t2005\t\n", buf.text());
  ParmsNamedQueryField out[3];
  // Fills the array with a recognisable byte pattern, so an entry the getter leaves alone can be
  // told from one it has set.
  std::memset(out, 0x5A, sizeof out);
  // Three entries are stored but the array is said to hold two, so the result is the number filled
  // and not the number present.
  EXPECT_EQ(2, ParmsGetNamedQuery(buf.data(), "Q", out, 2));
  EXPECT_EQ(5, out[0].opr);
  // The value is taken by pointer and length, so the check does not depend on a terminator
  // following it.
  EXPECT_EQ("2004", std::string(out[0].pValue1, out[0].value1_len));
  EXPECT_EQ("2005", std::string(out[0].pValue2, out[0].value2_len));
  EXPECT_EQ("A", std::string(out[1].pValue1, out[1].value1_len));
  // The null written for this value comes back as a length of 0.
  EXPECT_EQ(0, out[1].value2_len);
  EXPECT_EQ(0x5A5A5A5A, out[2].opr) << "the third entry was not read";
  EXPECT_EQ(3, ParmsGetNamedQuery(buf.data(), "Q", out, 3));
  // Lines with fewer tabs than the setter writes. With no tab both values are absent; with one tab
  // the first value runs to the end of the line and the second is null. Both lines still count as
  // entries.
  Buffer odd("[Q]\n0=7\n1=8\tonly\n");
  EXPECT_EQ(2, ParmsGetNamedQuery(odd.data(), "Q", out, 3));
  EXPECT_EQ(nullptr, out[0].pValue1);
  EXPECT_EQ("only", std::string(out[1].pValue1, out[1].value1_len));
  EXPECT_EQ(nullptr, out[1].pValue2);
}

// The callers hold 32700, 32701 and 2000 bytes; whatever a setter would write past them is
// refused whole, and the text stays as it was.
TEST(ParmsKeys, SettersRefuseWhatWouldNotFitAndChangeNothing) {
  // The section line takes 12 bytes, "K=" 2, the value 1981 and the last line break 1, which makes
  // 1996. With the terminator that is 1997 of 2000 bytes.
  const std::string full(1981, 'x');  // 3 bytes left
  const std::string text = "[@_FIXED_@]\nK=" + full + "\n";
  struct Row {
    const char* what;
    Setter set;
  };
  // Even the short entry CDPG=37 needs 8 bytes with its line break, so none of these can fit into
  // 3. Several of them write more than one line, and the comparison of the text makes sure that no
  // part of such a group is left behind.
  const Row rows[] = {
      {"a number", [](char* b, size_t n) { return ParmsSetCodepage(b, n, 37); }},
      {"a text", [](char* b, size_t n) { return ParmsSetPrtOptionsSenderFrom(b, n, "from"); }},
      {"a view", [](char* b, size_t n) { return ParmsAddView(b, n, "V"); }},
      {"a page range",
       [](char* b, size_t n) { return ParmsSetPrtOptionsPageRange(b, n, 1, 2, 1); }},
      {"an overlay",
       [](char* b, size_t n) { return ParmsSetLocalPrintImageOverlay(b, n, "n", "f", 1); }},
      {"fields",
       [](char* b, size_t n) {
         const ParmsField f[] = {{1, 2, "A", "a"}};
         return ParmsSetFields(b, n, 1, f);
       }},
      {"a display order",
       [](char* b, size_t n) {
         const int order[] = {1, 2};
         return ParmsSetViewFieldDisplayOrder(b, n, "V", 2, order);
       }},
  };
  for (const Row& r : rows) {
    Buffer buf(text, 2000);
    EXPECT_EQ(PARMS_RC_NO_ROOM, r.set(buf.data(), buf.size())) << r.what;
    EXPECT_EQ(text, buf.text()) << r.what;
  }
  Buffer buf(text, 2000);
  ParmsPreProcessField f{};
  // Only the name is set; the other texts are empty, but their entries and the new section header
  // still need far more than the space left.
  std::strcpy(f.fld_name, "name");
  EXPECT_EQ(PARMS_RC_NO_ROOM, ParmsSetPreProcessField(buf.data(), buf.size(), "fld", &f));
  EXPECT_EQ(text, buf.text());
  // A named query empties the text only when the query fits.
  char v[] = "value";
  const ParmsNamedQueryField q[] = {{v, v, 0, 0, 1}, {v, v, 0, 0, 2}};
  // 24 bytes are chosen so that one entry would fit and two do not. The header takes 4 bytes and
  // each entry 17, so one entry with the terminator needs 22 and both need 39. A setter that
  // cleared the text and then wrote entry by entry would lose the old section before it found out.
  Buffer old("[Old]\nK=1\n", 24);
  EXPECT_EQ(PARMS_RC_NO_ROOM, ParmsSetNamedQuery(old.data(), old.size(), "Q", 2, q));
  EXPECT_EQ("[Old]\nK=1\n", old.text());
}

}  // namespace
