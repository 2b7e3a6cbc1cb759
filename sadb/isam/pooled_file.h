// A file of the engine whose descriptor comes from the process-wide pool: opened on first
// use, closed when the pool needs room for another, and reopened on the next use, so that
// any number of segment indexes can be open without running out of descriptors.
#ifndef VEK_SADB_ISAM_POOLED_FILE_H_
#define VEK_SADB_ISAM_POOLED_FILE_H_

#include <cstdint>
#include <span>
#include <string>

#include "arcos_scoped.h"
#include "isam.h"

namespace vek::sadb::isam {

class PooledFile {
 public:
  // Opens `path` now (creating it when `create`, which fails when it exists) and learns
  // its size. kNotFound, kExists, kIo.
  static Rc Open(const std::string& path, bool writable, bool create,
                 std::unique_ptr<PooledFile>* out);
  ~PooledFile();
  PooledFile(const PooledFile&) = delete;
  PooledFile& operator=(const PooledFile&) = delete;

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }
  // Reads out.size() bytes at `offset`; kCorrupt when the file ends before them.
  Rc Read(uint64_t offset, std::span<uint8_t> out);
  Rc Write(uint64_t offset, std::span<const uint8_t> in);
  Rc Truncate(uint64_t size);

 private:
  PooledFile(std::string path, bool writable) : path_(std::move(path)), writable_(writable) {}
  friend class FilePool;
  // Under the pool's mutex: a descriptor, reopened when the pool had closed it.
  int FdLocked(Rc* rc);

  std::string path_;
  bool writable_;
  uint64_t size_ = 0;
  os::UniqueFd fd_;
  uint64_t last_use_ = 0;
};

}  // namespace vek::sadb::isam

#endif  // VEK_SADB_ISAM_POOLED_FILE_H_
