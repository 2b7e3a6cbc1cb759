// The tests' own log program: appends what it was started with to the file that
// VEK_TEST_VEKLOG_RECORD names: its arguments one a line, the file-creation mask, its real
// and effective user ids, and the contents of the data file (the last argument) when named.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("VEK_TEST_VEKLOG_RECORD");
  if (record == nullptr) return 2;
  FILE* out = std::fopen(record, "a");
  if (out == nullptr) return 2;
  std::fprintf(out, "argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg%d=%s\n", i, argv[i]);
  const mode_t mask = umask(0);
  std::fprintf(out, "umask=%03o\nuid=%d euid=%d\n", static_cast<unsigned>(mask),
               static_cast<int>(getuid()), static_cast<int>(geteuid()));
  if (argc > 9 && argv[9][0] != '\0') {
    std::fprintf(out, "data=");
    if (FILE* data = std::fopen(argv[9], "r")) {
      for (int c; (c = std::fgetc(data)) != EOF;) std::fputc(c, out);
      std::fclose(data);
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "end\n");
  std::fclose(out);
  return 0;
}
