// Codecs of the logon records and of the server record that precedes every request.
#include <cstdint>

#include "arcrecs.h"
#include "arcxdr.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;
using vek::records::Width;

int ArcXDR_ArcOSInfo(ArcXDR* xdrs, ArcOSInfo* objp) {
  return ArcXDR_ArcOS(xdrs, &objp->os) && ArcXDR_u_long(xdrs, &objp->cp);
}

int ArcXDR_ArcSecId(ArcXDR* xdrs, ArcSecId* objp) {
  return ArcXDR_ArcId(xdrs, &objp->uid) && ArcXDR_string(xdrs, &objp->ids, ARCXDR_NO_MAX) &&
         ArcXDR_ArcUsrAdmin(xdrs, &objp->admin) && ArcXDR_ArcDateType(xdrs, &objp->last_used);
}

// The server record has carried the last-used time as one word since before 64-bit dates,
// and every server still reads it that way.
int ArcXDR_ArcSecIdOld(ArcXDR* xdrs, ArcSecId* objp) {
  return ArcXDR_ArcId(xdrs, &objp->uid) && ArcXDR_string(xdrs, &objp->ids, ARCXDR_NO_MAX) &&
         ArcXDR_ArcUsrAdmin(xdrs, &objp->admin) && vek::records::DateWord(xdrs, &objp->last_used);
}

int ArcXDR_ArcSystem(ArcXDR* xdrs, ArcSystem* objp) {
  if (!ArcXDR_long(xdrs, &objp->passwd_exp) || !ArcXDR_u_short(xdrs, &objp->passwd_min_len) ||
      !ArcXDR_ArcDateType(xdrs, &objp->time_out) ||
      !ArcXDR_ArcMsgLogMask(xdrs, &objp->syslog_mask) ||
      !ArcXDR_ArcMsgLogMask(xdrs, &objp->exitlog_mask) ||
      !ArcXDR_ArcSystemMask(xdrs, &objp->sys_mask)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_7100)) return 1;
  return Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

int ArcXDR_ArcMsgInfo(ArcXDR* xdrs, ArcMsgInfo* objp) {
  // Older servers hold 20 bytes of a user id: the longer id is sent cut on a character
  // boundary, without touching the record.
  const uint32_t max = Width(xdrs, sizeof objp->userid, 21);
  const size_t cut = max == 21 ? 20 : sizeof objp->userid;
  return vek::xdr::TextFieldCut(xdrs, objp->userid, sizeof objp->userid, cut, max) &&
         Text(xdrs, objp->acct_info) && ArcXDR_ArcMsgLogId(xdrs, &objp->log_id);
}

int ArcXDR_ArcServerVersion(ArcXDR* xdrs, ArcServerVersion* objp) {
  return Text(xdrs, objp->version) && Text(xdrs, objp->os) && Text(xdrs, objp->os_level) &&
         Text(xdrs, objp->db) && Text(xdrs, objp->db_level) && Text(xdrs, objp->sm) &&
         Text(xdrs, objp->sm_level);
}

int ArcXDR_ArcConnectInfoPartial(ArcXDR* xdrs, ArcConnectInfo* objp) {
  return ArcXDR_ArcConnectFlags1(xdrs, &objp->flags1);
}

int ArcXDR_ArcServer(ArcXDR* xdrs, ArcServer* objp) {
  if (!ArcXDR_ArcConnectInfoPartial(xdrs, &objp->con_info) ||
      !ArcXDR_ArcClientFlags(xdrs, &objp->clnt_flags) || !ArcXDR_ArcOSInfo(xdrs, &objp->os_clnt)) {
    return 0;
  }
  // The message identity here is always the short form; at 7100 the full user id follows
  // in the request header.
  const uint32_t levels = xdrs->resv3;
  xdrs->resv3 &= ~ARCXDR_LEVEL_7100;
  const int ok = ArcXDR_ArcMsgInfo(xdrs, &objp->msg_info);
  xdrs->resv3 = levels;
  return ok && vek::xdr::Optional<ArcXDR_ArcSecIdOld>(xdrs, &objp->sec_id);
}
