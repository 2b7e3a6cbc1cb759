// The converter dispatcher: chooses the module for a pair of code-set names and passes the
// conversion and close calls to the instance's own entry points.

#include <cerrno>

#include "xqiconv.h"

namespace {

bool IsUcs2(const char* name) {
  return xq_stricmp(name, "UCS-2") == 0 || xq_stricmp(name, "UCS2") == 0;
}
bool IsUtf8(const char* name) {
  return xq_stricmp(name, "UTF-8") == 0 || xq_stricmp(name, "UTF8") == 0;
}
bool Usable(xqiconv_t cd) { return cd != nullptr && cd != xqiconv_failed(); }

}  // namespace

xqiconv_t xqiconv_open(XQIconvStartupPri* pri, const char* tgt_codepg, const char* src_codepg,
                       int mode) {
  if (tgt_codepg == nullptr || src_codepg == nullptr) {
    errno = EINVAL;
    return xqiconv_failed();
  }
  bool utf8 = false;
  const char* source = src_codepg;
  const char* target = tgt_codepg;
  // UCS-2 is the empty name to the modules.
  if (IsUcs2(source)) {
    source = "";
  } else if (IsUtf8(source)) {
    utf8 = true;
  }
  if (IsUcs2(target)) {
    target = "";
  } else if (IsUtf8(target)) {
    utf8 = true;
  }
  _LC_core_xqiconv_t* core;
  if (*source != '\0' && *target != '\0') {
    core = VekICONV___uniucs_instantiate();
  } else if (utf8) {
    core = VekICONV_utf8_instantiate();
  } else {
    core = VekICONV_instantiate();
  }
  return core->init(pri, core, target, source, mode & 0xFF);
}

size_t xqiconv(xqiconv_t cd, const char** inbuf, size_t* inbytesleft, char** outbuf,
               size_t* outbytesleft) {
  if (!Usable(cd)) {
    errno = EBADF;
    return kXqiconvError;
  }
  const int saved = errno;
  const size_t rc = cd->exec(cd, inbuf, inbytesleft, outbuf, outbytesleft);
  errno = rc == kXqiconvError ? cd->xqiconv_errno : saved;
  return rc;
}

int xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd) {
  if (!Usable(cd)) {
    errno = EBADF;
    return -1;
  }
  return cd->close(pri, cd);
}
