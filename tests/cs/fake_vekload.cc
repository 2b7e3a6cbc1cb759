// The tests' stand-in for the load program vekload: writes its argument vector, its
// VEKSYSMIGR, the descriptors above 2 it was started with ("fds=", blank-separated), and
// copies of the
// index file ("<data file>.ind") and the data file (the last argument) it was given, to the
// files that VEK_TEST_VEKLOAD_RECORD names (with ".ind" and ".dat" for the copies); exits
// with the status that VEK_TEST_VEKLOAD_STATUS names (0 without it). It stores nothing.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int main(int argc, char** argv) {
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
  if (const char* record = std::getenv("VEK_TEST_VEKLOAD_RECORD"); record != nullptr) {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << "argc=" << argc << "\n";
    for (int i = 1; i < argc; ++i) out << "arg" << i << "=" << argv[i] << "\n";
    const char* migr = std::getenv("VEKSYSMIGR");
    out << "VEKSYSMIGR=" << (migr != nullptr ? migr : "(unset)") << "\n";
    out << "fds=" << fds << "\n";
    const std::string data = argv[argc - 1];
    Copy(data + ".ind", std::string(record) + ".ind");
    Copy(data, std::string(record) + ".dat");
  }
  // Both go to the null device.
  std::fputs("loaded\n", stdout);
  std::fputs("no error\n", stderr);
  const char* status = std::getenv("VEK_TEST_VEKLOAD_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
