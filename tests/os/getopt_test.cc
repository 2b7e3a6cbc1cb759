// Option scanning with the caller's state and the system's own diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcos.h"

namespace {

// One call's outcome.
struct Step {
  // The option letter, '?' for an unknown option, ':' for a missing argument, or -1 when the
  // options end.
  int rc;
  const char* optarg;  // null: optarg must be null (checked only for option letters)
  // Index of the element the next call looks at. It stays on the same element while a cluster
  // still has letters to give.
  int optind;
};

// An argument vector the scanner may point into.
class Args {
 public:
  Args(std::initializer_list<const char*> args) {
    for (const char* a : args) store_.emplace_back(a);
    // Pointers are taken only after store_ is complete: growing the vector can move the strings,
    // and a short string keeps its characters inside the object.
    for (std::string& s : store_) argv_.push_back(s.data());
    // The closing null follows the argv convention; argc() leaves it out of the count.
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv_.size()) - 1; }
  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> store_;
  // Points into store_. A copied Args would still point at the original's strings, so pass it by
  // reference.
  std::vector<char*> argv_;
};

void ExpectSteps(const Args& args, const char* options, const std::vector<Step>& steps,
                 const char* label) {
  // One state serves all steps of a case, since the position inside a cluster must carry over from
  // call to call.
  vekos_getopt opts{};
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const int rc = ArcOS_getopt(args.argc(), args.argv(), options, &opts);
    EXPECT_EQ(rc, s.rc) << label << " step " << i;
    EXPECT_EQ(opts.optind, s.optind) << label << " step " << i;
    // '?' and ':' are positive too, so they are excluded by name; optarg is compared only when a
    // real option was returned.
    if (rc > 0 && rc != '?' && rc != ':') {
      if (s.optarg == nullptr)
        EXPECT_EQ(opts.optarg, nullptr) << label << " step " << i;
      else
        EXPECT_STREQ(opts.optarg, s.optarg) << label << " step " << i;
    }
  }
}

// Traced for "-ab -ofile rest": 'a' leaves optind at 1 because b is still to come, 'b' moves it to
// 2, and 'o' returns "file" from its own element and moves it to 3. There "rest" is an operand, so
// the scan gives -1 and optind stays 3. Cases that list -1 twice check that asking again changes
// nothing.
TEST(Getopt, ScansLikeTheCommandLinesExpect) {
  struct Case {
    const char* label;
    Args args;
    const char* options;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"argument in the next element, unknown option, then operands",
       {"prog", "-v", "3", "-x", "file"},
       "v:e:d:",
       {{'v', "3", 3}, {'?', nullptr, 4}, {-1, nullptr, 4}, {-1, nullptr, 4}}},
      {"cluster of flags and an attached argument",
       {"p", "-ab", "-ofile", "rest"},
       "abo:",
       {{'a', nullptr, 1}, {'b', nullptr, 2}, {'o', "file", 3}, {-1, nullptr, 3}}},
      {"argument attached inside a cluster",
       {"p", "-aofile"},
       "ao:",
       {{'a', nullptr, 1}, {'o', "file", 2}, {-1, nullptr, 2}}},
      {"-- ends the options and is passed over",
       {"p", "-a", "--", "-b"},
       "ab",
       {{'a', nullptr, 2}, {-1, nullptr, 3}}},
      {"only the element -- is the end marker: --long stays as the first operand",
       {"p", "-a", "--long", "x"},
       "a",
       {{'a', nullptr, 2}, {-1, nullptr, 2}}},
      {"a - inside a cluster ends the options without passing over its element",
       {"p", "-a-", "x"},
       "a",
       {{'a', nullptr, 1}, {-1, nullptr, 1}}},
      {"a lone - ends the options and is not passed over",
       {"p", "-", "-a"},
       "a",
       {{-1, nullptr, 1}, {-1, nullptr, 1}}},
      {"missing argument", {"prog", "-v"}, "v:e:d:", {{':', nullptr, 2}}},
      {"no arguments at all", {"prog"}, "a", {{-1, nullptr, 1}}},
      {"a leading ':' is an ordinary character of the options",
       {"p", "-:", "-a"},
       ":a",
       {{'?', nullptr, 2}, {'a', nullptr, 3}, {-1, nullptr, 3}}},
      {"an argument that itself starts with -",
       {"p", "-e", "-x"},
       "e:",
       {{'e', "-x", 3}, {-1, nullptr, 3}}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    ExpectSteps(c.args, c.options, c.steps, c.label);
    testing::internal::GetCapturedStderr();  // opterr is 0: checked below
  }
}

