// The gateway's text conversions: the per-request converter cache over the code-page engine,
// and the file pipeline that converts a whole document file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arcos.h"
#include "vekweb.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"

// GetIconvHandle and Util_ConvertFile give up while this is null, so it has to be set before the
// first conversion. CS_Init passes the same handle to client services.
ArcIconvStartupHandle pWWWIconvStartupHandle = nullptr;

namespace {

constexpr uint32_t kUtf8 = 1208;
constexpr uint32_t kUcs2 = 1200;
constexpr uint32_t kUcs2Alt = 13488;
constexpr size_t kFileBuffer = 65535;
constexpr size_t kSkipPiece = 8192;

bool Logging(const CONFIG* cfg) { return cfg != nullptr && cfg->bLog; }

struct HandleDeleter {
  void operator()(ArcIconvHandle* h) const {
    if (h != nullptr) ArcICONV_Term(h);
  }
};

// Where a block of `len` bytes of code page `cp` may be cut so that no character spans the
// cut: after its last line end, else after the last whole character. `final` blocks are
// taken whole. 0 means that no whole character stands in the block yet.
size_t CutPoint(ArcIconvHandle* h, uint32_t cp, const char* buf, size_t len, bool final) {
  if (final || len == 0) return len;
  if (cp == kUcs2 || cp == kUcs2Alt) {
    size_t even = len & ~static_cast<size_t>(1);
    // Searches backwards in whole two-byte units, so an 0x0A byte that is half of another
    // character is not taken for a line end. With 7 bytes, even is 6 and the odd last byte is left
    // for the next block.
    for (size_t i = even; i >= 2; i -= 2) {
      uint16_t unit;
      std::memcpy(&unit, buf + i - 2, 2);
      if (unit == '\n') return i;
    }
    // A high surrogate waits for its low half.
    if (even >= 2) {
      uint16_t last;
      std::memcpy(&last, buf + even - 2, 2);
      if (last >= 0xD800 && last <= 0xDBFF) even -= 2;
    }
    return even;
  }
  if (ArcICONV_IsEBCDICStatefull(cp)) {
    // Shift-out (0x0E) opens a double-byte run, shift-in (0x0F) closes it; each block is
    // converted on its own, so it must end outside a run and on an even run length.
    bool dbcs = false;
    // End of the last byte seen outside a double-byte run. For the bytes 41 0E 42 43 it stays 1,
    // so the open run is carried into the next block from its shift-out on.
    size_t last_sbcs = 0;
    for (size_t i = 0; i < len; ++i) {
      const auto c = static_cast<unsigned char>(buf[i]);
      if (c == 0x0E) {
        dbcs = true;
      } else if (c == 0x0F) {
        dbcs = false;
        last_sbcs = i + 1;
      } else if (!dbcs) {
        last_sbcs = i + 1;
      }
    }
    return last_sbcs;
  }
  const void* lf = nullptr;
  for (size_t i = len; i > 0; --i) {
    if (buf[i - 1] == '\n') {
      lf = buf + i;
      break;
    }
  }
  if (lf != nullptr) return static_cast<size_t>(static_cast<const char*>(lf) - buf);
  if (ArcICONV_IsSBCS(cp)) return len;
  if (cp == kUtf8) {
    // Steps back over continuation bytes to the last lead byte and compares the bytes present with
    // the length that byte announces. A block ending in E2 82 has 2 of 3 bytes, so the cut falls
    // before E2.
    size_t i = len;
    while (i > 0 && (static_cast<unsigned char>(buf[i - 1]) & 0xC0) == 0x80) --i;
    if (i == 0) return 0;
    const auto lead = static_cast<unsigned char>(buf[i - 1]);
    const size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return len - (i - 1) >= need ? len : i - 1;
  }
  // Any other multi-byte code page: the longest prefix (at most three bytes shorter) that
  // the converter takes without finding a character cut short.
  for (size_t back = 0; back < 4 && back < len; ++back) {
    char* out = nullptr;
    size_t out_size = 0;
    const ArcIconvRC rc =
        ArcICONV_ConvertAndAlloc(h, buf, len - back, reinterpret_cast<void**>(&out), &out_size);
    std::free(out);
    if (rc != ARCICONV_INPUT_TRUNCATED) return len - back;
  }
  return len;
}

}  // namespace

