// Line-data engine: turns the record-oriented print data of an open document (CsvDoc) into
// pages of display lines. It reads the data record by record ('F' fixed, 'V' length-prefixed,
// 'S' delimited stream), converts each record from the document's code page, applies its
// carriage control (blank lines, new pages, overprints) and keeps one page in memory. It never
// touches a file: every read, seek, position query and output line goes through the caller's
// file-request callback. On top of the pages it gives a viewer display lines built from the
// line-data fields of the current logical view, position conversions and find.
//
// A handle may serve several threads at once; one engine document is used by one thread at a
// time, and the display texts it returns live in the document until the next call on it.
#ifndef VEK_INC_VEKCLV_H_
#define VEK_INC_VEKCLV_H_

#include <array>
#include <cstdint>

#include "vekcmsrv.h"
#include "vekiconv.h"

// The system language of a handle; only Korean changes how double-byte codes are looked up.
using CsvLanguage = int32_t;
inline constexpr CsvLanguage CSV_LANGUAGE_KOR = 12;
inline constexpr CsvLanguage CSV_LANGUAGE_OTHER = 22;

// One line of a code-page table text: "<ignored> <input byte> <ignored> <output byte>", each
// byte two hexadecimal digits; a line beginning with ';' or a newline is a comment.
using ClvCodepageEntry = char[80];

// The caller's file requests: 'R' read up to `Value` bytes into `pBuffer`, count into
// `*pReturnValue` (false: no more data); 'S' seek to `Value`; 'G' current position into
// `*pReturnValue`; 'W' one output line of `Value` bytes in `pBuffer` (empty for a blank line),
// `*pReturnValue` holding its page number (from 1). False ends the data.
using ClvFileRequestCB = CsvBool (*)(CsvDoc* pCsvDoc, char Request, int32_t Value,
                                     int32_t* pReturnValue, char* pBuffer);
// Supplies the table lines of `Codepage` (they stay the caller's); false: no table.
using ClvGetCodepageCB = CsvBool (*)(int32_t Codepage, ClvCodepageEntry** ppEntries,
                                     int32_t* pNumEntries);
// Told about a converter that cannot be opened and about a record that fails to convert.
using ClvIconvErrorCB = void (*)(CsvDoc* pCsvDoc, ArcIconvRC rc);

struct _ClvHandlePri;
using ClvHandle = _ClvHandlePri*;

// A document of the engine; `Reserved` is the engine's own record.
struct ClvDoc {
  CsvDoc* pCsvDoc;
  int32_t NumPages;
  int32_t NumLinesOnCurrentPage;
  int32_t MaxLinesOnAnyPage;
  int32_t MaxLinesOnAnyPageOverstrike;
  int32_t MaxCharsOnLineForResetLogView;
  int32_t MaxBytesOnLineForResetLogView;
  int32_t MaxCharsOnLineForCurrentLogView;
  int32_t NumHeaderRowsOnCurrentPage;
  int32_t NumPageHeaderRowsOnCurrentPage;
  int32_t NumFieldHeaderRowsOnCurrentPage;
  CsvBool LockingHeadersOnCurrentPage;
  int32_t NumLockedFieldCharsOnCurrentPage;
  void* pUserData;
  void* Reserved;
};

// A combined (mixed single- and double-byte) EBCDIC code page and its two halves.
struct _CommonLinedataCombinedCP {
  int32_t CombinedId;
  int32_t SingleByteId;
  int32_t DoubleByteId;
};
extern const _CommonLinedataCombinedCP CombinedCodepages[6];

// EBCDIC byte to ASCII byte, for an EBCDIC document whose code page has no table lines.
extern const std::array<uint8_t, 256> DefaultEbcdicToAsciiTable;

// ---- Handles and documents -------------------------------------------------------------

// Makes a handle whose output is code page `Codepage`; `pDbcsXlateTable` (may be null) stays
// the caller's and must outlive the handle. False when either of the first two callbacks is
// missing or a mutex cannot be had. The caller ends the handle with ClvTerm.
CsvBool ClvInit(ClvHandle* pHandle, ClvFileRequestCB FileRequestCBFunc,
                ClvGetCodepageCB GetCodepageCBFunc, ClvIconvErrorCB IconvErrorCBFunc,
                const uint16_t* pDbcsXlateTable, uint16_t NumDbcsXlateTableEntries,
                CsvLanguage SystemLanguage, int32_t Codepage, CsvBool UseIconv,
                ArcIconvStartupHandle iconv_startup_hndl);
