// The tests' seam of the report-distribution checks: a stand-in for an installed report
// distribution's removal of a deleted user or group, so that the deletes' order of work and
// their handling of its code can be seen. Nothing in the libraries calls it.
#ifndef VEK_CS_RD_RD_TESTING_H_
#define VEK_CS_RD_RD_TESTING_H_

#include <functional>

#include "arcrecs.h"

namespace vek::rd::testing {

// ArcCS_RDRefConst_UserDeleteOrGroupDelete answers what `hook` answers from now on; an empty
// hook restores its own work. Thread-safe.
void SetUserGroupRemoval(std::function<ArcCS(ArcServer*, ArcId)> hook);

}  // namespace vek::rd::testing

#endif  // VEK_CS_RD_RD_TESTING_H_
