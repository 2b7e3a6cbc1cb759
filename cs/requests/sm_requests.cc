// The storage-manager requests on a group's stored objects (store, retrieve, locate,
// unload), the load record, the bulk text search, and two small services: a text's length
// as the server counts it and a whole server-side file. The ArcCS_ forms choose the nodes
// and the object server, the ArcCSP_ forms run on that server.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccssm.h"
#include "arcdb.h"
#include "arcutil.h"
#include "arcxport_client.h"
#include "doc_internal.h"
#include "folders_internal.h"
#include "server_flags.h"
#include "storage_internal.h"

namespace {

using vek::requests::IsLocal;
using vek::requests::On;

// A storage request in the bracket of the group's server.
template <typename Net, typename Local>
ArcCS Bracketed(ArcServer* srvr, ArcApplGroup* g, Net net, Local local) {
  // `s` is the server that On picks for the group, and just one of the two callables runs on it,
  // between a start and a shutdown. When the start fails, neither callable nor the shutdown runs.
  // The cancel is cleared on `srvr`, the record the caller passed, which need not be `s`.
  ArcServer* s = On(srvr, g->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  rc = IsLocal(s) ? local(s) : net(s);
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// The request driver asks every bulk source for the same five outputs (group, application,
// document, id); a bulk retrieval's source hands out no application and a print source no
// id. These pass the driver's call on to the caller's source of the one bulk request that
// runs on this thread.
thread_local ArcDocFunc net_doc_func = nullptr;
thread_local ArcDocPrinterFunc net_prt_func = nullptr;

int NetDocSource(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc, int32_t* id) {
  *appl = nullptr;
  // The slot must be filled here. ArcCSP_DocBulkProcess sees to that by holding a ScopedSource
  // during the request and by passing this adapter only for a non-null source.
  return net_doc_func(pri, appl_grp, doc, id);
}

// The counterpart for printing: the application is passed through from the caller's source, and
// the id is fixed at 0.
int NetPrinterSource(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc,
                     int32_t* id) {
  *id = 0;
  return net_prt_func(pri, appl_grp, appl, doc);
}

// Holds `func` in `slot` for one request and puts the previous one back after it.
template <typename F>
class ScopedSource {
 public:
  // `kept_` takes the old value before the body overwrites the slot. If a source starts another
  // bulk request on the same thread, the inner one therefore hands the outer one its source back.
  ScopedSource(F& slot, F func) : slot_(slot), kept_(slot) { slot_ = func; }
  ~ScopedSource() { slot_ = kept_; }
  // A copy would put the old source back a second time, perhaps while a later request is using the
  // slot.
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;

 private:
  F& slot_;
  F kept_;
};

}  // namespace

// Stores on nodes already chosen, under the mask given. Remotely the object travels as a request;
// locally the permission is checked, the object stored and, if the group asks for it, each copy
// logged.
ArcCS ArcCSP_SMStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, int32_t sm_mask, const char* name,
                     ArcCompressType comp_type, ArcCompressType new_comp_type, ArcDateType exp_date,
                     uint32_t* bytes_stored, ArcCSDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  return Bracketed(
      srvr, appl_grp,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        // `obj` = 1 goes with the header form of the parameters. The object's bytes are not in
        // them: they come from `func` through `args.source`, and the number stored comes back
        // through `args.count`.
        args.parms.SMStore.obj = 1;
        args.parms.SMStore.u.Header = {appl_grp,
                                       snode_pri,
                                       snode_sec,
                                       static_cast<ArcSMMask>(sm_mask),
                                       const_cast<char*>(name),
                                       comp_type,
                                       new_comp_type,
                                       exp_date};
        args.count = bytes_stored;
        args.source = func;
        return ArcXPORT_ClientRequest(s, XPORT_SM_STORE, args);
      },
      [&](ArcServer* s) {
        // Storing needs bit 0x2 of the document permissions, where retrieving and locating need
        // 0x1. The test stands in the local branch, so it is made where the object is actually
        // written.
        if ((appl_grp->id_info.doc_perms & 0x2) == 0) return ARCCS_PERMISSIONS;
        // Bit 0x20 of the group's log setting asks for store messages. The clock runs only then.
        const bool timed = (appl_grp->log & 0x20) != 0;
        ArcUtilTimeVal t{};
        if (timed) ArcUTIL_StartTime(&t);
        // A copy of the mask, since ArcCSSM_ObjectStore takes its address; the log loop below
        // reads what the call leaves in it, not what was asked for.
        ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
        const ArcCS rc =
            ArcCSSM_ObjectStore(s, appl_grp, snode_pri, snode_sec, &mask, name, comp_type,
                                new_comp_type, exp_date, bytes_stored, func);
        // A failed store writes no log rows.
        if (rc != ARCCS_OKAY || !timed) return rc;
        double secs = ArcUTIL_StopTime(&t);
        // One row per copy stored; only the first carries the time measured.
        for (ArcSMMask bit : {ArcSMMask{0x2}, ArcSMMask{0x4}, ArcSMMask{0x1}}) {
          // With a mask of 0x6, the row for 0x2 carries the measured seconds, the row for 0x4
          // carries 0, and 0x1 is passed over. Adding up the rows thus counts the time once.
          if ((mask & bit) == 0) continue;
          // A fresh, zeroed record for each copy, so that nothing of the previous node shows in
          // this row.
          vek::requests::ArcStorageLog slog{};
          vek::requests::NodeLog(s, snode_pri, snode_sec, bit, &slog);
          ArcCS_Msg(s, 65, 'S', appl_grp->name, 'I', appl_grp->agid, 'S', slog.name, 'N', slog.nid,
                    'S', slog.srvr_name, 'S', name != nullptr ? name : "", 'D', secs, 'S', "vekcs",
                    'I', __LINE__, 'V');
          secs = 0;
        }
        return rc;
      });
}

