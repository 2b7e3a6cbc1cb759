// Request table, folder family: folders and their permission rows and group maps,
// application groups, applications and their permission rows, group maintenance and
// segment import.
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// An update answers who changed the record, from level 7100.
constexpr Step kUpdatedFields[] = {VEK_TEXT(ArcXPortUpdated, upd_userid),
                                   VEK_DATE(ArcXPortUpdated, upd_date)};
// The walker tests the level as a bit in the peer's mask, not as a number to compare. With the
// 7100 bit set, the answer is the user id and then the date. Without it there is no alternative
// list, so nothing travels and a decode leaves both fields as the caller had them. Free mode takes
// the gated list whatever the level.
constexpr Step kUpdatedResp[] = {At(ARCXDR_LEVEL_7100, kUpdatedFields)};

// ---- Folders -----------------------------------------------------------------------------

constexpr Step kFolderReq[] = {VEK_OPT(ArcXPortReqFolder, folder, kFolder)};
using RespFolderAdd = ArcXPortRespFolderAdd;
// A list apart from kUpdatedFields although the field names match: steps hold offsets, and these
// must count from RespFolderAdd, which also stores the new id.
constexpr Step kFolderAddUpd[] = {VEK_TEXT(RespFolderAdd, upd_userid),
                                  VEK_DATE(RespFolderAdd, upd_date)};
// The id stays outside the level gate. A peer with the 7100 bit gets fid, user id and date; one
// without it gets fid alone.
constexpr Step kFolderAddResp[] = {VEK_W(RespFolderAdd, fid), At(ARCXDR_LEVEL_7100, kFolderAddUpd)};
constexpr Step kFidReq[] = {VEK_W(ArcXPortReqFid, fid)};

using ReqFolderQuery = ArcXPortReqFolderQuery;
using RespFolderQuery = ArcXPortRespFolderQuery;
// Array order is wire order, so these strings cannot be rearranged without breaking the exchange
// with the peer.
constexpr Step kFolderQueryReq[] = {VEK_STR(ReqFolderQuery, ids), VEK_STR(ReqFolderQuery, app_grp),
                                    VEK_STR(ReqFolderQuery, fold)};
// Repeats kFolderQueryReq and appends one byte. Both lists walk the same record, so the caller
// fills it once; after a step down, query_type stays behind in the record and does not travel.
constexpr Step kFolderQuery1Req[] = {VEK_STR(ReqFolderQuery, ids), VEK_STR(ReqFolderQuery, app_grp),
                                     VEK_STR(ReqFolderQuery, fold),
                                     VEK_BYTE(ReqFolderQuery, query_type)};
constexpr Step kFolderQueryResp[] = {VEK_OPT(RespFolderQuery, folder, kFolderPartial)};
// remaining_folders is a pointer to a byte, not a plain byte. The shorter answer has no step for
// it, so after a step down a null set beforehand stays null and shows that no value came.
constexpr Step kFolderQuery1Resp[] = {VEK_OPT(RespFolderQuery, folder, kFolderPartial),
                                      VEK_OPT(RespFolderQuery, remaining_folders, kByte)};

using ReqFolderGetInfo = ArcXPortReqFolderGetInfo;
constexpr Step kFolderGetInfoReq[] = {VEK_W(ReqFolderGetInfo, fid), VEK_STR(ReqFolderGetInfo, ids)};
constexpr Step kFolderResp[] = {VEK_OPT(ArcXPortRespFolder, folder, kFolder)};

using ReqFolderId = ArcXPortReqFolderId;
// Add and update of a permission row share this list; the delete sends two plain ids through a
// record of its own and needs no folder.
constexpr Step kFolderIdReq[] = {VEK_OPT(ReqFolderId, folder, kFolder), VEK_W(ReqFolderId, id)};
using ReqFolderIdDelete = ArcXPortReqFolderIdDelete;
constexpr Step kFolderIdDeleteReq[] = {VEK_W(ReqFolderIdDelete, fid), VEK_W(ReqFolderIdDelete, id)};
constexpr Step kFolderIdQueryResp[] = {VEK_OPT(ArcXPortRespFolderIdQuery, id_info, kIdFolder)};

