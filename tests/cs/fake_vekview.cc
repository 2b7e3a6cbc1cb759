// The tests' stand-in for the AFP-to-line conversion program: writes its argument vector and
// the contents of the file it was given (the last argument) to the file that
// VEK_TEST_VEKVIEW_RECORD names, prints known line data and exits with the status that
// VEK_TEST_VEKVIEW_STATUS names (0 without it).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("VEK_TEST_VEKVIEW_RECORD"); record != nullptr) {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < argc; ++i) out << "arg" << i << "=" << argv[i] << "\n";
    std::ifstream in(argv[argc - 1], std::ios::binary);
    out << "file=" << std::string((std::istreambuf_iterator<char>(in)), {}) << "\n";
  }
  std::fputs("PAGE 1 as lines\nPAGE 2 as lines\n", stdout);
  const char* status = std::getenv("VEK_TEST_VEKVIEW_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
