// Gateway messages: catalogue texts with inserts, the client-services message map and the
// error response.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcmsgs.h"
#include "vekweb.h"
#include "vekweb_escape.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"

// Turns message numbers and client-services results into text, and delivers that text either as a
// string the caller frees or as an error response. DisplayMsg and GetMsg both take a result's
// override text first and its message id second, translated to a catalogue number through this
// table; GetMsg alone falls back to the return code. Both end in CmGuiGetMessage, which fetches
// the catalogue text and fills in the inserts. An override text travels as id 0 with its pointer
// in the place of the insert array, so id 0 must not be combined with real inserts.
const CsvToGUIMsgID CsvToGUIMsgIDs[kCsvToGUIMsgIDsRows] = {
    {CSV_MSG_NOT_ENOUGH_MEMORY, 420},
    {CSV_MSG_INCOMPAT_CLIENT_SERVER, 421},
    {CSV_MSG_SERVER_CANNOT_INIT, 422},
    {CSV_MSG_SERVER_CANNOT_CONNECT, 423},
    {CSV_MSG_SERVER_DLL_NOT_FOUND, 424},
    {CSV_MSG_SERVER_TIMEOUT, 425},
    {CSV_MSG_SERVER_DATA_CHANGED, 426},
    {CSV_MSG_SERVER_FAILED_SEARCH, 427},
    {CSV_MSG_SERVER_FAILED_LOGON, 500},
    {CSV_MSG_SERVER_FAILED_FOLDER, 428},
    {CSV_MSG_SERVER_FAILED_NQ_RET, 429},
    {CSV_MSG_SERVER_FAILED_NQ_UPD, 430},
    {CSV_MSG_SERVER_FAILED_DOC_RET, 431},
    {CSV_MSG_SERVER_FAILED_DOC_UPD, 432},
    {CSV_MSG_SERVER_FAILED_DOC_STO, 433},
    {CSV_MSG_SERVER_FAILED_DOC_DEL, 434},
    {CSV_MSG_SERVER_FAILED_RES_RET, 435},
    {CSV_MSG_SERVER_FAILED_STOSET, 436},
    {CSV_MSG_SERVER_FAILED_USER, 437},
    {CSV_MSG_SERVER_FAILED_NOTE_RET, 438},
    {CSV_MSG_SERVER_FAILED_NOTE_STO, 439},
    {CSV_MSG_SERVER_FAILED_NOTE_DEL, 440},
    {CSV_MSG_SERVER_FAILED_APPL, 441},
    {CSV_MSG_SERVER_FAILED_QPRT, 442},
    {CSV_MSG_SERVER_FAILED_PRT, 443},
    {CSV_MSG_INVALID_USER_OR_PASS, 444},
    {CSV_MSG_PASSWORD_TOO_SHORT, 445},
    {CSV_MSG_PASSWORD_EXIT_ERROR, 497},
    {CSV_MSG_NEW_PASSWORD_MISMATCH, 446},
    {CSV_MSG_INCORRECT_OLD_PASSWORD, 447},
    {CSV_MSG_OPERATION_IN_PROGRESS, 498},
    {CSV_MSG_DATA_CONVERSION_ERROR, 499},
    {CSV_MSG_NO_PERMISSION, 448},
    {CSV_MSG_READ_ONLY, 449},
    {CSV_MSG_NO_APPL_GROUPS, 450},
    {CSV_MSG_NO_VALUES_SPECIFIED, 451},
    {CSV_MSG_VALUE_NOT_SPECIFIED, 452},
    {CSV_MSG_TOO_MANY_VALUE_CHARS, 453},
    {CSV_MSG_ONLY_ONE_VALUE_GIVEN, 454},
    {CSV_MSG_INVALID_INTEGER, 455},
    {CSV_MSG_INVALID_DECIMAL, 456},
    {CSV_MSG_INVALID_DATE, 457},
    {CSV_MSG_INVALID_RANGE, 458},
    {CSV_MSG_INCOMPATIBLE_VALUES, 459},
    {CSV_MSG_LATEST_CANNOT_BE_USED, 460},
    {CSV_MSG_TOO_MANY_HITS, 461},
    {CSV_MSG_DOC_UNAVAILABLE, 462},
    {CSV_MSG_MISC_UNAVAILABLE, 501},
    {CSV_MSG_DEF_LOGVIEW_DELETED, 463},
    {CSV_MSG_TOO_MANY_LOGVIEWS, 464},
    {CSV_MSG_CDROM_VERSION, 465},
    {CSV_MSG_CDROM_PROC_ADDRESS, 466},
    {CSV_MSG_CDROM_FOLDER_EXISTS, 467},
    {CSV_MSG_CDROM_STAGING_DRIVE, 468},
    {CSV_MSG_CDROM_CLEAN, 469},
    {CSV_MSG_CDROM_SETUP, 470},
    {CSV_MSG_CDROM_DATA, 471},
    {CSV_MSG_CDROM_RESOURCE, 472},
    {CSV_MSG_CDROM_INDEX_OPEN, 473},
    {CSV_MSG_CDROM_INDEX_VERSION, 474},
    {CSV_MSG_CDROM_INDEX_UPDATE, 475},
    {CSV_MSG_CDROM_UNKNOWN_FIELD, 476},
    {CSV_MSG_CDROM_ANNOTATION, 477},
    {CSV_MSG_CDROM_VEK_LAYOUT, 478},
    {CSV_MSG_CDROM_FLD_LAYOUT, 479},
    {CSV_MSG_CDROM_SOFTWARE, 480},
    {CSV_MSG_CDROM_VOLUME, 481},
    {CSV_MSG_CDROM_MANIFEST_OPEN, 482},
    {CSV_MSG_CDROM_ORIGINAL_OPEN, 483},
    {CSV_MSG_CDROM_DESTINATION_OPEN, 484},
    {CSV_MSG_CDROM_FILE_COPY_READ, 485},
    {CSV_MSG_CDROM_INVALID_FOLDER, 486},
    {CSV_MSG_EXT_SERVER_ERROR, 487},
    {CSV_MSG_EXT_SERVER_RC_ERROR, 488},
    {CSV_MSG_INVALID_FOLDER_NAME, 489},
    {CSV_MSG_INVALID_OPERATOR, 490},
    {CSV_MSG_INVALID_CHOICE, 491},
    {CSV_MSG_INVALID_SEGMENT_NUM, 492},
    {CSV_MSG_INVALID_CDROM_FOLDER, 493},
    {CSV_MSG_INVALID_LOGVIEW_OPR, 494},
    {CSV_MSG_INVALID_NQ_OPERATION, 495},
    {CSV_MSG_INVALID_PRTOPT, 496},
};

