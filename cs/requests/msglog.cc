// The one router of the request layer's messages: looks a message up by row, fills in its
// typed inserts, echoes it to the caller, sends it to a network server or stores it on a
// local one, and writes the console line and runs the log program veklog where the message
// was not taken. A local server stores its messages as rows of its System Log group; without
// that group they go to the console and the log program.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcmsgs.h"
#include "arcos.h"
#include "arcpriv.h"
#include "arcprof.h"
#include "arcxport_client.h"
#include "command_path.h"
#include "folders_internal.h"
#include "logon_internal.h"
#include "msglog_testing.h"
#include "server_flags.h"
#include "storage_internal.h"
#include "vekxq.h"

namespace {

using vek::requests::ClearFlags1;
using vek::requests::IsLocal;
using vek::requests::LoadFlags1;
using vek::requests::SetFlags1;

constexpr int kMaxInserts = 9;
constexpr size_t kInsertMax = 512;  // an insert longer than this is cut
constexpr size_t kTextMax = 8192;
constexpr size_t kLogTextMax = 254;  // the text a System Log row holds

// Guards the console device's path.
std::mutex console_mutex;
std::string console_device = "/dev/console";

// The System Log group, its set and the compression of its documents, process-wide: message
// logging on a local server belongs to the one request running on it, so no lock.
bool syslog_loaded = false;
ArcApplGroup* syslog_group = nullptr;
ArcStorageSet* syslog_set = nullptr;
ArcCompressType syslog_comp_type = 'D';
// The tests' look at the set a System Log row is stored with.
std::function<void(const ArcStorageSet*)> store_set_observer;

void DropSystemLog() {
  ArcCS_ApplGroupFree(syslog_group);
  ArcCS_StorageSetFree(syslog_set);
  syslog_group = nullptr;
  syslog_set = nullptr;
  syslog_loaded = false;
}

struct LogFields {
  std::string instance;
  std::string time;
  std::string log_id;
  std::string userid;
  std::string account;
  std::string severity;
  std::string number;
  std::string text;
};

std::string Console() {
  std::lock_guard lock(console_mutex);
  return console_device;
}

void WriteConsole(const LogFields& f) {
  const std::string path = Console();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char line[kTextMax + 1024];
  const int n =
      std::snprintf(line, sizeof line, "veksockd (%s): %s %s %s %s %s %s %s\n", f.instance.c_str(),
                    f.time.c_str(), f.log_id.c_str(), f.userid.c_str(), f.account.c_str(),
                    f.severity.c_str(), f.number.c_str(), f.text.c_str());
  if (n > 0) {
    const size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof line - 1);
    ssize_t put = 0;
    for (size_t off = 0; off < len; off += static_cast<size_t>(put)) {
      put = ::write(fd, line + off, len - off);
      if (put <= 0) break;
    }
  }
  ::close(fd);
}

// Gives the calling thread's request ids up for the process's own and takes them back:
// the log program runs with the process's ids, and its child may do no more than set its
// mask and execute (between fork and exec a threaded process's child may only make
// async-signal-safe calls). Changes are made only where the ids differ.
class ProcessIdsForChild {
 public:
  ProcessIdsForChild()
      : euid_(ArcOS_GetEffectiveUserID()),
        egid_(ArcOS_GetEffectiveGroupID()),
        changed_(euid_ != ArcOS_GetUserID() || egid_ != ArcOS_GetGroupID()) {
    if (changed_) taken_ = vek::requests::SwitchEffectiveIds(ArcOS_GetUserID(), ArcOS_GetGroupID());
  }
  ~ProcessIdsForChild() { Restore(); }
  ProcessIdsForChild(const ProcessIdsForChild&) = delete;
  ProcessIdsForChild& operator=(const ProcessIdsForChild&) = delete;

  // True when the child would run with the process's own ids.
  bool taken() const { return taken_; }

  // Takes the request's ids back; false when they could not all be taken back.
  bool Restore() {
    if (!changed_ || restored_) return restored_ok_;
    restored_ = true;
    restored_ok_ = vek::requests::SwitchEffectiveIds(euid_, egid_);
    return restored_ok_;
  }

 private:
  const arcos_uid_t euid_;
  const arcos_gid_t egid_;
  const bool changed_;
  bool taken_ = true;
  bool restored_ = false;
  bool restored_ok_ = true;
};

