// Local retrieval of one document or one resource group. A document is cut out of its stored
// object and re-compressed for the caller; an AFP document wanted as line data goes through
// the AFP-to-line conversion program, and a document of an application that asks for the
// preview exit is handed to that exit as a file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsx.h"
#include "arclobj.h"
#include "arcparms.h"
#include "arcpriv.h"
#include "smclient_internal.h"
#include "vekxq.h"

// Retrieval takes one of two routes: straight through the data pipeline, or by way of a temporary
// file when the type must change or the preview exit must see the document. On the second route a
// callback found through srvr->pri_cb collects the resource group and then the document in that
// file, which is closed before the exit or the conversion program reads it. The result then enters
// an output pipeline that ends in the caller's function. One DocConvertHandle carries the state,
// and the first error kept in its rc stops the later steps, except for the cleanup.
extern char** environ;

namespace {

constexpr size_t kCommandMax = 4096;
constexpr size_t kPiece = 4096;

// The order of use is INIT, any number of WRITEs, CLOSE, PROCESS if a program must run, and TERM
// last, also after a failed INIT. OPEN acts just as INIT does.
enum DocConvertStatus {
  DOC_CONVERT_INIT = 0,
  DOC_CONVERT_OPEN = 1,
  DOC_CONVERT_WRITE = 2,
  DOC_CONVERT_CLOSE = 3,
  DOC_CONVERT_PROCESS = 4,
  DOC_CONVERT_TERM = 5,
};

struct DocConvertHandle {
  // Holds the first failure; later ones are reported but do not replace it.
  ArcCS rc = ARCCS_OKAY;
  std::string command;
  std::string parms;
  ArcServer* srvr = nullptr;
  DataProcessHandle* hndl = nullptr;
  // Bytes of a large object's index still to be passed on unconverted; zero while the resource
  // group is being read, so that all of it reaches the file.
  uint32_t lo_bytes = 0;
  // Empty means that there is no file to remove. After the preview exit it may name the exit's
  // output instead of the file first created.
  std::string filename;
  std::FILE* fd = nullptr;
  // Borrowed from the callback's caller for the length of one WRITE, and never freed here.
  const char* buf = nullptr;
  size_t buf_len = 0;
};

void Fail(DocConvertHandle* d, int32_t row, const std::string& what, int err) {
  if (d->rc == ARCCS_OKAY) d->rc = ARCCS_FAILED;
  ArcCS_Msg(d->srvr, row, 'S', what.c_str(), 'I', static_cast<int32_t>(err), 'V');
}

// Hands one piece to the output pipeline, taking its failure.
void Send(DocConvertHandle* d, const char* buf, size_t len) {
  ArcCSSMP_DataProcess(d->hndl, const_cast<char*>(buf), len);
  if (d->rc == ARCCS_OKAY) d->rc = d->hndl->rc;
}

// A name no other conversion uses: the temporary file name and a counter, created
// exclusively so that no file or link already there is written through.
bool CreateTempFile(DocConvertHandle* d) {
  // The counter is shared by all threads, hence atomic; a name that already exists costs one
  // attempt and the next number is tried.
  static std::atomic<uint32_t> counter{0};
  char base[kCommandMax];
  if (ArcPRIV_CreateTmpFileName(base, sizeof base, "CONVERT", nullptr) == nullptr) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(base) + "." + std::to_string(++counter);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    // The name is recorded before the open is checked, so TERM may try to remove a file that was
    // never created and accepts ENOENT for that reason.
    d->filename = name;
    if (fd < 0) {
      Fail(d, 95, name, errno);
      // True means only that the search for a name is over; the caller must look at rc to learn
      // whether the file is open.
      return true;
    }
    d->fd = ::fdopen(fd, "w+b");
    if (d->fd == nullptr) {
      // Saved first because close may change errno.
      const int err = errno;
      ::close(fd);
      Fail(d, 95, name, err);
    }
    return true;
  }
  return false;
}

