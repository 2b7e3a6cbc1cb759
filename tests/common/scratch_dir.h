// A scratch directory for tests, benchmarks and fuzz targets: a fresh, uniquely named
// directory under $TMPDIR (or /tmp) that is removed with everything in it when the object
// goes out of scope. Free of GoogleTest, so that fuzz targets can use it; tests take the
// reporting wrapper in scratch_dir_gtest.h.
#ifndef VEK_TESTS_COMMON_SCRATCH_DIR_H_
#define VEK_TESTS_COMMON_SCRATCH_DIR_H_

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vektest {

class ScratchDir {
 public:
  // Makes "<$TMPDIR or /tmp>/<prefix>XXXXXX" with mode 0700. When that fails, ok() is false,
  // path() and File() are empty (so that no later step writes anywhere else) and failure()
  // says what went wrong.
  explicit ScratchDir(std::string_view prefix = "vek_") {
    const char* env = std::getenv("TMPDIR");
    std::string tmpl = env != nullptr && env[0] != '\0' ? env : "/tmp";
    tmpl.append("/").append(prefix).append("XXXXXX");
    const std::string pattern = tmpl;
    // mkdtemp fills in the template in place (also when it fails) and answers null on
    // failure: the path is taken from the template only once the call succeeded.
    if (::mkdtemp(tmpl.data()) != nullptr) {
      path_ = std::move(tmpl);
    } else {
      failure_ = "cannot make the scratch directory " + pattern + ": " + std::strerror(errno);
    }
  }
  // Removes the directory and its contents, giving the owner back the rights a test may
  // have taken away from a directory inside. Errors are ignored.
  ~ScratchDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code st;
      if (it->is_directory(st) && !it->is_symlink(st))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, st);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // The directory's path, without a trailing slash; empty when it could not be made.
  const std::string& path() const { return path_; }
  // `name` (which may hold sub-directories) inside the directory; empty when it could not be
  // made.
  std::string File(std::string_view name) const {
    if (path_.empty()) return {};
    return path_ + "/" + std::string(name);
  }
  // Writes `data` to File(name), making the sub-directories on the way. False on failure: a
  // file that was not written would make the step that reads it test something else.
  [[nodiscard]] bool Write(std::string_view name, std::string_view data) const {
    if (path_.empty()) return false;
    const std::filesystem::path p = File(name);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
  }
  // Why the directory could not be made; empty when it was.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_SCRATCH_DIR_H_
