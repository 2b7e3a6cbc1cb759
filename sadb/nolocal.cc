// The kinds a local archive does not keep: loads, printers and report distribution. Each
// operation answers its fixed code and reads or changes nothing (while the tests' seam answers
// from memory, the printer entries hand over to its rows).
#include "arcdb.h"
#include "frame.h"
#include "memory_admin.h"
#include "memory_segmaint.h"

ArcCS ArcDB_LoadAdd(ArcServer*, ArcLoad*) { return ARCCS_OKAY; }
ArcCS ArcDB_LoadDelete(ArcServer*, int32_t, ArcLoad*) { return ARCCS_OKAY; }
ArcCS ArcDB_LoadQuery(ArcServer* server, ArcAgid agid, ArcDateType exp_date, ArcLoad* load) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::LoadQuery(server, agid, exp_date, load);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_LoadQueryNext(ArcServer* server, ArcLoad* load) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::LoadQueryNext(server, load);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterAdd(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterAdd(server, prt);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterUpdate(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterUpdate(server, prt);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterDelete(ArcServer* server, ArcPid pid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterDelete(server, pid);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterQuery(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterQuery(server, prt);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterQueryNext(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterQueryNext(server, prt);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterIdAdd(ArcServer* server, ArcPrinter* prt, ArcId id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdAdd(server, prt, id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterIdDelete(ArcServer* server, ArcPrinter* prt, ArcId id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdDelete(server, prt, id);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterIdQuery(ArcServer* server, ArcPrinter* prt, const char* ids, ArcId* id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterIdQuery(server, prt, ids, id);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterIdQueryNext(ArcServer* server, ArcId* id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdQueryNext(server, id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterOptionsAdd(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterOptionsAdd(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsUpdate(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterOptionsDelete(ArcServer* server, ArcId id, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsDelete(server, id, opts);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterOptionsQuery(ArcServer* server, const char* ids, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsQuery(server, ids, opts);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsQueryNext(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ApplDeletePrinter(ArcServer* server, ArcPid pid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ApplDeletePrinter(server, pid);
  return ARCCS_NOT_EXIST;
}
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
