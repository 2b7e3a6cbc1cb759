// E-mail documents and the image document types the pages name by extension.
#ifndef VEK_WWW_VEKWEB_EMAIL_H_
#define VEK_WWW_VEKWEB_EMAIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// The e-mail program, which splits an archived message into one document holding the body
// and the attachments one after another, and an index text telling where each part lies.
inline constexpr const char* kVekemailProgram = "/opt/varnel/www/vekemail";

// One completed attachment of an index.
struct EMAIL_ATTACHMENT {
  std::string LinkName;   // the full file name
  std::string Name;       // without its last '.' and what follows
  std::string Extension;  // after the last '.', or "---"
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What an index text tells: lines "NAME:value" with the keys CODEPAGE, GROUP_OFFSET,
// GROUP_LENGTH, EMBEDDED_DOC_NAME, EMBEDDED_DOC_OFFSET and EMBEDDED_DOC_LENGTH (which
// completes an attachment). -1 stands for a missing or unusable place.
struct EMAIL_INDEX {
  int32_t CodePage = 0;
  int64_t GroupOffset = -1;
  int64_t GroupLength = -1;
  std::vector<EMAIL_ATTACHMENT> Attachments;  // in index order
};

// Reads the index text `text` (zero-terminated; not changed). Returns 0, or 1 when an
// attachment entry is incomplete (no name, no offset, or a length that is missing or 0);
// `*index` then holds what came before it. Thread-safe.
int VekWebP_ReadEmailIndex(const char* text, EMAIL_INDEX* index);

// Runs the e-mail program on the session's document, in a private temporary directory that
// is removed afterwards with everything in it. On success the session's document
// (pDocData, DocDataSize; malloc'd) is replaced by the program's converted document and the
// index text is returned (a new buffer, freed by the caller with free, with a zero byte
// after the `*indexSize` bytes). Null (logged, errno kept from the failure) when a file
// cannot be made or written in full, or the program is missing or ends with any status but
// 0, or its index cannot be read; the session's document is then unchanged.
char* Util_RunVekemail(CONFIG* cfg, SESSION* session, uint32_t* indexSize);

// Writes the page of an e-mail into the response: the template header, the body (the
// GROUP range of `data`, converted from CODEPAGE to UTF-8) as text lines, one linked icon
// per attachment ([attachment images] of vekweb.ini by the upper-cased extension, default
// "tesk_att.gif"), the template footer. `index` is the zero-terminated index text. Returns
// 0, or 1 when the index is incomplete (the page then holds only header and footer).
int Util_ConvertEmail2Html(CONFIG* cfg, SESSION* session, CsvServer* server, CsvFolder* folder,
                           CsvHit* hit, const char* index, const char* data, uint32_t size);

// Puts the bytes [offset, offset + length) of the session's document into the response,
// unconverted; nothing when the range does not lie inside the document.
void Util_GetEmailAttachment(CONFIG* cfg, SESSION* session, uint32_t offset, uint32_t length);

// The file extension and MIME type of an image document of type `type` ('B', 'F', 'G',
// 'Q', 'T', 'X'; any other letter is the unknown type). The MIME type is the value of the
// type's key in the section "mimetypes" of vekweb.ini, else the built-in one; a MIME type
// of "image/Zel_Varnel" always takes the extension "tif". `*extension` and `*mimeType`
// receive new copies owned by the caller (free). 0, or -1 (both null) without memory.
int Util_GetImageExtAndMimeType(CONFIG* cfg, SESSION* session, char type, char** extension,
                                char** mimeType);

#endif  // VEK_WWW_VEKWEB_EMAIL_H_