// Ends every open document of the handle and frees it; null is accepted.
void ClvTerm(ClvHandle* pHandle);
// Scans the whole document (at most `MaxPages` pages when positive) and builds its page
// index; null when the data cannot be read. The caller ends it with ClvTermDoc.
ClvDoc* ClvInitDoc(ClvHandle Handle, CsvDoc* pCsvDoc, int32_t MaxPages);
void ClvTermDoc(ClvDoc* pClvDoc);
// Writes every display line of the document through the 'W' request during one scan, then
// rewrites the document's fixed-view text for that output (pFixedViewBufferForAscii).
// Thread-safe: the line output belongs to this call.
void ClvGetDocData(ClvHandle Handle, CsvDoc* pCsvDoc, int32_t MaxPages);

int32_t ClvGetPageOffsetInFile(ClvDoc* pClvDoc, int32_t PageNumber);
// Loads page `PageNumber` (from 0); false outside 0 to NumPages - 1.
CsvBool ClvSetPage(ClvDoc* pClvDoc, int32_t PageNumber);
void ClvProcessChangedLogView(ClvDoc* pClvDoc);
void ClvSetFixedViewBufferForAscii(ClvDoc* pClvDoc);

// ---- Lines of the loaded page ------------------------------------------------------------

char* ClvGetLine(ClvDoc* pClvDoc, int32_t LineNumber, int32_t NumCharsScrolled,
                 int32_t SelectedAreaStartingChar, int32_t SelectedAreaNumChars,
                 CsvBool SeparateFieldsWithTabs, CsvBool TextSelect);
char* ClvGetOverstruckLine(ClvDoc* pClvDoc, int32_t LineNumber, int32_t OverstrikeNumber,
                           int32_t NumCharsScrolled);
CsvBool ClvIsPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum);
int32_t ClvGetPhysicalLineForLogicalLine(ClvDoc* pClvDoc, int32_t LineNum);
int32_t ClvGetFirstLogicalLineForPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum);
int32_t ClvGetLastLogicalLineForPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum);
CsvBool ClvConvertLogicalToPhysical(ClvDoc* pClvDoc, int32_t* pLineNum, int32_t* pNumLines,
                                    int32_t* pCharNum, int32_t* pNumChars, CsvBool Actual);
CsvBool ClvConvertPhysicalToLogical(ClvDoc* pClvDoc, int32_t* pLineNum, int32_t* pNumLines,
                                    int32_t* pCharNum, int32_t* pNumChars, CsvBool Actual);
CsvBool ClvGetCarriageControlChar(ClvDoc* pClvDoc, int32_t LineNum, char* pChar);
CsvBool ClvRetrievePhysicalLine(ClvDoc* pClvDoc, int32_t LineNum, char* pBuffer,
                                int32_t BufferSize);

// ---- Find --------------------------------------------------------------------------------

enum CsvExpType : int32_t {
  CSV_EXP_TYPE_FIELD = 0,
  CSV_EXP_TYPE_NUMBER = 1,
  CSV_EXP_TYPE_STRING = 2,
  CSV_EXP_TYPE_FUNCTION = 3,
  CSV_EXP_TYPE_OPERATOR = 4,
  CSV_EXP_TYPE_OPEN_PAREN = 5,
  CSV_EXP_TYPE_CLOSE_PAREN = 6,
  CSV_EXP_TYPE_ARG_SEP = 7,
  CSV_EXP_TYPE_END = 8,
  CSV_EXP_TYPE_INVALID = 9,
};

