// The password hash as the OS layer offers it: a fresh work area per call, so callers in
// any thread get the crypt(3) result without sharing state.
#include <cstring>

#include "arcos.h"
#include "vekcrypt.h"

char* ArcOS_crypt(const char* passwd, const char* salt, char* result) {
  VEK_CRYPTD work{};
  const char* hash = vek_crypt(passwd, salt, &work);
  if (hash == nullptr) {
    result[0] = '\0';
    return result;
  }
  // The hash fills 13 characters and the terminator; iobuf's padding is zero.
  std::memcpy(result, work.iobuf, sizeof work.iobuf);
  // The key schedule is the password in another form: leave none of it behind.
  explicit_bzero(&work, sizeof work);
  return result;
}
