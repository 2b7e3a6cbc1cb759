// The entries of the storage set and node rows in memory (rows_admin.cc) that the database's
// own entries hand over to while the tests' seam has the database answer from memory
// (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_STORAGE_H_
#define VEK_SADB_MEMORY_STORAGE_H_

#include "arcdb.h"

namespace vek::sadb::memory {

ArcCS StorageSetQuery(ArcServer* server, ArcStorageSet* sset);
ArcCS StorageSetQueryNext(ArcServer* server, ArcStorageSet* sset);
ArcCS StorageSetGetInfo(ArcServer* server, ArcSid sid, ArcStorageSet* sset);
ArcCS StorageSetAdd(ArcServer* server, ArcStorageSet* sset);
ArcCS StorageSetUpdate(ArcServer* server, ArcStorageSet* sset);
ArcCS StorageSetDelete(ArcServer* server, ArcSid sid);
ArcCS StorageNodeAdd(ArcServer* server, ArcSid sid, ArcStorageNode* snode);
ArcCS StorageNodeUpdate(ArcServer* server, ArcSid sid, ArcStorageNode* snode);
ArcCS StorageNodeDelete(ArcServer* server, ArcSid sid, ArcNid nid);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_STORAGE_H_
