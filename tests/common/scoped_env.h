// Sets or unsets an environment variable for one scope and puts the old value back. Shared by
// the tests of every directory.
#ifndef VEK_TESTS_COMMON_SCOPED_ENV_H_
#define VEK_TESTS_COMMON_SCOPED_ENV_H_

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
 public:
  // `value` null unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

#endif  // VEK_TESTS_COMMON_SCOPED_ENV_H_