// Finds the nodes in the storage set, then the object server, and hands over to ArcCSP_SMStore,
// twice if the secondary copy has to go elsewhere. With a mask of 0x7 and an `sm_cache_mgrt` of 0
// only 0x1 is stored; with -1 all of 0x7 is.
ArcCS ArcCS_SMStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcNid pri_nid,
                    ArcNid sec_nid, int32_t sm_mask, const char* name, ArcCompressType comp_type,
                    ArcCompressType new_comp_type, ArcDateType exp_date, uint32_t* bytes_stored,
                    ArcCSDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  // A group whose documents enter the cache first stores in the cache only.
  const ArcSMMask wanted =
      appl_grp->sm_cache_mgrt >= 0 && (sm_mask & 0x1) != 0 ? 0x1 : static_cast<ArcSMMask>(sm_mask);
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, pri_nid, sec_nid, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    // `wanted` stays as it is, while ArcCSP_GetServer may narrow `mask` to what the returned
    // server takes. The difference between the two decides on the second store. A null server
    // means that `s` does the work itself.
    ArcSMMask mask = wanted;
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    rc = ArcCSP_SMStore(obj != nullptr ? obj : s, appl_grp, pri, sec, mask, name, comp_type,
                        new_comp_type, exp_date, bytes_stored, func);
    // If 0x6 was wanted and `mask` came back as 0x2, then 0x6 & ~0x2 leaves 0x4 and the secondary
    // copy is still to be made. It is tried only after the first store succeeded.
    if (rc == ARCCS_OKAY && ((wanted & ~mask) & 0x4) != 0) {
      // The secondary copy lives on a server of its own.
      ArcSMMask second = 0x4;
      ArcServer* other = ArcCSP_GetServer(s, pri, sec, &second);
      // A mask emptied to 0 means there is no server for the secondary copy; the code of the first
      // store then stands.
      if (second != 0) {
        // The same `func` and `bytes_stored` serve both stores, so a source has to be able to
        // supply the object again.
        rc = ArcCSP_SMStore(other != nullptr ? other : s, appl_grp, pri, sec, second, name,
                            comp_type, new_comp_type, exp_date, bytes_stored, func);
      }
    }
  }
  // The group's server and the session's may be two records, and a cancel can have been noted on
  // either.
  ArcCS_CancelClear(s);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Reads `len` bytes from offset `off` of a stored object and hands them to `func`, from nodes
