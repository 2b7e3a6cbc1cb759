// Server request layer: the ArcCS_ requests every caller runs against an archive server,
// network or local. Every request has one shape: the bracket ArcCS_Startup / ArcCS_Shutdown
// around it (time-out and cancel checks; for a local server the nesting count, the server's
// ids and file-creation mask, and the start and stop of the local database, the message log
// and the storage manager), then either the local road in this process or the network road
// through the client request driver. This header also holds the services the layers below
// call up into: the cancel test that the transport polls while a request runs and the mapping
// of compression results to request codes. (The document rows the transport decodes into are
// laid out by ArcCS_DocAllocate and ArcCS_DocFree of arcrecs_doc.h.)
//
// One request runs on a server record at a time; ArcCS_Cancel is the one call meant for
// another thread (or the message handler) while a request runs.
#ifndef VEK_INC_ARCCS_H_
#define VEK_INC_ARCCS_H_

#include <cstdarg>
#include <cstdint>

#include "arccomp.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// ---- Request bracket, cancel and time-out ---------------------------------------------------

// The subsystems of a local server that ArcCS_InitSubSystem holds across requests.
enum ArcSubSystem : int32_t {
  ARCCS_SUBSYSTEM_DB = 0,    // local archive database
  ARCCS_SUBSYSTEM_SM = 1,    // storage manager
  ARCCS_SUBSYSTEM_MSGS = 2,  // message log
};

// Opens the bracket of a request on `srvr`: clears cur_srvr, names the server in
// failed_srvr_name, checks the idle time-out (outermost entry only on a local server, which
// then also takes the server's ids, sets the file-creation mask to 077 and starts the
// subsystems not held) and the cancel bit. On a non-zero result the bracket is already
// closed again and the caller returns that code without calling ArcCS_Shutdown.
// Returns 0, ARCCS_CANCEL, ARCCS_TIMEOUT or a subsystem's start failure.
ArcCS ArcCS_Startup(ArcServer* srvr);

// Closes the bracket: stamps last_used, stops on the outermost exit of a local server what
// the entry started (storage manager, message log, database, in that order), puts back the
// file-creation mask and the process's ids, and turns a successful `act_rc` into
// ARCCS_CANCEL when a cancel arrived. Returns the request's final code.
ArcCS ArcCS_Shutdown(ArcServer* srvr, ArcCS act_rc);

// Asks every server of the session (the migration servers, then `srvr`, and the object server
// each is serving through) to stop the running request: sets the cancel bit with one atomic
// test-and-set and calls the cancel entries of the connection or the local subsystems.
// Callable from any thread while a request runs.
void ArcCS_Cancel(ArcServer* srvr);

// Pumps the server record's message handler (the caller's yield hook) until it returns 0 or
// a cancel is requested, then returns non-zero when a cancel is requested for the record
// (flags1 0x4). The flag is read as one atomic word, since ArcCS_Cancel sets it from another
// thread. Callable from the thread that runs the request on `srvr`.
int ArcCS_IsCancelled(ArcServer* srvr);

// Clears the cancel bit of the migration servers and `srvr`, except on a local server whose
// request is still running.
void ArcCS_CancelClear(ArcServer* srvr);

// The idle time-out and cancel check alone: 0, ARCCS_CANCEL or ARCCS_TIMEOUT (which stays for
// the record).
ArcCS ArcCS_ServerTimeout(ArcServer* srvr);

// Starts `sub_system` of a local server and holds it across requests, or releases it again
// (it then stops at the next outermost exit). ArcCS_TermSubSystem of a subsystem that is not
// up, and either call with a value outside ArcSubSystem, give ARCCS_FAILED.
ArcCS ArcCS_InitSubSystem(ArcServer* srvr, ArcSubSystem sub_system);
ArcCS ArcCS_TermSubSystem(ArcServer* srvr, ArcSubSystem sub_system);

