// The BULKLOG report of a bulk retrieval: one row per retrieved document (or one marking a
// group without retrieval logging), in pages of 60 rows, written as UTF-8 into a temporary
// file and read back to be attached to the call's closing audit row.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcpriv.h"
#include "smclient_internal.h"

namespace {

constexpr ArcIconvCP kUtf8 = 1208;
constexpr uint32_t kPageRows = 60;
constexpr int kNameWidth = 60;

// Tells the log files of one thread's successive calls apart.
std::atomic<uint32_t> log_serial{0};

// The callers pass errno as an argument, so its value is fixed before the message code runs and
// can change it.
void FileMsg(BulkLogHandle* log, int32_t msg, int err) {
  ArcCS_Msg(log->srvr, msg, 'S', log->filename != nullptr ? log->filename : "", 'I',
            static_cast<int32_t>(err), 'V');
}

// A new file that is not there yet, for this process only; a link is never followed.
FILE* CreateLog(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w+");
  if (f == nullptr) {
    // close and unlink may overwrite errno, but LOG_OPEN reports the reason why fdopen failed.
    const int err = errno;
    ::close(fd);
    ::unlink(name);
    errno = err;
  }
  return f;
}

bool WriteBytes(BulkLogHandle* log, const char* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, log->fd) == n;
}

}  // namespace

// An error stays in log->rc and turns later writes into no-ops. BulkLogPrint can therefore make
// many calls in a row and look only at the last result.
ArcCS BulkLogWrite(BulkLogHandle* log, const char* format, ...) {
  if (log->rc != ARCCS_OKAY || log->fd == nullptr) return log->rc;
  va_list ap;
  va_start(ap, format);
  bool written = true;
  if (log->iconv_buf != nullptr) {
    // vsnprintf returns the length the full text would have had, so a longer text is cut to
    // kBulkLogFormat - 1 bytes and a negative result counts as empty. The converter must never be
    // given more than the buffer holds.
    const int n = std::vsnprintf(log->iconv_buf, kBulkLogFormat, format, ap);
    const size_t len =
        n < 0 ? 0 : (static_cast<size_t>(n) < kBulkLogFormat ? n : kBulkLogFormat - 1);
    // The terminator goes through the converter too, so that a shift state ends.
    std::vector<char> out(len * 4 + 8);
    // Goes in as the room available and comes back as the bytes produced. A text of 100 bytes gets
    // 408 bytes of room for its 101 input bytes.
    size_t out_size = out.size();
    if (ArcICONV_Convert(log->iconv_hndl, log->iconv_buf, len + 1, out.data(), &out_size) ==
        ARCICONV_OKAY) {
      // The converted terminator is not part of the report and is dropped before writing.
      if (out_size > 0 && out[out_size - 1] == '\0') --out_size;
      written = WriteBytes(log, out.data(), out_size);
    } else {
      // Text that cannot be converted is written in its original bytes, so the row is not lost.
      written = WriteBytes(log, log->iconv_buf, len);
    }
  } else {
    written = std::vfprintf(log->fd, format, ap) >= 0;
  }
  va_end(ap);
  if (!written) {
    FileMsg(log, 100, errno);
    log->rc = ARCCS_FAILED;
  }
  return log->rc;
}

