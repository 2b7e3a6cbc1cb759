// Pieces of the transport record stream shared by its life cycle, its block writer and its
// block reader.
#ifndef VEK_CS_TRANSPORT_XPORT_INTERNAL_H_
#define VEK_CS_TRANSPORT_XPORT_INTERNAL_H_

#include <vector>

#include "arcxport.h"

namespace vek::xport {

// Releases a buffer's memory (clear() alone keeps the capacity).
inline void Release(std::vector<uint8_t>& buf) { std::vector<uint8_t>().swap(buf); }

// An empty outgoing record with id `xact_id`: empty block, not compressing, nothing sent.
void StartOutput(ArcXportXDR& x, ArcXportXactID xact_id);

// Input as after creation: the next delivery reads a new block.
void StartInput(ArcXportXDR& x);

}  // namespace vek::xport

#endif  // VEK_CS_TRANSPORT_XPORT_INTERNAL_H_
