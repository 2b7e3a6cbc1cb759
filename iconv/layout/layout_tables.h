// Constant data of the bidirectional layout engine, generated at build time from ICU's
// mappings and character properties by tools/bidilayout (the engine links no ICU).
#ifndef VEK_ICONV_LAYOUT_LAYOUT_TABLES_H_
#define VEK_ICONV_LAYOUT_LAYOUT_TABLES_H_

#include <cstddef>
#include <cstdint>

namespace vek::layout {

// Byte to UCS-2 of the twelve code page tables (0 CP_420, 1 CP_425, 2 CP_864, 3 CP_1046,
// 4 CP_1089, 5 CP_1256, 6 CP_424, 7 CP_862, 8 CP_856, 9 CP_916, 10 CP_1255, 11 the UCS-2
// slot, which holds 864's shaped forms). Undefined bytes read U+001A.
extern const uint16_t FromSingleByteToUnicode[12][256];
// UCS-2 to byte: row r = MasterUnicodeToSingleByte[table][U >> 8]; 0 is a block the page
// does not cover, else the byte is ExtendedUnicodeToSingleByte[(r - 1) * 256 + (U & 0xFF)].
extern const uint8_t MasterUnicodeToSingleByte[12][256];
extern const size_t kExtendedRows;
extern const uint8_t ExtendedUnicodeToSingleByte[];
// Byte-to-byte tables of the page pairs of one script, by S2SstrIndex[in][out] (-1: none).
extern const size_t kS2SCount;
extern const uint8_t S2Stables[][256];
extern const int16_t S2SstrIndex[11][11];
// U+FE70 to U+FEFC to their base letters (0: the form stays).
extern const uint16_t convertFEto06[141];
// Character classes of the blocks U+00xx, 05xx, 06xx, 20xx, 21xx, 30xx, FBxx, FExx, FFxx.
extern const uint8_t ExtendedTable[9][256];
// Joining links of U+0622 to U+06D3 and of U+FE70 to U+FEFC.
extern const uint16_t araLink[178];
extern const uint16_t presLink[141];
// Form (0 isolated, 1 final, 2 initial, 3 medial) by the joining bits of the preceding,
// current and following letters: shapeTable[prev * 16 + cur * 4 + next].
extern const uint16_t shapeTable[64];

}  // namespace vek::layout

#endif  // VEK_ICONV_LAYOUT_LAYOUT_TABLES_H_