// Looks for the code-page pair in the session's list and opens a converter only on a miss, so
// later conversions in the session reuse it. With a session the list owns the result and the
// caller must not close it; without one the caller has to call ArcICONV_Term. Null means failure.
ArcIconvHandle* GetIconvHandle(SESSION* session, uint32_t inCP, uint32_t outCP) {
  if (pWWWIconvStartupHandle == nullptr) return nullptr;
  if (session != nullptr) {
    for (ICONV_HANDLE_INFO* n = session->pIconvHandleInfo; n != nullptr; n = n->pNext)
      if (n->in == inCP && n->out == outCP) return n->pHandle;
  }
  ArcIconvHandle* h = nullptr;
  if (ArcICONV_Init(pWWWIconvStartupHandle, inCP, outCP, &h) != ARCICONV_OKAY || h == nullptr)
    return nullptr;
  if (session == nullptr) return h;
  auto* node = static_cast<ICONV_HANDLE_INFO*>(std::calloc(1, sizeof(ICONV_HANDLE_INFO)));
  if (node == nullptr) {
    ArcICONV_Term(h);
    return nullptr;
  }
  node->in = inCP;
  node->out = outCP;
  node->pHandle = h;
  node->pNext = session->pIconvHandleInfo;
  session->pIconvHandleInfo = node;
  return h;
}

void VekWebP_FreeIconvHandles(SESSION* session) {
  if (session == nullptr) return;
  ICONV_HANDLE_INFO* n = session->pIconvHandleInfo;
  while (n != nullptr) {
    ICONV_HANDLE_INFO* next = n->pNext;
    ArcICONV_Term(n->pHandle);
    std::free(n);
    n = next;
  }
  // With the list emptied, a second call does nothing and GetIconvHandle can start a new list.
  session->pIconvHandleInfo = nullptr;
}

// Converts one block of memory into a malloc'ed buffer that the caller releases with free(). On
// failure neither *ppOut nor *pOutSize is written, so callers must test the result first.
ArcIconvRC Util_Convert(SESSION* session, uint32_t inCP, uint32_t outCP, const void* pIn,
                        size_t InSize, char** ppOut, size_t* pOutSize) {
  if (ppOut == nullptr || pOutSize == nullptr) return ARCICONV_FAILED;
  ArcIconvHandle* h = GetIconvHandle(session, inCP, outCP);
  if (h == nullptr) return ARCICONV_FAILED;
  // Owns the handle only when no session list does; with a session it stays empty and closes
  // nothing.
  std::unique_ptr<ArcIconvHandle, HandleDeleter> own(session == nullptr ? h : nullptr);
  void* out = nullptr;
  size_t out_size = 0;
  ArcIconvRC rc = ARCICONV_OKAY;
  // Empty input skips the converter and still succeeds, with a size of 0 and a buffer that holds
  // just the zero byte.
  if (InSize != 0) rc = ArcICONV_ConvertAndAlloc(h, pIn, InSize, &out, &out_size);
  if (rc != ARCICONV_OKAY) return rc;
  // The callers read the result as a text: one zero byte follows it.
  auto* result = static_cast<char*>(std::malloc(out_size + 1));
  if (result == nullptr) {
    std::free(out);
    return ARCICONV_MEMORY;
  }
  if (out_size != 0) std::memcpy(result, out, out_size);
  result[out_size] = '\0';
  std::free(out);
  *ppOut = result;
  *pOutSize = out_size;
  return ARCICONV_OKAY;
}

