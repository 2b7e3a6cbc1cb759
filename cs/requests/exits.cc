// The loadable exits: each call loads the exit's library, looks its entry up, builds the exit
// records from the request layer's records, calls the entry once and unloads the library.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsx.h"
#include "arcdb.h"
#include "arcos.h"
#include "arcparms.h"
#include "command_path.h"
#include "vekxq.h"

namespace {

constexpr int32_t kRowLoadFailed = 139;  // "Unable to load module >%1$s<.  rc=%2$s"
constexpr int32_t kRowExitFailed = 140;  // "The userexit >%1$s< failed.  rc=%2$s"
constexpr ArcFldMask kFaxFieldMask = 0x40;
// Room for the option text in FaxOptionsText, terminator included; it is allocated on the heap
// there, not on the stack.
constexpr size_t kParmsText = 32701;

// A loaded exit library; unloaded when it goes.
class Library {
 public:
  // An empty Library holds nothing. A non-null func_ implies a non-null hndl_, which is why
  // loaded() needs to test only func_.
  Library() = default;
  // A copy would own the same handle, and the library would be freed twice.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& other) noexcept
      : path_(std::move(other.path_)), hndl_(other.hndl_), func_(other.func_) {
    // The source must forget its handle, or its destructor would unload the library that now
    // belongs here.
    other.hndl_ = nullptr;
    other.func_ = nullptr;
  }
  Library& operator=(Library&& other) noexcept {
    // Without this test a self-assignment would unload the library and then keep nothing.
    if (this != &other) {
      Unload();
      path_ = std::move(other.path_);
      hndl_ = other.hndl_;
      func_ = other.func_;
      other.hndl_ = nullptr;
      other.func_ = nullptr;
    }
    return *this;
  }
  // Whatever entry() returned is unusable from here on, so a Library has to outlive each call into
  // it, including one running in another thread.
  ~Library() { Unload(); }

