// The interpreter of the request table's step lists: codes one member of a request or
// response record in the stream's operation.
#ifndef VEK_CS_PROTOCOL_WALKER_H_
#define VEK_CS_PROTOCOL_WALKER_H_

#include <cstdint>
#include <span>

#include "arcxdr.h"
#include "request_shapes.h"

namespace vek::protocol {

// Every peer level at once: what free mode treats as spoken.
inline constexpr uint32_t kAllLevels = 0xFF;

// Codes `steps` over the member record at `base`, gating fields by the level bits
// `levels` (ARCXDR_LEVEL_... layout; every level in free mode). Rows are typed by the
// group a group step set into the stream; the stream holds no group afterwards. Free mode
// walks every step and releases the groups that travelled after the rows they typed.
// Returns non-zero on success; the first failing step stops an encode or decode.
int Walk(ArcXDR* xdrs, unsigned char* base, std::span<const Step> steps, uint32_t levels);

}  // namespace vek::protocol

#endif  // VEK_CS_PROTOCOL_WALKER_H_
