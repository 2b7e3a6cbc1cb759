// Codecs of applications, application groups with their fields and applications, the
// user's permissions on both, and lists of groups.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_chain.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;

namespace {

// A node points at its group instead of embedding it, so the element goes through Optional, which
// also deals with a null appl_grp. The row lists in doc.cc embed their row and call its codec
// directly.
int ListElement(ArcXDR* xdrs, ArcApplGroupList* objp) {
  return vek::xdr::Optional<ArcXDR_ArcApplGroup>(xdrs, &objp->appl_grp);
}

}  // namespace

// The view text is a separate allocation behind a pointer, limited to ARC_PARMS_MAX, unlike the
// names in the enclosing record that go through Text.
int ArcXDR_ArcIdAppl(ArcXDR* xdrs, ArcIdAppl* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && ArcXDR_string(xdrs, &objp->view, ARC_PARMS_MAX);
}

int ArcXDR_ArcAppl(ArcXDR* xdrs, ArcAppl* objp) {
  // The order of these calls is the order on the wire, and the first failure stops the rest, so a
  // field moved here no longer matches what a peer sends. The alias has no type letter of its own
  // on the wire; the fixed 'S' makes both sides treat it as a string.
  if (!ArcXDR_ArcAid(xdrs, &objp->aid) || !Text(xdrs, objp->name) || !Text(xdrs, objp->desc) ||
      !ArcXDR_ArcField(xdrs, &objp->alias, 'S') || !ArcXDR_ArcDocType(xdrs, &objp->doc_type) ||
      !ArcXDR_ArcCompressType(xdrs, &objp->doc_comp_type) ||
      !ArcXDR_ArcCompressType(xdrs, &objp->res_comp_type) ||
      !ArcXDR_ArcIndexType(xdrs, &objp->idx_type) || !ArcXDR_u_long(xdrs, &objp->comp_obj_size) ||
      !ArcXDR_ArcPid(xdrs, &objp->pid) || !ArcXDR_string(xdrs, &objp->fixed_view, ARC_PARMS_MAX) ||
      !ArcXDR_string(xdrs, &objp->indexer, ARC_PARMS_MAX) ||
      !ArcXDR_string(xdrs, &objp->preprocessor, ARC_PARMS_MAX) ||
      !ArcXDR_ArcIdAppl(xdrs, &objp->id_info)) {
    return 0;
  }
  // Where level 7100 does not apply, the record ends here and still succeeds. A decode then leaves
  // upd_userid and upd_date as the caller had them.
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

int ArcXDR_ArcIdApplGroup(ArcXDR* xdrs, ArcIdApplGroup* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && ArcXDR_ArcApplGroupIdPerms(xdrs, &objp->id_perms) &&
         ArcXDR_ArcDataPerms(xdrs, &objp->doc_perms) &&
         ArcXDR_ArcDataPerms(xdrs, &objp->annot_perms) &&
         ArcXDR_string(xdrs, &objp->q_restrict, ARC_PARMS_MAX);
}

// The decoded flds and flds_num also drive the codecs in doc.cc: a row's values carry no type
// letters, so they are read by walking this array. With fields of types 'S' and 'I', each row's
// values are a string followed by a long. Rows must therefore be decoded and freed with the same
// group set on the stream.
int ArcXDR_ArcApplGroup(ArcXDR* xdrs, ArcApplGroup* objp) {
  if (!ArcXDR_ArcAgid(xdrs, &objp->agid) || !Text(xdrs, objp->name) || !Text(xdrs, objp->desc) ||
      !Text(xdrs, objp->agid_name) || !ArcXDR_ArcApplGroupType(xdrs, &objp->type) ||
      !ArcXDR_ArcApplGroupDBSeg(xdrs, &objp->db_seg) || !ArcXDR_u_long(xdrs, &objp->seg_rows) ||
      !ArcXDR_ArcAnnType(xdrs, &objp->ann_type) || !ArcXDR_ArcSid(xdrs, &objp->sid) ||
      !ArcXDR_ArcExpireType(xdrs, &objp->exp_type) || !ArcXDR_u_long(xdrs, &objp->exp_date) ||
      !ArcXDR_long(xdrs, &objp->mgrt_date) || !ArcXDR_long(xdrs, &objp->reimport_exp_date) ||
      !ArcXDR_long(xdrs, &objp->sm_cache_exp_doc) || !ArcXDR_long(xdrs, &objp->sm_cache_mgrt) ||
      !ArcXDR_ArcApplGroupLog(xdrs, &objp->log) || !ArcXDR_u_long(xdrs, &objp->obj_size) ||
      !ArcXDR_int(xdrs, &objp->partial) ||
      !vek::xdr::Array<ArcXDR_ArcFieldFixedInfo>(xdrs, &objp->flds, &objp->flds_num,
                                                 ARC_MAX_ARRAY) ||
      !vek::xdr::Array<ArcXDR_ArcAppl>(xdrs, &objp->appls, &objp->appl_num, ARC_MAX_ARRAY) ||
      !ArcXDR_ArcIdApplGroup(xdrs, &objp->id_info)) {
    return 0;
  }
  // Groups also travel back to back inside a folder, with nothing marking where one ends. Both
  // sides must agree on the level, or the next group would be read from the wrong place.
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date) &&
         ArcXDR_ArcDateType(xdrs, &objp->last_doc_date) && Text(xdrs, objp->migr_srvr_str);
}

int ArcXDR_ArcApplGroupList(ArcXDR* xdrs, ArcApplGroupList* objp) {
  return vek::records::Chain<ArcApplGroupList, ListElement>(xdrs, objp);
}
