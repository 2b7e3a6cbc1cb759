// Big-endian byte order for every byte-level header and file format that is not coded
// through an XDR stream: the transport's block headers, the large-object index, the local
// archive's files, the viewer data-stream headers and saved document images. These
// functions are the one place where that byte order is decided.
//
// Readers take a byte address (no alignment required) and return the value; writers take
// the value first and the byte address second. None allocates, locks or checks bounds: the
// caller guarantees that the addressed bytes lie inside its buffer. All are thread-safe
// (they touch nothing but their arguments and the bytes addressed).
#ifndef VEK_INC_ARCBIGENDIAN_H_
#define VEK_INC_ARCBIGENDIAN_H_

#include <cstdint>

#include "arctypes.h"

// 2 bytes, most significant first; GetShort sign-extends.
int16_t ArcXDR_GetShort(const void* buf);
uint16_t ArcXDR_GetUnsignedShort(const void* buf);
// 4 bytes, most significant first. The Long variants are the archive's 32-bit long.
int32_t ArcXDR_GetInt(const void* buf);
uint32_t ArcXDR_GetUnsignedInt(const void* buf);
int32_t ArcXDR_GetLong(const void* buf);
uint32_t ArcXDR_GetUnsignedLong(const void* buf);
// 8 bytes: the high 32 bits as a big-endian word, then the low 32 bits.
ArcBigInt ArcXDR_GetBigInt(const void* buf);
// The IEEE 754 bit pattern as a big-endian word (float) or as two words, the high word
// (sign and exponent) first (double). No rounding, no conversion.
float ArcXDR_GetFloat(const void* buf);
double ArcXDR_GetDouble(const void* buf);

// Write the low 16 bits of the value in 2 bytes, most significant first.
void ArcXDR_PutShort(int s, void* buf);
void ArcXDR_PutUnsignedShort(int us, void* buf);
// Write 4 bytes, most significant first.
void ArcXDR_PutInt(int32_t i, void* buf);
void ArcXDR_PutUnsignedInt(uint32_t ui, void* buf);
void ArcXDR_PutLong(int32_t l, void* buf);
void ArcXDR_PutUnsignedLong(uint32_t ul, void* buf);
// Write 8 bytes, the high word first.
void ArcXDR_PutBigInt(ArcBigInt ll, void* buf);
// Write the bit pattern: 4 bytes for a float, 8 (high word first) for a double.
void ArcXDR_PutFloat(float fp, void* buf);
void ArcXDR_PutDouble(double d, void* buf);

#endif  // VEK_INC_ARCBIGENDIAN_H_
