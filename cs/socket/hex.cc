// Hexadecimal conversions of the socket layer.
#include "hex.h"

#include <cstdint>

namespace {

char Digit(unsigned nibble) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return nibble < 16 ? kDigits[nibble] : 'X';
}

unsigned Nibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 255;
}

}  // namespace

namespace vek::sock {

void ArcCOMP_HtoA(const uint8_t* src, char* dest, int32_t srclen) {
  int32_t out = 0;
  for (int32_t i = 0; i < srclen; ++i) {
    dest[out++] = Digit(src[i] >> 4);
    dest[out++] = Digit(src[i] & 0x0F);
  }
  dest[out] = '\0';
}

void ArcCOMP_AtoH(const char* src, uint8_t* dest, int32_t destlen) {
  // A text shorter than 2 * destlen digits is read up to its terminator only; the
  // missing digits count as non-digits.
  bool ended = false;
  auto next = [&](int32_t pos) {
    if (!ended && src[pos] == '\0') ended = true;
    return ended ? 255u : Nibble(src[pos]);
  };
  for (int32_t i = 0; i < destlen; ++i) {
    const unsigned high = next(2 * i);
    const unsigned low = next(2 * i + 1);
    dest[i] = static_cast<uint8_t>((high * 16 + low) & 0xFF);
  }
}

void ArcCOMP_GetIPXAddrString(const uint8_t* netnum, const uint8_t* nodenum, char* dest) {
  ArcCOMP_HtoA(netnum, dest, 4);
  ArcCOMP_HtoA(nodenum, dest + 8, 6);
}

}  // namespace vek::sock
