// Message table and catalogue: the one process-wide table of 2139 messages that every text
// the system shows or logs comes from. Callers name a message by its row index (0 to 2138);
// users see the row's message number. English texts are built in; every other language
// reads its texts from the catalogue "vek.cat" of that language on first use.
#ifndef VEK_INC_ARCMSGS_H_
#define VEK_INC_ARCMSGS_H_

#include <nl_types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Number of rows in the message table; valid row indices are 0 to kArcMsgRows - 1.
inline constexpr int32_t kArcMsgRows = 2139;

// Severity of a message, one character.
using ArcMsgSeverity = char;
inline constexpr ArcMsgSeverity ARCMSG_SEV_SYSTEM = '1';  // a full file system
inline constexpr ArcMsgSeverity ARCMSG_SEV_ERROR = '2';
inline constexpr ArcMsgSeverity ARCMSG_SEV_WARNING = '3';
inline constexpr ArcMsgSeverity ARCMSG_SEV_INFORMATION = '4';
inline constexpr ArcMsgSeverity ARCMSG_SEV_NONE = '5';  // the empty message, row 0

// Log class of a message (bits), matched against the System Log masks of the server.
using ArcMsgLogMask = uint32_t;
inline constexpr ArcMsgLogMask ARCMSG_LOG_GENERAL = 0x1;
inline constexpr ArcMsgLogMask ARCMSG_LOG_LOGON = 0x2;
inline constexpr ArcMsgLogMask ARCMSG_LOG_LOGOFF = 0x4;
inline constexpr ArcMsgLogMask ARCMSG_LOG_LOGON_FAILED = 0x8;
inline constexpr ArcMsgLogMask ARCMSG_LOG_APPLGROUP = 0x10;  // application-group activity

// Where a message belongs (bits): logged, echoed to the caller, tagged with the requester.
using ArcMsgLocation = uint8_t;
inline constexpr ArcMsgLocation ARCMSG_LOC_LOG = 0x1;
inline constexpr ArcMsgLocation ARCMSG_LOC_ECHO = 0x2;
inline constexpr ArcMsgLocation ARCMSG_LOC_REQUESTER = 0x4;

// One row of the message table.
struct ArcMessage {
  int16_t num;              // message number shown to users
  int32_t id;               // number of the message in set 1 of the catalogue (equals num)
  ArcMsgSeverity severity;  // '1' to '5'
  ArcMsgLogMask mask;
  ArcMsgLocation location;
  const char* text;  // owned by the table; null while not fetched or when memory ran out
};

// The process-wide catalogue state. One instance exists; ArcMSGS_GetHandle returns it.
struct ArcMsgHandlePri {
  int alloc_text;       // non-zero: built-in texts dropped, texts come from the catalogue
  char cat_file[4096];  // path of the catalogue, at most 4095 characters
  nl_catd cat_fd;       // the open catalogue, or null
  void* mutex;          // ArcOS mutex guarding the fetching of texts into the table
  char lang_id[4];      // language code, lower case
};

// A report-distribution string handle, owned by its caller (zeroed or set up by
// ArcMSGS_RDStringsInit before use).
struct MsgHandlePri {
  nl_catd cat_fd;  // the open catalogue, or null
  void* mutex;     // ArcOS mutex guarding this handle's catalogue
  char lang[4];    // language code, lower case
};

// Fallback text for a message the catalogue lacks; formatted with the catalogue number.
inline constexpr const char* kArcMsgNotInCatalogue = "Unable to find message number (%#8.8X)";

// Opens the catalogue "<locale_dir>/<lang>/vek.cat" once per process. `locale_dir` null or
// empty means the installation's locale directory; `lang` null or empty means "enu" (only
// its first three characters count, lower-cased). A language other than "enu" drops the
// built-in English texts, so every text then comes from that catalogue. The mutex that
// guards fetching exists after this call whether or not the catalogue opened.
// Returns 0 when the catalogue is open (also when it already was: a second call changes
// nothing, whatever its arguments), 1 when it cannot be opened.
// Thread-safe; the entries call it once at start-up.
int32_t ArcMSGS_Init(const char* locale_dir = nullptr, const char* lang = nullptr);

// Frees the fetched texts, puts the built-in texts back, closes the catalogue and destroys
// the mutex: the table is as before the first ArcMSGS_Init. Returns the close result (0
// when no catalogue was open). Text pointers handed out before become invalid.
// Not thread-safe: no other thread may use the table meanwhile.
int32_t ArcMSGS_Term();

// The process-wide catalogue state, owned by the library. Thread-safe to call; reading or
// writing the record itself is the caller's business.
ArcMsgHandlePri* ArcMSGS_GetHandle();

