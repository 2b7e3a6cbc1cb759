// What removing a user or group takes with it from the notes: the local archive's answer
// while it keeps no note rows (nothing matches). The call is traced like the bracket's
// entries; the folder and group entries the removal also calls are the organisation rows'.
#include <string>

#include "arcdb.h"
#include "sadb_rows.h"

namespace {

ArcCS Traced(const std::string& what, ArcCS rc) {
  vek::sadb::testing::NoteAdminCall(what);
  return rc;
}

}  // namespace

ArcCS ArcDB_AnnDelete(ArcServer*, ArcApplGroup*, int32_t, char**, ArcDoc*, ArcAnn*, const char*,
                      ArcId id, ArcDateType) {
  return Traced("ArcDB_AnnDelete " + std::to_string(id), ARCCS_NOT_EXIST);
}
