// An exit library of the tests: every entry of the server's exits, each answering from what
// it was handed so that the tests can see what the request layer filled in.
//   FAXOPTS   fails with 7 for the group "FAIL"; else names the fields it got in
//             recipient_attn ("db_name:type:qual" each, joined by ','), the handle's
//             object name in recipient_fax and "tests" in sender_name (these two only
//             for a document with a handle).
//   SMEXTCAC  writes the same field list into the caller's buffer.
//   SECURITY  answers the number VEK_TEST_SECURITY_RC holds (3 when unset) and leaves
//             "exit saw <cur_userid>" in the message buffer; with VEK_TEST_SECURITY_LOG
//             naming a file it appends "action|act|cur|cur_pw|new|new_pw" there, a null
//             text as "-".
//   PERMEXIT  sets access to the action, or for a folder or a group named "access=N" to N;
//             a query is rewritten to "(" in_sql ") AND x"; a document whose object name
//             begins with "HIDE" gets access 0.
//   PREPEXIT  appends ".prev" to the output file name.
//   LOADEXIT, UPDTEXIT, TBLSPCRT, DOCSRCH, DOCXTRAC answer 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekcsxit.h"

namespace {

std::string FieldList(const ArcCSXitDoc* doc) {
  std::string out;
  for (int32_t i = 0; i < doc->doc_flds.flds_num; ++i) {
    const ArcCSXitField& f = doc->doc_flds.flds[i];
    if (!out.empty()) out += ',';
    out += f.db_name;
    out += ':';
    out += f.type;
    out += ':';
    if (f.qual != 0) out += f.qual;
  }
  return out;
}

}  // namespace

extern "C" {

int32_t FAXOPTS(ArcCSXitApplGroup* grp, ArcCSXitDoc* doc, VekCSXitFaxOptions* opts) {
  if (std::strcmp(grp->name, "FAIL") == 0) return 7;
  std::snprintf(opts->recipient_attn, sizeof opts->recipient_attn, "%s", FieldList(doc).c_str());
  if (doc->doc_hndl.name[0] != '\0') {
    std::snprintf(opts->recipient_fax, sizeof opts->recipient_fax, "%s", doc->doc_hndl.name);
    std::snprintf(opts->sender_name, sizeof opts->sender_name, "tests");
  }
  return 0;
}

int32_t SMEXTCAC(ArcCSXitApplGroup*, ArcCSXitDoc* doc, char* buf, int32_t buf_len) {
  std::snprintf(buf, static_cast<size_t>(buf_len), "%s", FieldList(doc).c_str());
  return 0;
}

int32_t SECURITY(const char* act_userid, const char* cur_userid, const char* cur_passwd,
                 const char* new_userid, const char* new_passwd, int32_t action, char* msg) {
  std::snprintf(msg, 1025, "exit saw %s", cur_userid != nullptr ? cur_userid : "");
  if (const char* log = std::getenv("VEK_TEST_SECURITY_LOG"); log != nullptr) {
    if (FILE* f = std::fopen(log, "a")) {
      auto text = [](const char* t) { return t != nullptr ? t : "-"; };
      std::fprintf(f, "%d|%s|%s|%s|%s|%s\n", static_cast<int>(action), text(act_userid),
                   text(cur_userid), text(cur_passwd), text(new_userid), text(new_passwd));
      std::fclose(f);
    }
  }
  const char* rc = std::getenv("VEK_TEST_SECURITY_RC");
  return rc != nullptr ? std::atoi(rc) : 3;
}

int32_t PERMEXIT(const char*, ArcCSXitPermExit* perm, int32_t* access) {
  *access = perm->action;
  const char* folder = perm->u.folder_perm.folder_name;
  if (perm->action == ARCCSXIT_PERM_FOLDER && folder != nullptr &&
      std::strncmp(folder, "access=", 7) == 0)
    *access = std::atoi(folder + 7);
  const char* group = perm->u.appl_grp_perm.appl_grp.name;
  if (perm->action == ARCCSXIT_PERM_APPL_GRP && group != nullptr &&
      std::strncmp(group, "access=", 7) == 0)
    *access = std::atoi(group + 7);
  if (perm->action == ARCCSXIT_PERM_DOC &&
      std::strncmp(perm->u.doc_perm.doc.doc_hndl.name, "HIDE", 4) == 0)
    *access = 0;
  if (perm->action == ARCCSXIT_PERM_SQL_QUERY && perm->u.sql_query_perm.in_sql != nullptr) {
    const std::string sql = "(" + std::string(perm->u.sql_query_perm.in_sql) + ") AND x";
    perm->u.sql_query_perm.out_sql = strdup(sql.c_str());
  }
  return 0;
}

int32_t PREPEXIT(VekCSXitPrepExit* prep) {
  std::strncat(prep->OutFileName, ".prev",
               sizeof prep->OutFileName - 1 - std::strlen(prep->OutFileName));
  return 0;
}

int32_t LOADEXIT(VekCSXitLoadExit*) { return 0; }
int32_t UPDTEXIT(VekCSXitUpdtExit*) { return 0; }
int32_t TBLSPCRT(ArcCSXitApplGroup*, const char*, const char*, const char*, const char*, int32_t,
                 int32_t* created) {
  *created = 1;
  return 0;
}
int32_t DOCSRCH(ArcIconvStartupHandle, ArcApplGroup*, ArcAppl*, const char*, const char*,
                int32_t* found) {
  *found = 1;
  return 0;
}
int32_t DOCXTRAC(ArcIconvStartupHandle, ArcApplGroup*, ArcAppl*, const char*, const char*,
                 const char*) {
  return 0;
}

}  // extern "C"
