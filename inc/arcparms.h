// Application parameter buffers: an application's settings as one text of sections and
// KEY=VALUE lines (its fixed view, logical views, local print overlays, page identifier,
// pre-processing rules and named queries, and the print options of a print or fax request).
// Every reader and writer of such a text goes through these Parms functions.
//
// A buffer is the caller's NUL-terminated text in the client's code page. Writers take the
// capacity of the caller's buffer (`buf_size`, the bytes it holds including the terminator)
// and change nothing when the result would not fit, nor when no terminator lies within
// `buf_size` (PARMS_RC_NO_ROOM: such a text already fills its buffer). Names, keys and values
// are single lines: a writer given a line break in any of them, an empty section or view
// name, or a "=" in a key, writes nothing (PARMS_RC_INVALID), so that no value can bring
// lines of its own into the text. Getters of texts return a copy from
// malloc that the caller releases with free(), or null. A missing section or key yields the
// getter's default.
//
// Thread-safety: ParmsInit runs once, before any other thread reads or writes a buffer;
// afterwards every function may run on several threads, each on its own buffer.
#ifndef VEK_INC_ARCPARMS_H_
#define VEK_INC_ARCPARMS_H_

#include <cstddef>
#include <cstdint>

#include "vekiconv.h"

// Result of every writer.
enum ParmsRC : int32_t {
  PARMS_RC_OKAY = 0,
  // The result would not fit the caller's buffer (or list), or the text has no terminator
  // within the buffer; nothing changed.
  PARMS_RC_NO_ROOM = 1,
  // A null buffer; a section name empty or longer than a header holds (37 bytes); a line
  // break in a name, key or value; a "=" in a key; an empty view name; a view already listed.
  // Nothing changed.
  PARMS_RC_INVALID = 2,
};

// ---- Format set-up -------------------------------------------------------------------------

// Sets the section delimiters for the client (GUI) code page `cp`: for an EBCDIC page the
// bytes that "[", "]", "@", ">" and "<" of code page 500 convert to through the code-page
// engine `iconv_startup_hndl`, else (or when that conversion fails) the ASCII characters.
// Call once at client-services start-up, before any buffer is read or written.
void ParmsInit(ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp);

// Prepares a buffer for a server of code page `cp` just before it is sent: for code page 420
// every header line "[name]" becomes ">name<" in place (body lines are left alone, whatever
// brackets they hold); any other code page leaves the text unchanged. The length never
// changes.
void ParmsFixBuffer(char* pBuffer, ArcIconvCP cp);

// ---- Name tables ---------------------------------------------------------------------------
// A value is read as the first name of its table that it begins with ("GREENISH" is GREEN);
// a value that begins with none reads as the table's value for unknown names (given last).

enum ParmsCCType { CCTYPE_NONE = 0, CCTYPE_ANSI = 1, CCTYPE_MACHINE = 2 };  // unknown: NONE
enum ParmsPrMode { PRMODE_NONE = 0, PRMODE_SOSI1 = 1, PRMODE_SOSI2 = 2, PRMODE_SOSI3 = 3 };  // NONE
enum ParmsRecFm { RECFM_FIXED = 0, RECFM_VARIABLE = 1, RECFM_STREAM = 2 };  // unknown: STREAM
enum ParmsOrient { ORIENT_0 = 0, ORIENT_90 = 1, ORIENT_180 = 2, ORIENT_270 = 3 };  // unknown: 0
enum ParmsPages { PAGES_ALL = 0, PAGES_CURRENT = 1, PAGES_SELECTED = 2 };  // unknown: CURRENT
enum ParmsColor {                                                          // unknown: BLACK
  COLOR_NONE = 0,
  COLOR_WHITE = 1,
  COLOR_BLACK = 2,
  COLOR_RED = 3,
  COLOR_BLUE = 4,
  COLOR_GREEN = 5,
  COLOR_YELLOW = 6,
  COLOR_MAGENTA = 7,
  COLOR_CYAN = 8,
  COLOR_GREY = 9,
  COLOR_DEFAULT = 10,
  COLOR_GREEN_BAR = 11,
};
enum ParmsImgInt {  // unknown: NORMAL
  IMAGE_INTENSITY_NORMAL = 0,
  IMAGE_INTENSITY_LIGHT = 1,
  IMAGE_INTENSITY_NONE = 2,
};
enum ParmsFidel {  // unknown: LINE
  TEXT_FIDELITY_LINE = 0,
  TEXT_FIDELITY_WORD = 1,
  TEXT_FIDELITY_CHAR = 2,
  TEXT_FIDELITY_DRAFT = 3,
  TEXT_FIDELITY_240 = 4,
};
enum ParmsGrayscale { GRAYSCALE_SCALE = 0, GRAYSCALE_COLOR = 1 };  // unknown: COLOR
enum ParmsOverstrike {                                             // unknown: SEPARATE
  OVERSTRIKE_SEPARATE = 0,
  OVERSTRIKE_MERGE = 1,
  OVERSTRIKE_FULL = 2,
};

