// The gateway's response builder and its page templates.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arcos.h"
#include "arcos_scoped.h"
#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_seal.h"

namespace {

// Collects one response in memory and writes it out in a single pass. The add functions format
// text and append it through Add to separate header, body, data and footer buffers, while
// addHTTPHeader keeps the HTTP lines in a small table. getData joins the buffers and
// outputToStdOut sends the table, a blank line and the joined bytes. The template readers fill the
// page header and footer from one file, split at a marker line. Set the content type before adding
// text, because it decides whether Add converts.
constexpr uint32_t kUtf8 = 1208;
// The Expand sizes count the terminating zero, so one addItem call holds at most 32699 bytes of
// text.
constexpr size_t kItemExpand = 32700;
constexpr size_t kHeaderExpand = 4096;
constexpr size_t kFooterExpand = 1024;
constexpr size_t kDataExpand = 1024;
// Must not exceed kFooterExpand: a piece of up to 1023 bytes read from the template passes through
// addHTMLFooter, which keeps 1023.
constexpr size_t kTemplateLine = 1024;
constexpr const char* kMarker = "JEX# Marker";

// vsnprintf returns the length the whole text would have had, so the result is capped at size - 1,
// the part that is really in the buffer. Longer text is cut without a sign to the caller; a
// formatting error gives an empty string.
std::string Expand(size_t size, const char* format, va_list args) {
  std::vector<char> buf(size);
  const int n = std::vsnprintf(buf.data(), buf.size(), format != nullptr ? format : "", args);
  if (n < 0) return {};
  return std::string(buf.data(), std::min<size_t>(static_cast<size_t>(n), size - 1));
}

// The extra zero lets callers treat the copy as a C string, while the length still counts for
// bytes that contain zeros. The caller frees the copy.
char* HeapCopy(const char* bytes, size_t length) {
  auto* p = static_cast<char*>(std::malloc(length + 1));
  if (p == nullptr) return nullptr;
  if (length != 0) std::memcpy(p, bytes, length);
  p[length] = '\0';
  return p;
}

// Null tells setContentType to fall back on UTF-8.
const char* CharsetName(uint32_t cp) {
  switch (cp) {
    case 1252:
      return "cp-1252";
    case 37:
      return "37";
    case 1208:
      return "UTF-8";
    default:
      return nullptr;
  }
}

bool Logging(const CONFIG* cfg) { return cfg != nullptr && cfg->bLog; }

// The cookie attributes: the state cookies are for the gateway alone, never for scripts of
// the page, and they do not go along with requests that other sites start.
std::string CookieAttributes() {
  std::string attrs = "; HttpOnly; SameSite=Lax";
  // A browser does not send a Secure cookie back over plain HTTP, so the attribute is added only
  // when the server's HTTPS variable is "on" or "1".
  const char* https = std::getenv("HTTPS");
  if (https != nullptr && (ArcOS_stricmp(https, "on") == 0 || std::strcmp(https, "1") == 0))
    attrs += "; Secure";
  return attrs;
}

// An empty path makes both template readers use their built-in HTML.
std::string TemplatePath(const CONFIG* cfg, const SESSION* session) {
  if (cfg == nullptr || session == nullptr || session->szHtmlPage[0] == '\0') return {};
  return std::string(cfg->szTemplateDir) + "/" + session->szHtmlPage;
}

}  // namespace

OutputDriver::OutputDriver(CONFIG* cfg, SESSION* session) { initialize(cfg, session); }

OutputDriver::~OutputDriver() { FreeHeaders(); }

// Resetting the count and the pointers lets the table be filled again after initialize and keeps a
// later call from freeing the same strings twice.
void OutputDriver::FreeHeaders() {
  for (size_t i = 0; i < m_httpheadercount; ++i) {
    std::free(m_httpheaders[i][0]);
    std::free(m_httpheaders[i][1]);
    m_httpheaders[i][0] = m_httpheaders[i][1] = nullptr;
  }
  m_httpheadercount = 0;
}