using ReqFolAg = ArcXPortReqFolderApplGroup;
// fld_num is a 16-bit count that the array step handles together with flds, capped at
// ARC_MAX_ARRAY. The two must agree before an encode, or the wrong number of rows is read.
constexpr Step kFolderAgAddReq[] = {VEK_W(ReqFolAg, fid), VEK_W(ReqFolAg, agid),
                                    VEK_W(ReqFolAg, aid),
                                    VEK_ARR(ReqFolAg, flds, fld_num, kFolAgFld)};
// Same record as the add, but flds has no step here, so rows left in it are neither sent nor
// released by a walk over this list.
constexpr Step kFolderAgDeleteReq[] = {VEK_W(ReqFolAg, fid), VEK_W(ReqFolAg, agid),
                                       VEK_W(ReqFolAg, aid)};
// aid has no step, unlike in the add and the delete, so a value set there does not reach the peer.
// A peer reading with the add's list would take the first bytes of the array for aid.
constexpr Step kFolderAgUpdateReq[] = {VEK_W(ReqFolAg, fid), VEK_W(ReqFolAg, agid),
                                       VEK_ARR(ReqFolAg, flds, fld_num, kFolAgFld)};

// ---- Application groups ------------------------------------------------------------------

using ReqAgSid = ArcXPortReqApplGroupSid;
// Used by the group's add and update; the delete uses kApplGroupReq, which stops before sid.
constexpr Step kApplGroupSidReq[] = {VEK_OPT(ReqAgSid, appl_grp, kApplGroup), VEK_W(ReqAgSid, sid)};
using RespAgAdd = ArcXPortRespApplGroupAdd;
constexpr Step kApplGroupAddUpd[] = {VEK_TEXT(RespAgAdd, upd_userid),
                                     VEK_DATE(RespAgAdd, upd_date)};
// agid_name is ungated like the id, so a peer without the 7100 bit still gets two of the four
// fields.
constexpr Step kApplGroupAddResp[] = {VEK_W(RespAgAdd, agid), VEK_TEXT(RespAgAdd, agid_name),
                                      At(ARCXDR_LEVEL_7100, kApplGroupAddUpd)};
constexpr Step kApplGroupReq[] = {VEK_OPT(ArcXPortReqApplGroup, appl_grp, kApplGroup)};

using ReqAgQuery = ArcXPortReqApplGroupQuery;
constexpr Step kApplGroupQueryReq[] = {VEK_W(ReqAgQuery, get_all), VEK_STR(ReqAgQuery, ids),
                                       VEK_STR(ReqAgQuery, app_grp), VEK_W(ReqAgQuery, fid)};
// app sits between app_grp and fid, not at the end. A peer that knows the older form would read
// app where it expects fid, so a step down has to swap the whole list, not just drop a last step.
constexpr Step kApplGroupQuery1Req[] = {VEK_W(ReqAgQuery, get_all), VEK_STR(ReqAgQuery, ids),
                                        VEK_STR(ReqAgQuery, app_grp), VEK_STR(ReqAgQuery, app),
                                        VEK_W(ReqAgQuery, fid)};
// Both forms of the group query and the get-info answer through this list, so a change here alters
// three rows of the table.
constexpr Step kApplGroupResp[] = {VEK_OPT(ArcXPortRespApplGroup, appl_grp, kApplGroup)};

using ReqAgGetInfo = ArcXPortReqApplGroupGetInfo;
constexpr Step kApplGroupGetInfoReq[] = {VEK_W(ReqAgGetInfo, agid), VEK_STR(ReqAgGetInfo, ids)};

using ReqAgId = ArcXPortReqApplGroupId;
// The row goes between the two ids. Delete and get-info need no row contents and use kAgidIdReq,
// where the ids stand side by side.
constexpr Step kApplGroupIdReq[] = {VEK_W(ReqAgId, agid), VEK_OPT(ReqAgId, id_info, kIdApplGroup),
                                    VEK_W(ReqAgId, id)};
constexpr Step kAgidIdReq[] = {VEK_W(ArcXPortReqAgidId, agid), VEK_W(ArcXPortReqAgidId, id)};
constexpr Step kAgidReq[] = {VEK_W(ArcXPortReqAgid, agid)};
constexpr Step kApplGroupIdResp[] = {VEK_OPT(ArcXPortRespApplGroupId, id_info, kIdApplGroup)};

