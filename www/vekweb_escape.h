// Output safety of the gateway: the one set of escaping functions through which every value
// that comes from a request, a cookie, a server, an archived document or a file reaches a
// page. Each takes a text in the page's code page and returns it escaped for one context.
// Bytes of 0x80 and above pass unchanged (they are characters of the page's code page).
// Thread-safe: they touch nothing but their arguments.
#ifndef VEK_WWW_VEKWEB_ESCAPE_H_
#define VEK_WWW_VEKWEB_ESCAPE_H_

#include <string>
#include <string_view>

// HTML element content: & < > " ' become character references.
std::string Util_EscapeHtmlText(std::string_view text);

// An attribute value written between double quotes: as HTML text, and further '`', '=' and
// every control character as numeric references, so that a value can neither end its
// quotes nor start another attribute.
std::string Util_EscapeHtmlAttr(std::string_view text);

// The inside of a JavaScript string literal (single or double quotes) in a <script> block
// or an event attribute: back-slash, both quotes, '<', '>', '&', '/' and every control
// character as \xHH, so that the value can end neither the string nor the script.
std::string Util_EscapeJsString(std::string_view text);

// A URL component (a query item's name or value, a cookie item): every byte other than
// letters, digits and "-._~" as '%' and two upper-case hexadecimal digits.
std::string Util_EscapeUrlComponent(std::string_view text);

#endif  // VEK_WWW_VEKWEB_ESCAPE_H_
