// The gateway's escaping functions, one per output context.
#include <cstdio>
#include <string>
#include <string_view>

#include "vekweb_escape.h"

namespace {

// Escapes text for four places: HTML text, a quoted HTML attribute, a JavaScript string and a URL
// component. Each function walks the input byte by byte and returns a new string, with no state
// kept between calls. The HTML and script forms pass bytes from 0x80 up unchanged, so the text
// keeps its code page; the URL form percent-codes them.
void AppendRef(std::string* out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "&#%u;", static_cast<unsigned>(c));
  out->append(buf);
}

// Returns true when it has appended a replacement; on false nothing was written and the caller
// must add the character itself.
bool HtmlSpecial(char c, std::string* out) {
  switch (c) {
    case '&':
      out->append("&amp;");
      return true;
    case '<':
      out->append("&lt;");
      return true;
    case '>':
      out->append("&gt;");
      return true;
    case '"':
      out->append("&quot;");
      return true;
    case '\'':
      out->append("&#39;");
      return true;
    default:
      return false;
  }
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string Util_EscapeHtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!HtmlSpecial(c, &out)) out.push_back(c);
  return out;
}

// Goes beyond the text form: control bytes, '`' and '=' become numeric references, for example '='
// gives "&#61;".
std::string Util_EscapeHtmlAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (HtmlSpecial(c, &out)) continue;
    if (u < 0x20 || u == 0x7F || c == '`' || c == '=')
      AppendRef(&out, u);
    else
      out.push_back(c);
  }
  return out;
}

// Because '<' and '/' are coded as well, "</script>" becomes "\x3C\x2Fscript\x3E" and cannot end
// the script element around it.
std::string Util_EscapeJsString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' ||
        c == '&' || c == '/') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(u));
      out.append(buf);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Works on bytes, so a character of two UTF-8 bytes gives two codes: C3 A9 becomes "%C3%A9", and a
// blank becomes "%20".
std::string Util_EscapeUrlComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (Unreserved(u)) {
      out.push_back(c);
    } else {
      // Room for '%', two digits and the terminator; the cast through unsigned char keeps the
      // value at two digits.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(u));
      out.append(buf);
    }
  }
  return out;
}
