// Helpers of the request-layer tests: a console file in place of the system console, and
// the tests' own log program at the log program's command path, recording into a file of
// this process.
#ifndef VEK_TESTS_CS_REQUESTS_FIXTURE_H_
#define VEK_TESTS_CS_REQUESTS_FIXTURE_H_

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command_path.h"
#include "msglog_testing.h"
#include "scoped_env.h"
#include "vekxq.h"

namespace requeststest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The console line goes to a file of this process for the scope.
class ConsoleFile {
 public:
  ConsoleFile() : path_(std::string(TEST_BINARY_DIR) + "/console." + std::to_string(getpid())) {
    std::remove(path_.c_str());
    std::ofstream(path_).flush();
    vek::requests::testing::SetConsoleDevice(path_);
  }
  ~ConsoleFile() {
    vek::requests::testing::SetConsoleDevice("");
    std::remove(path_.c_str());
  }
  ConsoleFile(const ConsoleFile&) = delete;
  ConsoleFile& operator=(const ConsoleFile&) = delete;
  std::string Text() const { return ReadAll(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The log program is the tests' fake_veklog for the scope; Text() is what it recorded (one
// block from "argc=" to "end" a run), empty when it never ran.
class FakeVekLog {
 public:
  FakeVekLog()
      : record_(std::string(TEST_BINARY_DIR) + "/veklog." + std::to_string(getpid())),
        env_("VEK_TEST_VEKLOG_RECORD", record_.c_str()) {
    std::remove(record_.c_str());
    vek::requests::testing::SetCommandPath(VEKXQ_VEKLOG, FAKE_VEKLOG);
  }
  ~FakeVekLog() {
    vek::requests::testing::SetCommandPath(VEKXQ_VEKLOG, "");
    std::remove(record_.c_str());
  }
  FakeVekLog(const FakeVekLog&) = delete;
  FakeVekLog& operator=(const FakeVekLog&) = delete;
  std::string Text() const { return ReadAll(record_); }

 private:
  std::string record_;
  ScopedEnv env_;
};

}  // namespace requeststest

#endif  // VEK_TESTS_CS_REQUESTS_FIXTURE_H_