// Reads, cuts, converts and writes block by block, so the buffer does not grow with the document.
// CutPoint picks the part to convert, and the rest moves to the front of the buffer to be
// completed by the next read. Returns 0 on success; a failure after the output was opened removes
// it.
int Util_ConvertFile(CONFIG* cfg, SESSION* session, uint32_t inCP, uint32_t outCP,
                     const char* in_file, const char* out_file) {
  if (pWWWIconvStartupHandle == nullptr) return 1;
  ArcIconvHandle* h = GetIconvHandle(session, inCP, outCP);
  if (h == nullptr) return 1;
  std::unique_ptr<ArcIconvHandle, HandleDeleter> own(session == nullptr ? h : nullptr);
  ArcFile* in = nullptr;
  ArcFile* out = nullptr;
  if (int rc = VekWebP_FileInit(cfg, &in, 1, 1, in_file, 0, 0); rc != 0) return rc;
  if (int rc = VekWebP_FileInit(cfg, &out, 0, 1, out_file, 0, 0); rc != 0) {
    VekWebP_FileTerm(cfg, in, 0);
    return rc;
  }
  std::vector<char> buf(kFileBuffer);
  size_t carried = 0;
  int result = 0;
  for (;;) {
    size_t got = 0;
    if (!in->done) {
      result = VekWebP_FileData(cfg, in, buf.data() + carried, buf.size() - carried, &got);
      if (result != 0) break;
    }
    const size_t have = carried + got;
    if (have == 0) break;
    const bool final = in->done != 0;
    size_t cut = CutPoint(h, inCP, buf.data(), have, final);
    // A block too small for one whole character when the buffer is full cannot grow:
    // convert it as it stands and let the converter report it.
    if (cut == 0 && have == buf.size()) cut = have;
    if (cut == 0 && final) cut = have;
    if (cut != 0) {
      void* conv = nullptr;
      size_t conv_size = 0;
      const ArcIconvRC rc = ArcICONV_ConvertAndAlloc(h, buf.data(), cut, &conv, &conv_size);
      if (rc != ARCICONV_OKAY) {
        if (Logging(cfg)) log_message(cfg, "iconv failed, rc = %d", static_cast<int>(rc));
        result = 1;
        break;
      }
      size_t written = conv_size;
      result = VekWebP_FileData(cfg, out, static_cast<char*>(conv), conv_size, &written);
      std::free(conv);
      if (result != 0) break;
    }
    carried = have - cut;
    // The two ranges may overlap, hence memmove: with 1000 bytes and a cut at 400, 600 bytes move
    // down by 400.
    if (carried != 0) std::memmove(buf.data(), buf.data() + cut, carried);
    if (final && carried == 0) break;
  }
  // The result of closing the output counts too, because a failed close can mean lost data.
  if (VekWebP_FileTerm(cfg, out, result != 0) != 0) result = 1;
  VekWebP_FileTerm(cfg, in, 0);
  return result;
}

// Opens one side of the pipeline. For input, off is where reading starts and len the most bytes to
// read, with 0 for no limit; for output, off is the number of leading bytes to drop. *hndl stays
// null on failure; on success VekWebP_FileTerm must release it.
int VekWebP_FileInit(CONFIG* cfg, ArcFile** hndl, int input, int /*binary*/, const char* name,
                     int64_t off, int64_t len) {
  if (hndl == nullptr) return 1;
  *hndl = nullptr;
  auto* f = static_cast<ArcFile*>(std::calloc(1, sizeof(ArcFile)));
  char* copy = name != nullptr ? strdup(name) : nullptr;
  if (f == nullptr || copy == nullptr) {
    if (Logging(cfg)) log_message(cfg, "memory allocation failure, %s", name ? name : "");
    std::free(f);
    std::free(copy);
    return 1;
  }
  // calloc left 0 here, which is a valid descriptor number; -1 keeps VekWebP_FileTerm from closing
  // it when the open fails.
  f->fd = -1;
  f->input = input != 0;
  f->name = copy;
  f->len = len;
  if (input) {
    f->fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (f->fd < 0) {
      if (Logging(cfg)) log_message(cfg, "file open failure, '%s'", name);
      VekWebP_FileTerm(cfg, f, 0);
      return 1;
    }
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
      if (Logging(cfg)) log_message(cfg, "file stat failure, '%s'", name);
      VekWebP_FileTerm(cfg, f, 0);
      return 1;
    }
    // A pipe cannot seek, so the offset is read and thrown away: 20000 bytes go in pieces of 8192,
    // 8192 and 3616 if the reads come back full. An end before the offset is a failure.
    if (S_ISFIFO(st.st_mode)) {
      char skip[kSkipPiece];
      int64_t left = off;
      while (left > 0) {
        const ssize_t n =
            ::read(f->fd, skip, static_cast<size_t>(std::min<int64_t>(left, kSkipPiece)));
        if (n <= 0) {
          if (Logging(cfg))
            log_message(cfg, "file seek failure, %lld, '%s'", static_cast<long long>(off), name);
          VekWebP_FileTerm(cfg, f, 0);
          return 1;
        }
        left -= n;
      }
    } else if (off != 0 && ::lseek(f->fd, off, SEEK_SET) < 0) {
      if (Logging(cfg))
        log_message(cfg, "file seek failure, %lld, '%s'", static_cast<long long>(off), name);
      VekWebP_FileTerm(cfg, f, 0);
      return 1;
    }
  } else {
    // A converted document is the requester's data: readable by the gateway's user only.
    f->fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f->fd < 0) {
      if (Logging(cfg)) log_message(cfg, "file creation failure, '%s'", name);
      f->input = 1;  // nothing was created: nothing to remove
      VekWebP_FileTerm(cfg, f, 0);
      return 1;
    }
    f->cur_off = off;
  }
  *hndl = f;
  return 0;
}