  // Loads the library of command `cmd` (or `path` when given) and looks up `entry`. A failure
  // is reported with audit row 139 and leaves nothing loaded.
  ArcCS Load(ArcServer* srvr, int cmd, const char* entry, const char* path = nullptr) {
    // Drops a library loaded earlier, so the same object can be loaded again. It also resets
    // func_, on which the check below depends.
    Unload();
    char buf[4096] = "";
    if (path != nullptr) {
      // The buffer starts zeroed and its last byte is never written, so the path is terminated
      // even when it had to be cut.
      std::strncpy(buf, path, sizeof buf - 1);
    } else {
      vek::requests::CommandPath(cmd, buf, sizeof buf);
    }
    path_ = buf;
    hndl_ = ArcOS_LoadLibrary(buf);
    if (hndl_ != nullptr) func_ = ArcOS_GetProcAddress(hndl_, entry, nullptr);
    // One test covers both failures: func_ is still null when the library did not load and also
    // when it has no such entry.
    if (func_ == nullptr) {
      // Frees a library that loaded but lacks the entry. path_ survives this, so the message below
      // can still name it.
      Unload();
      // The loader sets no error number (its own text has gone to standard error): the
      // number is 0 rather than whatever an earlier call left behind.
      ArcCS_Msg(srvr, kRowLoadFailed, 'S', path_.c_str(), 'I', 0, 'V');
      return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
  }

  // Fn must be the entry's real signature, and the library must be loaded. The pointer is valid
  // until the next Unload.
  template <typename Fn>
  Fn entry() const {
    return ArcOS_FuncCast<Fn>(func_);
  }
  const std::string& path() const { return path_; }
  bool loaded() const { return func_ != nullptr; }

  // May be called repeatedly: the handle is cleared, so a second call does nothing. path_ is kept
  // for messages.
  void Unload() {
    if (hndl_ != nullptr) ArcOS_FreeLibrary(hndl_);
    hndl_ = nullptr;
    func_ = nullptr;
  }

 private:
  std::string path_;
  ArcLLibHandle hndl_ = nullptr;
  ArcLLIBFunc func_ = nullptr;
};

// A non-zero answer of an entry: audit row 140.
ArcCS ExitFailed(ArcServer* srvr, const Library& lib, int32_t answer) {
  // The exit's own number goes into the audit row, while callers just see ARCCS_FAILED. The
  // library must still hold its path.
  ArcCS_Msg(srvr, kRowExitFailed, 'S', lib.path().c_str(), 'I', answer, 'V');
  return ARCCS_FAILED;
}

// The exit records of one call and the storage they point into.
struct Records {
  // After InitDoc, doc points into flds, so do not copy a Records or add to flds afterwards. Names
  // and texts are borrowed from the request layer's records, which must stay alive during the exit
  // call.
  ArcCSXitApplGroup appl_grp{};
  ArcCSXitAppl appl{};
  ArcCSXitDoc doc{};
  std::vector<ArcCSXitField> flds;
};

// Qualifiers that are passed on to an exit; for any other value InitDoc leaves qual at zero.
bool Qualifier(ArcFieldTypeQual q) {
  return q == 'B' || q == 'C' || q == 'D' || q == 'T' || q == 'Z';
}

void InitApplGroup(const ArcApplGroup* g, ArcCSXitApplGroup* x) {
  *x = {};
  // A null group is allowed and gives the exit a blank record instead of a null pointer. Otherwise
  // the names are borrowed, not copied.
  if (g == nullptr) return;
  x->name = g->name;
  x->agid = g->agid;
  x->agid_name = g->agid_name;
}

// Name, id and document type are filled for every application. The layout details are read from
// its fixed view parameters for the types E, K, L, O and S; for other types they stay zero.
void InitAppl(const ArcAppl* a, ArcCSXitAppl* x) {
  *x = {};
  if (a == nullptr) return;
  x->name = a->name;
  x->aid = a->aid;
  x->doc_type = static_cast<char>(a->doc_type);
  // strchr also finds the terminator of its list, so a document type of 0 would pass as listed
  // without the second test.
  if (std::strchr("EKLOS", a->doc_type) == nullptr || a->doc_type == '\0') return;
  const char* parms = a->fixed_view != nullptr ? a->fixed_view : "";
  const ParmsRecFm recfm = ParmsGetRecFm(parms);
  x->doc_fmt = static_cast<uint8_t>(recfm);
  // Fixed records are described by their length, other formats by a delimiter if the parameters
  // name one. doc_fmt tells the exit which of the two to read.
  if (recfm == RECFM_FIXED) {
    x->u.fixed = ParmsGetLrecl(parms);
  } else if (char* delim = ParmsGetRecordDelimiter(parms)) {
    // The copy stops one byte short, and the record was zeroed above, so the delimiter stays
    // terminated. The parameter call returned allocated memory, which is freed here.
    std::strncpy(x->u.stream, delim, sizeof x->u.stream - 1);
    std::free(delim);
  }
  x->trc_present = ParmsGetTrcPresent(parms);
  x->line_count = ParmsGetLinecount(parms);
  x->code_page = ParmsGetCodepage(parms);
  static constexpr char kCC[] = {'N', 'A', 'M'};
  static constexpr char kPrMode[] = {'N', '1', '2', '3'};
  const int cc = ParmsGetCCType(parms);
  const int pr = ParmsGetPrMode(parms);
  // The numbers become letters by position, and a number outside the table becomes 'N'. So cc 1
  // gives 'A' and cc 3 gives 'N', while pr 3 gives '3' and pr 4 gives 'N'.
  x->cc_type = cc >= 0 && cc < 3 ? kCC[cc] : 'N';
  x->prmode = pr >= 0 && pr < 4 ? kPrMode[pr] : 'N';
}

// The document's handle and the fields of its group that the exit is to see: those of mask
// 0x40, or every one with `all_fields`.
void InitDoc(const ArcApplGroup* g, const ArcDoc* d, bool all_fields, Records* r) {
  // Both the record and the field list are reset first, so without a document the exit sees no
  // handle values and a count of 0.
  r->doc = {};
  r->flds.clear();
  if (d == nullptr) return;
  if (const ArcDocHandle* h = d->handle) {
    // The whole array is copied, not just the text up to its terminator, so the exit's name field
    // must be at least as large.
    std::memcpy(r->doc.doc_hndl.name, h->name, sizeof h->name);
    r->doc.doc_hndl.doc_off = h->off;
    r->doc.doc_hndl.doc_len = h->len;
    r->doc.doc_hndl.comp_off = h->comp_off;
    r->doc.doc_hndl.comp_len = h->comp_len;
  }
  // The handle has been filled by now, so a document without field values still reaches the exit
  // with its name and ranges.
  if (g == nullptr || g->flds == nullptr || d->flds == nullptr) return;
  for (ArcIndex i = 0; i < g->flds_num; ++i) {
    const ArcFieldFixedInfo& f = g->flds[i];
    // Skipped fields leave no gap, so a position in the exit's list is not a position in the
    // group. With masks 0x40, 0 and 0x41 the exit gets two fields, the group's first and third; it
    // tells them apart by db_name.
    if (!all_fields && (f.mask & kFaxFieldMask) == 0) continue;
    ArcCSXitField x{};
    x.db_name = f.db_name;
    x.type = static_cast<char>(f.type);
    if (Qualifier(f.qual)) x.qual = static_cast<char>(f.qual);
    const ArcField& v = d->flds[i];
    switch (f.type) {
      case 'B':
        x.u.b = v.b;
        break;
      case 'D':
        x.u.d = v.d;
        break;
      case 'I':
        x.u.i = v.i;
        break;
      case 'N':
        x.u.n = v.n;
        break;
      // Types not listed are passed as text. The pointer is the document's own and is not copied.
      default:
        x.u.str = v.str;
        break;
    }
    r->flds.push_back(x);
  }
  r->doc.doc_flds.flds_num = static_cast<int32_t>(r->flds.size());
  // Taken after the last push_back, because a growing vector moves its storage and an earlier
  // pointer would dangle.
  r->doc.doc_flds.flds = r->flds.empty() ? nullptr : r->flds.data();
}

void InitStructures(const ArcApplGroup* g, const ArcAppl* a, const ArcDoc* d, bool all_fields,
                    Records* r) {
  // Null is fine for any of the three sources and leaves the matching record zeroed, which the
  // callers below use for what their exit does not need.
  InitApplGroup(g, &r->appl_grp);
  InitAppl(a, &r->appl);
  InitDoc(g, d, all_fields, r);
}

// The fax options as print options; an empty text when none was filled.
std::string FaxOptionsText(const VekCSXitFaxOptions& o) {
  using Setter = ParmsRC (*)(char*, size_t, const char*);
  // Pairs each fax field with the setter that writes it. The values point into o, so each must be
  // terminated before this runs; ArcCSX_DocPrinterOptions sees to that.
  const struct {
    const char* value;
    Setter set;
  } fields[] = {
      {o.recipient_attn, ParmsSetPrtOptionsRecipientAttn},
      {o.recipient_company, ParmsSetPrtOptionsRecipientCompany},
      {o.recipient_fax, ParmsSetPrtOptionsRecipientFax},
      {o.sender_name, ParmsSetPrtOptionsSenderFrom},
      {o.sender_company, ParmsSetPrtOptionsSenderCompany},
      {o.sender_phone, ParmsSetPrtOptionsSenderTelephone},
      {o.sender_fax, ParmsSetPrtOptionsSenderFax},
      {o.sender_coverpage, ParmsSetPrtOptionsSenderCoverpage},
  };
  std::vector<char> text(kParmsText, '\0');
  for (const auto& f : fields) {
    // An empty field is left out instead of being set to a blank value. The setters all work on
    // the same buffer, so each adds to what the earlier ones wrote.
    if (f.value[0] != '\0') f.set(text.data(), text.size(), f.value);
  }
  return text.data();
}

// Runs `fn(rec)` in the calling thread, or with `use_thread` in a joinable thread of its own
// that is waited for. False when that thread cannot be made (the entry then never runs).
template <typename Rec>
struct ThreadCall {
  // Carries the entry and its record into the thread and the answer back out.
  int32_t (*fn)(Rec*);
  Rec* rec;
  int32_t answer;
  // Static and taking void*, because the thread call accepts a plain function with one untyped
  // argument.
  static void Run(void* arg) {
    auto* c = static_cast<ThreadCall*>(arg);
    c->answer = c->fn(c->rec);
  }
};

template <typename Rec>
bool RunEntry(int32_t (*fn)(Rec*), Rec* rec, int32_t use_thread, int32_t* answer) {
  if (use_thread == 0) {
    *answer = fn(rec);
    return true;
  }
  // call lives on this stack frame and the thread writes into it, so the join must come before any
  // return. Joining also makes sure the answer is complete when it is read.
  ThreadCall<Rec> call{fn, rec, 0};
  arcos_thread_hndl tid = nullptr;
  // Here *answer is not written, so callers have to test the returned bool before they look at it.
  if (ArcOS_ThreadCreateJoinable(&ThreadCall<Rec>::Run, 0, &call, &tid) != 0) return false;
  ArcOS_ThreadJoin(tid);
  *answer = call.answer;
  return true;
}

// Guards the two libraries ArcCSX_UserExitInit keeps loaded.
std::mutex kept_mutex;
// Each is loaded or not independently of the other. ArcCSX_DocSearch and ArcCSX_DocExtract use
// theirs when it is loaded and otherwise load a library for the one call.
Library kept_search;
Library kept_extract;

}  // namespace

// ARCCS_OKAY with a null *opts means that the exit filled no option. A non-null text belongs to
// the caller, who releases it with free.
ArcCS ArcCSX_DocPrinterOptions(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char** opts) {
  if (opts != nullptr) *opts = nullptr;
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUFAX, "FAXOPTS"); rc != ARCCS_OKAY) return rc;
  Records r;
  // The exit gets the fields with mask 0x40 only, and no application record is built.
  InitStructures(appl_grp, nullptr, doc, false, &r);
  VekCSXitFaxOptions fax{};
  const int32_t answer = lib.entry<ArcCSXitFaxOptsFunc>()(&r.appl_grp, &r.doc, &fax);
  if (answer != 0) return ExitFailed(srvr, lib, answer);
  // The exit may have filled a field to its last byte.
  fax.recipient_attn[sizeof fax.recipient_attn - 1] = '\0';
  fax.recipient_company[sizeof fax.recipient_company - 1] = '\0';
  fax.recipient_fax[sizeof fax.recipient_fax - 1] = '\0';
  fax.sender_name[sizeof fax.sender_name - 1] = '\0';
  fax.sender_company[sizeof fax.sender_company - 1] = '\0';
  fax.sender_phone[sizeof fax.sender_phone - 1] = '\0';
  fax.sender_fax[sizeof fax.sender_fax - 1] = '\0';
  fax.sender_coverpage[sizeof fax.sender_coverpage - 1] = '\0';
  const std::string text = FaxOptionsText(fax);
  if (!text.empty() && opts != nullptr) {
    *opts = strdup(text.c_str());
    if (*opts == nullptr) return ARCCS_MEMORY;
  }
  return ARCCS_OKAY;
}

