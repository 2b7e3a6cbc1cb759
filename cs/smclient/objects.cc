// The storage manager's bulk text search and server print of a local server, which are not
// kept yet: each fails without touching its arguments.
#include "arccssm.h"

ArcCS ArcCSSM_DocBulkSearch(ArcServer*, int32_t, ArcTextSearch*, ArcSMDocSearchFunc,
                            ArcSMDocSearchFoundFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_DocBulkPrint(ArcServer*, int32_t, ArcPrinter*, const char*, const char*,
                           ArcSMDocPrinterFunc) {
  return ARCCS_FAILED;
}
