// The universal module: converts between two code sets neither of which is UCS-2 by
// chaining two modules through a UCS-2 buffer (source to UCS-2, then UCS-2 to target).
//
// When the second step stops early (output full, or a character the target lacks), the
// first step is run again from the start of the call with its output limited to exactly
// the UCS-2 the second step took. That leaves the input just after the last character whose
// converted form was fully written, so a later call with the rest of the input never
// produces a character twice. The first step's shift state is put back before that re-run,
// since the first run moved it past characters that were not written. Should the re-run
// stop short of what the second step took (one input character giving two units, of which
// the second step wrote one), the second step is run again over what the re-run kept.
//
// From UTF-8 into a single-byte table the two steps are one pass instead: each character is
// read and looked up in the table at once, with the same result, counts and stops as the
// chain (the commonest conversion of text from a browser, so it skips the buffer).

#include <cerrno>
#include <new>
#include <vector>

#include "ucs_module.h"
#include "uctable.h"
#include "xqiconv.h"

namespace {

struct _LC_UnivUCSConv_xqiconv_rec {
  _LC_core_xqiconv_t core;  // first, so the instance is its own xqiconv_t
  xqiconv_t cd_from_ucs;    // UCS-2 to target
  xqiconv_t cd_to_ucs;      // source to UCS-2
  // The intermediate UCS-2 buffer (ucs_buf_top and ucs_buf_size are its storage).
  std::vector<char> ucs_buf;
  size_t ucs_left;  // UCS-2 bytes of the current call not yet passed on; 0 between calls
  // The table handle of the second step when the first is the UTF-8 module and the second
  // a single-byte table taking UCS-2 in the machine's order: converted in one pass.
  _uc_ch_t* utf8_to_sbcs = nullptr;
};

_LC_UnivUCSConv_xqiconv_rec* AsUniversal(xqiconv_t cd) {
  return reinterpret_cast<_LC_UnivUCSConv_xqiconv_rec*>(cd);
}

xqiconv_t uniucs_init(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                      const char* f_name, int mode);
size_t uniucs_xqiconv_exec(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                           size_t* out_left);
int uniucs_xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd);

_LC_core_xqiconv_t g_uniucs_core = {{0x0002, 0x05B1, 0x00010000, sizeof(_LC_core_xqiconv_t)},
                                    uniucs_init,
                                    uniucs_xqiconv_exec,
                                    uniucs_xqiconv_close,
                                    0,
                                    nullptr,
                                    nullptr};

xqiconv_t uniucs_init(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                      const char* f_name, int mode) {
  auto* inst = new (std::nothrow) _LC_UnivUCSConv_xqiconv_rec{};
  if (inst == nullptr) {
    errno = ENOMEM;
    return xqiconv_failed();
  }
  inst->cd_to_ucs = xqiconv_open(pri, "UCS-2", f_name, mode);
  if (inst->cd_to_ucs == xqiconv_failed()) {
    const int err = errno;
    delete inst;
    errno = err;
    return xqiconv_failed();
  }
  inst->cd_from_ucs = xqiconv_open(pri, t_name, "UCS-2", mode);
  if (inst->cd_from_ucs == xqiconv_failed()) {
    const int err = errno;
    xqiconv_close(pri, inst->cd_to_ucs);
    delete inst;
    errno = err;
    return xqiconv_failed();
  }
  inst->core = *core;
  inst->core.xqiconv_errno = 0;
  inst->ucs_left = 0;
  if (inst->cd_to_ucs->init == VekICONV_utf8_instantiate()->init &&
      inst->cd_from_ucs->init == VekICONV_instantiate()->init) {
    _LC_ucs_xqiconv_t* table = AsUcsInstance(inst->cd_from_ucs);
    _uc_ch_t* ch = table->object.ch;
    if (ch != nullptr && ch->uconv_class == vek::iconv::kClassSbcs &&
        table->endian.source == kEndianMachine)
      inst->utf8_to_sbcs = ch;
  }
  return &inst->core;
}

// A step's shift state, and putting it back (nothing for a step without one).
int StateOf(xqiconv_t step) { return step->get_state != nullptr ? step->get_state(step) : 0; }
void SetStateOf(xqiconv_t step, int state) {
  if (step->set_state != nullptr) step->set_state(step, state);
}

size_t Fail(xqiconv_t cd, int err) {
  cd->xqiconv_errno = err;
  errno = err;
  return kXqiconvError;
}