// Runs the security exit and turns its answer into a request code. Any text the exit writes lands
// in the server's message buffer.
ArcCS ArcCSX_Security(ArcServer* srvr, const char* act_userid, const char* cur_userid,
                      const char* cur_passwd, const char* new_userid, const char* new_passwd,
                      ArcCSXitSecurityAction action) {
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUSEC, "SECURITY"); rc != ARCCS_OKAY) {
    // Load has already written its audit row when the failure code goes through ArcDB_Commit. The
    // four answers handled by name below return without that step.
    return ArcDB_Commit(srvr, rc, __FILE__, __LINE__);
  }
  // sizeof does not evaluate its operand, so this is valid with a null srvr. The substitute buffer
  // has the same size as the real one, so the exit can write as much into either.
  char unused[sizeof srvr->srvr_msg] = "";
  char* msg = srvr != nullptr ? srvr->srvr_msg : unused;
  const int32_t answer = lib.entry<ArcCSXitSecurityFunc>()(act_userid, cur_userid, cur_passwd,
                                                           new_userid, new_passwd, action, msg);
  // Ends the text in case the exit filled the buffer. The size is taken from unused because msg is
  // a pointer and its sizeof would be that of a pointer.
  msg[sizeof unused - 1] = '\0';
  switch (answer) {
    case ARCCSXIT_SECURITY_RC_OKAY:
      return ARCCS_OKAY;
    case ARCCSXIT_SECURITY_RC_OKAY_BUT_VALIDATE_IN_XQ:
      // This answer is kept apart from ARCCS_OKAY, so the caller can tell it from a plain
      // acceptance.
      return ARCCS_NOT_AVAILABLE;
    case ARCCSXIT_SECURITY_RC_PERMS:
      return ARCCS_PERMISSIONS;
    case ARCCSXIT_SECURITY_RC_PASSWD_CHNG:
      return ARCCS_PASSWD_CHNG;
    default:
      // ExitFailed runs first, as an argument, so the audit row is written before ArcDB_Commit is
      // called.
      return ArcDB_Commit(srvr, ExitFailed(srvr, lib, answer), __FILE__, __LINE__);
  }
}

