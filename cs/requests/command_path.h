// Where the request layer finds the installation's programs and exit libraries: the path
// VekXQ_GetCommandPath gives, unless a test has named another file for the command. The
// setter is the tests' seam (the installation's own directory is shared by every test run
// on the machine); nothing in the libraries calls it.
#ifndef VEK_CS_REQUESTS_COMMAND_PATH_H_
#define VEK_CS_REQUESTS_COMMAND_PATH_H_

#include <cstdint>
#include <string>

namespace vek::requests {

// As VekXQ_GetCommandPath: the terminated path in `path` (`len` bytes) and its length, 0
// and an empty buffer when it does not fit or the command has no path. Thread-safe.
int32_t CommandPath(int cmd, char* path, int32_t len);

namespace testing {

// Names `path` for command `cmd` (a VekXQCommand); an empty path restores the
// installation's. Thread-safe.
void SetCommandPath(int cmd, const std::string& path);

}  // namespace testing
}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_COMMAND_PATH_H_
