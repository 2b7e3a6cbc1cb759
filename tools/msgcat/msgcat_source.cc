// Prints the English message catalogue source for gencat: set 1, one line per message of the
// built-in table, the message number and its text. Usage: vek_msgcat_source [output-file]
// (standard output without an argument).
#include <cstdio>
#include <memory>
#include <string>

#include "arcmsgs.h"

namespace {

// The text as gencat reads it back: a backslash and control characters are escaped.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<FILE, FileCloser> file;
  FILE* out = stdout;
  if (argc > 1) {
    file.reset(std::fopen(argv[1], "w"));
    if (!file) {
      std::perror(argv[1]);
      return 1;
    }
    out = file.get();
  }
  std::fputs(
      "$ English messages of the Varnel web access layer, made from the built-in table.\n"
      "$set 1\n",
      out);
  // Row 0, the empty message, has number 0, which a catalogue cannot hold.
  for (int32_t row = 1; row < kArcMsgRows; ++row) {
    ArcMessage msg{};
    if (ArcMSGS_GetMessage(row, &msg) != 0 || msg.text == nullptr) {
      std::fprintf(stderr, "row %d has no text\n", static_cast<int>(row));
      return 1;
    }
    // "number text"; an empty text keeps the blank so that the message exists, empty.
    std::fprintf(out, "%d %s\n", static_cast<int>(msg.id), Escaped(msg.text).c_str());
  }
  ArcMSGS_Term();
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::perror("write");
    return 1;
  }
  return 0;
}
