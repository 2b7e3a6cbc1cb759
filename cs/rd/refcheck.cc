// The reference checks that folder, group and named-query deletes ask before they delete.
// Report distribution is not installed: no definition refers to anything.
#include "arccsrd.h"

ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer*, ArcFid) { return ARCCS_OKAY; }

ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer*, ArcAgid) { return ARCCS_OKAY; }

ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer*, ArcId, ArcFid, const char*) {
  return ARCCS_OKAY;
}
