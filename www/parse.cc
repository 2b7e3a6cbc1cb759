// The gateway's name=value lists, its Base64 coder and the small text helpers of the gateway.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcdate.h"
#include "arcos.h"
#include "vekweb.h"
#include "vekweb_iconv.h"
#include "vekweb_parse.h"

namespace {

// Turns query and cookie text into name and value pairs and supplies the text helpers for that.
// Parse converts the UTF-8 list to UCS-2, splits it at '=' and '&', then unescapes each part and
// stores it in the configured code page. Lookups hand out heap copies that the caller frees. The
// Base64 coder uses an alphabet of its own and serves getItemN for coded items. The free functions
// read cookies, undo or apply URL escapes, replace characters and reformat dates.
constexpr uint32_t kUtf8 = 1208;
constexpr uint32_t kUcs2 = 1200;
constexpr uint32_t kDefaultCodepage = 819;

// The 64 symbols and the pad: none of them needs escaping in a cookie, a query or a file
// name, so a coded value can travel unchanged.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
// The pad is the alphabet's 65th character, outside the 64 that the constructor maps, so decoding
// skips it.
constexpr char kPad = '.';

char* HeapCopy(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

uint32_t ConfigCodepage(const CONFIG* cfg) {
  return cfg != nullptr && cfg->iCodepage != 0 ? static_cast<uint32_t>(cfg->iCodepage)
                                               : kDefaultCodepage;
}

// The request's code page comes first, then the configured one, then 819.
uint32_t RequestCodepage(const CONFIG* cfg, const SESSION* session) {
  if (session != nullptr && session->iRequestCodepage != 0)
    return static_cast<uint32_t>(session->iRequestCodepage);
  return ConfigCodepage(cfg);
}

// `text` converted, or nothing when the conversion fails.
bool Convert(SESSION* session, uint32_t in, uint32_t out, const std::string& text,
             std::string* result) {
  if (in == out) {
    *result = text;
    return true;
  }
  char* buf = nullptr;
  size_t size = 0;
  if (Util_Convert(session, in, out, text.data(), text.size(), &buf, &size) != ARCICONV_OKAY)
    return false;
  result->assign(buf, size);
  std::free(buf);
  return true;
}

// Unescaping shortens the text in place, so the string is resized to the new terminator. An
// escaped zero ends it as well: "a%00b" becomes "a".
std::string Unescaped(std::string s) {
  remove_escape(s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

}  // namespace

// ---- Base64 ---------------------------------------------------------------------------------

Base64::Base64()
    : alphabet(reinterpret_cast<const signed char*>(kAlphabet)), codes(new signed char[256]) {
  // -1 marks a byte that is no symbol; decodeBytes passes over it.
  for (int i = 0; i < 256; ++i) codes[i] = -1;
  for (int i = 0; i < 64; ++i)
    codes[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
}

Base64::~Base64() { delete[] codes; }

// Three bytes become four symbols of six bits, and missing bytes become pads. "Hi" is 0x48 0x69,
// the group 0x486900, with six-bit values 18, 6 and 36, giving "SGk.".
std::string Base64::Encode(const uint8_t* bytes, size_t length) const {
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const size_t n = std::min<size_t>(3, length - i);
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : kPad);
    out.push_back(n > 2 ? kAlphabet[group & 63] : kPad);
  }
  return out;
}

char* Base64::encode(const char* text) const {
  if (text == nullptr) return nullptr;
  return HeapCopy(Encode(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
}

// Collects six bits per symbol and emits a byte once eight are there. For "SGk." the first two
// symbols give 12 bits, so 0x48 comes out and 4 stay; the third makes 10, so 0x69 comes out. The 2
// bits left at the end are dropped.
std::vector<uint8_t> Base64::decodeBytes(std::string_view text) const {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int nbits = 0;
  for (char ch : text) {
    const signed char code = codes[static_cast<unsigned char>(ch)];
    if (code < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(code);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      out.push_back(static_cast<uint8_t>(bits >> nbits));
    }
  }
  return out;
}

std::string Base64::encodeBytes(std::span<const uint8_t> bytes) const {
  return Encode(bytes.data(), bytes.size());
}

// The result is a C string, which a zero byte would cut short, so such data gives null. Use
// decodeBytes for binary data.
char* Base64::decode(const char* text) const {
  if (text == nullptr) return nullptr;
  const std::vector<uint8_t> bytes = decodeBytes(text);
  for (uint8_t b : bytes)
    if (b == 0) return nullptr;
  return HeapCopy(std::string(bytes.begin(), bytes.end()));
}

// ---- Parse ----------------------------------------------------------------------------------

Parse::Parse() = default;

Parse::Parse(CONFIG* cfg, SESSION* session, const char* text)
    : m_pConfig(cfg), m_pSession(session) {
  set(text);
}

Parse::~Parse() = default;

// Earlier pairs are not cleared: a second call appends its items behind them, and getItem still
// finds the first of a name. If the conversion fails, no items are added.
void Parse::set(const char* text) {
  the_str.clear();
  char_length = 0;
  byte_length = 0;
  if (text == nullptr) return;
  char* ucs = nullptr;
  size_t size = 0;
  // The + 1 converts the terminating zero too, so the result ends itself.
  if (Util_Convert(m_pSession, kUtf8, kUcs2, text, std::strlen(text) + 1, &ucs, &size) !=
      ARCICONV_OKAY)
    return;
  the_str.resize(size / 2);
  std::memcpy(the_str.data(), ucs, the_str.size() * 2);
  std::free(ucs);
  // ArcOS_UCScharlen needs a terminator, so one is added if the converted text lacks it.
  if (the_str.empty() || the_str.back() != 0) the_str.push_back(0);
  char_length = static_cast<uint32_t>(ArcOS_UCScharlen(the_str.data()));
  byte_length = static_cast<int32_t>(char_length * 2);
  parse();
}

// Splitting comes before unescaping, so an escaped separator stays inside its item: "a=x%26y&b=2"
// gives a as "x&y" and b as "2". A value runs to the next '&' and may contain '=', so "a=b=c"
// gives a as "b=c".
void Parse::parse() {
  const uint32_t cp = ConfigCodepage(m_pConfig);
  // Each stage falls back on the text of the stage before when its conversion fails.
  auto decode = [&](uint32_t from, uint32_t to) {
    std::string utf8;
    const std::string ucs(reinterpret_cast<const char*>(the_str.data() + from), (to - from) * 2);
    if (!Convert(m_pSession, kUcs2, kUtf8, ucs, &utf8)) utf8 = ucs;
    utf8 = Unescaped(std::move(utf8));
    std::string local;
    if (!Convert(m_pSession, kUtf8, cp, utf8, &local)) local = std::move(utf8);
    return local;
  };
  uint32_t start = 0;
  uint32_t p = 0;
  while (p < char_length) {
    if (the_str[p] != '=') {
      ++p;
      continue;
    }
    uint32_t e = p + 1;
    while (e < char_length && the_str[e] != '&') ++e;
    Append(decode(start, p), decode(p + 1, e));
    start = e + 1;
    // e is the '&', e + 1 starts the next name, and the search for its '=' begins one character
    // later. In "a=1&b=2", e is 3, start becomes 4 and p is 5, already the second '='.
    p = e + 2;
  }
}

// Pairs beyond kMaxPairs are dropped without notice.
void Parse::Append(std::string name, std::string value) {
  if (pairs.size() >= static_cast<size_t>(kMaxPairs)) return;
  pairs.emplace_back(std::move(name), std::move(value));
}

// Unescapes the caller's value buffer in place, so it must be writable; the name is taken as it
// is. Unlike parse, this converts to the request's code page. A null value is stored as empty, and
// a failed conversion drops the item.
void Parse::addItem(const char* name, char* value) {
  if (name == nullptr) return;
  std::string v;
  if (value != nullptr) {
    remove_escape(value);
    v = value;
  }
  const uint32_t cp = RequestCodepage(m_pConfig, m_pSession);
  std::string n_out;
  std::string v_out;
  if (!Convert(m_pSession, kUtf8, cp, name, &n_out) || !Convert(m_pSession, kUtf8, cp, v, &v_out))
    return;
  Append(std::move(n_out), std::move(v_out));
}

// The first pair with exactly this name wins. An empty value gives an empty string, not null, so
// null means absent or out of memory.
char* Parse::getItem(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& [n, v] : pairs)
    if (n == name) return HeapCopy(v);
  return nullptr;
}

// An empty value under name1 counts as found, and name2 is then not tried.
char* Parse::getItemN(const char* name1, const char* name2) const {
  char* v = getItem(name1);
  if (v == nullptr && name2 != nullptr) v = getItem(name2);
  return v;
}

// With decrypt set, the value is Base64-decoded and then unescaped, the reverse of how setCookies
// codes server and user; no key is involved. Without a coder, or if decoding fails, the result is
// null and not the raw text.
char* Parse::getItemN(const char* name1, const char* name2, bool decrypt) const {
  char* v = getItemN(name1, name2);
  if (v == nullptr || !decrypt) return v;
  const Base64* coder = m_pConfig != nullptr ? m_pConfig->pBase64 : nullptr;
  char* decoded = coder != nullptr ? coder->decode(v) : nullptr;
  std::free(v);
  if (decoded != nullptr) remove_escape(decoded);
  return decoded;
}

int Parse::itemExists(const char* name) const {
  if (name == nullptr) return 0;
  for (const auto& pr : pairs)
    if (pr.first == name) return 1;
  return 0;
}

// Takes over both strings and frees them even when the name is null and nothing is stored, so they
// must come from malloc and not be used afterwards.
void Parse::addToList(char* name, char* value) {
  if (name != nullptr) Append(name, value != nullptr ? value : "");
  std::free(name);
  std::free(value);
}

// The :: matters here: without it the member would call itself forever.
void Parse::remove_escape(char* text) { ::remove_escape(text); }
int Parse::hex(int c) { return ::hex(c); }

// ---- Free functions -------------------------------------------------------------------------

namespace {

// The cookie header's next place after `from` where a cookie named exactly `name` starts:
// at the head of the header or after "; " (or a lone ';' or blank), followed by '='.
const char* FindCookie(const char* cookies, const char* from, const char* name, size_t len) {
  // A match inside a longer name is passed over. For JEXTO in "XJEXTO=1; JEXTO=2" the first hit
  // follows an 'X' and fails, while the second follows a blank and is returned.
  for (const char* p = std::strstr(from, name); p != nullptr; p = std::strstr(p + 1, name)) {
    const bool starts = p == cookies || p[-1] == ';' || p[-1] == ' ' || p[-1] == '\t';
    if (starts && p[len] == '=') return p;
  }
  return nullptr;
}

}  // namespace

// The returned pointer and *value are the same heap string, to be freed once. Null stands for a
// missing cookie and for an empty one alike.
char* Util_GetCookie(const char* cookies, const char* name, char** value) {
  char* dummy = nullptr;
  char** out = value != nullptr ? value : &dummy;
  *out = nullptr;
  if (cookies == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  const size_t len = std::strlen(name);
  const char* at = FindCookie(cookies, cookies, name, len);
  if (at == nullptr) return nullptr;
  // When the name occurs twice, the second one counts; further ones are not looked for.
  if (const char* again = FindCookie(cookies, at + len, name, len)) at = again;
  const char* v = at + len + 1;
  std::string text;
  while (*v != '\0' && *v != ';') {
    // A double-byte character is copied whole, so a second byte equal to ';' does not end the
    // value.
    if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*v)) && v[1] != '\0') text.push_back(*v++);
    text.push_back(*v++);
  }
  if (text.empty()) return nullptr;
  *out = HeapCopy(text);
  return *out;
}

// Lower-case 'a' is 97, and 97 - 87 is 10; upper case is folded first. Characters that are neither
// digit nor letter count as 0, and letters after 'f' give more than 15, so callers must check the
// input if that matters.
int hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (ArcOS_isalpha(c)) return ArcOS_tolower(c) - 87;
  return 0;
}

