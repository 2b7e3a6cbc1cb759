// The description of the storage nodes of an object operation for audit messages.
#ifndef VEK_CS_REQUESTS_STORAGE_INTERNAL_H_
#define VEK_CS_REQUESTS_STORAGE_INTERNAL_H_

#include "arcrecs.h"
#include "arcrecs_doc.h"

namespace vek::requests {

struct ArcStorageLog {
  char name[61];        // the node name or a fixed label ("-CACHE-", ...)
  ArcIdShort nid;       // the node's id, or 0
  char srvr_name[255];  // the node's host, or "-LOCAL-"
};

// Describes where storage mask `sm_mask` (0x1 cache, 0x10 storage exit, 0x2 primary node,
// 0x4 secondary node) put or found an object.
void NodeLog(ArcServer* srvr, const ArcStorageNode* pri, const ArcStorageNode* sec,
             ArcSMMask sm_mask, ArcStorageLog* slog);

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_STORAGE_INTERNAL_H_
