// The tests' preview exit: writes a new file beside the one it is given (its name with
// ".prev"), holding "PREVIEW[", the given file's contents and "]", and hands back that name.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "vekcsxit.h"

extern "C" int32_t PREPEXIT(VekCSXitPrepExit* prep) {
  std::ifstream in(prep->pInFileName, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::string out = std::string(prep->pInFileName) + ".prev";
  std::ofstream(out, std::ios::binary) << "PREVIEW[" << data << "]";
  std::snprintf(prep->OutFileName, sizeof prep->OutFileName, "%s", out.c_str());
  return 0;
}
