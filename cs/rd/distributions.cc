// Distributions with their recipients and execute rows, the distribution service's options,
// the load monitor table, report-distribution ids, the execute table and the recipients of a
// distribution.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rd_internal.h"

using vek::rd::AddWithNewId;
using vek::rd::Field;
using vek::rd::Finish;
using vek::rd::kAddFailed;
using vek::rd::kAddOk;
using vek::rd::kDeleteFailed;
using vek::rd::kDeleteOk;
using vek::rd::kQueryFailed;
using vek::rd::kQueryOk;
using vek::rd::kUnit;
using vek::rd::kUpdateFailed;
using vek::rd::kUpdateOk;
using vek::rd::ListOf;
using vek::rd::LocalQuery;
using vek::rd::Request;
using vek::rd::StampNew;
using vek::rd::StampUpdate;
using vek::rd::Step;
using vek::rd::Text;
using vek::rd::Trace;

namespace {

// The distribution's schedule and when it runs next: now for a schedule that runs when a load
// arrives. 0 with the schedule's repeat in *repeat and the time in *when; ARCCS_NOT_EXIST when
// the schedule has no further run; another code when the schedule cannot be read.
ArcCS NextRun(ArcServer* srvr, ArcSchedId sched_id, ArcDateType now, ArcDateType* when,
              uint32_t* repeat) {
  // Zero-filled, so that the free below finds null pointers and not garbage in a record the query
  // did not fill.
  auto* sched = static_cast<ArcRDSchedule*>(std::calloc(1, sizeof(ArcRDSchedule)));
  if (sched == nullptr) return ARCCS_MEMORY;
  // The distribution id is passed as 0 because the schedule is looked up by its own id here.
  ArcCS rc = ArcDB_ScheduleQuery(srvr, sched_id, 0, sched);
  if (rc == ARCCS_OKAY) {
    *repeat = sched->repeat;
    // repeat is a set of bits, so the load bit is tested by mask; other bits may be set beside it.
    // Such a schedule has no time to work out.
    if ((sched->repeat & ARCRD_REPEAT_LOAD) != 0) {
      *when = now;
    } else {
      // The result replaces rc, which is how ARCCS_NOT_EXIST for a schedule that has run out
      // reaches the callers. *repeat is already set by then.
      rc = static_cast<ArcCS>(ArcDate_GetNextRDScheduleTime(now, when, sched));
    }
  }
  // Reached after a good and a failed query alike, so the record is released on both paths. What
  // the callers need has been copied out before.
  ArcCSP_ArcRDScheduleFree(sched);
  return rc;
}

// The execute row of a new distribution. A schedule without a further run gets none: a row
// timed 0 would run the distribution at once.
ArcCS AddExecuteRow(ArcServer* srvr, const ArcRDDist& d) {
  ArcDateType when = 0;
  uint32_t repeat = 0;
  const ArcCS rc = NextRun(srvr, d.sched_id, ArcDate_GetCurrent('Z'), &when, &repeat);
  // Having no further run is no error for the add: the distribution stands, only without an
  // execute row.
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  if (rc != ARCCS_OKAY) return rc;
  return ArcDB_RDExecuteTblAdd(srvr, d.dist_id, d.sched_id, when, static_cast<int32_t>(repeat),
                               d.sched_state);
}

// The execute row of a changed distribution: rewritten, or added when there is none.
ArcCS UpdateExecuteRow(ArcServer* srvr, const ArcRDDist& d) {
  ArcDateType when = 0;
  uint32_t repeat = 0;
  const ArcDateType now = ArcDate_GetCurrent('Z');
  ArcCS rc = NextRun(srvr, d.sched_id, now, &when, &repeat);
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  if (rc != ARCCS_OKAY) return rc;
  // Cast once because the row's repeat is a signed value, and both the update and the add below
  // take it.
  const auto rep = static_cast<int32_t>(repeat);
  // For a load-driven schedule the update sends only the state and 0 for the other values. The add
  // further down still gets the real schedule id, time and repeat, since a new row has to be
  // complete.
  if ((repeat & ARCRD_REPEAT_LOAD) != 0) {
    rc = ArcDB_RDExecuteTblUpdate(srvr, d.dist_id, 0, 0, 0, d.sched_state);
  } else {
    rc = ArcDB_RDExecuteTblUpdate(srvr, d.dist_id, d.sched_id, when, rep, d.sched_state);
  }
  // Only a missing row leads on to the add; success and every other failure are returned as they
  // are.
  if (rc != ARCCS_NOT_EXIST) return rc;
  return ArcDB_RDExecuteTblAdd(srvr, d.dist_id, d.sched_id, when, rep, d.sched_state);
}

// Adds a distribution in order: its own row, the recipients, the execute row. The later two need
// the dist_id settled by the first. Each step runs only if the one before it succeeded, and the
// first failure is the result.
ArcCS LocalDistributionAdd(ArcServer* srvr, ArcRDDist* d) {
  ArcCS rc = Step(srvr, [&] {
    return AddWithNewId(srvr, d, &d->dist_id, [&] { return ArcDB_DistributionAdd(srvr, d); });
  });
  // With no recipients there is nothing to map, so the step is left out and not run on an empty
  // list.
  if (rc == ARCCS_OKAY && d->num_recip_ids > 0) {
    rc = Step(srvr, [&] { return ArcDB_DistrRecipientMapAdd(srvr, d); });
  }
  // A sched_id of 0 means the distribution has no schedule, and so no run to enter.
  if (rc == ARCCS_OKAY && d->sched_id != 0) {
    rc = Step(srvr, [&] { return AddExecuteRow(srvr, *d); });
  }
  return rc;
}

// newExeTime chooses one of three jobs. Below 0, say -1, the execute row is deleted; above 0, say
// 5000, that row gets 5000 as its time; only 0 stores the record itself. In the first two cases
// nothing but dist_id is read from the record.
ArcCS LocalDistributionUpdate(ArcServer* srvr, ArcRDDist* d, int64_t newExeTime) {
  if (newExeTime < 0) {
    return Step(srvr, [&] { return ArcDB_RDExecuteTblDelete(srvr, d->dist_id); });
  }
  if (newExeTime > 0) {
    return Step(srvr,
                [&] { return ArcDB_RDExecuteTblUpdate(srvr, d->dist_id, 0, newExeTime, 0, 0); });
  }
  // Reached only with newExeTime equal to 0. The stamp precedes the update so that it is stored
  // with the rest of the record.
  StampUpdate(srvr, d);
  ArcCS rc = Step(srvr, [&] { return ArcDB_DistributionUpdate(srvr, d); });
  // Recipients are replaced as a whole, but only if the record brings some. With num_recip_ids at
  // 0 this block is skipped and the mapping is not touched.
  if (rc == ARCCS_OKAY && d->num_recip_ids > 0) {
    rc = Step(srvr, [&] {
      // A distribution that had no recipients before has none to delete, so ARCCS_NOT_EXIST counts
      // as success and the new ones can still be added.
      const ArcCS gone = ArcDB_DistrRecipientMapDelete(srvr, d->dist_id, 0);
      return gone == ARCCS_NOT_EXIST ? ARCCS_OKAY : gone;
    });
    if (rc == ARCCS_OKAY) rc = Step(srvr, [&] { return ArcDB_DistrRecipientMapAdd(srvr, d); });
  }
  // As in the add, a distribution without a schedule skips the execute table.
  if (rc == ARCCS_OKAY && d->sched_id != 0) {
    rc = Step(srvr, [&] { return UpdateExecuteRow(srvr, *d); });
  }
  return rc;
}

// The load monitor's id of a load: "agid-pri_nid-sec_nid-name-start-stop".
std::string LoadIdText(const ArcLoad& load) {
  // snprintf keeps to this size and always ends the text, so an id longer than 159 characters is
  // cut.
  char text[160];
  // The name is printed with a length from strnlen, so a name that fills its array without a
  // closing zero is not read past its end. With agid 5, nodes 0 and 1, name "ld", start 100 and
  // stop 200 the text is "5-0-1-ld-100-200".
  std::snprintf(text, sizeof text, "%" PRId32 "-%d-%d-%.*s-%lld-%lld", load.agid, load.pri_nid,
                load.sec_nid, static_cast<int>(strnlen(load.name, sizeof load.name)), load.name,
                static_cast<long long>(load.start), static_cast<long long>(load.stop));
  return text;
}

}  // namespace