// The code page of a local server's database into *cp; ARCCS_FAILED on a network server.
ArcCS ArcCS_ServerCodePage(ArcServer* srvr, uint32_t* cp);

// ARC_COMP_RC_OKAY gives ARCCS_OKAY, ARC_COMP_RC_MEMORY gives ARCCS_MEMORY, every other
// compression result ARCCS_FAILED. Thread-safe.
ArcCS ArcCS_ConvertCompRC(ArcCompRC comp_rc);

// ---- Logon, logoff, server version -------------------------------------------------------

// Logs `userid` on with `passwd` (null: empty). A network server first negotiates the
// protocol level; a local one checks the user against the local archive database. With
// clnt_flags 0x1 the migration servers of the server's configuration are logged on too
// (their failures only go into srvr_msg). `user` (may be null) receives the user record
// with its password cleared. Returns 0, ARCCS_PASSWD_CHNG (logged on; the password must be
// changed) or the failure (ARCCS_PERMISSIONS, ARCCS_VERSION, ARCCS_CONVERTER, ...).
// Every copy of the password that the logon makes is wiped before it is released.
ArcCS ArcCS_ServerLogin(ArcServer* srvr, const char* userid, const char* passwd, ArcUser* user);

// Logon with the operating-system user name. The platform offers no security service, so
// the exchange ends with ARCCS_FAILED.
ArcCS ArcCS_ServerUnifiedLogin(ArcServer* srvr, ArcUser* user);

// The unified-logon exchange of `userid`; the serving side passes the two token callbacks
// (both null on a client). `actual_userid` (129 bytes) receives the user id to log on.
using ArcCSRecvFunc = int (*)(void* pri, char** buf, uint32_t* len);
using ArcCSSendFunc = int (*)(void* pri, const char* buf, uint32_t len);
ArcCS ArcCSP_ServerUnifiedLogin(ArcServer* srvr, const char* userid, char* actual_userid,
                                ArcCSRecvFunc recv_func, ArcCSSendFunc send_func);

// Logs off (frees sec_id, the group and printer lists and the system record) or only
// disconnects, on every migration server and then `srvr`. Returns the last non-zero code of
// all servers, 0 when all succeeded.
ArcCS ArcCS_ServerLogoff(ArcServer* srvr);
ArcCS ArcCS_ServerDisconnect(ArcServer* srvr);

// Fills `support` of `srvr` (network: request 109 after negotiation; local: 0x620).
ArcCS ArcCS_ServerSupport(ArcServer* srvr);

// A new ArcServerVersion in *version (freed with ArcCS_ServerVersionFree).
ArcCS ArcCS_ServerVersion(ArcServer* srvr, ArcServerVersion** version);
ArcCS ArcCS_ServerVersionFree(ArcServerVersion* version);

// Free the server record's grp_list and prt_list (each record, then each node) and clear
// them; they return the last free's code.
ArcCS ArcCS_GroupListFree(ArcServer* srvr);
ArcCS ArcCS_PrinterListFree(ArcServer* srvr);

// ---- Records the request layer hands out ---------------------------------------------------

// A new ArcSystem with the server's system parameters in *system_ptr (request 84 on a network
// server); null on failure. Free it with ArcCS_SystemFree.
ArcCS ArcCS_SystemGetInfo(ArcServer* srvr, ArcSystem** system_ptr);

// Each runs the record's free codec and frees the record; null is allowed. Return 0.
ArcCS ArcCS_SystemFree(ArcSystem* system);
ArcCS ArcCS_UserFree(ArcUser* user);
ArcCS ArcCS_GroupFree(ArcGroup* group);
ArcCS ArcCS_PrinterFree(ArcPrinter* prt);

// The session's library server: its lib_srvr when set and other than `srvr` (which then
// takes over the session's handler, identity and callbacks, becomes cur_srvr and has its
// cancel cleared), else `srvr`. No bracket.
ArcServer* ArcCS_GetLibraryServer(ArcServer* srvr);

