// Document links and the page of a compound document.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekweb.h"
#include "vekweb_doclink.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace {

// Turns the text of a compound document into an HTML page and builds the retrieval links for its
// parts. Util_ConvertXQDoc2Html copies the text, VekWebP_ReadXQDoc cuts it into lines with getLine
// and reports body lines and embedded parts to an XQDocSink. PageSink writes the first as escaped
// text and passes the second through VekWebP_DocIdText, Util_BuildDocLink and
// VekWebP_AddPartEntry. Lines are cut in place, so the text must be writable and end with a zero
// byte. The e-mail converter shares getLine and the link helpers.
constexpr uint32_t kUtf8 = 1208;

// `text` from the request's code page in UTF-8, or unchanged when it does not convert.
std::string ToUtf8(SESSION* s, const char* text) {
  const size_t n = std::strlen(text);
  char* out = nullptr;
  size_t out_size = 0;
  // The tests run in this order so that Util_Convert is called only when there is something to
  // convert: code page 0 and text that is UTF-8 already skip it.
  if (s->iRequestCodepage == 0 || static_cast<uint32_t>(s->iRequestCodepage) == kUtf8 ||
      Util_Convert(s, static_cast<uint32_t>(s->iRequestCodepage), kUtf8, text, n, &out,
                   &out_size) != ARCICONV_OKAY)
    return text;
  // The length comes from out_size, not from a terminator; the buffer is released with free once
  // copied.
  std::string result(out, out_size);
  std::free(out);
  return result;
}

// Looks for the marker anywhere in the text, so blanks or other characters around it do not
// matter. A null text counts as not holding it, which lets callers pass what getLine left unset.
bool Has(const char* text, const char* marker) {
  return text != nullptr && std::strstr(text, marker) != nullptr;
}

// Reads a decimal number and gives 0 for whatever does not fit: null, no digits, a minus sign or a
// value above 32 bits. "4294967296" gives 0, while "12abc" gives 12 because text after the digits
// is ignored.
uint32_t Number(const char* text) {
  if (text == nullptr) return 0;
  // strtoull sets errno on overflow but does not clear it, so an older error would otherwise make
  // a good number 0.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull accepts "-1" and wraps it to a huge value, so the sign is looked for in the text
  // itself.
  if (errno != 0 || end == text || v > UINT32_MAX || std::strchr(text, '-') != nullptr) return 0;
  return static_cast<uint32_t>(v);
}

// The names of an embedded document's lines, longest first where one holds another.
enum class ObjLine { kNone, kName, kOff, kLen, kCompOff, kCompLen };
ObjLine KindOf(const char* name) {
  if (Has(name, "XQ-Doc-Emb-Doc-Obj-CompLen")) return ObjLine::kCompLen;
  if (Has(name, "XQ-Doc-Emb-Doc-Obj-CompOff")) return ObjLine::kCompOff;
  if (Has(name, "XQ-Doc-Emb-Doc-Obj-Name")) return ObjLine::kName;
  if (Has(name, "XQ-Doc-Emb-Doc-Obj-Off")) return ObjLine::kOff;
  if (Has(name, "XQ-Doc-Emb-Doc-Obj-Len")) return ObjLine::kLen;
  return ObjLine::kNone;
}

// The page writer of a compound document.
class PageSink : public XQDocSink {
 public:
  // Only the pointers are kept. The objects behind them must outlive the sink, which holds because
  // the sink lives just for one read.
  PageSink(CONFIG* cfg, SESSION* s, CsvServer* server, CsvFolder* folder, CsvHit* hit)
      : cfg_(cfg), s_(s), server_(server), folder_(folder), hit_(hit) {}

  void BodyLine(const char* line) override {
    // The text is the archived document's: it is shown, never interpreted as markup.
    std::string html = Util_EscapeHtmlText(line);
    html += "<br>\n";
    s_->pOutDrv->addItemBySize(html.data(), html.size());
  }

