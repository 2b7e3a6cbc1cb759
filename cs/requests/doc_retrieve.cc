// Document and resource retrieval from the object server that holds them, one segment of a
// large object by its own handle, the comparisons of rows and handles, and the requests on
// resource handles.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccssm.h"
#include "arccsx.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcutil.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"
#include "storage_internal.h"

namespace {

using vek::requests::IsLocal;
using vek::requests::On;

// Bit of doc_perms that Retrieve tests before it calls the storage manager locally; a group
// without it gets ARCCS_PERMISSIONS and nothing is read.
constexpr ArcDataPerms kView = 0x1;

// Bit 0x1 wins over bit 0x10, and a mask with neither gives 2. So 0x11 gives 1, 0x10 gives 4 and 0
// gives 2.
ArcDocLocation LocationOf(ArcSMMask mask) {
  if ((mask & 0x1) != 0) return 1;
  if ((mask & 0x10) != 0) return 4;
  return 2;
}

// One retrieval in the bracket of the group's server: the network request, or the local
// rights, the storage manager's stream (timed when the group logs retrievals), the location
// and the audit row.
template <typename Net, typename Local, typename Audit>
ArcCS Retrieve(ArcServer* srvr, ArcApplGroup* g, Net net, Local local, Audit audit) {
  ArcServer* s = On(srvr, g->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  // Startup failed, so there is no bracket to close: neither ArcCS_Shutdown nor the clearing of
  // the cancel state runs.
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    rc = net(s);
  } else if ((g->id_info.doc_perms & kView) == 0) {
    // A refusal falls through to ArcCS_Shutdown like any other result; returning here would leave
    // the bracket open.
    rc = ARCCS_PERMISSIONS;
  } else {
    ArcUtilTimeVal t{};
    // Bit 0x2 of the group's log mask asks for the audit row. The same flag goes on to the audit
    // step, which writes its row only when it is set.
    const bool timed = (g->log & 0x2) != 0;
    if (timed) ArcUTIL_StartTime(&t);
    ArcSMMask mask = 0;
    rc = local(s, &mask);
    // The audit step runs after a successful retrieval only, and its answer replaces rc. An audit
    // step that fails therefore fails the whole request, although the retrieval itself has
    // finished.
    if (rc == ARCCS_OKAY) rc = audit(s, mask, timed ? ArcUTIL_StopTime(&t) : 0.0, timed);
  }
  // The result so far is handed in and the returned code is the final one, so a failure while
  // closing can still reach the caller.
  rc = ArcCS_Shutdown(s, rc);
  // The cancel state is cleared on the server the caller passed, which may be another one than s.
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

// Second half of ArcCS_DocGet: the node and the object server are already chosen, and srvr is that
// object server. appl and snode may be null, but doc must carry a handle, because the audit step
// writes through doc and reads the handle.
ArcCS ArcCSP_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageNode* snode,
                    ArcDoc* doc, ArcResHandle* res_hndl, ArcDocType doc_type,
                    ArcCompressType comp_type, ArcAnnType ann_type, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr)
    return ARCCS_LOGIC_ERROR;
  return Retrieve(
      srvr, appl_grp,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.DocGet = {appl_grp, doc, appl, snode, res_hndl, doc_type, comp_type, ann_type};
        args.sink = func;
        return ArcXPORT_ClientRequest(s, XPORT_DOC_GET1, args);
      },
      [&](ArcServer* s, ArcSMMask* mask) {
        return ArcCSSM_DocGet(s, appl_grp, appl, snode, doc, doc_type, comp_type, res_hndl, mask,
                              func);
      },
      [&](ArcServer* s, ArcSMMask mask, double secs, bool timed) {
        // mask is filled by the local storage call, so the location is set on this path and not
        // after a network request.
        doc->location = LocationOf(mask);
        if (timed) {
          vek::requests::ArcStorageLog slog{};
          vek::requests::NodeLog(s, snode, nullptr, mask, &slog);
          char flds[512] = "";
          ArcCSP_LogFields(appl_grp, doc, flds);
          // The values come in pairs of a type letter and a value, closed by 'V'; add or remove
          // both halves together. A null appl is written as an empty name and id 0, so the row
          // keeps the same number of values.
          ArcCS_HandleMsg(s, 49, doc->handle, 'D', nullptr, 'S', appl_grp->name, 'I',
                          appl_grp->agid, 'S', appl != nullptr ? appl->name : "", 'I',
                          appl != nullptr ? appl->aid : 0, 'S', slog.name, 'N', slog.nid, 'S',
                          slog.srvr_name, 'D', secs, 'S', flds, 'V');
        }
        ArcCS rc = ARCCS_OKAY;
        ArcDocHandle* h = doc->handle;
        // The library server is asked about annotations only when the caller wants to know and the
        // handle holds neither 'Y' nor 'N' yet. A node with status bit 0x80 skips the query. This
        // comes after the audit row, so a failing query still leaves the retrieval logged.
        if (ann_type == 'Y' && h->annot != 'Y' && h->annot != 'N' &&
            (snode == nullptr || (snode->status & 0x80) == 0)) {
          rc = ArcCS_AnnQuery(ArcCS_GetLibraryServer(s), appl_grp->agid, appl_grp->migr_srvr, h,
                              nullptr);
        }
        return rc;
      });
}