// Writes one row. A processed value of 0 gives only the disabled marker and does not touch doc,
// which may then be null; a negative value puts a marker before the fields; a positive one writes
// fields and handle alone.
ArcCS BulkLogPrint(BulkLogHandle* log, const ArcApplGroup* appl_grp, const ArcDoc* doc,
                   int processed) {
  if (log->rc != ARCCS_OKAY) return log->rc;
  // True for rows 0, 60, 120 and so on. A form feed precedes each page but the first.
  if (log->rows % kPageRows == 0) {
    if (log->rows > 0) BulkLogWrite(log, "\f");
    BulkLogWrite(log, "BULK DOCUMENT RETRIEVAL\n\n");
    BulkLogWrite(log, "%-*s %-12s %s\n", kNameWidth, "Application Group", "Agid", "Flds->Handle");
    BulkLogWrite(log, "%s\n", std::string(86, '-').c_str());
    // Forgetting the group makes the first row of a page repeat its name and agid, which are
    // otherwise blank while the group stays the same.
    log->prev_appl_grp = nullptr;
  }
  const bool same = log->prev_appl_grp == appl_grp;
  char agid[16];
  std::snprintf(agid, sizeof agid, "%" PRId32, appl_grp->agid);
  BulkLogWrite(log, "%-*.*s %-12s ", kNameWidth, kNameWidth, same ? "" : appl_grp->name,
               same ? "" : agid);
  log->prev_appl_grp = appl_grp;
  ++log->rows;
  if (processed == 0) {
    ++log->rows_disabled;
    return BulkLogWrite(log, "--LOGGING DISABLED--\n");
  }
  if (processed < 0) BulkLogWrite(log, "--NOT PROCESSED-- ");
  bool first = true;
  for (ArcIndex i = 0; i < appl_grp->flds_num && doc->flds != nullptr; ++i) {
    const ArcFieldFixedInfo& f = appl_grp->flds[i];
    // Only fields with this mask bit appear, separated by commas. A string A1 and an integer 7
    // give 'A1',7 before the arrow.
    if ((f.mask & 0x20) == 0) continue;
    if (!first) BulkLogWrite(log, ",");
    first = false;
    const ArcField& v = doc->flds[i];
    switch (f.type) {
      case 'B':
        BulkLogWrite(log, "%lld", static_cast<long long>(v.b));
        break;
      case 'D':
        BulkLogWrite(log, "%.2f", v.d);
        break;
      case 'I':
        BulkLogWrite(log, "%" PRId32, v.i);
        break;
      case 'N':
        BulkLogWrite(log, "%hd", v.n);
        break;
      case 'S':
        BulkLogWrite(log, "'%s'", v.str != nullptr ? v.str : "");
        break;
      default:
        break;
    }
  }
  // The casts through unsigned char keep annot and comp_type to two hex digits; a negative char
  // would otherwise be widened to eight.
  const ArcDocHandle* h = doc->handle;
  return BulkLogWrite(log,
                      "->%s,%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",0x%02X,0x%02X,%" PRId32
                      ",%hd,%hd\n",
                      h->name, static_cast<int32_t>(h->off), static_cast<int32_t>(h->len),
                      static_cast<int32_t>(h->comp_off), static_cast<int32_t>(h->comp_len),
                      static_cast<unsigned>(static_cast<unsigned char>(h->annot)),
                      static_cast<unsigned>(static_cast<unsigned char>(h->comp_type)), h->rid,
                      h->pri_nid, h->sec_nid);
}

