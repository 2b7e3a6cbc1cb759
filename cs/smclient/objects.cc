// The object operations of a local server's storage manager while its stores are not
// started: nothing is stored or read. The append finds no open object (ARCCS_NOT_EXIST), so
// that an add stores a new object instead; every other operation fails.
#include "arccssm.h"

ArcCS ArcCSSM_DocGet(ArcServer*, ArcApplGroup*, ArcAppl*, ArcStorageNode*, ArcDoc*, ArcDocType,
                     ArcCompressType, ArcResHandle*, ArcSMMask*, ArcSMDataRetrieveFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_ResGet(ArcServer*, ArcApplGroup*, ArcStorageNode*, ArcCompressType, ArcResHandle*,
                     ArcSMMask*, ArcSMDataRetrieveFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_ObjectAppend(ArcServer*, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*,
                           ArcDocHandle*, ArcDateType, ArcCompressType, ArcCompressType,
                           ArcSMDataSupplyFunc) {
  return ARCCS_NOT_EXIST;
}
ArcCS ArcCSSM_ObjectStore(ArcServer*, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*, ArcSMMask*,
                          const char*, ArcCompressType, ArcCompressType, ArcDateType, uint32_t*,
                          ArcSMDataSupplyFunc) {
  return ARCCS_FAILED;
}
ArcCS ArcCSSM_ObjectRetrieve(ArcServer*, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*,
                             ArcSMMask*, const char*, const char*, uint32_t, uint32_t,
                             ArcSMDataRetrieveFunc) {
  return ARCCS_FAILED;
}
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