int ahex(int c) { return hex(c); }

// Works in place because the output never gets ahead of the input. "%41" becomes 4 * 16 + 1 = 65,
// an 'A'. A '%' with fewer than two characters behind it is copied as it is, so "100%" stays
// unchanged.
void remove_escape(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      *out++ = static_cast<char>(
          (hex(static_cast<unsigned char>(in[1])) * 16 + hex(static_cast<unsigned char>(in[2]))) &
          0xFF);
      in += 3;
    } else if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// An escaped byte takes three characters, so out needs three times the input's length plus one. "a
// b" becomes "a%20b". With full set, only ASCII letters, digits and '.' stay unescaped.
char* URLize(CONFIG* /*cfg*/, SESSION* session, const char* in, char* out, int full) {
  if (out == nullptr) return nullptr;
  char* o = out;
  bool at_ok = false;
  if (session != nullptr)
    at_ok = (session->browser.iType & 1) != 0 ||
            ((session->browser.iType & 2) != 0 && session->browser.iVersion == 3);
  for (const char* p = in != nullptr ? in : ""; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool keep = (c < 0x80 && (std::isalnum(c) || c == '.')) ||
                      (!full && (c == '_' || c == '-' || c == '*' || (c == '@' && at_ok)));
    if (keep) {
      *o++ = static_cast<char>(c);
    } else {
      // The 4 counts snprintf's terminator, which the next character or the final zero overwrites.
      std::snprintf(o, 4, "%%%-2.2X", c);
      o += 3;
    }
  }
  *o = '\0';
  return out;
}

