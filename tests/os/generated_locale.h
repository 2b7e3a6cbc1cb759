// Builds a locale this machine does not have installed (with localedef, into a scratch
// directory named by LOCPATH) for the length of one test, and removes it afterwards.
#ifndef VEK_TESTS_OS_GENERATED_LOCALE_H_
#define VEK_TESTS_OS_GENERATED_LOCALE_H_

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "scoped_env.h"

class GeneratedLocale {
 public:
  // `source` and `charmap` as localedef takes them ("zh_TW", "UTF-8"); `name` is the name
  // setlocale will know it by ("zh_TW.UTF-8").
  GeneratedLocale(const std::string& source, const std::string& charmap, const std::string& name)
      : name_(name) {
    char tmpl[] = "/tmp/vek_locale_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    const std::string cmd =
        "localedef -i " + source + " -f " + charmap + " " + dir_ + "/" + name + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    locpath_.emplace("LOCPATH", dir_.c_str());
    ok_ = true;
  }
  ~GeneratedLocale() {
    std::setlocale(LC_ALL, "C");
    locpath_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  GeneratedLocale(const GeneratedLocale&) = delete;
  GeneratedLocale& operator=(const GeneratedLocale&) = delete;

  // True when the locale was built; then setlocale(category, name()) can take it.
  bool ok() const { return ok_; }
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
  std::string dir_;
  std::optional<ScopedEnv> locpath_;
  bool ok_ = false;
};

#endif  // VEK_TESTS_OS_GENERATED_LOCALE_H_
