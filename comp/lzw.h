// The archive's own LZW stream: Welch dictionary coding whose codes are packed as the Unix
// compress program packs them, under the signature F1 D9. The compressor and the expander
// are resumable: each works through caller-supplied input blocks and output buffers (up to
// 65535 bytes a call) and keeps its place between calls. In the product only the compression
// pipeline (arccomp.h) calls them.
#ifndef VEK_COMP_LZW_H_
#define VEK_COMP_LZW_H_

#include <cstdint>

// Stream header: the signature, then 0x80 plus the widest code width W (9 to 16). Bit 6 set
// says that no clear group of the stream is shortened; this writer leaves it clear.
inline constexpr uint8_t kLzwMagic0 = 0xF1;
inline constexpr uint8_t kLzwMagic1 = 0xD9;
inline constexpr uint8_t kLzwBlockMode = 0x80;
inline constexpr uint8_t kLzwNoShortClear = 0x40;
inline constexpr uint8_t kLzwBitsMask = 0x1F;

// Return codes of the cm functions.
inline constexpr int32_t CM_RC_OKAY = 0;
inline constexpr int32_t CM_RC_MEMORY = 102;
inline constexpr int32_t CM_RC_BAD_STATE = 114;       // no handle, or a handle in no known state
inline constexpr int32_t CM_RC_AFTER_END = 121;       // called again after reporting the end
inline constexpr int32_t CM_RC_NOT_COMPRESSED = 129;  // the stream lacks the signature
inline constexpr int32_t CM_RC_INVALID_BITS = 130;    // the stream's W is outside 9..limit
inline constexpr int32_t CM_RC_CORRUPT = 131;         // a code the dictionary cannot hold

// Progress reported through statusP.
inline constexpr int32_t CM_STATUS_NEED_INPUT = 2;   // the block is used up: pass the next one
inline constexpr int32_t CM_STATUS_OUTPUT_FULL = 3;  // take *outActSizeP bytes, call again
inline constexpr int32_t CM_STATUS_FINISHED = 4;     // the end has been delivered

struct ArcCompHandle;    // compressor state, owned through cmInitCompress / cmEndCompress
struct ArcExpandHandle;  // expander state, owned through cmInitExpand / cmEndExpand

// Creates a compressor in *pri, or re-initialises the one already there so that it codes a
// new stream from its start. W is maxBitSize limited to 9..16. Returns CM_RC_OKAY, or
// CM_RC_MEMORY with *pri null and nothing left allocated. The caller frees the handle with
// cmEndCompress. A handle serves one caller at a time; distinct handles are independent.
int32_t cmInitCompress(ArcCompHandle** pri, int32_t maxBitSize);

// Compresses the block inBuff[0..inLen) into fOutBuff[0..outLen); an empty block ends the
// data. *outActSizeP receives the bytes written, *statusP the progress:
//   CM_STATUS_NEED_INPUT   the block is used up (the bytes written so far count);
//   CM_STATUS_OUTPUT_FULL  take the bytes and call again with the same block (same contents,
//                          the coder keeps its offset in it) and a buffer to fill from 0;
//   CM_STATUS_FINISHED     nothing more comes.
// The output buffer must offer at least 16 bytes on the first call and on each call after
// CM_STATUS_OUTPUT_FULL (a smaller one gives CM_STATUS_OUTPUT_FULL with 0 bytes); at other
// times any room works, as a group of codes is placed only where it fits.
// Returns CM_RC_OKAY; CM_RC_AFTER_END once the end has been reported; CM_RC_BAD_STATE for a
// null handle or pointer.
int32_t cmCompressData(ArcCompHandle* pri, const uint8_t* inBuff, uint16_t inLen, uint8_t* fOutBuff,
                       uint16_t outLen, uint16_t* outActSizeP, int32_t* statusP);

// Frees the compressor at *pri (null is fine) and sets *pri to null.
void cmEndCompress(ArcCompHandle** pri);

// Creates an expander in *pri (tables for codes up to maxBitSize bits, limited to 9..16), or
// re-initialises the one there. Returns CM_RC_OKAY, or CM_RC_MEMORY with *pri null.
// The caller frees it with cmEndExpand. One caller at a time per handle.
int32_t cmInitExpand(ArcExpandHandle** pri, int32_t maxBitSize);

// Expands the block fInBuff[0..inLen) into outBuff[0..outLen) (any sizes); an empty block
// says that no more input exists. Statuses as for cmCompressData, except that the end comes
// as CM_STATUS_OUTPUT_FULL with the last bytes and then CM_STATUS_FINISHED on the next call.
// Streams written with bit 6 of the header clear are read with the compensating reader,
// which finds the clear groups that this system's writer shortened (their clear code comes
// right where the dictionary fills) and reads compress(1)'s clear groups, always whole, as
// they are.
// Returns CM_RC_OKAY; CM_RC_NOT_COMPRESSED when the stream does not start with the
// signature (or ends inside its three header bytes); CM_RC_INVALID_BITS when its W is below
// 9 or above the handle's limit; CM_RC_CORRUPT when a code lies beyond the next free
// dictionary entry or a string would outgrow the string stack, so that data from the network
// can never make the expander read or write out of bounds or loop; CM_RC_AFTER_END once the
// end has been reported; CM_RC_BAD_STATE for a null handle or pointer. A failure is final:
// every later call answers it again, until the handle is re-initialised.
int32_t cmExpandData(ArcExpandHandle* pri, const uint8_t* fInBuff, uint16_t inLen, uint8_t* outBuff,
                     uint16_t outLen, uint16_t* outActSizeP, int32_t* statusP);

// Frees the expander at *pri (null is fine) and sets *pri to null.
void cmEndExpand(ArcExpandHandle** pri);

#endif  // VEK_COMP_LZW_H_
