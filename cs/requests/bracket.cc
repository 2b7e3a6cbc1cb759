// The bracket around every request: time-out and cancel checks, and for a local server the
// nesting count whose outermost entry and exit take and give back the server's ids and
// file-creation mask and start and stop the subsystems not held across requests.
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

#include "arccs.h"
#include "arccssm.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcos.h"
#include "logon_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::ClearFlags1;
using vek::requests::Count;
using vek::requests::CurServer;
using vek::requests::IsLocal;
using vek::requests::LoadFlags1;
using vek::requests::RestoreFlags1;
using vek::requests::SetFlags1;

constexpr ArcDateType kNotUsedYet = std::numeric_limits<ArcDateType>::max();

// One local request at a time in the process: the effective ids, the file-creation mask and
// the local archive's state are the whole process's. Held from the outermost entry of a
// local server to its outermost exit; a nested request on another local server record of
// the same thread takes it again.
std::recursive_timed_mutex local_request_mutex;
constexpr std::chrono::milliseconds kTurnRetry{10};

// Waits for the process's turn, for as long as the request is not cancelled.
bool TakeLocalTurn(ArcServer* srvr) {
  while (!local_request_mutex.try_lock_for(kTurnRetry)) {
    if (ArcCS_IsCancelled(srvr) != 0) return false;
  }
  return true;
}

bool TimedOut(const ArcSecId& sec, const ArcSystem& sys, ArcDateType now) {
  const ArcDateType last = sec.last_used;
  if (now < 0 || last < 0) return true;
  // A clock set back counts as expired.
  if (last > now && last != kNotUsedYet) return true;
  if (last == kNotUsedYet) return false;
  if (sec.usr_time_out > 0) return now - last > sec.usr_time_out;
  return sec.usr_time_out == 0 && now - last > sys.time_out;
}

// The idle time-out, then the cancel check.
ArcCS CheckTimeOut(ArcServer* srvr) {
  const ArcConnectFlags1 f = LoadFlags1(srvr);
  if ((f & SRVR_FLAGS_SERVER_MODE) == 0) {
    if ((f & SRVR_FLAGS_TIMED_OUT) != 0) return ARCCS_TIMEOUT;
    ArcSecId* sec = srvr->sec_id;
    ArcSystem* sys = srvr->system;
    // A negative user time-out switches the check off; 0 leaves it to the system's.
    if (sec != nullptr && sys != nullptr && sec->usr_time_out >= 0 &&
        (sys->time_out > 0 || sec->usr_time_out > 0)) {
      const ArcDateType now = ArcDate_GetCurrent('C');
      if (TimedOut(*sec, *sys, now)) {
        SetFlags1(srvr, SRVR_FLAGS_TIMED_OUT);
        return ARCCS_TIMEOUT;
      }
      sec->last_used = now;
    }
  }
  return ArcCS_IsCancelled(srvr) != 0 ? ARCCS_CANCEL : ARCCS_OKAY;
}

// Takes the server's ids for the request. False when one could not be taken: the request
// must then not run, as it would run with the process's own ids.
bool TakeServerIds(ArcServer* srvr) {
  if ((srvr->con_info.flags2 & SRVR_FLAGS2_KEEP_EFFECTIVE_IDS) != 0) return true;
  const ArcConnectLocal& local = srvr->con_info.u.local;
  return vek::requests::SwitchEffectiveIds(local.uid, local.gid);
}

// Gives the process its own ids back. False when one could not be given back.
bool RestoreProcessIds(ArcServer* srvr) {
  if ((srvr->con_info.flags2 & SRVR_FLAGS2_KEEP_EFFECTIVE_IDS) != 0) return true;
  return vek::requests::SwitchEffectiveIds(ArcOS_GetUserID(), ArcOS_GetGroupID());
}

// Starts at the outermost entry what is neither started nor held.
ArcCS StartSubsystems(ArcServer* srvr) {
  if ((LoadFlags1(srvr) & (SRVR_FLAGS_DB_STARTED | SRVR_FLAGS_DB_HELD)) == 0) {
    if (const ArcCS rc = ArcDB_Startup(srvr); rc != ARCCS_OKAY) return rc;
    SetFlags1(srvr, SRVR_FLAGS_DB_STARTED);
  }
  if ((LoadFlags1(srvr) & (SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_MSGLOG_HELD)) == 0) {
    if (const ArcCS rc = ArcMsg_Init(srvr, 0); rc != ARCCS_OKAY) return rc;
    SetFlags1(srvr, SRVR_FLAGS_MSGLOG_STARTED);
  }
  if ((LoadFlags1(srvr) & (SRVR_FLAGS_SM_STARTED | SRVR_FLAGS_SM_HELD)) == 0) {
    if (const ArcCS rc = ArcCSSM_Startup(srvr); rc != ARCCS_OKAY) return rc;
    SetFlags1(srvr, SRVR_FLAGS_SM_STARTED);
  }
  return ARCCS_OKAY;
}

