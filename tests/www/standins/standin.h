// What the stand-ins of the outside converters share: the AFP page count of a document by
// its Begin Page structured fields, the bytes they write (a "page n" HTML page, a small GIF,
// a PDF of n pages), and how a test steers and watches the programs:
//   VEK_STANDIN_LOG  file that receives the argument vector, one element a line;
//   VEK_STANDIN_END  "exit:N" (exit with status N after the output is written) or
//                    "signal:N" (die by signal N before writing anything).
// The stand-ins are test programs of this tree; they know nothing of the real converters
// but what the gateway passes and relies on.
#ifndef VEK_TESTS_WWW_STANDINS_STANDIN_H_
#define VEK_TESTS_WWW_STANDINS_STANDIN_H_

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

// Whether a library stand-in withholds the entry point `name`: the one named by
// VEK_STANDIN_WITHOUT, when its build defines it.
inline bool Withheld(const char* name) {
#ifdef VEK_STANDIN_WITHOUT
  return std::strcmp(name, VEK_STANDIN_WITHOUT) == 0;
#else
  (void)name;
  return false;
#endif
}

// The number of Begin Page (D3A8AF) structured fields: each field is 0x5A, a 2-byte
// big-endian length counting itself and what follows, and a 3-byte identifier. A byte that
// does not start a field ends the walk.
inline int CountAfpPages(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  int pages = 0;
  size_t at = 0;
  while (at + 6 <= size && p[at] == 0x5A) {
    const size_t len = (static_cast<size_t>(p[at + 1]) << 8) | p[at + 2];
    if (len < 5) break;
    if (p[at + 3] == 0xD3 && p[at + 4] == 0xA8 && p[at + 5] == 0xAF) ++pages;
    at += 1 + len;
  }
  return pages;
}

inline std::string PageHtml(int n, const std::string& extra = "") {
  return "<html><body><p>page " + std::to_string(n) + "</p>" + extra + "</body></html>\n";
}

// A 1x1 GIF whose one comment byte is the page number, so that images tell apart.
inline std::string PageGif(int n) {
  static const unsigned char kHead[] = {'G', 'I', 'F', '8', '9', 'a', 1,   0,   1,    0,    0x80,
                                        0,   0,   0,   0,   0,   255, 255, 255, 0x21, 0xFE, 1};
  static const unsigned char kTail[] = {0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
  std::string gif(reinterpret_cast<const char*>(kHead), sizeof kHead);
  gif += static_cast<char>(n & 0xFF);
  gif.append(reinterpret_cast<const char*>(kTail), sizeof kTail);
  return gif;
}

// A PDF of `pages` empty pages with a correct cross-reference table.
inline std::string Pdf(int pages) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline bool ReadFile(const std::string& name, std::string* out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

inline bool WriteFile(const std::string& name, const std::string& data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

// Writes the argument vector to VEK_STANDIN_LOG, when set.
inline void LogArguments(int argc, char** argv) {
  const char* log = std::getenv("VEK_STANDIN_LOG");
  if (log == nullptr) return;
  std::string text;
  for (int i = 0; i < argc; ++i) text.append(argv[i]).append("\n");
  WriteFile(log, text);
}

// Dies by the signal VEK_STANDIN_END asks for.
inline void MaybeDie() {
  const char* end = std::getenv("VEK_STANDIN_END");
  if (end == nullptr || std::strncmp(end, "signal:", 7) != 0) return;
  const int sig = std::atoi(end + 7);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The exit status VEK_STANDIN_END asks for (0 without it).
inline int ExitStatus() {
  const char* end = std::getenv("VEK_STANDIN_END");
  return end != nullptr && std::strncmp(end, "exit:", 5) == 0 ? std::atoi(end + 5) : 0;
}

// The value of option `opt` ("-o") of an element such as "-o /tmp/x": option and value
// arrive as one element. Empty when no element has it.
inline std::string Option(int argc, char** argv, const char* opt) {
  const size_t n = std::strlen(opt);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], opt, n) == 0 && argv[i][n] == ' ') return argv[i] + n + 1;
  return {};
}

inline bool HasArgument(int argc, char** argv, const char* arg) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], arg) == 0) return true;
  return false;
}

}  // namespace standin

#endif  // VEK_TESTS_WWW_STANDINS_STANDIN_H_