// The conversion program's argument vector: the program, its options split at blanks, the
// file; no shell sees any of it.
std::vector<std::string> Arguments(const DocConvertHandle& d) {
  std::vector<std::string> args{d.command};
  size_t at = 0;
  while (at < d.parms.size()) {
    const size_t blank = d.parms.find(' ', at);
    const size_t end = blank == std::string::npos ? d.parms.size() : blank;
    // Runs of blanks give no empty arguments: for "-a  -b" the second blank is found at 3 with at
    // also 3, so nothing is added and the scan goes on at 4. There is no quoting, so an option
    // cannot contain a blank.
    if (end > at) args.push_back(d.parms.substr(at, end - at));
    at = end + 1;
  }
  args.push_back(d.filename);
  return args;
}

void RunConversion(DocConvertHandle* d) {
  // This joined line serves the length check and the messages; the program itself is started from
  // the separate arguments.
  const std::string line = d->command + " " + d->parms + " " + d->filename;
  if (line.size() > kCommandMax) {
    // Refused rather than cut: a cut command would convert some other file.
    Fail(d, 85, line.substr(0, kCommandMax), E2BIG);
    return;
  }
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the new program, apart from the copy that dup2 makes
  // as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Fail(d, 85, line, errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const std::vector<std::string> args = Arguments(*d);
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn has returned.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, d->command.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (err != 0) {
    ::close(fds[0]);
    Fail(d, 85, line, err);
    return;
  }
  char piece[kPiece];
  // The parent's write end is already closed here; while it stayed open, read would never report
  // the end of the output.
  for (;;) {
    const ssize_t n = ::read(fds[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(d, 99, line, errno);
      break;
    }
    if (n == 0) break;
    // After a failure the output is still read but dropped, so that the program does not block on
    // a full pipe and the wait below can finish.
    if (d->rc == ARCCS_OKAY) Send(d, piece, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (errno != ECHILD) Fail(d, 86, line, errno);
      return;
    }
  }
  // Part of a document is no document: a failed or killed program fails the get.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(d, 155, line, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return;
  }
  // The empty piece marks the end of the data, and is sent only once the program is known to have
  // succeeded.
  if (d->rc == ARCCS_OKAY) Send(d, nullptr, 0);
}

// Sends the file as it stands, for a document that needed the exit but no conversion. A file of
// 5000 bytes goes out as 4096, 904 and then the empty end piece.
void ProcessData(DocConvertHandle* d) {
  std::FILE* f = std::fopen(d->filename.c_str(), "rb");
  if (f == nullptr) {
    Fail(d, 95, d->filename, errno);
    return;
  }
  char piece[kPiece];
  while (d->rc == ARCCS_OKAY) {
    const size_t n = std::fread(piece, 1, sizeof piece, f);
    if (n == 0 && std::ferror(f) != 0) {
      Fail(d, 99, d->filename, errno);
      break;
    }
    Send(d, n > 0 ? piece : nullptr, n);
    if (n == 0) break;
  }
  if (std::fclose(f) != 0) Fail(d, 102, d->filename, errno);
}

ArcCS DocConvertProcess(DocConvertHandle* d, DocConvertStatus status) {
  switch (status) {
    case DOC_CONVERT_INIT:
    case DOC_CONVERT_OPEN:
      // False without a recorded failure means that no name could be had, which is reported as a
      // memory error.
      if (d->filename.empty() && !CreateTempFile(d) && d->rc == ARCCS_OKAY) d->rc = ARCCS_MEMORY;
      break;
    case DOC_CONVERT_WRITE:
      // fwrite may take only part of the piece, so the position moves on until nothing is left.
      while (d->rc == ARCCS_OKAY && d->buf_len > 0 && d->fd != nullptr) {
        const size_t n = std::fwrite(d->buf, 1, d->buf_len, d->fd);
        if (n == 0) {
          Fail(d, 100, d->filename, errno);
          break;
        }
        d->buf += n;
        d->buf_len -= n;
      }
      break;
    case DOC_CONVERT_CLOSE:
      if (d->fd != nullptr) {
        const int rc = std::fclose(d->fd);
        // Cleared before the result is checked, since the stream is gone even when fclose fails
        // and TERM must not close it again.
        d->fd = nullptr;
        if (rc != 0) Fail(d, 102, d->filename, errno);
      }
      break;
    case DOC_CONVERT_PROCESS:
      RunConversion(d);
      break;
    case DOC_CONVERT_TERM:
      if (d->fd != nullptr) {
        std::fclose(d->fd);
        d->fd = nullptr;
      }
      if (!d->filename.empty() && ::unlink(d->filename.c_str()) != 0 && errno != ENOENT)
        Fail(d, 87, d->filename, errno);
      // With the name cleared, a second TERM does nothing.
      d->filename.clear();
      break;
  }
  return d->rc;
}

