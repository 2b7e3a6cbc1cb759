// Segment export and import through the System Migration group: the export writes the
// generic index file of a table's file and runs the load program vekload on both; the import
// finds the table's stored pieces with a document query and writes them back in piece order.
#include "segment_impexp.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcos_scoped.h"
#include "arcpriv.h"
#include "command_path.h"
#include "vekxq.h"

// Moves a table file into the archive and back as numbered pieces. The export writes an index that
// cuts the file into byte ranges, runs the load program on it and removes the index again. The
// import looks up the migration group, collects the matching documents, checks their numbers and
// only then creates the target file and appends the pieces. Callbacks find their state through
// srvr->pri_cb, so that field is pointed at a local object around a call and must be put back
// afterwards.
extern char** environ;

namespace {

constexpr const char* kSite = "vekimpexp";
constexpr const char* kMigrationGroup = "System Migration";
constexpr const char* kMigrationAppl = "System Migration DB Table";
constexpr int64_t kPieceSize = 1000000;
// A piece number travels in a 16-bit index field.
constexpr int64_t kMaxPieces = 32767;

void FileMsg(ArcServer* srvr, int32_t row, const char* file, int err) {
  ArcCS_Msg(srvr, row, 'S', file, 'I', err, 'S', kSite, 'I', __LINE__, 'V');
}

// ---- The System Migration group and its set ----------------------------------------------

struct Migration {
  // Both pointers are owned here and released by the destructor; copying is disabled because a
  // second owner would free them again.
  ArcApplGroup* group = nullptr;
  ArcStorageSet* set = nullptr;
  Migration() = default;
  Migration(const Migration&) = delete;
  Migration& operator=(const Migration&) = delete;
  ~Migration() {
    ArcCS_StorageSetFree(set);
    ArcCS_ApplGroupFree(group);
  }
};

// Returning 0 means the record was kept, and ~Migration frees it later; 1 declines it.
int KeepFirstGroup(void* pri, ArcApplGroup* g) {
  auto* m = static_cast<Migration*>(pri);
  if (m->group != nullptr) return 1;  // one group of that name is used
  m->group = g;
  return 0;
}

// The group "System Migration", read with the right to see every group, and its set.
ArcCS SystemMigration(ArcServer* srvr, Migration* m) {
  // Stands in for a session without a security id, so the query still has ids and an admin field
  // to read.
  ArcSecId none{};
  ArcSecId* const kept_sec = srvr->sec_id;
  ArcSecId* sec = kept_sec != nullptr ? kept_sec : &none;
  const ArcUsrAdmin kept_admin = sec->admin;
  srvr->sec_id = sec;
  // Raised on the session's own record when it has one, so the old value has to be restored on
  // success and failure alike.
  sec->admin = static_cast<ArcUsrAdmin>(sec->admin | 0x4);
  void* kept_cb = srvr->pri_cb;
  srvr->pri_cb = m;
  const char cond[] = "= 'System Migration'";
  ArcCS rc = ArcCS_ApplGroupQuery(srvr, 1, sec->ids, cond, 0, KeepFirstGroup);
  srvr->pri_cb = kept_cb;
  sec->admin = kept_admin;
  // Without this, a session that had no id would be left pointing at the local none after the
  // return.
  srvr->sec_id = kept_sec;
  // A query that runs well but finds no group counts as a failure, so callers may use m->group
  // after ARCCS_OKAY.
  if (rc == ARCCS_OKAY && m->group == nullptr) rc = ARCCS_NOT_EXIST;
  if (rc != ARCCS_OKAY) {
    ArcCS_Msg(srvr, 170, 'I', rc, 'S', kSite, 'I', __LINE__, 'V');
    return rc;
  }
  // With sid 0 no set is looked up and m->set stays null, which still counts as success.
  if (m->group->sid != 0) {
    srvr->pri_cb = srvr;
    rc = ArcCS_StorageSetGetInfo(srvr, m->group->sid, m->group->migr_srvr, ArcPRIV_SSetGetInfoFunc,
                                 &m->set);
    srvr->pri_cb = kept_cb;
    if (rc != ARCCS_OKAY) {
      ArcCS_ApplGroupFree(m->group);
      // Cleared because the group was just freed and ~Migration would free it a second time.
      m->group = nullptr;
    }
  }
  return rc;
}

// ---- Import ------------------------------------------------------------------------------

struct Collected {
  // Borrowed from Migration and needed to free the documents, so a Collected must be destroyed
  // before the Migration that owns the group.
  ArcApplGroup* group;
  std::vector<ArcDoc*> docs;
  bool out_of_memory = false;
  ~Collected() {
    for (ArcDoc* d : docs) ArcCS_DocFree(group, d);
  }
};

int CollectDoc(void* pri, ArcDoc* doc) {
  auto* c = static_cast<Collected*>(pri);
  if (c->out_of_memory) return 1;
  try {
    // Grows by 100 slots at a time. The exception is caught here so that it does not pass through
    // the query code that calls back.
    if (c->docs.size() == c->docs.capacity()) c->docs.reserve(c->docs.size() + 100);
    c->docs.push_back(doc);
  } catch (const std::bad_alloc&) {
    c->out_of_memory = true;
    return 1;
  }
  return 0;
}

// A document without fields counts as piece 0, which fails the import's check because numbering
// starts at 1.
int16_t PieceNumber(const ArcDoc* d) {
  return d->flds != nullptr ? d->flds[2].n : static_cast<int16_t>(0);
}

struct Sink {
  int fd;
  // Holds the first write error; once it is set, WriteData skips later buffers.
  int err = 0;
};

int WriteData(void* pri, char* buf, size_t len) {
  auto* s = static_cast<Sink*>(pri);
  for (size_t done = 0; buf != nullptr && s->err == 0 && done < len;) {
    // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted call
    // is simply repeated.
    const ssize_t n = ::write(s->fd, buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands for it; otherwise err would stay 0 and the loss
      // would go unnoticed.
      s->err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return 1;  // the buffer stays the layer's
}

// ---- Export ------------------------------------------------------------------------------

// The index file's text for a file of `size` bytes.
std::string IndexText(const char* table, ArcAgid agid, const char* seg_file, int64_t size) {
  std::string text = "FIELD NAMES BEGIN:\nobj_name\nsequence\nagid\nappl_id\nFIELD NAMES END:\n";
  char line[8192];
  int32_t piece = 1;
  // A file of 2,500,000 bytes gives pieces 1, 2 and 3 at offsets 0, 1,000,000 and 2,000,000, the
  // last 500,000 long. An empty file gives the header alone.
  for (int64_t off = 0; off < size; off += kPieceSize, ++piece) {
    const int64_t len = std::min(kPieceSize, size - off);
    // The first four values follow the order of the field names in the header; the file, offset
    // and length come after them.
    std::snprintf(line, sizeof line, "%s\n%" PRId32 "\n%" PRId32 "\n%s\n%s\n%lld\n%lld\n", table,
                  piece, agid, "D", seg_file, static_cast<long long>(off),
                  static_cast<long long>(len));
    text += line;
  }
  return text;
}

// The process's environment for the load program, with VEKSYSMIGR=1 unless it is set:
// the process's own environment is left alone (other threads read it).
std::vector<std::string> LoadEnvironment() {
  std::vector<std::string> env;
  bool has = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The 11 characters include the equals sign, so a longer variable name with the same start
    // does not match. A value already set is kept, whatever it is.
    if (std::strncmp(*e, "VEKSYSMIGR=", 11) == 0) has = true;
    env.emplace_back(*e);
  }
  if (!has) {
    char put[32];
    std::snprintf(put, sizeof put, "%s=1", "VEKSYSMIGR");
    env.emplace_back(put);
  }
  return env;
}

// Runs the load program; 0, or its exit status (a signal counts as 128 plus its number),
// or -1 with *err when it cannot be started.
int RunLoadProgram(const std::string& path, const std::vector<std::string>& args, int* err) {
  std::vector<char*> argv;
  // argv holds pointers into path and args, which must stay unchanged until the spawn returns; the
  // list ends with a null pointer as exec requires.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = LoadEnvironment();
  std::vector<char*> envp;
  // Taken once env is complete, since adding a string could move the others and leave these
  // pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  char null_dir[4096];
  if (VekXQ_GetNullDir(null_dir, sizeof null_dir) <= 0) std::strcpy(null_dir, "/dev/null");
  posix_spawn_file_actions_t actions;
  if ((*err = posix_spawn_file_actions_init(&actions)) != 0) return -1;
  // File actions run in the order they were added: descriptor 1 is opened first, so the copy to 2
  // sends error output to the same place.
  posix_spawn_file_actions_addopen(&actions, 1, null_dir, O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The program gets none of the process's descriptors (sockets, the database's files)
  // beyond the standard three, whether opened with close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  *err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  // Released before *err is tested, so a failed spawn does not leak the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (*err != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // The child's status cannot be had, for instance when SIGCHLD is ignored; 128 is non-zero, so
    // the export counts it as a failure.
    if (errno != EINTR) return 128;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program killed by signal 9 gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 128;
}

}  // namespace

namespace vek::requests {

std::string SegmentTempFile(const char* agid_name, const char* kind, bool create) {
  char base[4096];
  if (ArcPRIV_CreateTmpFileName(base, sizeof base, agid_name, kind) == nullptr) return "";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[4096 + 32];
    // base holds at most 4095 characters and the suffix adds a dot and eight hex digits, so the 32
    // extra bytes keep the name from being cut.
    std::snprintf(name, sizeof name, "%s.%08x", base, static_cast<unsigned>(rd()));
    if (create) {
      // O_EXCL makes the check and the creation one step, so two callers cannot both get the same
      // name.
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        return name;
      }
      // Only a name already taken is worth another try; a missing directory or lacking rights
      // would fail for the next suffix as well.
      if (errno != EEXIST) return "";
    } else {
      struct stat st {};
      // lstat sees a link itself, so a dangling link counts as taken. The name is not reserved, so
      // whoever makes the file should open it with O_EXCL, as the import does.
      if (::lstat(name, &st) != 0 && errno == ENOENT) return name;
    }
  }
  return "";
}

