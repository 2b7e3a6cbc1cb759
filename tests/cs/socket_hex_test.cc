// Hexadecimal conversions of the socket layer, checked against printf's "%02X" as the oracle.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"

using vek::sock::ArcCOMP_AtoH;
using vek::sock::ArcCOMP_GetIPXAddrString;
using vek::sock::ArcCOMP_HtoA;

namespace {

// Formats one byte at a time. The three-character buffer holds two digits and snprintf's
// terminator, and an empty vector gives an empty string.
std::string Oracle(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (const uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

TEST(SockHex, BytesBecomeUpperCaseDigitPairs) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::vector<std::vector<uint8_t>> cases = {{}, {0x00}, {0xAB, 0x0F, 0xF0}, all};
  for (const auto& bytes : cases) {
    // Two digits per byte plus the terminator, so one character for the empty case. The '?'
    // filling makes the check of back() prove that the conversion wrote the terminator itself.
    std::string text(2 * bytes.size() + 1, '?');
    ArcCOMP_HtoA(bytes.data(), text.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ('\0', text.back());
    text.pop_back();
    EXPECT_EQ(Oracle(bytes), text);
    // And back, in either case.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Prefilled with a nonzero value, so that a 0x00 the conversion failed to store would show.
    std::vector<uint8_t> back(bytes.size(), 0x55);
    ArcCOMP_AtoH(text.c_str(), back.data(), static_cast<int32_t>(back.size()));
    EXPECT_EQ(bytes, back);
  }
}

TEST(SockHex, NonDigitsCountAs255) {
  struct Case {
    const char* text;
    uint8_t byte;
  };
  // Only the low eight bits of the sum survive: "1G" gives 271 = 0x10F, stored as 0x0F, and "GG"
  // gives 4335 = 0x10EF, stored as 0xEF.
  const Case cases[] = {
      {"1G", 0x0F},  // 1 * 16 + 255
      {"G1", 0xF1},  // 255 * 16 + 1
      {"GG", 0xEF},  // 255 * 16 + 255
      {"", 0xEF},    // the text ends: both digits missing
      {"7", 0x6F},   // 7 * 16 + 255
  };
  for (const Case& c : cases) {
    uint8_t byte = 0;
    ArcCOMP_AtoH(c.text, &byte, 1);
    EXPECT_EQ(c.byte, byte) << c.text;
  }
}

TEST(SockHex, NetworkAndNodeNumbersMakeTwentyDigits) {
  const uint8_t netnum[4] = {0x00, 0x00, 0x12, 0xAB};
  const uint8_t nodenum[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0xFE};
  // Four and six bytes make twenty digits, plus the terminator.
  char text[21];
  ArcCOMP_GetIPXAddrString(netnum, nodenum, text);
  EXPECT_STREQ("000012AB001B213C4DFE", text);
}

}  // namespace
