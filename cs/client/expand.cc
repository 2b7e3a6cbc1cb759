// Expansion of downloaded data for the caller's sink: the pipeline from the transfer's
// compression type to plain data, or the response's own buffers for stored data.
#include <cstdlib>

#include "arccs.h"
#include "client/client_internal.h"

namespace vek::client {

Expander::~Expander() {
  ArcCOMP_CompressTerm(hndl_);
  std::free(out_);
}

ArcCS Expander::Start(ArcCompressType type) {
  started_ = true;
  stored_ = type == 'D' || type == 'N';
  if (stored_) return ARCCS_OKAY;
  // The pipeline is reset in place when it exists (the next document of a bulk run).
  return ArcCS_ConvertCompRC(ArcCOMP_CompressInit(type, 'N', 0, 0, nullptr, &hndl_));
}

ArcCS Expander::Feed(char*& buf, uint32_t size) {
  if (size == 0 || buf == nullptr) return ARCCS_OKAY;
  if (stored_) {
    // The sink that keeps the buffer owns it from now on.
    if (sink_ != nullptr && sink_(c_.srvr->pri_cb, buf, size) == 0) buf = nullptr;
    return ARCCS_OKAY;
  }
  return Run(reinterpret_cast<const uint8_t*>(buf), size, false);
}

ArcCS Expander::Finish() {
  if (!started_ || stored_) return ARCCS_OKAY;
  started_ = false;
  return Run(nullptr, 0, true);
}

ArcCS Expander::Run(const uint8_t* in, size_t size, bool end) {
  for (;;) {
    if (out_ == nullptr) {
      out_ = static_cast<char*>(std::malloc(kChunk));
      if (out_ == nullptr) return ARCCS_MEMORY;
    }
    size_t produced = 0;
    const ArcCompRC rc =
        ArcCOMP_CompressData(hndl_, in, size, reinterpret_cast<uint8_t*>(out_), kChunk, &produced);
    switch (rc) {
      case ARC_COMP_RC_OUTPUT_FULL:
        if (produced > 0 && sink_ != nullptr && sink_(c_.srvr->pri_cb, out_, produced) == 0) {
          out_ = nullptr;  // the sink keeps it; the next output gets a new buffer
        }
        break;
      case ARC_COMP_RC_NEED_INPUT:
        // Output written so far stays in the buffer until it fills or the data end.
        if (!end) return ARCCS_OKAY;
        return ARCCS_FAILED;  // the expander asks for more after the end of the data
      case ARC_COMP_RC_FINISHED:
        return ARCCS_OKAY;
      default:
        return ArcCS_ConvertCompRC(rc);
    }
  }
}

}  // namespace vek::client
