// Fuzz target: arbitrary bytes as a conversion table file. The loader must refuse every
// file that is not sound; a file it accepts is then used both ways, and no conversion
// through it may read outside the table (the sanitizers watch). The cache must be empty
// again after the converters close.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arcos_scoped.h"
#include "scratch_dir.h"
#include "xqiconv.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A locale directory of the target's own (removed when the run ends) whose uconvtab/
// holds the input as the table "T".
struct Scratch {
  Scratch() {
    Check(dir.ok());
    Check(mkdir(dir.File("uconvtab").c_str(), 0700) == 0);
    std::snprintf(pri.locale_dir, sizeof pri.locale_dir, "%s", dir.path().c_str());
  }
  vektest::ScratchDir dir{"fuzz_iconv_table_"};
  XQIconvStartupPri pri;
};

void Drive(xqiconv_t cd, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() * 4 + 16);
  Check(xqiconv(cd, nullptr, nullptr, nullptr, nullptr) == 0);
  const char* ip = reinterpret_cast<const char*>(in.data());
  size_t il = in.size();
  char* op = reinterpret_cast<char*>(out.data());
  size_t ol = out.size();
  xqiconv(cd, &ip, &il, &op, &ol);
  xqiconv(cd, nullptr, nullptr, &op, &ol);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  Scratch* s = &scratch;
  const std::string path = s->dir.File("uconvtab/T");
  {
    const vek::os::UniqueFile f(std::fopen(path.c_str(), "wb"));
    Check(f != nullptr);
    Check(std::fwrite(data, 1, size, f.get()) == size);
  }

  // Every byte and byte pair, and every unit of a few rows, through the table.
  std::vector<uint8_t> bytes;
  for (unsigned b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<uint8_t>(b));
    bytes.push_back(static_cast<uint8_t>(b));
    bytes.push_back(static_cast<uint8_t>(0x81 ^ b));
  }
  std::vector<uint8_t> units;
  for (unsigned hi : {0x00u, 0x4Eu, 0xFFu, size > 40 ? data[40] : 0x30u}) {
    for (unsigned lo = 0; lo < 256; ++lo) {
      const uint16_t u = static_cast<uint16_t>(hi << 8 | lo);
      units.push_back(static_cast<uint8_t>(u));  // the machine's order on the fuzzing hosts
      units.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  for (const char* mode : {"N", "1", "3"}) {
    xqiconv_t to = xqiconv_open(&s->pri, "UCS-2", "T", mode[0]);
    if (to == xqiconv_failed()) {
      Check(s->pri._uc_table_anchor == nullptr);
      return 0;
    }
    Drive(to, bytes);
    Check(xqiconv_close(&s->pri, to) == 0);
  }
  for (const char* target : {"T@sub=yes", "T@sub=none,map=irv"}) {
    xqiconv_t from = xqiconv_open(&s->pri, target, "UCS-2", 'N');
    if (from == xqiconv_failed()) continue;
    Drive(from, units);
    Check(xqiconv_close(&s->pri, from) == 0);
  }
  Check(s->pri._uc_table_anchor == nullptr);
  return 0;
}