using ReqAgMaint = ArcXPortReqApplGroupMaint;
// mask and date travel even when the group pointer is null; no step here makes one field depend on
// another.
constexpr Step kApplGroupMaintReq[] = {VEK_OPT(ReqAgMaint, appl_grp, kApplGroup),
                                       VEK_W(ReqAgMaint, mask), VEK_DATE(ReqAgMaint, date)};
using ReqSegImport = ArcXPortReqSegmentImport;
constexpr Step kSegmentImportReq[] = {VEK_OPT(ReqSegImport, appl_grp, kApplGroup),
                                      VEK_STR(ReqSegImport, table_name)};

// ---- Applications ------------------------------------------------------------------------

using ReqAppl = ArcXPortReqAppl;
constexpr Step kApplReq[] = {VEK_W(ReqAppl, agid), VEK_OPT(ReqAppl, appl, kAppl)};
using RespApplAdd = ArcXPortRespApplAdd;
constexpr Step kApplAddUpd[] = {VEK_TEXT(RespApplAdd, upd_userid), VEK_DATE(RespApplAdd, upd_date)};
// Same shape as the folder add: aid at any level, the stamps behind the 7100 bit.
constexpr Step kApplAddResp[] = {VEK_W(RespApplAdd, aid), At(ARCXDR_LEVEL_7100, kApplAddUpd)};
constexpr Step kAgidAidReq[] = {VEK_W(ArcXPortReqAgidAid, agid), VEK_W(ArcXPortReqAgidAid, aid)};
using ReqApplId = ArcXPortReqApplId;
// For agid 5, aid 7 and id 9, the words 5 and 7 come before the row and 9 after it. kAgidAidIdReq
// sends 5, 7, 9 with no row between them, so the two lists are not interchangeable.
constexpr Step kApplIdReq[] = {VEK_W(ReqApplId, agid), VEK_W(ReqApplId, aid),
                               VEK_OPT(ReqApplId, id_info, kIdAppl), VEK_W(ReqApplId, id)};
using ReqAgidAidId = ArcXPortReqAgidAidId;
constexpr Step kAgidAidIdReq[] = {VEK_W(ReqAgidAidId, agid), VEK_W(ReqAgidAidId, aid),
                                  VEK_W(ReqAgidAidId, id)};
constexpr Step kApplIdResp[] = {VEK_OPT(ArcXPortRespApplId, id_info, kIdAppl)};

