// Text conversion: the request's converter cache and whole files, with ICU as the oracle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb_iconv.h"
#include "www_fixture.h"

namespace {

// Binary mode keeps every byte as written. A file that can't be opened reads as empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The expected result, worked out by ICU and independent of the converter under test.
std::string Icu(const char* to, const char* from, const std::string& in) {
  UErrorCode err = U_ZERO_ERROR;
  // Four bytes for each input byte is the most UTF-8 takes for a character. The 16 spare bytes
  // give room even when the input is empty.
  std::string out(in.size() * 4 + 16, '\0');
  const int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), in.data(),
                                 static_cast<int32_t>(in.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  // ICU returns the length it wrote, and the unused rest of the buffer is cut off.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Every byte a code page maps, in lines of 16 ending with its own line end.
std::string Sample(unsigned first, unsigned last, char line_end, const std::string& skip,
                   const std::string& tail) {
  std::string text;
  // The counter is wider than a byte. An unsigned char could never pass 0xFF, and the loop
  // wouldn't end.
  for (unsigned b = first; b <= last; ++b) {
    // Skipping a byte that ends in F also skips its line end: without 0x7F, the 0x70 and 0x80 rows
    // form one line.
    if (skip.find(static_cast<char>(b)) != std::string::npos) continue;
    text.push_back(static_cast<char>(b));
    if (b % 16 == 15) text.push_back(line_end);
  }
  return text + tail;
}

// Each text goes through the file converter and through ICU, and the two results must agree byte
// for byte.
TEST(ConvertFile, SingleByteCodePagesToUtf8AsIcuDoes) {
  const std::string kTail = "end without a line end";
  struct Case {
    uint32_t cp;
    const char* icu;
    std::string text;
  };
  const Case cases[] = {
      {819, "ISO-8859-1", Sample(0x20, 0xFF, '\n', "\x7F", kTail)},
      {1252, "windows-1252",
       Sample(0x20, 0xFF, '\n', std::string("\x7F\x81\x8D\x8F\x90\x9D"), kTail)},
      // EBCDIC: its own line end 0x25, so no block holds an ASCII line feed.
      {37, "ibm-37", Sample(0x40, 0xFE, '\x25', "\xFF", Icu("ibm-37", "ISO-8859-1", kTail))},
  };
  for (const Case& c : cases) {
    vektest::TestScratchDir dir;
    // Several blocks of the pipeline, so that the blocks' cuts are crossed too.
    std::string text;
    // The ISO 8859-1 sample is 258 bytes: 223 characters, 13 line ends and a tail of 22. Repeated
    // 400 times it makes 103200 bytes.
    for (int i = 0; i < 400; ++i) text += c.text;
    ASSERT_TRUE(dir.Write("in", text));
    // 1208 is the number of UTF-8. The conversion runs without a configuration and a session here.
    ASSERT_EQ(0, Util_ConvertFile(nullptr, nullptr, c.cp, 1208, dir.File("in").c_str(),
                                  dir.File("out").c_str()))
        << c.cp;
    EXPECT_EQ(Icu("UTF-8", c.icu, text), ReadAll(dir.File("out"))) << c.cp;
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.File("out").c_str(), &st));
    // The result is readable and writable for its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
}

// 200000 bytes of two-byte characters and not one line end, so a block can't be cut at a line. A
// cut inside a pair would break that character and spoil the comparison.
TEST(ConvertFile, LongLineCutsOnlyBetweenCharacters) {
  vektest::TestScratchDir dir;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "\xC3\xA9";
  ASSERT_TRUE(dir.Write("in", text));
  ASSERT_EQ(0, Util_ConvertFile(nullptr, nullptr, 1208, 819, dir.File("in").c_str(),
                                dir.File("out").c_str()));
  const std::string out = ReadAll(dir.File("out"));
  EXPECT_EQ(100000u, out.size());
  EXPECT_EQ(Icu("ISO-8859-1", "UTF-8", text), out);
}

// A missing input must fail before the output is created. An output whose directory doesn't exist
// fails as well.
TEST(ConvertFile, MissingInputMakesNoOutput) {
  vektest::TestScratchDir dir;
  EXPECT_EQ(1, Util_ConvertFile(nullptr, nullptr, 819, 1208, dir.File("none").c_str(),
                                dir.File("out").c_str()));
  EXPECT_FALSE(std::ifstream(dir.File("out")).good());
  ASSERT_TRUE(dir.Write("in", "x"));
  EXPECT_EQ(1, Util_ConvertFile(nullptr, nullptr, 819, 1208, dir.File("in").c_str(),
                                dir.File("no/such/dir/out").c_str()));
}

TEST(Convert, OneConverterPerPairAndRequest) {
  // Zeroed, so the list of converters starts out empty.
  SESSION s{};
  ArcIconvHandle* a = GetIconvHandle(&s, 819, 1208);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, GetIconvHandle(&s, 819, 1208));
  // Direction counts: 819 to 1208 and 1208 to 819 are two pairs with a converter each.
  EXPECT_NE(a, GetIconvHandle(&s, 1208, 819));
  int nodes = 0;
  for (ICONV_HANDLE_INFO* n = s.pIconvHandleInfo; n != nullptr; n = n->pNext) ++nodes;
  // The repeated lookup added no node.
  EXPECT_EQ(2, nodes);
  char* out = nullptr;
  size_t size = 0;
  // Four bytes go in and five come out, since E9 becomes C3 A9. The result is counted by `size`,
  // and the caller frees it.
  ASSERT_EQ(ARCICONV_OKAY, Util_Convert(&s, 819, 1208, "caf\xE9", 4, &out, &size));
  EXPECT_EQ("caf\xC3\xA9", std::string(out, size));
  std::free(out);
  // Empty input is a success with size 0, not an error.
  ASSERT_EQ(ARCICONV_OKAY, Util_Convert(&s, 819, 1208, "", 0, &out, &size));
  EXPECT_EQ(0u, size);
  std::free(out);
  VekWebP_FreeIconvHandles(&s);
  EXPECT_EQ(nullptr, s.pIconvHandleInfo);
}

