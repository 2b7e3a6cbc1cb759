// The conversions between the archive's code page and UTF-16 that the segment index writer
// and its reader share: one process-wide ICU converter, opened for a code page number by
// ICU's name for it, and reset after every conversion. ICU is loaded on the first converter
// opened; when it cannot be loaded, no converter opens. Thread-safe: a mutex guards the
// converter.
#ifndef VEK_SADB_ISAM_ICU_CONV_H_
#define VEK_SADB_ISAM_ICU_CONV_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// ICU's converter name for a code page number: the name the conversion tables were made
// from, else ICU's "ibm-<number>" alias.
std::string IcuConverterName(uint32_t codepage);

// Opens the converter for `codepage` (closing one open for another). Returns 0, or -1 when
// ICU has no converter for it or cannot be loaded.
int32_t openIcuConv(uint32_t codepage);
void closeIcuConv();
// Whether ICU is loaded (loading it on the first call): without it no text converts and no
// collation key is made, which is the archive's failure, not a value that matches nothing.
bool IcuAvailable();
// Fewest bytes a character of the code page takes; 0 when no converter opens.
int32_t minUniCharSize(uint32_t codepage);
// Code-page text to UTF-16 (at most 32750 code units), taken up to its first U+0000 and at
// most 254 code units (a surrogate pair is never split), written as UTF-16LE bytes into
// `out` as far as whole units fit. Returns the bytes written; 0 for an empty text or a
// failed conversion.
int32_t VekIcu2Uni(std::span<uint8_t> out, uint32_t codepage, std::string_view text);
// UTF-16 text to the code page: at most 32750 bytes and no more than `out` holds. Returns
// the bytes written; 0 for a failed conversion.
int32_t VekIcu2Cp(std::span<char> out, uint32_t codepage, std::u16string_view text);
// Code-page text to UTF-16 code units (at most 32750); `out` receives them without a
// terminator (the caller's key ends them with U+0000). Returns the number of code units,
// 0 for an empty text, -1 for a failed conversion.
int32_t VekIcuKeyCnv(std::u16string* out, uint32_t codepage, std::string_view text);

#endif  // VEK_SADB_ISAM_ICU_CONV_H_