ArcCS ArcCSX_SMExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char* buf,
                    int32_t buf_len) {
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUSMXC, "SMEXTCAC"); rc != ARCCS_OKAY) return rc;
  Records r;
  // This exit sees every field of the group, not just those with mask 0x40. buf and buf_len go to
  // it unchanged.
  InitStructures(appl_grp, nullptr, doc, true, &r);
  const int32_t answer = lib.entry<ArcCSXitSMExitFunc>()(&r.appl_grp, &r.doc, buf, buf_len);
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// Prefers the library kept by ArcCSX_UserExitInit and otherwise loads one for this call. The group
// and application are passed as they are, without building exit records.
ArcCS ArcCSX_DocSearch(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl,
                       const char* text_search, const char* filename, int32_t* found) {
  ArcIconvStartupHandle iconv = srvr != nullptr ? srvr->iconv_startup_hndl : nullptr;
  // The lock is held for the whole call into the kept library, so ArcCSX_UserExitTerm cannot
  // unload it while it runs. Calls into kept libraries therefore run one at a time.
  std::unique_lock kept(kept_mutex);
  if (kept_search.loaded()) {
    const int32_t answer = kept_search.entry<ArcCSXitDocSearchFunc>()(iconv, appl_grp, appl,
                                                                      text_search, filename, found);
    return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, kept_search, answer);
  }
  // The library loaded below is local to this call and needs no guard; releasing the lock lets
  // other calls go on meanwhile.
  kept.unlock();
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUSDOC, "DOCSRCH"); rc != ARCCS_OKAY) return rc;
  const int32_t answer =
      lib.entry<ArcCSXitDocSearchFunc>()(iconv, appl_grp, appl, text_search, filename, found);
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// Works like ArcCSX_DocSearch and shares its mutex, so a kept extract also waits for a running
// kept search.
ArcCS ArcCSX_DocExtract(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, const char* pages,
                        const char* in_filename, const char* out_filename) {
  ArcIconvStartupHandle iconv = srvr != nullptr ? srvr->iconv_startup_hndl : nullptr;
  std::unique_lock kept(kept_mutex);
  if (kept_extract.loaded()) {
    const int32_t answer = kept_extract.entry<ArcCSXitDocExtractFunc>()(
        iconv, appl_grp, appl, pages, in_filename, out_filename);
    return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, kept_extract, answer);
  }
  kept.unlock();
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUSXCT, "DOCXTRAC"); rc != ARCCS_OKAY) return rc;
  const int32_t answer =
      lib.entry<ArcCSXitDocExtractFunc>()(iconv, appl_grp, appl, pages, in_filename, out_filename);
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// The first argument present decides the question: folder, then document, then SQL, and otherwise
// the group. A call with both folder_name and doc asks about the folder.
ArcCS ArcCSX_PermissionExit(ArcServer* srvr, const char* folder_name, ArcApplGroup* appl_grp,
                            ArcDoc* doc, const char* in_sql, const char* in_sql_r, char** out_sql,
                            char** out_sql_r, int32_t* access) {
  // Cleared before anything can fail, so the caller never finds an old pointer after an error.
  if (out_sql != nullptr) *out_sql = nullptr;
  if (out_sql_r != nullptr) *out_sql_r = nullptr;
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUPERM, "PERMEXIT"); rc != ARCCS_OKAY) return rc;
  Records r;
  ArcCSXitPermExit perm{};
  if (folder_name != nullptr) {
    perm.action = ARCCSXIT_PERM_FOLDER;
    perm.u.folder_perm.folder_name = folder_name;
  } else if (doc != nullptr) {
    perm.action = ARCCSXIT_PERM_DOC;
    InitStructures(appl_grp, nullptr, doc, true, &r);
    perm.u.doc_perm.appl_grp = r.appl_grp;
    // The record is copied, but its field list still points into r, so r has to live until the
    // exit has returned.
    perm.u.doc_perm.doc = r.doc;
  } else if (in_sql != nullptr || in_sql_r != nullptr) {
    perm.action = ARCCSXIT_PERM_SQL_QUERY;
    InitApplGroup(appl_grp, &perm.u.sql_query_perm.appl_grp);
    perm.u.sql_query_perm.in_sql = in_sql;
    perm.u.sql_query_perm.in_sql_r = in_sql_r;
  } else {
    perm.action = ARCCSXIT_PERM_APPL_GRP;
    InitApplGroup(appl_grp, &perm.u.appl_grp_perm.appl_grp);
  }
  // Stays 0 if the exit does not set it. The value is handed to the caller even when the exit
  // reports a failure, so check the return code first.
  int32_t decided = 0;
  const char* userid = srvr != nullptr ? srvr->msg_info.userid : "";
  const int32_t answer = lib.entry<ArcCSXitPermFunc>()(userid, &perm, &decided);
  if (access != nullptr) *access = decided;
  if (answer != 0) {
    // The caller's pointers stay null on failure, so texts the exit has already made are freed
    // here. They must come from malloc; null is harmless, since perm started zeroed.
    if (perm.action == ARCCSXIT_PERM_SQL_QUERY) {
      std::free(perm.u.sql_query_perm.out_sql);
      std::free(perm.u.sql_query_perm.out_sql_r);
    }
    return ExitFailed(srvr, lib, answer);
  }
  // Just the SQL question has output texts. Each passes to the caller, who then frees it, or is
  // freed here when the caller gave no place for it.
  if (perm.action == ARCCSXIT_PERM_SQL_QUERY) {
    if (out_sql != nullptr) {
      *out_sql = perm.u.sql_query_perm.out_sql;
    } else {
      std::free(perm.u.sql_query_perm.out_sql);
    }
    if (out_sql_r != nullptr) {
      *out_sql_r = perm.u.sql_query_perm.out_sql_r;
    } else {
      std::free(perm.u.sql_query_perm.out_sql_r);
    }
  }
  return ARCCS_OKAY;
}