void OutputDriver::initialize(CONFIG* cfg, SESSION* session) {
  FreeHeaders();
  m_pConfig = cfg;
  m_pSession = session;
  m_htmlheader.clear();
  m_htmlfooter.clear();
  m_htmlbody.clear();
  m_data.clear();
  m_convertTo1208 = 0;
  // A code page of zero in the configuration means none is set, and the one ArcOS reports is used.
  m_inCP = cfg != nullptr && cfg->iCodepage != 0 ? static_cast<uint32_t>(cfg->iCodepage)
                                                 : static_cast<uint32_t>(ArcOS_GetCodePage());
  m_outCP = kUtf8;
  m_Charset = 1;
  m_mimetype[0] = '\0';
  m_outFP = stdout;
}

// Text is converted here only if the caller allows it and setContentType has switched conversion
// on. The source is the request's code page, or m_inCP when the request has none. If the
// conversion fails, the bytes are added unchanged rather than lost.
void OutputDriver::Add(std::string* buffer, const char* text, size_t length, bool convert) {
  if (text == nullptr || length == 0) return;
  try {
    if (convert && m_convertTo1208) {
      const uint32_t from = m_pSession != nullptr && m_pSession->iRequestCodepage != 0
                                ? static_cast<uint32_t>(m_pSession->iRequestCodepage)
                                : m_inCP;
      char* out = nullptr;
      size_t out_size = 0;
      if (from != kUtf8 &&
          Util_Convert(m_pSession, from, kUtf8, text, length, &out, &out_size) == ARCICONV_OKAY) {
        buffer->append(out, out_size);
        std::free(out);
        return;
      }
    }
    buffer->append(text, length);
  } catch (const std::bad_alloc&) {
    // The text is not added when the buffer cannot grow.
  }
}

void OutputDriver::addItem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(kItemExpand, format, args);
  va_end(args);
  Add(&m_htmlbody, text.data(), text.size(), true);
}

// The leading int is ignored; the text is handled as in the overload without it.
void OutputDriver::addItem(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(kItemExpand, format, args);
  va_end(args);
  Add(&m_htmlbody, text.data(), text.size(), true);
}

// The bytes are neither formatted nor converted on entry, so they may contain '%' and zeros.
// getData may still convert the body as a whole.
void OutputDriver::addItemBySize(const char* bytes, size_t length) {
  Add(&m_htmlbody, bytes, length, false);
}

void OutputDriver::addFormatData(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // One byte less than kDataExpand leaves room for the newline: at most 1022 bytes of text plus
  // '\n' make 1023.
  std::string text = Expand(kDataExpand - 1, format, args);
  va_end(args);
  text.push_back('\n');
  Add(&m_data, text.data(), text.size(), true);
}

// What is collected in m_data is sent only when the body is empty, as getData picks one of the
// two.
void OutputDriver::addData(const char* bytes, size_t length) { Add(&m_data, bytes, length, false); }

void OutputDriver::addHTMLHeader(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(kHeaderExpand, format, args);
  va_end(args);
  Add(&m_htmlheader, text.data(), text.size(), true);
}

// The buffer is the format's length plus extra plus one. The caller must pass in extra at least
// what the arguments add beyond their format specifiers, or the end is cut.
void OutputDriver::addHTMLHeaderBySize(size_t extra, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text =
      Expand((format != nullptr ? std::strlen(format) : 0) + extra + 1, format, args);
  va_end(args);
  Add(&m_htmlheader, text.data(), text.size(), true);
}

// Takes the text as it is, not as a format, so a '%' in a template line stays a '%'.
void OutputDriver::addHTMLHeader(size_t length, const char* bytes) {
  Add(&m_htmlheader, bytes, length, true);
}

void OutputDriver::addHTMLFooter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(kFooterExpand, format, args);
  va_end(args);
  Add(&m_htmlfooter, text.data(), text.size(), true);
}