// ---- Audit and system messages -----------------------------------------------------------

// Logs message row `msg` with typed inserts: a type letter ('B' 64-bit, 'D' double, 'I'
// 32-bit, 'N' 16-bit, 'S' text) and its value, repeated, closed by 'V' (at most 9 inserts).
// `srvr` may be null. A letter outside these gives ARCCS_FAILED before anything is written.
// Runs on the thread of the request on `srvr`.
ArcCS ArcCS_Msg(ArcServer* srvr, int32_t msg, int type, ...);
ArcCS ArcCS_Msgv(ArcServer* srvr, int32_t msg, int type, va_list va_ptr);

// The same with a document to store with the System Log row: a handle (`hndl`, may be null)
// or a data callback (`func`, may be null) and the compression type of its data.
// ArcCS_Msgv is ArcCS_HandleMsgv without a document and with compression type 'D'.
using ArcCSDataStoreFunc = int (*)(void* pri, char** buf, size_t* len);
ArcCS ArcCS_HandleMsg(ArcServer* srvr, int32_t msg, ArcDocHandle* hndl, ArcCompressType comp_type,
                      ArcCSDataStoreFunc func, int type, ...);
ArcCS ArcCS_HandleMsgv(ArcServer* srvr, int32_t msg, ArcDocHandle* hndl, ArcCompressType comp_type,
                       ArcCSDataStoreFunc func, int type, va_list va_ptr);

// Finds the System Log group and its storage set of a local server. Until the group requests
// exist there is no such group: ARCCS_NOT_EXIST, both left null.
ArcCS ArcCS_MsgInit(ArcServer* srvr, ArcApplGroup** appl_grp, ArcStorageSet** sset);

// One message with its inserts already made (flds_num of flds); `hndl` and `func` (the
// document to store with a System Log row) are accepted and not yet stored.
ArcCS ArcMsg(ArcServer* srvr, int32_t msg, int32_t flds_num, ArcMsgField* flds, ArcDocHandle* hndl,
             ArcCompressType comp_type, ArcCSDataStoreFunc func);

// Asks a server to log a message (request 91 on a network server, ArcMsg on a local one).
ArcCS ArcCS_SysLogAdd(ArcServer* srvr, int32_t msg, int32_t flds_num, ArcMsgField* flds,
                      ArcDocHandle* hndl, ArcCompressType comp_type, ArcCSDataStoreFunc func);

// Load and drop the System Log group with the request bracket; without the group, logging
// to it is unavailable and ArcMsg_Init answers 0.
ArcCS ArcMsg_Init(ArcServer* srvr, int32_t force_init);
ArcCS ArcMsg_Term();

// ---- Folders, application groups, applications, notes, named queries, segments ----------
//
// Each runs in the request bracket on `srvr` (or on the migration server named) and returns
// its ArcCS code. On a local server the caller's rights are checked first (ARCCS_PERMISSIONS)
// and changes write their audit row. Query callbacks receive the server record's pri_cb and
// one new record each: 0 keeps it (the caller frees it with the record's Free request), any
// other value lets the layer free it. Records handed out through ** arguments are the
// caller's. One request at a time per server record.

using ArcFolderQueryFunc = int (*)(void* pri, ArcFolder* folder);
using ArcFolderIdQueryFunc = int (*)(void* pri, ArcIdFolder* id_info);
using ArcApplGroupQueryFunc = int (*)(void* pri, ArcApplGroup* appl_grp);
using ArcApplGroupIdQueryFunc = int (*)(void* pri, ArcIdApplGroup* id_info);
using ArcApplIdQueryFunc = int (*)(void* pri, ArcIdAppl* id_info);
using ArcAnnQueryFunc = int (*)(void* pri, ArcAnn* ann);
using ArcNamedQueryQueryFunc = int (*)(void* pri, ArcNamedQuery* named_q);
using ArcSegmentQueryFunc = int (*)(void* pri, ArcSegment* seg);