enum CsvExpOp : int32_t {
  CSV_EXP_OP_EQUAL = 0,
  CSV_EXP_OP_NOT_EQUAL,
  CSV_EXP_OP_LESS_THAN,
  CSV_EXP_OP_LESS_THAN_EQUAL,
  CSV_EXP_OP_GRTR_THAN,
  CSV_EXP_OP_GRTR_THAN_EQUAL,
  CSV_EXP_OP_AND,
  CSV_EXP_OP_OR,
  CSV_EXP_OP_PLUS,
  CSV_EXP_OP_MINUS,
  CSV_EXP_OP_TIMES,
  CSV_EXP_OP_DIVIDED_BY,
  CSV_EXP_OP_MODULO,
  CSV_EXP_OP_POWER,
  CSV_EXP_OP_UNARY_PLUS,
  CSV_EXP_OP_UNARY_MINUS,
  CSV_EXP_OP_MIN,
  CSV_EXP_OP_MAX,
  CSV_EXP_OP_DATE,
  CSV_EXP_OP_TODAY,
  CSV_EXP_OP_DAY,
  CSV_EXP_OP_MONTH,
  CSV_EXP_OP_YEAR,
  CSV_EXP_OP_QTR,
  CSV_EXP_OP_ABS,
  CSV_EXP_OP_NUM,
  CSV_EXP_OP_STR,
  CSV_EXP_OP_SUBSTR,
  CSV_EXP_OP_INSTR,
  CSV_EXP_OP_LEN,
  CSV_EXP_OP_LTRIM,
  CSV_EXP_OP_RTRIM,
  CSV_EXP_OP_LEFT,
  CSV_EXP_OP_RIGHT,
  CSV_EXP_OP_LSPLIT,
  CSV_EXP_OP_UPPER,
  CSV_EXP_OP_LOWER,
  CSV_EXP_OP_LINENO,
  CSV_EXP_OP_SQRT,
  CSV_EXP_OP_EXP,
  CSV_EXP_OP_ROUND,
  CSV_EXP_OP_SPACE,
  CSV_EXP_OP_ISALPHA,
  CSV_EXP_OP_ISDIGIT,
  CSV_EXP_OP_ISEMPTY,
  CSV_EXP_OP_ISUPPER,
  CSV_EXP_OP_ISLOWER,
  CSV_EXP_OP_IF,
  CSV_EXP_OP_RMCHARS,
  CSV_EXP_OP_OPEN_PAREN,
  CSV_EXP_OP_CLOSE_PAREN,
};

// One token of a postfix expression, linked by pNext; the list stays the caller's.
struct CsvExpToken {
  CsvExpType Type;
  int32_t FieldNum;  // line-data field number from 0, for a field token
  CsvExpOp Operator;
  CsvBool OpenParenForFunc;
  char* pString;
  double Number;
  int32_t Precedence;
  int32_t NumOperands;
  int32_t NumArgs;
  int32_t CharPos;
  int32_t Index;
  CsvExpToken* pPrev;
  CsvExpToken* pNext;
};

CsvBool ClvFindInitialLine(ClvDoc* pClvDoc, int32_t NumMatches, const int32_t* pFieldNumbers,
                           char** ppStrings, int32_t* pPageNumber, int32_t* pLineNumber);
// `PageNumber` from 1; with `DoExpressionFind`, `pString` is the first CsvExpToken.
CsvBool ClvFindString(ClvDoc* pClvDoc, int32_t PageNumber, int32_t StartingLineNumber,
                      CsvBool Forward, int32_t FieldNumber, void* pString, CsvBool CaseSensitive,
                      int32_t* pLineNumber, CsvBool DoExpressionFind);
CsvBool ClvIsSpace(char Char);

// ---- Settings ------------------------------------------------------------------------------

void ClvSetLinePad(ClvDoc* pClvDoc, CsvBool Pad);
void ClvSetFieldDelimiter(ClvDoc* pClvDoc, char Delimiter, CsvBool DelimiterIsSpecialChar);
void ClvSetDocStringConversionExit(ClvDoc* pClvDoc,
                                   CsvStringConversionExit StringConversionExitFunction);
void ClvIgnoreMachineCarriageControlComments(ClvHandle Handle, CsvBool Ignore);
void ClvSetCharForThouSep(ClvHandle Handle, char ThouSepChar);
void ClvSetBidiSystem(ClvHandle Handle, CsvBool BidiSystem);

#endif  // VEK_INC_VEKCLV_H_
