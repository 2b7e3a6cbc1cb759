// The steps of the compression pipeline: one expander or one compressor of one type (LZW,
// zlib or stored). Only the pipeline uses them.
#ifndef VEK_COMP_COMP_STEP_H_
#define VEK_COMP_COMP_STEP_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "arccomp.h"
#include "lzw.h"

// Whatever stands behind an ArcCompressHandle: a pipeline or one of its steps.
struct ArcCompressState {
  virtual ~ArcCompressState() = default;
};

namespace vek::comp {

// Owns a zlib stream and ends it once.
struct ZStream {
  z_stream zs{};
  bool ready = false;  // deflateInit / inflateInit succeeded
  bool z_compress = false;
  int End();  // the zlib end call's result, Z_OK when not ready
  ~ZStream() { End(); }
};

// One step.
struct ArcCompress final : ArcCompressState {
  ArcCompressType comp_type = 'D';
  int z_compress = 0;  // 1 compresses, 0 expands
  int done = 0;        // the step has produced its last output
  int flush = 0;       // zlib: the output was filled exactly; call again without new input
  size_t in_off = 0;   // consumed of the current input block
  size_t out_off = 0;  // filled of the current output buffer
  // pri: the coder of the step's type.
  ArcCompHandle* lzw_comp = nullptr;
  ArcExpandHandle* lzw_expand = nullptr;
  std::unique_ptr<ZStream> zlib;
  bool have_block = false;  // zlib: a block is being consumed
  bool end_seen = false;    // zlib: the empty block that ends the data has come
  ~ArcCompress() override;
};

// True for the stored types 'D' and 'N'.
bool IsStored(ArcCompressType comp_type);

// True for a letter the pipeline handles.
bool IsSupported(ArcCompressType comp_type);

}  // namespace vek::comp

// Creates in *hndl a step of `comp_type` that compresses (`z_compress` 1) or expands (0), or
// resets the step already there when its type and direction stay (the LZW coder from its
// start state, zlib by its reset call) and replaces it otherwise. Returns ARC_COMP_RC_OKAY,
// ARC_COMP_RC_NOT_SUPPORTED, ARC_COMP_RC_MEMORY or ARC_COMP_RC_FAILED (zlib); on failure
// *hndl is null.
ArcCompRC ArcCOMP_Init(ArcCompressType comp_type, int z_compress, ArcCompressHandle* hndl);

// Runs the step on one block (an empty block ends the data), with the pipeline's answers.
// A stored step given the same buffer as input and output answers the whole block as
// output at once, as it is already in place.
ArcCompRC ArcCOMP_Data(ArcCompressHandle hndl, const uint8_t* in_buf, size_t in_size,
                       uint8_t* out_buf, size_t out_size, size_t* out_bytes);

// Frees the step. ARC_COMP_RC_FAILED when zlib's end call reports a failure (a compressor
// that began and did not reach its end), else ARC_COMP_RC_OKAY.
ArcCompRC ArcCOMP_Term(ArcCompressHandle hndl);

#endif  // VEK_COMP_COMP_STEP_H_