// Overwrites the process-wide catalogue state with a copy of `hndl` (null: nothing
// happens). The table's texts are not touched. Not thread-safe.
void ArcMSGS_SetHandle(const ArcMsgHandlePri* hndl);

// Copies row `id` into `msg` (its text as a pointer into the table, valid until
// ArcMSGS_Term). Opens the installation's English catalogue first when none is open, and
// fetches a text missing from the table from the catalogue, falling back to
// kArcMsgNotInCatalogue with the row's catalogue number. Returns 1 when `id` is outside
// 0 to 2138 or `msg` is null (nothing copied), else 0; a text that could not be stored for
// lack of memory is null. Thread-safe.
int32_t ArcMSGS_GetMessage(int32_t id, ArcMessage* msg);

// The text of row `id` (as ArcMSGS_GetMessage fetches it), or "***MESSAGE NOT FOUND***"
// for an index outside the table. Owned by the table, valid until ArcMSGS_Term; null when
// memory for the text ran out. Thread-safe.
const char* ArcMSGS_GetMessageText(int32_t id);

// The number of places in `format_str` where a '%' is directly followed by a decimal digit
// (each such pair counts once and is stepped over). Null counts 0. Thread-safe.
int32_t ArcMSGS_GetNumberOfFormatInserts(const char* format_str);

// Formats the message text `format_str` into `msg_str`, which holds `msg_len` bytes: at most
// msg_len - 1 characters and a terminator are written, so a long insert cuts the result
// short and never runs past the buffer. "%1$s" to "%9$s" take the strings 1 to 9 of
// `fld_strs` (an array of nine; null or a null entry reads as the empty string), "%s" takes
// them in order, "%%" is one '%'; the flag '-', a width and a precision (up to four digits
// each) work as printf's do for strings. Anything else after a '%' is copied as it stands:
// a catalogue text can never make this read what is not a string insert.
// Returns the number of characters written. Thread-safe.
int32_t ArcMSGS_FormatString(char* msg_str, size_t msg_len, const char* format_str,
                             const char* const* fld_strs);

// Prints message `id` to `fd`, filling its inserts from the const char* arguments that
// follow, which end with a null pointer (at most nine are taken; missing ones are empty).
// For an index outside the table it prints "***MESSAGE NOT FOUND*** (<index>)". No line
// end is added. Returns the printed length, or -1 when writing to `fd` failed.
// Thread-safe as far as the stream is.
int32_t ArcMSGS_PrintString(FILE* fd, int32_t id, ...);
int32_t ArcMSGS_VPrintString(FILE* fd, int32_t id, va_list va_ptr);

// The code page that suits the language of the open catalogue (819 for any language not
// in the table, and before ArcMSGS_Init). Thread-safe.
int32_t ArcMSGS_GetCodePage();

// Report-distribution strings: a catalogue handle of its own per caller.
// Clears `pHndl`, takes the first three characters of `lang` (null: "enu"), lower-cased, and
// opens "<installation locale dir><lang>/vek.cat". The handle's mutex exists afterwards
// either way. Returns 0 when the catalogue opened, 1 when it did not (or `pHndl` is null).
int32_t ArcMSGS_RDStringsInit(MsgHandlePri* pHndl, const char* lang);

// Writes into `msg_text` (1024 bytes: at most 1023 characters and a terminator) the
// catalogue text of row `id` with its positional inserts "%1$s".."%9$s" turned into plain
// "%s" inserts (the first occurrence of each), for formatting with an ordinary argument
// list. A message missing from the catalogue, or a handle whose catalogue did not open,
// gives kArcMsgNotInCatalogue formatted with the row index. Returns 0, or 1 for an index
// outside the table or a null argument (then `msg_text`, when given, is empty).
// Thread-safe for one handle.
int32_t ArcMSGS_GetRDString(MsgHandlePri* pHndl, int32_t id, char* msg_text);

// Closes the handle's catalogue when open and destroys its mutex. Returns the close result.
int32_t ArcMSGS_RDStringsTerm(MsgHandlePri* pHndl);

// The code page that suits the language `lang_id` (case-insensitive; null or unknown: 819).
int32_t ArcMSGS_RDStrings_GetCodePage(const char* lang_id);

// The platform's catalogue functions, unchanged: catopen with flag 0 (the name is a path),
// catgets and catclose.
nl_catd vek_catopen(const char* name, int flag);
char* vek_catgets(nl_catd catd, int set_id, int msg_id, const char* s);
int vek_catclose(nl_catd catd);

#endif  // VEK_INC_ARCMSGS_H_
