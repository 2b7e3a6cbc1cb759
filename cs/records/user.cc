// Codecs of users, groups, permission entries, printers and print-option sets. The records
// hold the long forms of user ids, group names and queues; older peers get the short ones.
#include <cstdint>

#include "arcrecs.h"
#include "arcxdr.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;
using vek::records::Width;

// Codes the fields in wire order: each || stops at the first failure, and reordering the calls
// would change the format for every peer. The record grows in two steps, at level 2210 and at
// 7100, and the second is reached only through the first.
int ArcXDR_ArcUser(ArcXDR* xdrs, ArcUser* objp) {
  const uint32_t id_width = Width(xdrs, 129, 21);
  if (!ArcXDR_ArcId(xdrs, &objp->uid) || !Text(xdrs, objp->userid, id_width) ||
      !Text(xdrs, objp->passwd, id_width) || !Text(xdrs, objp->desc) || !Text(xdrs, objp->name) ||
      !Text(xdrs, objp->acct_info) || !Text(xdrs, objp->company) || !Text(xdrs, objp->title) ||
      !Text(xdrs, objp->addr1) || !Text(xdrs, objp->addr2) || !Text(xdrs, objp->addr3) ||
      !Text(xdrs, objp->addr4) || !Text(xdrs, objp->dept) || !Text(xdrs, objp->building) ||
      !Text(xdrs, objp->room) || !Text(xdrs, objp->phone) || !Text(xdrs, objp->fax) ||
      !Text(xdrs, objp->cover_page) || !ArcXDR_ArcPid(xdrs, &objp->pid) ||
      !ArcXDR_ArcUsrAdmin(xdrs, &objp->admin) || !ArcXDR_ArcDateType(xdrs, &objp->last_pw_chng)) {
    return 0;
  }
  // Below 2210 the record ends here, whatever level 7100 says.
  if (!Travels(xdrs, ARCXDR_LEVEL_2210)) return 1;
  // The level test above has already passed, so time_out goes in the 64-bit form here, while
  // last_pw_chng before it may still be the one-word form.
  if (!ArcXDR_ArcDateType(xdrs, &objp->time_out) ||
      !ArcXDR_ArcUsrGrpIdPerms(xdrs, &objp->id_perms)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->email) && Text(xdrs, objp->upd_userid) &&
         ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

// The update stamp depends on level 7100 alone here, without the 2210 step that ArcXDR_ArcUser
// has.
int ArcXDR_ArcGroup(ArcXDR* xdrs, ArcGroup* objp) {
  if (!ArcXDR_ArcId(xdrs, &objp->gid) || !ArcXDR_ArcId(xdrs, &objp->id) ||
      !Text(xdrs, objp->name, Width(xdrs, 129, 21)) || !Text(xdrs, objp->desc)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

// Tests no level: the perms go to every peer, whereas ArcXDR_ArcUser sends its id_perms only when
// level 2210 is there.
int ArcXDR_ArcUsrGrpId(ArcXDR* xdrs, ArcUsrGrpId* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && ArcXDR_ArcId(xdrs, &objp->owner_id) &&
         ArcXDR_ArcUsrGrpIdPerms(xdrs, &objp->perms);
}

// The queue is the one text with a level-dependent width, 61 at 7100 and 17 below it; the same
// level decides whether the update stamp follows.
int ArcXDR_ArcPrinter(ArcXDR* xdrs, ArcPrinter* objp) {
  if (!ArcXDR_ArcPid(xdrs, &objp->pid) || !Text(xdrs, objp->name) || !Text(xdrs, objp->desc) ||
      !Text(xdrs, objp->queue, Width(xdrs, 61, 17)) || !ArcXDR_ArcPrinterType(xdrs, &objp->type)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

// The buf text goes to ArcXDR_string with a limit of 32701, unlike the security-id text, which is
// coded with ARCXDR_NO_MAX.
int ArcXDR_ArcPrinterOptions(ArcXDR* xdrs, ArcPrinterOptions* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && Text(xdrs, objp->name) &&
         ArcXDR_ArcPrinterType(xdrs, &objp->type) && ArcXDR_string(xdrs, &objp->buf, 32701);
}
