// Codecs of folders: the user's permissions, the folder fields, the application groups the
// folder searches, and one field map per group, each map an array as long as the fields.
#include <cstdint>
#include <cstdlib>

#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_internal.h"
#include "records_repeat.h"

using vek::records::Text;
using vek::records::Travels;

namespace {

[[nodiscard]] int UpdateStamp(ArcXDR* xdrs, ArcFolder* objp) {
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

// One map per application group, each with the count word flds_num.
[[nodiscard]] int FieldMaps(ArcXDR* xdrs, ArcFolder* objp) {
  const uint32_t groups = objp->appl_grp_num;
  if (objp->appl_flds == nullptr) {
    switch (xdrs->x_op) {
      case ARCXDR_OP_DECODE:
        if (groups == 0) return 1;
        objp->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(groups, sizeof(ArcFolAgFld*)));
        if (objp->appl_flds == nullptr) return 0;
        break;
      case ARCXDR_OP_ENCODE:
        // Without its maps the folder's wire would be unreadable to the peer.
        return groups == 0;
      case ARCXDR_OP_FREE:
        return 1;
    }
  }
  int ok = 1;
  for (uint32_t g = 0; g < groups && ok; ++g) {
    ok = vek::records::RepeatedCount<ArcXDR_ArcFolAgFld>(xdrs, &objp->appl_flds[g], objp->flds_num);
  }
  if (xdrs->x_op == ARCXDR_OP_FREE) {
    std::free(objp->appl_flds);
    objp->appl_flds = nullptr;
  }
  return ok;
}

}  // namespace

int ArcXDR_ArcIdFolder(ArcXDR* xdrs, ArcIdFolder* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && ArcXDR_ArcFolderIdPerms(xdrs, &objp->id_perms) &&
         ArcXDR_long(xdrs, &objp->hits);
}

int ArcXDR_ArcFolAgFld(ArcXDR* xdrs, ArcFolAgFld* objp) {
  return ArcXDR_ArcIndex(xdrs, &(*objp)[0]) && ArcXDR_ArcIndex(xdrs, &(*objp)[1]);
}

int ArcXDR_ArcFolder(ArcXDR* xdrs, ArcFolder* objp) {
  return ArcXDR_ArcFid(xdrs, &objp->fid) && Text(xdrs, objp->name) && Text(xdrs, objp->desc) &&
         ArcXDR_ArcSearchType(xdrs, &objp->search_type) &&
         ArcXDR_ArcIdFolder(xdrs, &objp->id_info) &&
         vek::xdr::Array<ArcXDR_ArcFieldInfo>(xdrs, &objp->flds, &objp->flds_num, ARC_MAX_ARRAY) &&
         vek::xdr::Array<ArcXDR_ArcApplGroup>(xdrs, &objp->appl_grps, &objp->appl_grp_num,
                                              ARC_MAX_ARRAY) &&
         FieldMaps(xdrs, objp) && UpdateStamp(xdrs, objp);
}

int ArcXDR_ArcFolderPartial(ArcXDR* xdrs, ArcFolder* objp) {
  return ArcXDR_ArcFid(xdrs, &objp->fid) && Text(xdrs, objp->name) && Text(xdrs, objp->desc) &&
         ArcXDR_ArcIdFolder(xdrs, &objp->id_info) && UpdateStamp(xdrs, objp);
}
