// Server print and bulk text search of a local server: the caller's documents are gathered
// into print files in the server's print directories, filled through bulk retrieval with a
// sink that keeps each file's documents in the caller's order, and then either handed to the
// print program or searched by the document-search exit. Print adds per-file resources,
// option and note files, page extraction, PDF-to-PostScript conversion and a control file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccsx.h"
#include "arclobj.h"
#include "arcos_scoped.h"
#include "arcparms.h"
#include "arcpriv.h"
#include "arcprof.h"
#include "arcutil.h"
#include "smclient_internal.h"
#include "vekxq.h"

// Spawn passes this on, so the conversion and print programs run with the caller's environment. It
// has to be declared here because POSIX leaves its declaration to the program.
extern char** environ;

namespace {

constexpr size_t kPathMax = 4096;
constexpr size_t kOptionsMax = 4096;
// This limit and the page limit below it are tested in Run, before any document is collected.
// InitPrintPages also stops adding ranges once its text is over the page limit.
constexpr size_t kPagesMax = 1024;
constexpr size_t kPiece = 4096;
constexpr ArcDataPerms kPermPrint = 0x10;
constexpr ArcApplGroupLog kLogPrint = 0x04;

// Print programs run on after the call; each later call reaps those that ended, without
// waiting for the others.
std::mutex children_mutex;
// Shared by all calls in the process, so it is only touched under children_mutex. A process id
// enters when Submit has started a print program and leaves in ReapChildren.
std::vector<pid_t> children;

void ReapChildren() {
  std::lock_guard lock(children_mutex);
  for (size_t i = 0; i < children.size();) {
    int status = 0;
    // WNOHANG answers 0 while the child still runs, and only then is the entry kept. An error
    // answer of -1 drops the entry too, since a child that can't be waited for would otherwise
    // stay in the list for good.
    const pid_t r = ::waitpid(children[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
    } else {
      // The erase moves the next process id into slot i, so i stays as it is here.
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void KeepChild(pid_t pid) {
  std::lock_guard lock(children_mutex);
  children.push_back(pid);
}

void FileMsg(ArcServer* srvr, int32_t msg, const std::string& path, int err) {
  ArcCS_Msg(srvr, msg, 'S', path.c_str(), 'I', static_cast<int32_t>(err), 'V');
}

// Every file the call writes is new: a name already there (or a link put in its place) is
// refused rather than followed or overwritten.
int CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes the whole buffer however often write() takes only part of it. On false errno is set, and
// the callers read it for their message, so nothing may run in between that changes it.
bool WriteAll(int fd, const char* buf, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 leaves errno alone; without this the caller would report a stale or
      // zero error number.
      if (n == 0) errno = EIO;
      return false;
    }
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to the new file `path`; rows 95, 100, 102 on failure.
ArcCS WriteNewFile(ArcServer* srvr, const std::string& path, const std::string& text) {
  vek::os::UniqueFd fd(CreateExclusive(path));
  if (fd.get() < 0) {
    FileMsg(srvr, 95, path, errno);
    return ARCCS_FAILED;
  }
  if (!WriteAll(fd.get(), text.data(), text.size())) {
    FileMsg(srvr, 100, path, errno);
    return ARCCS_FAILED;
  }
  // Closed by hand because some write errors only show at close, and a destructor could not report
  // them. Release gives up ownership first, so the descriptor is not closed twice.
  if (::close(fd.Release()) != 0) {
    FileMsg(srvr, 102, path, errno);
    return ARCCS_FAILED;
  }
  return ARCCS_OKAY;
}

// Takes over a malloc'ed string from the option parsers: the text is copied and the original
// freed, so the caller must not use the pointer again. Null becomes an empty string.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "";
  std::free(text);
  return s;
}

// On a match `after` points just past the needle inside `hay`, so it lives only as long as `hay`.
// Without a match it is left unset, so look at it only when the answer is true.
bool ContainsNoCase(const char* hay, const char* needle, const char** after) {
  const size_t n = std::strlen(needle);
  for (const char* p = hay; p != nullptr && *p != '\0'; ++p) {
    if (::strncasecmp(p, needle, n) == 0) {
      *after = p + n;
      return true;
    }
  }
  return false;
}

// The options of a PDF document ask for PostScript: "DATATYPE=" and then "PS", in any case.
bool WantsPostScript(const char* options) {
  const char* after = nullptr;
  // Only the first "DATATYPE=" is looked at, and only two characters after it: "datatype=ps" and
  // "DataType=PS2" both answer true, "DATATYPE=PDF" answers false.
  return options != nullptr && ContainsNoCase(options, "DATATYPE=", &after) &&
         ::strncasecmp(after, "PS", 2) == 0;
}

// One output file.
struct PrintFile {
  ArcApplGroup* appl_grp = nullptr;
  ArcAppl* appl = nullptr;
  ArcRid rid = 0;
  std::string options;  // the application's server print options
  std::string copies;
  std::string filename;  // empty once the file is removed
  pid_t printed = 0;     // the print program's process, 1 after a search, 0 otherwise
  int is_lo = 0;         // 1 large object whose pages still follow, -1 searched
  int32_t id = 0;        // the caller's document id (search)
  // Documents placed in this file, against docs_retr, those fully received. Run compares the two
  // after a failure to find files that are still whole. LargeObjects sets both back to 0 and
  // counts the added segments instead.
  size_t num_of_docs = 0;
  size_t docs_retr = 0;
  bool docs_err = false;
  bool print_me = false;
};

// One document, in the caller's order.
struct File {
  // Collect sets this for the first document of each print file, and Complete hands it on to the
  // next one still to come. Data for a document without it must go to buf, or the file would lose
  // the caller's order.
  bool expected = false;  // its data go straight into the file
  bool has_data = false;  // held data exist (or were written through)
  bool complete = false;
  std::string buf;  // data held until the documents before it are written
  ArcDoc* doc = nullptr;
  ArcLargeObject* lo = nullptr;  // the index of a large object, built as its first part comes
  bool lo_first = false;         // the entry's data begin with a large object's index
  // An index into PrintParms::prints, not a pointer, because that vector grows while documents are
  // collected.
  size_t prt_file = 0;
  // A segment of a large object: its own copy of the document and handle.
  ArcDoc* seg_doc = nullptr;
};

// One entry for each handle the bulk retrieval announces, in the order in which the data then
// arrive. That order need not be the caller's, which is why the entry carries the File index.
struct ID {
  size_t id;          // index of the File
  uint32_t len;       // bytes still expected
  bool known;         // false: up to the end mark
  uint32_t lo_bytes;  // index bytes received
  bool done;
};

// State shared by the three retrieval callbacks, which get it through the server's pri_cb.
// PrintDocFunc walks `files`, PrintHandleFunc queues in `ids`, and PrintDocDataFunc works that
// queue off from ids_index. Once err is set, further data are dropped.
struct PrintParms {
  int err = 0;
  size_t index = 0;  // next File to hand to the bulk retrieval
  std::vector<File> files;
  std::vector<PrintFile> prints;
  ptrdiff_t last_print_file = -1;
  std::vector<ID> ids;
  size_t ids_index = 0;
  ArcServer* srvr = nullptr;
};

// Supplies the retrieval with the next File, and a null document ends the list. The id handed out
// is the File's index; PrintHandleFunc gets it back and so ties arriving data to their File.
int PrintDocFunc(void* pri, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id) {
  auto* p = static_cast<PrintParms*>(pri);
  if (p->index >= p->files.size()) {
    *doc = nullptr;
    return 0;
  }
  File& f = p->files[p->index];
  const auto pf = static_cast<ptrdiff_t>(f.prt_file);
  *appl_grp = pf != p->last_print_file ? p->prints[f.prt_file].appl_grp : nullptr;
  p->last_print_file = pf;
  *doc = f.doc;
  *id = static_cast<int32_t>(p->index);
  // Retrieve sets the starting index, so a second run can hand out only the segments that
  // LargeObjects has added.
  ++p->index;
  return 0;
}

int PrintHandleFunc(void* pri, uint32_t, uint32_t len, ArcAnnType, int32_t id) {
  auto* p = static_cast<PrintParms*>(pri);
  // A length of 0 means the size is not known in advance. Such a document is completed by the end
  // mark, one with a length as soon as its last byte has arrived.
  p->ids.push_back(ID{static_cast<size_t>(id), len, len != 0, 0, false});
  return 0;
}

// Appends to the print file; rows 95, 100, 102. Answers the error number, 0 when written.
int AppendToFile(ArcServer* srvr, const std::string& path, const char* buf, size_t len) {
  // There is no O_CREAT: Resources must have created the file before, and a file that has vanished
  // since is an error instead of being started again without its resources. O_APPEND puts the data
  // behind those resources and the earlier documents.
  vek::os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    FileMsg(srvr, 95, path, err);
    return err;
  }
  if (!WriteAll(fd.get(), buf, len)) {
    const int err = errno;
    FileMsg(srvr, 100, path, err);
    return err;
  }
  if (::close(fd.Release()) != 0) {
    const int err = errno;
    FileMsg(srvr, 102, path, err);
    return err;
  }
  return 0;
}

// Closes the current document and moves the queue on. Say A, B and C share a file and arrive as C,
// A, B: C is held in buf, A is written straight through and its completion makes B expected, and
// when B completes, C's held data are appended.
void Complete(PrintParms* p) {
  ID& cur = p->ids[p->ids_index];
  cur.done = true;
  File& f = p->files[cur.id];
  PrintFile& pf = p->prints[f.prt_file];
  f.complete = true;
  ++pf.docs_retr;
  if (f.expected) {
    f.expected = false;
    // The held documents that follow are written out in order, up to one still to come.
    for (size_t j = cur.id + 1; j < p->files.size(); ++j) {
      File& next = p->files[j];
      // Documents of other print files may lie between; each file keeps its own order.
      if (next.prt_file != f.prt_file) continue;
      if (!next.buf.empty()) {
        if (const int err = AppendToFile(p->srvr, pf.filename, next.buf.data(), next.buf.size());
            err != 0) {
          pf.docs_err = true;
          p->err = err;
        }
        // The swap gives the memory back at once, where clear() could keep the capacity until the
        // call ends.
        std::string().swap(next.buf);
      }
      if (!next.complete) {
        // What this document had received so far has just been written, so the rest of its data
        // can go straight to the file behind it.
        next.expected = true;
        break;
      }
    }
  }
  // The queue is emptied once all its entries are done, so it doesn't grow with the number of
  // documents. References into `ids` taken before this call are no longer valid afterwards.
  if (++p->ids_index == p->ids.size()) {
    p->ids.clear();
    p->ids_index = 0;
  }
}

// Splits the stream into documents, since one buffer may end one document and begin the next.
// Write errors are not returned but kept in err, which Retrieve turns into a failure.
int PrintDocDataFunc(void* pri, char* buf, size_t len) {
  auto* p = static_cast<PrintParms*>(pri);
  if (buf == nullptr || len == 0) {
    // The end mark completes a document of unknown length.
    if (p->err == 0 && p->ids_index < p->ids.size() && !p->ids[p->ids_index].known) Complete(p);
    return 1;
  }
  while (len > 0 && p->err == 0 && p->ids_index < p->ids.size()) {
    ID& cur = p->ids[p->ids_index];
    File& f = p->files[cur.id];
    PrintFile& pf = p->prints[f.prt_file];
    // A large object's data start with its index, handle->len bytes long, which goes to the index
    // builder and not into the print file. With an index of 80 bytes and a first buffer of 100, 80
    // go to the index and 20 on to the file; cur.len goes down only by the 20.
    if (f.lo_first && cur.lo_bytes < f.doc->handle->len) {
      const size_t take = std::min<size_t>(len, f.doc->handle->len - cur.lo_bytes);
      if (ArcCS_DocGetLargeObject(p->srvr->iconv_startup_hndl, buf, take, cur.lo_bytes == 0,
                                  &f.lo) != ARCCS_OKAY) {
        p->err = ENOMEM;
        break;
      }
      cur.lo_bytes += static_cast<uint32_t>(take);
      buf += take;
      len -= take;
      continue;
    }
    // With documents of 300 and 500 bytes queued and a buffer of 600, the first round takes 300
    // and completes the first document. The second takes the other 300 and leaves 200 to come.
    const size_t take = cur.known ? std::min<size_t>(len, cur.len) : len;
    f.has_data = true;
    if (f.expected) {
      if (const int err = AppendToFile(p->srvr, pf.filename, buf, take); err != 0) {
        pf.docs_err = true;
        p->err = err;
        break;
      }
    } else {
      if (cur.known && f.buf.empty()) f.buf.reserve(cur.len);
      f.buf.append(buf, take);
    }
    buf += take;
    len -= take;
    if (cur.known) {
      cur.len -= static_cast<uint32_t>(take);
      // Complete may clear the queue, so `cur` must not be used after this; the loop condition
      // looks at the queue afresh.
      if (cur.len == 0) Complete(p);
    }
  }
  return 1;
}

struct ResGetParms {
  int err = 0;
  int fd = -1;
};

int ResGetFunc(void* pri, char* buf, size_t len) {
  auto* r = static_cast<ResGetParms*>(pri);
  // Only the first error is kept, and later pieces are skipped. ResourcesOf reads err after the
  // call and reports it with the file's name.
  if (len > 0 && r->err == 0 && !WriteAll(r->fd, buf, len)) r->err = errno;
  return 1;
}

// Copies the previous print file (its resources) into the new one `fd`.
ArcCS ResCopy(ArcServer* srvr, const std::string& prev, int fd, const std::string& path) {
  vek::os::UniqueFd in(::open(prev.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) {
    FileMsg(srvr, 95, prev, errno);
    return ARCCS_FAILED;
  }
  char piece[kPiece];
  for (;;) {
    const ssize_t n = ::read(in.get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FileMsg(srvr, 99, prev, errno);
      return ARCCS_FAILED;
    }
    if (n == 0) break;
    if (!WriteAll(fd, piece, static_cast<size_t>(n))) {
      FileMsg(srvr, 100, path, errno);
      return ARCCS_FAILED;
    }
  }
  if (::close(in.Release()) != 0) {
    FileMsg(srvr, 102, prev, errno);
    return ARCCS_FAILED;
  }
  return ARCCS_OKAY;
}

// The printer options text of a fax or 'I' printer.
std::string InitPrintOptions(const char* options, const ArcPrinter* prt) {
  std::string text;
  if (prt == nullptr) return text;
  // A missing value still gives an empty line, so each value keeps its line number: nine lines for
  // type 'F' and twelve for type 'I', even when nothing was given.
  auto line = [&](char* v) { text += Take(v) + "\n"; };
  if (prt->type == 'F') {
    line(ParmsGetPrtOptionsSenderSubject(options));
    line(ParmsGetPrtOptionsSenderCoverpage(options));
    line(ParmsGetPrtOptionsSenderFrom(options));
    line(ParmsGetPrtOptionsSenderCompany(options));
    line(ParmsGetPrtOptionsSenderTelephone(options));
    line(ParmsGetPrtOptionsSenderFax(options));
    line(ParmsGetPrtOptionsRecipientAttn(options));
    line(ParmsGetPrtOptionsRecipientFax(options));
    line(ParmsGetPrtOptionsRecipientCompany(options));
  } else if (prt->type == 'I') {
    for (int i = 0; i < 6; ++i) line(ParmsGetPrtOptionsFrom(options, i));
    for (int i = 0; i < 6; ++i) line(ParmsGetPrtOptionsTo(options, i));
  }
  return text;
}

// Builds the page list that ArcCSX_DocExtract gets. Ranges are read by number from 1 until one has
// a zero end: 1 to 3 and 5 to 5 give "1-3,5-5", and no range gives an empty text, which means no
// extraction.
std::string InitPrintPages(const char* options) {
  std::string text;
  for (int n = 1;; ++n) {
    int32_t from = 0;
    int32_t to = 0;
    ParmsGetPrtOptionsPageRange(options, &from, &to, n);
    if (from == 0 || to == 0) break;
    if (!text.empty()) text += ",";
    text += std::to_string(from) + "-" + std::to_string(to);
    // The text is already over the limit here, so Run refuses it; this only keeps a long list from
    // being read to its end.
    if (text.size() > kPagesMax) break;
  }
  return text;
}

struct MsgInfo {
  int fd = -1;
  char buf[kPiece];
};

// Feeds the converter's output to the message, at most 4096 bytes a call. The data stay in
// MsgInfo, so the pointer given out holds until the next call, and a read error looks like the end
// of the data.
int ConvertMsgFunc(void* pri, char** buf, size_t* len) {
  auto* m = static_cast<MsgInfo*>(pri);
  ssize_t n = 0;
  do {
    n = ::read(m->fd, m->buf, sizeof m->buf);
  } while (n < 0 && errno == EINTR);
  *buf = m->buf;
  *len = n > 0 ? static_cast<size_t>(n) : 0;
  return -1;
}

// Runs `argv` as a child with stdout and stderr going to the new file `out` (when given);
// its process id, or -1 with errno set.
pid_t Spawn(const std::vector<std::string>& args, const std::string* out) {
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must outlive the spawn. Each string
  // arrives as one argument, blanks included, because no shell takes part.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out != nullptr) {
    posix_spawn_file_actions_addopen(&fa, 1, out->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                     0600);
    // stderr becomes a copy of stdout's descriptor. Both then share one file offset and don't
    // overwrite each other, and the exclusive open happens only once.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno, while the callers read errno.
    errno = rc;
    return -1;
  }
  return pid;
}

// Spawn failures of the program itself (missing, not executable) as against of the system.
bool SystemSpawnFailure(int err) { return err == EAGAIN || err == ENOMEM; }

// Converts into a second file and then renames it over the print file, so the name known to Submit
// and the control file stays the same. If the conversion fails the PDF is left as it was. The
// converter's output goes to a ".msgs" file, which is attached to the error message.
ArcCS ConvertPDFtoPS(ArcServer* srvr, PrintFile* pf) {
  char prog[kPathMax];
  VekXQ_GetCommandPath(VEKXQ_VEKPPRNT, prog, sizeof prog);
  const std::string ps = pf->filename + ".ps";
  const std::string msgs = ps + ".msgs";
  const std::vector<std::string> args = {prog, "-f", pf->filename, "-o", ps};
  const std::string command = std::string(prog) + " -f " + pf->filename + " -o " + ps;
  ArcCS rc = ARCCS_OKAY;
  const pid_t pid = Spawn(args, &msgs);
  // If waitpid itself fails, this value stays and does not count as a normal exit, so a lost child
  // is never taken for success.
  int status = -1;
  if (pid < 0) {
    const int err = errno;
    if (SystemSpawnFailure(err)) {
      ArcCS_Msg(srvr, 120, 'I', static_cast<int32_t>(err), 'S', __FILE__, 'I',
                static_cast<int32_t>(__LINE__), 'V');
    } else {
      FileMsg(srvr, 119, prog, err);
    }
    rc = ARCCS_FAILED;
  } else {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus the signal number, as in a shell: signal 9 is
    // reported as 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFEXITED(status) && code == 0) {
      if (::rename(ps.c_str(), pf->filename.c_str()) != 0) {
        FileMsg(srvr, 102, pf->filename, errno);
        rc = ARCCS_FAILED;
      }
    } else {
      rc = ARCCS_FAILED;
      struct stat st {};
      MsgInfo mi;
      mi.fd = ::open(msgs.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool attach = mi.fd >= 0 && ::fstat(mi.fd, &st) == 0 && st.st_size > 0;
      void* saved = srvr->pri_cb;
      // ConvertMsgFunc finds its MsgInfo through pri_cb, so the caller's pointer is put aside and
      // must be restored before anything else uses the server.
      srvr->pri_cb = &mi;
      ArcCS_HandleMsg(srvr, 155, nullptr, 'N', attach ? &ConvertMsgFunc : nullptr, 'S',
                      command.c_str(), 'I', static_cast<int32_t>(code), 'V');
      srvr->pri_cb = saved;
      if (mi.fd >= 0) ::close(mi.fd);
    }
  }
  ::unlink(ps.c_str());
  ::unlink(msgs.c_str());
  return rc;
}

// The answer points into `buf` or at the field's own string, so use it before `buf` is filled
// again. Type 'D' gets two decimals, so 3.14159 becomes "3.14"; a null string or another type
// gives an empty text.
const char* FieldText(const ArcFieldFixedInfo& f, const ArcField& v, char* buf, size_t size) {
  switch (f.type) {
    case 'B':
      std::snprintf(buf, size, "%lld", static_cast<long long>(v.b));
      return buf;
    case 'D':
      std::snprintf(buf, size, "%.2f", v.d);
      return buf;
    case 'I':
      std::snprintf(buf, size, "%" PRId32, v.i);
      return buf;
    case 'N':
      std::snprintf(buf, size, "%hd", v.n);
      return buf;
    case 'S':
      return v.str != nullptr ? v.str : "";
    default:
      return "";
  }
}

// One object serves one call. Run collects the documents, creates the files with their resources,
// retrieves the data, then searches or submits each file, and last writes the log. The destructor
// cleans up on every way out, so Run may return early at any step. A search function in the
// constructor selects searching, even when a print function is given as well.
class PrintSearch {
 public:
  PrintSearch(ArcServer* srvr, int32_t free_data, ArcPrinter* prt, const char* options,
              const char* notes, ArcTextSearch* text_search, ArcSMDocPrinterFunc doc_prt_func,
              ArcSMDocSearchFunc doc_search_func, ArcSMDocSearchFoundFunc doc_search_found_func)
      : srvr_(srvr),
        pri_(srvr->pri_cb),
        free_data_(free_data != 0),
        prt_(prt),
        options_(options),
        notes_(notes != nullptr ? notes : ""),
        text_search_(text_search),
        doc_prt_func_(doc_prt_func),
        doc_search_func_(doc_search_func),
        found_func_(doc_search_found_func),
        search_(doc_search_func != nullptr) {
    parms_.srvr = srvr;
  }
  ~PrintSearch() { CleanUp(); }
  PrintSearch(const PrintSearch&) = delete;
  PrintSearch& operator=(const PrintSearch&) = delete;

  ArcCS Run();

 private:
  int CfgInt(const char* key, const char* def) const;
  ArcCS Collect();
  ArcCS Resources();
  ArcCS ResourcesOf(size_t i, int fd);
  ArcCS Retrieve(size_t from);
  ArcCS SearchFile(PrintFile* pf);
  ArcCS LargeObjects();
  ArcCS Submit(PrintFile* pf);
  ArcCS ControlFile();
  void Log(double secs);
  void CleanUp();

  ArcServer* srvr_;
  // The caller's own pri_cb, taken before the steps below put their own data in its place. The
  // caller's callbacks always get this one.
  void* pri_;
  bool free_data_;
  ArcPrinter* prt_;
  const char* options_;
  std::string notes_;
  ArcTextSearch* text_search_;
  ArcSMDocPrinterFunc doc_prt_func_;
  ArcSMDocSearchFunc doc_search_func_;
  ArcSMDocSearchFoundFunc found_func_;
  bool search_;

  int control_file_ = 0;
  int resources_ = 1;
  int unique_docs_ = 1;
  int32_t dirs_ = 0;
  std::string random_;
  std::string usr_opts_;
  std::string pages_;
  PrintParms parms_;
  BulkLogHandle log_{};
  bool log_open_ = false;
  std::vector<std::string> extra_files_;  // option and note files of unsubmitted print files
};

int PrintSearch::CfgInt(const char* key, const char* def) const {
  const char* cfg = srvr_->con_info.u.local.xq_cfg;
  char value[32];
  ArcPROF_BufferGetPrivateProfileString("CFG", key, def, value, sizeof value,
                                        cfg != nullptr ? cfg : "");
  // A value that does not start with a number counts as 0, which turns the setting off.
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

// Asks the caller for documents until one comes back null and gives each a File and a print file.
// If only the group is left out, the previous one is used; if both group and application are left
// out, both carry on. The first document must therefore name them.
ArcCS PrintSearch::Collect() {
  ArcApplGroup* prev_grp = nullptr;
  ArcAppl* prev_appl = nullptr;
  ArcRid prev_rid = 0;
  bool prev_lo = false;
  std::set<ArcApplGroup*> groups;
  for (;;) {
    ArcApplGroup* g = nullptr;
    ArcAppl* appl = nullptr;
    ArcDoc* doc = nullptr;
    int32_t id = 0;
    const int stop = search_ ? doc_search_func_(pri_, &g, &appl, &doc, &id)
                             : doc_prt_func_(pri_, &g, &appl, &doc);
    if (stop != 0) return ARCCS_CANCEL;
    if (doc == nullptr) return ARCCS_OKAY;
    const bool continued_names = g == nullptr && appl == nullptr;
    if (g != nullptr && appl == nullptr) return ARCCS_FAILED;
    if (g == nullptr) g = prev_grp;
    if (appl == nullptr) appl = prev_appl;
    if (g == nullptr || appl == nullptr || doc->handle == nullptr) return ARCCS_FAILED;
    const bool lo = ArcCS_DocIsLargeObject(doc->handle) != 0;
    // Documents share a print file only when printing with resources on and unique documents off,
    // and only for type 'A' with the same rid, no large object and no group or application named
    // anew. Rids 5, 5, 7 then give two files, the first with two documents.
    const bool same = !search_ && resources_ != 0 && unique_docs_ == 0 && continued_names &&
                      !parms_.prints.empty() && doc->handle->rid == prev_rid &&
                      appl->doc_type == 'A' && prev_appl->doc_type == 'A' && !lo && !prev_lo;
    File f;
    f.doc = doc;
    f.lo_first = lo;
    if (same) {
      f.prt_file = parms_.prints.size() - 1;
      ++parms_.prints.back().num_of_docs;
    } else {
      PrintFile pf;
      pf.appl_grp = g;
      pf.appl = appl;
      pf.rid = doc->handle->rid;
      pf.options = Take(ParmsGetServerQRXPrintOptions(appl->fixed_view));
      pf.copies = std::to_string(ParmsGetPrtOptionsCopies(options_));
      pf.is_lo = lo ? 1 : 0;
      pf.id = id;
      pf.num_of_docs = 1;
      char name[kPathMax];
      // Spreads the files over the print directories in turn: with three directories, files 0, 1,
      // 2, 3 go to 1, 2, 3, 1. Run has made sure that dirs_ is not 0.
      const int32_t dir = static_cast<int32_t>(parms_.prints.size() % dirs_) + 1;
      // The position of the file's first document. It differs for each file of the call, and
      // random_ is the part of the name they all share.
      const std::string index = std::to_string(parms_.files.size());
      if (ArcPRIV_CreatePrintFileName(name, sizeof name, dir, random_.c_str(), index.c_str()) ==
          nullptr)
        return ARCCS_FAILED;
      pf.filename = name;
      parms_.prints.push_back(std::move(pf));
      f.prt_file = parms_.prints.size() - 1;
      f.expected = true;
    }
    parms_.files.push_back(std::move(f));
    prev_grp = g;
    prev_appl = appl;
    prev_rid = doc->handle->rid;
    prev_lo = lo;
  }
}

ArcCS PrintSearch::ResourcesOf(size_t i, int fd) {
  PrintFile& pf = parms_.prints[i];
  ArcApplGroup* g = pf.appl_grp;
  if (search_ || resources_ == 0 || pf.rid == 0 || pf.appl->doc_type == 'M') return ARCCS_OKAY;
  // The neighbour with the same group and rid already has these resources on disk, so they are
  // copied instead of fetched again.
  if (i > 0 && parms_.prints[i - 1].appl_grp == g && parms_.prints[i - 1].rid == pf.rid)
    return ResCopy(srvr_, parms_.prints[i - 1].filename, fd, pf.filename);
  ArcServer* lib = ArcCS_GetLibraryServer(srvr_);
  ArcResHandle* hndl = nullptr;
  ArcCS rc = ArcCS_ResHandleGetInfo(lib, g->agid, g->migr_srvr, pf.rid, &hndl);
  ArcStorageSet* sset = nullptr;
  if (rc == ARCCS_OKAY)
    rc = ArcCS_StorageSetGetInfo(lib, g->sid, g->migr_srvr, &ArcPRIV_SSetGetInfoFunc, &sset);
  if (rc == ARCCS_OKAY) {
    ResGetParms rp;
    rp.fd = fd;
    void* saved = srvr_->pri_cb;
    // ResGetFunc gets its descriptor and error through pri_cb, so the caller's pointer is swapped
    // out for this one call.
    srvr_->pri_cb = &rp;
    rc = ArcCS_ResGet(srvr_, g, sset, 'N', hndl, &ResGetFunc);
    srvr_->pri_cb = saved;
    if (rc == ARCCS_OKAY && rp.err != 0) {
      FileMsg(srvr_, 100, pf.filename, rp.err);
      rc = ARCCS_FAILED;
    }
  }
  if (sset != nullptr) ArcCS_StorageSetFree(sset);
  ArcCS_ResHandleFree(hndl);
  return rc;
}

// Creates each print file, even one that gets no resources, because AppendToFile does not create
// files. The print permission is tested per group before its file is made; a search does not ask
// for it.
ArcCS PrintSearch::Resources() {
  for (size_t i = 0; i < parms_.prints.size(); ++i) {
    PrintFile& pf = parms_.prints[i];
    if (!search_ && (pf.appl_grp->id_info.doc_perms & kPermPrint) == 0) {
      ArcCS_Msg(srvr_, 153, 'S', srvr_->msg_info.userid, 'V');
      return ARCCS_PERMISSIONS;
    }
    vek::os::UniqueFd fd(CreateExclusive(pf.filename));
    if (fd.get() < 0) {
      FileMsg(srvr_, 95, pf.filename, errno);
      pf.filename.clear();  // not this call's file: never removed
      return ARCCS_FAILED;
    }
    ArcCS rc = ResourcesOf(i, fd.get());
    if (::close(fd.Release()) != 0 && rc == ARCCS_OKAY) {
      FileMsg(srvr_, 102, pf.filename, errno);
      rc = ARCCS_FAILED;
    }
    if (rc != ARCCS_OKAY) return rc;
    if (ArcCS_IsCancelled(srvr_) != 0) return ARCCS_CANCEL;
  }
  return ARCCS_OKAY;
}

// Retrieves the files from index `from` to the end. The queue and the last print file are reset,
// so the first document of each run names its group again.
ArcCS PrintSearch::Retrieve(size_t from) {
  parms_.index = from;
  parms_.last_print_file = -1;
  parms_.ids.clear();
  parms_.ids_index = 0;
  void* saved = srvr_->pri_cb;
  srvr_->pri_cb = &parms_;
  ArcCS rc = DocBulkProcessRun(srvr_, 0, 0, nullptr, &PrintDocFunc, &PrintHandleFunc, nullptr,
                               &PrintDocDataFunc, true);
  srvr_->pri_cb = saved;
  if (parms_.err != 0 && rc == ARCCS_OKAY) rc = ARCCS_FAILED;
  return rc;
}

// Searches a file and removes it when it is finished with. A large object without a hit stays at
// is_lo 1 and keeps its file, because LargeObjects may still add pages; with a hit, the remaining
// pages are not needed. Types other than 'L', 'S', 'A' and 'R' are not searched.
ArcCS PrintSearch::SearchFile(PrintFile* pf) {
  const ArcDocType t = pf->appl->doc_type;
  ArcCS rc = ARCCS_OKAY;
  if (t == 'L' || t == 'S' || t == 'A' || t == 'R') {
    int32_t count = 0;
    const char* text =
        text_search_ != nullptr && text_search_->str != nullptr ? text_search_->str : "";
    rc = ArcCSX_DocSearch(srvr_, pf->appl_grp, pf->appl, text, pf->filename.c_str(), &count);
    if (rc == ARCCS_OKAY) {
      pf->printed = 1;
      if (count != 0) {
        if (found_func_ != nullptr) found_func_(pri_, pf->id, count);
        pf->is_lo = -1;
      } else if (pf->is_lo < 1) {
        pf->is_lo = -1;
      }
    }
  } else {
    pf->is_lo = -1;
  }
  if (pf->is_lo < 1 && !pf->filename.empty()) {
    ::unlink(pf->filename.c_str());
    pf->filename.clear();
  }
  return rc;
}

// Fetches the remaining segments of each large object whose index came with the first retrieval
// and appends them to its print file. Setting is_lo to 0 marks the object as handled, so the next
// round adds nothing and the loop ends.
ArcCS PrintSearch::LargeObjects() {
  ArcCS rc = ARCCS_OKAY;
  for (;;) {
    const size_t first_added = parms_.files.size();
    const size_t known = parms_.files.size();
    for (size_t k = 0; k < known; ++k) {
      File& f = parms_.files[k];
      PrintFile& pf = parms_.prints[f.prt_file];
      if (f.lo == nullptr || f.lo->misc != nullptr || pf.is_lo != 1 || !f.lo_first) continue;
      pf.is_lo = 0;
      pf.num_of_docs = 0;
      pf.docs_retr = 0;
      // These are copied out because the push_back below can move `files`, after which `f` is no
      // longer valid.
      const size_t pfi = f.prt_file;
      ArcLargeObject* lo = f.lo;
      ArcDoc* base = f.doc;
      bool first = true;
      // Starts at 1 because the data that followed the index are already in the file. With
      // segs_num 4, segments 1 to 3 are added and num_of_docs becomes 3.
      for (uint32_t seg = 1; seg < lo->segs_num; ++seg) {
        auto* h = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
        auto* d = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
        if (h == nullptr || d == nullptr) {
          std::free(h);
          std::free(d);
          return ARCCS_MEMORY;
        }
        *d = *base;
        // The copy shares its fields with the base document and owns only this handle. CleanUp
        // therefore frees just the handle and the structure, not the fields.
        d->handle = h;
        if (ArcCS_DocHandleSegmentInfo(lo, seg, base->handle, h) != ARCCS_OKAY) {
          ArcCS_DocHandleFree(h);
          std::free(d);
          return ARCCS_FAILED;
        }
        File nf;
        nf.doc = d;
        nf.seg_doc = d;
        nf.prt_file = pfi;
        nf.expected = first;
        first = false;
        parms_.files.push_back(std::move(nf));
        ++parms_.prints[pfi].num_of_docs;
      }
    }
    if (parms_.files.size() == first_added) return rc;
    rc = Retrieve(first_added);
    if (rc != ARCCS_OKAY) return rc;
  }
}

// Prepares one file and starts the print program without waiting for it. The steps all keep the
// file's name, and page extraction and conversion must be over before the start, as the program
// reads the file while this call goes on.
ArcCS PrintSearch::Submit(PrintFile* pf) {
  const ArcDocType t = pf->appl->doc_type;
  ArcCS rc = ARCCS_OKAY;
  if (!pages_.empty() && (t == 'L' || t == 'A')) {
    // Extraction writes to a second name, and the rename then replaces the full document with the
    // chosen pages.
    const std::string out = pf->filename + ".pages";
    rc = ArcCSX_DocExtract(srvr_, pf->appl_grp, pf->appl, pages_.c_str(), pf->filename.c_str(),
                           out.c_str());
    if (rc == ARCCS_OKAY && ::rename(out.c_str(), pf->filename.c_str()) != 0) {
      FileMsg(srvr_, 95, out, errno);
      rc = ARCCS_FAILED;
    }
    if (rc != ARCCS_OKAY) {
      ::unlink(out.c_str());
      return rc;
    }
  }
  std::vector<std::string> extras;
  if (prt_->type == 'F' || prt_->type == 'I') {
    if (!usr_opts_.empty()) {
      // The name is noted before the write so that a partly written file is removed on failure
      // too. After a successful start the extra files stay, since the print program may not have
      // read them yet.
      extras.push_back(pf->filename + ".opts");
      rc = WriteNewFile(srvr_, extras.back(), usr_opts_);
    }
    if (rc == ARCCS_OKAY && prt_->type == 'F' && !notes_.empty()) {
      extras.push_back(pf->filename + ".notes");
      rc = WriteNewFile(srvr_, extras.back(), notes_);
    }
  }
  if (rc == ARCCS_OKAY && t == 'R' && WantsPostScript(pf->options.c_str()))
    rc = ConvertPDFtoPS(srvr_, pf);
  if (rc == ARCCS_OKAY) {
    char prog[kPathMax];
    VekXQ_GetCommandPath(VEKXQ_VEKPRT, prog, sizeof prog);
    const std::vector<std::string> args = {
        prog,           prt_->queue, pf->copies,  srvr_->msg_info.userid, pf->appl_grp->name,
        pf->appl->name, pf->options, pf->filename};
    const pid_t pid = Spawn(args, nullptr);
    if (pid < 0) {
      const int err = errno;
      if (SystemSpawnFailure(err)) {
        ArcCS_Msg(srvr_, 120, 'I', static_cast<int32_t>(err), 'S', __FILE__, 'I',
                  static_cast<int32_t>(__LINE__), 'V');
      } else {
        FileMsg(srvr_, 119, prog, err);
      }
      rc = ARCCS_FAILED;
    } else {
      // A process id above 0 keeps CleanUp from deleting the file under the running print program;
      // it also gives Submitted=1 in the control file.
      pf->printed = pid;
      KeepChild(pid);
    }
  }
  if (rc != ARCCS_OKAY) {
    for (const std::string& e : extras) ::unlink(e.c_str());
  }
  return rc;
}

// Writes one line per document, added segments included, with its fields, its place in storage and
// its print file. It must run after the Submit loop, because Submitted is taken from pf.printed.
ArcCS PrintSearch::ControlFile() {
  char name[kPathMax];
  if (ArcPRIV_CreatePrintFileName(name, sizeof name, 1, random_.c_str(), "cntl") == nullptr)
    return ARCCS_FAILED;
  std::string text;
  char value[64];
  char line[1024];
  for (const File& f : parms_.files) {
    const PrintFile& pf = parms_.prints[f.prt_file];
    const ArcApplGroup* g = pf.appl_grp;
    text += "Application Group=" + std::string(g->name) + "\t";
    for (ArcIndex i = 0; i < g->flds_num; ++i) {
      text += g->flds[i].db_name;
      text += "=";
      if (f.doc->flds != nullptr)
        text += FieldText(g->flds[i], f.doc->flds[i], value, sizeof value);
      text += "\t";
    }
    const ArcDocHandle& h = *f.doc->handle;
    std::snprintf(line, sizeof line,
                  "ObjName=%s\tOff=%" PRIu32 "\tLen=%" PRIu32 "\tCompOff=%" PRIu32
                  "\tCompLen=%" PRIu32 "\tAnnot=0x%02X\tCompType=0x%02X\tRid=%" PRId32
                  "\tPriNid=%hd\tSecNid=%hd",
                  h.name, h.off, h.len, h.comp_off, h.comp_len, static_cast<unsigned>(h.annot),
                  static_cast<unsigned>(h.comp_type), h.rid, h.pri_nid, h.sec_nid);
    text += line;
    text += "\tFile=" + pf.filename + "\tSubmitted=" + (pf.printed > 0 ? "1" : "0") + "\n";
  }
  return WriteNewFile(srvr_, name, text);
}

// Logs each document as done or failed, then flushes and closes the log. It needs the documents
// and groups, so it has to run before CleanUp frees them.
void PrintSearch::Log(double secs) {
  if (!log_open_) return;
  bool all = true;
  for (const File& f : parms_.files) {
    const PrintFile& pf = parms_.prints[f.prt_file];
    ArcCS rc = ARCCS_OKAY;
    if ((pf.appl_grp->log & kLogPrint) != 0) {
      rc = BulkLogPrint(&log_, pf.appl_grp, f.doc, pf.printed > 0 ? 1 : -1);
    } else {
      // The group doesn't log printing, so the row goes in without a document.
      rc = BulkLogPrint(&log_, pf.appl_grp, nullptr, 0);
    }
    if (rc != ARCCS_OKAY) all = false;
  }
  if (search_) {
    for (PrintFile& pf : parms_.prints) pf.printed = 0;
  }
  const ArcCS flushed = BulkLogProcess(&log_, LOG_FLUSH);
  // The summary message is sent only when each row was accepted, the flush worked and at least one
  // row is not disabled.
  if (all && flushed == ARCCS_OKAY && log_.rows > log_.rows_disabled) {
    void* saved = srvr_->pri_cb;
    srvr_->pri_cb = &log_;
    ArcCS_HandleMsg(srvr_, search_ ? 189 : 74, nullptr, 'N', &BulkLogFunc, 'D', secs, 'V');
    srvr_->pri_cb = saved;
  }
  BulkLogProcess(&log_, LOG_CLOSE);
  BulkLogProcess(&log_, LOG_TERM);
  log_open_ = false;
}

// Frees the large object indexes and segments, and the caller's documents and groups only when
// free_data was set. Files that were not handed to a print program are deleted.
void PrintSearch::CleanUp() {
  std::set<ArcDoc*> docs;
  std::set<ArcApplGroup*> groups;
  for (File& f : parms_.files) {
    std::string().swap(f.buf);
    if (f.lo != nullptr) ArcCS_LargeObjectFree(f.lo, 1);
    f.lo = nullptr;
    if (f.seg_doc != nullptr) {
      ArcCS_DocHandleFree(f.seg_doc->handle);
      std::free(f.seg_doc);
      f.seg_doc = nullptr;
    } else if (free_data_ && docs.insert(f.doc).second) {
      ArcCS_DocFree(parms_.prints[f.prt_file].appl_grp, f.doc);
    }
  }
  for (PrintFile& pf : parms_.prints) {
    if (!pf.filename.empty() && pf.printed < 1) ::unlink(pf.filename.c_str());
    if (free_data_) groups.insert(pf.appl_grp);
  }
  // A group frees its applications with it.
  for (ArcApplGroup* g : groups) ArcCS_ApplGroupFree(g);
  parms_.files.clear();
  parms_.prints.clear();
  ReapChildren();
}

ArcCS PrintSearch::Run() {
  ReapChildren();
  control_file_ = CfgInt("VEK_SERVER_PRINT_CONTROL_FILE", "0");
  resources_ = CfgInt("VEK_SERVER_PRINT_RESOURCES", "1");
  unique_docs_ = CfgInt("VEK_SERVER_PRINT_UNIQUE_DOCS", "1");
  char dir[kPathMax];
  while (ArcPRIV_PrintDir(dir, sizeof dir, dirs_ + 1) != nullptr) ++dirs_;
  if (dirs_ == 0) return ARCCS_FAILED;
  random_ = std::to_string(ArcOS_RandomNumber());

  if (!search_) {
    usr_opts_ = InitPrintOptions(options_, prt_);
    pages_ = InitPrintPages(options_);
    // Longer texts are refused rather than cut: a cut option or page list would print
    // something other than what was asked.
    if (usr_opts_.size() > kOptionsMax || pages_.size() > kPagesMax) return ARCCS_FAILED;
  }

  ArcCS rc = Collect();
  if (rc == ARCCS_OKAY) rc = Resources();
  if (rc != ARCCS_OKAY) return rc;

  log_.srvr = srvr_;
  if (BulkLogProcess(&log_, LOG_INIT) == ARCCS_OKAY &&
      BulkLogProcess(&log_, LOG_OPEN) == ARCCS_OKAY)
    log_open_ = true;
  ArcUtilTimeVal timer{};
  ArcUTIL_StartTime(&timer);

  rc = Retrieve(0);
  if (rc == ARCCS_OKAY && search_) {
    for (PrintFile& pf : parms_.prints) {
      const ArcCS s = SearchFile(&pf);
      // The first error is kept, but the other files are still searched; only a cancel ends the
      // loop.
      if (s != ARCCS_OKAY && rc == ARCCS_OKAY) rc = s;
      if (ArcCS_IsCancelled(srvr_) != 0) {
        rc = ARCCS_CANCEL;
        break;
      }
    }
  }
  if (rc == ARCCS_OKAY) rc = LargeObjects();

  bool any = false;
  for (PrintFile& pf : parms_.prints) {
    // After a failure, files whose counted documents all arrived without a write error still go
    // on. A file with 2 of 3 documents is held back, and CleanUp removes it.
    pf.print_me = !pf.filename.empty() &&
                  (rc == ARCCS_OKAY || (pf.docs_retr == pf.num_of_docs && !pf.docs_err));
    any = any || pf.print_me;
  }
  // Keeps the first error as the call's answer: a later Submit or control file failure doesn't
  // replace it, and a later success doesn't hide it.
  ArcCS held = rc;
  if (rc == ARCCS_OKAY || any) {
    for (PrintFile& pf : parms_.prints) {
      if (!pf.print_me) continue;
      ArcCS r = ARCCS_OKAY;
      if (search_) {
        // Only large objects are left here, now with all their pages.
        r = SearchFile(&pf);
        if (!pf.filename.empty()) {
          ::unlink(pf.filename.c_str());
          pf.filename.clear();
        }
      } else {
        r = Submit(&pf);
      }
      if (r != ARCCS_OKAY && held == ARCCS_OKAY) held = r;
    }
    if (!search_ && control_file_ != 0) {
      const ArcCS c = ControlFile();
      if (c != ARCCS_OKAY && held == ARCCS_OKAY) held = c;
    }
  }
  Log(ArcUTIL_StopTime(&timer));
  return held;
}

}  // namespace

ArcCS ArcCSSMP_DocBulkPrintSearch(ArcServer* srvr, int32_t free_data, ArcPrinter* prt,
                                  const char* options, const char* notes,
                                  ArcTextSearch* text_search, ArcSMDocPrinterFunc doc_prt_func,
                                  ArcSMDocSearchFunc doc_search_func,
                                  ArcSMDocSearchFoundFunc doc_search_found_func) {
  // Printing needs a printer, because Submit uses it without a test; a search does without one.
  if (srvr == nullptr || (doc_prt_func == nullptr && doc_search_func == nullptr) ||
      (doc_search_func == nullptr && prt == nullptr))
    return ARCCS_FAILED;
  PrintSearch call(srvr, free_data, prt, options, notes, text_search, doc_prt_func, doc_search_func,
                   doc_search_found_func);
  return call.Run();
}

ArcCS ArcCSSM_DocBulkPrint(ArcServer* srvr, int32_t free_data, ArcPrinter* prt, const char* options,
                           const char* notes, ArcSMDocPrinterFunc doc_prt_func) {
  return ArcCSSMP_DocBulkPrintSearch(srvr, free_data, prt, options, notes, nullptr, doc_prt_func,
                                     nullptr, nullptr);
}