// A row ties a request code to a record, the steps of its request and the steps of its answer;
// kNothing marks an empty side. Rows share lists, so an edit to kUpdatedResp changes the folder,
// group and application updates together. The last two rows reuse the record of an older code and
// name that code as the one to step down to.
constexpr Entry kEntries[] = {
    VEK_CODE(XPORT_FOLDER_ADD, FolderAdd, kFolderReq, kFolderAddResp),
    VEK_CODE(XPORT_FOLDER_DELETE, FolderDelete, kFidReq, kNothing),
    VEK_CODE(XPORT_FOLDER_UPDATE, FolderUpdate, kFolderReq, kUpdatedResp),
    VEK_CODE(XPORT_FOLDER_QUERY, FolderQuery, kFolderQueryReq, kFolderQueryResp),
    VEK_CODE(XPORT_FOLDER_GET_INFO, FolderGetInfo, kFolderGetInfoReq, kFolderResp),
    VEK_CODE(XPORT_FOLDER_ID_ADD, FolderIdAdd, kFolderIdReq, kNothing),
    VEK_CODE(XPORT_FOLDER_ID_DELETE, FolderIdDelete, kFolderIdDeleteReq, kNothing),
    VEK_CODE(XPORT_FOLDER_ID_UPDATE, FolderIdUpdate, kFolderIdReq, kNothing),
    VEK_CODE(XPORT_FOLDER_ID_QUERY, FolderIdQuery, kFidReq, kFolderIdQueryResp),
    VEK_CODE(XPORT_FOLDER_APPLGROUP_ADD, FolderApplGroupAdd, kFolderAgAddReq, kNothing),
    VEK_CODE(XPORT_FOLDER_APPLGROUP_DELETE, FolderApplGroupDelete, kFolderAgDeleteReq, kNothing),
    VEK_CODE(XPORT_FOLDER_APPLGROUP_UPDATE, FolderApplGroupUpdate, kFolderAgUpdateReq, kNothing),
    VEK_CODE(XPORT_APPLGROUP_ADD, ApplGroupAdd, kApplGroupSidReq, kApplGroupAddResp),
    VEK_CODE(XPORT_APPLGROUP_DELETE, ApplGroupDelete, kApplGroupReq, kNothing),
    VEK_CODE(XPORT_APPLGROUP_UPDATE, ApplGroupUpdate, kApplGroupSidReq, kUpdatedResp),
    VEK_CODE(XPORT_APPLGROUP_QUERY, ApplGroupQuery, kApplGroupQueryReq, kApplGroupResp),
    VEK_CODE(XPORT_APPLGROUP_GET_INFO, ApplGroupGetInfo, kApplGroupGetInfoReq, kApplGroupResp),
    VEK_CODE(XPORT_APPLGROUP_ID_ADD, ApplGroupIdAdd, kApplGroupIdReq, kNothing),
    VEK_CODE(XPORT_APPLGROUP_ID_DELETE, ApplGroupIdDelete, kAgidIdReq, kNothing),
    VEK_CODE(XPORT_APPLGROUP_ID_UPDATE, ApplGroupIdUpdate, kApplGroupIdReq, kNothing),
    VEK_CODE(XPORT_APPLGROUP_ID_QUERY, ApplGroupIdQuery, kAgidReq, kApplGroupIdResp),
    VEK_CODE(XPORT_APPLGROUP_ID_GET_INFO, ApplGroupIdGetInfo, kAgidIdReq, kApplGroupIdResp),
    VEK_CODE(XPORT_APPL_ADD, ApplAdd, kApplReq, kApplAddResp),
    VEK_CODE(XPORT_APPL_DELETE, ApplDelete, kAgidAidReq, kNothing),
    VEK_CODE(XPORT_APPL_UPDATE, ApplUpdate, kApplReq, kUpdatedResp),
    VEK_CODE(XPORT_APPL_ID_ADD, ApplIdAdd, kApplIdReq, kNothing),
    VEK_CODE(XPORT_APPL_ID_DELETE, ApplIdDelete, kAgidAidIdReq, kNothing),
    VEK_CODE(XPORT_APPL_ID_UPDATE, ApplIdUpdate, kApplIdReq, kNothing),
    VEK_CODE(XPORT_APPL_ID_QUERY, ApplIdQuery, kAgidAidReq, kApplIdResp),
    VEK_CODE(XPORT_APPL_ID_GET_INFO, ApplIdGetInfo, kAgidAidIdReq, kApplIdResp),
    VEK_CODE(XPORT_APPL_GROUP_MAINT, ApplGroupMaint, kApplGroupMaintReq, kNothing),
    VEK_CODE(XPORT_SEGMENT_IMPORT, SegmentImport, kSegmentImportReq, kNothing),
    // Servers without level 2219 know only the list request without its query type.
    StepsDown(VEK_SHARED(XPORT_FOLDER_QUERY1, FolderQuery, XPORT_FOLDER_QUERY, kFolderQuery1Req,
                         kFolderQuery1Resp),
              XPORT_FOLDER_QUERY, 2, SRVR_FLAGS2_VERSION_2219),
    // Servers without level 7112 know only the group list without its application filter.
    StepsDown(VEK_SHARED(XPORT_APPLGROUP_QUERY1, ApplGroupQuery, XPORT_APPLGROUP_QUERY,
                         kApplGroupQuery1Req, kApplGroupResp),
              XPORT_APPLGROUP_QUERY, 2, SRVR_FLAGS2_VERSION_7112),
};

}  // namespace

// The span covers an array with static storage, so it stays valid for the whole run and the caller
// owns nothing. The unnamed namespace lets the other tables call their arrays kEntries too.
std::span<const Entry> FolderEntries() { return kEntries; }

}  // namespace vek::protocol
