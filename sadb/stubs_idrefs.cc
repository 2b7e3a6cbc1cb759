// What removing a user or group takes with it from folders, application groups,
// applications, notes and named queries, and the permission entries of folders and groups
// that user and group lists filter by: the local archive's answers while it keeps none of
// these rows (nothing matches). Each call is traced like the bracket's entries.
#include <string>

#include "arcdb.h"
#include "sadb_rows.h"

namespace {

ArcCS Traced(const std::string& what, ArcCS rc) {
  vek::sadb::testing::NoteAdminCall(what);
  return rc;
}

}  // namespace

ArcCS ArcDB_FolderIdDelete(ArcServer*, ArcFid fid, ArcId id) {
  return Traced("ArcDB_FolderIdDelete " + std::to_string(fid) + " " + std::to_string(id),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_FolderIdFldsDelete(ArcServer*, ArcFid fid, ArcId id) {
  return Traced("ArcDB_FolderIdFldsDelete " + std::to_string(fid) + " " + std::to_string(id),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_ApplGroupIdDelete(ArcServer*, ArcAgid agid, ArcId id) {
  return Traced("ArcDB_ApplGroupIdDelete " + std::to_string(agid) + " " + std::to_string(id),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_ApplIdDelete(ArcServer*, ArcAgid agid, ArcAid aid, ArcId id) {
  return Traced("ArcDB_ApplIdDelete " + std::to_string(agid) + " " + std::to_string(aid) + " " +
                    std::to_string(id),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_NamedQueryDelete(ArcServer*, ArcId ugid, ArcFid fid, const char*) {
  return Traced("ArcDB_NamedQueryDelete " + std::to_string(ugid) + " " + std::to_string(fid),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_AnnDelete(ArcServer*, ArcApplGroup*, int32_t, char**, ArcDoc*, ArcAnn*, const char*,
                      ArcId id, ArcDateType) {
  return Traced("ArcDB_AnnDelete " + std::to_string(id), ARCCS_NOT_EXIST);
}

ArcCS ArcDB_FolderIdGetInfo(ArcServer*, ArcFid fid, const char*, ArcId ugid, ArcIdFolder*) {
  return Traced("ArcDB_FolderIdGetInfo " + std::to_string(fid) + " " + std::to_string(ugid),
                ARCCS_NOT_EXIST);
}

ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer*, ArcAgid agid, const char*, ArcId ugid, int32_t,
                               ArcIdApplGroup*) {
  return Traced("ArcDB_ApplGroupIdGetInfo " + std::to_string(agid) + " " + std::to_string(ugid),
                ARCCS_NOT_EXIST);
}