// ---- Records -------------------------------------------------------------------------------

// One index field of a fixed view (entry "FLDnn" = "start,end,db_name,desc").
struct ParmsField {
  int start_col;
  int end_col;
  char db_name[19];
  char desc[21];
};
inline constexpr int PARMS_MAX_FIELDS = 30;

// The pre-processing rules of one index field.
struct ParmsPreProcessField {
  char fld_name[101];
  char leading[65];   // characters to remove at the start
  char trailing[65];  // at the end
  char strip[65];     // anywhere
  char date_format[61];
  char def[255];      // default value
  int32_t divide_by;  // divisor of numeric values, never 0
};

// One condition of a named query. Read back, the values point into the buffer's text and
// are not terminated; written, they are terminated texts.
struct ParmsNamedQueryField {
  char* pValue1;
  char* pValue2;
  int value1_len;
  int value2_len;
  int opr;
};
struct ParmsNamedQueryName {
  char* pName;
  int name_len;
};

// Most logical views a buffer lists, and the longest view name.
inline constexpr int PARMS_MAX_VIEWS = 20;
inline constexpr int PARMS_MAX_VIEW_NAME = 30;
// Most positions of a view's field display order.
inline constexpr int PARMS_MAX_DISPLAY_ORDER = 30;

// ---- The fixed view (section "@_FIXED_@") --------------------------------------------------
// Numbers read as strtol reads a decimal (leading blanks, a sign, digits), clamped to 32 bits;
// byte-valued getters keep the low 8 bits. Setters write "%d".