// Stops at the outermost exit, in the reverse order of the start, what the entry started
// and nothing holds. Their results are not looked at.
void StopSubsystems(ArcServer* srvr) {
  ArcConnectFlags1 f = LoadFlags1(srvr);
  if ((f & SRVR_FLAGS_SM_STARTED) != 0) ArcCSSM_Cancel(srvr, 0);
  if ((f & SRVR_FLAGS_DB_STARTED) != 0) ArcDB_Cancel(srvr, 0);
  if ((f & (SRVR_FLAGS_SM_HELD | SRVR_FLAGS_SM_STARTED)) == SRVR_FLAGS_SM_STARTED) {
    ArcCSSM_Shutdown(srvr);
    ClearFlags1(srvr, SRVR_FLAGS_SM_STARTED);
  }
  f = LoadFlags1(srvr);
  if ((f & (SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_MSGLOG_STARTED)) == SRVR_FLAGS_MSGLOG_STARTED) {
    ArcMsg_Term();
    ClearFlags1(srvr, SRVR_FLAGS_MSGLOG_STARTED);
  }
  f = LoadFlags1(srvr);
  if ((f & (SRVR_FLAGS_DB_HELD | SRVR_FLAGS_DB_STARTED)) == SRVR_FLAGS_DB_STARTED) {
    ArcDB_Shutdown(srvr);
    ClearFlags1(srvr, SRVR_FLAGS_DB_STARTED);
  }
}

// The subsystems kept away while one of them is started or released on its own: the
// message log needs the database, so holding the message log keeps only the storage
// manager away.
ArcConnectFlags1 HeldAway(ArcSubSystem sub) {
  switch (sub) {
    case ARCCS_SUBSYSTEM_DB:
      return SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_SM_HELD;
    case ARCCS_SUBSYSTEM_SM:
      return SRVR_FLAGS_DB_HELD | SRVR_FLAGS_MSGLOG_HELD;
    case ARCCS_SUBSYSTEM_MSGS:
      return SRVR_FLAGS_SM_HELD;
  }
  return 0;
}

bool Known(ArcSubSystem sub) {
  return sub == ARCCS_SUBSYSTEM_DB || sub == ARCCS_SUBSYSTEM_SM || sub == ARCCS_SUBSYSTEM_MSGS;
}

// Sets the hold bits of `ign` for the call and returns what they were.
ArcConnectFlags1 HoldOthers(ArcServer* srvr, ArcConnectFlags1 ign) {
  const ArcConnectFlags1 orig = LoadFlags1(srvr) & ign;
  SetFlags1(srvr, ign);
  return orig;
}

}  // namespace

namespace vek::requests {

bool SwitchEffectiveIds(arcos_uid_t uid, arcos_gid_t gid) {
  bool ok = true;
  // Only a change is made: every change of ids interrupts the blocking calls of all the
  // process's other threads (the C library signals each of them to change theirs too).
  auto user = [&] {
    if (ArcOS_GetEffectiveUserID() != uid && ArcOS_SetEffectiveUserID(uid) != 0) ok = false;
  };
  auto group = [&] {
    if (ArcOS_GetEffectiveGroupID() != gid && ArcOS_SetEffectiveGroupID(gid) != 0) ok = false;
  };
  // Only the super-user may take any group: becoming it takes the user first, which makes
  // the group changeable; leaving it takes the group first, while it still can.
  if (uid == 0) {
    user();
    group();
  } else {
    group();
    user();
  }
  return ok;
}

}  // namespace vek::requests

ArcCS ArcCS_Startup(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  CurServer(srvr).store(nullptr);
  std::memcpy(srvr->failed_srvr_name, srvr->name, sizeof srvr->failed_srvr_name);
  srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';

  ArcCS rc = ARCCS_OKAY;
  if (!IsLocal(srvr)) {
    rc = CheckTimeOut(srvr);
  } else {
    if (Count(srvr).fetch_add(1) + 1 == 1) {
      if (!TakeLocalTurn(srvr)) {
        Count(srvr).fetch_sub(1);
        return ArcCS_Shutdown(srvr, ARCCS_CANCEL);
      }
      // The mask is taken before anything can fail, so that the exit, which puts it back,
      // always has the caller's own.
      srvr->con_info.u.local.umask = ArcOS_UMask(077);
      rc = CheckTimeOut(srvr);
      if (rc == ARCCS_OKAY) rc = TakeServerIds(srvr) ? StartSubsystems(srvr) : ARCCS_FAILED;
    }
    if (rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr) != 0) rc = ARCCS_CANCEL;
  }
  if (rc != ARCCS_OKAY) return ArcCS_Shutdown(srvr, rc);
  return ARCCS_OKAY;
}

