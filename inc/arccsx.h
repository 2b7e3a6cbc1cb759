// Loadable exits of a local server: each call finds the exit's library in the installation's
// exit directory, loads it, looks its entry up, fills the exit records (vekcsxit.h) from the
// request layer's records, calls the entry once and unloads the library again. A library or
// entry that is missing gives ARCCS_FAILED and audit row 139 (the library's path and the
// system error number); a non-zero answer of the entry gives ARCCS_FAILED and audit row 140
// (the path and the answer), except where a call says otherwise.
//
// Loading and unloading happen in the calling thread; exits must be re-entrant when several
// requests run at once in one process.
#ifndef VEK_INC_ARCCSX_H_
#define VEK_INC_ARCCSX_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "vekcsxit.h"

// FAXOPTS: the exit fills the fax options of the document `doc` of `appl_grp` (its fields
// of mask 0x40 are handed over). The non-empty options become a print-option parameter text
// in *opts (malloc'ed, the caller frees it); none leave *opts null.
ArcCS ArcCSX_DocPrinterOptions(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char** opts);

// SECURITY: the site's user validation, with srvr_msg for its message. Answers: 0 OKAY,
// 4 ARCCS_NOT_AVAILABLE (the archive checks the password itself), 1 ARCCS_PERMISSIONS,
// 2 ARCCS_PASSWD_CHNG, anything else ARCCS_FAILED with audit row 140. The texts given may be
// null; the passwords reach no message.
ArcCS ArcCSX_Security(ArcServer* srvr, const char* act_userid, const char* cur_userid,
                      const char* cur_passwd, const char* new_userid, const char* new_passwd,
                      ArcCSXitSecurityAction action);

// SMEXTCAC: the storage exit for `doc` (all its group's fields), with the caller's buffer.
ArcCS ArcCSX_SMExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char* buf,
                    int32_t buf_len);

// DOCSRCH and DOCXTRAC: text search in and extraction from a document file. They use the
// libraries ArcCSX_UserExitInit keeps loaded, else load their own for the call.
ArcCS ArcCSX_DocSearch(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl,
                       const char* text_search, const char* filename, int32_t* found);
ArcCS ArcCSX_DocExtract(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, const char* pages,
                        const char* in_filename, const char* out_filename);

// PERMEXIT: a permission decision for the session's user: about a folder (folder_name
// given), else a document (doc given; all its fields), else a query (either query text
// given; *out_sql and *out_sql_r receive the exit's texts, malloc'ed, after a zero answer),
// else the group. *access receives the exit's decision (0 no access, 1 keep the stored
// rights, other values the exit's rights).
ArcCS ArcCSX_PermissionExit(ArcServer* srvr, const char* folder_name, ArcApplGroup* appl_grp,
                            ArcDoc* doc, const char* in_sql, const char* in_sql_r, char** out_sql,
                            char** out_sql_r, int32_t* access);

// PREPEXIT: the preview exit; `outfile_name` (4096 bytes) goes in and comes back.
ArcCS ArcCSX_PrepExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcDoc* doc,
                      const char* infile_name, char* outfile_name);

// TBLSPCRT: table-space creation, from `dll_name` when it begins with '/', else the
// installation's library.
ArcCS ArcCSX_DBTableSpaceCreate(ArcServer* srvr, ArcApplGroup* appl_grp, const char* tblsp_name,
                                const char* table_name, const char* idx_name, const char* sql,
                                int32_t action, int32_t* created, const char* dll_name);

// LOADEXIT and UPDTEXIT: load and update notification. With `use_thread` the entry is to
// run in a joinable thread of its own; this platform has none, so that gives ARCCS_FAILED
// without calling the entry.
ArcCS ArcCSX_LoadExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, const char* load_id,
                      uint32_t bytes, uint32_t res_bytes, const char* file, const char* user_def,
                      int32_t use_thread);
ArcCS ArcCSX_UpdtExit(ArcServer* srvr, VekCSXitUpdtExit* updt, int32_t use_thread);

// Load the DOCSRCH and DOCXTRAC libraries and keep them process-wide, and unload them again.
// Thread-safe.
ArcCS ArcCSX_UserExitInit(ArcServer* srvr);
ArcCS ArcCSX_UserExitTerm();

#endif  // VEK_INC_ARCCSX_H_
