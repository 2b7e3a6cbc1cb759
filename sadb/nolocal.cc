// The kinds a local archive does not keep: loads, printers and report distribution. Each
// operation answers its fixed code and reads or changes nothing.
#include "arcdb.h"

ArcCS ArcDB_LoadAdd(ArcServer*, ArcLoad*) { return ARCCS_OKAY; }
ArcCS ArcDB_LoadDelete(ArcServer*, int32_t, ArcLoad*) { return ARCCS_OKAY; }
ArcCS ArcDB_LoadQuery(ArcServer*, ArcAgid, ArcDateType, ArcLoad*) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_LoadQueryNext(ArcServer*, ArcLoad*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterAdd(ArcServer*, ArcPrinter*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterUpdate(ArcServer*, ArcPrinter*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterDelete(ArcServer*, ArcPid) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_PrinterQuery(ArcServer*, ArcPrinter*) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_PrinterQueryNext(ArcServer*, ArcPrinter*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterIdAdd(ArcServer*, ArcPrinter*, ArcId) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterIdDelete(ArcServer*, ArcPrinter*, ArcId) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_PrinterIdQuery(ArcServer*, ArcPrinter*, const char*, ArcId*) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_PrinterIdQueryNext(ArcServer*, ArcId*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterOptionsAdd(ArcServer*, ArcPrinterOptions*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer*, ArcPrinterOptions*) { return ARCCS_FAILED; }
ArcCS ArcDB_PrinterOptionsDelete(ArcServer*, ArcId, ArcPrinterOptions*) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_PrinterOptionsQuery(ArcServer*, const char*, ArcPrinterOptions*) {
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer*, ArcPrinterOptions*) { return ARCCS_FAILED; }
ArcCS ArcDB_ApplDeletePrinter(ArcServer*, ArcPid) { return ARCCS_NOT_EXIST; }
ArcCS ArcDB_BannerAdd(ArcServer*, ArcRDBanner*) { return ARCCS_FAILED; }
ArcCS ArcDB_BannerUpdate(ArcServer*, ArcRDBanner*) { return ARCCS_FAILED; }
ArcCS ArcDB_BannerDelete(ArcServer*, ArcBanId) { return ARCCS_FAILED; }
ArcCS ArcDB_BannerQuery(ArcServer*, ArcBanId, ArcBundId, ArcRDBanner*) { return ARCCS_FAILED; }
ArcCS ArcDB_BannerQueryNext(ArcServer*, ArcRDBanner*) { return ARCCS_FAILED; }
ArcCS ArcDB_BannerMappingAdd(ArcServer*, ArcIdLong, ArcBanId) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportAdd(ArcServer*, ArcRDReport*) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportUpdate(ArcServer*, ArcRDReport*) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportDelete(ArcServer*, ArcReptId) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportQuery(ArcServer*, ArcReptId, ArcBundId, ArcRDReport*) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportQueryNext(ArcServer*, ArcRDReport*) { return ARCCS_FAILED; }
ArcCS ArcDB_ReportMappingAdd(ArcServer*, ArcIdLong, ArcReptId) { return ARCCS_FAILED; }
ArcCS ArcDB_SQLTblAdd(ArcServer*, ArcReptId, const char*) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleAdd(ArcServer*, ArcRDBundle*) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleUpdate(ArcServer*, ArcRDBundle*) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleDelete(ArcServer*, ArcBundId) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleQuery(ArcServer*, ArcBundId, ArcDistId, ArcRDBundle*) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleQueryNext(ArcServer*, ArcRDBundle*) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleRefAdd(ArcServer*, ArcIdLong, ArcBundId, int32_t) { return ARCCS_FAILED; }
ArcCS ArcDB_BundleRefDelete(ArcServer*, ArcBundId) { return ARCCS_FAILED; }
ArcCS ArcDB_ScheduleAdd(ArcServer*, ArcRDSchedule*) { return ARCCS_FAILED; }
ArcCS ArcDB_ScheduleUpdate(ArcServer*, ArcRDSchedule*) { return ARCCS_FAILED; }
ArcCS ArcDB_ScheduleDelete(ArcServer*, ArcSchedId) { return ARCCS_FAILED; }
ArcCS ArcDB_ScheduleQuery(ArcServer*, ArcSchedId, ArcDistId, ArcRDSchedule*) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_ScheduleQueryNext(ArcServer*, ArcRDSchedule*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistributionAdd(ArcServer*, ArcRDDist*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistributionUpdate(ArcServer*, ArcRDDist*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistributionDelete(ArcServer*, ArcDistId) { return ARCCS_FAILED; }
ArcCS ArcDB_DistributionQuery(ArcServer*, ArcDistId, ArcRDDist*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistributionQueryNext(ArcServer*, ArcRDDist*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistrQueueQuery(ArcServer*, ArcIdLong, ArcDistId, ArcSchedId*, ArcRDOperation*) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistrRecipientMapAdd(ArcServer*, ArcRDDist*) { return ARCCS_FAILED; }
ArcCS ArcDB_DistrRecipientMapDelete(ArcServer*, ArcDistId, ArcIdLong) { return ARCCS_FAILED; }
ArcCS ArcDB_RDSystemGetInfo(ArcServer*, ArcRDSystemOptions*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDSystemUpdate(ArcServer*, ArcRDSystemOptions*) { return ARCCS_FAILED; }
ArcCS ArcDB_GetNextRDId(ArcServer*, ArcIdLong*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDLoadAdd(ArcServer*, ArcIdLong, ArcDateType, ArcAgid, const char*) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDLoadDelete(ArcServer*, const char*, ArcDateType) { return ARCCS_FAILED; }
ArcCS ArcDB_RDLoadQuery(ArcServer*, ArcAgid, ArcDateType, ArcRDLoadInfo*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDLoadQueryNext(ArcServer*, ArcRDLoadInfo*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDExecuteTblAdd(ArcServer*, ArcDistId, ArcSchedId, ArcDateType, int32_t,
                            ArcRDOperation) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDExecuteTblUpdate(ArcServer*, ArcDistId, ArcSchedId, ArcDateType, int32_t,
                               ArcRDOperation) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDExecuteTblQuery(ArcServer*, ArcDateType, ArcRDSchedInfo*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDExecuteTblQueryNext(ArcServer*, ArcRDSchedInfo*) { return ARCCS_FAILED; }
ArcCS ArcDB_RDExecuteTblDelete(ArcServer*, ArcDistId) { return ARCCS_FAILED; }
ArcCS ArcDB_RDUserGroupDeleteAll(ArcServer*, ArcId) { return ARCCS_FAILED; }
ArcCS ArcDB_RDCheck_IsUsedInReportDef(ArcServer*, ArcFid, ArcAgid, const char*) {
  return ARCCS_FAILED;
}
ArcCS ArcDB_GetRecipInfoByDistributionID(ArcServer*, ArcDistId) { return ARCCS_OKAY; }