size_t uniucs_xqiconv_exec(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                           size_t* out_left) {
  _LC_UnivUCSConv_xqiconv_rec* u = AsUniversal(cd);
  if (u->cd_to_ucs == nullptr || u->cd_from_ucs == nullptr) return Fail(cd, EBADF);
  if (in_buf == nullptr || *in_buf == nullptr) {
    // The start or end of a whole text: both steps return to their initial state; the
    // second may write the closing shift-in into the output.
    xqiconv(u->cd_to_ucs, nullptr, nullptr, nullptr, nullptr);
    if (xqiconv(u->cd_from_ucs, nullptr, nullptr, out_buf, out_left) == kXqiconvError)
      return Fail(cd, errno);
    return 0;
  }
  if (in_left == nullptr || out_buf == nullptr || out_left == nullptr) return Fail(cd, EBADF);
  if (u->utf8_to_sbcs != nullptr) {
    size_t consumed = *in_left, written = *out_left, subs = 0;
    const int rc = UCCUTF8ToSbcs(u->utf8_to_sbcs, reinterpret_cast<const uint8_t*>(*in_buf),
                                 &consumed, reinterpret_cast<uint8_t*>(*out_buf), &written, &subs);
    *in_buf += consumed;
    *in_left -= consumed;
    *out_buf += written;
    *out_left -= written;
    if (rc != kUccOk) return Fail(cd, UccErrno(rc));
    return subs;
  }
  // Any input byte gives at most two UCS-2 units (a shift-in shown as two spaces).
  const size_t need = *in_left * 4 + 4;
  if (u->ucs_buf.size() < need) {
    try {
      u->ucs_buf.resize(need);
    } catch (const std::bad_alloc&) {
      return Fail(cd, ENOMEM);
    }
  }
  const char* const start = *in_buf;
  const size_t start_left = *in_left;
  char* const out_start = *out_buf;
  const size_t out_start_left = *out_left;
  const int to_state = StateOf(u->cd_to_ucs);
  const int from_state = StateOf(u->cd_from_ucs);

  // Step 1: the whole input into the buffer. A stop there still passes on what came
  // before it.
  char* ucs_out = u->ucs_buf.data();
  size_t ucs_room = u->ucs_buf.size();
  size_t subs1 = xqiconv(u->cd_to_ucs, in_buf, in_left, &ucs_out, &ucs_room);
  const int err1 = subs1 == kXqiconvError ? errno : 0;
  if (subs1 == kXqiconvError) subs1 = 0;

  // Step 2: the UCS-2 produced into the output.
  const char* pending = u->ucs_buf.data();
  u->ucs_left = static_cast<size_t>(ucs_out - u->ucs_buf.data());
  const size_t produced = u->ucs_left;
  size_t subs2 = xqiconv(u->cd_from_ucs, &pending, &u->ucs_left, out_buf, out_left);
  if (subs2 == kXqiconvError) {
    const int err2 = errno;
    // Re-run step 1 from the start of the call, stopping where step 2 stopped.
    const size_t taken = produced - u->ucs_left;
    SetStateOf(u->cd_to_ucs, to_state);
    *in_buf = start;
    *in_left = start_left;
    ucs_out = u->ucs_buf.data();
    ucs_room = taken;
    // With nothing taken the input stays where the call found it.
    if (taken > 0) xqiconv(u->cd_to_ucs, in_buf, in_left, &ucs_out, &ucs_room);
    const size_t kept = static_cast<size_t>(ucs_out - u->ucs_buf.data());
    if (kept < taken) {
      // Step 2 had written part of the units of one input character (the two spaces of a
      // shift-in), which step 1 now leaves unread. Write again only what the consumed
      // input accounts for, so the next call does not repeat that part.
      SetStateOf(u->cd_from_ucs, from_state);
      *out_buf = out_start;
      *out_left = out_start_left;
      pending = u->ucs_buf.data();
      size_t again = kept;
      if (kept > 0) xqiconv(u->cd_from_ucs, &pending, &again, out_buf, out_left);
    }
    u->ucs_left = 0;
    return Fail(cd, err2);
  }
  u->ucs_left = 0;
  if (err1 != 0) return Fail(cd, err1);
  return subs1 + subs2;
}

int uniucs_xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd) {
  _LC_UnivUCSConv_xqiconv_rec* u = AsUniversal(cd);
  if (u->cd_to_ucs == nullptr || u->cd_from_ucs == nullptr) {
    errno = EBADF;
    return -1;
  }
  const int rc1 = xqiconv_close(pri, u->cd_to_ucs);
  const int rc2 = xqiconv_close(pri, u->cd_from_ucs);
  delete u;
  return rc1 == -1 || rc2 == -1 ? -1 : 0;
}

}  // namespace

_LC_core_xqiconv_t* VekICONV___uniucs_instantiate() { return &g_uniucs_core; }
