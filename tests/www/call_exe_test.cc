// The runner of outside programs: the argument vector arrives as given, without a shell, and
// every child is reaped, whatever way it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_exec.h"

namespace {

// Each line of the file becomes one entry, so an argument holding a newline would show up as two.
// A file that can't be opened gives an empty vector, which fails the comparisons below.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// No child of this process is left unreaped.
void ExpectNoChildLeft() {
  // Cleared first so that ECHILD can only come from this waitpid. With WNOHANG a child still
  // running would give 0 and a finished, unreaped one its pid; only -1 with ECHILD proves that
  // none is left.
  errno = 0;
  EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST(CallExe, HandsEachArgumentOverUnchangedWithoutAShell) {
  vektest::TestScratchDir dir;
  const std::string log = dir.File("argv");
  const std::string marker = dir.File("marker");
  // This string and the next two would each create the marker file if a shell expanded or split
  // them.
  const std::string subst = "$(touch " + marker + ")";
  const std::string back = "`touch " + marker + "`";
  const std::string semi = "a;touch " + marker;
  const int rc =
      VekWeb_CallExe(nullptr, EXE_PROBE,
                     {log.c_str(), "exit:0", "-t 90", "two  blanks", "\"quoted\"", "'single'",
                      semi.c_str(), subst.c_str(), back.c_str(), "| cat", "*", "<in >out"});
  EXPECT_EQ(0, rc);
  const std::vector<std::string> expected = {log,          "exit:0",   "-t 90", "two  blanks",
                                             "\"quoted\"", "'single'", semi,    subst,
                                             back,         "| cat",    "*",     "<in >out"};
  EXPECT_EQ(expected, Lines(log));
  struct stat st {};
  EXPECT_NE(0, ::stat(marker.c_str(), &st)) << "a shell ran";
  ExpectNoChildLeft();
}

TEST(CallExe, LeavesEmptyArgumentsOut) {
  vektest::TestScratchDir dir;
  const std::string log = dir.File("argv");
  // Empty strings and null pointers are both dropped wherever they stand, so the log path still
  // arrives as the first argument.
  EXPECT_EQ(0, VekWeb_CallExe(nullptr, EXE_PROBE, {"", log.c_str(), nullptr, "exit:0", "", "x"}));
  EXPECT_EQ((std::vector<std::string>{log, "exit:0", "x"}), Lines(log));
  ExpectNoChildLeft();
}

TEST(CallExe, ResultIsExitStatusSignalNumberOrMinusOne) {
  vektest::TestScratchDir dir;
  const std::string log = dir.File("argv");
  struct Case {
    const char* end;
    int rc;
  };
  // A signal's bare number is the result: "signal:9" gives 9, just as "exit:9" would.
  const Case cases[] = {{"exit:0", 0},         {"exit:3", 3},          {"exit:255", 255},
                        {"signal:9", SIGKILL}, {"signal:15", SIGTERM}, {"signal:6", SIGABRT}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, VekWeb_CallExe(nullptr, EXE_PROBE, {log.c_str(), c.end})) << c.end;
    ExpectNoChildLeft();
    // The same number from a signal and from an exit status is told apart.
    bool signaled = true;
    // The flag starts out true, so the exit cases pass only if the call sets it to false.
    EXPECT_EQ(c.rc, VekWebP_CallExe(nullptr, EXE_PROBE, {log.c_str(), c.end}, &signaled));
    EXPECT_EQ(std::strncmp(c.end, "signal:", 7) == 0, signaled) << c.end;
  }
  errno = 0;
  // A program that can't be started gives -1, distinct from the 255 of "exit:255", and the reason
  // is left in the caller's errno.
  EXPECT_EQ(-1, VekWeb_CallExe(nullptr, dir.File("no-such-program").c_str(), {"x"}));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, VekWeb_CallExe(nullptr, "", {}));
  ExpectNoChildLeft();
}

TEST(CallExe, LogsTheCommandAndItsResult) {
  vektest::TestScratchDir dir;
  // make_unique zeroes the CONFIG, so only the two log settings differ from zero.
  auto cfg = std::make_unique<CONFIG>();
  cfg->bLog = true;
  const std::string logfile = dir.File("vekweb.log");
  std::snprintf(cfg->szLogFile, sizeof cfg->szLogFile, "%s", logfile.c_str());
  const std::string argv = dir.File("argv");
  EXPECT_EQ(4, VekWeb_CallExe(cfg.get(), EXE_PROBE, {argv.c_str(), "exit:4", "", "-s 1.0"}));
  std::ifstream in(logfile);
  std::stringstream text;
  text << in.rdbuf();
  // The logged command joins the arguments with single spaces and no quotes; the dropped empty one
  // leaves no double space before "-s 1.0".
  EXPECT_NE(std::string::npos, text.str().find(std::string("CallExe: Running command '") +
                                               EXE_PROBE + " " + argv + " exit:4 -s 1.0'"))
      << text.str();
  EXPECT_NE(std::string::npos, text.str().find("CallExe: return value rc=4")) << text.str();
}

}  // namespace