  // Writes one linked icon for an embedded part. The document id is made from the parent hit plus
  // the part's object name and places, so retrieval can find the part from the id alone.
  void Embedded(const XQDOC_EMBEDDED& doc) override {
    // A copy, because VekWebP_DocIdText takes a writable char pointer and doc is const.
    std::string obj = doc.ObjName;
    const std::string id =
        VekWebP_DocIdText(server_, folder_, hit_, obj.data(), doc.Offset, doc.Length,
                          doc.CompOffset, doc.CompLength, s_->bAddFieldsToDocid);
    // The last dot splits the name: "a.b.pdf" gives "a.b" and "pdf". Without a dot, substr(0,
    // npos) keeps the whole name and the link gets a null extension, so it carries no `_ext` item.
    const size_t dot = doc.FileName.rfind('.');
    const std::string name = doc.FileName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : doc.FileName.substr(dot + 1);
    // Offset and length are 0 here since the part's place is already inside the id; the e-mail
    // converter passes them for its attachments instead. "r" is the short name of the retrieve
    // function in the dispatch table.
    char* link = Util_BuildDocLink(cfg_, s_, hit_, s_->szFolder, id.c_str(), s_->cgi.SCRIPT_NAME,
                                   doc.FileName.c_str(), name.c_str(),
                                   dot == std::string::npos ? nullptr : ext.c_str(), 0, 0, "r");
    if (link == nullptr) return;  // too long: left out (logged)
    VekWebP_AddPartEntry(cfg_, s_, link, "tesk_att.gif", doc.FileName.c_str());
    std::free(link);
  }

 private:
  CONFIG* cfg_;
  SESSION* s_;
  CsvServer* server_;
  CsvFolder* folder_;
  CsvHit* hit_;
};

}  // namespace

// Cuts the first line off the text by writing zero bytes into it and returns that line. With '='
// as separator, "A=b=c\r\nrest" gives name "A", value "b=c" and next "rest", since only the first
// separator counts. If the separator is missing, name and value are left untouched, so callers set
// them to null beforehand. On the last line next becomes null; a text that ends in a line feed
// still yields one empty line after it.
char* getLine(char* text, char separator, char** name, char** value, char** next) {
  if (text == nullptr) {
    if (next != nullptr) *next = nullptr;
    return nullptr;
  }
  char* lf = std::strchr(text, '\n');
  if (lf != nullptr) {
    // The test lf > text keeps an empty first line from reading the byte before the buffer.
    if (lf > text && lf[-1] == '\r') lf[-1] = '\0';
    *lf = '\0';
  }
  // text was passed by value, so a caller may give the same variable as text and as next.
  if (next != nullptr) *next = lf != nullptr ? lf + 1 : nullptr;
  if (separator != '\0') {
    char* sep = std::strchr(text, separator);
    if (sep != nullptr) {
      *sep = '\0';
      if (name != nullptr) *name = text;
      if (value != nullptr) *value = sep + 1;
    }
  }
  return text;
}

// Makes the id text of a hit, or of a part within it when objName and the places are given. An
// empty result means there is no hit or client services made no text.
std::string VekWebP_DocIdText(CsvServer* server, CsvFolder* folder, CsvHit* hit, char* objName,
                              uint32_t offset, uint32_t length, uint32_t compOffset,
                              uint32_t compLength, bool fields) {
  if (hit == nullptr) return {};
  // With a null buffer the call only reports the size needed; the second call must get the same
  // arguments, or the size would not fit the text.
  const CsvNum n = CsvSaveHitInBuffer(server, folder, hit, objName, offset, length, compOffset,
                                      compLength, nullptr, fields ? 1 : 0);
  if (n <= 0) return {};
  // One zeroed byte more than the reported size, so the text is terminated whether or not that
  // size counts a terminator.
  std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
  CsvSaveHitInBuffer(server, folder, hit, objName, offset, length, compOffset, compLength,
                     buf.data(), fields ? 1 : 0);
  return std::string(buf.data());
}

