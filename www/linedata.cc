// Line data as plain text through the line-data engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "arcos.h"
#include "vekclv.h"
#include "vekweb.h"
#include "vekweb_convwork.h"
#include "vekweb_iconv.h"
#include "vekweb_linedata.h"
#include "vekweb_log.h"

namespace {

constexpr int32_t kUtf8 = 1208;

// One conversion, hung in the document's user-data word while the engine runs.
struct DocInfo {
  const char* pData;  // not owned
  int32_t DataSize;
  int32_t CurPos;
  int32_t CurPage;  // page of the last line written, from 1
  FILE* pFile;
  bool WriteFailed;  // a line did not reach the file: the text would be incomplete
};

CsvBool FileRequestCallback(CsvDoc* doc, char request, int32_t value, int32_t* ret, char* data) {
  auto* info = static_cast<DocInfo*>(doc->pUserData);
  switch (request) {
    case 'G':
      *ret = info->CurPos;
      return 1;
    case 'R': {
      if (info->CurPos >= info->DataSize || value < 0) return 0;
      const int32_t n = std::min(value, info->DataSize - info->CurPos);
      std::memcpy(data, info->pData + info->CurPos, static_cast<size_t>(n));
      *ret = n;
      info->CurPos += n;
      return 1;
    }
    case 'S':
      // A position outside the data would make the next read copy from outside it.
      if (value < 0 || value > info->DataSize) return 0;
      info->CurPos = value;
      return 1;
    case 'W': {
      if (*ret != info->CurPage) {
        if (std::fputc('\f', info->pFile) == EOF) info->WriteFailed = true;
        info->CurPage = *ret;
      }
      if (value > 0) {
        std::string line(data, static_cast<size_t>(value));
        std::replace(line.begin(), line.end(), '\f', ' ');
        if (std::fwrite(line.data(), 1, line.size(), info->pFile) != line.size())
          info->WriteFailed = true;
      }
      if (std::fputc('\n', info->pFile) == EOF) info->WriteFailed = true;
      return info->WriteFailed ? 0 : 1;
    }
    default:
      return 1;
  }
}

// No table of our own: the engine converts with the code-page engine.
CsvBool GetCodepageCallback(int32_t, ClvCodepageEntry**, int32_t*) { return 0; }

void IconvErrorCallback(CsvDoc*, ArcIconvRC) {}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the whole of `f` (from its start) into a new buffer with a zero byte after it.
bool ReadWhole(FILE* f, char** out, uint32_t* out_size) {
  if (std::fflush(f) != 0) return false;
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || st.st_size < 0 || st.st_size > INT32_MAX) return false;
  const auto size = static_cast<size_t>(st.st_size);
  auto* buf = static_cast<char*>(std::malloc(size + 1));
  if (buf == nullptr) return false;
  std::rewind(f);
  if (std::fread(buf, 1, size, f) != size) {
    std::free(buf);
    return false;
  }
  buf[size] = '\0';
  *out = buf;
  *out_size = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

int Util_ConvertLineToAscii(CONFIG* cfg, SESSION* session, CsvDoc* doc, const char* data,
                            uint32_t size, char** output, uint32_t* output_size) {
  *output = nullptr;
  *output_size = 0;
  if (doc == nullptr || (data == nullptr && size != 0) || size > INT32_MAX) return 1;
  // A private directory, and in it a file created exclusively: the text of an archived
  // document never lands in a file that someone else made or can read.
  vek::www::ConversionDir dir(cfg->szTempDir, session->szTempPrefix);
  const std::string name = dir.NewName("lin");
  if (name.empty()) {
    if (cfg->bLog)
      log_message(cfg, "Util_ConvertLineToAscii: no temporary file in '%s'", cfg->szTempDir);
    return 1;
  }
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (cfg->bLog)
      log_message(cfg, "Util_ConvertLineToAscii: unable to create '%s', errno = %d", name.c_str(),
                  errno);
    return 1;
  }
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "w+b"));
  if (file == nullptr) {
    ::close(fd);
    return 1;
  }

  DocInfo info{data, static_cast<int32_t>(size), 0, 1, file.get(), false};
  void* const saved = doc->pUserData;
  doc->pUserData = &info;
  ClvHandle handle = nullptr;
  const bool started =
      ClvInit(&handle, FileRequestCallback, GetCodepageCallback, IconvErrorCallback, nullptr, 0,
              CSV_LANGUAGE_OTHER, kUtf8, 1, pWWWIconvStartupHandle) != 0;
  if (started) {
    ClvGetDocData(handle, doc, 0);
    ClvTerm(&handle);
  }
  doc->pUserData = saved;  // the engine is done with the record

  int rc = 1;
  if (!started) {
    if (cfg->bLog) log_message(cfg, "Util_ConvertLineToAscii: the line-data engine did not start");
  } else if (info.WriteFailed) {
    if (cfg->bLog) log_message(cfg, "Util_ConvertLineToAscii: unable to write '%s'", name.c_str());
  } else if (!ReadWhole(file.get(), output, output_size)) {
    if (cfg->bLog) log_message(cfg, "Util_ConvertLineToAscii: no memory for the text");
  } else {
    rc = 0;
  }
  return rc;  // the directory goes with the file
}
