// The runner of outside programs. posix_spawn rather than fork: the Java host has many
// threads, and a forked copy of a threaded process may only call async-signal-safe functions
// before exec.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vekweb.h"
#include "vekweb_exec.h"
#include "vekweb_log.h"
#include "vekxq.h"

// Runs one outside program to its end without a shell, with its output discarded, and returns how
// it ended. VekWebP_CallExe builds the argument list, starts the child with the redirections held
// by FileActions and blocks in Reap until it is gone; VekWeb_CallExe is the same call without the
// signal flag.
extern char** environ;

namespace {

// Owns a posix_spawn_file_actions_t for one start.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Waits for `pid`, through interruptions, and turns its end into the result.
int Reap(pid_t pid, bool* signaled) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // waitpid fails, for instance, when the child was already collected elsewhere. The result then
  // looks the same as an exit code of 255.
  if (got != pid) return 255;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    *signaled = true;
    // A child ended by SIGKILL gives 9, just as exit(9) does; *signaled tells them apart.
    return WTERMSIG(status);
  }
  return 255;
}

}  // namespace

int VekWeb_CallExe(CONFIG* cfg, const char* program, std::initializer_list<const char*> args) {
  return VekWebP_CallExe(cfg, program, args, nullptr);
}

// A result of -1 means that no program was started.
int VekWebP_CallExe(CONFIG* cfg, const char* program, std::initializer_list<const char*> args,
                    bool* signaled) {
  bool by_signal = false;
  if (signaled != nullptr) *signaled = false;
  if (program == nullptr || program[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  std::vector<std::string> vec;
  vec.emplace_back(program);
  std::string command = program;
  for (const char* a : args) {
    // Skipped arguments leave no gap: "-a", "", "b" reach the program as "-a" and "b".
    if (a == nullptr || a[0] == '\0') continue;
    vec.emplace_back(a);
    command.append(" ").append(a);
  }
  const bool log = cfg != nullptr && cfg->bLog;
  if (log) log_message(cfg, "CallExe: Running command '%s'", command.c_str());

  // These pointers lead into the strings of vec, so vec must not change until posix_spawn has
  // returned.
  std::vector<char*> argv;
  argv.reserve(vec.size() + 1);
  for (std::string& v : vec) argv.push_back(v.data());
  argv.push_back(nullptr);

  char null_dev[256] = "/dev/null";
  VekXQ_GetNullDir(null_dev, sizeof null_dev);
  int rc = -1;
  FileActions actions;
  if (actions.ok() &&
      ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, null_dev, O_WRONLY, 0) ==
          0 &&
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, null_dev, O_WRONLY, 0) ==
          0) {
    pid_t pid = 0;
    // posix_spawn searches no PATH for the program. It returns its error number instead of setting
    // errno, hence the assignment below.
    const int err = ::posix_spawn(&pid, program, actions.get(), nullptr, argv.data(), environ);
    if (err == 0) {
      rc = Reap(pid, &by_signal);
      if (signaled != nullptr) *signaled = by_signal;
    } else {
      errno = err;
    }
  }
  if (log) log_message(cfg, "CallExe: return value rc=%d", rc);
  return rc;
}