// Stores copies of the name and value, replacing the value of a name already held. False means the
// header was refused or memory ran out, and in both cases the table is as it was before the call.
bool OutputDriver::addHTTPHeader(const char* name, const char* format, ...) {
  if (name == nullptr || name[0] == '\0') return false;
  va_list args;
  va_start(args, format);
  // A value of exactly kMaxHeaderValue bytes still fits; one byte more is refused whole, since a
  // cut value could mean something else.
  char buf[kMaxHeaderValue + 1];
  buf[0] = '\0';
  const int n = format != nullptr ? std::vsnprintf(buf, sizeof buf, format, args) : 0;
  va_end(args);
  // A header line can neither be split nor made to overflow: a CR or LF would start a
  // header (or the body) of the requester's choosing.
  if (n < 0 || static_cast<size_t>(n) > kMaxHeaderValue) {
    if (Logging(m_pConfig)) log_message(m_pConfig, "addHTTPHeader: value of '%s' too long", name);
    return false;
  }
  if (std::strpbrk(name, "\r\n") != nullptr || std::strpbrk(buf, "\r\n") != nullptr) {
    if (Logging(m_pConfig))
      log_message(m_pConfig, "addHTTPHeader: line break refused in header '%s'", name);
    return false;
  }
  // Each cookie needs a line of its own, so Set-Cookie entries are added and not replaced. Other
  // names are compared with case: a replacement must spell the name as the first call did.
  if (ArcOS_stricmp(name, "Set-Cookie") != 0) {
    for (size_t i = 0; i < m_httpheadercount; ++i) {
      if (std::strcmp(m_httpheaders[i][0], name) == 0) {
        // The new copy is made before the old one is freed, so a failed allocation leaves the
        // earlier value in place.
        char* value = HeapCopy(buf, static_cast<size_t>(n));
        if (value == nullptr) return false;
        std::free(m_httpheaders[i][1]);
        m_httpheaders[i][1] = value;
        return true;
      }
    }
  }
  // Checked after the search above, so a full table still accepts a new value for a name it holds.
  if (m_httpheadercount == kMaxHeaders) {
    if (Logging(m_pConfig))
      log_message(m_pConfig, "addHTTPHeader: header '%s' refused, 10 held", name);
    return false;
  }
  char* n_copy = HeapCopy(name, std::strlen(name));
  char* v_copy = HeapCopy(buf, static_cast<size_t>(n));
  if (n_copy == nullptr || v_copy == nullptr) {
    std::free(n_copy);
    std::free(v_copy);
    return false;
  }
  m_httpheaders[m_httpheadercount][0] = n_copy;
  m_httpheaders[m_httpheadercount][1] = v_copy;
  ++m_httpheadercount;
  return true;
}

// The pointers still belong to the driver and end with the next replacement or initialize. An
// index out of range leaves the caller's variables untouched, so set them beforehand.
void OutputDriver::getHttpHeader(size_t index, const char** name, const char** value) const {
  if (index >= m_httpheadercount) return;
  if (name != nullptr) *name = m_httpheaders[index][0];
  if (value != nullptr) *value = m_httpheaders[index][1];
}

void OutputDriver::setContentType(const char* type) {
  std::snprintf(m_mimetype, sizeof m_mimetype, "%s", type != nullptr ? type : "");
  // m_Charset is only cleared in this function; initialize sets it to 1 again. After a type that
  // is not text, a later text type therefore goes out without a charset.
  if (std::strncmp(m_mimetype, "text/", 5) != 0) m_Charset = 0;
  if (std::strncmp(m_mimetype, "application/octet-stream", 24) == 0) {
    m_convertTo1208 = 1;
    m_Charset = 0;
  } else {
    m_convertTo1208 = 0;
  }
  std::string charset;
  if (m_Charset) {
    const char* cs = CharsetName(m_outCP);
    if (cs == nullptr) {
      m_outCP = kUtf8;
      cs = "UTF-8";
    }
    charset = std::string("; charset=") + cs;
  }
  addHTTPHeader("Content-type", "%s%s", m_mimetype, charset.c_str());
}

// The value is emptied instead of the cookie being expired. Util_GetCookie returns null for an
// empty value, so a cleared cookie reads as absent.
void OutputDriver::clearCookies() {
  for (const char* name : {"JEXQS", "JEXLOGID", "JEXTO"}) addHTTPHeader("Set-Cookie", "%s=", name);
}