// outfile_name is both input and output and, when given, must be a buffer of 4096 bytes, because
// that many are copied back into it.
ArcCS ArcCSX_PrepExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcDoc* doc,
                      const char* infile_name, char* outfile_name) {
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUPREP, "PREPEXIT"); rc != ARCCS_OKAY) return rc;
  Records r;
  InitStructures(appl_grp, appl, doc, false, &r);
  const std::string infile = infile_name != nullptr ? infile_name : "";
  // An allocated text from the fixed view, or null without an application or view. It has to last
  // through the exit call and is freed right after it.
  char* user_parms = appl != nullptr && appl->fixed_view != nullptr
                         ? ParmsGetPreviewExitParms(appl->fixed_view)
                         : nullptr;
  VekCSXitPrepExit prep{};
  prep.pUserid = srvr != nullptr ? srvr->msg_info.userid : "";
  prep.pInFileName = infile.c_str();
  // Hands the caller's name to the exit as a starting value. The last byte stays zero from the
  // initialisation.
  if (outfile_name != nullptr) std::strncpy(prep.OutFileName, outfile_name, 4095);
  prep.pUserParms = user_parms;
  prep.pApplGrp = &r.appl_grp;
  prep.pAppl = &r.appl;
  prep.pDoc = &r.doc;
  const int32_t answer = lib.entry<ArcCSXitPrepFunc>()(&prep);
  std::free(user_parms);
  prep.OutFileName[sizeof prep.OutFileName - 1] = '\0';
  // The name is copied back whatever the exit answered, so the caller's buffer may change on a
  // failure too.
  if (outfile_name != nullptr) std::memcpy(outfile_name, prep.OutFileName, 4096);
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