// Builds the handle of one segment from the handle of the whole document: everything is copied,
// then the compressed range and the object name are replaced. With segs_num 4 the valid numbers
// are 1, 2 and 3. On an error seg_hndl is left untouched.
ArcCS ArcCS_DocHandleSegmentInfo(const ArcLargeObject* lo, uint32_t seg,
                                 const ArcDocHandle* doc_hndl, ArcDocHandle* seg_hndl) {
  if (lo == nullptr || doc_hndl == nullptr || seg_hndl == nullptr) return ARCCS_LOGIC_ERROR;
  // The table holds segments 1 to segs_num - 1; any other number would read outside it.
  if (seg < 1 || seg >= lo->segs_num || lo->seg == nullptr || lo->segs_per_array == 0)
    return ARCCS_FAILED;
  *seg_hndl = *doc_hndl;
  // Offset and length were copied from the whole document and do not describe this segment; its
  // range is given by comp_off and comp_len below.
  seg_hndl->off = 0;
  seg_hndl->len = 0;
  // The table is split into arrays of segs_per_array entries and counts from 0, while segments
  // count from 1. With 100 per array, segment 100 is lo->seg[0][99] and segment 101 is
  // lo->seg[1][0].
  const uint32_t i = seg - 1;
  const ArcLargeObjectSegment& e = lo->seg[i / lo->segs_per_array][i % lo->segs_per_array];
  seg_hndl->comp_off = static_cast<uint32_t>(e.comp_off);
  seg_hndl->comp_len = static_cast<uint32_t>(e.comp_len);
  char* name = seg_hndl->name;
  // The first letter among the first eight characters fixes where the segment's two characters go.
  // For the name 5FAAA and a segment name BC the letter is at 1, places 4 and 5 are written and 6
  // ends the text: 5FAABC. Without a letter the document's name stays.
  for (size_t k = 0; k < 8 && name[k] != '\0'; ++k) {
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold.
    if (std::isalpha(static_cast<unsigned char>(name[k])) == 0) continue;
    // The segment's object name takes the two places three and four after the letter.
    if (k + 5 < sizeof seg_hndl->name) {
      name[k + 3] = e.name[0];
      name[k + 4] = e.name[1];
      name[k + 5] = '\0';
    }
    break;
  }
  return ARCCS_OKAY;
}

// Finds the storage nodes named in the handle, lets ArcCSP_GetServer pick the object server and
// leaves the transfer to ArcCSP_DocGet. With lo given, one segment is fetched instead of the whole
// document, by lending doc the segment's handle for the length of the call.
ArcCS ArcCS_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageSet* sset,
                   ArcDoc* doc, ArcResHandle* res_hndl, ArcDocType doc_type,
                   ArcCompressType comp_type, ArcAnnType ann_type, ArcCSDataRetrieveFunc func,
                   ArcLargeObject* lo, uint32_t seg) {
  if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr)
    return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcDocHandle* kept = doc->handle;
  ArcDocHandle seg_hndl{};
  ArcCS rc = ARCCS_OKAY;
  if (lo != nullptr) {
    rc = ArcCS_DocHandleSegmentInfo(lo, seg, kept, &seg_hndl);
    if (rc != ARCCS_OKAY) {
      ArcCS_CancelClear(srvr);
      return rc;
    }
    // From here until the handle is put back, doc points at a local variable. A return added in
    // between would leave the caller with a dangling handle.
    doc->handle = &seg_hndl;
  }
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  // The segment's handle is a copy of the document's, so both name the same primary and secondary
  // nodes.
  rc = ArcCS_StorageSetGetNodes(s, sset, doc->handle->pri_nid, doc->handle->sec_nid, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    ArcSMMask mask = 1;
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    // Without a separate object server the group's own server does the work. The primary node is
    // passed on; the secondary one serves the choice of server.
    rc = ArcCSP_DocGet(obj != nullptr ? obj : s, appl_grp, appl, pri, doc, res_hndl, doc_type,
                       comp_type, ann_type, func);
  }
  if (lo != nullptr) {
    // The annotation flag is carried over to the document's own handle before the local one goes
    // away. Otherwise an answer found during this call would be lost.
    kept->annot = seg_hndl.annot;
    doc->handle = kept;
  }
  // ArcCSP_DocGet cleared the cancel state of the server it was given, which need not be srvr, so
  // the caller's server is cleared here.
  ArcCS_CancelClear(srvr);
  return rc;
}

