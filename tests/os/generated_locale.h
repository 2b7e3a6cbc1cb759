// Builds a locale this machine does not have installed (with localedef, into a scratch
// directory named by LOCPATH) for the length of one test, and removes it afterwards.
#ifndef VEK_TESTS_OS_GENERATED_LOCALE_H_
#define VEK_TESTS_OS_GENERATED_LOCALE_H_

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "scoped_env.h"
#include "scratch_dir.h"

class GeneratedLocale {
 public:
  // `source` and `charmap` as localedef takes them ("zh_TW", "UTF-8"); `name` is the name
  // setlocale will know it by ("zh_TW.UTF-8").
  GeneratedLocale(const std::string& source, const std::string& charmap, const std::string& name)
      : name_(name) {
    const std::string cmd =
        "localedef -i " + source + " -f " + charmap + " " + dir_.File(name) + " >/dev/null 2>&1";
    ok_ = dir_.ok() && std::system(cmd.c_str()) == 0;
    if (ok_) locpath_ = std::make_unique<ScopedEnv>("LOCPATH", dir_.path().c_str());
  }
  // The directory goes after the locale is no longer in use.
  ~GeneratedLocale() {
    std::setlocale(LC_ALL, "C");
    locpath_.reset();
  }
  GeneratedLocale(const GeneratedLocale&) = delete;
  GeneratedLocale& operator=(const GeneratedLocale&) = delete;

  // True when the locale was built; then setlocale(category, name()) can take it.
  bool ok() const { return ok_; }
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
  vektest::ScratchDir dir_{"vek_locale_"};
  std::unique_ptr<ScopedEnv> locpath_;  // a heap owner: GCC 12 falsely warns of an optional here
  bool ok_ = false;
};

#endif  // VEK_TESTS_OS_GENERATED_LOCALE_H_
