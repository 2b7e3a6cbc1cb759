// Gateway query lists and encoders: Parse splits a query string or cookie value into decoded
// name=value pairs in the gateway's code page; Base64 is the gateway's own coder for values
// in cookies and URLs. Beside them the small text helpers of the gateway: cookie lookup,
// URL escaping and unescaping, character replacement, the decimal check and date
// re-formatting. Heap texts handed out are malloc'd; the caller frees them with free().
#ifndef VEK_WWW_VEKWEB_PARSE_H_
#define VEK_WWW_VEKWEB_PARSE_H_

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CONFIG;
struct SESSION;

// The gateway's coder: RFC 4648's URL-safe 64 symbols, '.' as the pad, so that a coded value
// needs no escaping in a cookie, a query or a file name. One per process hangs in CONFIG;
// the command line and the Java natives make their own. Thread-safe after construction.
class Base64 {
 public:
  Base64();
  ~Base64();
  Base64(const Base64&) = delete;
  Base64& operator=(const Base64&) = delete;

  // The bytes of the NUL-terminated `text` coded, three bytes to four symbols, the last
  // group padded; a heap text, or null for a null `text` or missing memory.
  char* encode(const char* text) const;
  // Every character that is not one of the 64 symbols is skipped, the rest taken six bits at
  // a time; the bits of an incomplete last byte are dropped. A heap text, or null when the
  // bytes hold a zero byte (or `text` is null, or memory is missing).
  char* decode(const char* text) const;

  // The same coding for any bytes, zero bytes included (the sealed cookie password).
  std::string encodeBytes(std::span<const uint8_t> bytes) const;
  std::vector<uint8_t> decodeBytes(std::string_view text) const;

  const signed char* alphabet;  // the 64 symbols, then the pad symbol
  signed char* codes;           // 256 entries: a byte's symbol index, or -1

 private:
  std::string Encode(const uint8_t* bytes, size_t length) const;
};

// A name=value list of at most 1024 pairs, in input order. Lookups return the first pair of
// a name. One list belongs to one request and one thread.
class Parse {
 public:
  static constexpr int kMaxPairs = 1024;

  Parse();
  // Stores the pointers (either may be null: the conversions then use CONFIG's code page
  // 819 and a converter of their own) and splits `text` (UTF-8).
  Parse(CONFIG* cfg, SESSION* session, const char* text);
  ~Parse();
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;

  // Converts `text` (UTF-8) to UCS-2 and splits it; text that does not convert adds nothing.
  void set(const char* text);
  // Splits the UCS-2 copy into pairs: everything between one '&' and the next '=' is a name,
  // the value runs to the next '&'. Names and values are unescaped and converted from UTF-8
  // to CONFIG's code page.
  void parse();
  // Unescapes `value` in place, converts both from UTF-8 to the request's code page and
  // appends the pair; nothing is added when a conversion fails or `name` is null.
  void addItem(const char* name, char* value);
  // A heap copy of the value of the first pair named exactly `name`, else null.
  char* getItem(const char* name) const;
  // getItem(name1), else getItem(name2) when `name2` is not null.
  char* getItemN(const char* name1, const char* name2) const;
  // As above; with `decrypt` the value found is decoded with CONFIG's Base64 coder and then
  // unescaped, and a value that does not decode counts as not found.
  char* getItemN(const char* name1, const char* name2, bool decrypt) const;
  int itemExists(const char* name) const;
  // Appends a pair, taking ownership of both heap texts (malloc'd).
  void addToList(char* name, char* value);
  static void remove_escape(char* text);
  static int hex(int c);

  int count() const { return static_cast<int>(pairs.size()); }
  const std::pair<std::string, std::string>& pair(int index) const { return pairs[index]; }

  std::vector<uint16_t> the_str;  // UCS-2 copy of the input with its terminating zero
  uint32_t char_length = 0;
  int32_t byte_length = 0;
  CONFIG* m_pConfig = nullptr;
  SESSION* m_pSession = nullptr;

 private:
  void Append(std::string name, std::string value);
  std::vector<std::pair<std::string, std::string>> pairs;
};

// A heap text handed out by the gateway (a query item, a decoded value), freed on scope exit.
struct HeapItem {
  char* p = nullptr;
  HeapItem() = default;
  explicit HeapItem(char* text) : p(text) {}
  HeapItem(const HeapItem&) = delete;
  HeapItem& operator=(const HeapItem&) = delete;
  ~HeapItem() { std::free(p); }
  void reset(char* text) {
    std::free(p);
    p = text;
  }
  bool has() const { return p != nullptr; }
  const char* str() const { return p; }
};

// Finds the cookie named exactly `name` in the cookie header `cookies` (the second cookie of
// that name when it occurs twice) and sets `*value` to a heap copy of its value, or null
// when it is missing or empty. Returns `*value`.
char* Util_GetCookie(const char* cookies, const char* name, char** value);

// Unescapes in place: '%' and two characters become one byte, '+' a blank. A '%' with fewer
// than two characters after it is copied as it stands.
void remove_escape(char* text);
// A digit's value; a letter's lower-case code minus 87; 0 for anything else.
int hex(int c);
int ahex(int c);

// Copies letters, digits and '.' (with `full` 0 also '_', '-', '*', and '@' for Internet
// Explorer and Netscape 3) and writes every other byte as '%' and two upper-case hexadecimal
// digits. `out` holds three times the input and a NUL. Returns `out`.
char* URLize(CONFIG* cfg, SESSION* session, const char* in, char* out, int full);

// Every `c1` of `text` replaced by `c2` in place; returns `text`.
char* charrep(char* text, char c1, char c2);
// A heap copy of `text` with every `ch` replaced by `replacement`; null for a null argument,
// a NUL `ch` or missing memory.
char* charrepwithstr(const char* text, char ch, const char* replacement);

// 1 when `text` holds only the digits 0 to 9 (the empty text counts), else 0 (also for null).
int numeric(const char* text);

// Parses `oldText` with `oldFormat` for the date qualifier letter and writes the earliest
// value of the range with `newFormat` into `result` (128 bytes). 0, or -1 on failure.
int Util_ConvertDateTime(const char* oldText, const char* oldFormat, const char* newFormat,
                         char qualifier, char* result);

#endif  // VEK_WWW_VEKWEB_PARSE_H_
