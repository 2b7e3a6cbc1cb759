// Codec of the typed inserts of an audit message: text inserts travel as strings, every
// other value as its formatted text.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_internal.h"

int ArcXDR_ArcMsgField(ArcXDR* xdrs, ArcMsgField* objp) {
  if (!ArcXDR_ArcFieldType(xdrs, &objp->type)) return 0;
  if (objp->type == 'S') return ArcXDR_string(xdrs, &objp->str, ARCXDR_NO_MAX);
  return vek::records::Text(xdrs, objp->not_str);
}
