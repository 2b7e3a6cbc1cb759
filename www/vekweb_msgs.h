// Gateway messages and the error response: catalogue messages with their inserts turned into
// text, the map from client-services message ids to catalogue messages, and the error page
// (a line on standard error, three no-HTML lines, or an HTML page whose message is escaped).
// Thread-safe: the functions keep no state; each writes only into the given session's
// response.
#ifndef VEK_WWW_VEKWEB_MSGS_H_
#define VEK_WWW_VEKWEB_MSGS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// Size of the gateway's message buffers.
inline constexpr size_t kGuiMsgSize = 5000;
// Inserts a message takes, and the characters of one insert once turned into text.
inline constexpr int kGuiMaxInserts = 9;
inline constexpr size_t kGuiMaxInsertLen = 255;

struct CsvToGUIMsgID {
  CsvMsgID CsvID;
  int32_t GuiID;  // catalogue message index
};
inline constexpr int kCsvToGUIMsgIDsRows = 82;
extern const CsvToGUIMsgID CsvToGUIMsgIDs[kCsvToGUIMsgIDsRows];

// The catalogue index of a client-services message id: its row in CsvToGUIMsgIDs, else 413
// ("*** LOGIC ERROR: An unknown message id ...").
int32_t CmGuiMsgIndex(CsvMsgID id);

// `dest` = the catalogue text of message index `id` cut to `len` - 1 characters; `*pId`
// (when given) its message number. An index without text gives "" and 0. Returns 1.
int CmGuiGetString(int32_t id, char* dest, size_t len, int32_t* pId);

// With `id` not 0, `pFormat` (kGuiMsgSize bytes) receives its catalogue text and `*pExtId`
// its number; then the inserts of `pMsgData` (at most `numMsgData` of them are read, never
// more than the array holds) are turned into text by type and the message is formatted
// into `pString` (kGuiMsgSize bytes).
void CmGuiFormatString(int32_t id, int32_t num_dec_points, const CsvMsgData* pMsgData,
                       int numMsgData, char* pFormat, char* pString, int32_t* pExtId);

// A heap text of kGuiMsgSize bytes (freed by the caller with free), or null when memory is
// missing: the formatted message, or for `id` 0 a copy of the text `pMsgData` points to
// (cut to fit).
char* CmGuiGetMessage(CONFIG* cfg, SESSION* session, int32_t id, int32_t num_dec_points,
                      const CsvMsgData* pMsgData, int numMsgData, int32_t* pExtId);

// Formats as CmGuiGetMessage does and writes the error response.
void CmGuiIssueMessage(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t id,
                       int32_t num_dec_points, const CsvMsgData* pMsgData, int numMsgData);

// CmGuiIssueMessage with text inserts (at most kGuiMaxInserts are used).
void CmGuiIssueStrings(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t id,
                       std::initializer_list<const char*> inserts);

// Writes the error response: on the command line the message alone to standard error; in
// no-HTML mode "<begin>ERROR<end>", "ID=<ExtId>" and "MSG=<message>" lines; otherwise an
// HTML page with the message escaped and a button that goes back.
void display_html_error(CONFIG* cfg, SESSION* session, int bShowVersion, int32_t ExtId,
                        const char* message);

// Shows a client-services result as the error response (nothing for a result without a
// message and without an override text).
void DisplayMsg(CONFIG* cfg, SESSION* session, const CsvRtn* rtn);

// A heap text of the result's message (freed with free), or null when it has none.
char* GetMsg(CONFIG* cfg, SESSION* session, const CsvRtn* rtn, int32_t* pExtId);

// `dest` = the catalogue name of a search operator bit (the empty text for any other).
char* GetSearchOperatorText(CsvOp op, char* dest, size_t len);

#endif  // VEK_WWW_VEKWEB_MSGS_H_
