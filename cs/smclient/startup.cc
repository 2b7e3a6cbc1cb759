// The storage-manager client's start-up and shut-down around a local request, the mapping of
// the back ends' codes, and the classification of object names and storage nodes.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccssm.h"
#include "arcsm.h"
#include "smclient_internal.h"

// Startup hangs a zeroed handle on the server record, then starts the cache and after it the
// archive volumes, noting each success as a flag in that handle. Shutdown reads the flags to stop
// just what was started, and doubles as Startup's clean-up on failure. Storage-manager codes pass
// through one mapping, where an unlisted code becomes ARCCS_FAILED. The other functions are small
// helpers that keep no state.
ArcCS ArcSM_ProcessSMRC(int32_t sm_rc) {
  switch (sm_rc) {
    case ARCSM_OKAY:
      return ARCCS_OKAY;
    case ARCSM_CANCEL:
      return ARCCS_CANCEL;
    case ARCSM_EXISTS:
      return ARCCS_EXISTS;
    case ARCSM_NOT_EXIST:
      return ARCCS_NOT_EXIST;
    case ARCSM_NOT_AVAILABLE:
      return ARCCS_NOT_AVAILABLE;
    default:
      return ARCCS_FAILED;
  }
}

// A name is no document when it is a single digit or its next-to-last character is a digit: "7",
// "12" and "12F" give 0, while "12FA" gives 1 because of the F. Null and empty names give 1.
int ArcCSSM_IsDoc(const char* name) {
  const size_t n = name != nullptr ? std::strlen(name) : 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (n == 1 && digit(name[0])) return 0;
  if (n > 1 && digit(name[n - 2])) return 0;
  return 1;
}

// The first matching bit wins, so a status of 0x60 yields ARCSM_TYPE_BREKT.
ArcSMType ArcCSSM_GetSMType(const ArcStorageNode* snode) {
  if (snode == nullptr) return ARCSM_TYPE_UNKNOWN;
  if ((snode->status & 0x20) != 0) return ARCSM_TYPE_BREKT;
  if ((snode->status & 0x40) != 0) return ARCSM_TYPE_KELT;
  if ((snode->status & 0x100) != 0) return ARCSM_TYPE_V2;
  if ((snode->status & 0x200) != 0) return ARCSM_TYPE_BRUSK;
  return ARCSM_TYPE_UNKNOWN;
}

ArcSMHandle* SMHandleOf(ArcServer* srvr) {
  if (srvr == nullptr || srvr->con_info.type != 1) return nullptr;
  return static_cast<ArcSMHandle*>(srvr->con_info.u.local.pri_sm);
}

void SMMsg(ArcServer* srvr, int32_t msg, const char* text1, const char* text2) {
  if (text1 == nullptr) {
    ArcCS_Msg(srvr, msg, 'V');
  } else if (text2 == nullptr) {
    ArcCS_Msg(srvr, msg, 'S', text1, 'V');
  } else {
    ArcCS_Msg(srvr, msg, 'S', text1, 'S', text2, 'V');
  }
}

bool IsWholeObjectNode(const ArcStorageNode* snode) {
  return snode != nullptr && (snode->status & kNodeWholeObject) != 0;
}

// The result is either the group's own agid_name or buf, so buf must outlive it. A node named
// "X-Y-ABC" gives "ABC", a name without a dash is taken whole, and text beyond buf_size - 1
// characters is cut.
const char* ObjectGroup(const ArcApplGroup* appl_grp, const ArcStorageNode* snode, char* buf,
                        size_t buf_size) {
  if (snode == nullptr || (snode->status & kNodeGroupByName) == 0 || buf_size == 0)
    return appl_grp->agid_name;
  const char* dash = std::strrchr(snode->name, '-');
  const char* part = dash != nullptr ? dash + 1 : snode->name;
  std::strncpy(buf, part, buf_size - 1);
  buf[buf_size - 1] = '\0';
  return buf;
}

ArcCS ArcCSSM_Startup(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  // Plain memory: the handle holds only pointers and flags.
  auto* h = static_cast<ArcSMHandle*>(std::calloc(1, sizeof(ArcSMHandle)));
  if (h == nullptr) return ARCCS_MEMORY;
  // Attached before the start calls so that Shutdown can find and free the handle if one of them
  // fails.
  srvr->con_info.u.local.pri_sm = h;
  ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Startup(srvr, &h->startup, srvr->name));
  if (rc == ARCCS_OKAY) h->flags |= kSMCacheStarted;
  // An unavailable cache does not end the start-up. With the volumes unavailable too, the result
  // is still ARCCS_OKAY with neither flag set, so users of the handle must test the flags.
  if (rc == ARCCS_OKAY || rc == ARCCS_NOT_AVAILABLE) {
    rc = ArcSM_ProcessSMRC(ArcSMS_Startup(srvr, &h->startup, srvr->name));
    if (rc == ARCCS_OKAY) h->flags |= kSMVolumeStarted;
    // A server without archive volumes runs on its cache alone.
    if (rc == ARCCS_NOT_AVAILABLE) rc = ARCCS_OKAY;
  }
  if (rc != ARCCS_OKAY) ArcCSSM_Shutdown(srvr);
  return rc;
}

ArcCS ArcCSSM_Shutdown(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_OKAY;
  auto* h = static_cast<ArcSMHandle*>(srvr->con_info.u.local.pri_sm);
  if (h == nullptr) return ARCCS_OKAY;
  ArcCS rc = ARCCS_OKAY;
  if ((h->flags & kSMCacheStarted) != 0)
    rc = ArcSM_ProcessSMRC(ArcCACHE_Shutdown(srvr, &h->startup));
  if ((h->flags & kSMVolumeStarted) != 0) {
    const ArcCS rc2 = ArcSM_ProcessSMRC(ArcSMS_Shutdown(srvr, &h->startup));
    // The first failure is the one reported, but the volumes are stopped and the handle is freed
    // regardless.
    if (rc == ARCCS_OKAY) rc = rc2;
  }
  std::free(h);
  srvr->con_info.u.local.pri_sm = nullptr;
  return rc;
}

// The storage manager keeps no cancel state of its own.
void ArcCSSM_Cancel(ArcServer*, int32_t) {}
