// A program for the runner's tests: `exe_probe <log> <end> [arguments...]` writes every
// element of its argument vector from <log> on into the file <log>, one element per line
// (so an element holding blanks shows as one line), then ends as <end> says: "exit:N"
// exits with status N, "signal:N" raises signal N.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) return 101;
  for (int i = 1; i < argc; ++i) std::fprintf(log, "%s\n", argv[i]);
  std::fclose(log);
  // Standard output and error are expected on the null device: writing there must work.
  std::printf("probe out\n");
  std::fprintf(stderr, "probe err\n");
  if (std::strncmp(argv[2], "exit:", 5) == 0) return std::atoi(argv[2] + 5);
  if (std::strncmp(argv[2], "signal:", 7) == 0) {
    const int sig = std::atoi(argv[2] + 7);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return 102;
}
