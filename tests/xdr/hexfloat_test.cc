// Base-16 floating point to IEEE: values worked out by hand from sign, exponent and
// fraction, and the limits of each target.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "arcxdr.h"

namespace {

TEST(HexFloat, SingleConvertsExactlyAndClampsAtTheLimits) {
  struct Case {
    uint32_t hex;
    float value;
  };
  const Case cases[] = {
      {0x41100000u, 1.0f},                                  // 1/16 * 16^1
      {0xC1100000u, -1.0f},     {0x42640000u, 100.0f},      // 0x64/256 * 16^2
      {0xC276A000u, -118.625f},                             // the classic worked example
      {0x40800000u, 0.5f},      {0x3F100000u, 1.0f / 256},  // 1/16 * 16^-1
      {0x00000000u, 0.0f},      {0x7FFFFFFFu, FLT_MAX},     // about 7.2e75: beyond single precision
      {0xFFFFFFFFu, -FLT_MAX},  {0x00100000u, 0.0f},        // 16^-65: below single precision
      {0x80100000u, -0.0f},     {0x40000001u, 0x1p-24f},    // the smallest fraction at exponent 0
      {0x00000001u, 0.0f},  // 2^-24 * 16^-64: below single precision
  };
  for (const Case& c : cases) {
    float got = ArcXDR_HexToIEEESingle(c.hex);
    EXPECT_EQ(c.value, got) << std::hex << c.hex;
    EXPECT_EQ(std::signbit(c.value), std::signbit(got)) << std::hex << c.hex;
  }
}

TEST(HexFloat, DoubleKeepsTheLongFraction) {
  struct Case {
    uint64_t hex;
    double value;
  };
  const Case cases[] = {
      {0x4110000000000000ull, 1.0},
      {0xC276A00000000000ull, -118.625},
      {0x4119999999999999ull, 0x1.9999999999999p+0},  // 1.6 to 53 bits
      {0x0000000000000000ull, 0.0},
      {0x7FFFFFFFFFFFFFFFull, 0x1p252},                // 56 one bits round up
      {0x4180000000000001ull, 8.0},                    // 56 significant bits: rounds to nearest
      {0x0010000000000000ull, std::ldexp(1.0, -260)},  // smallest normalized value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, ArcXDR_HexToIEEEDouble(c.hex)) << std::hex << c.hex;
  }
}

}  // namespace