// ---- Distributions -------------------------------------------------------------------------

ArcCS ArcCS_DistributionAdd(ArcServer* srvr, ArcRDDist* distr) {
  if (srvr == nullptr || distr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_DistributionAdd, XPORT_RD_DIST_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDDistAdd.dist = distr; },
      [&] {
        // The work is a single lambda without a Step around it, because LocalDistributionAdd runs
        // several steps of its own.
        return Finish(
            srvr, ARCCS_DistributionAdd, kAddOk, kAddFailed,
            [&] { return LocalDistributionAdd(srvr, distr); },
            [&] {
              ArcCS_Msg(srvr, 1952, 'S', Field(distr->name).c_str(), 'I', distr->dist_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(distr->dist_id); });
      });
}

ArcCS ArcCS_DistributionUpdate(ArcServer* srvr, ArcRDDist* distr, int64_t newExeTime) {
  if (srvr == nullptr || distr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_DistributionUpdate, XPORT_RD_DIST_UPDATE,
      [&](ArcXPortClientArgs& a) {
        // Record and time travel together, so the far side can make the same three-way choice as
        // LocalDistributionUpdate.
        a.parms.RDDistUpdate = {distr, newExeTime};
      },
      [&] {
        return Finish(
            srvr, ARCCS_DistributionUpdate, kUpdateOk, kUpdateFailed,
            [&] { return LocalDistributionUpdate(srvr, distr, newExeTime); },
            [&] {
              // This message follows all three kinds of update, so the record should carry name
              // and dist_id even when only the execute row is changed.
              ArcCS_Msg(srvr, 1954, 'S', Field(distr->name).c_str(), 'I', distr->dist_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(distr->dist_id); });
      });
}

// Deletes by id in one step; the recipients and the execute row get no calls of their own here.
ArcCS ArcCS_DistributionDelete(ArcServer* srvr, ArcDistId dis_id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_DistributionDelete, XPORT_RD_DIST_DELETE,
      [&](ArcXPortClientArgs& a) { a.parms.RDDistDelete.dist_id = dis_id; },
      [&] {
        return Finish(
            srvr, ARCCS_DistributionDelete, kDeleteOk, kDeleteFailed,
            [&] { return Step(srvr, [&] { return ArcDB_DistributionDelete(srvr, dis_id); }); },
            [&] { ArcCS_Msg(srvr, 1977, 'I', dis_id, 'S', kUnit, 'I', __LINE__, 'V'); },
            [&] { return Text(dis_id); });
      });
}