namespace {

// Stands in for an id without a table row. It must not be 0, since CmGuiGetMessage would then read
// the insert array as text.
constexpr int32_t kMsgUnknownId = 413;
constexpr int32_t kMsgOk = 543;

// The text of an insert, cut to the length a message insert may take.
std::string InsertText(const CsvMsgData& d, int32_t num_dec_points) {
  // Starts as an empty string, so a null pData or a type without a case gives an empty insert.
  char buf[kGuiMaxInsertLen + 1] = "";
  switch (d.Type) {
    case CSV_STRING:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%s", static_cast<const char*>(d.pData));
      break;
    case CSV_CHAR:
      // pData points at one character here, not at a terminated string, so the terminator is added
      // by hand.
      if (d.pData != nullptr) buf[0] = *static_cast<const char*>(d.pData);
      buf[1] = '\0';
      break;
    // CSV_LONG is read as 32 bits, just like CSV_INT: pData must point at an int32_t, not at a
    // 64-bit long.
    case CSV_INT:
    case CSV_LONG:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%d", *static_cast<const int32_t*>(d.pData));
      break;
    case CSV_UINT:
    case CSV_ULONG:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%u", *static_cast<const uint32_t*>(d.pData));
      break;
    case CSV_SHORT:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%hd", *static_cast<const int16_t*>(d.pData));
      break;
    case CSV_USHORT:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%hu", *static_cast<const uint16_t*>(d.pData));
      break;
    case CSV_DOUBLE:
      // The decimal point is '.', whatever the process locale says.
      if (d.pData != nullptr) {
        // printf treats a negative precision as absent and prints six decimals, so a negative
        // count becomes 0: 3.7 with -1 gives "4", not "3.700000".
        std::snprintf(buf, sizeof buf, "%.*f", num_dec_points < 0 ? 0 : num_dec_points,
                      *static_cast<const double*>(d.pData));
        // %f writes no thousands separators, so a comma can only be the decimal point of the
        // locale: "1234,50" becomes "1234.50".
        for (char* p = buf; *p != '\0'; ++p)
          if (*p == ',') *p = '.';
      }
      break;
    // The pointer value is itself the number and is not followed, so a null pData is a valid 0 and
    // prints "0".
    case CSV_CONSTANT:
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(d.pData)));
      break;
    // pData carries a catalogue number here, again as a value and not an address. A number the
    // catalogue lacks leaves the insert empty.
    case CSV_RESOURCE_ID:
      CmGuiGetString(static_cast<int32_t>(reinterpret_cast<intptr_t>(d.pData)), buf, sizeof buf,
                     nullptr);
      break;
    case CSV_BIGINT:
      if (d.pData != nullptr)
        std::snprintf(buf, sizeof buf, "%lld",
                      static_cast<long long>(*static_cast<const int64_t*>(d.pData)));
      break;
  }
  return buf;
}