// already chosen. Like ArcCSP_SMStore it runs in the bracket of the group's server.
ArcCS ArcCSP_SMRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                        ArcStorageNode* snode_sec, int32_t sm_mask, const char* name, uint32_t off,
                        uint32_t len, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  return Bracketed(
      srvr, appl_grp,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        // The values go in by position, so their order must follow the members of the parameter
        // structure. Several share a type, and a swap would compile.
        args.parms.SMRetrieve = {appl_grp,
                                 snode_pri,
                                 snode_sec,
                                 static_cast<ArcSMMask>(sm_mask),
                                 const_cast<char*>(name),
                                 off,
                                 len};
        args.sink = func;
        return ArcXPORT_ClientRequest(s, XPORT_SM_RETRIEVE, args);
      },
      [&](ArcServer* s) {
        if ((appl_grp->id_info.doc_perms & 0x1) == 0) return ARCCS_PERMISSIONS;
        // Retrievals have a log bit of their own, 0x40, so a group can log them without logging
        // its stores.
        const bool timed = (appl_grp->log & 0x40) != 0;
        ArcUtilTimeVal t{};
        if (timed) ArcUTIL_StartTime(&t);
        ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
        // The mask goes in by address, and the log row below names the node by what comes back in
        // it. One object is read from one place, so one row is enough here, unlike the loop for a
        // store.
        const ArcCS rc = ArcCSSM_ObjectRetrieve(s, appl_grp, snode_pri, snode_sec, &mask, name,
                                                nullptr, off, len, func);
        if (rc == ARCCS_OKAY && timed) {
          const double secs = ArcUTIL_StopTime(&t);
          vek::requests::ArcStorageLog slog{};
          vek::requests::NodeLog(s, snode_pri, snode_sec, mask, &slog);
          ArcCS_Msg(s, 64, 'S', appl_grp->name, 'I', appl_grp->agid, 'S',
                    name != nullptr ? name : "", 'S', slog.name, 'N', slog.nid, 'S', slog.srvr_name,
                    'I', static_cast<int32_t>(off), 'I', static_cast<int32_t>(len), 'D', secs, 'S',
                    "vekcs", 'I', __LINE__, 'V');
        }
        return rc;
      });
}

// Note the order of the arguments: the mask comes before the node ids here and in ArcCS_SMQuery,
// but after them in ArcCS_SMStore.
ArcCS ArcCS_SMRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset,
                       int32_t sm_mask, ArcNid pri_nid, ArcNid sec_nid, const char* name,
                       uint32_t off, uint32_t len, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  // The node ids are turned into node records first, because ArcCSP_GetServer picks the object
  // server from those. If the lookup fails, no server is asked and its code is returned.
  ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, pri_nid, sec_nid, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    rc =
        ArcCSP_SMRetrieve(obj != nullptr ? obj : s, appl_grp, pri, sec, mask, name, off, len, func);
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

// Finds out where an object lies without reading it. The answers come back through `location` and
// `info`, by way of the request arguments when remote and straight from the storage layer when
// local.
ArcCS ArcCSP_SMQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, int32_t sm_mask, ArcDoc* doc, const char* name,
                     uint32_t off, uint32_t len, ArcDocLocation* location, char** info) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  return Bracketed(
      srvr, appl_grp,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.SMQuery = {appl_grp,  snode_pri,
                              snode_sec, static_cast<ArcSMMask>(sm_mask),
                              doc,       const_cast<char*>(name),
                              off,       len};
        args.location = location;
        args.info = info;
        return ArcXPORT_ClientRequest(s, XPORT_SM_QUERY, args);
      },
      [&](ArcServer* s) {
        // Locating needs the same permission as reading. Unlike a retrieval it is neither timed
        // nor logged.
        if ((appl_grp->id_info.doc_perms & 0x1) == 0) return ARCCS_PERMISSIONS;
        return ArcCSSM_ObjectQuery(s, appl_grp, snode_pri, snode_sec,
                                   static_cast<ArcSMMask>(sm_mask), doc, name, nullptr, off, len,
                                   location, info);
      });
}