ArcCS ArcCS_DistributionQuery(ArcServer* srvr, ArcDistId dis_id, ArcDistributionQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_DistributionQuery, XPORT_RD_DIST_QUERY,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDDistQuery.dist_id = dis_id;
        a.cb = ListOf(func);
      },
      [&] {
        // The database calls take only the distribution's id, with no second id to narrow the
        // search as the schedule and bundle queries have.
        return LocalQuery<ArcRDDist>(
            srvr, ARCCS_DistributionQuery, func,
            [&](ArcRDDist* r) { return ArcDB_DistributionQuery(srvr, dis_id, r); },
            [&](ArcRDDist* r) { return ArcDB_DistributionQueryNext(srvr, r); },
            [](const ArcRDDist& r) { return Text(r.dist_id); }, Text(dis_id), ArcCS_ArcRDDistFree,
            ArcCSP_ArcRDDistFree);
      },
      true);
}

// ---- The service's options -----------------------------------------------------------------

ArcCS ArcCS_RDSystemUpdate(ArcServer* srvr, ArcRDSystemOptions* system) {
  if (srvr == nullptr || system == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_RDSystemUpdate, XPORT_RD_SYSTEM_UPDATE,
      [&](ArcXPortClientArgs& a) { a.parms.RDSystemUpdate.system = system; },
      [&] {
        // The options have no id, so the message names only the unit and the text for the trace is
        // empty.
        return Finish(
            srvr, ARCCS_RDSystemUpdate, kUpdateOk, kUpdateFailed,
            [&] { return Step(srvr, [&] { return ArcDB_RDSystemUpdate(srvr, system); }); },
            [&] { ArcCS_Msg(srvr, 1955, 'S', kUnit, 'I', __LINE__, 'V'); },
            [] { return std::string(); });
      });
}