// Adds up to three cookies, each under its own condition. The results of addHTTPHeader are not
// checked, so a cookie that is too long or finds the table full is left out while the others are
// still tried.
void OutputDriver::setCookies() {
  if (m_pSession == nullptr) return;
  SESSION* s = m_pSession;
  const std::string attrs = CookieAttributes();
  if (s->bSendPWCookie) {
    // The name the request used, not its HOST: the next request looks its section up by it.
    std::string server = s->szServerName[0] != '\0' ? s->szServerName : s->szServer;
    std::string user = s->szUser;
    // The password leaves the process only sealed for this server and user.
    const std::string sealed = VekWeb_SealPassword(m_pConfig, server, user, s->szPassword);
    if (sealed.empty() && Logging(m_pConfig))
      log_message(m_pConfig, "setCookies: no cookie key, the password is not kept");
    // This must follow the sealing above, which uses the plain server and user; the loop
    // overwrites both with their coded form.
    if (m_pConfig != nullptr && s->bEncryptCookies && m_pConfig->pBase64 != nullptr) {
      // The reader decodes and then unescapes: the coded text is that of the escaped item,
      // so that a '+' or '%' in a name comes back as it was.
      for (std::string* item : {&server, &user}) {
        char* coded = m_pConfig->pBase64->encode(Util_EscapeUrlComponent(*item).c_str());
        *item = coded != nullptr ? coded : "";
        // encode returns a heap string that the caller owns, and freeing a null result does
        // nothing.
        std::free(coded);
      }
    }
    std::string local;
    if (s->cConnectType == 'L')
      local = std::string("&_local=") + Util_EscapeUrlComponent(s->szLocalDir);
    // The cookie's value is itself a name=value list joined by '&', the form that Parse splits.
    // With request code page 1208 it contains "&_cp=1208". The optional _local item brings its own
    // '&', and the attributes come last, after the list.
    addHTTPHeader("Set-Cookie", "%s=%s=%s&%s=%d&%s=%d&%s=%s&%s=%s%s%s", "JEXQS", "_s",
                  Util_EscapeUrlComponent(server).c_str(), "_pt", static_cast<int>(s->iPort), "_cp",
                  static_cast<int>(s->iRequestCodepage), "_u",
                  Util_EscapeUrlComponent(user).c_str(), "_p",
                  Util_EscapeUrlComponent(sealed).c_str(), local.c_str(), attrs.c_str());
  }
  if (s->bSendLogidCookie)
    addHTTPHeader("Set-Cookie", "%s=%ld%s", "JEXLOGID", static_cast<long>(s->lLogID),
                  attrs.c_str());
  if (m_pConfig != nullptr &&
      (m_pConfig->bReportServerTimeout || m_pConfig->bUpdateTimestampOnEachTransaction)) {
    // With a pooled server attached, its own last-used time counts; otherwise the session's does.
    const long long last = s->csv.pServer != nullptr
                               ? static_cast<long long>(CsvGetServerLastUsed(s->csv.pServer))
                               : static_cast<long long>(s->lLastUsed);
    addHTTPHeader("Set-Cookie", "%s=%lld%s", "JEXTO", last, attrs.c_str());
  }
}

// An empty header leaves both results untouched, so the caller must set them beforehand. The copy
// is the caller's to free.
void OutputDriver::getHtmlHeader(char** bytes, size_t* length) const {
  if (m_htmlheader.empty() || bytes == nullptr || length == nullptr) return;
  *bytes = HeapCopy(m_htmlheader.data(), m_htmlheader.size());
  *length = *bytes != nullptr ? m_htmlheader.size() : 0;
}

void OutputDriver::getHtmlFooter(char** bytes, size_t* length) const {
  if (m_htmlfooter.empty() || bytes == nullptr || length == nullptr) return;
  *bytes = HeapCopy(m_htmlfooter.data(), m_htmlfooter.size());
  *length = *bytes != nullptr ? m_htmlfooter.size() : 0;
}

// Joins header, body or data, and footer into one heap copy for the caller to free. Only the body
// is converted from m_inCP to m_outCP here; a failed conversion sends it unchanged. If the copy
// cannot be made, the length is 0.
void OutputDriver::getData(char** bytes, size_t* length) {
  if (bytes == nullptr || length == nullptr) return;
  std::string all = m_htmlheader;
  if (!m_htmlbody.empty()) {
    char* conv = nullptr;
    size_t conv_size = 0;
    if (m_inCP != m_outCP && Util_Convert(m_pSession, m_inCP, m_outCP, m_htmlbody.data(),
                                          m_htmlbody.size(), &conv, &conv_size) == ARCICONV_OKAY) {
      all.append(conv, conv_size);
      std::free(conv);
    } else {
      all.append(m_htmlbody);
    }
  } else {
    all.append(m_data);
  }
  all.append(m_htmlfooter);
  *bytes = HeapCopy(all.data(), all.size());
  *length = *bytes != nullptr ? all.size() : 0;
}