ArcCS ArcCSX_DBTableSpaceCreate(ArcServer* srvr, ArcApplGroup* appl_grp, const char* tblsp_name,
                                const char* table_name, const char* idx_name, const char* sql,
                                int32_t action, int32_t* created, const char* dll_name) {
  Library lib;
  // A given library is used only when its name starts with a slash. A relative name such as tbl.so
  // is ignored and the command's usual library is loaded.
  const char* path = dll_name != nullptr && dll_name[0] == '/' ? dll_name : nullptr;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUTBL, "TBLSPCRT", path); rc != ARCCS_OKAY) {
    return rc;
  }
  Records r;
  InitStructures(appl_grp, nullptr, nullptr, false, &r);
  const int32_t answer = lib.entry<ArcCSXitTableSpaceFunc>()(&r.appl_grp, tblsp_name, table_name,
                                                             idx_name, sql, action, created);
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// Passes the figures and names of one load to the exit, which runs in this thread or, with
// use_thread, in one of its own. No document is involved.
ArcCS ArcCSX_LoadExit(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, const char* load_id,
                      uint32_t bytes, uint32_t res_bytes, const char* file, const char* user_def,
                      int32_t use_thread) {
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKULOAD, "LOADEXIT"); rc != ARCCS_OKAY) return rc;
  Records r;
  InitStructures(appl_grp, appl, nullptr, false, &r);
  VekCSXitLoadExit load{};
  load.hostname = srvr != nullptr ? srvr->name : "";
  load.load_id = load_id;
  load.bytes = bytes;
  load.res_bytes = res_bytes;
  load.appl_grp = &r.appl_grp;
  load.appl = &r.appl;
  load.file = file;
  load.user_def = user_def;
  int32_t answer = 0;
  // RunEntry returns after the thread has ended, so load, r and the library outlive the exit's
  // work. If no thread could be made, the exit did not run and no audit row 140 is written.
  if (!RunEntry(lib.entry<ArcCSXitLoadFunc>(), &load, use_thread, &answer)) return ARCCS_FAILED;
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// The caller's record goes to the exit itself and not a copy, so whatever the exit changes in it
// is visible to the caller afterwards.
ArcCS ArcCSX_UpdtExit(ArcServer* srvr, VekCSXitUpdtExit* updt, int32_t use_thread) {
  Library lib;
  if (const ArcCS rc = lib.Load(srvr, VEKXQ_VEKUUPDT, "UPDTEXIT"); rc != ARCCS_OKAY) return rc;
  int32_t answer = 0;
  if (!RunEntry(lib.entry<ArcCSXitUpdtFunc>(), updt, use_thread, &answer)) return ARCCS_FAILED;
  return answer == 0 ? ARCCS_OKAY : ExitFailed(srvr, lib, answer);
}

// Loads both libraries ahead so that later searches and extracts skip the load. Calling it again
// is harmless: a library already loaded is left alone, and one that failed before is tried again.
ArcCS ArcCSX_UserExitInit(ArcServer* srvr) {
  std::lock_guard lock(kept_mutex);
  ArcCS rc = ARCCS_OKAY;
  if (!kept_search.loaded()) rc = kept_search.Load(srvr, VEKXQ_VEKUSDOC, "DOCSRCH");
  if (!kept_extract.loaded()) {
    const ArcCS x = kept_extract.Load(srvr, VEKXQ_VEKUSXCT, "DOCXTRAC");
    // The first failure is the one returned, but the second library is tried regardless. If the
    // search library fails and the extract one loads, the caller gets the search failure and
    // extracts still use their kept library.
    if (rc == ARCCS_OKAY) rc = x;
  }
  return rc;
}

ArcCS ArcCSX_UserExitTerm() {
  // Waits for a call running in a kept library to finish before unloading. Later searches and
  // extracts still work, each loading its library for itself.
  std::lock_guard lock(kept_mutex);
  kept_search.Unload();
  kept_extract.Unload();
  return ARCCS_OKAY;
}
