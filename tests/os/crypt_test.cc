// The OS layer's password hash is crypt(3): checked against the system's own.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "arcos.h"

namespace {

// Compares ArcOS_crypt with the C library's crypt_r, first over a grid of passwords and
// two-character salts, then from two threads at once. SystemCrypt supplies the expected hash in
// both tests. It uses a fresh crypt_data on each call, so concurrent workers share no buffer, and
// turns a null result into an empty string.
std::string SystemCrypt(const char* pw, const char* salt) {
  crypt_data data{};
  const char* h = crypt_r(pw, salt, &data);
  return h != nullptr ? h : "";
}

TEST(ArcOSCrypt, MatchesTheSystemCrypt) {
  const char* passwords[] = {"", "x", "secret", "12345678", "123456789abc", "Pa\xe9ss\xff"};
  const char* salts[] = {"..", "ab", "Zz", "/9", "q."};
  for (const char* pw : passwords) {
    for (const char* salt : salts) {
      char result[16];
      // The '#' fill exposes bytes that ArcOS_crypt leaves unwritten; the zero checks on bytes 14
      // and 15 rely on it.
      std::memset(result, '#', sizeof result);
      EXPECT_EQ(ArcOS_crypt(pw, salt, result), result);
      EXPECT_EQ(std::string(result), SystemCrypt(pw, salt)) << pw << " / " << salt;
      // 13 characters, then the terminator and zero padding.
      EXPECT_EQ(std::strlen(result), 13u);
      EXPECT_EQ(result[14], '\0');
      EXPECT_EQ(result[15], '\0');
    }
  }
}

TEST(ArcOSCrypt, ThreadsHashAtOnce) {
  auto worker = [](const char* pw, const char* salt, int* mismatches) {
    const std::string expected = SystemCrypt(pw, salt);
    for (int i = 0; i < 300; ++i) {
      char result[16];
      if (expected != ArcOS_crypt(pw, salt, result)) ++*mismatches;
    }
  };
  int bad1 = 0;
  int bad2 = 0;
  std::thread t1(worker, "first-password", "aB", &bad1);
  std::thread t2(worker, "other", "./", &bad2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad1, 0);
  EXPECT_EQ(bad2, 0);
}

}  // namespace