// Serves both directions, chosen by f->input. Reading fills the buffer unless the end, the limit
// or an error comes first, and reports the count in *buf_bytes; writing leaves *buf_bytes alone.
// f->rc is not cleared again, so one failure marks the file until VekWebP_FileTerm.
int VekWebP_FileData(CONFIG* cfg, ArcFile* f, char* buf, size_t buf_len, size_t* buf_bytes) {
  if (f == nullptr) return 1;
  if (f->input) {
    size_t got = 0;
    if (!f->done) {
      size_t want = buf_len;
      if (f->len != 0 && static_cast<int64_t>(want) > f->len) want = static_cast<size_t>(f->len);
      while (got < want) {
        const ssize_t n = ::read(f->fd, buf + got, want - got);
        if (n < 0) {
          if (errno == EINTR) continue;
          f->rc = 1;
          if (Logging(cfg))
            log_message(cfg, "file read failure, %lld, %zu, '%s'",
                        static_cast<long long>(f->cur_off), want, f->name);
          break;
        }
        if (n == 0) {
          f->done = 1;
          break;
        }
        got += static_cast<size_t>(n);
      }
      if (f->len != 0 && f->rc == 0) {
        f->len -= static_cast<int64_t>(got);
        // Must be set at once, since a remaining length of 0 would mean no limit to the next call.
        // With len 100 and a 64-byte buffer, the calls deliver 64 and 36 bytes, then nothing.
        if (f->len == 0) f->done = 1;
        if (got < want) f->done = 1;
      }
      f->cur_off += static_cast<int64_t>(got);
    }
    if (buf_bytes != nullptr) *buf_bytes = got;
    return f->rc;
  }
  size_t skip = 0;
  if (f->cur_off > 0) {
    // For output, cur_off counts the bytes still to be dropped. With 100 to drop and blocks of 64,
    // the first block vanishes whole and the second loses 36 and writes 28.
    skip = static_cast<size_t>(std::min<int64_t>(f->cur_off, static_cast<int64_t>(buf_len)));
    f->cur_off -= static_cast<int64_t>(skip);
  }
  size_t count = buf_len - skip;
  if (f->len != 0) {
    if (static_cast<int64_t>(count) > f->len) count = static_cast<size_t>(f->len);
    f->len -= static_cast<int64_t>(count);
  }
  if (count != 0 && VekWebP_WriteFile(buf + skip, count, f->fd) != 0) {
    f->rc = 1;
    if (Logging(cfg)) log_message(cfg, "file write failure, '%s'", f->name);
  }
  return f->rc;
}

// Closes and frees the file object, so the pointer is dead afterwards. Only output files are
// unlinked: after a write or close error, or on request. The result reports just the close, not
// earlier write errors.
int VekWebP_FileTerm(CONFIG* cfg, ArcFile* f, int remove) {
  if (f == nullptr) return 0;
  int rc = 0;
  if (f->fd >= 0 && ::close(f->fd) != 0) {
    if (Logging(cfg)) log_message(cfg, "File close failure, '%s'", f->name);
    rc = 1;
  }
  if (!f->input && (f->rc != 0 || rc != 0 || remove) && f->name != nullptr) ::unlink(f->name);
  std::free(f->name);
  std::free(f);
  return rc;
}

// Succeeds only if exactly doc_len bytes arrive; an earlier end of file is a failure, with doc
// partly filled.
int VekWebP_ReadFile(int in_fd, char* doc, size_t doc_len) {
  size_t got = 0;
  while (got < doc_len) {
    const ssize_t n = ::read(in_fd, doc + got, doc_len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    got += static_cast<size_t>(n);
  }
  return 0;
}

int VekWebP_WriteFile(const char* doc, size_t doc_len, int out_fd) {
  size_t done = 0;
  while (done < doc_len) {
    const ssize_t n = ::write(out_fd, doc + done, doc_len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Counts bytes, not characters: a lead byte and its second byte add 2. A lead byte directly before
// the terminating zero adds 1, so the walk cannot step past the end.
size_t Util_DBCSstrlen(const char* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != '\0')
    n += (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1] != '\0') ? 2 : 1;
  return n;
}
