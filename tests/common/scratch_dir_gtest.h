// The scratch directory of scratch_dir.h for GoogleTest programs: a directory that cannot
// be made, or a file that cannot be written, fails the running test (and its paths stay
// empty, so nothing is written elsewhere instead).
#ifndef VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_
#define VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "scratch_dir.h"

namespace vektest {

class TestScratchDir : public ScratchDir {
 public:
  explicit TestScratchDir(std::string_view prefix = "vek_") : ScratchDir(prefix) {
    if (!ok()) ADD_FAILURE() << failure();
  }
  // ScratchDir::Write that fails the running test when the file cannot be written. The
  // result may be dropped: the failure is reported either way.
  bool Write(std::string_view name, std::string_view data) const {
    const bool written = ScratchDir::Write(name, data);
    if (!written) ADD_FAILURE() << "cannot write " << (ok() ? File(name) : std::string(name));
    return written;
  }
};

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_