std::string QuoteDoubled(const char* text) {
  std::string out;
  // A null text gives an empty string; O'Neil becomes O''Neil.
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    out += *p;
    if (*p == '\'') out += '\'';
  }
  return out;
}

}  // namespace vek::requests

ArcCS ArcCSIMPEXP_SegmentExport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name,
                                const char* seg_file) {
  if (srvr == nullptr || appl_grp == nullptr || table_name == nullptr || seg_file == nullptr)
    return ARCCS_LOGIC_ERROR;
  struct stat st {};
  if (::stat(seg_file, &st) != 0) {
    FileMsg(srvr, 97, seg_file, errno);
    return ARCCS_FAILED;
  }
  // The check below rounds up to whole pieces, so the limit is 32,767,000,000 bytes; one byte more
  // makes 32,768 pieces.
  const int64_t size = st.st_size;
  // More pieces than a piece number can count would store pieces no import can order.
  if ((size + kPieceSize - 1) / kPieceSize > kMaxPieces) {
    ArcCS_Msg(srvr, 148, 'S', appl_grp->name, 'I', appl_grp->agid, 'S', table_name, 'I',
              ARCCS_FAILED, 'S', kSite, 'I', __LINE__, 'V');
    return ARCCS_FAILED;
  }
  const std::string index = std::string(seg_file) + ".ind";
  {
    // The name is predictable: only a file made here now is written.
    vek::os::UniqueFd fd(
        ::open(index.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      FileMsg(srvr, 95, index.c_str(), errno);
      return ARCCS_FAILED;
    }
    const std::string text = IndexText(table_name, appl_grp->agid, seg_file, size);
    int err = 0;
    for (size_t done = 0; done < text.size() && err == 0;) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : EIO;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    // Closing can report a write error that was held back, so it counts unless an earlier error is
    // already known. Release gives up ownership, which keeps UniqueFd from closing the descriptor
    // again.
    if (::close(fd.Release()) != 0 && err == 0) err = errno;
    if (err != 0) {
      FileMsg(srvr, 100, index.c_str(), err);
      ::unlink(index.c_str());
      return ARCCS_FAILED;
    }
  }
  char path[4096];
  ArcCS rc = ARCCS_OKAY;
  // Recorded in rc rather than returned, so that control still reaches the removal of the index
  // file.
  if (vek::requests::CommandPath(VEKXQ_VEKLOAD, path, sizeof path) == 0) {
    FileMsg(srvr, 167, "vekload", ENOENT);
    rc = ARCCS_FAILED;
  } else {
    char log_id[16];
    std::snprintf(log_id, sizeof log_id, "%" PRId32, srvr->msg_info.log_id);
    // Each value is an argument of its own and no shell reads them, so the spaces in the group and
    // application names need no quoting.
    const std::vector<std::string> args = {"-h",
                                           srvr->instance_name,
                                           "-f",
                                           "-n",
                                           "-v",
                                           "-a",
                                           kMigrationAppl,
                                           "-g",
                                           kMigrationGroup,
                                           "-u",
                                           srvr->msg_info.userid,
                                           "-p",
                                           "",
                                           "-P",
                                           log_id,
                                           seg_file};
    int err = 0;
    const int status = RunLoadProgram(path, args, &err);
    // A negative status means the program did not start and err says why; a positive one is its
    // own exit code and goes into the message.
    if (status < 0) {
      FileMsg(srvr, 167, path, err);
      rc = ARCCS_FAILED;
    } else if (status != 0) {
      ArcCS_Msg(srvr, 148, 'S', appl_grp->name, 'I', appl_grp->agid, 'S', table_name, 'I', status,
                'S', kSite, 'I', __LINE__, 'V');
      rc = ARCCS_FAILED;
    }
  }
  ::unlink(index.c_str());
  return rc;
}

ArcCS ArcCSIMPEXP_SegmentImport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name,
                                const char* seg_file) {
  if (srvr == nullptr || appl_grp == nullptr || table_name == nullptr || seg_file == nullptr)
    return ARCCS_LOGIC_ERROR;
  // Declared before got so that it is destroyed after it: the documents are freed with the group
  // still alive.
  Migration m;
  ArcCS rc = SystemMigration(srvr, &m);
  if (rc != ARCCS_OKAY) return rc;
  const char* alias =
      m.group->appl_num > 0 && m.group->appls != nullptr && m.group->appls[0].alias.str != nullptr
          ? m.group->appls[0].alias.str
          : "";
  // The names reach the WHERE text only as literals: a quote in them is doubled.
  const std::string cond = "WHERE obj_name = '" + vek::requests::QuoteDoubled(table_name) +
                           "' AND agid = " + std::to_string(appl_grp->agid) + " AND appl_id = '" +
                           vek::requests::QuoteDoubled(alias) + "'";
  // The query takes a writable, terminated buffer, and copying the string's range leaves the
  // terminator out.
  std::vector<char> sql(cond.begin(), cond.end());
  sql.push_back('\0');
  Collected got{m.group, {}};
  void* kept_cb = srvr->pri_cb;
  srvr->pri_cb = &got;
  rc = ArcCS_DocQuery(srvr, m.group, sql.data(), nullptr, nullptr, nullptr, 0, 'N', 0, CollectDoc);
  // Restored before rc is looked at, so no return path leaves the session pointing at the local
  // got.
  srvr->pri_cb = kept_cb;
  // The flag carries the callback's allocation failure, which would otherwise look like a shorter
  // list of pieces.
  if (rc == ARCCS_OKAY && got.out_of_memory) rc = ARCCS_MEMORY;
  if (rc != ARCCS_OKAY) return rc;
  std::stable_sort(got.docs.begin(), got.docs.end(), [](const ArcDoc* a, const ArcDoc* b) {
    return PieceNumber(a) < PieceNumber(b);
  });
  // A file with a piece missing or twice would be a table no one could tell was wrong.
  bool complete = !got.docs.empty();
  // After sorting, position i must hold piece i + 1: 1, 2, 4 fails at the third place, and so does
  // 1, 2, 2.
  for (size_t i = 0; complete && i < got.docs.size(); ++i) {
    complete = PieceNumber(got.docs[i]) == static_cast<int32_t>(i + 1);
  }
  if (!complete) {
    ArcCS_Msg(srvr, 168, 'S', table_name, 'S', kSite, 'I', __LINE__, 'V');
    return ARCCS_FAILED;
  }
  // O_EXCL makes this call the file's creator, which is why the failure path may unlink it; an
  // existing file ends the import untouched.
  Sink sink{::open(seg_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (sink.fd < 0) {
    FileMsg(srvr, 169, seg_file, errno);
    return ARCCS_FAILED;
  }
  ArcAppl* appl = m.group->appl_num > 0 ? &m.group->appls[0] : nullptr;
  srvr->pri_cb = &sink;
  for (ArcDoc* d : got.docs) {
    rc = ArcCS_DocGet(srvr, m.group, appl, m.set, d, nullptr,
                      appl != nullptr ? appl->doc_type : 'B', 'D', 'N', WriteData, nullptr, 0);
    // WriteData returns 1 even when a write failed, so ARCCS_OKAY from the fetch does not prove
    // the bytes reached the file.
    if (rc == ARCCS_OKAY && sink.err != 0) {
      FileMsg(srvr, 100, seg_file, sink.err);
      rc = ARCCS_FAILED;
    }
    if (rc != ARCCS_OKAY) break;
  }
  srvr->pri_cb = kept_cb;
  // A failed close means data may be lost, so it turns success into failure; an earlier error
  // keeps its own code.
  if (::close(sink.fd) != 0 && rc == ARCCS_OKAY) {
    FileMsg(srvr, 102, seg_file, errno);
    rc = ARCCS_FAILED;
  }
  if (rc != ARCCS_OKAY) ::unlink(seg_file);
  return rc;
}