// Takes the same steps as ArcCS_SMRetrieve: nodes, object server, then the request on that server,
// or on the group's own when none is named.
ArcCS ArcCS_SMQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, int32_t sm_mask,
                    ArcNid pri_nid, ArcNid sec_nid, ArcDoc* doc, const char* name, uint32_t off,
                    uint32_t len, ArcDocLocation* location, char** info) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, pri_nid, sec_nid, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    rc = ArcCSP_SMQuery(obj != nullptr ? obj : s, appl_grp, pri, sec, mask, doc, name, off, len,
                        location, info);
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

// Removes a load's objects in up to three steps: the cache with no node, then the primary node,
// then the secondary. The first failure ends the sequence, so the later places keep their objects.
ArcCS ArcCS_SMUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcLoad* load) {
  if (srvr == nullptr || appl_grp == nullptr || load == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  // The node ids come from the load record, so the objects are looked for where that load put
  // them.
  ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, load->pri_nid, load->sec_nid, 0, &pri, &sec);
  // A primary node of status 0x80 keeps its objects when a load goes.
  if (rc == ARCCS_OKAY && (pri == nullptr || (pri->status & 0x80) == 0)) {
    // The mask is set anew before each step, because ArcCSP_GetServer may change it and each step
    // asks for one place only.
    ArcSMMask mask = 0x1;
    rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(s, pri, sec, &mask), appl_grp, nullptr, load);
    if (rc == ARCCS_OKAY && pri != nullptr) {
      mask = 0x2;
      rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(s, pri, sec, &mask), appl_grp, pri, load);
    }
    // Does not depend on a primary node being there, only on the earlier steps having gone well.
    if (rc == ARCCS_OKAY && sec != nullptr) {
      mask = 0x4;
      rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(s, pri, sec, &mask), appl_grp, sec, load);
    }
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

