// Hexadecimal conversions of the socket layer: bytes to upper-case digit pairs and back,
// and the text form of a network/node address pair. Kept in this namespace so that their
// names cannot meet the compression library's functions of the same prefix.
#ifndef VEK_CS_SOCKET_HEX_H_
#define VEK_CS_SOCKET_HEX_H_

#include <cstdint>

namespace vek::sock {

// Writes the `srclen` bytes of `src` into `dest` as 2 upper-case hexadecimal digits each,
// high nibble first, then a terminator; `dest` holds at least 2 * srclen + 1 characters.
void ArcCOMP_HtoA(const uint8_t* src, char* dest, int32_t srclen);

// Reads 2 * `destlen` hexadecimal digits (either case) of `src` into the `destlen` bytes of
// `dest`, high nibble first. A character that is no hexadecimal digit counts as the nibble
// value 255, which folds into the byte as (high * 16 + low) modulo 256; a text that ends
// early is read up to its terminator, the missing digits counting as non-digits.
void ArcCOMP_AtoH(const char* src, uint8_t* dest, int32_t destlen);

// Writes the 4-byte network number and the 6-byte node number as 20 hexadecimal digits
// and a terminator into `dest` (at least 21 characters).
void ArcCOMP_GetIPXAddrString(const uint8_t* netnum, const uint8_t* nodenum, char* dest);

}  // namespace vek::sock

#endif  // VEK_CS_SOCKET_HEX_H_
