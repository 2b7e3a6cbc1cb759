// Basic types shared by every library of the archive's web access layer.
// The system was first written for a 32-bit platform where long is 32 bits: every
// width the archive names is spelt here with a fixed-width type instead.
#ifndef VEK_INC_ARCTYPES_H_
#define VEK_INC_ARCTYPES_H_

#include <cstdint>

// Signed 64-bit number used for file offsets, large counts and dates.
using ArcBigInt = int64_t;

#endif  // VEK_INC_ARCTYPES_H_
