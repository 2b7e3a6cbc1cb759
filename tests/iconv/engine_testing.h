// Helpers of the code-page engine tests: scratch locale directories, an engine started on
// one, byte and unit buffers.
#ifndef VEK_TESTS_ICONV_ENGINE_TESTING_H_
#define VEK_TESTS_ICONV_ENGINE_TESTING_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "scratch_dir_gtest.h"
#include "vekiconv.h"

namespace vek::iconv::testing {

using Bytes = std::vector<uint8_t>;

// A scratch directory, removed with everything in it when the object goes; Write(name,
// text) lays a file (and its sub-directories) in it.
using TempDir = vektest::TestScratchDir;

using ::ScopedEnv;

// An engine started on a locale directory, shut down with the object.
class Engine {
 public:
  explicit Engine(const char* locpath) { rc_ = ArcICONV_Startup(&hndl_, locpath); }
  explicit Engine(const std::string& locpath) : Engine(locpath.c_str()) {}
  ~Engine() { ArcICONV_Shutdown(hndl_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ArcIconvRC rc() const { return rc_; }
  ArcIconvStartupHandle get() const { return hndl_; }

 private:
  ArcIconvStartupHandle hndl_ = nullptr;
  ArcIconvRC rc_ = ARCICONV_FAILED;
};

// A handle closed with the object.
class Handle {
 public:
  Handle(ArcIconvStartupHandle s, ArcIconvCP in, ArcIconvCP out, int mode = 'N') {
    rc_ = ArcICONV_InitWithParms(s, in, out, mode, &h_);
  }
  ~Handle() { ArcICONV_Term(h_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  ArcIconvRC rc() const { return rc_; }
  ArcIconvHandle* get() const { return h_; }

 private:
  ArcIconvHandle* h_ = nullptr;
  ArcIconvRC rc_ = ARCICONV_FAILED;
};

// Result of a conversion: the code and the bytes written.
struct Converted {
  ArcIconvRC rc;
  Bytes out;
};

// Converts `in` into a buffer of `capacity` bytes.
inline Converted Convert(ArcIconvHandle* h, const Bytes& in, size_t capacity) {
  Bytes out(capacity + 1);  // never a null pointer, even for no capacity
  size_t size = capacity;
  ArcIconvRC rc = ArcICONV_Convert(h, in.data(), in.size(), out.data(), &size);
  out.resize(std::min(size, capacity));
  return {rc, out};
}

// Converts `in` into a buffer ArcICONV_ConvertAndAlloc allocates.
inline Converted ConvertAlloc(ArcIconvHandle* h, const Bytes& in) {
  void* out = nullptr;
  size_t size = 0;
  ArcIconvRC rc = ArcICONV_ConvertAndAlloc(h, in.data(), in.size(), &out, &size);
  Converted c{rc, {}};
  if (rc == ARCICONV_OKAY)
    c.out.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  std::free(out);
  return c;
}

// UCS-2 units as bytes in the machine's order.
inline Bytes Ucs2(const std::u16string& s) {
  Bytes b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace vek::iconv::testing

#endif  // VEK_TESTS_ICONV_ENGINE_TESTING_H_
