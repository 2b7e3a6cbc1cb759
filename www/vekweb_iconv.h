// Gateway text conversion: every conversion of the gateway between code pages goes through
// the code-page engine that the entries start (pWWWIconvStartupHandle), with the converters
// of one request kept in its SESSION's cache. Beside it the file pipeline that converts a
// whole document file block by block.
#ifndef VEK_WWW_VEKWEB_ICONV_H_
#define VEK_WWW_VEKWEB_ICONV_H_

#include <cstddef>
#include <cstdint>

#include "vekiconv.h"

struct CONFIG;
struct SESSION;

// The gateway's code-page engine, started and shut down by the entries; null while none is
// running. Shared by all threads.
extern ArcIconvStartupHandle pWWWIconvStartupHandle;

// A file of the pipeline.
struct ArcFile {
  int done;   // end of input reached
  int fd;     // -1 when none
  int input;  // 1 read, 0 written
  int rc;     // 1 after an error
  char* name;
  int64_t cur_off;  // input: bytes read so far; output: bytes still to be skipped
  int64_t len;      // bytes still allowed; 0 means no limit
};

// The session's converter for the pair (made and cached on first use), or null when none
// can be made. With a null session the caller owns the converter and ends it.
ArcIconvHandle* GetIconvHandle(SESSION* session, uint32_t inCP, uint32_t outCP);

// Ends every converter of the session's cache and frees the list.
void VekWebP_FreeIconvHandles(SESSION* session);

// Converts `InSize` bytes into a new heap buffer (`*ppOut`, freed by the caller with free;
// it holds one zero byte beyond `*pOutSize`). ARCICONV_FAILED when the engine is not running
// or no converter could be made. `session` may be null.
ArcIconvRC Util_Convert(SESSION* session, uint32_t inCP, uint32_t outCP, const void* pIn,
                        size_t InSize, char** ppOut, size_t* pOutSize);

// Converts the whole file `in_file` into the new file `out_file` (mode 0600), cutting the
// blocks only between characters. 0 on success, non-zero otherwise.
int Util_ConvertFile(CONFIG* cfg, SESSION* session, uint32_t inCP, uint32_t outCP,
                     const char* in_file, const char* out_file);

// Opens a pipeline file: for input read-only and positioned at `off`; for output created or
// truncated with mode 0600, the first `off` bytes handed in skipped. `len` 0: no limit.
// 0, or 1 after a logged failure (`*hndl` is then null).
int VekWebP_FileInit(CONFIG* cfg, ArcFile** hndl, int input, int binary, const char* name,
                     int64_t off, int64_t len);
// Reads into or writes from `buf`; `*buf_bytes` is the count read (input) or handed in
// (output). Returns the file's rc.
int VekWebP_FileData(CONFIG* cfg, ArcFile* hndl, char* buf, size_t buf_len, size_t* buf_bytes);
// Closes and frees the file; an output file is removed after an error or with `remove`.
// 0, or 1 when closing failed.
int VekWebP_FileTerm(CONFIG* cfg, ArcFile* hndl, int remove);

// 0 when exactly `doc_len` bytes were read, 1 at end of file or error.
int VekWebP_ReadFile(int in_fd, char* doc, size_t doc_len);
// 0 when all bytes were written, 1 on error.
int VekWebP_WriteFile(const char* doc, size_t doc_len, int out_fd);

// The byte length of a text measured character by character.
size_t Util_DBCSstrlen(const char* text);

#endif  // VEK_WWW_VEKWEB_ICONV_H_