// Retrieval callback for both the resource group and the document. It returns 1 in every case,
// which leaves the buffer with its caller, and ignores the empty end piece because the pipeline's
// end is sent later from the finished file or program output.
int DocConvertProcessFunc(void* pri, char* buf, size_t len) {
  auto* d = static_cast<DocConvertHandle*>(pri);
  if (buf == nullptr || len == 0 || d->rc != ARCCS_OKAY) return 1;
  if (d->lo_bytes > 0) {
    // The large object's index goes to the caller unconverted.
    const size_t n = len < d->lo_bytes ? len : d->lo_bytes;
    Send(d, buf, n);
    d->lo_bytes -= static_cast<uint32_t>(n);
    buf += n;
    len -= n;
  }
  d->buf = buf;
  d->buf_len = len;
  DocConvertProcess(d, DOC_CONVERT_WRITE);
  return 1;
}

// Needs a non-null appl and doc->handle, which ArcCSSM_DocGet has checked. A type change other
// than 'A' to 'L' is refused unless the preview exit is wanted; in that case the exit's file is
// sent on without conversion.
ArcCS DocConvert(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageNode* snode,
                 ArcDoc* doc, ArcDocType doc_type, ArcCompressType out_comp_type,
                 ArcResHandle* res_hndl, ArcSMMask* sm_mask, ArcSMDataRetrieveFunc func, bool is_lo,
                 bool use_preview_exit) {
  ArcDocHandle* h = doc->handle;
  DocConvertHandle d;
  d.srvr = srvr;
  const bool afp2line = appl->doc_type == 'A' && doc_type == 'L';
  if (!afp2line && !use_preview_exit) return ARCCS_FAILED;
  if (afp2line) {
    char path[kCommandMax];
    if (VekXQ_GetCommandPath(VEKXQ_VEKVIEW, path, sizeof path) != 0) d.command = path;
    if (char* p = ParmsGetAfpToLineCommand(appl->fixed_view); p != nullptr) {
      d.parms = p;
      std::free(p);
    }
  }
  DocConvertProcess(&d, DOC_CONVERT_INIT);
  if (d.rc != ARCCS_OKAY) {
    DocConvertProcess(&d, DOC_CONVERT_TERM);
    return d.rc;
  }
  void* saved = srvr->pri_cb;
  // The resource group must come first, so that it precedes the document in the file.
  if (afp2line && res_hndl != nullptr && res_hndl->rid != 0) {
    srvr->pri_cb = &d;
    const ArcCS rc =
        ArcCSSM_ResGet(srvr, appl_grp, snode, 'N', res_hndl, nullptr, &DocConvertProcessFunc);
    srvr->pri_cb = saved;
    if (d.rc == ARCCS_OKAY) d.rc = rc;
  }
  if (d.rc == ARCCS_OKAY) {
    // The output pipeline exists only from here on; index bytes sent by the callback need it, so
    // it must be set up before the document is read.
    d.rc = ArcCSSMP_DataProcessInit(srvr, 'N', out_comp_type, 0, 0, nullptr, func, &d.hndl);
  }
  if (d.rc == ARCCS_OKAY) {
    uint32_t window = h->len;
    if (is_lo) {
      // For a large object h->len is the length of the index alone, and a window of 0 reads on
      // past it to the data.
      d.lo_bytes = h->len;
      window = 0;
    }
    srvr->pri_cb = &d;
    const ArcCS rc = ArcCSSMP_DataGet(srvr, appl_grp, snode, nullptr, doc, h->name, h->extra_info,
                                      h->off, window, h->comp_off, h->comp_len, h->comp_type, 'N',
                                      sm_mask, &ArcCSSMP_ObjectRetrieve, &DocConvertProcessFunc);
    // The caller's pointer must be put back on failure too, because d is a local variable.
    srvr->pri_cb = saved;
    if (d.rc == ARCCS_OKAY) d.rc = rc;
  }
  const ArcCS before_close = d.rc;
  // Closing flushes the buffered bytes; otherwise the exit or the program could read a short file.
  DocConvertProcess(&d, DOC_CONVERT_CLOSE);
  if (before_close != ARCCS_OKAY) d.rc = before_close;
  if (d.rc == ARCCS_OKAY && use_preview_exit) {
    char out_name[kCommandMax];
    // The exit starts with its output name equal to the input name. If it changes the name, the
    // input is deleted and the new file is used from there on and removed by TERM.
    std::snprintf(out_name, sizeof out_name, "%s", d.filename.c_str());
    d.rc = ArcCSX_PrepExit(srvr, appl_grp, appl, doc, d.filename.c_str(), out_name);
    if (d.rc == ARCCS_OKAY && d.filename != out_name) {
      if (::unlink(d.filename.c_str()) != 0) Fail(&d, 87, d.filename, errno);
      d.filename = out_name;
    }
    if (d.rc == ARCCS_OKAY && !afp2line) ProcessData(&d);
  }
  if (d.rc == ARCCS_OKAY && afp2line) DocConvertProcess(&d, DOC_CONVERT_PROCESS);
  // Runs after failures as well; the handle is null only when its setup was not reached or gave
  // none.
  if (d.hndl != nullptr) {
    const ArcCS term = ArcCSSMP_DataProcessTerm(d.hndl);
    if (d.rc == ARCCS_OKAY) d.rc = term;
  }
  DocConvertProcess(&d, DOC_CONVERT_TERM);
  return d.rc;
}

}  // namespace

