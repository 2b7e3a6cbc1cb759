// Command-line option scanning with all state in the caller's record, so that several
// scans (in several threads) can run at once.
#include <cstdio>
#include <cstring>

#include "arcos.h"

namespace {

// The program's name as the diagnostics show it: argv[0] after its last '/'.
const char* ProgramName(char* const* argv) {
  const char* name = argv[0] != nullptr ? argv[0] : "";
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

}  // namespace

int ArcOS_getopt(int argc, char* const* argv, const char* options, vekos_getopt* opts) {
  if (opts->optind == 0) opts->optind = 1;

  if (opts->strind == nullptr || *opts->strind == '\0') {
    const char* element = opts->optind < argc ? argv[opts->optind] : nullptr;
    if (element == nullptr || element[0] != '-') {
      opts->strind = nullptr;
      return -1;
    }
    opts->strind = argv[opts->optind];
    // A lone "-" stays at its '-', which ends the scan below without being consumed.
    if (opts->strind[1] != '\0') {
      ++opts->strind;
      // The element "--" ends the options and is passed over. A longer element such as
      // "--name" is not that marker: its '-' ends the scan below and leaves the element
      // in place as the first operand, rather than dropping it unseen.
      if (opts->strind[0] == '-' && opts->strind[1] == '\0') {
        ++opts->optind;
        opts->strind = nullptr;
        return -1;
      }
    }
  }

  const auto ch = static_cast<unsigned char>(*opts->strind++);
  opts->optopt = ch;
  const char* letter = ch != ':' ? std::strchr(options, ch) : nullptr;

  if (letter == nullptr) {
    if (ch == '-') return -1;
    if (*opts->strind == '\0') ++opts->optind;
    if (opts->opterr) std::fprintf(stderr, "%s: illegal option -- %c\n", ProgramName(argv), ch);
    return '?';
  }

  if (letter[1] != ':') {
    opts->optarg = nullptr;
    if (*opts->strind == '\0') ++opts->optind;
    return ch;
  }

  if (*opts->strind != '\0') {
    opts->optarg = opts->strind;
  } else if (++opts->optind < argc) {
    opts->optarg = argv[opts->optind];
  } else {
    opts->strind = nullptr;
    if (opts->opterr)
      std::fprintf(stderr, "%s: option requires an argument -- %c\n", ProgramName(argv), ch);
    return ':';
  }
  opts->strind = nullptr;
  ++opts->optind;
  return ch;
}