// Compares single bytes and does not look for double-byte characters, as charrepwithstr does.
char* charrep(char* text, char c1, char c2) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p)
    if (*p == c1) *p = c2;
  return text;
}

// Builds a new string for the caller to free and leaves the input alone. Double-byte characters
// are copied whole, so a second byte equal to ch is not replaced.
char* charrepwithstr(const char* text, char ch, const char* replacement) {
  if (text == nullptr || replacement == nullptr || ch == '\0') return nullptr;
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
      out.push_back(*p++);
      out.push_back(*p);
    } else if (*p == ch) {
      out.append(replacement);
    } else {
      out.push_back(*p);
    }
  }
  return HeapCopy(out);
}

// An empty string counts as numeric; a sign or a blank does not.
int numeric(const char* text) {
  if (text == nullptr) return 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

int Util_ConvertDateTime(const char* oldText, const char* oldFormat, const char* newFormat,
                         char qualifier, char* result) {
  if (oldText == nullptr || result == nullptr) return -1;
  ArcDateType min = 0;
  ArcDateType max = 0;
  if (ArcDate_StringToDate(oldText, oldFormat, qualifier, &min, &max) != 0) return -1;
  // Only min, the first of the two dates the parser fills in, is written to result.
  return ArcDate_DateToString(result, min, newFormat, qualifier) != nullptr ? 0 : -1;
}