ArcCS ArcCS_RDSystemGetInfo(ArcServer* srvr, ArcRDSystemOptions** system) {
  if (srvr == nullptr || system == nullptr) return ARCCS_LOGIC_ERROR;
  *system = nullptr;
  // *system is null before any work starts, so a caller that gets an error from the local path
  // finds null there and has nothing to free.
  return Request(
      srvr, ARCCS_RDSystemGetInfo, XPORT_RD_SYSTEM_GET_INFO,
      [&](ArcXPortClientArgs& a) { a.result = reinterpret_cast<void**>(system); },
      [&] {
        // The record is allocated here and passes to the caller on success, who must then free it.
        auto* rec = static_cast<ArcRDSystemOptions*>(std::calloc(1, sizeof(ArcRDSystemOptions)));
        if (rec == nullptr) return ARCCS_MEMORY;
        const ArcCS rc = Step(srvr, [&] { return ArcDB_RDSystemGetInfo(srvr, rec); });
        // The pointer is handed out only after a good read. On failure the record is freed here,
        // and *system stays null.
        if (rc != ARCCS_OKAY) {
          std::free(rec);
          return rc;
        }
        *system = rec;
        return rc;
      });
}

// ---- Load monitor --------------------------------------------------------------------------

ArcCS ArcCS_RDLoadAdd(ArcServer* srvr, ArcLoad* load) {
  if (srvr == nullptr || load == nullptr) return ARCCS_LOGIC_ERROR;
  // Built once, outside the lambdas, so that the stored row, the message and the trace all show
  // the same text.
  const std::string load_id = LoadIdText(*load);
  return Request(
      srvr, ARCCS_RDLoadAdd, XPORT_RD_LOAD_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDLoadAdd.load = load; },
      [&] {
        return Finish(
            srvr, ARCCS_RDLoadAdd, kAddOk, kAddFailed,
            [&] {
              return Step(srvr, [&] {
                // The row has two keys: this drawn number and the text in load_id. The number is
                // not returned to the caller, so a local variable is enough.
                ArcIdLong id = 0;
                const ArcCS rc = ArcDB_GetNextRDId(srvr, &id);
                if (rc != ARCCS_OKAY) return rc;
                return ArcDB_RDLoadAdd(srvr, id, ArcDate_GetCurrent('Z'), load->agid,
                                       load_id.c_str());
              });
            },
            [&] {
              ArcCS_Msg(srvr, 1978, 'S', Text(load->agid).c_str(), 'S', load_id.c_str(), 'S', kUnit,
                        'I', __LINE__, 'V');
            },
            [&] { return load_id; });
      });
}

ArcCS ArcCS_RDLoadDelete(ArcServer* srvr, const char* load_id, ArcDateType exp_date) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  // A std::string must not be built from a null pointer, so null becomes an empty text for the
  // message and trace. The database call still gets load_id as it came, null included.
  const std::string id = load_id != nullptr ? load_id : "";
  return Request(
      srvr, ARCCS_RDLoadDelete, XPORT_RD_LOAD_DELETE,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDLoadDelete = {const_cast<char*>(load_id), exp_date};
      },
      [&] {
        // Written out without Finish because the two traces differ in what they name: success
        // gives the id, failure gives the date when there is one.
        const ArcCS rc = Step(srvr, [&] { return ArcDB_RDLoadDelete(srvr, load_id, exp_date); });
        if (rc == ARCCS_OKAY) {
          // The agent id is the part before the first dash: "5-0-1-ld-100-200" gives "5". In a
          // text without a dash, find returns npos and the whole text is used.
          ArcCS_Msg(srvr, 1979, 'S', id.substr(0, id.find('-')).c_str(), 'S', id.c_str(), 'S',
                    kUnit, 'I', __LINE__, 'V');
          Trace(srvr, kDeleteOk, ARCCS_RDLoadDelete, id);
        } else {
          // A delete by date names the date's low word, a delete by id the id.
          Trace(srvr, kDeleteFailed, ARCCS_RDLoadDelete, Text(rc),
                exp_date != 0 ? Text(static_cast<int32_t>(exp_date & 0xFFFFFFFF)) : id);
        }
        return rc;
      });
}

ArcCS ArcCS_RDLoadQuery(ArcServer* srvr, ArcAgid agid, ArcDateType time, ArcRDLoadQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_RDLoadQuery, XPORT_RD_LOAD_QUERY,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDLoadQuery = {agid, time};
        a.cb = ListOf(func);
      },
      [&] {
        // The search goes by agent and time, so there is no single id to name as the one asked for
        // and an empty text is passed. A record that is found is named by its load_id.
        return LocalQuery<ArcRDLoadInfo>(
            srvr, ARCCS_RDLoadQuery, func,
            [&](ArcRDLoadInfo* r) { return ArcDB_RDLoadQuery(srvr, agid, time, r); },
            [&](ArcRDLoadInfo* r) { return ArcDB_RDLoadQueryNext(srvr, r); },
            [](const ArcRDLoadInfo& r) { return Field(r.load_id); }, std::string(),
            ArcCS_ArcRDLoadInfoFree, ArcCSP_ArcRDLoadInfoFree);
      },
      true);
}

