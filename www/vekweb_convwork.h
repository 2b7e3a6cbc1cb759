// What the outside-converter roads of the gateway share: the lookup of a converter setting
// in the converter's own ini file, the rotation value of the open document, and the private
// work directory in which every file of one conversion lives.
#ifndef VEK_WWW_VEKWEB_CONVWORK_H_
#define VEK_WWW_VEKWEB_CONVWORK_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "arcos.h"
#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// The value of `key` in the converter configuration file `ini_file`: first in the section
// "<application group>-<application>" of the hit, with "z" as default; a value found there
// that begins with 'z' counts as absent, and the key is then read from the section
// "default" with `def`. At most `max_len` characters. Thread-safe.
std::string Util_GetConverterValue(const char* ini_file, CsvHit* hit, const char* key,
                                   const char* def, size_t max_len = 4095);

// The converter's rotation value for the session's open document: rotation letter '1' 180,
// '2' 90, '9' 270, anything else (or no document) 0.
int Util_ConverterRotation(const SESSION* session);

namespace vek::www {

// A directory of its own (mode 0700, made with mkdtemp in `parent`) for the files of one
// conversion: the gateway's files are created in it exclusively with mode 0600, and the
// converter writes its output next to them. Everything in it is removed with it when the
// object goes, on every road, unless Keep() was called.
class ConversionDir {
 public:
  ConversionDir(const char* parent, std::string_view prefix);
  ~ConversionDir();
  ConversionDir(const ConversionDir&) = delete;
  ConversionDir& operator=(const ConversionDir&) = delete;

  [[nodiscard]] bool ok() const { return !path_.empty(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  // A unique name in the directory starting with (at most five characters of) `prefix`;
  // empty when none could be made. The file is not created.
  [[nodiscard]] std::string NewName(const char* prefix) const;
  // Leaves the directory and its files in place (a setting asked to keep them).
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

enum class WriteResult { kOk, kOpenFailed, kShortWrite };

// Creates `name` exclusively (never an existing file or a link), mode 0600, and writes
// `length` bytes of `data`. After kOpenFailed errno holds the reason; after a short write
// the file is removed again, so that no converter runs on cut data.
WriteResult WriteNewFile(const std::string& name, const char* data, size_t length);

// The whole of the regular file `name` (never through a symbolic link) into `out`; false
// when it cannot be opened or read (errno set).
bool ReadWholeFile(const std::string& name, std::string* out);

// The final component of `path`.
std::string BaseName(const std::string& path);

// `name` in the directory `dir` (one '/' between them).
std::string InDir(const char* dir, const char* name);

// A loaded converter library, unloaded when the owner goes.
struct LibraryDeleter {
  void operator()(ArcLLibHandle h) const { ArcOS_FreeLibrary(h); }
};
using Library = std::unique_ptr<std::remove_pointer_t<ArcLLibHandle>, LibraryDeleter>;

// A heap buffer (malloc) freed when the owner goes.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

}  // namespace vek::www

#endif  // VEK_WWW_VEKWEB_CONVWORK_H_
