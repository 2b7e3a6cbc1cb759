// Gateway response builder: every request builds its whole response in one OutputDriver
// (HTTP headers, the HTML header and footer from a page template or built in, the page body
// or raw data) before anything is sent. It also converts text between code pages, adds the
// charset to the content type and writes the gateway's state cookies. One driver belongs to
// one request and one thread.
#ifndef VEK_WWW_VEKWEB_OUTPUT_H_
#define VEK_WWW_VEKWEB_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct CONFIG;
struct SESSION;

class OutputDriver {
 public:
  static constexpr size_t kMaxHeaders = 10;
  static constexpr size_t kMaxHeaderValue = 1023;

  // Either pointer may be null.
  OutputDriver(CONFIG* cfg, SESSION* session);
  ~OutputDriver();
  OutputDriver(const OutputDriver&) = delete;
  OutputDriver& operator=(const OutputDriver&) = delete;

  void initialize(CONFIG* cfg, SESSION* session);

  // Formatted text for the body (expanded in 32700 bytes; a longer text is cut), converted
  // to UTF-8 first while the content type asks for it.
  void addItem(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void addItem(int unused, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Bytes for the body, unchanged.
  void addItemBySize(const char* bytes, size_t length);
  // The format and a line feed, formatted (1024 bytes) into the data buffer.
  void addFormatData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void addData(const char* bytes, size_t length);
  // Text for the HTML header: formatted in 4096 bytes, in the format's length plus `extra`,
  // or given as bytes.
  void addHTMLHeader(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void addHTMLHeaderBySize(size_t extra, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  void addHTMLHeader(size_t length, const char* bytes);
  // Text for the footer (formatted in 1024 bytes).
  void addHTMLFooter(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Sets header `name` to the formatted value: a header of exactly that name gets the new
  // value, except "Set-Cookie", which is always added. Refused (and logged) for a name or
  // value holding CR or LF, a value over 1023 characters, or an eleventh header. Returns
  // whether the header was stored.
  bool addHTTPHeader(const char* name, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  size_t getNumHttpHeaders() const { return m_httpheadercount; }
  // Nothing happens for an index beyond the count. The texts stay owned by the driver.
  void getHttpHeader(size_t index, const char** name, const char** value) const;

  void setInputCP(uint32_t cp) { m_inCP = cp == 0 ? 819 : cp; }
  uint32_t getInputCP() const { return m_inCP; }
  void setOutputCP(uint32_t cp) { m_outCP = cp == 0 ? 1208 : cp; }
  uint32_t getOutputCP() const { return m_outCP; }
  void setContentType(const char* type);
  const char* getContentType() const { return m_mimetype; }

  // Empties the three state cookies.
  void clearCookies();
  // Writes the state cookies the session asks for: JEXQS (server, port, code page, user,
  // sealed password, local directory; each item URL-escaped), JEXLOGID, and JEXTO. Each is
  // HttpOnly and SameSite=Lax, and Secure when the request came over HTTPS.
  void setCookies();

  // Heap copies (malloc) of the parts, only when the part exists.
  void getHtmlHeader(char** bytes, size_t* length) const;
  void getHtmlFooter(char** bytes, size_t* length) const;
  // One heap buffer (malloc; the caller frees it): header, then the body converted from the
  // input to the output code page, or without a body the data, then the footer.
  void getData(char** bytes, size_t* length);
  // Writes headers (with Content-length), a blank line and the body to the output stream.
  void outputToStdOut();

  void setOutputStream(FILE* fp) { m_outFP = fp; }

  int m_convertTo1208 = 0;
  CONFIG* m_pConfig = nullptr;
  SESSION* m_pSession = nullptr;
  char* m_httpheaders[kMaxHeaders][2] = {};
  size_t m_httpheadercount = 0;
  std::string m_htmlheader;
  std::string m_htmlfooter;
  std::string m_htmlbody;
  std::string m_data;
  uint32_t m_inCP = 819;
  uint32_t m_outCP = 1208;
  char m_mimetype[256] = "";
  int m_Charset = 1;
  FILE* m_outFP = nullptr;

 private:
  void Add(std::string* buffer, const char* text, size_t length, bool convert);
  void FreeHeaders();
};

// Fill the HTML header and footer of the session's driver from its template page
// (szTemplateDir + '/' + szHtmlPage): everything before the line with "JEX# Marker" is the
// header, everything after the marker comment the footer. Without a page, or when the page
// does not open, the built-in header and footer.
void read_html_header(CONFIG* cfg, SESSION* session);
void read_html_footer(CONFIG* cfg, SESSION* session);

#endif  // VEK_WWW_VEKWEB_OUTPUT_H_
