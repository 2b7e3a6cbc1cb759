// The tests' preview exit: writes a new file beside the one it is given (its name with
// ".prev"), holding "PREVIEW[", the given file's contents and "]", and hands back that name.
// Called without a file (the server's own preview exit is on), it only notes the call in the
// file VEK_TEST_PREP_RECORD names. VEK_TEST_PREP_STATUS, when set, is its answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "vekcsxit.h"

extern "C" int32_t PREPEXIT(VekCSXitPrepExit* prep) {
  const char* status = std::getenv("VEK_TEST_PREP_STATUS");
  const int32_t answer = status != nullptr ? static_cast<int32_t>(std::atoi(status)) : 0;
  if (prep->pInFileName == nullptr || prep->pInFileName[0] == '\0') {
    if (const char* record = std::getenv("VEK_TEST_PREP_RECORD"); record != nullptr) {
      std::ofstream(record, std::ios::binary | std::ios::app)
          << "in=" << (prep->pInFileName != nullptr ? prep->pInFileName : "(null)")
          << "\nout=" << prep->OutFileName << "\n";
    }
    return answer;
  }
  std::ifstream in(prep->pInFileName, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::string out = std::string(prep->pInFileName) + ".prev";
  std::ofstream(out, std::ios::binary) << "PREVIEW[" << data << "]";
  std::snprintf(prep->OutFileName, sizeof prep->OutFileName, "%s", out.c_str());
  return answer;
}
