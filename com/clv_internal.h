// The line-data engine's private records: the handle, the engine document with its record
// buffers, the lines of the loaded page and the carriage-control rules; shared by the record
// reader, the page builder and line access.
#ifndef VEK_COM_CLV_INTERNAL_H_
#define VEK_COM_CLV_INTERNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arcos.h"
#include "vekclv.h"

// A record is at most this many bytes; its buffer has one more for the terminator.
inline constexpr int32_t kClvRecordSize = 33000;
// A stream block leaves room behind it for the delimiter appended to a last record.
inline constexpr int32_t kClvBlockSize = 32991;
inline constexpr int32_t kClvNoCachedPage = 999999;
inline constexpr uint8_t kClvNoByteMap = 0xFF;

struct _CommonLinedataCodepage {
  int32_t Id;
  uint8_t Table[256];
  _CommonLinedataCodepage* pNext;
  bool Identity = false;  // every byte stays as it is: a record is copied whole
};

struct _CommonLinedataCarCtl {
  uint8_t ControlChar;  // 0xFF: the last rule, also the default
  int32_t NumBlankLinesBefore;
  int32_t NumBlankLinesAfter;
  bool NewPageBefore;
  bool NewPageAfter;
  bool IncludeLine;
};

struct _CommonLinedataInternalDoc;

struct _ClvHandlePri {
  const uint16_t* pDbcsTable = nullptr;
  uint16_t NumDbcsTableEntries = 0;
  int32_t NumDocs = 0;
  int32_t GuiCodepage = 0;
  ArcOSMutex pMutexDocList = nullptr;       // guards the document list
  ArcOSMutex pMutexCodepageList = nullptr;  // guards the code-page table cache
  char CharForThouSep = ',';
  _CommonLinedataInternalDoc* pDocFirst = nullptr;
  _CommonLinedataInternalDoc* pDocLast = nullptr;
  _CommonLinedataCodepage* pCodepageFirst = nullptr;
  _CommonLinedataCodepage* pCodepageLast = nullptr;
  ClvFileRequestCB pFileRequestFunc = nullptr;
  ClvGetCodepageCB pGetCodepageFunc = nullptr;
  ClvIconvErrorCB pIconvErrorFunc = nullptr;
  CsvLanguage Language = CSV_LANGUAGE_OTHER;
  bool UseIconvForConversion = false;
  bool IgnoreMachCarCtrlComments = false;
  bool BidiSystem = false;
  ArcIconvStartupHandle iconv_startup_hndl = nullptr;
};

// One display line of the loaded page: its text and the texts that overprint it.
struct _CommonLinedataLine {
  std::string Text;
  std::vector<std::string> Overstrikes;
  int32_t Number = 0;
  int32_t PhysicalLineNumber = -1;  // -1: an inserted blank line
  int32_t AssociatedPhysicalLineNumber = 0;
  uint8_t CarriageControlChar = 0;
};

struct _CommonLinedataInternalDoc {
  ClvDoc UserDoc{};
  CsvDoc* pCsvDoc = nullptr;
  int32_t FirstCharPosition = 0;
  int32_t NumInputChars = 0;
  int32_t RecordDelimiterSize = 0;
  int32_t TotalFieldCharsForCurrentLogView = 0;
  int32_t CachedPageNumber = kClvNoCachedPage;
  int32_t LineNum = 0;
  int32_t PhysicalLineNum = 0;
  int32_t FilePosition = 0;
  std::vector<int32_t> pPageFilePosition;
  bool FileIsEBCDIC = false;
  bool FileIsOpen = false;
  bool FirstRead = false;
  bool NewPage = false;
  bool PageValidForFields = false;
  bool FileError = false;
  bool UsingIconv = false;
  bool DataMayContainMultibyteChars = false;
  bool PadLinesToMax = false;
  bool FieldDelimiterIsSpecialChar = true;
  // Set for the one scan of ClvGetDocData: every display line then goes to the callback.
  bool LineOutput = false;
  const _CommonLinedataCarCtl* pCarriageControls = nullptr;
  uint8_t RecordDelimiter[9] = {};
  uint8_t InputBuffer[kClvRecordSize + 1] = {};
  uint8_t Record[kClvRecordSize + 1] = {};
  char FieldDelimiter = '\t';
  int32_t EOFOffset = -1;         // end of the last block's data in InputBuffer; -1: more follow
  int32_t UnprocessedOffset = 0;  // start of the unprocessed stream data in InputBuffer
  int32_t UnprocessedLength = 0;  // bytes of stream data from there
  std::vector<_CommonLinedataLine> Lines;  // the loaded page
  int32_t LineCur = 0;
  _CommonLinedataInternalDoc* pPrev = nullptr;
  _CommonLinedataInternalDoc* pNext = nullptr;
  const _CommonLinedataCodepage* pCodepage = nullptr;
  char CodepageType = 'S';
  int32_t SavedCodepage = 0;  // a combined code page, put back into the document after the scan
  ArcIconvHandle* pIconvHandle = nullptr;
  // A single-byte page converted by the engine: each byte's output, taken once from the
  // engine itself, so a record is converted by table with the engine's own result.
  bool UsingByteMap = false;
  bool ByteMapAsciiSame = false;  // the table keeps every byte below 0x80 as it is
  uint8_t ByteMapLen[256] = {};   // kClvNoByteMap: the engine refused the byte alone
  uint8_t ByteMap[256][4] = {};
  CsvStringConversionExit pStringConversionExit = nullptr;
  _ClvHandlePri* pPriHandle = nullptr;
  std::string Display;  // the text ClvGetLine last returned
};

namespace vek::clv {

inline _CommonLinedataInternalDoc* Internal(ClvDoc* d) {
  return d != nullptr ? static_cast<_CommonLinedataInternalDoc*>(d->Reserved) : nullptr;
}

// `length` hexadecimal digits (either case) as a number; any other character gives 0.
int32_t atox(const char* ptr, int32_t length);
// Sets up the conversion of a new document (converter or table).
void SetUpConversion(_CommonLinedataInternalDoc* pDoc);
// Reads and converts the next record into Record; true at end of data.
bool GetLine(_CommonLinedataInternalDoc* pDoc);
// Translates one double-byte character of `pSource` into two bytes at `pDest`.
void ConvertDbcsChar(_CommonLinedataInternalDoc* pDoc, uint8_t* pDest, const uint8_t* pSource);

// The rule of a record's first character in the document's table.
const _CommonLinedataCarCtl* RuleOf(const _CommonLinedataInternalDoc* pDoc, uint8_t c);
// A record that is a machine carriage-control comment (no line of its own).
bool IsComment(const _CommonLinedataInternalDoc* pDoc);
// The display line numbered `n` of the loaded page (it becomes the cursor), or null.
_CommonLinedataLine* FindLine(_CommonLinedataInternalDoc* pDoc, int32_t n);
// Loads page `page` (from 0), at most up to record `last_record`; false outside the document.
bool GetPage(_CommonLinedataInternalDoc* pDoc, int32_t page, int32_t last_record = INT32_MAX);

// Text numbers as the expression evaluator reads them.
double GetNumberFromString(const std::string& s, char thou_sep);
bool NumberFoundInString(const std::string& s);
bool StringIsEmpty(const std::string& s);
// True when the postfix list `pFirst` holds for the display text `line` of line `line_no`.
bool EvaluateExpression(_CommonLinedataInternalDoc* pDoc, const CsvExpToken* pFirst,
                        const std::string& line, int32_t line_no);

}  // namespace vek::clv

#endif  // VEK_COM_CLV_INTERNAL_H_