// Tells equal from different and gives no order: most mismatches answer 1 whichever way round the
// handles are passed, so do not sort with it. A null argument counts as different, even when both
// handles are null. Node ids and the annotation flag are not compared.
int ArcCS_DocHandleCmp(const ArcApplGroup* appl_grp1, const ArcDocHandle* hndl1,
                       const ArcApplGroup* appl_grp2, const ArcDocHandle* hndl2) {
  if (appl_grp1 == nullptr || appl_grp2 == nullptr || hndl1 == nullptr || hndl2 == nullptr)
    return 1;
  if (appl_grp1->migr_srvr != appl_grp2->migr_srvr || appl_grp1->agid != appl_grp2->agid ||
      hndl1->off != hndl2->off || hndl1->len != hndl2->len || hndl1->comp_off != hndl2->comp_off ||
      hndl1->comp_len != hndl2->comp_len)
    return 1;
  // The bound keeps the comparison inside the array when a name fills it without a terminator.
  return std::strncmp(hndl1->name, hndl2->name, sizeof hndl1->name);
}

// Compares the handles first and then the field values. The order matters: a 0 from
// ArcCS_DocHandleCmp proves that both groups are non-null and have the same agid, and so the loop
// can use the field table of appl_grp1 for both documents.
int ArcCS_DocCmp(const ArcApplGroup* appl_grp1, const ArcDoc* doc1, const ArcApplGroup* appl_grp2,
                 const ArcDoc* doc2) {
  if (doc1 == nullptr || doc2 == nullptr) return 1;
  if (const int c = ArcCS_DocHandleCmp(appl_grp1, doc1->handle, appl_grp2, doc2->handle); c != 0)
    return c;
  // Two documents without field values are equal once their handles match; values on one side only
  // make them different.
  if (doc1->flds == nullptr || doc2->flds == nullptr) return doc1->flds == doc2->flds ? 0 : 1;
  for (ArcIndex i = 0; i < appl_grp1->flds_num; ++i) {
    const ArcField& a = doc1->flds[i];
    const ArcField& b = doc2->flds[i];
    // The group's field type tells which member of ArcField holds the value, so no other member
    // may be read.
    switch (appl_grp1->flds[i].type) {
      case 'B':
        if (a.b != b.b) return 1;
        break;
      case 'D':
        if (a.d != b.d) return 1;
        break;
      case 'I':
        if (a.i != b.i) return 1;
        break;
      case 'N':
        if (a.n != b.n) return 1;
        break;
      case 'S':
        // Two null texts are equal, but a null text and an empty one are different.
        if (a.str != nullptr && b.str != nullptr) {
          if (const int c = std::strcmp(a.str, b.str); c != 0) return c;
        } else if (a.str != b.str) {
          return 1;
        }
        break;
      default:
        // A type not listed above cannot be compared, so the documents count as different.
        return 1;
    }
  }
  return 0;
}

// Frees what the handle points to and then the handle itself, in that order. The handle must come
// from malloc or calloc, so never pass a local one such as the segment handle in ArcCS_DocGet.
void ArcCS_DocHandleFree(ArcDocHandle* hndl) {
  if (hndl == nullptr) return;
  ArcXDR_Free(ArcXDR_ArcDocHandle, hndl);
  std::free(hndl);
}

namespace {
// std::less gives a total order for pointers too, where the built-in operator promises none for
// unrelated objects. ArcCS_ResHandleCmp needs that for migr_srvr.
template <typename T>
int Order(const T& a, const T& b) {
  if (std::less<T>()(a, b)) return -1;
  if (std::less<T>()(b, a)) return 1;
  return 0;
}
}  // namespace