void OutputDriver::outputToStdOut() {
  char* body = nullptr;
  size_t length = 0;
  // The body is built first because Content-length must be the byte count after conversion, and it
  // goes out before the body.
  getData(&body, &length);
  // The length goes out also when the header table is full: a response without it would
  // leave the web server to guess where the body ends.
  const bool held = addHTTPHeader("Content-length", "%d", static_cast<int>(length));
  FILE* out = m_outFP != nullptr ? m_outFP : stdout;
  for (size_t i = 0; i < m_httpheadercount; ++i)
    std::fprintf(out, "%s: %s\n", m_httpheaders[i][0], m_httpheaders[i][1]);
  if (!held) std::fprintf(out, "Content-length: %d\n", static_cast<int>(length));
  // The blank line ends the HTTP headers; without it the body would be read as more headers.
  std::fputs("\n", out);
  if (body != nullptr && length != 0) std::fwrite(body, 1, length, out);
  std::fflush(out);
  std::free(body);
}

// Adds the template up to its marker to the page header; read_html_footer later opens the same
// file and takes the rest. A template without a marker goes wholly into the header and adds
// nothing to the footer.
void read_html_header(CONFIG* cfg, SESSION* session) {
  if (session == nullptr || session->pOutDrv == nullptr) return;
  OutputDriver* out = session->pOutDrv;
  const std::string path = TemplatePath(cfg, session);
  vek::os::UniqueFile f(path.empty() ? nullptr : std::fopen(path.c_str(), "re"));
  if (!f) {
    for (const char* line : {"<html>\n", "<head>\n", "    <title>Varnel Portavel    </title>\n",
                             "</head>\n", "<br>\n", "<body>\n", "<br>\n"})
      out->addHTMLHeader(std::strlen(line), line);
    return;
  }
  char line[kTemplateLine];
  while (std::fgets(line, sizeof line, f.get()) != nullptr) {
    char* marker = std::strstr(line, kMarker);
    if (marker == nullptr) {
      out->addHTMLHeader(std::strlen(line), line);
      continue;
    }
    *marker = '\0';
    // The marker sits in an HTML comment whose opening must go too. "<p>Hi<!-- JEX# Marker -->" is
    // first cut to "<p>Hi<!-- "; the last '!' follows a '<', so the line ends there and "<p>Hi"
    // remains. The test bang > line keeps bang[-1] inside the buffer.
    char* bang = std::strrchr(line, '!');
    if (bang != nullptr && bang > line && bang[-1] == '<') bang[-1] = '\0';
    out->addHTMLHeader(std::strlen(line), line);
    break;
  }
}

void read_html_footer(CONFIG* cfg, SESSION* session) {
  if (session == nullptr || session->pOutDrv == nullptr) return;
  OutputDriver* out = session->pOutDrv;
  const std::string path = TemplatePath(cfg, session);
  vek::os::UniqueFile f(path.empty() ? nullptr : std::fopen(path.c_str(), "re"));
  if (!f) {
    out->addHTMLFooter("</body>\n");
    out->addHTMLFooter("</html>\n");
    return;
  }
  char line[kTemplateLine];
  bool found = false;
  while (std::fgets(line, sizeof line, f.get()) != nullptr) {
    if (!found) {
      const char* marker = std::strstr(line, kMarker);
      if (marker == nullptr) continue;
      found = true;
      // Output starts after the '>' that closes the marker's comment: "<!-- JEX# Marker --></td>"
      // gives "</td>". Without a '>' the rest of that line is dropped.
      const char* gt = std::strchr(marker, '>');
      if (gt != nullptr) out->addHTMLFooter("%s", gt + 1);
      continue;
    }
    // The "%s" keeps percent signs in the template from being taken as format specifiers.
    out->addHTMLFooter("%s", line);
  }
}