TEST(Getopt, DiagnosticsOnlyWithOpterr) {
  struct Case {
    Args args;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {{"/usr/local/bin/vekadmin", "-x"}, '?', "vekadmin: illegal option -- x\n"},
      {{"prog", "-v"}, ':', "prog: option requires an argument -- v\n"},
      {{"./tools/prog", "-a", "-d"}, ':', "prog: option requires an argument -- d\n"},
  };
  for (const Case& c : cases) {
    for (int opterr : {1, 0}) {
      vekos_getopt opts{};
      opts.opterr = opterr;
      testing::internal::CaptureStderr();
      int rc = 0;
      do {
        // Passes over the valid flag -a, which the third case puts before its error; the loop
        // stops at the first '?' or ':'.
        rc = ArcOS_getopt(c.args.argc(), c.args.argv(), "av:d:", &opts);
      } while (rc == 'a');
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(rc, c.rc);
      // In each case the offending option is the last argument, so its letter is that element's
      // second character: 'd' for "-d".
      EXPECT_EQ(opts.optopt, c.args.argv()[c.args.argc() - 1][1]);
      // The message starts with the program name without its directories, so
      // "/usr/local/bin/vekadmin" is reported as "vekadmin". With opterr 0 the return code and
      // optopt are the same, but nothing is printed.
      EXPECT_EQ(err, opterr ? c.message : "");
    }
  }
}

TEST(Getopt, ArgumentPointsIntoTheVectorAndErrorsAreReported) {
  Args args{"/opt/varnel/bin/prog", "-v", "3", "-x", "file.txt"};
  vekos_getopt opts{};
  opts.opterr = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArcOS_getopt(args.argc(), args.argv(), "v:e:d:", &opts), 'v');
  // Compares addresses, not text: optarg must be the vector's own element, not a copy.
  EXPECT_EQ(opts.optarg, args.argv()[2]);
  EXPECT_EQ(ArcOS_getopt(args.argc(), args.argv(), "v:e:d:", &opts), '?');
  EXPECT_EQ(opts.optopt, 'x');
  EXPECT_EQ(ArcOS_getopt(args.argc(), args.argv(), "v:e:d:", &opts), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: illegal option -- x\n");
  // "-v 3" moved optind to 3 and "-x" to 4; the end of the options leaves it on the first operand.
  EXPECT_STREQ(args.argv()[opts.optind], "file.txt");

  Args cut{"prog", "-v"};
  vekos_getopt missing{};
  missing.opterr = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArcOS_getopt(cut.argc(), cut.argv(), "v:e:d:", &missing), ':');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: option requires an argument -- v\n");
  EXPECT_EQ(missing.optopt, 'v');
  EXPECT_EQ(missing.strind, nullptr);
}

TEST(Getopt, OptindZeroIsReadAsOne) {
  Args args{"p", "-a"};
  vekos_getopt opts{};
  opts.optind = 0;
  // The scan starts at element 1, so the program name is not taken for an operand that ends it.
  EXPECT_EQ(ArcOS_getopt(args.argc(), args.argv(), "a", &opts), 'a');
  EXPECT_EQ(opts.optind, 2);
}

TEST(Getopt, ScansCanRunSideBySide) {
  Args one{"p", "-a", "-b"};
  Args two{"q", "-b", "-a"};
  vekos_getopt s1{};
  vekos_getopt s2{};
  EXPECT_EQ(ArcOS_getopt(one.argc(), one.argv(), "ab", &s1), 'a');
  EXPECT_EQ(ArcOS_getopt(two.argc(), two.argv(), "ab", &s2), 'b');
  // The calls on s2 in between must not disturb this scan: the whole position lives in the
  // caller's struct, unlike getopt(3) with its global variables.
  EXPECT_EQ(ArcOS_getopt(one.argc(), one.argv(), "ab", &s1), 'b');
  EXPECT_EQ(ArcOS_getopt(two.argc(), two.argv(), "ab", &s2), 'a');
  EXPECT_EQ(ArcOS_getopt(one.argc(), one.argv(), "ab", &s1), -1);
  EXPECT_EQ(ArcOS_getopt(two.argc(), two.argv(), "ab", &s2), -1);
}

}  // namespace