// Unlike ArcCS_DocHandleCmp this is a true order and fit for sorting: null comes first and the
// first differing field decides. Resource 5 sorts before resource 7 whatever the other fields
// hold.
int ArcCS_ResHandleCmp(const ArcResHandle* r1, const ArcResHandle* r2) {
  if (r1 == r2) return 0;
  if (r1 == nullptr || r2 == nullptr) return r1 == nullptr ? -1 : 1;
  // Field by field: the record's padding and what its pointer points to say nothing.
  if (int c = Order(r1->rid, r2->rid); c != 0) return c;
  if (int c = Order(r1->agid, r2->agid); c != 0) return c;
  if (int c = Order(r1->pri_nid, r2->pri_nid); c != 0) return c;
  if (int c = Order(r1->sec_nid, r2->sec_nid); c != 0) return c;
  if (int c = Order(r1->comp_type, r2->comp_type); c != 0) return c;
  if (int c = Order(r1->add_date, r2->add_date); c != 0) return c;
  // The server is ordered by its address, so this last step can come out differently in another
  // run of the program.
  return Order(r1->migr_srvr, r2->migr_srvr);
}

// Releases handles such as those made by ArcCS_ResHandleGetInfo and ArcCS_ResHandleQuery. Null is
// accepted, and their error paths rely on that.
void ArcCS_ResHandleFree(ArcResHandle* hndl) {
  if (hndl == nullptr) return;
  ArcXDR_Free(ArcXDR_ArcResHandle, hndl);
  std::free(hndl);
}

// Uses the same bracket as ArcCSP_DocGet, so a local resource retrieval also needs the kView right
// on the group.
ArcCS ArcCSP_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                    ArcCompressType comp_type, ArcResHandle* hndl, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  return Retrieve(
      srvr, appl_grp,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.ResGet = {appl_grp, snode, comp_type, hndl};
        args.sink = func;
        return ArcXPORT_ClientRequest(s, XPORT_RES_GET, args);
      },
      [&](ArcServer* s, ArcSMMask* mask) {
        return ArcCSSM_ResGet(s, appl_grp, snode, comp_type, hndl, mask, func);
      },
      [&](ArcServer* s, ArcSMMask mask, double secs, bool timed) {
        if (timed) {
          vek::requests::ArcStorageLog slog{};
          vek::requests::NodeLog(s, snode, nullptr, mask, &slog);
          // The audit call takes a document handle, so a blank one is made that carries just the
          // resource id.
          ArcDocHandle h{};
          h.rid = hndl->rid;
          ArcCS_HandleMsg(s, 50, &h, 'D', nullptr, 'S', appl_grp->name, 'I', appl_grp->agid, 'S',
                          slog.name, 'N', slog.nid, 'S', slog.srvr_name, 'D', secs, 'V');
        }
        return ARCCS_OKAY;
      });
}