// Drives the log through its states: INIT, OPEN, then the rows, FLUSH, READ until done, CLOSE and
// TERM. An error in log->rc makes OPEN, READ and FLUSH do nothing, while CLOSE and TERM still
// release what exists, so they can follow a failure at any point.
ArcCS BulkLogProcess(BulkLogHandle* log, BulkLogStatus status) {
  switch (status) {
    case LOG_INIT: {
      // Saved first, because resetting the whole structure would lose the server pointer.
      ArcServer* srvr = log->srvr;
      *log = BulkLogHandle{};
      log->srvr = srvr;
      char name[1024];
      const std::string serial = std::to_string(log_serial.fetch_add(1));
      if (ArcPRIV_CreateTmpFileName(name, sizeof name, "BULKLOG", serial.c_str()) == nullptr ||
          (log->filename = strdup(name)) == nullptr) {
        log->rc = ARCCS_MEMORY;
        return log->rc;
      }
      const ArcIconvCP cp = srvr != nullptr ? srvr->os_srvr.cp : 0;
      // A missing converter does not stop the log. iconv_buf stays null, and BulkLogWrite then
      // prints straight to the file.
      if (ArcICONV_Init(srvr != nullptr ? srvr->iconv_startup_hndl : nullptr, cp, kUtf8,
                        &log->iconv_hndl) != ARCICONV_OKAY) {
        log->iconv_hndl = nullptr;
        ArcCS_Msg(srvr, 247, 'I', static_cast<int32_t>(cp), 'I', static_cast<int32_t>(kUtf8), 'V');
      } else {
        log->iconv_buf = static_cast<char*>(std::malloc(kBulkLogFormat));
        if (log->iconv_buf == nullptr) log->rc = ARCCS_MEMORY;
      }
      return log->rc;
    }
    case LOG_OPEN:
      if (log->rc != ARCCS_OKAY) return log->rc;
      log->fd = CreateLog(log->filename);
      if (log->fd == nullptr) {
        FileMsg(log, 95, errno);
        log->rc = ARCCS_FAILED;
      }
      return log->rc;
    case LOG_READ:
      if (log->rc != ARCCS_OKAY || log->fd == nullptr) return log->rc;
      log->buf_len = std::fread(log->buf, 1, sizeof log->buf, log->fd);
      // Nothing read means the end of the file or an error. Either way done is set, which stops
      // BulkLogFunc from asking again.
      if (log->buf_len == 0) {
        if (std::ferror(log->fd) != 0) {
          FileMsg(log, 99, errno);
          log->rc = ARCCS_FAILED;
        }
        log->done = 1;
      }
      return log->rc;
    case LOG_WRITE:
      return log->rc;
    case LOG_FLUSH:
      if (log->rc != ARCCS_OKAY || log->fd == nullptr) return log->rc;
      if (std::fflush(log->fd) != 0) {
        FileMsg(log, 100, errno);
        log->rc = ARCCS_FAILED;
      } else if (std::fseek(log->fd, 0, SEEK_SET) != 0) {
        // The stream was used for writing, and C requires repositioning before it is read. Going
        // to the start also makes the first LOG_READ begin with the first page.
        ArcCS_Msg(log->srvr, 96, 'S', log->filename, 'I', 0, 'I', 0, 'I',
                  static_cast<int32_t>(errno), 'V');
        log->rc = ARCCS_FAILED;
      }
      return log->rc;
    case LOG_CLOSE:
      // The file is closed on every road; only a clean run reports a failed close.
      if (log->fd != nullptr) {
        const bool closed = std::fclose(log->fd) == 0;
        // Cleared even when fclose fails, since the stream must not be used again and LOG_TERM
        // would otherwise close it twice.
        log->fd = nullptr;
        if (!closed && log->rc == ARCCS_OKAY) {
          FileMsg(log, 102, errno);
          log->rc = ARCCS_FAILED;
        }
      }
      return log->rc;
    case LOG_TERM:
      // Removed on every road: the log holds the documents' index values.
      if (log->fd != nullptr) {
        std::fclose(log->fd);
        log->fd = nullptr;
      }
      std::free(log->iconv_buf);
      log->iconv_buf = nullptr;
      if (log->iconv_hndl != nullptr) ArcICONV_Term(log->iconv_hndl);
      log->iconv_hndl = nullptr;
      if (log->filename != nullptr) {
        // A file that does not exist is no error, since TERM also runs when the log was never
        // created. An earlier error is not replaced by this one.
        if (::unlink(log->filename) != 0 && errno != ENOENT && log->rc == ARCCS_OKAY) {
          FileMsg(log, 87, errno);
          log->rc = ARCCS_FAILED;
        }
        std::free(log->filename);
        log->filename = nullptr;
      }
      return log->rc;
  }
  return ARCCS_LOGIC_ERROR;
}

// Hands out the report piece by piece. The result is 0 in every case; a null buffer with length 0
// tells the reader that nothing more follows, after an error too. Each piece lies in log->buf and
// is overwritten by the next call.
int BulkLogFunc(void* pri, char** buf, size_t* len) {
  auto* log = static_cast<BulkLogHandle*>(pri);
  *buf = nullptr;
  *len = 0;
  if (log->done != 0 || log->rc != ARCCS_OKAY) return 0;
  if (BulkLogProcess(log, LOG_READ) != ARCCS_OKAY || log->done != 0) return 0;
  *buf = log->buf;
  *len = log->buf_len;
  return 0;
}
