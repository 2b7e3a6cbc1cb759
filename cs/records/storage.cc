// Codecs of loads, storage nodes and storage sets, and of the storage-manager mask.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;
using vek::records::Width;

// Goes through a full 32-bit word, so the wire form is the same whatever the width of ArcSMMask,
// and the mask changes only after a successful decode.
int ArcXDR_ArcSMMask(ArcXDR* xdrs, ArcSMMask* objp) {
  uint32_t word = xdrs->x_op == ARCXDR_OP_ENCODE ? *objp : 0;
  if (!ArcXDR_u_long(xdrs, &word)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) *objp = static_cast<ArcSMMask>(word);
  return 1;
}

// Tests no level itself; the dates change width through ArcXDR_ArcDateType, 64 bits at level 2210
// and 32 below it.
int ArcXDR_ArcLoad(ArcXDR* xdrs, ArcLoad* objp) {
  return ArcXDR_ArcAgid(xdrs, &objp->agid) && ArcXDR_ArcNid(xdrs, &objp->pri_nid) &&
         ArcXDR_ArcNid(xdrs, &objp->sec_nid) && Text(xdrs, objp->name) &&
         ArcXDR_ArcDateType(xdrs, &objp->start) && ArcXDR_ArcDateType(xdrs, &objp->stop) &&
         ArcXDR_ArcDateType(xdrs, &objp->exp_date);
}

int ArcXDR_ArcStorageNode(ArcXDR* xdrs, ArcStorageNode* objp) {
  // One width serves logon and password alike: 129 at level 7100, 21 below it.
  const uint32_t account = Width(xdrs, 129, 21);
  if (!ArcXDR_ArcNid(xdrs, &objp->nid) || !Text(xdrs, objp->name) || !Text(xdrs, objp->desc) ||
      !Text(xdrs, objp->logon, account) || !Text(xdrs, objp->passwd, account) ||
      !Text(xdrs, objp->hostname) || !ArcXDR_ArcNodeStatus(xdrs, &objp->status) ||
      !ArcXDR_ArcNid(xdrs, &objp->sec_nid)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

// The nodes are coded in full before the set's own stamp, so at level 7100 each node's user id and
// date come first, and the set's follow the last node.
int ArcXDR_ArcStorageSet(ArcXDR* xdrs, ArcStorageSet* objp) {
  if (!ArcXDR_ArcSid(xdrs, &objp->sid) || !Text(xdrs, objp->name) || !Text(xdrs, objp->desc) ||
      !ArcXDR_ArcStorageLoadType(xdrs, &objp->type) ||
      !vek::xdr::Array<ArcXDR_ArcStorageNode>(xdrs, &objp->nodes, &objp->node_num, ARC_MAX_ARRAY)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}
