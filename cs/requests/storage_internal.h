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

// A private copy of `src` for one operation: the set and its node records, and a server
// record of its own for each node server (nodes that shared one share its copy), each with
// the flags1 bits `clear` cleared and never marked shared, so that ArcCS_StorageSetFree of
// the copy frees exactly what the copy made. A copied record owns its configuration texts;
// it borrows the source's security record, system record, handlers and, for a local
// server, the started database and storage-manager handles, which it holds (never starts
// or stops); it has no connection, listening socket, lists or password of its own until
// it makes them. Null when `src` is null or memory runs out. Free it with FreeStorageSetCopy.
ArcStorageSet* CopyStorageSet(const ArcStorageSet* src, ArcConnectFlags1 clear);
// Frees a copy made by CopyStorageSet, its node passwords wiped first. Null is allowed.
void FreeStorageSetCopy(ArcStorageSet* copy);

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_STORAGE_INTERNAL_H_