// Builds a retrieval link such as "/cgi/vek/a.pdf?_a=r&_eoff=0&_elen=0&_f=Bills&_d=...&_ext=pdf".
// The result comes from strdup and the caller frees it; null means the link was too long. It is
// not yet escaped for HTML, which VekWebP_AddPartEntry does.
char* Util_BuildDocLink(CONFIG* cfg, SESSION* session, CsvHit* /*hit*/, const char* folder,
                        const char* docid, const char* script, const char* linkName,
                        const char* /*name*/, const char* extension, uint32_t offset,
                        uint32_t length, const char* function) {
  SESSION* s = session;
  std::string link = script != nullptr ? script : "";
  // Every value is escaped: retrieval unescapes them, so an id text holding '&', '%' or
  // '+' comes back as it was, and none can start a query item of its own.
  if (linkName != nullptr && linkName[0] != '\0') link += "/" + Util_EscapeUrlComponent(linkName);
  // This item opens the query with '?', so it has to come first; the items after it start with
  // '&'.
  link += "?_a=";
  link += Util_EscapeUrlComponent(function != nullptr ? function : "");
  if (s->szHtmlPage[0] != '\0') link += "&_h=" + Util_EscapeUrlComponent(s->szHtmlPage);
  link += "&_eoff=" + std::to_string(offset);
  link += "&_elen=" + std::to_string(length);
  // Browsers of type 1 get no folder item. The hit list page sends the folder in a cookie to types
  // with that low bit set.
  if (s->browser.iType != 1) {
    const std::string f = ToUtf8(s, folder != nullptr ? folder : "");
    // Three bytes for each input byte, enough for "%XX", and one for the terminator: a folder of
    // 10 UTF-8 bytes gets 31.
    std::vector<char> out(f.size() * 3 + 1);
    link += "&_f=";
    link += URLize(cfg, s, f.c_str(), out.data(), 1);
  }
  // Conversion goes before escaping, so the percent codes stand for UTF-8 bytes.
  std::string id = Util_EscapeUrlComponent(ToUtf8(s, docid != nullptr ? docid : ""));
  if (s->bEncryptURL && cfg != nullptr && cfg->pBase64 != nullptr) {
    // Retrieval decodes `_d` first when URL items are encrypted, then unescapes.
    char* coded = cfg->pBase64->encode(id.c_str());
    id = coded != nullptr ? coded : "";
    std::free(coded);
  }
  link += "&_d=" + id;
  if (extension != nullptr && extension[0] != '\0')
    link += "&_ext=" + Util_EscapeUrlComponent(extension);
  // Escaped values hold no blanks any more, so this reaches only the script name, the folder text
  // from URLize and a coded id.
  for (char& c : link)
    if (c == ' ') c = '+';
  // The limit applies to the finished link, after escaping has made it longer.
  if (link.size() > kVekWebMaxLinkLength) {
    // A cut link would name another part or none; the part is left without one.
    if (cfg != nullptr && cfg->bLog)
      log_message(cfg, "Util_BuildDocLink: link of %zu bytes left out", link.size());
    return nullptr;
  }
  return strdup(link.c_str());
}

// Writes a small table with the icon as link and the file name below it. The link is escaped here,
// so callers must pass it unescaped: its '&' becomes "&amp;" once, not twice. The icon name is
// joined directly to szImageDir, which therefore has to bring its own trailing separator.
void VekWebP_AddPartEntry(CONFIG* cfg, SESSION* session, const char* link, const char* icon,
                          const char* fileName) {
  OutputDriver* out = session->pOutDrv;
  std::string html = "<TABLE BORDER=0 WIDTH=25%>\n<TR><TD ALIGN=CENTER>\n<br><a href=\"";
  html += Util_EscapeHtmlAttr(link);
  html += "\">\n<img src=\"";
  html += Util_EscapeHtmlAttr(std::string(cfg->szImageDir) + icon);
  html += "\"></a>\n</TD></TR>\n<TR>\n<TD ALIGN=CENTER> <FONT SIZE=2>";
  html += Util_EscapeHtmlText(fileName);
  html += "</TD></TR></TABLE>\n";
  out->addItemBySize(html.data(), html.size());
}