// Folders. Add gives the folder its fid and update stamps; the creator gets an entry of
// every right. Delete fails with ARCCS_EXISTS while report distribution uses the folder.
ArcCS ArcCS_FolderAdd(ArcServer* srvr, ArcFolder* folder);
ArcCS ArcCS_FolderDelete(ArcServer* srvr, ArcFid fid);
ArcCS ArcCS_FolderUpdate(ArcServer* srvr, ArcFolder* folder);
// The folders the session may open, on every migration server and then `srvr`; with
// query_type 0x1 or 0x2 *remaining_folders (may be null) counts those with or without bit
// 0x100 of their id_perms over all servers.
ArcCS ArcCS_FolderQuery(ArcServer* srvr, const char* ids, const char* app_grp, const char* fold,
                        ArcFolderQueryType query_type, uint32_t* remaining_folders,
                        ArcFolderQueryFunc func);
// The whole folder for opening it, with its groups narrowed to the applications the folder
// allows, into a new *folder; on `migr_srvr` when given.
ArcCS ArcCS_FolderGetInfo(ArcServer* srvr, ArcFid fid, ArcMigrServer* migr_srvr, const char* ids,
                          ArcFolder** folder);
ArcCS ArcCS_FolderApplGroupAdd(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcAid aid,
                               ArcIndex fld_num, ArcFolAgFld* flds);
ArcCS ArcCS_FolderApplGroupDelete(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcAid aid);
ArcCS ArcCS_FolderApplGroupUpdate(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcIndex fld_num,
                                  ArcFolAgFld* flds);
// Permission entries: the entry of `id` from the folder's id_info.
ArcCS ArcCS_FolderIdAdd(ArcServer* srvr, ArcFolder* folder, ArcId id);
ArcCS ArcCS_FolderIdDelete(ArcServer* srvr, ArcFid fid, ArcId id);
ArcCS ArcCS_FolderIdUpdate(ArcServer* srvr, ArcFolder* folder, ArcId id);
ArcCS ArcCS_FolderIdQuery(ArcServer* srvr, ArcFid fid, ArcFolderIdQueryFunc func);
ArcCS ArcCS_FolderIdFree(ArcIdFolder* id_info);
ArcCS ArcCS_FolderFree(ArcFolder* folder);

// Application groups. Add gives the group its agid and table-name stem; delete unloads the
// group's objects, deletes its segments and then its rows (ARCCS_EXISTS while report
// distribution uses it).
ArcCS ArcCS_ApplGroupAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcSid sid);
ArcCS ArcCS_ApplGroupDelete(ArcServer* srvr, ArcApplGroup* appl_grp);
ArcCS ArcCS_ApplGroupUpdate(ArcServer* srvr, ArcApplGroup* appl_grp, ArcSid sid);
// The groups the session may use matching `app_grp` (and applications matching `app`),
// linked to folder `fid` when non-zero; get_all adds the full group and application data.
ArcCS ArcCS_ApplGroupApplQuery(ArcServer* srvr, int32_t get_all, const char* ids,
                               const char* app_grp, const char* app, ArcFid fid,
                               ArcApplGroupQueryFunc func);
ArcCS ArcCS_ApplGroupQuery(ArcServer* srvr, int32_t get_all, const char* ids, const char* app_grp,
                           ArcFid fid, ArcApplGroupQueryFunc func);
ArcCS ArcCS_ApplGroupGetInfo(ArcServer* srvr, ArcAgid agid, const char* ids,
                             ArcApplGroup** appl_grp);
