// Character helpers.
#include <cstring>

#include "arcutil.h"

// Edits text byte by byte: trailing blanks are cut in place, and a character's successor wraps
// from 255 to 0.
char* ArcUTIL_StripTrailingSpaces(char* s) {
  if (s == nullptr) return s;
  const size_t length = std::strlen(s);
  size_t n = length;
  while (n > 0 && s[n - 1] == ' ') --n;
  if (n != length) s[n] = '\0';
  return s;
}

char ArcUTIL_GetNextChar(char c) {
  return static_cast<char>(static_cast<unsigned char>(static_cast<unsigned char>(c) + 1));
}
