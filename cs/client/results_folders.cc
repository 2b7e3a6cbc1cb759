// Results of the folder family: folders, application groups and applications.
#include <optional>

#include "client/results_internal.h"

namespace vek::client::results {

// Brings the answers for folders, application groups and applications back to the caller. An add
// or update writes new ids and stamps into the very record the request points to, a get-info hands
// over a returned record, and a query passes one element per response to the callback. RunSimple
// calls this through Deliver for each response and goes on reading only while the result is kMore.
std::optional<Next> DeliverFolders(Call& c, ArcXPortResponse& resp) {
  ArcXPortRequestParms& q = c.req.parms;
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_FOLDER_ADD:
      if (ArcFolder* f = q.FolderAdd.folder; f != nullptr) {
        // The id is copied at every level, whereas Updated leaves the stamps alone below 7100.
        f->fid = r.FolderAdd.fid;
        Updated(c, f, r.FolderAdd.upd_userid, r.FolderAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_FOLDER_UPDATE:
      // No null check is needed here because Updated returns at once for a null record.
      Updated(c, q.FolderUpdate.folder, r.FolderUpdate.upd_userid, r.FolderUpdate.upd_date);
      return Next::kDone;
    case XPORT_FOLDER_QUERY:
    case XPORT_FOLDER_QUERY1:
      // The migration server is set on the folder before the callback sees it, since a kept folder
      // leaves the response.
      return MigrElement(c, r.FolderQuery.folder);
    case XPORT_FOLDER_GET_INFO:
      // Without a result pointer the record stays in the response and is released with it.
      Hand(c, r.FolderGetInfo.folder);
      return Next::kDone;
    case XPORT_FOLDER_ID_QUERY:
      return Element(c, r.FolderIdQuery.id_info);
    case XPORT_APPLGROUP_ADD:
      if (ArcApplGroup* g = q.ApplGroupAdd.appl_grp; g != nullptr) {
        g->agid = r.ApplGroupAdd.agid;
        // CopyText accepts only arrays of equal size and ends the copy with a null byte.
        CopyText(g->agid_name, r.ApplGroupAdd.agid_name);
        Updated(c, g, r.ApplGroupAdd.upd_userid, r.ApplGroupAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_APPLGROUP_UPDATE:
      Updated(c, q.ApplGroupUpdate.appl_grp, r.ApplGroupUpdate.upd_userid,
              r.ApplGroupUpdate.upd_date);
      return Next::kDone;
    case XPORT_APPLGROUP_QUERY:
    case XPORT_APPLGROUP_QUERY1:
      // A callback result of 0 keeps the group; any other value leaves it to be released, but
      // neither stops the list.
      return Element(c, r.ApplGroupQuery.appl_grp);
    case XPORT_APPLGROUP_GET_INFO:
      Hand(c, r.ApplGroupGetInfo.appl_grp);
      return Next::kDone;
    case XPORT_APPLGROUP_ID_QUERY:
      return Element(c, r.ApplGroupIdQuery.id_info);
    case XPORT_APPLGROUP_ID_GET_INFO:
      Hand(c, r.ApplGroupIdGetInfo.id_info);
      return Next::kDone;
    case XPORT_APPL_ADD:
      if (ArcAppl* a = q.ApplAdd.appl; a != nullptr) {
        a->aid = r.ApplAdd.aid;
        Updated(c, a, r.ApplAdd.upd_userid, r.ApplAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_APPL_UPDATE:
      Updated(c, q.ApplUpdate.appl, r.ApplUpdate.upd_userid, r.ApplUpdate.upd_date);
      return Next::kDone;
    case XPORT_APPL_ID_QUERY:
      return Element(c, r.ApplIdQuery.id_info);
    case XPORT_APPL_ID_GET_INFO:
      Hand(c, r.ApplIdGetInfo.id_info);
      return Next::kDone;
    default:
      return std::nullopt;
  }
}

}  // namespace vek::client::results