ArcCS ArcCS_ApplGroupIdAdd(ArcServer* srvr, ArcAgid agid, ArcIdApplGroup* id_info, ArcId id);
ArcCS ArcCS_ApplGroupIdDelete(ArcServer* srvr, ArcAgid agid, ArcId id);
ArcCS ArcCS_ApplGroupIdUpdate(ArcServer* srvr, ArcAgid agid, ArcIdApplGroup* id_info, ArcId id);
ArcCS ArcCS_ApplGroupIdQuery(ArcServer* srvr, ArcAgid agid, ArcApplGroupIdQueryFunc func);
ArcCS ArcCS_ApplGroupIdGetInfo(ArcServer* srvr, ArcAgid agid, ArcId id, ArcIdApplGroup** id_info);

// Applications of a group and their permission entries (views).
ArcCS ArcCS_ApplAdd(ArcServer* srvr, ArcAgid agid, ArcAppl* appl);
ArcCS ArcCS_ApplDelete(ArcServer* srvr, ArcAgid agid, ArcAid aid);
ArcCS ArcCS_ApplUpdate(ArcServer* srvr, ArcAgid agid, ArcAppl* appl);
ArcCS ArcCS_ApplIdAdd(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                      ArcIdAppl* id_info, ArcId id);
ArcCS ArcCS_ApplIdDelete(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                         ArcId id);
ArcCS ArcCS_ApplIdUpdate(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                         ArcIdAppl* id_info, ArcId id);
ArcCS ArcCS_ApplIdQuery(ArcServer* srvr, ArcAgid agid, ArcAid aid, ArcApplIdQueryFunc func);
ArcCS ArcCS_ApplIdGetInfo(ArcServer* srvr, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl** id_info);

ArcCS ArcCS_ApplGroupFree(ArcApplGroup* appl_grp);
ArcCS ArcCS_ApplGroupIdFree(ArcIdApplGroup* id_info);
ArcCS ArcCS_ApplFree(ArcAppl* appl);
ArcCS ArcCS_ApplIdFree(ArcIdAppl* id_info);

// The group's segments by date (the list grows 5 entries at a time) into a new *seg_list;
// no bracket of its own. Null on failure.
ArcCS ArcCS_SegListCreate(ArcServer* srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg* db_seg,
                          ArcSegmentList** seg_list);
void ArcCS_SegListFree(ArcSegmentList* seg_list);
// The server that serves the nodes for the copies of *sm_mask (trimmed to those it serves).
// Another server record takes over the session's handler, identity and callbacks and
// becomes the session's cur_srvr; the fields it takes over stay the session's (borrowed).
ArcServer* ArcCSP_GetServer(ArcServer* srvr, ArcStorageNode* snode_pri, ArcStorageNode* snode_sec,
                            ArcSMMask* sm_mask);
// Deletes one segment table with its notes; without `force` an open one stays (0).
ArcCS ArcCSP_SegmentDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcSegment* seg, int32_t force,
                           int32_t only_if_empty, int32_t delete_ann);
// Deletes the stored objects of one load from `snode` (null: the cache).
ArcCS ArcCSP_SMUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                      ArcLoad* load);

// Notes of a document, by the group's annotation permissions (0x2 add, 0x4 delete, 0x8
// update); add and delete keep the row's annotation indicator up to date in a group that
// keeps one (ann_type 'Y'). Without `func` the query only sets doc_hndl's indicator.
ArcCS ArcCS_AnnAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann);
ArcCS ArcCS_AnnUpdate(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann);
ArcCS ArcCS_AnnDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann);
ArcCS ArcCS_AnnQuery(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr,
                     ArcDocHandle* doc_hndl, ArcAnnQueryFunc func);

// Named queries of a folder. A private one (id non-zero) changes only by its owner with the
// folder's private-query right (0x40), a public one with the public-query right (0x20);
// administrators (0x14) may change either.
ArcCS ArcCS_NamedQueryAdd(ArcServer* srvr, ArcNamedQuery* named_q);
ArcCS ArcCS_NamedQueryUpdate(ArcServer* srvr, ArcNamedQuery* named_q);
ArcCS ArcCS_NamedQueryDelete(ArcServer* srvr, ArcId uid, ArcFid fid, ArcMigrServer* migr_srvr,
                             const char* name);
