// The folder entries of the rows in memory (rows_folders.cc) that the database's own entries
// hand over to while the tests' seam has the database answer from memory (AnsweringFromMemory
// in frame.h).
#ifndef VEK_SADB_MEMORY_FOLDERS_H_
#define VEK_SADB_MEMORY_FOLDERS_H_

#include "arcdb_folders.h"

namespace vek::sadb::memory {

// Declares the operations on folder rows in memory, both for the folders themselves and for the
// rows that tie a folder to an ArcId or an ArcAgid. A scan takes two entries: the query takes the
// selection and the record to fill, and its Next twin takes just the server and the record.
// Selection and position therefore have to be kept outside the arguments between calls, and a Next
// call has meaning only after its query.
ArcCS FolderQuery(ArcServer* server, const char* folderWS, const char* agWS, ArcFolder* folder);
ArcCS FolderQueryNext(ArcServer* server, ArcFolder* folder);
ArcCS FolderGetInfo(ArcServer* server, ArcFid fid, ArcId ugid, ArcFolder* folder);
ArcCS FolderAdd(ArcServer* server, ArcFolder* folder);
ArcCS FolderUpdate(ArcServer* server, ArcFolder* folder);
ArcCS FolderDelete(ArcServer* server, ArcFid fid);
ArcCS FolderIdGetInfo(ArcServer* server, ArcFid fid, const char* ugidWS, ArcId ugid,
                      ArcIdFolder* id_info);
ArcCS FolderIdQuery(ArcServer* server, ArcFid fid, ArcIdFolder* id_info);
ArcCS FolderIdQueryNext(ArcServer* server, ArcIdFolder* id_info);
ArcCS FolderIdAdd(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS FolderIdUpdate(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS FolderIdDelete(ArcServer* server, ArcFid fid, ArcId id);
ArcCS FolderIdFldsAdd(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS FolderIdFldsUpdate(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS FolderIdFldsDelete(ArcServer* server, ArcFid fid, ArcId id);
ArcCS FolderApplGroupAdd(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid, ArcFolAgFld* flds,
                         ArcIndex numFlds);
ArcCS FolderApplGroupDelete(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid);
ArcCS FolderApplGroupUpdate(ArcServer* server, ArcAgid agid, ArcFid fid, ArcFolAgFld* flds,
                            ArcIndex numFlds);
// Takes fid before agid and the count before the array, the reverse of FolderApplGroupAdd and
// FolderApplGroupUpdate, so arguments cannot be carried over in the same order.
ArcCS FolderApplGroupFields(ArcServer* server, ArcFid fid, ArcAgid agid, ArcIndex fldsNum,
                            ArcFolAgFld* flds);
ArcCS FolderApplQuery(ArcServer* server, ArcFid fid, ArcAgid agid, ArcAid* aid);
ArcCS FolderApplQueryNext(ArcServer* server, ArcAid* aid);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_FOLDERS_H_