// ---- Ids, the execute table, recipients ----------------------------------------------------

ArcCS ArcCS_GetNextRDId(ArcServer* srvr, ArcIdLong* id) {
  if (srvr == nullptr || id == nullptr) return ARCCS_LOGIC_ERROR;
  // Does by hand, with Startup, a local or remote branch and Shutdown, what the other calls leave
  // to Request. No trace or message is written on this path.
  ArcCS rc = ArcCS_Startup(srvr);
  // When Startup fails the code goes straight back, without the closing Shutdown.
  if (rc != ARCCS_OKAY) return rc;
  if (!vek::rd::IsLocal(srvr)) {
    ArcXPortClientArgs a;
    // The request has no input; only the place for the answer is passed, so the id lands directly
    // in the caller's variable.
    a.id = id;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_RD_GET_ID, a);
  } else {
    rc = Step(srvr, [&] { return ArcDB_GetNextRDId(srvr, id); });
  }
  // Shutdown gets the result of the work and has the last word on what the caller sees.
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_RDExecuteTblQuery(ArcServer* srvr, ArcDateType time, ArcRDExecuteTblQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_RDExecuteTblQuery, XPORT_RD_EXE_QUERY,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDExeQuery.time = time;
        a.cb = ListOf(func);
      },
      [&] {
        // Rows are named in the trace by the distribution they would run, as the query itself is
        // by time and has no id.
        return LocalQuery<ArcRDSchedInfo>(
            srvr, ARCCS_RDExecuteTblQuery, func,
            [&](ArcRDSchedInfo* r) { return ArcDB_RDExecuteTblQuery(srvr, time, r); },
            [&](ArcRDSchedInfo* r) { return ArcDB_RDExecuteTblQueryNext(srvr, r); },
            [](const ArcRDSchedInfo& r) { return Text(r.dist_id); }, std::string(),
            ArcCS_ArcRDSchedInfoFree, ArcCSP_ArcRDSchedInfoFree);
      },
      true);
}

ArcCS ArcCS_GetRTRecipientByDistributionID(ArcServer* srvr, ArcDistId dist_id,
                                           ArcRDRecipientRTQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  const ArcRDRoutine routine = ARCCS_GetRTRecipientByDistributionID;
  return Request(
      srvr, routine, XPORT_RD_GET_RT_RECIPIENT,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDRecipQuery.dist_id = dist_id;
        a.cb = ListOf(func);
      },
      [&] {
        // The recipients come from the database as one finished list, so this walks the list
        // inside a single step in place of LocalQuery's first and next calls.
        const ArcCS rc = Step(srvr, [&] {
          ArcRDRecipInfo_List* list = ArcDB_GetRecipInfoByDistributionID(srvr, dist_id);
          // A null list is taken as a lack of memory. A list without nodes is a success in which
          // `func` is never called.
          if (list == nullptr) return ARCCS_MEMORY;
          for (ArcRDRecipInfo_ListNode* n = list->head; n != nullptr; n = n->next) {
            ArcRDRecipInfo* info = n->data;
            // The node lets go of the record before the callback sees it, so freeing the list
            // later cannot free a record the callback has kept.
            n->data = nullptr;
            // A recipient is a user or a printer: the user's uid is preferred, then the printer's
            // pid, and 0 stands for neither. The id is read before the callback, which may dispose
            // of the record.
            const ArcId id = info == nullptr            ? 0
                             : info->user != nullptr    ? info->user->uid
                             : info->printer != nullptr ? info->printer->pid
                                                        : 0;
            Trace(srvr, kQueryOk, routine, Text(id));
            // A return of 0 leaves the record with the callback, which must then free it; any
            // other value has it freed here. Neither stops the walk.
            if (func(srvr->pri_cb, info) != 0) ArcCS_ArcRDRecipInfoFree(info);
          }
          ArcCSP_ArcRDRecipInfo_ListFree(list);
          return ARCCS_OKAY;
        });
        // Only a failure names the distribution asked for; successes were traced recipient by
        // recipient above.
        if (rc != ARCCS_OKAY) Trace(srvr, kQueryFailed, routine, Text(rc), Text(dist_id));
        return rc;
      },
      true);
}