ArcCS ArcCS_NamedQueryQuery(ArcServer* srvr, ArcFid fid, ArcMigrServer* migr_srvr,
                            ArcNamedQueryQueryFunc func);
// The segment tables that the condition `sql` selects.
ArcCS ArcCS_SegmentQuery(ArcServer* srvr, ArcMigrServer* migr_srvr, const char* sql,
                         ArcSegmentQueryFunc func);

ArcCS ArcCS_AnnFree(ArcAnn* ann);
ArcCS ArcCS_NamedQueryFree(ArcNamedQuery* named_q);
ArcCS ArcCS_SegmentFree(ArcSegment* seg);
// ---- Users, groups and their permission entries --------------------------------------------
// Each runs in the request bracket; on a local server the session user's rights are checked
// first (ARCCS_PERMISSIONS) and every change writes its audit row. A user record carries the
// plain password into add and update; the stored form is its crypt(3) hash. Returned and
// written user records have their password cleared, except in the keep-password mode
// (flags1 0x8000000) of a session user with user administration (admin 0xC), where user
// records carry the stored hash as it is.

// List callbacks: 0 keeps the record (freed later with its Free request), any other value
// lets the layer free it.
using ArcUserQueryFunc = int (*)(void* pri, ArcUser* user);
using ArcGroupQueryFunc = int (*)(void* pri, ArcGroup* group);
using ArcUsrGrpIdQueryFunc = int (*)(void* pri, ArcUsrGrpId* ug_id);

// Adds `user` (the caller sets uid; passwd holds the plain password). *passwd_rc (may be
// null) says why a password was refused.
ArcCS ArcCS_UserAdd(ArcServer* srvr, ArcUser* user, ArcPasswdRC* passwd_rc);
ArcCS ArcCS_UserDelete(ArcServer* srvr, ArcUser* user);
// Updates `user`; `passwd` is the new password or null, the record's passwd the old one.
// With a new password the migration servers are updated first.
ArcCS ArcCS_UserUpdate(ArcServer* srvr, ArcUser* user, const char* passwd, ArcPasswdRC* passwd_rc);
// The users the session may see, restricted by user id `usr` and group `grp` (null: any),
// and to those with a permission entry of application group `agid` or folder `fid` when
// given.
ArcCS ArcCS_UserQuery(ArcServer* srvr, const char* usr, const char* grp, ArcAgid agid, ArcFid fid,
                      ArcUserQueryFunc func);

ArcCS ArcCS_GroupAdd(ArcServer* srvr, ArcGroup* group);
ArcCS ArcCS_GroupDelete(ArcServer* srvr, ArcGroup* group);
// `prev_owner_id` is the owner the group had before the update.
ArcCS ArcCS_GroupUpdate(ArcServer* srvr, ArcGroup* group, ArcId prev_owner_id);
ArcCS ArcCS_GroupQuery(ArcServer* srvr, const char* usr, const char* grp, ArcAgid agid, ArcFid fid,
                       ArcGroupQueryFunc func);
ArcCS ArcCS_GroupAddUser(ArcServer* srvr, ArcGroup* group, ArcUser* user);
ArcCS ArcCS_GroupDeleteUser(ArcServer* srvr, ArcGroup* group, ArcUser* user);

// Permission entries over `user` held by an owner user or an owner group (null: none).
ArcCS ArcCS_UserGroupIdAdd(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                           ArcGroup* owner_group, ArcUsrGrpIdPerms perms);
ArcCS ArcCS_UserGroupIdDelete(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                              ArcGroup* owner_group);
ArcCS ArcCS_UserGroupIdUpdate(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                              ArcGroup* owner_group, ArcUsrGrpIdPerms perms);
ArcCS ArcCS_UserGroupIdQuery(ArcServer* srvr, ArcId id, ArcUsrGrpIdQueryFunc func);
ArcCS ArcCS_UserGroupIdFree(ArcUsrGrpId* ug_id);

