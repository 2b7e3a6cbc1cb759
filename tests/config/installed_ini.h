// Puts a vek.ini into the installation's configuration directory for one test and takes it
// away again (a vek.ini that was there before comes back). Tests using it hold the
// opt_varnel lock.
#ifndef VEK_TESTS_CONFIG_INSTALLED_INI_H_
#define VEK_TESTS_CONFIG_INSTALLED_INI_H_

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

class InstalledIni {
 public:
  // Installs `text`, with every "@DATA@" replaced by the fixture directory.
  explicit InstalledIni(std::string text) {
    namespace fs = std::filesystem;
    for (size_t at; (at = text.find("@DATA@")) != std::string::npos;)
      text.replace(at, 6, TEST_DATA_DIR);
    // Remember which directories this creates, innermost last.
    for (fs::path p = kDir; !fs::exists(p); p = p.parent_path())
      created_.insert(created_.begin(), p);
    fs::create_directories(kDir);
    if (fs::exists(kFile)) saved_ = Read(kFile);
    std::ofstream(kFile, std::ios::binary) << text;
  }
  InstalledIni(const InstalledIni&) = delete;
  InstalledIni& operator=(const InstalledIni&) = delete;
  ~InstalledIni() {
    namespace fs = std::filesystem;
    if (saved_) {
      std::ofstream(kFile, std::ios::binary) << *saved_;
    } else {
      fs::remove(kFile);
    }
    std::error_code ec;  // a directory that others filled meanwhile stays
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) fs::remove(*it, ec);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string Fixture(const char* name) {
    return Read(std::string(TEST_DATA_DIR) + "/" + name);
  }

  static constexpr const char* kDir = "/opt/varnel/config";
  static constexpr const char* kFile = "/opt/varnel/config/vek.ini";

 private:
  std::vector<std::filesystem::path> created_;
  std::optional<std::string> saved_;
};

#endif  // VEK_TESTS_CONFIG_INSTALLED_INI_H_
