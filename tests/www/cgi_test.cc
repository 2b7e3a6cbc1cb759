// The CGI program as a web server starts it: its options, the request methods it takes and
// what it answers when it cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir_gtest.h"

namespace {

// What one run of the program leaves behind. The status stays -1 unless the process ended by
// exiting, so a run killed by a signal can't be taken for any exit status.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the bytes unchanged. A file that can't be opened gives an empty string, just as an empty
// file does.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs `program` with `args` and exactly `env`, feeding `input` on standard input.
Outcome Start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& input = "") {
  // Plain files carry the three streams instead of pipes, so a child that writes a lot can't block
  // while the parent sits in waitpid.
  vektest::TestScratchDir io("vek_cgi_io_");
  EXPECT_TRUE(io.Write("in", input));
  const std::string in = io.File("in"), out = io.File("out"), err = io.File("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child opens the files itself, so the test process has no descriptors of its own to
    // close.
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int fe = ::open(err.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    // The program's path is also argv[0], so a run through a symbolic link is given the link's
    // path. The casts only satisfy execve's parameter type.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Nothing is inherited from the test's own environment. A variable the program should see has
    // to be in `env`.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed execve shows up as 127 and a signal as -1, so neither passes where 0 is expected.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// Compared in full, leading line feed included. It names the path in VEKWEB, the same one that
// Start hands over as argv[0] in the option test.
const std::string kUsage = std::string("\nUsage: ") + VEKWEB +
                           " [-e] [-d] [-v]\n"
                           "   -e <string>   A string to encrypt\n"
                           "   -d <string>   A string to decrypt\n"
                           "   -v            Version string\n";

// Runs the program with an empty environment and compares status, standard output and standard
// error exactly.
TEST(CgiProgram, OptionsAndTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    bool usage;
  };
  // The three bytes of "abc" are 24 bits, which base64 writes as the four characters YWJj, and -d
  // turns them back. An empty argument to either option counts as a usage error, with status 1 and
  // nothing on standard output.
  const Case cases[] = {
      {{"-e", "abc"}, 0, "YWJj\n", false},
      {{"-d", "YWJj"}, 0, "abc\n", false},
      // The first option decides.
      {{"-e", "abc", "-d", "xyz"}, 0, "YWJj\n", false},
      {{"-e", ""}, 1, "", true},
      {{"-d", ""}, 1, "", true},
      {{"-v", "x"}, 1, "Portavel Version 7.1.1.2, AFP Plugin Release 2100.\n", false},
      // -v needs its argument, and an unknown option is refused.
      {{"-v"}, 1, "", true},
      {{"-x", "y"}, 1, "", true},
  };
  for (const Case& c : cases) {
    // The size check matters for the lone -v, which has no second argument to show.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const Outcome r = Start(VEKWEB, c.args, {});
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    // Without a usage error, standard error has to be empty.
    EXPECT_EQ(c.usage ? kUsage : "", r.err);
  }
}

TEST(CgiProgram, AFailedStartStillAnswersAndEndsNonZero) {
  // A program directory without vekweb.ini: the configuration's own page is the answer.
  vektest::TestScratchDir dir("vek_cgi_");
  const std::string program = dir.File("vekweb");
  // The link puts the program into a directory of its own that holds no configuration.
  ASSERT_EQ(0, ::symlink(VEKWEB, program.c_str()));
  const Outcome r = Start(program, {}, {"REQUEST_METHOD=GET", "QUERY_STRING=_a=l"});
  // A failed execve would pass this check too, with 127. The text searched for below shows that
  // the program really ran.
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Content-")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Unable to initialize environment")) << r.out;
  EXPECT_EQ("", r.err);
}

// The gateway's fixed locale directory laid for the length of a test (from the build tree),
// and whatever of it the test made removed again.
class InstalledLocale {
 public:
  // Records just what it managed to create, each new entry in front. On a machine with none of the
  // paths the list ends as link, www, varnel, which is the order for removal.
  InstalledLocale() {
    for (const char* d : {"/opt/varnel", "/opt/varnel/www"})
      if (::mkdir(d, 0755) == 0) made_.insert(made_.begin(), d);
    if (::symlink(VEK_BUILD_LOCALE_DIR, kLocale) == 0) made_.insert(made_.begin(), kLocale);
  }
  // The link has to go first because rmdir takes only empty directories. Paths that existed before
  // the test aren't in the list and stay.
  ~InstalledLocale() {
    for (const std::string& p : made_) {
      if (p == kLocale)
        ::unlink(p.c_str());
      else
        ::rmdir(p.c_str());
    }
  }
  // A copy would remove the same paths a second time, and possibly while the other object still
  // needs them.
  InstalledLocale(const InstalledLocale&) = delete;
  InstalledLocale& operator=(const InstalledLocale&) = delete;

 private:
  // Lies below the second directory the constructor makes, so the two must change together.
  static constexpr const char* kLocale = "/opt/varnel/www/locale";
  std::vector<std::string> made_;
};

// Every case here ends with status 0 and a page. What differs is whether the arguments reached the
// dispatcher, which the text on the page tells.
TEST(CgiProgram, RequestMethodsAndBodies) {
  InstalledLocale locale;
  vektest::TestScratchDir dir("vek_cgi_");
  ASSERT_TRUE(dir.Write("vekweb.ini", "[configuration]\nCacheDir=" + dir.path() + "\n"));
  const std::string program = dir.File("vekweb");
  ASSERT_EQ(0, ::symlink(VEKWEB, program.c_str()));
  const char* none = "No arguments specified";
  // 29 characters long. The first 26 end in "_a=LO", which is why the case with that length asks
  // for a function called LO.
  const std::string q = "_s=host&_u=bob&_p=pw&_a=LOGON";
  struct Case {
    std::vector<std::string> env;
    std::string body;
    const char* shows;
  };
  // The method is matched with its case, so "post" yields no arguments even with a length given.
  // HEAD, or no method at all, yields none either, although a query string is there. The &#39; in
  // the expected texts is the apostrophe as HTML writes it.
  const Case cases[] = {
      {{"REQUEST_METHOD=GET", "QUERY_STRING=_s=host&_u=bob&_p=pw&_a=LOGON"},
       "",
       "The function &#39;LOGON&#39; was not found"},
      {{"REQUEST_METHOD=post", "CONTENT_LENGTH=28"}, q, none},
      {{"REQUEST_METHOD=HEAD", "QUERY_STRING=_a=l"}, "", none},
      {{"QUERY_STRING=_a=l"}, "", none},
      {{"REQUEST_METHOD=GET"}, "", none},
      {{"REQUEST_METHOD=POST"}, q, none},
      // The length must be a plain decimal number within bounds.
      {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=-5"}, q, none},
      {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=8x"}, q, none},
      {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=99999999999999999999999"}, q, none},
      // The body is read up to the length, or to its end when it is shorter.
      {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=26"}, q, "The function &#39;LO&#39; was not found"},
      {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=4000"},
       q,
       "The function &#39;LOGON&#39; was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + (c.env.size() > 1 ? c.env[1] : ""));
    std::vector<std::string> env = c.env;
    // Added here for all cases, since Start passes on nothing but this list.
    env.push_back("SCRIPT_NAME=/cgi-bin/vekweb");
    const Outcome r = Start(program, {}, env, c.body);
    EXPECT_EQ(0, r.status);
    // Position 0 is required: anything printed before the header would spoil the CGI answer.
    EXPECT_EQ(0u, r.out.find("Content-type: text/html")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.shows)) << r.out;
    EXPECT_EQ("", r.err);
  }
}

}  // namespace
