// Password hash: the traditional DES-based crypt(3) of Unix, in a re-entrant form.
// Passwords are never kept or compared in clear; the archive stores and compares this
// 13-character one-way hash. All state lives in a work area the caller owns, so any number
// of threads may hash at once, each with its own area.
#ifndef VEK_INC_VEKCRYPT_H_
#define VEK_INC_VEKCRYPT_H_

#include <cstdint>

// Work area of one hash. Every bit is held in a byte of its own.
struct vek_crypt_data {
  uint8_t C[28];       // key half C
  uint8_t D[28];       // key half D
  uint8_t E[48];       // expansion table, perturbed by the salt
  uint8_t KS[16][48];  // round keys
  uint8_t block[66];   // bits of the block being encrypted (64 and two padding bits)
  char iobuf[16];      // the result: 13 characters and a terminator
  uint8_t L[64];       // working block, left half then right half
  uint8_t* R;          // right half inside L (set by each hash)
  uint8_t tempL[32];
  uint8_t f[32];
  uint8_t preS[48];
};
using VEK_CRYPTD = vek_crypt_data;

// Hashes the first 8 characters of `pw` (low 7 bits of each) with the first two characters
// of `salt` in the work area `save`. Returns a pointer to the terminated 13-character result
// inside `save` (valid until the area is used again): the two salt characters, then 11
// characters of the crypt alphabet "./0-9A-Za-z". When the salt's second character is the
// terminator the result repeats the first one in its place. Null `pw` reads as empty; null
// `salt` or `save` returns null.
// Thread-safe: touches nothing but its arguments.
char* vek_crypt(const char* pw, const char* salt, VEK_CRYPTD* save);

#endif  // VEK_INC_VEKCRYPT_H_
