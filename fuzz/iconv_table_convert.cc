// Fuzz target: arbitrary bytes converted through a table of each class (single-byte,
// double-byte, multi-byte, stateful EBCDIC in its modes), the UTF-8 module and the
// universal module. The first input byte picks the converter, the second the output room
// per call; the rest is the text. Besides the sanitizers' checks: every stop is one of the
// documented errors, and converting in pieces with small output gives exactly what one
// call with ample output gives (the same bytes, or the same error at the same place).

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xqiconv.h"

namespace {

struct Case {
  const char* to;
  const char* from;
  int mode;
};

constexpr Case kCases[] = {
    {"UCS-2", "ZEL-850", 'N'},
    {"ZEL-850", "UCS-2", 'N'},
    {"ZEL-932@sub=none", "UCS-2", 'N'},
    {"UCS-2", "ZEL-932", 'N'},
    {"ZEL-954", "UCS-2", 'N'},
    {"UCS-2", "ZEL-954", 'N'},
    {"UCS-2", "ZEL-939", '3'},
    {"ZEL-939", "UCS-2", 'N'},
    {"UCS-2", "ZEL-939", '1'},
    {"UTF-8", "UCS-2", 'N'},
    {"UCS-2", "UTF-8", 'N'},
    {"ZEL-939", "UTF-8", 'N'},
    {"UTF-8", "ZEL-939", 'N'},
    {"ZEL-1047", "ZEL-850", 'N'},
    {"UCS-2", "ZEL-964", 'N'},
    {"ZEL-964@sub=none", "UCS-2", 'N'},
    {"UTF-8", "ZEL-939", '3'},
    {"UTF-8", "ZEL-939", '1'},
};
constexpr size_t kNumCases = sizeof kCases / sizeof kCases[0];

struct Result {
  std::vector<uint8_t> out;
  int err = 0;         // 0 when the whole text converted
  size_t stopped = 0;  // input consumed when it stopped
};

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Documented(int err) { return err == E2BIG || err == EINVAL || err == EILSEQ; }

// One whole text, giving each call `room` bytes of output (more when a single character
// needs it).
Result Convert(xqiconv_t cd, const uint8_t* data, size_t size, size_t room) {
  Result r;
  Check(xqiconv(cd, nullptr, nullptr, nullptr, nullptr) == 0);
  const char* in = reinterpret_cast<const char*>(data);
  size_t left = size;
  size_t cap = room;
  std::vector<uint8_t> buf;
  while (left > 0) {
    buf.assign(cap, 0);
    char* out = reinterpret_cast<char*>(buf.data());
    size_t out_left = cap;
    const size_t before = left;
    const size_t rc = xqiconv(cd, &in, &left, &out, &out_left);
    const int err = errno;
    r.out.insert(r.out.end(), buf.begin(),
                 buf.begin() + static_cast<std::ptrdiff_t>(cap - out_left));
    if (rc != kXqiconvError) {
      Check(left == 0);
      break;
    }
    Check(Documented(err));
    if (err != E2BIG) {
      r.err = err;
      break;
    }
    // Output without input consumed would be written again by the next call.
    Check(left != before || out_left == cap);
    const bool stuck = left == before;
    cap = stuck ? cap * 2 : room;
    Check(cap <= 64);  // no character needs more than a few bytes
  }
  r.stopped = size - left;
  if (r.err == 0) {
    uint8_t tail[4];
    char* out = reinterpret_cast<char*>(tail);
    size_t out_left = sizeof tail;
    Check(xqiconv(cd, nullptr, nullptr, &out, &out_left) == 0);
    r.out.insert(r.out.end(), tail, tail + (sizeof tail - out_left));
  }
  return r;
}

struct Converters {
  Converters() {
    const char* dir = std::getenv("XQLOCPATH");
    std::strncpy(pri.locale_dir, dir != nullptr ? dir : VEK_BUILD_LOCALE_DIR,
                 sizeof pri.locale_dir - 1);
    for (size_t i = 0; i < kNumCases; ++i) {
      cd[i] = xqiconv_open(&pri, kCases[i].to, kCases[i].from, kCases[i].mode);
      Check(cd[i] != xqiconv_failed());
    }
  }
  XQIconvStartupPri pri;
  xqiconv_t cd[kNumCases];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Converters* converters = new Converters;
  if (size < 2 || size > 4096) return 0;
  xqiconv_t cd = converters->cd[data[0] % kNumCases];
  const size_t room = 1 + data[1] % 16;
  const Result whole = Convert(cd, data + 2, size - 2, (size - 2) * 4 + 16);
  const Result pieces = Convert(cd, data + 2, size - 2, room);
  Check(whole.err == pieces.err);
  Check(whole.stopped == pieces.stopped);
  Check(whole.out == pieces.out);
  return 0;
}
