// Filling message texts with inserts: into a caller's buffer and onto a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "arcmsgs.h"
#include "arcos_scoped.h"

namespace {

// ArcMSGS_FormatString is told no insert count, so an array needs a slot for each of the nine
// positions: %9$s reads index 8, "nine".
const char* const kInserts[9] = {"one", "two",   "three", "four", "five",
                                 "six", "seven", "eight", "nine"};

// The buffer is one byte longer than the size passed on and starts as '#' throughout, so reading
// it back relies on the terminator ArcMSGS_FormatString writes. The returned count must equal the
// text's length without that terminator.
std::string Format(const char* format, const char* const* inserts = kInserts, size_t size = 8192) {
  std::vector<char> buf(size + 1, '#');
  const int32_t n = ArcMSGS_FormatString(buf.data(), size, format, inserts);
  EXPECT_EQ(static_cast<size_t>(n), std::string(buf.data()).size()) << format;
  return std::string(buf.data());
}

// Every string conversion a message text uses, checked against the C library's printf.
TEST(MessageFormat, FillsStringInsertsAsPrintfDoes) {
  // The expected text comes from printf, so a format must not mix numbered and plain conversions
  // or skip a number below its highest. In the width row, %3$.2s cuts "three" to "th" and %4$-6.3s
  // gives "fou" and three spaces.
  const char* const formats[] = {
      "Login: %1$s",
      "%2$s then %1$s",
      "User to Group Add: User(%1$s) Id(%2$s), Group(%3$s) Id(%4$s)",
      "%1$s%2$s%3$s%4$s%5$s%6$s%7$s%8$s%9$s",
      "%9$s %8$s %7$s %6$s %5$s %4$s %3$s %2$s %1$s",
      "%1$s %1$s %2$s",
      "Filesystem Stats Name(%1$s) Data(%2$s%%) Inodes(%3$s%%)",
      "[%1$8s] [%2$-8s] [%3$.2s] [%4$-6.3s] [%5$.0s] [%6$s]",
      "%s and %s",
      "[%5s] [%-5s] [%.1s]",
      "100%% sure",
      "no inserts at all",
      "",
  };
  for (const char* format : formats) {
    char oracle[512];
    std::snprintf(oracle, sizeof oracle, format, kInserts[0], kInserts[1], kInserts[2], kInserts[3],
                  kInserts[4], kInserts[5], kInserts[6], kInserts[7], kInserts[8]);
    EXPECT_EQ(std::string(oracle), Format(format)) << format;
  }
}

// A catalogue text is outside input: nothing but a string insert is ever read from the
// argument list, whatever follows a '%'.
TEST(MessageFormat, CopiesAnyOtherConversionAsText) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // These texts are written out because printf would act on conversions such as %n. Only positions
  // 1 to 9 name an insert, so %0$s and %10$s stay as text. In the last row the tenth %s finds no
  // insert, which leaves the space before it at the end.
  const Case cases[] = {
      {"%d items", "%d items"},
      {"%n%p%x", "%n%p%x"},
      {"%1$d and %2$n", "%1$d and %2$n"},
      {"%0$s", "%0$s"},
      {"%10$s", "%10$s"},
      {"%*s", "%*s"},
      {"[%12345s]", "[%12345s]"},
      {"[%1$.99999s]", "[%1$.99999s]"},
      {"trailing %", "trailing %"},
      {"%1$", "%1$"},
      {"%s %s %s %s %s %s %s %s %s %s", "one two three four five six seven eight nine "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Format(c.format)) << c.format;
}

TEST(MessageFormat, MissingInsertsReadAsEmpty) {
  const char* const partial[9] = {"a", nullptr, "c"};
  EXPECT_EQ("a||c|", Format("%1$s|%2$s|%3$s|%4$s", partial));
  EXPECT_EQ("Login: ", Format("Login: %1$s", nullptr));
  EXPECT_EQ("", Format(nullptr));
}

TEST(MessageFormat, LongInsertsAreCutToTheBuffer) {
  const std::string long_insert(20000, 'x');
  const char* const inserts[9] = {long_insert.c_str(), "tail"};
  struct Case {
    const char* format;
    size_t size;
    std::string expected;
  };
  // The size includes the terminator: size 10 leaves nine characters, seven for "Login: " and two
  // for x. Size 8 leaves seven, used up by "tail" and three x, so the second "tail" is lost.
  // Padding is cut too: ten of the sixteen spaces from %2$20s fit after the bracket.
  const Case cases[] = {
      {"%1$s", 1, ""},
      {"%1$s", 2, "x"},
      {"Login: %1$s", 10, "Login: xx"},
      {"%2$s%1$s%2$s", 8, "tailxxx"},
      {"%1$s", 8192, std::string(8191, 'x')},
      {"[%2$20s]", 12, "[          "},
      {"%2$s%%%%", 6, "tail%"},
  };
  for (const Case& c : cases) {
    // One guard byte past the caller's buffer must stay untouched.
    std::vector<char> buf(c.size + 1, '#');
    const int32_t n = ArcMSGS_FormatString(buf.data(), c.size, c.format, inserts);
    EXPECT_EQ(c.expected, std::string(buf.data())) << c.format << " / " << c.size;
    // The count is of characters stored, not the uncut length snprintf would return.
    EXPECT_EQ(static_cast<int32_t>(c.expected.size()), n) << c.format << " / " << c.size;
    EXPECT_EQ('#', buf[c.size]) << c.format << " / " << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(0, ArcMSGS_FormatString(&untouched, 0, "%1$s", inserts));
  EXPECT_EQ('#', untouched);
}

// Captures what ArcMSGS_PrintString writes.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  // The stream goes first: its close writes the final buffer, which is then freed.
  ~Capture() {
    file_.reset();
    std::free(data_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* file() { return file_.get(); }
  std::string Text() {
    // open_memstream brings data_ and size_ up to date only on a flush or close.
    std::fflush(file_.get());
    return std::string(data_, size_);
  }

 private:
  // data_ and size_ stand before file_ so that their initialisers run before open_memstream takes
  // their addresses; in the other order they could overwrite what it stored.
  char* data_ = nullptr;
  size_t size_ = 0;
  vek::os::UniqueFile file_;
};

TEST(MessagePrint, PrintsMessagesWithTheirInserts) {
  struct Case {
    int32_t row;
    const char* inserts[4];
    std::string expected;
  };
  const Case cases[] = {
      {13, {"bob", nullptr}, "Login: bob"},
      // Two inserts for a three-insert message: the third is empty.
      {30, {"7", "8", nullptr}, "ApplGroup to Folder Add: Agid(7) Aid(8) Fid()"},
      {15, {nullptr}, "Logoff"},
      {0, {nullptr}, ""},
      {kArcMsgRows, {"ignored", nullptr}, "***MESSAGE NOT FOUND*** (2139)"},
      {-1, {nullptr}, "***MESSAGE NOT FOUND*** (-1)"},
  };
  for (const Case& c : cases) {
    Capture out;
    ASSERT_NE(nullptr, out.file());
    // All four slots are passed whatever the row uses; the first null ends the list, and the slots
    // behind it are null too.
    const int32_t n = ArcMSGS_PrintString(out.file(), c.row, c.inserts[0], c.inserts[1],
                                          c.inserts[2], c.inserts[3], nullptr);
    EXPECT_EQ(c.expected, out.Text()) << c.row;
    EXPECT_EQ(static_cast<int32_t>(c.expected.size()), n) << c.row;
  }
}

TEST(MessagePrint, TakesAtMostNineInserts) {
  Capture out;
  ASSERT_NE(nullptr, out.file());
  // Row 64 has nine inserts; the tenth argument is never read as one.
  const int32_t n = ArcMSGS_PrintString(out.file(), 64, "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                        "10", nullptr);
  const std::string expected =
      "ApplGroup ObjRetrieve: Name(1) Agid(2) ObjName(3) NodeName(4) Nid(5) Server(6) Off(7) "
      "Len(8) Time(9)";
  EXPECT_EQ(expected, out.Text());
  EXPECT_EQ(static_cast<int32_t>(expected.size()), n);
  // A null stream gives -1, which differs from the 0 that the empty message of row 0 returns.
  EXPECT_EQ(-1, ArcMSGS_PrintString(nullptr, 13, "x", nullptr));
}

}  // namespace
