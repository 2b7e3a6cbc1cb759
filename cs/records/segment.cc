// Codecs of segment tables and of the conditions a document query carries besides its SQL:
// the segment-table range, text searches and the annotation filter.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_chain.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;

namespace {

[[nodiscard]] int DBSegAsIs(ArcXDR* xdrs, ArcDBSeg* objp) {
  return Text(xdrs, objp->table_name) && ArcXDR_ArcFieldType(xdrs, &objp->type) &&
         ArcXDR_ArcOps(xdrs, &objp->op) && ArcXDR_ArcField(xdrs, &objp->val[0], objp->type) &&
         ArcXDR_ArcField(xdrs, &objp->val[1], objp->type);
}

int TextSearchElement(ArcXDR* xdrs, ArcTextSearch* objp) {
  return ArcXDR_ArcIndex(xdrs, &objp->appl_grp_fld) &&
         ArcXDR_string(xdrs, &objp->str, ARCXDR_NO_MAX);
}

}  // namespace

int ArcXDR_ArcSegment(ArcXDR* xdrs, ArcSegment* objp) {
  return ArcXDR_ArcAgid(xdrs, &objp->agid) && Text(xdrs, objp->table_name) &&
         ArcXDR_ArcDateType(xdrs, &objp->start_date) &&
         ArcXDR_ArcDateType(xdrs, &objp->stop_date) && ArcXDR_ArcDateType(xdrs, &objp->post_date) &&
         ArcXDR_ArcDateType(xdrs, &objp->closed_date) &&
         ArcXDR_ArcDateType(xdrs, &objp->reimported_date) &&
         ArcXDR_ArcDateType(xdrs, &objp->last_update) &&
         ArcXDR_ArcDateType(xdrs, &objp->last_backup) &&
         ArcXDR_ArcDateType(xdrs, &objp->last_stats) && ArcXDR_ArcSegMask(xdrs, &objp->mask) &&
         ArcXDR_u_long(xdrs, &objp->ins_rows) && ArcXDR_u_long(xdrs, &objp->upd_rows) &&
         ArcXDR_u_long(xdrs, &objp->del_rows) && ArcXDR_u_long(xdrs, &objp->mod_rows) &&
         ArcXDR_u_long(xdrs, &objp->max_rows);
}

int ArcXDR_ArcDBSeg(ArcXDR* xdrs, ArcDBSeg* objp) {
  if (xdrs->x_op != ARCXDR_OP_ENCODE || objp->type != 'B' || Travels(xdrs, ARCXDR_LEVEL_2210)) {
    return DBSegAsIs(xdrs, objp);
  }
  // Servers before 64-bit dates know no 64-bit segment field: the range goes as a 32-bit
  // one, and the caller keeps the condition in the form that was sent.
  ArcDBSeg narrow = *objp;
  narrow.type = 'I';
  for (ArcField& v : narrow.val) v.i = static_cast<int32_t>(static_cast<uint64_t>(v.b));
  if (!DBSegAsIs(xdrs, &narrow)) return 0;
  *objp = narrow;
  return 1;
}

int ArcXDR_ArcTextSearch(ArcXDR* xdrs, ArcTextSearch* objp) {
  return vek::records::Chain<ArcTextSearch, TextSearchElement>(xdrs, objp);
}

int ArcXDR_ArcAnnSearch(ArcXDR* xdrs, ArcAnnSearch* objp) {
  return ArcXDR_int(xdrs, &objp->search_color) && ArcXDR_ArcAnnColor(xdrs, &objp->color) &&
         ArcXDR_string(xdrs, &objp->text, ARCXDR_NO_MAX);
}
