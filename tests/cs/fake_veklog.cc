// The tests' own log program: appends what it was started with to the file that
// VEK_TEST_VEKLOG_RECORD names: its arguments one a line, the file-creation mask, its real
// and effective user ids, the descriptors above 2 it was started with ("fds=", blank-separated),
// and the contents of the data file (the last argument) when named.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("VEK_TEST_VEKLOG_RECORD");
  if (record == nullptr) return 2;
  // Listed before anything of its own is opened.
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    for (const dirent* e; (e = readdir(dir)) != nullptr;) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] == '.' || fd <= 2 || fd == dirfd(dir)) continue;
      fds += (fds.empty() ? "" : " ") + std::to_string(fd);
    }
    closedir(dir);
  }
  FILE* out = std::fopen(record, "a");
  if (out == nullptr) return 2;
  std::fprintf(out, "argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg%d=%s\n", i, argv[i]);
  const mode_t mask = umask(0);
  std::fprintf(out, "umask=%03o\nuid=%d euid=%d\nfds=%s\n", static_cast<unsigned>(mask),
               static_cast<int>(getuid()), static_cast<int>(geteuid()), fds.c_str());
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
