// Traditional DES-based crypt(3): the key is the first 8 password characters, the salt
// perturbs the expansion, and 25 encryptions of a zero block give the 64 bits of the hash.
// Every bit is held in a byte of its own, as the work area lays out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "vekcrypt.h"

namespace {

using Table = std::span<const uint8_t>;

// Initial permutation (bit numbers from 1).
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Final permutation, the inverse of the initial one.
constexpr uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Permuted choice 1: the key bits of the halves C and D (parity bits left out).
constexpr uint8_t kPC1C[28] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                               10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36};
constexpr uint8_t kPC1D[28] = {63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                               14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Left rotations of C and D before each round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Permuted choice 2: the 48 round-key bits out of C (1-28) and D (29-56).
constexpr uint8_t kPC2C[24] = {14, 17, 11, 24, 1,  5, 3,  28, 15, 6,  21, 10,
                               23, 19, 12, 4,  26, 8, 16, 7,  27, 20, 13, 2};
constexpr uint8_t kPC2D[24] = {41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                               44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Expansion of the 32-bit right half to 48 bits.
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Substitution boxes: row (outer bits) times 16 plus column (inner four bits).
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Permutation of the S-box outputs.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr int kRounds = 25;

// Left rotation of a 28-bit key half by `n` positions.
void Rotate(std::span<uint8_t, 28> half, int n) {
  std::rotate(half.begin(), half.begin() + n, half.end());
}

// Key schedule from the 64 key bits in `key` (one bit per byte).
void SetKey(VEK_CRYPTD& w, std::span<const uint8_t, 64> key) {
  for (int i = 0; i < 28; ++i) {
    w.C[i] = key[kPC1C[i] - 1];
    w.D[i] = key[kPC1D[i] - 1];
  }
  for (int round = 0; round < 16; ++round) {
    Rotate(w.C, kShifts[round]);
    Rotate(w.D, kShifts[round]);
    for (int j = 0; j < 24; ++j) {
      w.KS[round][j] = w.C[kPC2C[j] - 1];
      w.KS[round][j + 24] = w.D[kPC2D[j] - 28 - 1];
    }
  }
}

// Value of a salt character: '.', '/', '0'-'9', 'A'-'Z', 'a'-'z' give 0 to 63. Other
// characters go through the same arithmetic (as signed bytes, as the archive's original
// platform read them) and only the low 6 bits of the result count.
int SaltValue(char ch) {
  int c = static_cast<unsigned char>(ch);
  if (c > 127) c -= 256;
  if (c > 'Z') c -= 6;
  if (c > '9') c -= 7;
  c -= '.';
  return c & 0x3f;
}

// The salt's bits exchange pairs of expansion entries: bit j of salt character i swaps
// entries 6i + j and 6i + j + 24.
void SetSalt(VEK_CRYPTD& w, const char salt_chars[2]) {
  std::copy(std::begin(kE), std::end(kE), w.E);
  for (size_t i = 0; i < 2; ++i) {
    const int value = SaltValue(salt_chars[i]);
    for (size_t j = 0; j < 6; ++j) {
      if ((value >> j) & 1) std::swap(w.E[6 * i + j], w.E[6 * i + j + 24]);
    }
  }
}

// One DES encryption of the 64 bits at `w.block`, in place.
void Encrypt(VEK_CRYPTD& w) {
  w.R = w.L + 32;
  for (int j = 0; j < 64; ++j) w.L[j] = w.block[kIP[j] - 1];
  for (const uint8_t(&round_key)[48] : w.KS) {
    std::copy(w.R, w.R + 32, w.tempL);
    for (int j = 0; j < 48; ++j) w.preS[j] = w.R[w.E[j] - 1] ^ round_key[j];
    for (size_t box = 0; box < 8; ++box) {
      const uint8_t* b = w.preS + 6 * box;
      const int row = (b[0] << 1) | b[5];
      const int col = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
      const int k = kS[box][row * 16 + col];
      for (int bit = 0; bit < 4; ++bit) w.f[4 * box + bit] = (k >> (3 - bit)) & 1;
    }
    for (int j = 0; j < 32; ++j) w.R[j] = w.L[j] ^ w.f[kP[j] - 1];
    std::copy(w.tempL, w.tempL + 32, w.L);
  }
  // The last round's halves go out exchanged.
  std::swap_ranges(w.L, w.L + 32, w.R);
  for (int j = 0; j < 64; ++j) w.block[j] = w.L[kFP[j] - 1];
}

// Crypt alphabet: '.', '/', digits, upper-case letters, lower-case letters.
char CryptChar(int value) {
  int c = value + '.';
  if (c > '9') c += 7;
  if (c > 'Z') c += 6;
  return static_cast<char>(c);
}

}  // namespace

char* vek_crypt(const char* pw, const char* salt, VEK_CRYPTD* save) {
  if (salt == nullptr || save == nullptr) return nullptr;
  if (pw == nullptr) pw = "";
  VEK_CRYPTD& w = *save;

  // Key: 7 bits of each of the first 8 characters, most significant first; the eighth bit
  // of each byte (the DES parity bit) stays 0.
  std::fill(std::begin(w.block), std::end(w.block), 0);
  for (int i = 0; i < 8 && pw[i] != '\0'; ++i) {
    const auto c = static_cast<uint8_t>(pw[i]);
    for (int j = 0; j < 7; ++j) w.block[8 * i + j] = (c >> (6 - j)) & 1;
  }
  SetKey(w, std::span<const uint8_t, 64>(w.block, 64));

  // A salt shorter than two characters is read up to its terminator and no further.
  const char salt_chars[2] = {salt[0], salt[0] != '\0' ? salt[1] : '\0'};
  SetSalt(w, salt_chars);

  std::fill(std::begin(w.block), std::end(w.block), 0);
  for (int i = 0; i < kRounds; ++i) Encrypt(w);

  w.iobuf[0] = salt_chars[0];
  w.iobuf[1] = salt_chars[1] != '\0' ? salt_chars[1] : salt_chars[0];
  // 64 bits and two zero padding bits make 11 characters of 6 bits.
  w.block[64] = 0;
  w.block[65] = 0;
  for (int i = 0; i < 11; ++i) {
    int value = 0;
    for (int j = 0; j < 6; ++j) value = (value << 1) | w.block[6 * i + j];
    w.iobuf[i + 2] = CryptChar(value);
  }
  std::fill(w.iobuf + 13, w.iobuf + sizeof w.iobuf, '\0');
  return w.iobuf;
}
