// The serving program (tools/vekserve) as a child process for a test's scope: started over
// an archive directory on a free port of 127.0.0.1, stopped by SIGTERM, which it must answer
// with a clean exit.
#ifndef VEK_TESTS_CS_SERVING_PROGRAM_H_
#define VEK_TESTS_CS_SERVING_PROGRAM_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace servingtest {

// The serving program over `dir`, on a free port; stopped by SIGTERM at the end of scope.
class ServingProgram {
 public:
  explicit ServingProgram(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("XQLOCPATH", VEK_BUILD_LOCALE_DIR, 1);
      execl(VEKSERVE, VEKSERVE, "0", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[128] = "";
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
      unsigned p = 0;
      if (std::sscanf(line, "listening 127.0.0.1:%u", &p) == 1) port_ = static_cast<uint16_t>(p);
    }
    if (f != nullptr) std::fclose(f);
  }
  ~ServingProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stopped cleanly by SIGTERM";
  }
  ServingProgram(const ServingProgram&) = delete;
  ServingProgram& operator=(const ServingProgram&) = delete;
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace servingtest

#endif  // VEK_TESTS_CS_SERVING_PROGRAM_H_
