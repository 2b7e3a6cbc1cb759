// The sealed password of the JEXQS cookie.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_parse.h"
#include "vekweb_seal.h"

namespace {

// Sixty-four hex digits give 32 bytes. The line break at the end makes the tests that use this key
// cover a key file that ends in one; kOtherKeyHex has none.
constexpr const char* kKeyHex =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";
constexpr const char* kOtherKeyHex =
    "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

class Seal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Write("key", kKeyHex));
    ASSERT_TRUE(dir_.Write("other", kOtherKeyHex));
    ASSERT_TRUE(dir_.Write("raw", std::string(32, '\x07')));
    ASSERT_TRUE(dir_.Write("short", "0011"));
    ASSERT_TRUE(dir_.Write("open", kKeyHex));
    // Key files readable by their owner and group only; "open" stays readable by all.
    for (const char* name : {"key", "other", "raw", "short"})
      ASSERT_EQ(0, ::chmod(dir_.File(name).c_str(), 0640));
    // "open" holds the same digits as "key", so a refusal of it must come from its mode and not
    // from its contents.
    ASSERT_EQ(0, ::chmod(dir_.File("open").c_str(), 0644));
    Use(&cfg_, "key");
    Use(&other_, "other");
  }
  void Use(CONFIG* cfg, const char* name) {
    std::snprintf(cfg->szCookieKeyFile, sizeof cfg->szCookieKeyFile, "%s", dir_.File(name).c_str());
  }
  // The default server and user are the S1 and bob used for sealing, so a test that names another
  // one changes just that part of the match.
  bool Open(const CONFIG& cfg, const std::string& sealed, std::string* out,
            const char* server = "S1", const char* user = "bob") {
    return VekWeb_OpenPassword(&cfg, server, user, sealed, out);
  }

  vektest::TestScratchDir dir_;
  CONFIG cfg_{};
  CONFIG other_{};
};

TEST_F(Seal, RoundTripsAndEachSealDiffers) {
  for (const std::string& password :
       {std::string("secret"), std::string(), std::string("p\xE9 w=&;"), std::string(128, 'x')}) {
    const std::string a = VekWeb_SealPassword(&cfg_, "S1", "bob", password);
    const std::string b = VekWeb_SealPassword(&cfg_, "S1", "bob", password);
    ASSERT_FALSE(a.empty());
    // Same key, server, user and password, yet two different texts, so each call must mix in
    // something fresh.
    EXPECT_NE(a, b);
    // A start value that matches none of the passwords shows that opening an empty one really
    // writes the empty string.
    std::string out = "unchanged";
    ASSERT_TRUE(Open(cfg_, a, &out));
    EXPECT_EQ(password, out);
    // The sealed text needs no escaping in a cookie.
    EXPECT_EQ(
        std::string::npos,
        a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."));
    EXPECT_EQ(std::string::npos, a.find("secret"));
  }
}

TEST_F(Seal, RefusesTamperedCutForeignAndMisdirectedValues) {
  const std::string sealed = VekWeb_SealPassword(&cfg_, "S1", "bob", "secret");
  Base64 coder;
  std::vector<uint8_t> bytes = coder.decodeBytes(sealed);
  // The 6 is the length of "secret"; the other 28 bytes are what sealing adds.
  ASSERT_EQ(12u + 6u + 16u, bytes.size());
  std::vector<std::string> refused;
  // One bit is flipped in the first 12 bytes, in the first byte after them and in the last byte,
  // so a change in any of the three parts has to be noticed.
  for (size_t i : {size_t{0}, size_t{12}, bytes.size() - 1}) {
    std::vector<uint8_t> t = bytes;
    t[i] ^= 1;
    refused.push_back(coder.encodeBytes(t));
  }
  refused.push_back(sealed.substr(0, sealed.size() - 4));
  // Eight characters of base64 hold 6 bytes, fewer than the 28 that sealing adds.
  refused.push_back(sealed.substr(0, 8));
  refused.push_back("");
  refused.push_back("secret");
  std::string out = "unchanged";
  for (const std::string& value : refused) {
    EXPECT_FALSE(Open(cfg_, value, &out)) << value;
    EXPECT_EQ("unchanged", out);
  }
  EXPECT_FALSE(Open(other_, sealed, &out));
  EXPECT_FALSE(Open(cfg_, sealed, &out, "S1", "alice"));
  EXPECT_FALSE(Open(cfg_, sealed, &out, "S2", "bob"));
  // Server and user cannot trade characters between them.
  const std::string joined = VekWeb_SealPassword(&cfg_, "ab", "c", "x");
  // Joined without a boundary, "ab" and "c" would read the same as "a" and "bc".
  EXPECT_FALSE(VekWeb_OpenPassword(&cfg_, "a", "bc", joined, &out));
  EXPECT_EQ("unchanged", out);
}

TEST_F(Seal, KeyFileFormsAndMissingKeys) {
  CONFIG raw{};
  Use(&raw, "raw");
  const std::string sealed = VekWeb_SealPassword(&raw, "S1", "bob", "pw");
  std::string out;
  ASSERT_TRUE(Open(raw, sealed, &out));
  EXPECT_EQ("pw", out);
  CONFIG none{};
  // An empty text is how sealing reports that it has no key, so a caller must test for it before
  // using the result.
  EXPECT_EQ("", VekWeb_SealPassword(&none, "S1", "bob", "pw"));
  EXPECT_FALSE(Open(none, sealed, &out));
  CONFIG bad{};
  Use(&bad, "short");
  EXPECT_EQ("", VekWeb_SealPassword(&bad, "S1", "bob", "pw"));
  Use(&bad, "missing");
  EXPECT_EQ("", VekWeb_SealPassword(&bad, "S1", "bob", "pw"));
  // A key that others may read is no key: nothing is sealed with it, nothing opened.
  Use(&bad, "open");
  EXPECT_EQ("", VekWeb_SealPassword(&bad, "S1", "bob", "pw"));
  EXPECT_FALSE(Open(bad, VekWeb_SealPassword(&cfg_, "S1", "bob", "pw"), &out));
  Use(&bad, "");
  // The scratch directory exists but is no regular file, so it yields no key either.
  std::snprintf(bad.szCookieKeyFile, sizeof bad.szCookieKeyFile, "%s", dir_.path().c_str());
  EXPECT_EQ("", VekWeb_SealPassword(&bad, "S1", "bob", "pw"));
}

}  // namespace
