// The report-distribution trace log that the environment variable VEK_RD_LOG names, the
// message lines of the distribution service and its debugging line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arccsrd.h"
#include "arcdate.h"
#include "arcmsgs.h"
#include "arcos_scoped.h"
#include "arcxport_client.h"

namespace {

constexpr char kDebugFile[] = "/tmp/vekrd.debug";

// Writes all of `text` to `fd`; false when a write fails.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Message-table row `msgid` with its text inserts, as PrintString renders it.
std::string Render(int32_t msgid, const char* a1, const char* a2, const char* a3, const char* a4) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = ::open_memstream(&buf, &len);
  if (mem == nullptr) return {};
  ArcMSGS_PrintString(mem, msgid, a1 != nullptr ? a1 : "", a2 != nullptr ? a2 : "",
                      a3 != nullptr ? a3 : "", a4 != nullptr ? a4 : "", nullptr);
  std::fclose(mem);
  std::string out(buf != nullptr ? buf : "", len);
  std::free(buf);
  return out;
}

// The client's name as the transport knows it: a served connection's peer; a client's own
// record keeps what it holds.
std::string ClientId(ArcServer* srvr) {
  if (srvr == nullptr) return {};
  uint32_t id = 0;
  int fd = -1;
  if (srvr->con_info.type == ARC_CONNECT_LOCAL) {
    char* text = srvr->con_info.u.local.clnt_id;
    ArcXPORT_ServerClientInfo(srvr, &id, &fd, text);
    text[sizeof srvr->con_info.u.local.clnt_id - 1] = '\0';
    return text;
  }
  char text[sizeof srvr->con_info.u.local.clnt_id] = "";
  ArcXPORT_ServerClientInfo(srvr, &id, &fd, text);
  text[sizeof text - 1] = '\0';
  return text;
}

}  // namespace

int vekrdlog(ArcServer* srvr, int32_t msgid, int32_t sourceType, int32_t functionType, ...) {
  const char* path = std::getenv("VEK_RD_LOG");
  if (path == nullptr) return 0;
  const char* inserts[3] = {nullptr, nullptr, nullptr};
  va_list ap;
  va_start(ap, functionType);
  for (const char*& ins : inserts) {
    ins = va_arg(ap, const char*);
    if (ins == nullptr) break;
  }
  va_end(ap);

  char when[ARCDATE_STRING_SIZE] = "";
  ArcDate_DateToString(when, ArcDate_GetCurrent('C'), nullptr, 'C');
  const std::string client = ClientId(srvr);
  std::string user;
  if (srvr != nullptr) {
    user.assign(srvr->msg_info.userid,
                strnlen(srvr->msg_info.userid, sizeof srvr->msg_info.userid));
  }
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%03d:%03d", static_cast<int>(sourceType),
                static_cast<int>(functionType));
  const std::string prefix =
      std::string(when) + " - [" + client + ":" + user + "] - [" + numbers + "] -";
  // One write of the whole line: processes sharing the file interleave only whole lines.
  const std::string line = Render(msgid, prefix.c_str(), inserts[0], inserts[1], inserts[2]) + "\n";
  const vek::os::UniqueFd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() >= 0) WriteAll(fd.get(), line);
  return 0;
}

void ArcRD_OutputMessage(FILE* fd, int32_t msgnum, const char* arg1, const char* arg2,
                         const char* arg3, const char* arg4) {
  if (fd == nullptr) return;
  std::fputs((Render(msgnum, arg1, arg2, arg3, arg4) + "\n").c_str(), fd);
}

void vekrddebug(const char* filename, const char* function, const char* msg) {
  const std::string line = std::string("[") + (filename != nullptr ? filename : "") + ":" +
                           (function != nullptr ? function : "") + "]\t\t" +
                           (msg != nullptr ? msg : "");
  std::fprintf(stderr, "%s \n", line.c_str());
  // The file lies in the shared temporary directory: a planted link is not followed, a
  // planted FIFO does not block, a new file is its owner's only, and nothing but a regular
  // file with one name is written.
  const vek::os::UniqueFd fd(::open(
      kDebugFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  WriteAll(fd.get(), line + "\n");
}
