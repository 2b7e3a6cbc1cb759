// Records of the loadable exits of a local server: what the request layer hands the entry of
// a site's exit library (fax options, user validation, storage exit, text search and
// extraction, permission decisions and query rewriting, preview, table-space creation, load
// and update notification), and the entry signatures. Every pointer in these records points
// into the caller's records or buffers and is valid only during the call. Entries are
// C functions named like their exit ("FAXOPTS", "SECURITY", ...); a zero return is success.
#ifndef VEK_INC_VEKCSXIT_H_
#define VEK_INC_VEKCSXIT_H_

#include <cstdint>

#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "vekiconv.h"

extern "C" {

struct ArcCSXitApplGroup {
  const char* name;
  int32_t agid;
  const char* agid_name;  // the group's table-name stem
};

// The values after `aid` are filled only for document types 'E', 'K', 'L', 'O' and 'S'.
struct ArcCSXitAppl {
  const char* name;
  int32_t aid;
  char doc_type;
  uint8_t doc_fmt;  // record format: 0 fixed, 2 stream; 0 for other document types
  union {
    int32_t fixed;    // record length
    char stream[17];  // record delimiter, at most 16 characters
  } u;
  uint8_t trc_present;
  int32_t line_count;
  int32_t code_page;
  char cc_type;  // 'N' none, 'A' ANSI, 'M' machine
  char prmode;   // 'N', '1', '2', '3'
};

struct ArcCSXitField {
  const char* db_name;
  char type;  // 'B', 'D', 'I', 'N', 'S' (a text field 'T' keeps its letter)
  char qual;  // 'B', 'C', 'D', 'T', 'Z'; 0 when the field has none of them
  union {
    double d;
    int64_t b;
    int32_t i;
    int16_t n;
    const char* str;
  } u;
};

struct ArcCSXitDocFields {
  int32_t flds_num;
  ArcCSXitField* flds;  // null when no field is handed over
};

struct ArcCSXitDocHandle {
  char name[13];  // 12 characters and a terminator
  uint32_t doc_off;
  uint32_t doc_len;
  uint32_t comp_off;
  uint32_t comp_len;
};

struct ArcCSXitDoc {
  ArcCSXitDocFields doc_flds;
  ArcCSXitDocHandle doc_hndl;
};

// Filled by the FAXOPTS exit; each field has room for its terminator.
struct VekCSXitFaxOptions {
  char recipient_attn[51];
  char recipient_company[51];
  char recipient_fax[33];
  char sender_name[51];
  char sender_company[51];
  char sender_phone[33];
  char sender_fax[33];
  char sender_coverpage[9];
};

enum ArcCSXitSecurityAction : int32_t {
  ARCCSXIT_SECURITY_USER_LOGIN = 0,
  ARCCSXIT_SECURITY_USER_ADD = 1,
  ARCCSXIT_SECURITY_USER_DELETE = 2,
  ARCCSXIT_SECURITY_USER_UPDATE = 3,
};

enum ArcCSXitSecurityRC : int32_t {
  ARCCSXIT_SECURITY_RC_OKAY = 0,
  ARCCSXIT_SECURITY_RC_PERMS = 1,
  ARCCSXIT_SECURITY_RC_PASSWD_CHNG = 2,
  ARCCSXIT_SECURITY_RC_FAILED = 3,
  ARCCSXIT_SECURITY_RC_OKAY_BUT_VALIDATE_IN_XQ = 4,  // the archive checks the password
};

// What a permission decision is about.
enum ArcCSXitPermAction : int32_t {
  ARCCSXIT_PERM_FOLDER = 1,
  ARCCSXIT_PERM_APPL_GRP = 2,
  ARCCSXIT_PERM_DOC = 3,
  ARCCSXIT_PERM_SQL_QUERY = 4,
};

struct ArcCSXitPermExit {
  int32_t action;  // ArcCSXitPermAction
  union {
    struct {
      const char* folder_name;
    } folder_perm;
    struct {
      ArcCSXitApplGroup appl_grp;
    } appl_grp_perm;
    struct {
      ArcCSXitApplGroup appl_grp;
      ArcCSXitDoc doc;
    } doc_perm;
    struct {
      ArcCSXitApplGroup appl_grp;
      const char* in_sql;
      const char* in_sql_r;
      char* out_sql;  // set by the exit (malloc'ed), handed to the caller after a zero return
      char* out_sql_r;
    } sql_query_perm;
  } u;
};

struct VekCSXitLoadExit {
  const char* hostname;  // the server's name
  const char* load_id;
  uint32_t bytes;
  uint32_t res_bytes;
  ArcCSXitApplGroup* appl_grp;
  ArcCSXitAppl* appl;
  const char* file;
  const char* user_def;
};

// Built by the caller of the update exit.
struct VekCSXitUpdtExit {
  char* pFileName;
  int32_t Function;
  char ApplGrpName[61];
  char ApplName[61];
  char ObjServer[255];
  char StorageNode[61];
  void* pTARN;
  char IndexerParms[32701];
  char CCType;
  int32_t LRECL;
  uint8_t RECFM;
  int32_t UpdateAppl;
  char Delim[17];
};

struct VekCSXitPrepExit {
  const char* pUserid;
  const char* pInFileName;
  char OutFileName[4096];  // in and out
  const char* pUserParms;  // the application's preview parameters
  ArcCSXitApplGroup* pApplGrp;
  ArcCSXitAppl* pAppl;
  ArcCSXitDoc* pDoc;
};

// The entries.
using ArcCSXitFaxOptsFunc = int32_t (*)(ArcCSXitApplGroup* appl_grp, ArcCSXitDoc* doc,
                                        VekCSXitFaxOptions* opts);
// `msg` is the server's message buffer of 1025 bytes, for a text the exit wants shown.
using ArcCSXitSecurityFunc = int32_t (*)(const char* act_userid, const char* cur_userid,
                                         const char* cur_passwd, const char* new_userid,
                                         const char* new_passwd, int32_t action, char* msg);
using ArcCSXitSMExitFunc = int32_t (*)(ArcCSXitApplGroup* appl_grp, ArcCSXitDoc* doc, char* buf,
                                       int32_t buf_len);
using ArcCSXitDocSearchFunc = int32_t (*)(ArcIconvStartupHandle iconv, ArcApplGroup* appl_grp,
                                          ArcAppl* appl, const char* text_search,
                                          const char* filename, int32_t* found);
using ArcCSXitDocExtractFunc = int32_t (*)(ArcIconvStartupHandle iconv, ArcApplGroup* appl_grp,
                                           ArcAppl* appl, const char* pages,
                                           const char* in_filename, const char* out_filename);
using ArcCSXitPermFunc = int32_t (*)(const char* userid, ArcCSXitPermExit* perm, int32_t* access);
using ArcCSXitPrepFunc = int32_t (*)(VekCSXitPrepExit* prep);
using ArcCSXitTableSpaceFunc = int32_t (*)(ArcCSXitApplGroup* appl_grp, const char* tblsp_name,
                                           const char* table_name, const char* idx_name,
                                           const char* sql, int32_t action, int32_t* created);
using ArcCSXitLoadFunc = int32_t (*)(VekCSXitLoadExit* load);
using ArcCSXitUpdtFunc = int32_t (*)(VekCSXitUpdtExit* updt);

}  // extern "C"

#endif  // VEK_INC_VEKCSXIT_H_
