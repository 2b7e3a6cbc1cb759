// Compression pipeline: converts a byte stream from one compression type to another in a
// single pass (expand from the stored type, compress to the requested one), optionally
// keeping only a window of the expanded bytes. It works block by block in caller buffers,
// so arbitrarily large data pass through a fixed amount of memory. It also says which
// compression type suits data of a given length.
#ifndef VEK_INC_ARCCOMP_H_
#define VEK_INC_ARCCOMP_H_

#include <cstddef>
#include <cstdint>
#include <functional>

// A compression type letter:
//   'L' '3' '4' '5' 'Z'  the own LZW stream with codes up to 12, 13, 14, 15, 16 bits;
//   'O'                  a zlib stream;
//   'D'                  stored as is;
//   'N'                  stored as is; as a requested type it asks for a choice by length.
using ArcCompressType = char;

enum ArcCompRC : int32_t {
  ARC_COMP_RC_OKAY = 0,
  ARC_COMP_RC_NEED_INPUT = 1,
  ARC_COMP_RC_OUTPUT_FULL = 2,
  ARC_COMP_RC_FINISHED = 3,
  ARC_COMP_RC_INVALID_BITS = 4,  // LZW data with wider codes than the type allows
  ARC_COMP_RC_MEMORY = 5,
  ARC_COMP_RC_NOT_COMPRESSED = 6,  // LZW data without the stream signature
  ARC_COMP_RC_NOT_SUPPORTED = 7,
  ARC_COMP_RC_FAILED = 8,
};

// Opaque pipeline state.
struct ArcCompressState;
using ArcCompressHandle = ArcCompressState*;

// --- Type questions. All are thread-safe: they touch nothing but their arguments. ---------

// 1 for an LZW or zlib type when `bytes` >= 200, 0 for those types below 200 bytes and for
// 'D' and 'N', -1 for a letter that is not supported.
int32_t ArcCOMP_DoICompressWithSize(ArcCompressType comp_type, size_t bytes);

// ArcCOMP_DoICompressWithSize with 200 bytes: 1 for the compressing types, 0 for 'D' and
// 'N', -1 otherwise.
int32_t ArcCOMP_DoICompress(ArcCompressType comp_type);

// The code width limit of an LZW type: 'L' 12, '3' 13, '4' 14, '5' 15, 'Z' 16; else 0.
int32_t ArcCOMP_Bits(ArcCompressType comp_type);

// Chooses the type to send data of `len` bytes that are stored as `act_comp_type`.
// A requested type of '3' '4' '5' 'D' 'L' 'O' 'Z' stays and the response type becomes 'D'.
// A requested 'N' is resolved by the actual type: for an LZW or zlib type, and for 'N'
// (default 'Z'), by length: 1 to 199 bytes give 'N' and response 'D'; 0 gives the default
// (the actual type, or 'Z') for both; else both become 'L' up to 29999 bytes, '3' up to
// 59999, '4' up to 89999, '5' up to 119999 and 'Z' above. For actual 'D' the response
// becomes 'D' and the request stays 'N'. Anything else changes nothing.
void ArcCOMP_CompType(int32_t act_comp_type, ArcCompressType* req_comp_type,
                      ArcCompressType* resp_comp_type, uint32_t len);

// Sets *comp_type by length alone: 'D' for 1 to 199 bytes, 'Z' for 0, else the ladder of
// ArcCOMP_CompType ('L', '3', '4', '5', 'Z').
void ArcCOMP_DetermineCompType(ArcCompressType* comp_type, uint32_t len);

// --- The pipeline. A pipeline belongs to one caller at a time; distinct pipelines share
// nothing but the reading of VEK_XQ77_COMPRESS. ----------------------------------------------

// Creates a pipeline from `in_comp_type` to `out_comp_type` in *hndl, or resets the one
// already there for new data (its steps are kept when their types stay). The window drops
// the expanded bytes before `off` and passes at most `len` bytes from there (`len` 0: all the
// rest). `use_same_buf`, when not null, is set to 1 when both types are stored and `off` is 0
// (the caller may then pass one buffer as input and output), else 0.
// A zlib compressor uses the zlib stream format with zlib's default window, memory level and
// strategy, at the level given by VEK_XQ77_COMPRESS when that is a decimal number 0 to 9,
// else at zlib's default level.
// Returns ARC_COMP_RC_OKAY; ARC_COMP_RC_NOT_SUPPORTED for an unknown letter;
// ARC_COMP_RC_MEMORY; ARC_COMP_RC_FAILED for a null `hndl` or a zlib failure. On failure
// everything is freed and *hndl is null. The caller frees the pipeline with
// ArcCOMP_CompressTerm.
ArcCompRC ArcCOMP_CompressInit(ArcCompressType in_comp_type, ArcCompressType out_comp_type,
                               uint32_t off, uint32_t len, int32_t* use_same_buf,
                               ArcCompressHandle* hndl);

// Runs the pipeline on one input block into `out_buf`. Answers:
//   ARC_COMP_RC_NEED_INPUT   the block is used up: call again with the next block, or with
//                            an empty block (in_size 0) after the last one;
//   ARC_COMP_RC_OUTPUT_FULL  *out_bytes bytes stand in out_buf: take them, then call again
//                            with the same block;
//   ARC_COMP_RC_FINISHED     all output has been delivered (*out_bytes 0);
//   an error code, which stays the answer to every later call.
// Output written before ARC_COMP_RC_NEED_INPUT stays in out_buf and counts in a later
// ARC_COMP_RC_OUTPUT_FULL, so the caller passes the same, untouched out_buf until then.
// The block may be out_buf itself: unless both types are stored it is then copied once, so
// that output can overwrite it. An LZW output type needs out_size above 16.
ArcCompRC ArcCOMP_CompressData(ArcCompressHandle hndl, const uint8_t* in_buf, size_t in_size,
                               uint8_t* out_buf, size_t out_size, size_t* out_bytes);

// in_func hands over the next block (an empty one after the last) and returns 0, or returns
// non-zero to stop. out_func takes each filled output buffer and returns 0 to go on, or
// non-zero to stop.
using ArcCompInFunc = std::function<int(const uint8_t** in_buf, size_t* in_size)>;
using ArcCompOutFunc = std::function<int(const uint8_t* out_buf, size_t out_bytes)>;

// Drives the pipeline with the two functions until it finishes, fails or a function stops
// it. Returns the last ArcCompRC (ARC_COMP_RC_OKAY when in_func stops at once;
// ARC_COMP_RC_FAILED when either function is empty). A plain function pointer of either
// shape converts to these types; a lambda may carry the caller's own state.
ArcCompRC ArcCOMP_CompressDataWFunc(ArcCompressHandle hndl, uint8_t* out_buf, size_t out_size,
                                    const ArcCompInFunc& in_func, const ArcCompOutFunc& out_func);

// Frees the pipeline, its steps and buffers (null is fine). Returns the compressor step's
// error, else the expander step's: ARC_COMP_RC_FAILED for a zlib compressor that had begun
// and did not reach its end.
ArcCompRC ArcCOMP_CompressTerm(ArcCompressHandle hndl);

#endif  // VEK_INC_ARCCOMP_H_
