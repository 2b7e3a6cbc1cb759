// The one router of the request layer's messages: looks a message up by row, fills in its
// typed inserts, echoes it to the caller, sends it to a network server or stores it on a
// local one, and writes the console line and runs the log program veklog where the message
// was not taken. A local server has no System Log group yet (ArcCS_MsgInit finds none), so
// every message a local server should store goes to the console and the log program.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "arcmsgs.h"
#include "arcos.h"
#include "arcxport_client.h"
#include "command_path.h"
#include "logon_internal.h"
#include "msglog_testing.h"
#include "server_flags.h"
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

// The System Log group and its set, process-wide; never loaded while ArcCS_MsgInit finds no
// group.
bool syslog_loaded = false;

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

}  // namespace

namespace vek::requests::testing {

void SetConsoleDevice(const std::string& path) {
  std::lock_guard lock(console_mutex);
  console_device = path.empty() ? "/dev/console" : path;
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
  if (srvr == nullptr || !IsLocal(srvr)) return ARCCS_FAILED;
  return ARCCS_NOT_EXIST;
}

ArcCS ArcMsg_Init(ArcServer* srvr, int32_t force_init) {
  if (force_init == 0 && syslog_loaded) return ARCCS_OKAY;
  ArcApplGroup* group = nullptr;
  ArcStorageSet* set = nullptr;
  const ArcCS rc = ArcCS_MsgInit(srvr, &group, &set);
  // Without the group, logging to it is unavailable; that is no failure of the request.
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  return rc;
}

ArcCS ArcMsg_Term() {
  syslog_loaded = false;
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
  // A message raised while a System Log row is being stored is not stored again.
  const bool guard = lib != nullptr && (LoadFlags1(lib) & SRVR_FLAGS_SYSLOG_WRITE) != 0;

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
  f.time =
      ArcDate_DateToString(when, ArcDate_GetCurrent('Z'), nullptr, 'Z') != nullptr ? when : "N/A";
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
  bool store_rc_set = false;
  bool console_not_needed = false;
  if (!guard && lib != nullptr && (m.location & 0x1) != 0) {
    store_rc_set = true;
    if (IsLocal(lib)) {
      // No System Log group is loaded: the message goes to the console and the log program.
      rc = syslog_loaded ? ARCCS_OKAY : ARCCS_FAILED;
      (void)hndl;
      (void)func;
      (void)comp_type;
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
    const ArcCS log_rc = RunVekLog(f, "");
    if (rc == ARCCS_OKAY) rc = log_rc;
  }
  if (store_rc_set && rc != ARCCS_OKAY) return rc;
  return rc != ARCCS_OKAY ? rc : echo_rc;
}