// Works on the server passed in, with no choice of node or object server, since only a database
// record is written.
ArcCS ArcCS_LoadAdd(ArcServer* srvr, ArcLoad* load) {
  if (srvr == nullptr || load == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.LoadAdd = {load};
    rc = ArcXPORT_ClientRequest(srvr, XPORT_LOAD_ADD, args);
  } else {
    rc = ArcDB_Init(srvr);
    // The insert runs first and its code is the argument of ArcDB_Term, so the database is closed
    // on success and failure alike. A failed ArcDB_Init is not followed by a term.
    if (rc == ARCCS_OKAY) rc = ArcDB_Term(srvr, ArcDB_LoadAdd(srvr, load));
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// For a load from the heap only, since the record itself is freed after its members. Null is
// accepted.
void ArcCS_LoadFree(ArcLoad* load) {
  if (load == nullptr) return;
  ArcXDR_Free(ArcXDR_ArcLoad, load);
  std::free(load);
}

// Searches the documents that `doc_search_func` supplies and reports the hits through
// `doc_search_found_func`. Both callbacks stay on this side in a remote request; the driver calls
// them through `args`.
ArcCS ArcCS_DocBulkSearch(ArcServer* srvr, ArcTextSearch* text_search,
                          ArcDocSearchFunc doc_search_func,
                          ArcDocSearchFoundFunc doc_search_found_func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    // Marks the parameters as the call form, the one that carries `text_search`.
    args.parms.DocBulkSearch.call = 1;
    args.parms.DocBulkSearch.u.Call.text_search = text_search;
    args.handle_source = doc_search_func;
    args.found = doc_search_found_func;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_DOC_BULK_SEARCH, args);
  } else {
    // The serving side frees what it is handed, except the rows of a document query, which
    // stay the query's.
    const int32_t free_data = (srvr->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) != 0 &&
                              !vek::requests::IsQuerySearchFunc(doc_search_func);
    rc =
        ArcCSSM_DocBulkSearch(srvr, free_data, text_search, doc_search_func, doc_search_found_func);
    // The test leans on the numeric order of the codes: a cancel and the codes below it write no
    // message.
    if (rc > ARCCS_CANCEL) ArcCS_Msg(srvr, 154, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// The plain byte count is set before the start, so `*len` holds a usable value even when the
// request fails. A null text counts as 0.
ArcCS ArcCS_StringLength(ArcServer* srvr, const char* str, size_t* len) {
  if (srvr == nullptr || len == nullptr) return ARCCS_LOGIC_ERROR;
  *len = str != nullptr ? std::strlen(str) : 0;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  // Only a remote server with this flag is asked; for any other the byte count stands. If strlen
  // gives 5 and the server answers 7, the caller gets 7.
  if (!IsLocal(srvr) && (srvr->con_info.flags2 & SRVR_FLAGS2_VERSION_2209) != 0) {
    ArcXPortClientArgs args;
    args.parms.StringLength.str = const_cast<char*>(str);
    // The request counts in 32 bits while `len` points to a size_t, so the answer lands in a
    // variable of its own and is widened afterwards.
    uint32_t n = 0;
    args.count = &n;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_STRING_LENGTH, args);
    if (rc == ARCCS_OKAY) *len = n;
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// The file is read on the server's side and its contents reach the caller through `func`, whether
// the server is remote or local.
ArcCS ArcCS_FileGet(ArcServer* srvr, const char* file, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FileGet.file = const_cast<char*>(file);
    args.sink = func;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_FILE_GET, args);
  } else {
    rc = ArcCSSM_FileGet(srvr, file, func);
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Runs a bulk retrieval on the server given. `doc_func` names the documents one after the other,
// `handle_func` receives the results and `send_func` the data.
ArcCS ArcCSP_DocBulkProcess(ArcServer* srvr, int32_t recompress, ArcAnnType ann_type,
                            ArcDocFunc doc_func, ArcHandleFunc handle_func,
                            ArcCompressFunc comp_func, ArcCSDataRetrieveFunc send_func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    // No compression callback travels.
    ArcXPortClientArgs args;
    args.parms.DocBulkProcess.call = 1;
    args.parms.DocBulkProcess.u.Call = {recompress, ann_type};
    // The guard must live until the request returns, since the driver calls the source during it.
    // The end of this block puts the old source back before the bracket closes.
    ScopedSource source(net_doc_func, doc_func);
    // A null source stays null for the driver; the adapter in its place would call through an
    // empty slot.
    args.handle_source = doc_func != nullptr ? NetDocSource : nullptr;
    args.bulk_result = handle_func;
    args.sink = send_func;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_DOC_BULK_PROCESS1, args);
  } else {
    // The serving side frees what it is handed over.
    const int32_t free_data = (srvr->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) != 0;
    // Annotation ids are passed only for type 'Y' and only when the session has an identity;
    // otherwise the storage layer gets null.
    const char* ann_ids = ann_type == 'Y' && srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
    rc = ArcCSSM_DocBulkProcess(srvr, free_data, recompress, ann_ids, doc_func, handle_func,
                                comp_func, send_func);
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Picks the server for a bulk retrieval from the nodes of one document and sends the whole request
// there, so the documents that `doc_func` supplies are expected to share those nodes.
ArcCS ArcCS_DocBulkProcess(ArcServer* srvr, ArcStorageSet* sset, ArcDoc* doc, int32_t recompress,
                           ArcAnnType ann_type, ArcDocFunc doc_func, ArcHandleFunc handle_func,
                           ArcCSDataRetrieveFunc send_func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  const ArcDocHandle* h = doc != nullptr ? doc->handle : nullptr;
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  // Without a document or its handle both node ids are 0, and the choice is left to the storage
  // set.
  ArcCS rc = ArcCS_StorageSetGetNodes(srvr, sset, h != nullptr ? h->pri_nid : 0,
                                      h != nullptr ? h->sec_nid : 0, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    // A primary node of status 0x80 is processed by the requesting server itself.
    ArcServer* obj = srvr;
    // With no primary node the object server is still looked up; only a node with the status bit
    // set bypasses that.
    if (pri == nullptr || (pri->status & 0x80) == 0) {
      ArcSMMask mask = 1;
      obj = ArcCSP_GetServer(srvr, pri, sec, &mask);
      if (obj == nullptr) obj = srvr;
    }
    rc =
        ArcCSP_DocBulkProcess(obj, recompress, ann_type, doc_func, handle_func, nullptr, send_func);
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

// Prints the documents that `doc_prt_func` supplies on the given printer, always through the
// server passed in; no node is looked up.
ArcCS ArcCS_DocBulkPrint(ArcServer* srvr, ArcPrinter* prt, const char* options, const char* notes,
                         ArcDocPrinterFunc doc_prt_func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.DocBulkPrint.call = 1;
    args.parms.DocBulkPrint.u.Call = {prt, const_cast<char*>(options), const_cast<char*>(notes)};
    // As in ArcCSP_DocBulkProcess, the guard spans the request and the adapter is used only for a
    // non-null source.
    ScopedSource source(net_prt_func, doc_prt_func);
    args.handle_source = doc_prt_func != nullptr ? NetPrinterSource : nullptr;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_DOC_BULK_PRINT, args);
  } else {
    rc = ArcCSSM_DocBulkPrint(srvr, (srvr->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) != 0, prt,
                              options, notes, doc_prt_func);
    // Follows the same rule as the bulk search: a cancel writes no message.
    if (rc > ARCCS_CANCEL) ArcCS_Msg(srvr, 118, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Runs storage maintenance on the server given, for the groups in `ag_list` or as `all_appl_grps`
// says.
ArcCS ArcCSP_SMMaint(ArcServer* srvr, ArcApplGroupList* ag_list, int32_t all_appl_grps,
                     ArcSMMaintMask mask, ArcDateType date, int32_t min_percent,
                     int32_t max_percent, int32_t max_threshold) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    // Filled by position. The two percentages and the threshold are all 32-bit integers, so a
    // change of order would go unnoticed by the compiler.
    args.parms.SMMaint = {ag_list,     all_appl_grps, mask,         date,
                          min_percent, max_percent,   max_threshold};
    rc = ArcXPORT_ClientRequest(srvr, XPORT_SM_MAINT, args);
  } else {
    rc = ArcCSSM_Maint(srvr, ag_list, all_appl_grps, mask, date, min_percent, max_percent,
                       max_threshold);
  }
  rc = ArcCS_Shutdown(srvr, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Prepares the object server's record to act for the session, then runs the maintenance on it.
// When both arguments are the same record there is nothing to prepare.
ArcCS ArcCS_SMMaint(ArcServer* srvr, ArcServer* obj_srvr, ArcApplGroupList* ag_list,
                    int32_t all_appl_grps, ArcSMMaintMask mask, ArcDateType date,
                    int32_t min_percent, int32_t max_percent, int32_t max_threshold) {
  if (srvr == nullptr || obj_srvr == nullptr) return ARCCS_LOGIC_ERROR;
  if (obj_srvr != srvr) {
    // The object server works for the session: its handler, identity and callbacks.
    obj_srvr->msg_hndlr = srvr->msg_hndlr;
    obj_srvr->sec_id = srvr->sec_id;
    obj_srvr->pri_cb = srvr->pri_cb;
    obj_srvr->msg_func = srvr->msg_func;
    obj_srvr->pri_msg_cb = srvr->pri_msg_cb;
    // An atomic store, because ArcCS_Cancel may read this word from another thread to find the
    // server now at work. It comes before the request, so that a cancel during it has a target.
    vek::requests::CurServer(srvr).store(obj_srvr);
    // The name is noted before the request, so it is already in place if the object server fails.
    // The copy takes a fixed number of bytes, and the last one is then forced to a terminator.
    std::memcpy(srvr->failed_srvr_name, obj_srvr->name, sizeof srvr->failed_srvr_name);
    srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';
  }
  return ArcCSP_SMMaint(obj_srvr, ag_list, all_appl_grps, mask, date, min_percent, max_percent,
                        max_threshold);
}