// Clears the global startup handle for the length of the test and puts it back at the end. The
// checks are EXPECTs so that a failure can't return before the handle is restored.
TEST(Convert, FailsBeforeTheEngineRuns) {
  ArcIconvStartupHandle running = pWWWIconvStartupHandle;
  pWWWIconvStartupHandle = nullptr;
  char* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(ARCICONV_FAILED, Util_Convert(nullptr, 819, 1208, "a", 1, &out, &size));
  EXPECT_EQ(nullptr, GetIconvHandle(nullptr, 819, 1208));
  pWWWIconvStartupHandle = running;
}

TEST(FilePipeline, OffsetsAndLimits) {
  vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.Write("in", "0123456789"));
  ArcFile* in = nullptr;
  // Offset 2 and limit 5 select "23456" from the ten digits.
  ASSERT_EQ(0, VekWebP_FileInit(nullptr, &in, 1, 1, dir.File("in").c_str(), 2, 5));
  char buf[16];
  size_t got = 0;
  EXPECT_EQ(0, VekWebP_FileData(nullptr, in, buf, 3, &got));
  EXPECT_EQ("234", std::string(buf, got));
  // The buffer has room for 16 bytes, but the limit leaves two of the five.
  EXPECT_EQ(0, VekWebP_FileData(nullptr, in, buf, sizeof buf, &got));
  EXPECT_EQ("56", std::string(buf, got));
  EXPECT_TRUE(in->done);
  EXPECT_EQ(0, VekWebP_FileTerm(nullptr, in, 0));

  ArcFile* out = nullptr;
  // For output the two numbers work the same way on the data written: the first 3 of the ten
  // letters are dropped and the next 4 kept.
  ASSERT_EQ(0, VekWebP_FileInit(nullptr, &out, 0, 1, dir.File("out").c_str(), 3, 4));
  size_t n = 0;
  EXPECT_EQ(0, VekWebP_FileData(nullptr, out, const_cast<char*>("abcdefghij"), 10, &n));
  EXPECT_EQ(0, VekWebP_FileTerm(nullptr, out, 0));
  EXPECT_EQ("defg", ReadAll(dir.File("out")));

  // A last argument of 1 to VekWebP_FileTerm discards the output, so no file is left behind.
  ASSERT_EQ(0, VekWebP_FileInit(nullptr, &out, 0, 1, dir.File("gone").c_str(), 0, 0));
  EXPECT_EQ(0, VekWebP_FileTerm(nullptr, out, 1));
  EXPECT_FALSE(std::ifstream(dir.File("gone")).good());
  EXPECT_EQ(2u, Util_DBCSstrlen("ab"));
}

}  // namespace

// The environment has to be registered before RUN_ALL_TESTS, which sets it up ahead of the first
// test. GoogleTest takes ownership of the object, so it isn't deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