// Runs the log program with the message's fields and the data file's name. The argument
// vector is built before the fork; the child only sets its mask, executes and exits. Every
// child is reaped, so none is left behind as a zombie; the data file goes after it ends.
ArcCS RunVekLog(const LogFields& f, const std::string& data_file) {
  char path[4096];
  if (vek::requests::CommandPath(VEKXQ_VEKLOG, path, sizeof path) == 0) return ARCCS_FAILED;
  const std::string* fields[] = {&f.instance, &f.time,   &f.log_id, &f.userid, &f.account,
                                 &f.severity, &f.number, &f.text,   &data_file};
  std::vector<char*> argv;
  argv.push_back(path);
  for (const std::string* s : fields) argv.push_back(const_cast<char*>(s->c_str()));
  argv.push_back(nullptr);

  // The highest descriptor the child may have to close, found before the fork.
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int fd_end = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : 1024;
  pid_t pid = -1;
  bool ids_back = true;
  {
    ProcessIdsForChild ids;
    // A child that cannot have the process's own ids is not started.
    if (ids.taken()) {
      pid = ::fork();
      if (pid == 0) {
        ::umask(077);
        // The log program gets none of the process's descriptors (sockets, the database's
        // files) beyond the standard three, whether opened with close-on-exec or not.
        if (::close_range(3, ~0U, 0) != 0) {
          for (int fd = 3; fd < fd_end; ++fd) ::close(fd);
        }
        ::execv(path, argv.data());
        ::_exit(ARCCS_FAILED);
      }
    }
    ids_back = ids.Restore();
  }
  ArcCS rc = ARCCS_FAILED;
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    rc = ARCCS_OKAY;
  }
  if (!data_file.empty()) ::unlink(data_file.c_str());
  // The rest of the request would run with the process's ids.
  return ids_back ? rc : ARCCS_FAILED;
}

// The requester named after a message whose table entry asks for it.
std::string Requester(ArcServer* srvr) {
  const ArcConnectFlags1 f = LoadFlags1(srvr);
  if ((f & SRVR_FLAGS_SYSLOG_REQUESTER) != 0 && (f & SRVR_FLAGS_NODE_SERVER) == 0) {
    char clnt_id[sizeof srvr->con_info.u.local.clnt_id] = "";
    uint32_t id = 0;
    int fd = -1;
    ArcXPORT_ServerClientInfo(srvr, &id, &fd, clnt_id);
    return clnt_id;
  }
  return srvr->name;
}

std::string InstanceOf(const ArcServer* lib) {
  if (lib == nullptr) return "ARCHIVE";
  const char* name = IsLocal(lib) ? lib->con_info.u.local.xq_name : lib->instance_name;
  return name != nullptr && *name != '\0' ? name : "ARCHIVE";
}

// ---- Storing a message as a System Log row -------------------------------------------------

// Where the stored document's data are read back to for the log program.
struct PrintFile {
  int fd;
  bool failed;
};