// The first free user id (from 1) or group id (from 80001) into *id.
ArcCS ArcCS_UserGetId(ArcServer* srvr, ArcId* id);
ArcCS ArcCS_GroupGetId(ArcServer* srvr, ArcId* id);

// Lists the session user's groups and all printers into grp_list and prt_list of the server
// record and of each migration server (freeing what they held); a failure leaves both empty.
ArcCS ArcCS_GroupQuerySpecial(ArcServer* srvr);

// ---- Printers, print options, system parameters, CD and load ids ----------------------------
// Printer and system changes need printer administration (admin 0x4) on a local server.

using ArcPrinterQueryFunc = int (*)(void* pri, ArcPrinter* prt);
// One id of a printer's permission entries; the result is not looked at.
using ArcPrinterIdQueryFunc = int (*)(void* pri, ArcId id);
using ArcPrinterOptionsQueryFunc = int (*)(void* pri, ArcPrinterOptions* opts);

// Add gives the printer a new pid.
ArcCS ArcCS_PrinterAdd(ArcServer* srvr, ArcPrinter* prt);
ArcCS ArcCS_PrinterDelete(ArcServer* srvr, ArcPrinter* prt);
ArcCS ArcCS_PrinterUpdate(ArcServer* srvr, ArcPrinter* prt);
// The printers the session may use (all for a printer administrator).
ArcCS ArcCS_PrinterQuery(ArcServer* srvr, ArcPrinterQueryFunc func);
// The permission entry of `user` (else `group`) on `prt`.
ArcCS ArcCS_PrinterIdAdd(ArcServer* srvr, ArcPrinter* prt, ArcUser* user, ArcGroup* group);
ArcCS ArcCS_PrinterIdDelete(ArcServer* srvr, ArcPrinter* prt, ArcUser* user, ArcGroup* group);
ArcCS ArcCS_PrinterIdQuery(ArcServer* srvr, ArcPrinter* prt, ArcPrinterIdQueryFunc func);

// Stored print options: public ones (id 0) are open to every user; private ones (the id of a
// user or group) change only by their owner (an id of the session's security-id text) or a
// printer administrator.
ArcCS ArcCS_PrinterOptionsAdd(ArcServer* srvr, ArcPrinterOptions* opts);
ArcCS ArcCS_PrinterOptionsDelete(ArcServer* srvr, ArcPrinterOptions* opts);
ArcCS ArcCS_PrinterOptionsUpdate(ArcServer* srvr, ArcPrinterOptions* opts);
ArcCS ArcCS_PrinterOptionsQuery(ArcServer* srvr, ArcPrinterOptionsQueryFunc func);
ArcCS ArcCS_PrinterOptionsFree(ArcPrinterOptions* opts);

// Writes the system parameters; on success the server record's system record (when it has
// one) takes the new values.
ArcCS ArcCS_SystemUpdate(ArcServer* srvr, ArcSystem* system);

// The next CD id; the group's next load id into the handle's name.
ArcCS ArcCS_GetCDId(ArcServer* srvr, ArcCDid* cdid);
ArcCS ArcCS_GetLoadId(ArcServer* srvr, ArcAgid agid, ArcDocHandle* hndl);

// ---- Storage nodes and storage sets -------------------------------------------------------
// Changes need admin 0x14 on a local server. On the local road node passwords go only to a
// session user with admin 0x14.

// The node-server callback of ArcCS_StorageSetGetInfo (ArcPRIV_SSetGetInfoFunc in every
// caller, with the requesting server's pri_cb set to the session's ArcServer): fills
// `con_info` for `host` and returns null, or returns a server record to use as it is (the
// session's own for its own host), which is then never freed with the set.
using ArcSSetServerFunc = void* (*)(void* pri, const char* host, ArcConnectInfo* con_info,
                                    int32_t remote);