// Reads the document line by line and returns 0 only when XQ-Doc-End is reached. A missing begin
// line, an unexpected line, an incomplete part or the end of the text gives 1. What the sink
// received before that stays delivered.
int VekWebP_ReadXQDoc(char* text, XQDocSink* sink) {
  bool begun = false;
  char* next = text;
  while (true) {
    char* name = nullptr;
    char* value = nullptr;
    char* line = getLine(next, '=', &name, &value, &next);
    if (line == nullptr) return 1;
    if (Has(line, "XQ-Doc-Bgn")) {
      begun = true;
      continue;
    }
    // Nothing is accepted before the begin line, so other data fails on its first line with
    // nothing sent to the sink.
    if (!begun) return 1;
    if (Has(line, "XQ-Doc-Bdy-Bgn")) {
      // Body lines are text, written whole: an '=' in them cuts nothing.
      while (next != nullptr) {
        char* body = getLine(next, '\0', nullptr, nullptr, &next);
        // If the text runs out before this marker, next is null, the outer getLine returns null
        // and the result is 1.
        if (Has(body, "XQ-Doc-Bdy-End")) break;
        sink->BodyLine(body);
      }
      continue;
    }
    if (Has(line, "XQ-Doc-Emb-Doc-Name")) {
      // Without '=' the line names no file: such a part cannot be linked.
      if (value == nullptr) return 1;
      XQDOC_EMBEDDED doc;
      doc.FileName = value;
      bool has_obj = false;
      // A part is described by up to five lines in any order, except that the CompLen line closes
      // it at once. Unknown lines use up one of the five too, so a part with fewer lines must end
      // in CompLen or lines of the next item are swallowed.
      for (int i = 0; i < 5 && next != nullptr; ++i) {
        char* n = nullptr;
        char* v = nullptr;
        getLine(next, '=', &n, &v, &next);
        // Without '=' getLine leaves n and v null; such a line counts as unknown.
        const ObjLine kind = v != nullptr ? KindOf(n) : ObjLine::kNone;
        if (kind == ObjLine::kName) {
          doc.ObjName = v;
          has_obj = v[0] != '\0';
        } else if (kind == ObjLine::kOff) {
          doc.Offset = Number(v);
        } else if (kind == ObjLine::kLen) {
          doc.Length = Number(v);
        } else if (kind == ObjLine::kCompOff) {
          doc.CompOffset = Number(v);
        } else if (kind == ObjLine::kCompLen) {
          doc.CompLength = Number(v);
          break;
        }
      }
      // A part needs both an object name and a file name; without them no usable id or link could
      // be made.
      if (!has_obj || doc.FileName.empty()) return 1;
      sink->Embedded(doc);
      continue;
    }
    return Has(line, "XQ-Doc-End") ? 0 : 1;
  }
}

// Writes the whole page. The footer follows on failure too, so even a document that breaks off
// leaves a complete page, and the reader's result is returned afterwards.
int Util_ConvertXQDoc2Html(CONFIG* cfg, SESSION* session, CsvServer* server, CsvFolder* folder,
                           CsvHit* hit, const char* /*title*/, const char* data, uint32_t size) {
  // Set before the header, so that header, body and links are all written for the same output code
  // page.
  session->pOutDrv->setOutputCP(kUtf8);
  read_html_header(cfg, session);
  // The reader cuts lines in place: it works on a copy that ends with a zero byte, so that
  // it never reads past the document.
  std::string text(data != nullptr ? data : "", data != nullptr ? size : 0);
  PageSink sink(cfg, session, server, folder, hit);
  const int rc = VekWebP_ReadXQDoc(text.data(), &sink);
  read_html_footer(cfg, session);
  return rc;
}
