// Server-side files of a local server: a whole file sent through the data pipeline (file
// get) and the message of the day loaded into the server record at logon.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arccs.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "smclient_internal.h"

namespace {

constexpr size_t kMotdMax = 1024;
constexpr int32_t kValueMax = 4096;

std::string ConfigValue(const ArcServer* srvr, const char* key) {
  const char* cfg = srvr->con_info.type == 1 ? srvr->con_info.u.local.xq_cfg : nullptr;
  if (cfg == nullptr) return "";
  char value[kValueMax];
  ArcPROF_BufferGetPrivateProfileString("CFG", key, "", value, sizeof value, cfg);
  return value;
}

void FileMsg(ArcServer* srvr, int32_t msg, const char* path, int err) {
  ArcCS_Msg(srvr, msg, 'S', path, 'I', static_cast<int32_t>(err), 'V');
}

// A file get names one file of the directory the server's configuration gives for it: a
// peer must not reach any other file the serving process could read.
bool PlainFileName(const char* file) {
  return file != nullptr && file[0] != '\0' && std::strchr(file, '/') == nullptr &&
         std::strcmp(file, ".") != 0 && std::strstr(file, "..") == nullptr;
}

// Reads the whole file named by obj_name into one buffer and hands it on, then the end.
ArcCS ArcCSSMP_GetFileFunc(ArcServer* srvr, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*,
                           ArcSMMask*, ArcDoc*, const char* obj_name, const char*, uint32_t,
                           uint32_t, ArcSMDataRetrieveFunc func) {
  auto* pipe = static_cast<DataProcessHandle*>(srvr->pri_cb);
  vek::os::UniqueFd fd(::open(obj_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // A file that is not there fails as its status would; one that does not open (a link
  // included) as its open.
  if (!fd.valid()) {
    const int err = errno;
    FileMsg(srvr, err == ENOENT || err == ENOTDIR ? 97 : 95, obj_name, err);
    return ARCCS_FAILED;
  }
  if (::fstat(fd.get(), &st) != 0) {
    FileMsg(srvr, 97, obj_name, errno);
    return ARCCS_FAILED;
  }
  if (!S_ISREG(st.st_mode)) {
    FileMsg(srvr, 97, obj_name, EINVAL);
    return ARCCS_FAILED;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  char* buf = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (buf == nullptr) return ARCCS_MEMORY;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < size) {
    FileMsg(srvr, 99, obj_name, errno);
    std::free(buf);
    return ARCCS_FAILED;
  }
  if (size > 0) {
    pipe->use_in_buf = 1;
    if (func(pipe, buf, size) != 0) std::free(buf);
  } else {
    std::free(buf);
  }
  pipe->use_in_buf = 0;
  func(pipe, nullptr, 0);
  if (const int err = fd.Close(); err != 0) {
    FileMsg(srvr, 102, obj_name, err);
    return ARCCS_FAILED;
  }
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCSSM_FileGet(ArcServer* srvr, const char* file, ArcSMDataRetrieveFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  const std::string dir = ConfigValue(srvr, "VEK_FILE_GET_DIR");
  if (dir.empty() || !PlainFileName(file)) {
    FileMsg(srvr, 97, file != nullptr ? file : "", EACCES);
    return ARCCS_FAILED;
  }
  const std::string path = dir + (dir.back() == '/' ? "" : "/") + file;
  return ArcCSSMP_DataGet(srvr, nullptr, nullptr, nullptr, nullptr, path.c_str(), nullptr, 0, 0, 0,
                          0, 'D', 'D', nullptr, &ArcCSSMP_GetFileFunc, func);
}

ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  const std::string path = ConfigValue(srvr, "VEK_MESSAGE_OF_THE_DAY");
  if (path.empty()) return ARCCS_OKAY;
  vek::os::UniqueFile f(std::fopen(path.c_str(), "r"));
  if (!f) {
    FileMsg(srvr, 95, path.c_str(), errno);
    return ARCCS_FAILED;
  }
  static_assert(sizeof srvr->srvr_msg == kMotdMax + 1);
  std::memset(srvr->srvr_msg, 0, sizeof srvr->srvr_msg);
  const size_t n = std::fread(srvr->srvr_msg, 1, kMotdMax, f.get());
  srvr->srvr_msg[n] = '\0';
  if (std::fclose(f.release()) != 0) {
    FileMsg(srvr, 102, path.c_str(), errno);
    return ARCCS_FAILED;
  }
  return ARCCS_OKAY;
}