// Zeroed, so the buffer is a valid empty string before anything is written. Null when memory runs
// out; released with std::free.
char* NewBuffer() { return static_cast<char*>(std::calloc(1, kGuiMsgSize)); }

// CsvRtn gives no insert count here, so a non-null array is taken to hold CSV_NUM_MSG_INSERTS
// entries. A shorter one could be read past its end by CmGuiFormatString.
int InsertCount(const CsvRtn* rtn) {
  return rtn->Msg.pMsgData != nullptr ? CSV_NUM_MSG_INSERTS : 0;
}

// An empty override text counts as none, so that the message id still gets its turn.
bool HasOverride(const CsvRtn* rtn) {
  return rtn->Msg.pOverrideText != nullptr && rtn->Msg.pOverrideText[0] != '\0';
}

// The last resort of GetMsg for a result with neither text nor id; 0 means the code has no
// message. The numbers need not agree with the table above: CSV_RC_TIMEOUT gives 298, while
// CSV_MSG_SERVER_TIMEOUT maps to 425.
int32_t RcMessage(CsvRC rc) {
  switch (rc) {
    case CSV_RC_CANCEL:
      return 1003;
    case CSV_RC_PASSWORD_CHANGE:
      return 398;
    case CSV_RC_DOC_UNAVAILABLE:
      return 462;
    case CSV_RC_INVALID_SEARCH:
      return 427;
    case CSV_RC_NO_PERMISSION:
      return 448;
    case CSV_RC_TIMEOUT:
      return 298;
    case CSV_RC_DATA_CONVERSION_ERROR:
      return 499;
    default:
      return 0;
  }
}

}  // namespace

int32_t CmGuiMsgIndex(CsvMsgID id) {
  for (const CsvToGUIMsgID& row : CsvToGUIMsgIDs)
    if (row.CsvID == id) return row.GuiID;
  return kMsgUnknownId;
}

// Returns 1 even for a number that is not found; a caller sees the failure as an empty dest and a
// *pId of 0. Either output may be null, and a text longer than len - 1 bytes is cut.
int CmGuiGetString(int32_t id, char* dest, size_t len, int32_t* pId) {
  ArcMessage msg{};
  const bool found = ArcMSGS_GetMessage(id, &msg) == 0 && msg.text != nullptr;
  if (dest != nullptr && len > 0) std::snprintf(dest, len, "%s", found ? msg.text : "");
  if (pId != nullptr) *pId = found ? msg.num : 0;
  return 1;
}

