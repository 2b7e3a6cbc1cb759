// Base-16 floating point (sign, 7-bit exponent of 16 in excess 64, 24- or 56-bit fraction
// below the radix point) to IEEE 754. The fraction is scaled exactly in a wider type; only
// the final narrowing rounds.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "arcxdr.h"

namespace {

// value = fraction / 2^fraction_bits * 16^(exponent - 64)
int Scale(uint32_t exponent, int fraction_bits) {
  return 4 * (static_cast<int>(exponent) - 64) - fraction_bits;
}

}  // namespace

float ArcXDR_HexToIEEESingle(uint32_t hex) {
  const bool negative = (hex >> 31) != 0;
  const uint32_t exponent = (hex >> 24) & 0x7F;
  const uint32_t fraction = hex & 0xFFFFFF;
  float result = 0.0f;
  if (fraction != 0) {
    const double magnitude = std::ldexp(static_cast<double>(fraction), Scale(exponent, 24));
    if (magnitude > FLT_MAX) {
      result = FLT_MAX;
    } else if (magnitude >= FLT_MIN) {
      result = static_cast<float>(magnitude);
    }
  }
  return negative ? -result : result;
}

double ArcXDR_HexToIEEEDouble(uint64_t hex) {
  const bool negative = (hex >> 63) != 0;
  const uint32_t exponent = static_cast<uint32_t>(hex >> 56) & 0x7F;
  const uint64_t fraction = hex & 0x00FFFFFFFFFFFFFFull;
  double result = 0.0;
  if (fraction != 0) {
    const long double magnitude =
        std::ldexp(static_cast<long double>(fraction), Scale(exponent, 56));
    if (magnitude > DBL_MAX) {
      result = DBL_MAX;
    } else if (magnitude >= DBL_MIN) {
      result = static_cast<double>(magnitude);
    }
  }
  return negative ? -result : result;
}