ArcCS ArcCS_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset,
                   ArcCompressType comp_type, ArcResHandle* hndl, ArcCSDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcStorageNode* pri = nullptr;
  ArcStorageNode* sec = nullptr;
  // Here the nodes come from the resource's own handle, not from that of a document which uses the
  // resource.
  ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, hndl->pri_nid, hndl->sec_nid, 0, &pri, &sec);
  if (rc == ARCCS_OKAY) {
    ArcSMMask mask = 1;
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    rc = ArcCSP_ResGet(obj != nullptr ? obj : s, appl_grp, pri, comp_type, hndl, func);
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

namespace {
// A request of one database call in the bracket.
template <typename Net, typename Local>
ArcCS OneCall(ArcServer* srvr, ArcServer* s, Net net, Local local) {
  // s is the server that does the work, and srvr is the one whose cancel state is cleared at the
  // end. They differ when a caller has switched to another server through On.
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    rc = net(s);
  } else {
    rc = ArcDB_Init(s);
    // local(s) is an argument of ArcDB_Term, so the database call is complete before termination
    // starts. ArcDB_Term gets its code and returns the one that counts; it is skipped when
    // ArcDB_Init failed.
    if (rc == ARCCS_OKAY) rc = ArcDB_Term(s, local(s));
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
}  // namespace

// The same server is passed twice: the handle is added on the caller's server, and hndl->migr_srvr
// is not consulted.
ArcCS ArcCS_ResHandleAdd(ArcServer* srvr, ArcResHandle* hndl) {
  if (srvr == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  return OneCall(
      srvr, srvr,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.ResHandleAdd = {hndl};
        return ArcXPORT_ClientRequest(s, XPORT_RES_HANDLE_ADD, args);
      },
      [&](ArcServer* s) { return ArcDB_ResHandleAdd(s, hndl); });
}

// The number is written through rid by the database call or, over the network, through args.id.
// Use it only after ARCCS_OKAY, since it is not preset here.
ArcCS ArcCS_ResGetId(ArcServer* srvr, ArcAgid agid, ArcRid* rid) {
  if (srvr == nullptr || rid == nullptr) return ARCCS_LOGIC_ERROR;
  return OneCall(
      srvr, srvr,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.ResGetId = {agid};
        args.id = rid;
        return ArcXPORT_ClientRequest(s, XPORT_RES_GET_ID, args);
      },
      [&](ArcServer* s) { return ArcDB_GetNextAgRid(s, agid, rid); });
}

// On success the caller owns *hndl and releases it with ArcCS_ResHandleFree. Once the arguments
// are accepted, every failure leaves *hndl null.
ArcCS ArcCS_ResHandleGetInfo(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcRid rid,
                             ArcResHandle** hndl) {
  if (srvr == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  *hndl = nullptr;
  ArcServer* s = On(srvr, migr_srvr);
  const ArcCS rc = OneCall(
      srvr, s,
      [&](ArcServer* n) {
        ArcXPortClientArgs args;
        args.parms.ResHandleGetInfo = {agid, rid};
        void* out = nullptr;
        args.result = &out;
        // The result is stored whatever the code says; the common cleanup below frees a handle
        // that came with a failure.
        const ArcCS r = ArcXPORT_ClientRequest(n, XPORT_RES_HANDLE_GET_INFO, args);
        *hndl = static_cast<ArcResHandle*>(out);
        return r;
      },
      [&](ArcServer* n) {
        // Zeroed memory matters: if the lookup fails, ArcCS_ResHandleFree walks the record and
        // must find null pointers in it, not leftovers.
        auto* h = static_cast<ArcResHandle*>(std::calloc(1, sizeof(ArcResHandle)));
        if (h == nullptr) return ARCCS_MEMORY;
        const ArcCS r = ArcDB_ResHandleGetInfo(n, agid, rid, h);
        if (r != ARCCS_OKAY) {
          ArcCS_ResHandleFree(h);
          return r;
        }
        *hndl = h;
        return r;
      });
  // A handle may already exist when ArcDB_Term or ArcCS_Shutdown fails, so it is freed here and
  // not in the lambdas alone. On success the handle gets the caller's migr_srvr pointer.
  if (rc != ARCCS_OKAY) {
    ArcCS_ResHandleFree(*hndl);
    *hndl = nullptr;
  } else if (*hndl != nullptr) {
    (*hndl)->migr_srvr = migr_srvr;
  }
  return rc;
}

// Calls func once for each resource handle of the group. In the local loop an answer of 0 means
// that func keeps the handle and must free it later.
ArcCS ArcCS_ResHandleQuery(ArcServer* srvr, ArcAgid agid, ArcResHandleQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return OneCall(
      srvr, srvr,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.ResHandleQuery = {agid};
        // The request layer passes untyped pointers, so this wrapper restores the type. func is
        // captured by value and does not depend on this frame.
        args.cb = [func](void* pri, void* e) { return func(pri, static_cast<ArcResHandle*>(e)); };
        return ArcXPORT_ClientRequest(s, XPORT_RES_HANDLE_QUERY, args);
      },
      [&](ArcServer* s) {
        ArcCS r = ARCCS_OKAY;
        // Each round needs a new handle because func may have kept the last one. The first round
        // opens the query and later ones fetch the next row, so two rows take three handles, the
        // third being freed at the end of the rows.
        for (bool first = true;; first = false) {
          auto* h = static_cast<ArcResHandle*>(std::calloc(1, sizeof(ArcResHandle)));
          if (h == nullptr) return ARCCS_MEMORY;
          r = first ? ArcDB_ResHandleQuery(s, agid, h) : ArcDB_ResHandleQueryNext(s, h);
          if (r != ARCCS_OKAY) {
            ArcCS_ResHandleFree(h);
            break;
          }
          // A non-zero answer gives the handle back to be freed here; it does not stop the query.
          if (func(s->pri_cb, h) != 0) ArcCS_ResHandleFree(h);
        }
        // Running out of rows is the normal end, so a group without resources also answers
        // ARCCS_OKAY.
        return r == ARCCS_NOT_EXIST ? ARCCS_OKAY : r;
      });
}

// Locally this runs the fax options exit through ArcCSX_DocPrinterOptions. Look at *opts only
// after ARCCS_OKAY; it may still be null then, when the exit filled nothing. A text made locally
// is released with free.
ArcCS ArcCS_DocPrinterOptions(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char** opts) {
  if (srvr == nullptr || appl_grp == nullptr || opts == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.DocPrinterOptions = {appl_grp, doc};
    void* out = nullptr;
    args.result = &out;
    rc = ArcXPORT_ClientRequest(s, XPORT_DOC_PRINTER_OPTIONS, args);
    *opts = static_cast<char*>(out);
  } else {
    rc = ArcCSX_DocPrinterOptions(s, appl_grp, doc, opts);
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