using ArcStorageSetQueryFunc = int (*)(void* pri, ArcStorageSet* sset);

// Add gives the node a new nid, the set a new sid.
ArcCS ArcCS_StorageNodeAdd(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid);
ArcCS ArcCS_StorageNodeDelete(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid);
ArcCS ArcCS_StorageNodeUpdate(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid);
ArcCS ArcCS_StorageSetAdd(ArcServer* srvr, ArcStorageSet* sset);
// Deletes the set with all its nodes.
ArcCS ArcCS_StorageSetDelete(ArcServer* srvr, ArcStorageSet* sset);
ArcCS ArcCS_StorageSetUpdate(ArcServer* srvr, ArcStorageSet* sset);
ArcCS ArcCS_StorageSetQuery(ArcServer* srvr, ArcStorageSetQueryFunc func);

// Reads set `sid` (on the migration server's record when `migr_srvr` is given) into a new
// record in *sset and gives its nodes their object servers: one per host (the port cut from
// "host:port" of the first node naming it), shared by the later nodes of the same host
// (without regard to case), none for nodes with status 0x1. Unless flags1 0x01000000. The
// node servers borrow the requesting server's sec_id, system and handlers; the set owns
// the servers it made. Free the set with ArcCS_StorageSetFree.
ArcCS ArcCS_StorageSetGetInfo(ArcServer* srvr, ArcSid sid, ArcMigrServer* migr_srvr,
                              ArcSSetServerFunc func, ArcStorageSet** sset);

// Chooses the primary and secondary node of `sset` for storing (`store` non-zero, by the
// set's type 'F' or 'L'; any other type gives ARCCS_FAILED) or retrieving (by `pri_nid`,
// 0: the default primary); `sec_nid` 0 asks for the default secondary, a negative value
// for the primary's own. Both results start null. No bracket.
ArcCS ArcCS_StorageSetGetNodes(ArcServer* srvr, ArcStorageSet* sset, ArcNid pri_nid, ArcNid sec_nid,
                               int32_t store, ArcStorageNode** snode_pri,
                               ArcStorageNode** snode_sec);

// Frees each node server the set owns once (not those marked shared, flags1 0x02000000),
// then the set. Null is allowed.
ArcCS ArcCS_StorageSetFree(ArcStorageSet* sset);

// ---- Segment import and application-group maintenance ---------------------------------------
// In the request bracket; a network server gets requests 105 and 106. On a local server the
// index work is the database's (a local archive does not keep it: those steps fail).

// Brings the exported segment table `table_name` (at most 18 characters) of `appl_grp` back
// from the migration store into the database. Needs the group entry's id_perms 0x2 or 0x4
// (ARCCS_PERMISSIONS). ARCCS_NOT_EXIST, ARCCS_LOGIC_ERROR (several tables), ARCCS_EXISTS
// (already present) or a later failure, each with audit row 149; 146 on success.
ArcCS ArcCS_SegmentImport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name);
// Expires by the group's exp_type (mask 0x1) and maintains its segment tables (0x2
// statistics, 0x4 drop of re-imported tables, 0x8 export) for the day `date` (qualifier
// 'D'). Needs admin 0x14 or the group entry's id_perms 0x2 or 0x4 (ARCCS_PERMISSIONS).
// ARCCS_NOT_AVAILABLE when document expiry met unavailable tables; stops at the first
// failing step, keeping what earlier steps committed.
ArcCS ArcCS_ApplGroupMaint(ArcServer* srvr, ArcApplGroup* appl_grp, ArcApplGroupMaintMask mask,
                           ArcDateType date);
// The segment-table part of ArcCS_ApplGroupMaint, inside the caller's bracket and unit.
ArcCS ArcCSP_ApplGroupDBMaint(ArcServer* srvr, ArcApplGroup* appl_grp, ArcApplGroupMaintMask mask,
                              ArcDateType date);

#endif  // VEK_INC_ARCCS_H_