ParmsCCType ParmsGetCCType(const char* pBuffer);  // "CC", default CCTYPE_NONE
ParmsRC ParmsSetCCType(char* pBuffer, size_t buf_size, ParmsCCType cc);
unsigned char ParmsGetTrcPresent(const char* pBuffer);                // "TRC", default 0
ParmsRC ParmsSetTrcPresent(char* pBuffer, size_t buf_size, int trc);  // writes the low 8 bits
ParmsPrMode ParmsGetPrMode(const char* pBuffer);                      // "PR", default NONE
ParmsRC ParmsSetPrMode(char* pBuffer, size_t buf_size, ParmsPrMode mode);
ParmsRecFm ParmsGetRecFm(const char* pBuffer);  // "RECFM", default RECFM_STREAM
ParmsRC ParmsSetRecFm(char* pBuffer, size_t buf_size, ParmsRecFm recfm);
int ParmsGetCodepage(const char* pBuffer);  // "CDPG", default 850
ParmsRC ParmsSetCodepage(char* pBuffer, size_t buf_size, int cp);
int ParmsGetLinecount(const char* pBuffer);  // "LNCT", default 0
ParmsRC ParmsSetLinecount(char* pBuffer, size_t buf_size, int count);
int ParmsGetLrecl(const char* pBuffer);  // "LRECL", default 1
ParmsRC ParmsSetLrecl(char* pBuffer, size_t buf_size, int lrecl);
// "RECDELIM": a 17-byte copy with at most 16 characters, "0A" when missing; null when memory
// is short.
char* ParmsGetRecordDelimiter(const char* pBuffer);
ParmsRC ParmsSetRecordDelimiter(char* pBuffer, size_t buf_size, const char* pDelim);
// "PWIDTH", "PLENGTH": written "%.2f", read with either "." or "," as the decimal mark;
// default 0.
float ParmsGetPaperWidth(const char* pBuffer);
ParmsRC ParmsSetPaperWidth(char* pBuffer, size_t buf_size, float width);
float ParmsGetPaperLength(const char* pBuffer);
ParmsRC ParmsSetPaperLength(char* pBuffer, size_t buf_size, float length);
ParmsOrient ParmsGetOrient(const char* pBuffer);  // "ORIENT", default ORIENT_0
ParmsRC ParmsSetOrient(char* pBuffer, size_t buf_size, ParmsOrient orient);
// "EXTENSION": a 21-byte copy with at most 20 characters, empty when missing. The setter
// writes at most 20 characters.
char* ParmsGetExtension(const char* pBuffer);
ParmsRC ParmsSetExtension(char* pBuffer, size_t buf_size, const char* pExtension);
ParmsPages ParmsGetPages(const char* pBuffer);  // "PAGES", default PAGES_ALL
ParmsRC ParmsSetPages(char* pBuffer, size_t buf_size, ParmsPages pages);
// "PRTOPT": at most 1024 characters each way; null when missing.
char* ParmsGetPrintOptions(const char* pBuffer);
ParmsRC ParmsSetPrintOptions(char* pBuffer, size_t buf_size, const char* pOptions);
int ParmsGetNumPageHeaderRows(const char* pBuffer);  // "PAGEHDRROWS", default 0
ParmsRC ParmsSetNumPageHeaderRows(char* pBuffer, size_t buf_size, int rows);
int ParmsGetNumFieldHeaderRows(const char* pBuffer);  // "FLDHDRROWS", default 0
ParmsRC ParmsSetNumFieldHeaderRows(char* pBuffer, size_t buf_size, int rows);
int ParmsGetHeaderValidationRow(const char* pBuffer);  // "VALROW", default 0
ParmsRC ParmsSetHeaderValidationRow(char* pBuffer, size_t buf_size, int row);
int ParmsGetHeaderValidationCol(const char* pBuffer);  // "VALCOL", default 0
ParmsRC ParmsSetHeaderValidationCol(char* pBuffer, size_t buf_size, int col);
// "VALVALUE": a 9-byte copy with at most 8 characters, empty when missing. The setter writes
// at most 8 characters.
char* ParmsGetHeaderValidationValue(const char* pBuffer);
ParmsRC ParmsSetHeaderValidationValue(char* pBuffer, size_t buf_size, const char* pValue);
// Whole-line texts, null when missing: "SRVR_QRX", "AFP2LINE_CMD", "PREVIEW_EXIT_PARMS".
char* ParmsGetServerQRXPrintOptions(const char* pBuffer);
ParmsRC ParmsSetServerQRXPrintOptions(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetAfpToLineCommand(const char* pBuffer);
ParmsRC ParmsSetAfpToLineCommand(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPreviewExitParms(const char* pBuffer);
ParmsRC ParmsSetPreviewExitParms(char* pBuffer, size_t buf_size, const char* pValue);
unsigned char ParmsGetUsePreviewExit(const char* pBuffer);  // "USEPREVIEWEXIT", default 0
ParmsRC ParmsSetUsePreviewExit(char* pBuffer, size_t buf_size, int use);  // the low 8 bits
unsigned char ParmsGetWEXLSynch(const char* pBuffer);                     // "WEXLSYNCH", default 1
ParmsRC ParmsSetWEXLSynch(char* pBuffer, size_t buf_size, int synch);     // the low 8 bits

// Index fields: the consecutive entries FLD01, FLD02, ... (at most 30).
int ParmsGetNumFields(const char* pBuffer);
// An array of 30 records (the caller frees it) filled from those entries, zeroed beyond; null
// when the section is missing or memory is short.
ParmsField* ParmsGetFields(const char* pBuffer);
// Replaces every FLDnn entry by the first `num_fields` (at most 30) records.
ParmsRC ParmsSetFields(char* pBuffer, size_t buf_size, int num_fields, const ParmsField* pFields);

// ---- Logical views -------------------------------------------------------------------------
// A view's name is given in display form; its section is named by the stored form ("," kept
// as 0x01) of its first 30 characters. "VIEWS" lists the stored names separated by ",".

int ParmsGetNumViews(const char* pBuffer);  // at most 20; 0 when missing
// One block (the caller frees it once): 20 name pointers, then their 31-byte areas holding the
// first names of "VIEWS" in display form, empty beyond; null when "VIEWS" is missing.
char** ParmsGetViewNames(const char* pBuffer);
// A copy of "DEFVIEW" in display form, or null.
char* ParmsGetDefaultViewName(const char* pBuffer);
// Lists the view and adds its empty section; PARMS_RC_NO_ROOM for a 21st view,
// PARMS_RC_INVALID for a name already listed (compared ignoring case, as a delete compares).
ParmsRC ParmsAddView(char* pBuffer, size_t buf_size, const char* pViewName);
// Removes the view from "VIEWS" (names compared ignoring case; the entry goes with its last
// name), "DEFVIEW" when it holds exactly this name, and the sections of the given name and
// of every listed name removed with it.
ParmsRC ParmsDeleteView(char* pBuffer, size_t buf_size, const char* pViewName);
// Writes "DEFVIEW"; an empty or null name deletes it.
ParmsRC ParmsSetDefaultView(char* pBuffer, size_t buf_size, const char* pViewName);

// Colours "BKCOL", "HDCOL", "SACOL", "IMGCOLOR": defaults WHITE, DEFAULT, YELLOW, BLACK.
ParmsColor ParmsGetViewBackgroundColor(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewBackgroundColor(char* pBuffer, size_t buf_size, const char* pViewName,
                                    ParmsColor color);
ParmsColor ParmsGetViewHeadingColor(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewHeadingColor(char* pBuffer, size_t buf_size, const char* pViewName,
                                 ParmsColor color);
ParmsColor ParmsGetViewSelectedAreaColor(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewSelectedAreaColor(char* pBuffer, size_t buf_size, const char* pViewName,
                                      ParmsColor color);
ParmsColor ParmsGetViewImageColor(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewImageColor(char* pBuffer, size_t buf_size, const char* pViewName,
                               ParmsColor color);
ParmsImgInt ParmsGetViewImageIntensity(const char* pBuffer, const char* pViewName);  // "IMGINT"
ParmsRC ParmsSetViewImageIntensity(char* pBuffer, size_t buf_size, const char* pViewName,
                                   ParmsImgInt intensity);
ParmsFidel ParmsGetViewTextFidelity(const char* pBuffer, const char* pViewName);  // "TXFID"
ParmsRC ParmsSetViewTextFidelity(char* pBuffer, size_t buf_size, const char* pViewName,
                                 ParmsFidel fidelity);
ParmsGrayscale ParmsGetViewGrayscale(const char* pBuffer, const char* pViewName);  // "GRAYSCALE"
ParmsRC ParmsSetViewGrayscale(char* pBuffer, size_t buf_size, const char* pViewName,
                              ParmsGrayscale grayscale);
ParmsOverstrike ParmsGetViewOverstrike(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewOverstrike(char* pBuffer, size_t buf_size, const char* pViewName,
                               ParmsOverstrike overstrike);
// "CONTRAST" 128, "BRIGHT" 128, "ZOOM" 100, "CPYGRP" 1, "LOCKEDFLDS" 0, "LOCKHDR" 0.
int ParmsGetViewContrast(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewContrast(char* pBuffer, size_t buf_size, const char* pViewName, int value);
int ParmsGetViewBrightness(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewBrightness(char* pBuffer, size_t buf_size, const char* pViewName, int value);
int ParmsGetViewZoom(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewZoom(char* pBuffer, size_t buf_size, const char* pViewName, int value);
int ParmsGetViewCopyGroup(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewCopyGroup(char* pBuffer, size_t buf_size, const char* pViewName, int value);
int ParmsGetViewNumLockedFields(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewNumLockedFields(char* pBuffer, size_t buf_size, const char* pViewName,
                                    int value);
unsigned char ParmsGetViewLockHeaderRows(const char* pBuffer, const char* pViewName);
ParmsRC ParmsSetViewLockHeaderRows(char* pBuffer, size_t buf_size, const char* pViewName,
                                   int value);
// "FLDDISPORD": an array of 31 ints from malloc, the numbers in order (at most 30) and -1;
// just -1 when missing; null when memory is short.
int* ParmsGetViewFieldDisplayOrder(const char* pBuffer, const char* pViewName);
// Writes at most 30 numbers separated by "," (as many whole numbers as 149 characters hold);
// 0 writes the empty value, a negative count "-66".
ParmsRC ParmsSetViewFieldDisplayOrder(char* pBuffer, size_t buf_size, const char* pViewName,
                                      int num_orders, const int* pDisplayOrder);

// ---- Print options (section "@_PRINT_OPTIONS_@"), overlays, page id, post-processing -------

int ParmsGetPrtOptionsCopies(
    const char* pBuffer);  // "Copies": 1 when missing or below 1, at most 99
ParmsRC ParmsSetPrtOptionsCopies(char* pBuffer, size_t buf_size, int copies);
// Texts of at most 1024 characters each way; null when missing.
char* ParmsGetPrtOptionsRecipientAttn(const char* pBuffer);  // "RAttn"
ParmsRC ParmsSetPrtOptionsRecipientAttn(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsRecipientCompany(const char* pBuffer);  // "RCompany"
ParmsRC ParmsSetPrtOptionsRecipientCompany(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsRecipientFax(const char* pBuffer);  // "RFax"
ParmsRC ParmsSetPrtOptionsRecipientFax(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderFrom(const char* pBuffer);  // "SFrom"
ParmsRC ParmsSetPrtOptionsSenderFrom(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderCompany(const char* pBuffer);  // "SCompany"
ParmsRC ParmsSetPrtOptionsSenderCompany(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderTelephone(const char* pBuffer);  // "SPhone"
ParmsRC ParmsSetPrtOptionsSenderTelephone(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderFax(const char* pBuffer);  // "SFax"
ParmsRC ParmsSetPrtOptionsSenderFax(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderCoverpage(const char* pBuffer);  // "SCoverPage"
ParmsRC ParmsSetPrtOptionsSenderCoverpage(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsSenderSubject(const char* pBuffer);  // "SSubject"
ParmsRC ParmsSetPrtOptionsSenderSubject(char* pBuffer, size_t buf_size, const char* pValue);
char* ParmsGetPrtOptionsFrom(const char* pBuffer, int line);  // "FROM_<line>"
ParmsRC ParmsSetPrtOptionsFrom(char* pBuffer, size_t buf_size, int line, const char* pValue);
char* ParmsGetPrtOptionsTo(const char* pBuffer, int line);  // "TO_<line>"
ParmsRC ParmsSetPrtOptionsTo(char* pBuffer, size_t buf_size, int line, const char* pValue);
// "PAGE_RANGE_BGN_<group>" and "PAGE_RANGE_END_<group>": both 0 when missing; the end is read
// only when the beginning exists.
void ParmsGetPrtOptionsPageRange(const char* pBuffer, int32_t* begin, int32_t* end, int group);
ParmsRC ParmsSetPrtOptionsPageRange(char* pBuffer, size_t buf_size, int32_t begin, int32_t end,
                                    int group);

// "IMAGE_OVERLAY_NAME_<index>" and "IMAGE_OVERLAY_FILE_<index>" of "_LOCAL_PRINT_OVERLAY_":
// two copies (at most 1024 characters each), or both null unless both exist. The setter with
// index 0 deletes the whole section.
void ParmsGetLocalPrintImageOverlay(const char* pBuffer, char** name, char** file, int index);
ParmsRC ParmsSetLocalPrintImageOverlay(char* pBuffer, size_t buf_size, const char* name,
                                       const char* file, int index);

int ParmsGetLoadPageIdentifier(const char* pBuffer);  // "PageId" of "@_PageIdentifier_@", 0
ParmsRC ParmsSetLoadPageIdentifier(char* pBuffer, size_t buf_size, int page_id);
char* ParmsGetPostProcess(const char* pBuffer);  // "Commands" of "PostProcess", whole line
ParmsRC ParmsSetPostProcess(char* pBuffer, size_t buf_size, const char* pCommand);

// ---- Pre-processing and named queries ------------------------------------------------------

// A zeroed record from malloc (the caller frees it) filled from the section of field
// `ag_db_fld_name`: empty texts and divide_by 1 when missing; null when memory is short.
ParmsPreProcessField* ParmsGetPreProcessField(const char* pBuffer, const char* ag_db_fld_name);
ParmsRC ParmsSetPreProcessField(char* pBuffer, size_t buf_size, const char* ag_db_fld_name,
                                const ParmsPreProcessField* fld);

// Makes the buffer hold only the query's section, entry "i" = "opr TAB value1 TAB value2 TAB"
// for each of the `num_fields` conditions.
ParmsRC ParmsSetNamedQuery(char* pBuffer, size_t buf_size, const char* pQueryName, int num_fields,
                           const ParmsNamedQueryField* pQueryFields);
// Reads entries "0", "1", ... until one is missing or `max_fields` are read into the caller's
// array; the values point into the text. Returns the number read.
int ParmsGetNamedQuery(char* pBuffer, const char* pQueryName, ParmsNamedQueryField* pQueryFields,
                       int max_fields);

#endif  // VEK_INC_ARCPARMS_H_
