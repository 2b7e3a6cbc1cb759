// The DES password hash against the system's traditional crypt(3) as the oracle.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vekcrypt.h"

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string SystemCrypt(const std::string& pw, const std::string& salt) {
  crypt_data data{};
  const char* h = crypt_r(pw.c_str(), salt.c_str(), &data);
  return h != nullptr ? h : "(null)";
}

std::string Ours(const std::string& pw, const std::string& salt) {
  VEK_CRYPTD work{};
  const char* h = vek_crypt(pw.c_str(), salt.c_str(), &work);
  return h != nullptr ? h : "(null)";
}

// Empty, 1 to 8 characters, longer ones, and bytes with the high bit set (of which only the
// low 7 bits count, in the system's hash as in ours).
const char* const kPasswords[] = {
    "",
    "a",
    "ab",
    "abc",
    "abcd",
    "abcde",
    "abcdef",
    "abcdefg",
    "abcdefgh",
    "abcdefghi",
    "a longer passphrase",
    "\x7f\x7f",
    "\x80",
    "\xff\xfe\xfd",
    "gr\xfc\xdf"
    "e",
    "\xe1\xe2\xe3",
    "12345678\xff",
    " ~!@#$%^",
};

TEST(VekCrypt, MatchesTheSystemCryptOverEverySaltCharacter) {
  for (const char* pw : kPasswords) {
    // Each alphabet character appears in both salt positions across the 64 salts.
    for (int i = 0; i < 64; ++i) {
      const std::string salt = {kAlphabet[i], kAlphabet[(i * 7 + 3) % 64]};
      EXPECT_EQ(Ours(pw, salt), SystemCrypt(pw, salt)) << '"' << pw << "\" / " << salt;
    }
  }
}

TEST(VekCrypt, OnlyTheFirstTwoSaltCharactersCount) {
  // A stored hash serves as the salt of a logon check.
  const std::string stored = Ours("secret", "xY");
  EXPECT_EQ(Ours("secret", stored), stored);
  EXPECT_EQ(SystemCrypt("secret", stored), stored);
}

TEST(VekCrypt, OnlyTheFirst8CharactersAndTheLow7BitsCount) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case alike[] = {
      {"password", "password1"},
      {"password", "passwordXYZ and more"},
      {"a", "\xe1"},
      {"ABCDEFGH", "\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8"},
  };
  for (const Case& c : alike) {
    EXPECT_EQ(Ours(c.a, "ab"), Ours(c.b, "ab")) << c.a << " / " << c.b;
    EXPECT_EQ(SystemCrypt(c.a, "ab"), SystemCrypt(c.b, "ab")) << c.a << " / " << c.b;
  }
  EXPECT_NE(Ours("passwor", "ab"), Ours("password", "ab"));
}

TEST(VekCrypt, ShortSaltRepeatsItsCharacter) {
  // The system's crypt refuses a one-character salt; ours hashes with the terminator as
  // the second salt character. The terminator's salt value is 18, the value of 'G', so the
  // hash is the system's hash under "aG" with the salt shown as "aa".
  for (const char* pw : {"", "secret", "abcdefghij"}) {
    const std::string h = Ours(pw, "a");
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(h.substr(0, 2), "aa");
    EXPECT_EQ(h.substr(2), SystemCrypt(pw, "aG").substr(2)) << pw;
    EXPECT_NE(h, Ours(pw, "aa"));
    EXPECT_EQ(SystemCrypt(pw, "a")[0], '*') << "the system's crypt took a short salt";
  }
  // An empty salt gives an empty text: nothing of the hash precedes its first character.
  EXPECT_EQ(Ours("secret", ""), "");
}

TEST(VekCrypt, OtherSaltCharactersUseTheirLowSixBits) {
  // Characters outside the alphabet perturb the expansion as the alphabet character with
  // the same low 6 bits of the arithmetic does (high bytes read as signed), and are copied
  // into the result unchanged. The system's crypt refuses them.
  struct Case {
    char salt_char;
    char same_as;
  };
  const Case cases[] = {{'!', 'n'},    {' ', 'm'},    {'{', '.'}, {'~', '1'},
                        {'\xc8', 'O'}, {'\xff', 'F'}, {'-', 'z'}};
  for (const Case& c : cases) {
    const std::string salt = {'Q', c.salt_char};
    const std::string h = Ours("secret", salt);
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(h.substr(0, 2), salt);
    EXPECT_EQ(h.substr(2), SystemCrypt("secret", std::string{'Q', c.same_as}).substr(2))
        << static_cast<int>(static_cast<unsigned char>(c.salt_char));
  }
}

TEST(VekCrypt, NullArguments) {
  VEK_CRYPTD work{};
  EXPECT_EQ(vek_crypt("pw", nullptr, &work), nullptr);
  EXPECT_EQ(vek_crypt("pw", "ab", nullptr), nullptr);
  const char* h = vek_crypt(nullptr, "ab", &work);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(h), SystemCrypt("", "ab"));
}

TEST(VekCrypt, ResultLivesInTheWorkArea) {
  VEK_CRYPTD work{};
  const char* h = vek_crypt("secret", "ab", &work);
  EXPECT_EQ(h, work.iobuf);
  EXPECT_EQ(work.iobuf[13], '\0');
}

TEST(VekCrypt, ThreadsHashAtOnceWithTheirOwnAreas) {
  auto worker = [](const char* pw, const char* salt, int* mismatches) {
    const std::string expected = SystemCrypt(pw, salt);
    VEK_CRYPTD work{};
    for (int i = 0; i < 300; ++i) {
      if (expected != vek_crypt(pw, salt, &work)) ++*mismatches;
    }
  };
  int bad1 = 0;
  int bad2 = 0;
  std::thread t1(worker, "first-password", "Kq", &bad1);
  std::thread t2(worker, "\xe9t\xe9", "9.", &bad2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad1, 0);
  EXPECT_EQ(bad2, 0);
}

}  // namespace