// pFormat and pString must each have room for kGuiMsgSize bytes. With id 0 the caller has already
// put the format into pFormat, and *pExtId is left untouched.
void CmGuiFormatString(int32_t id, int32_t num_dec_points, const CsvMsgData* pMsgData,
                       int numMsgData, char* pFormat, char* pString, int32_t* pExtId) {
  if (id != 0) CmGuiGetString(id, pFormat, kGuiMsgSize, pExtId);
  // The inserts read are those the caller's array holds: a catalogue text that names more
  // of them than the array has must not reach beyond it.
  int count = ArcMSGS_GetNumberOfFormatInserts(pFormat);
  if (count > numMsgData) count = numMsgData;
  // The local arrays limit the count as well. A text naming five inserts with an array of three
  // reads three, and the remaining pointers stay null.
  if (count > kGuiMaxInserts) count = kGuiMaxInserts;
  if (pMsgData == nullptr) count = 0;
  // Owns the strings that the pointers in inserts refer to, so it has to outlive the
  // ArcMSGS_FormatString call.
  std::string texts[kGuiMaxInserts];
  const char* inserts[kGuiMaxInserts] = {};
  for (int i = 0; i < count; ++i) {
    texts[i] = InsertText(pMsgData[i], num_dec_points);
    inserts[i] = texts[i].c_str();
  }
  ArcMSGS_FormatString(pString, kGuiMsgSize, pFormat, inserts);
}

// The caller frees the result. Null means a buffer could not be allocated, and *pExtId is then not
// set.
char* CmGuiGetMessage(CONFIG* /*cfg*/, SESSION* /*session*/, int32_t id, int32_t num_dec_points,
                      const CsvMsgData* pMsgData, int numMsgData, int32_t* pExtId) {
  char* out = NewBuffer();
  if (out == nullptr) return nullptr;
  // pMsgData is the text itself here and numMsgData is ignored. Copying it through "%s" keeps
  // percent signs and insert marks in a server's text from being interpreted.
  if (id == 0) {
    // The text is an override text of any length: the copy is cut to the buffer.
    if (pMsgData != nullptr)
      std::snprintf(out, kGuiMsgSize, "%s", reinterpret_cast<const char*>(pMsgData));
    if (pExtId != nullptr) *pExtId = 0;
    return out;
  }
  char* format = NewBuffer();
  if (format == nullptr) {
    std::free(out);
    return nullptr;
  }
  CmGuiFormatString(id, num_dec_points, pMsgData, numMsgData, format, out, pExtId);
  std::free(format);
  return out;
}

// When memory runs out nothing is sent, and the caller is not told.
void CmGuiIssueMessage(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t id,
                       int32_t num_dec_points, const CsvMsgData* pMsgData, int numMsgData) {
  int32_t ext_id = 0;
  char* text = CmGuiGetMessage(cfg, session, id, num_dec_points, pMsgData, numMsgData, &ext_id);
  if (text == nullptr) return;
  display_html_error(cfg, session, bShowVersion, ext_id, text);
  std::free(text);
}

// Inserts beyond kGuiMaxInserts are dropped. A null becomes an empty string, so the inserts after
// it keep their numbers. The strings are borrowed and must stay valid until the call returns.
void CmGuiIssueStrings(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t id,
                       std::initializer_list<const char*> inserts) {
  CsvMsgData data[kGuiMaxInserts] = {};
  int n = 0;
  for (const char* s : inserts) {
    if (n == kGuiMaxInserts) break;
    data[n].pData = const_cast<char*>(s != nullptr ? s : "");
    data[n].Type = CSV_STRING;
    ++n;
  }
  CmGuiIssueMessage(cfg, session, bShowVersion, id, 0, data, n);
}

