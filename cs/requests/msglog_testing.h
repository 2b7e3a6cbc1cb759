// Test seam of the message router: the device its fallback line goes to ("/dev/console"
// unless a test names another file). Tests only.
#ifndef VEK_CS_REQUESTS_MSGLOG_TESTING_H_
#define VEK_CS_REQUESTS_MSGLOG_TESTING_H_

#include <string>

namespace vek::requests::testing {

// An empty path restores "/dev/console".
void SetConsoleDevice(const std::string& path);

}  // namespace vek::requests::testing

#endif  // VEK_CS_REQUESTS_MSGLOG_TESTING_H_
