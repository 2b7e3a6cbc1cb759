// The client-services parameter accessors over texts written by the parameter setters (the
// other side of the same key and value tables), and over texts missing what they ask for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arcparms.h"
#include "vekcmsrv.h"

namespace {

// Buffer allocates this many bytes and each setter lambda is told the same number as its limit, so
// the two have to stay equal: a setter told more than the buffer holds could write past its end.
constexpr size_t kSize = 8192;

// The text starts as all zero bytes, so a fresh buffer already reads as an empty C string before
// the first setter edits it. The pointer from get() is good only while the Buffer lives and its
// vector keeps its size.
struct Buffer {
  Buffer() : text(kSize, '\0') {}
  char* get() { return text.data(); }
  std::vector<char> text;
};

// Takes over a string the getter allocated: copies it, then frees it. Null becomes "(null)", which
// keeps an absent value apart from an empty one in the comparisons, and free accepts null.
std::string Take(char* p) {
  std::string s = p == nullptr ? "(null)" : p;
  std::free(p);
  return s;
}

// A round trip for each enumeration value: the setter writes value x into an empty text, and the
// getter must return the character at position x of the letters. With CCType, value 1 has to come
// back as 'A', the second letter of "NAM".
TEST(ParmsAccessors, EveryEnumerationComesBackAsItsLetter) {
  struct Case {
    const char* member;
    // Each setter takes its own enumeration type, so the lambdas accept a plain int and cast it.
    // That lets one loop drive them all. The view-level pairs also bind the view name, which
    // leaves both signatures the same as for the global ones.
    std::function<ParmsRC(char*, int)> set;
    std::function<uint8_t(const char*)> get;
    // The position is the enumeration value and the terminator ends the loop, so no count is kept.
    // In "0912" value 2 must return the character '1', not a number. An enumerator added without a
    // letter here is simply not tested.
    const char* letters;  // by enumeration value
  };
  // Setter and getter of a view-level pair must be given the same view, or the getter would look
  // for values nobody wrote. The name has a blank in it, so the round trip also covers names of
  // more than one word.
  const char* v = "Daily Totals";
  const Case cases[] = {
      {"CCType", [](char* b, int x) { return ParmsSetCCType(b, kSize, ParmsCCType(x)); },
       CsvParmsGetCCType, "NAM"},
      {"PrMode", [](char* b, int x) { return ParmsSetPrMode(b, kSize, ParmsPrMode(x)); },
       CsvParmsGetPrMode, "N123"},
      {"RecFm", [](char* b, int x) { return ParmsSetRecFm(b, kSize, ParmsRecFm(x)); },
       CsvParmsGetRecFm, "FVS"},
      {"Orient", [](char* b, int x) { return ParmsSetOrient(b, kSize, ParmsOrient(x)); },
       CsvParmsGetOrient, "0912"},
      {"Pages", [](char* b, int x) { return ParmsSetPages(b, kSize, ParmsPages(x)); },
       CsvParmsGetPages, "ACS"},
      {"ImageColor",
       [v](char* b, int x) { return ParmsSetViewImageColor(b, kSize, v, ParmsColor(x)); },
       [v](const char* b) { return CsvParmsGetViewImageColor(b, v); }, "NWBRLGYMCODX"},
      {"BackgroundColor",
       [v](char* b, int x) { return ParmsSetViewBackgroundColor(b, kSize, v, ParmsColor(x)); },
       [v](const char* b) { return CsvParmsGetViewBackgroundColor(b, v); }, "NWBRLGYMCODX"},
      {"HeadingColor",
       [v](char* b, int x) { return ParmsSetViewHeadingColor(b, kSize, v, ParmsColor(x)); },
       [v](const char* b) { return CsvParmsGetViewHeadingColor(b, v); }, "NWBRLGYMCODX"},
      {"SelectedAreaColor",
       [v](char* b, int x) { return ParmsSetViewSelectedAreaColor(b, kSize, v, ParmsColor(x)); },
       [v](const char* b) { return CsvParmsGetViewSelectedAreaColor(b, v); }, "NWBRLGYMCODX"},
      {"ImageIntensity",
       [v](char* b, int x) { return ParmsSetViewImageIntensity(b, kSize, v, ParmsImgInt(x)); },
       [v](const char* b) { return CsvParmsGetViewImageIntensity(b, v); }, "MLN"},
      {"TextFidelity",
       [v](char* b, int x) { return ParmsSetViewTextFidelity(b, kSize, v, ParmsFidel(x)); },
       [v](const char* b) { return CsvParmsGetViewTextFidelity(b, v); }, "LWCD2"},
      {"Grayscale",
       [v](char* b, int x) { return ParmsSetViewGrayscale(b, kSize, v, ParmsGrayscale(x)); },
       [v](const char* b) { return CsvParmsGetViewGrayscale(b, v); }, "SC"},
      {"Overstrike",
       [v](char* b, int x) { return ParmsSetViewOverstrike(b, kSize, v, ParmsOverstrike(x)); },
       [v](const char* b) { return CsvParmsGetViewOverstrike(b, v); }, "SMF"},
  };
  for (const Case& c : cases) {
    for (int x = 0; c.letters[x] != '\0'; ++x) {
      // A new text for each value: in a shared one, a setter that wrote nothing could pass on what
      // the previous round left behind.
      Buffer b;
      // The test stops here on failure, since reading back a text that was not written would only
      // add misleading messages.
      ASSERT_EQ(PARMS_RC_OKAY, c.set(b.get(), x)) << c.member << " " << x;
      EXPECT_EQ(c.letters[x], c.get(b.get())) << c.member << " " << x;
    }
  }
}

TEST(ParmsAccessors, EveryMemberReadsItsSectionAndKey) {
  // One text for all the getters below, with the view's values under [Mine] and the field's under
  // [acct]. Neighbouring numbers differ, such as VALROW=4 beside VALCOL=5, so a getter that picks
  // the wrong key fails. The blank after TrailingCharsToRemove= is the value itself and must
  // survive editing.
  const char* text =
      "[@_FIXED_@]\nCC=MACHINE\nTRC=1\nPR=SOSI2\nRECFM=FIXED\nCDPG=500\nLNCT=66\nLRECL=133\n"
      "RECDELIM=0D0A\nPWIDTH=8.5\nPLENGTH=11\nORIENT=270\nEXTENSION=txt\nPAGES=SELECTED\n"
      "PRTOPT=-o x\nPAGEHDRROWS=2\nFLDHDRROWS=3\nVALROW=4\nVALCOL=5\nVALVALUE=TOTAL\n"
      "FLD01=1,10,acct,Account\nFLD02=11,20,name,Name\nDEFVIEW=Mine\nVIEWS=Mine,Other\n"
      "SRVR_QRX=-q\nAFP2LINE_CMD=afp2line\nPREVIEW_EXIT_PARMS=-p\nUSEPREVIEWEXIT=1\n"
      "[Mine]\nLOCKEDFLDS=2\nLOCKHDR=1\nZOOM=150\nCONTRAST=10\nBRIGHT=20\nCPYGRP=3\n"
      "FLDDISPORD=2,1\n"
      "[acct]\nFieldName=Account\nLeadingCharsToRemove=0\nTrailingCharsToRemove= \n"
      "StripChars=-\nDateFormat=%m/%d/%y\nDefaultValue=none\nDivideBy=100\n"
      "[PostProcess]\nCommands=gzip -9\n[@_PageIdentifier_@]\nPageId=7\n"
      "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=logo\nIMAGE_OVERLAY_FILE_1=logo.tif\n";
  struct Case {
    const char* member;
    // Every result is turned into a string, so numbers, letters, arrays and structures fit one
    // table and one comparison.
    std::function<std::string(const char*)> get;
    std::string want;
  };
  // Two conversions are needed because std::to_string on a letter would give its code, "77" for
  // 'M'. The case lambdas hold both by reference, which works because they run inside this test.
  auto n = [](int x) { return std::to_string(x); };
  auto letter = [](uint8_t c) { return std::string(1, static_cast<char>(c)); };
  // The words of the text come back as single letters: MACHINE as M, SELECTED as S, ORIENT=270 as
  // 2. PaperWidth is multiplied by ten before it is cut to an int, so 8.5 shows as 85 and keeps
  // its half.
  const Case cases[] = {
      {"CCType", [&](const char* b) { return letter(CsvParmsGetCCType(b)); }, "M"},
      {"TrcPresent", [&](const char* b) { return n(CsvParmsGetTrcPresent(b)); }, "1"},
      {"PrMode", [&](const char* b) { return letter(CsvParmsGetPrMode(b)); }, "2"},
      {"RecFm", [&](const char* b) { return letter(CsvParmsGetRecFm(b)); }, "F"},
      {"Codepage", [&](const char* b) { return n(CsvParmsGetCodepage(b)); }, "500"},
      {"Linecount", [&](const char* b) { return n(CsvParmsGetLinecount(b)); }, "66"},
      {"Lrecl", [&](const char* b) { return n(CsvParmsGetLrecl(b)); }, "133"},
      {"RecordDelimiter", [](const char* b) { return Take(CsvParmsGetRecordDelimiter(b)); },
       "0D0A"},
      {"PaperWidth", [&](const char* b) { return n(int(CsvParmsGetPaperWidth(b) * 10)); }, "85"},
      {"PaperLength", [&](const char* b) { return n(int(CsvParmsGetPaperLength(b))); }, "11"},
      {"Orient", [&](const char* b) { return letter(CsvParmsGetOrient(b)); }, "2"},
      {"Extension", [](const char* b) { return Take(CsvParmsGetExtension(b)); }, "txt"},
      {"Pages", [&](const char* b) { return letter(CsvParmsGetPages(b)); }, "S"},
      {"PrintOptions", [](const char* b) { return Take(CsvParmsGetPrintOptions(b)); }, "-o x"},
      {"NumPageHeaderRows", [&](const char* b) { return n(CsvParmsGetNumPageHeaderRows(b)); }, "2"},
      {"NumFieldHeaderRows", [&](const char* b) { return n(CsvParmsGetNumFieldHeaderRows(b)); },
       "3"},
      {"HeaderValidationRow", [&](const char* b) { return n(CsvParmsGetHeaderValidationRow(b)); },
       "4"},
      {"HeaderValidationCol", [&](const char* b) { return n(CsvParmsGetHeaderValidationCol(b)); },
       "5"},
      {"HeaderValidationValue",
       [](const char* b) { return Take(CsvParmsGetHeaderValidationValue(b)); }, "TOTAL"},
      {"NumFields", [&](const char* b) { return n(CsvParmsGetNumFields(b)); }, "2"},
      {"Fields",
       [&](const char* b) {
         // The array carries no count, so the loop bound of 2 has to match the number of FLD
         // entries in the text. One free releases the whole array, hence the names are copied into
         // s first.
         CsvParmsField* f = CsvParmsGetFields(b);
         std::string s;
         for (int i = 0; i < 2; ++i)
           s += n(f[i].start_col) + "-" + n(f[i].end_col) + ":" + f[i].db_name + "/" + f[i].desc +
                ";";
         std::free(f);
         return s;
       },
       "1-10:acct/Account;11-20:name/Name;"},
      {"DefaultViewName", [](const char* b) { return Take(CsvParmsGetDefaultViewName(b)); },
       "Mine"},
      {"NumViews", [&](const char* b) { return n(CsvParmsGetNumViews(b)); }, "2"},
      {"ViewNames",
       [](const char* b) {
         // Two views give three entries. The third is an empty string that ends the list, which is
         // why the wanted text closes with a comma.
         char** names = CsvParmsGetViewNames(b);
         std::string s = std::string(names[0]) + "," + names[1] + "," + names[2];
         std::free(names);
         return s;
       },
       "Mine,Other,"},
      {"ServerQRXPrintOptions",
       [](const char* b) { return Take(CsvParmsGetServerQRXPrintOptions(b)); }, "-q"},
      {"AfpToLineCommand", [](const char* b) { return Take(CsvParmsGetAfpToLineCommand(b)); },
       "afp2line"},
      {"PreviewExitParms", [](const char* b) { return Take(CsvParmsGetPreviewExitParms(b)); },
       "-p"},
      {"UsePreviewExit", [&](const char* b) { return n(CsvParmsGetUsePreviewExit(b)); }, "1"},
      {"ViewNumLockedFields",
       [&](const char* b) { return n(CsvParmsGetViewNumLockedFields(b, "Mine")); }, "2"},
      {"ViewLockHeaderRows",
       [&](const char* b) { return n(CsvParmsGetViewLockHeaderRows(b, "Mine")); }, "1"},
      {"ViewZoom", [&](const char* b) { return n(CsvParmsGetViewZoom(b, "Mine")); }, "150"},
      {"ViewContrast", [&](const char* b) { return n(CsvParmsGetViewContrast(b, "Mine")); }, "10"},
      {"ViewBrightness", [&](const char* b) { return n(CsvParmsGetViewBrightness(b, "Mine")); },
       "20"},
      {"ViewCopyGroup", [&](const char* b) { return n(CsvParmsGetViewCopyGroup(b, "Mine")); }, "3"},
      {"ViewFieldDisplayOrder",
       [&](const char* b) {
         // The order ends with -1, so a caller can walk it without a count: FLDDISPORD=2,1 is read
         // as 2, 1, -1.
         int* o = CsvParmsGetViewFieldDisplayOrder(b, "Mine");
         std::string s = n(o[0]) + "," + n(o[1]) + "," + n(o[2]);
         std::free(o);
         return s;
       },
       "2,1,-1"},
      {"PreProcessField",
       [&](const char* b) {
         // The members are joined with bars so that a value of one blank stays visible: trailing
         // shows as "| |". All of them are read before the structure is freed.
         CsvParmsPreProcessFld* f = CsvParmsGetPreProcessField(b, "acct");
         std::string s = std::string(f->fld_name) + "|" + f->leading + "|" + f->trailing + "|" +
                         f->strip + "|" + f->date_format + "|" + f->def + "|" + n(f->divide_by);
         std::free(f);
         return s;
       },
       "Account|0| |-|%m/%d/%y|none|100"},
      {"PostProcess", [](const char* b) { return Take(CsvParmsGetPostProcess(b)); }, "gzip -9"},
      {"LoadPageIdentifier", [&](const char* b) { return n(CsvParmsGetLoadPageIdentifier(b)); },
       "7"},
      {"LocalPrintImageOverlay",
       [](const char* b) {
         char* name = nullptr;
         char* file = nullptr;
         CsvParmsGetLocalPrintImageOverlay(b, &name, &file, 1);
         std::string s = Take(name) + "," + Take(file);
         // Both pointers still hold the strings that Take has just freed, so the getter has to set
         // them itself for a number without an entry. Null for both is what "(null)" stands for in
         // the wanted text.
         CsvParmsGetLocalPrintImageOverlay(b, &name, &file, 2);
         return s + "," + Take(name) + "," + Take(file);
       },
       "logo,logo.tif,(null),(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.get(text)) << c.member;
}

// When the section is absent the getters still return a usable letter, never zero. The default
// need not be the first value: RecFm gives 'S', the last of "FVS", and the background colour gives
// 'W', the second of its letters.
TEST(ParmsAccessors, AMissingSectionGivesTheGettersDefaultsAsLetters) {
  const char* text = "[Other]\nX=1\n";
  EXPECT_EQ('S', CsvParmsGetRecFm(text));
  EXPECT_EQ('N', CsvParmsGetCCType(text));
  EXPECT_EQ('0', CsvParmsGetOrient(text));
  EXPECT_EQ('W', CsvParmsGetViewBackgroundColor(text, "Mine"));
  EXPECT_EQ(0, CsvParmsGetNumFields(text));
  // No field entries: an (empty) array all the same, which the caller frees.
  CsvParmsField* f = CsvParmsGetFields(text);
  // The entry is read next, so a null has to stop the test here. Zero columns and an empty name
  // mark the place where the list ends.
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, f->start_col);
  EXPECT_STREQ("", f->db_name);
  std::free(f);
  // Unlike the fields, absent views give null and not an empty list, so a caller must check before
  // reading the first name.
  EXPECT_EQ(nullptr, CsvParmsGetViewNames(text));
}

}  // namespace
