// The scratch directory of scratch_dir.h for GoogleTest programs: a directory that cannot
// be made fails the running test (and its paths stay empty, so nothing is written
// elsewhere instead).
#ifndef VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_
#define VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_

#include <gtest/gtest.h>

#include <string_view>

#include "scratch_dir.h"

namespace vektest {

class TestScratchDir : public ScratchDir {
 public:
  explicit TestScratchDir(std::string_view prefix = "vek_") : ScratchDir(prefix) {
    if (!ok()) ADD_FAILURE() << failure();
  }
};

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_SCRATCH_DIR_GTEST_H_