// Chooses one of three forms: bare text on stderr for the command line, delimited lines for a
// no-HTML session, or a full HTML page.
void display_html_error(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t ExtId,
                        const char* message) {
  const char* msg = message != nullptr ? message : "";
  if (cfg != nullptr && cfg->bCommandLine) {
    std::fputs(msg, stderr);
    return;
  }
  // Without an output driver there is nowhere to write, and the message is dropped silently.
  if (session == nullptr || session->pOutDrv == nullptr) return;
  OutputDriver* out = session->pOutDrv;
  if (session->bNoHTML) {
    // No-HTML answers are read by programs: the lines stay as they are.
    out->setContentType("text/plain");
    // With the default delimiters and ExtId 453 the answer starts with "[ERROR]", then "ID=453",
    // then the "MSG=" line.
    const char begin = cfg != nullptr ? cfg->OutputDelims.cBegin : '[';
    const char end = cfg != nullptr ? cfg->OutputDelims.cEnd : ']';
    out->addItem("%cERROR%c\n", begin, end);
    out->addItem("ID=%d\n", static_cast<int>(ExtId));
    out->addItemBySize("MSG=", 4);
    // Sent by size because addItem takes a format: a percent sign in the message would be read as
    // a conversion.
    out->addItemBySize(msg, std::strlen(msg));
    out->addItemBySize("\n", 1);
    return;
  }
  out->setContentType("text/html");
  read_html_header(cfg, session);
  if (bShowVersion)
    out->addItem(
        "<h3>Portavel Version %s.</h3>\n",
        Util_EscapeHtmlText(cfg != nullptr && cfg->pszVersion != nullptr ? cfg->pszVersion : "")
            .c_str());
  // The message carries request text through its inserts (function, field and server
  // names, a server's own text): it is shown as text, never as markup.
  const std::string escaped = Util_EscapeHtmlText(msg);
  out->addItemBySize("<h4>", 4);
  out->addItemBySize(escaped.data(), escaped.size());
  out->addItemBySize("</h4><br>\n", 10);
  out->addItem("<form>\n");
  char ok[256];
  // The button label comes from the catalogue and lands inside a quoted attribute, hence the
  // attribute escaping below.
  CmGuiGetString(kMsgOk, ok, sizeof ok, nullptr);
  out->addItem("<input type=button value=\"%s\" onClick=\"history.back();\">\n",
               Util_EscapeHtmlAttr(ok).c_str());
  out->addItem("</form>\n");
  read_html_footer(cfg, session);
}

// A result with neither override text nor message id shows nothing, even if its RC is a failure;
// GetMsg would still try the RC.
void DisplayMsg(CONFIG* cfg, SESSION* session, const CsvRtn* rtn) {
  if (rtn == nullptr) return;
  if (HasOverride(rtn)) {
    CmGuiIssueMessage(cfg, session, 0, 0, 0,
                      reinterpret_cast<const CsvMsgData*>(rtn->Msg.pOverrideText), 0);
    return;
  }
  if (rtn->Msg.ID == 0) return;
  CmGuiIssueMessage(cfg, session, 0, CmGuiMsgIndex(rtn->Msg.ID), rtn->Msg.NumDecPoints,
                    rtn->Msg.pMsgData, InsertCount(rtn));
}

// Null means either that there is no message or that memory ran out. *pExtId is not written in
// those cases, so callers should set it beforehand. A non-null result is freed by the caller.
char* GetMsg(CONFIG* cfg, SESSION* session, const CsvRtn* rtn, int32_t* pExtId) {
  if (rtn == nullptr) return nullptr;
  if (HasOverride(rtn))
    return CmGuiGetMessage(cfg, session, 0, 0,
                           reinterpret_cast<const CsvMsgData*>(rtn->Msg.pOverrideText), 0, pExtId);
  if (rtn->Msg.ID != 0)
    return CmGuiGetMessage(cfg, session, CmGuiMsgIndex(rtn->Msg.ID), rtn->Msg.NumDecPoints,
                           rtn->Msg.pMsgData, InsertCount(rtn), pExtId);
  const int32_t index = RcMessage(rtn->RC);
  if (index == 0) return nullptr;
  return CmGuiGetMessage(cfg, session, index, rtn->Msg.NumDecPoints, rtn->Msg.pMsgData,
                         InsertCount(rtn), pExtId);
}

// Expects exactly one operator bit. A combination such as 0x3 matches no row and is looked up as
// number 0.
char* GetSearchOperatorText(CsvOp op, char* dest, size_t len) {
  struct Row {
    CsvOp op;
    int32_t index;
  };
  // The numbers do not follow the bit order (0x20 is 343, 0x40 is 346, 0x400 is 344), so they
  // cannot be computed from the bit position.
  static constexpr Row kRows[] = {{0x1, 338},   {0x2, 339},   {0x4, 340},   {0x8, 341},
                                  {0x10, 342},  {0x20, 343},  {0x40, 346},  {0x80, 347},
                                  {0x100, 348}, {0x200, 349}, {0x400, 344}, {0x800, 345}};
  int32_t index = 0;
  for (const Row& r : kRows)
    if (r.op == op) index = r.index;
  CmGuiGetString(index, dest, len, nullptr);
  return dest;
}