ArcCS ArcCS_Shutdown(ArcServer* srvr, ArcCS act_rc) {
  if (srvr == nullptr) return act_rc;
  if (srvr->sec_id != nullptr) srvr->sec_id->last_used = ArcDate_GetCurrent('C');
  bool outermost = !IsLocal(srvr);
  if (IsLocal(srvr)) {
    // A start refused before the count went up has nothing to undo.
    uint32_t cnt = Count(srvr).load();
    if (cnt > 0) {
      cnt = Count(srvr).fetch_sub(1) - 1;
      if (cnt == 0) {
        StopSubsystems(srvr);
        ArcOS_UMask(srvr->con_info.u.local.umask);
        // A request after which the process keeps the server's ids is no success: whatever
        // runs next would run with them.
        if (!RestoreProcessIds(srvr) && act_rc == ARCCS_OKAY) act_rc = ARCCS_FAILED;
        local_request_mutex.unlock();
      }
    }
    outermost = cnt == 0;
  }
  if (act_rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr) != 0) act_rc = ARCCS_CANCEL;
  if (outermost) ArcCS_CancelClear(srvr);
  return act_rc;
}

ArcCS ArcCS_ServerTimeout(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return CheckTimeOut(srvr);
}

ArcCS ArcCS_InitSubSystem(ArcServer* srvr, ArcSubSystem sub_system) {
  if (srvr == nullptr || !Known(sub_system)) return ARCCS_FAILED;
  const ArcConnectFlags1 ign = HeldAway(sub_system);
  const ArcConnectFlags1 orig = HoldOthers(srvr, ign);
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc == ARCCS_OKAY) {
    const ArcConnectFlags1 f = LoadFlags1(srvr);
    switch (sub_system) {
      case ARCCS_SUBSYSTEM_DB:
        if ((f & (SRVR_FLAGS_DB_HELD | SRVR_FLAGS_DB_STARTED)) == SRVR_FLAGS_DB_STARTED &&
            ArcDB_Init(srvr) == ARCCS_OKAY) {
          SetFlags1(srvr, SRVR_FLAGS_DB_HELD);
        }
        break;
      case ARCCS_SUBSYSTEM_SM:
        if ((f & (SRVR_FLAGS_SM_HELD | SRVR_FLAGS_SM_STARTED)) == SRVR_FLAGS_SM_STARTED) {
          SetFlags1(srvr, SRVR_FLAGS_SM_HELD);
        }
        break;
      case ARCCS_SUBSYSTEM_MSGS:
        if ((f & (SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_MSGLOG_STARTED)) ==
            SRVR_FLAGS_MSGLOG_STARTED) {
          SetFlags1(srvr, SRVR_FLAGS_MSGLOG_HELD);
        }
        break;
    }
    rc = ArcCS_Shutdown(srvr, rc);
  }
  RestoreFlags1(srvr, ign, orig);
  return rc;
}

ArcCS ArcCS_TermSubSystem(ArcServer* srvr, ArcSubSystem sub_system) {
  if (srvr == nullptr || !Known(sub_system)) return ARCCS_FAILED;
  ClearFlags1(srvr, SRVR_FLAGS_CANCEL);
  const ArcConnectFlags1 ign = HeldAway(sub_system);
  const ArcConnectFlags1 orig = HoldOthers(srvr, ign);
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc == ARCCS_OKAY) {
    const ArcConnectFlags1 f = LoadFlags1(srvr);
    switch (sub_system) {
      case ARCCS_SUBSYSTEM_DB:
        if ((f & SRVR_FLAGS_DB_STARTED) != 0) {
          rc = ArcDB_Term(srvr, ARCCS_OKAY);
          ClearFlags1(srvr, SRVR_FLAGS_DB_HELD);
        } else {
          rc = ARCCS_FAILED;
        }
        break;
      case ARCCS_SUBSYSTEM_SM:
        if ((f & SRVR_FLAGS_SM_STARTED) != 0) {
          ClearFlags1(srvr, SRVR_FLAGS_SM_HELD);
        } else {
          rc = ARCCS_FAILED;
        }
        break;
      case ARCCS_SUBSYSTEM_MSGS:
        if ((f & SRVR_FLAGS_MSGLOG_STARTED) != 0) {
          ClearFlags1(srvr, SRVR_FLAGS_MSGLOG_HELD);
        } else {
          rc = ARCCS_FAILED;
        }
        break;
    }
    rc = ArcCS_Shutdown(srvr, rc);
  }
  RestoreFlags1(srvr, ign, orig);
  return rc;
}

ArcCS ArcCS_ServerCodePage(ArcServer* srvr, uint32_t* cp) {
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr) || cp == nullptr) return ArcCS_Shutdown(srvr, ARCCS_FAILED);
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) rc = ArcDB_Term(srvr, ArcDB_GetCodePage(srvr, cp));
  return ArcCS_Shutdown(srvr, rc);
}