int SyslogPrint(void* pri, char* buf, size_t len) {
  auto* pf = static_cast<PrintFile*>(pri);
  for (size_t done = 0; buf != nullptr && done < len && !pf->failed;) {
    const ssize_t n = ::write(pf->fd, buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      pf->failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return 1;  // the buffer stays the caller's
}

// Reads the stored document back into a new temporary file named with "SYSLOG"; its name, or
// empty when anything failed (the file is then gone). The name is predictable in a shared
// directory, so the file is created anew and never opened through a link or an old file.
std::string GetLogAndPrint(ArcServer* lib, ArcDocHandle* hndl, ArcField* values) {
  std::string name;
  const int fd = vek::requests::testing::CreateSystemLogFile(&name);
  if (fd < 0) return "";
  PrintFile pf{fd, false};
  ArcAppl* appl = syslog_group->appl_num >= 3 ? &syslog_group->appls[2] : nullptr;
  ArcDoc doc{};
  doc.flds = values;
  doc.handle = hndl;
  void* saved = lib->pri_cb;
  lib->pri_cb = &pf;
  const ArcCS rc =
      ArcCS_DocGet(lib, syslog_group, appl, syslog_set, &doc, nullptr,
                   appl != nullptr ? appl->doc_type : 'T', 'D', 'N', SyslogPrint, nullptr, 0);
  lib->pri_cb = saved;
  const bool closed = ::close(fd) == 0;
  if (rc != ARCCS_OKAY || pf.failed || !closed) {
    ::unlink(name.c_str());
    return "";
  }
  return name;
}

// One index value of the System Log row, by the type of the group's field.
void SetValue(const ArcFieldFixedInfo& fld, ArcField* v, int64_t number, std::string* text) {
  switch (fld.type) {
    case 'B':
      v->b = number;
      break;
    case 'I':
      v->i = static_cast<int32_t>(number);
      break;
    case 'N':
      v->n = static_cast<int16_t>(number);
      break;
    case 'D':
      v->d = static_cast<double>(number);
      break;
    default:
      v->str = text->data();
      break;
  }
}

// Stores the message as a row of the System Log group (with the caller's handle, or the data
// of `func` as its document); *data_file receives the file the data were read back into.
ArcCS StoreSystemLog(ArcServer* lib, const LogFields& f, int16_t number, ArcDateType when,
                     ArcDocHandle* hndl, ArcCompressType comp_type, ArcCSDataStoreFunc func,
                     bool read_back, std::string* data_file) {
  ArcApplGroup* g = syslog_group;
  std::string userid = f.userid;
  if (g->flds_num > 1 && g->flds[1].type == 'S') {
    const ArcFieldTypeFixedInfoString& st = g->flds[1].info.str;
    if (st.s_case == 'L' || st.s_case == 'U') {
      for (char& c : userid)
        c = st.s_case == 'L' ? static_cast<char>(std::tolower(c))
                             : static_cast<char>(std::toupper(c));
      if (userid.size() > st.len) userid.resize(st.len);
    }
  }
  std::string texts[8] = {
      f.time,   userid,   f.severity,
      f.number, f.text,   std::string(1, func != nullptr ? 'T' : hndl != nullptr ? 'A' : 'N'),
      f.log_id, f.account};
  const int64_t numbers[8] = {when, 0, 0, number, 0, 0, std::atoll(f.log_id.c_str()), 0};
  std::vector<ArcField> values(g->flds_num > 0 ? g->flds_num : 1);
  for (ArcIndex i = 0; i < g->flds_num && i < 8; ++i)
    SetValue(g->flds[i], &values[i], numbers[i], &texts[i]);
  ArcDocHandle h{};
  if (func == nullptr && hndl != nullptr) {
    h = *hndl;
    h.extra_info = nullptr;
  }
  h.annot = g->ann_type == 'Y' ? 'N' : 'U';
  SetFlags1(lib, SRVR_FLAGS_SYSLOG_WRITE);
  // Document data go through a private copy of the set whose node servers are the copy's
  // own (not shared with the loaded set, whose records other requests keep using); it is
  // made under the write bit, so that messages its node servers raise are not stored again.
  ArcStorageSet* set = syslog_set;
  ArcStorageSet* copy = nullptr;
  ArcCS rc = ARCCS_OKAY;
  if (func != nullptr && syslog_set != nullptr) {
    copy = vek::requests::CopyStorageSet(syslog_set, SRVR_FLAGS_SHARED_NODE_SERVER);
    if (copy == nullptr) rc = ARCCS_MEMORY;
    set = copy;
  }
  if (rc == ARCCS_OKAY) {
    if (store_set_observer) store_set_observer(set);
    rc = ArcCS_DocAdd(lib, g, set, values.data(), &h, comp_type, syslog_comp_type, func);
  }
  // The copy's node servers go with it: the session must not point at one any longer.
  if (copy != nullptr) vek::requests::CurServer(lib).store(nullptr);
  vek::requests::FreeStorageSetCopy(copy);
  if (rc == ARCCS_OKAY && func != nullptr && read_back)
    *data_file = GetLogAndPrint(lib, &h, values.data());
  std::free(h.extra_info);
  ClearFlags1(lib, SRVR_FLAGS_SYSLOG_WRITE);
  return rc;
}

}  // namespace

namespace vek::requests::testing {

void SetStoreSetObserver(std::function<void(const ArcStorageSet*)> observer) {
  store_set_observer = std::move(observer);
}

const ArcStorageSet* LoadedSystemLogSet() { return syslog_set; }

void SetConsoleDevice(const std::string& path) {
  std::lock_guard lock(console_mutex);
  console_device = path.empty() ? "/dev/console" : path;
}

int CreateSystemLogFile(std::string* name) {
  name->clear();
  char path[4096];
  if (ArcPRIV_CreateTmpFileName(path, sizeof path, "SYSLOG", nullptr) == nullptr) return -1;
  // The name is predictable in a shared directory: only a file made here now is used.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) *name = path;
  return fd;
}

}  // namespace vek::requests::testing

ArcCS ArcCS_HandleMsgv(ArcServer* srvr, int32_t msg, ArcDocHandle* hndl, ArcCompressType comp_type,
                       ArcCSDataStoreFunc func, int type, va_list va_ptr) {
  ArcMsgField flds[kMaxInserts];
  std::memset(flds, 0, sizeof flds);
  int32_t n = 0;
  for (; n < kMaxInserts && type != 'V'; ++n) {
    ArcMsgField& f = flds[n];
    f.type = static_cast<ArcFieldType>(type);
    switch (type) {
      case 'B':
        std::snprintf(f.not_str, sizeof f.not_str, "%lld",
                      static_cast<long long>(va_arg(va_ptr, long long)));
        break;
      case 'D':
        std::snprintf(f.not_str, sizeof f.not_str, "%.3f", va_arg(va_ptr, double));
        break;
      case 'I':
        std::snprintf(f.not_str, sizeof f.not_str, "%" PRId32,
                      static_cast<int32_t>(va_arg(va_ptr, int)));
        break;
      case 'N':
        std::snprintf(f.not_str, sizeof f.not_str, "%hd", static_cast<short>(va_arg(va_ptr, int)));
        break;
      case 'S':
        f.str = va_arg(va_ptr, char*);
        break;
      default:
        // Nothing is logged for a list the router cannot read to its end.
        return ARCCS_FAILED;
    }
    type = va_arg(va_ptr, int);
  }
  for (int32_t i = n; i < kMaxInserts; ++i) flds[i].type = static_cast<ArcFieldType>('V');
  return ArcMsg(srvr, msg, n, flds, hndl, comp_type, func);
}

ArcCS ArcCS_HandleMsg(ArcServer* srvr, int32_t msg, ArcDocHandle* hndl, ArcCompressType comp_type,
                      ArcCSDataStoreFunc func, int type, ...) {
  va_list ap;
  va_start(ap, type);
  const ArcCS rc = ArcCS_HandleMsgv(srvr, msg, hndl, comp_type, func, type, ap);
  va_end(ap);
  return rc;
}

ArcCS ArcCS_Msgv(ArcServer* srvr, int32_t msg, int type, va_list va_ptr) {
  return ArcCS_HandleMsgv(srvr, msg, nullptr, 'D', nullptr, type, va_ptr);
}

ArcCS ArcCS_Msg(ArcServer* srvr, int32_t msg, int type, ...) {
  va_list ap;
  va_start(ap, type);
  const ArcCS rc = ArcCS_Msgv(srvr, msg, type, ap);
  va_end(ap);
  return rc;
}

ArcCS ArcCS_MsgInit(ArcServer* srvr, ArcApplGroup** appl_grp, ArcStorageSet** sset) {
  if (appl_grp != nullptr) *appl_grp = nullptr;
  if (sset != nullptr) *sset = nullptr;
  if (srvr == nullptr || appl_grp == nullptr || sset == nullptr || !IsLocal(srvr))
    return ARCCS_FAILED;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    // The lookup runs with the rights to see every group, whoever the session's user is.
    ArcSecId none{};
    ArcSecId* sec = srvr->sec_id != nullptr ? srvr->sec_id : &none;
    ArcSecId* const kept_sec = srvr->sec_id;
    const ArcUsrAdmin kept_admin = sec->admin;
    srvr->sec_id = sec;
    sec->admin = 4;
    auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
    rc = g == nullptr
             ? ARCCS_MEMORY
             : vek::requests::ApplGroupQueryOne(srvr, sec->uid, sec->ids, "= 'System Log'", nullptr,
                                                0, nullptr, true, true, true, true, 0, g);
    if (rc == ARCCS_OKAY) {
      ArcApplGroup second{};
      const ArcCS next =
          vek::requests::ApplGroupQueryOne(srvr, sec->uid, sec->ids, nullptr, nullptr, 0, nullptr,
                                           false, false, false, false, 0, &second);
      if (next == ARCCS_OKAY) rc = ARCCS_FAILED;  // two groups of that name
      ArcXDR_Free(ArcXDR_ArcApplGroup, &second);
    }
    sec->admin = kept_admin;
    srvr->sec_id = kept_sec;
    if (rc == ARCCS_OKAY && g->sid != 0) {
      void* saved = srvr->pri_cb;
      srvr->pri_cb = srvr;
      rc = ArcCS_StorageSetGetInfo(srvr, g->sid, nullptr, ArcPRIV_SSetGetInfoFunc, sset);
      srvr->pri_cb = saved;
    }
    if (rc == ARCCS_OKAY) {
      *appl_grp = g;
    } else {
      if (g != nullptr) ArcCS_ApplGroupFree(g);
      ArcCS_StorageSetFree(*sset);
      *sset = nullptr;
    }
    rc = ArcDB_Term(srvr, rc);
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcMsg_Init(ArcServer* srvr, int32_t force_init) {
  if (force_init == 0 && syslog_loaded) return ARCCS_OKAY;
  ArcApplGroup* group = nullptr;
  ArcStorageSet* set = nullptr;
  const ArcCS rc = ArcCS_MsgInit(srvr, &group, &set);
  // Without the group, logging to it is unavailable; that is no failure of the request.
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  if (rc != ARCCS_OKAY) return rc;
  const ArcAppl* text_appl = nullptr;
  for (ArcIndex i = 0; group->appls != nullptr && i < group->appl_num; ++i) {
    if (group->appls[i].name[0] == 'T') {
      text_appl = &group->appls[i];
      break;
    }
  }
  if (text_appl == nullptr) {
    ArcCS_ApplGroupFree(group);
    ArcCS_StorageSetFree(set);
    return ARCCS_FAILED;
  }
  DropSystemLog();
  syslog_comp_type = text_appl->doc_comp_type;
  syslog_group = group;
  syslog_set = set;
  syslog_loaded = true;
  const char* cfg = srvr != nullptr ? srvr->con_info.u.local.xq_cfg : nullptr;
  if (cfg != nullptr) {
    char v[32] = "0";
    ArcPROF_BufferGetPrivateProfileString("CFG", "VEK_NOSEG_UPDATE", "0", v, sizeof v, cfg);
    if (std::atoi(v) != 0) syslog_group->type |= 0x80;
  }
  return ARCCS_OKAY;
}

ArcCS ArcMsg_Term() {
  DropSystemLog();
  return ARCCS_OKAY;
}

ArcCS ArcCS_SysLogAdd(ArcServer* srvr, int32_t msg, int32_t flds_num, ArcMsgField* flds,
                      ArcDocHandle* hndl, ArcCompressType comp_type, ArcCSDataStoreFunc func) {
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = ArcMsg(srvr, msg, flds_num, flds, hndl, comp_type, func);
  } else {
    ArcXPortClientArgs args;
    ArcXPortSysLogHeader& h = args.parms.SysLogAdd.u.Header;
    h.msg = msg;
    h.flds_num = static_cast<ArcIndex>(flds_num);
    h.flds = flds;
    h.hndl = hndl;
    h.comp_type = comp_type;
    h.is_func = func != nullptr ? 1 : 0;
    args.source = func;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_SYSLOG_ADD, args);
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcMsg(ArcServer* srvr, int32_t msg, int32_t flds_num, ArcMsgField* flds, ArcDocHandle* hndl,
             ArcCompressType comp_type, ArcCSDataStoreFunc func) {
  ArcServer* lib = srvr != nullptr ? ArcCS_GetLibraryServer(srvr) : nullptr;
  LogFields f;
  f.instance = InstanceOf(lib);

  ArcMessage m{};
  if (ArcMSGS_GetMessage(msg, &m) != 0) {
    m.num = static_cast<int16_t>(msg);
    m.severity = '4';
    m.mask = 0x1;
    m.location = 0x1;
    m.text = "Message Error";
  } else if (m.text == nullptr) {
    m.text = "Message has no text";
  }
  // A message raised while a System Log row is being stored is not stored again, also while
  // the row's add runs (which trades the write bit for its own): else the add's own audit
  // rows would be stored once more.
  const bool guard = lib != nullptr &&
                     (LoadFlags1(lib) & (SRVR_FLAGS_SYSLOG_WRITE | SRVR_FLAGS_SYSLOG_DOC_ADD)) != 0;

  std::string inserts[kMaxInserts];
  const char* ins[kMaxInserts];
  for (int i = 0; i < kMaxInserts; ++i) {
    if (flds != nullptr && i < flds_num) {
      const char* s = flds[i].type == 'S' ? flds[i].str : flds[i].not_str;
      if (s != nullptr) inserts[i].assign(s, strnlen(s, kInsertMax));
    }
    ins[i] = inserts[i].c_str();
  }
  std::vector<char> text(kTextMax);
  ArcMSGS_FormatString(text.data(), text.size(), m.text, ins);
  std::string formatted = text.data();
  if (srvr != nullptr && (m.location & 0x4) != 0) {
    formatted += "  Srvr->" + Requester(srvr) + "<-";
    if (formatted.size() > kTextMax - 1) formatted.resize(kTextMax - 1);
  }

  ArcCS echo_rc = ARCCS_OKAY;
  if ((m.location & 0x2) != 0) {
    if (srvr == nullptr) {
      std::fprintf(stderr, "%s\n", formatted.c_str());
    } else if ((LoadFlags1(srvr) & SRVR_FLAGS_SERVER_MODE) != 0) {
      // The serving side's caller is the client; it is told through the response.
    } else if (srvr->msg_func != nullptr) {
      if (srvr->msg_func(srvr->pri_msg_cb, formatted.c_str()) != 0) echo_rc = ARCCS_FAILED;
    } else {
      std::fprintf(stderr, "%s\n", formatted.c_str());
    }
  }

  const bool severe = m.severity == '1' || m.severity == '2';
  char when[ARCDATE_STRING_SIZE];
  const ArcDateType now = ArcDate_GetCurrent('Z');
  f.time = ArcDate_DateToString(when, now, nullptr, 'Z') != nullptr ? when : "N/A";
  f.userid = lib != nullptr ? lib->msg_info.userid : "VEKMSG";
  f.severity = std::string(1, static_cast<char>(m.severity));
  char num[16];
  std::snprintf(num, sizeof num, "%hd", static_cast<short>(m.num));
  f.number = num;
  f.text = formatted.substr(0, kLogTextMax);
  char id[16];
  std::snprintf(id, sizeof id, "%" PRId32, lib != nullptr ? lib->msg_info.log_id : 0);
  f.log_id = id;
  f.account = lib != nullptr ? lib->msg_info.acct_info : "";

  ArcCS rc = ARCCS_OKAY;
  bool ran_veklog = false;
  bool store_rc_set = false;
  bool console_not_needed = false;
  if (!guard && lib != nullptr && (m.location & 0x1) != 0) {
    store_rc_set = true;
    if (IsLocal(lib)) {
      ArcSystem* sys = lib->system;
      const bool exit_log = sys == nullptr || (sys->exitlog_mask & m.mask) != 0;
      if (!syslog_loaded) {
        // Without the group the message goes to the console and the log program.
        rc = ARCCS_FAILED;
      } else if (sys == nullptr || (sys->syslog_mask & m.mask) != 0 ||
                 ((sys->exitlog_mask & m.mask) != 0 && func != nullptr)) {
        std::string data_file;
        rc = StoreSystemLog(lib, f, m.num, now, hndl, comp_type, func, exit_log, &data_file);
        if (exit_log) {
          const ArcCS log_rc = RunVekLog(f, data_file);
          if (rc == ARCCS_OKAY) rc = log_rc;
          ran_veklog = true;
        }
      }
    } else {
      ArcSystem* sys = lib->system;
      const bool masked =
          sys == nullptr || (sys->syslog_mask & m.mask) != 0 || (sys->exitlog_mask & m.mask) != 0;
      if ((LoadFlags1(lib) & SRVR_FLAGS_SERVER_MODE) == 0 || masked || severe) {
        const bool had = (LoadFlags1(lib) & SRVR_FLAGS_SYSLOG_REQUESTER) != 0;
        if ((m.location & 0x4) != 0) SetFlags1(lib, SRVR_FLAGS_SYSLOG_REQUESTER);
        rc = ArcCS_SysLogAdd(lib, msg, flds_num, flds, hndl, comp_type, func);
        if ((m.location & 0x4) != 0 && !had) ClearFlags1(lib, SRVR_FLAGS_SYSLOG_REQUESTER);
        console_not_needed = rc == ARCCS_OKAY && (LoadFlags1(lib) & SRVR_FLAGS_NO_CONSOLE) != 0;
      }
    }
  }

  const bool skip_console = !guard && rc < 2 && (console_not_needed || !severe);
  if (!skip_console) {
    WriteConsole(f);
    if (!ran_veklog) {
      const ArcCS log_rc = RunVekLog(f, "");
      if (rc == ARCCS_OKAY) rc = log_rc;
    }
  }
  if (store_rc_set && rc != ARCCS_OKAY) return rc;
  return rc != ARCCS_OKAY ? rc : echo_rc;
}
