// The storage manager's object query, bulk and maintenance operations of a local server,
// which are not kept yet: each fails without touching its arguments.
#include "arccssm.h"

ArcCS ArcCSSM_ObjectQuery(ArcServer*, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*, ArcSMMask,
                          ArcDoc*, const char*, const char*, uint32_t, uint32_t, ArcDocLocation*,
                          char**) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_DocBulkSearch(ArcServer*, int32_t, ArcTextSearch*, ArcSMDocSearchFunc,
                            ArcSMDocSearchFoundFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_FileGet(ArcServer*, const char*, ArcSMDataRetrieveFunc) { return ARCCS_FAILED; }
ArcCS ArcCSSM_DocBulkProcess(ArcServer*, int32_t, int32_t, const char*, ArcSMDocSourceFunc,
                             ArcSMBulkResultFunc, ArcSMCompressFunc, ArcSMDataRetrieveFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_DocBulkPrint(ArcServer*, int32_t, ArcPrinter*, const char*, const char*,
                           ArcSMDocPrinterFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_Maint(ArcServer*, ArcApplGroupList*, int32_t, ArcSMMaintMask, ArcDateType, int32_t,
                    int32_t, int32_t) {
  return ARCCS_FAILED;
}