ArcCS ArcCSSM_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     ArcCompressType out_comp_type, ArcResHandle* hndl, ArcSMMask* sm_mask,
                     ArcSMDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr || func == nullptr)
    return ARCCS_LOGIC_ERROR;
  // The largest 32-bit id, 4294967295, needs ten digits and a terminator, so 11 of the 12 bytes.
  char name[12];
  std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(hndl->rid));
  return ArcCSSMP_DataGet(srvr, appl_grp, snode, nullptr, nullptr, name, nullptr, 0, 0, 0, 0,
                          hndl->comp_type, out_comp_type, sm_mask, &ArcCSSMP_ObjectRetrieve, func);
}

// Without an appl neither conversion nor exit is possible, and the stored type is delivered
// whatever doc_type says.
ArcCS ArcCSSM_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageNode* snode,
                     ArcDoc* doc, ArcDocType doc_type, ArcCompressType out_comp_type,
                     ArcResHandle* res_hndl, ArcSMMask* sm_mask, ArcSMDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr ||
      func == nullptr)
    return ARCCS_LOGIC_ERROR;
  bool use_preview_exit = false;
  if (appl != nullptr) {
    char path[kCommandMax];
    struct stat st {};
    // The exit is used only if its program is present and the application's fixed view asks for
    // it.
    if (VekXQ_GetCommandPath(VEKXQ_VEKUPREP, path, sizeof path) != 0 && ::stat(path, &st) == 0)
      use_preview_exit = ParmsGetUsePreviewExit(appl->fixed_view) != 0;
    // With this server flag the exit is called once without file names, before any data is read,
    // and its failure ends the get. The document then takes the temporary file only if its type
    // must change.
    if (use_preview_exit && (srvr->con_info.flags2 & SRVR_FLAGS2_PREVIEW_EXIT) != 0) {
      use_preview_exit = false;
      if (const ArcCS rc = ArcCSX_PrepExit(srvr, appl_grp, appl, doc, nullptr, nullptr);
          rc != ARCCS_OKAY)
        return rc;
    }
  }
  ArcDocHandle* h = doc->handle;
  const bool is_lo = ArcCS_DocIsLargeObject(h) != 0;
  if (appl != nullptr && (doc_type != appl->doc_type || use_preview_exit)) {
    return DocConvert(srvr, appl_grp, appl, snode, doc, doc_type, out_comp_type, res_hndl, sm_mask,
                      func, is_lo, use_preview_exit);
  }
  return ArcCSSMP_DataGet(srvr, appl_grp, snode, nullptr, doc, h->name, h->extra_info, h->off,
                          is_lo ? 0 : h->len, h->comp_off, h->comp_len, h->comp_type, out_comp_type,
                          sm_mask, &ArcCSSMP_ObjectRetrieve, func);
}
