// Documents that hold other documents (an e-mail's attachments, a compound document's body
// and embedded objects) shown as pages whose parts are links back to the retrieve function,
// each naming its part by a document id text that points into the containing document.
#ifndef VEK_WWW_VEKWEB_DOCLINK_H_
#define VEK_WWW_VEKWEB_DOCLINK_H_

#include <cstdint>
#include <string>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// The longest link a page carries (its text is built in 4096 bytes).
inline constexpr size_t kVekWebMaxLinkLength = 4095;

// Reads the first line of `text` in place: ends it at the first LF (at the CR before it
// when there is one) and sets `*next` to the text after the LF, or null when there is no LF
// (the rest is the last line). When `separator` is not 0 and occurs in the line, the line is
// cut there, `*name` set to the line and `*value` to the text after the separator; otherwise
// `*name` and `*value` are left as they were. Returns the line, or null (and `*next` null)
// for a null `text`. `name` and `value` may be null when `separator` is 0.
char* getLine(char* text, char separator, char** name, char** value, char** next);

// The retrieve URL of an embedded part: `script` [ "/" link name ] "?_a=" function
// [ "&_h=" template ] "&_eoff=" offset "&_elen=" length [ "&_f=" folder ] "&_d=" id text
// [ "&_ext=" extension ]. `folder` and `docid` are converted from the request's code page to
// UTF-8 (left as they are when that fails); the link name, template, folder, id text and
// extension are URL-escaped, the id text then coded with the gateway's Base64 coder when the
// session encrypts URL items. `_f` is left out for Internet Explorer (browser type 1); every
// blank becomes '+'. `linkName` and `extension` may be null or empty (left out); `name` and
// `hit` are not part of the link. Returns a new text (free), or null when the link would be
// longer than kVekWebMaxLinkLength (logged) or memory is missing: a link is never cut.
char* Util_BuildDocLink(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* folder,
                        const char* docid, const char* script, const char* linkName,
                        const char* name, const char* extension, uint32_t offset, uint32_t length,
                        const char* function);

// The document id text of `hit` (with `objName` not null: of that stored object of its
// document, at the given places), with the field values when `fields` is set; empty when
// there is none.
std::string VekWebP_DocIdText(CsvServer* server, CsvFolder* folder, CsvHit* hit, char* objName,
                              uint32_t offset, uint32_t length, uint32_t compOffset,
                              uint32_t compLength, bool fields);

// Writes the table of one embedded part into the response: its link around the icon
// `CONFIG.szImageDir` + `icon`, and its file name below.
void VekWebP_AddPartEntry(CONFIG* cfg, SESSION* session, const char* link, const char* icon,
                          const char* fileName);

// One embedded document of a compound document.
struct XQDOC_EMBEDDED {
  std::string FileName;  // the value of its "XQ-Doc-Emb-Doc-Name" line
  std::string ObjName;
  uint32_t Offset = 0;
  uint32_t Length = 0;
  uint32_t CompOffset = 0;
  uint32_t CompLength = 0;
};

// What the compound-document reader hands out, in the order of the text.
class XQDocSink {
 public:
  virtual ~XQDocSink() = default;
  virtual void BodyLine(const char* line) = 0;
  virtual void Embedded(const XQDOC_EMBEDDED& doc) = 0;
};

// Reads the compound-document text `text` (cut in place with zero bytes; it must end with
// a zero byte). Returns 0 when the text ends with its end marker inside the document, 1 when
// it ends without one, has no begin marker, holds a line the format does not know, or an
// embedded document without a file or object name (reading stops there).
int VekWebP_ReadXQDoc(char* text, XQDocSink* sink);

// Writes the page of the compound document in the `size` bytes of `data` (which need no
// terminator; they are not changed) into the response: the template header, the body lines,
// one linked icon per embedded object, the template footer. `title` is not used. Returns 0
// when the document ends with its end marker, 1 otherwise (the page then holds what came
// before the line that ended it).
int Util_ConvertXQDoc2Html(CONFIG* cfg, SESSION* session, CsvServer* server, CsvFolder* folder,
                           CsvHit* hit, const char* title, const char* data, uint32_t size);

#endif  // VEK_WWW_VEKWEB_DOCLINK_H_
