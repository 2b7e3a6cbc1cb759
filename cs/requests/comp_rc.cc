// Compression results as request-layer codes. The client request driver below calls this
// up by name: it reports the compression failures of uploads and expanded downloads as the
// request layer's codes.
#include "arccs.h"

ArcCS ArcCS_ConvertCompRC(ArcCompRC comp_rc) {
  switch (comp_rc) {
    case ARC_COMP_RC_OKAY:
      return ARCCS_OKAY;
    case ARC_COMP_RC_MEMORY:
      return ARCCS_MEMORY;
    default:
      return ARCCS_FAILED;
  }
}
