// Codecs of annotations (with their attached image from level 2210 on) and of the named
// queries saved with a folder.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;
using vek::records::Width;

int ArcXDR_ArcAnn(ArcXDR* xdrs, ArcAnn* objp) {
  if (!ArcXDR_ArcId(xdrs, &objp->id) || !Text(xdrs, objp->userid, Width(xdrs, 129, 21)) ||
      !ArcXDR_ArcAnnMask(xdrs, &objp->type) || !ArcXDR_ArcDateType(xdrs, &objp->time_stamp) ||
      !ArcXDR_u_long(xdrs, &objp->page) || !ArcXDR_string(xdrs, &objp->text_buf, ARC_PARMS_MAX) ||
      !ArcXDR_long(xdrs, &objp->x_off) || !ArcXDR_long(xdrs, &objp->y_off) ||
      !ArcXDR_opaque(xdrs, objp->reserved, sizeof objp->reserved)) {
    return 0;
  }
  // The document's table and expiry came with 7100, but only inside the 2210 part.
  if (!Travels(xdrs, ARCXDR_LEVEL_2210)) return 1;
  if (!ArcXDR_DATA(xdrs, &objp->image_buf, &objp->image_buf_size)) return 0;
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->table_name) && ArcXDR_ArcDateType(xdrs, &objp->doc_exp_date);
}

int ArcXDR_ArcNamedQuery(ArcXDR* xdrs, ArcNamedQuery* objp) {
  return ArcXDR_ArcId(xdrs, &objp->id) && ArcXDR_ArcFid(xdrs, &objp->fid) &&
         Text(xdrs, objp->name) && ArcXDR_string(xdrs, &objp->buf, ARC_PARMS_MAX);
}
