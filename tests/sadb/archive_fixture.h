// A small prepared local archive in a scratch directory (the system table with its counters
// and CODEPAGE, the group table, optionally a volume label, a cache tree and further table
// files such as the user and group tables archive_text.h lays out) and a local server
// record whose DIRECTORY names it.
#ifndef VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_
#define VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_text.h"
#include "arcrecs.h"
#include "scratch_dir_gtest.h"

namespace vektest {

struct ArchiveLayout {
  std::string system =
      "[SYSTEM]\r\nID=\"100\"\r\nCDID=\"7\"\r\nNID=\"5\"\r\nNAME=\"AAB\"\r\nCODEPAGE=850\r\n";
  std::string groups = "[5000]\r\nLOAD_ID=\"12\"\r\nLOAD_ID_SUFFIX=\"FAA\"\r\n";
  std::string volume;  // contents of the "volume" file; none when empty
  // A cache tree: objects by their path under the archive directory ("data/ABC/DOC/A1", or
  // "LABEL/data/ABC/RES/7" under a volume label's directory) and their contents.
  std::vector<std::pair<std::string, std::string>> cache;
  // Further table files: the name without ".tbl" ("user", "group", ...) and the text.
  std::vector<std::pair<std::string, std::string>> tables;
};

class PreparedArchive {
 public:
  explicit PreparedArchive(const ArchiveLayout& layout = {}) {
    (void)dir_.Write("table/system.tbl", layout.system);
    (void)dir_.Write("table/ag.tbl", layout.groups);
    if (!layout.volume.empty()) (void)dir_.Write("volume", layout.volume);
    for (const auto& [path, data] : layout.cache) (void)dir_.Write(path, data);
    for (const auto& [name, text] : layout.tables) (void)dir_.Write("table/" + name + ".tbl", text);
  }
  std::string Dir() const { return dir_.path(); }  // without a trailing "/"
  std::string Table(const char* name) const {
    return dir_.File(std::string("table/") + name + ".tbl");
  }
  const TestScratchDir& scratch() const { return dir_; }

 private:
  TestScratchDir dir_{"vek_arch_"};
};

// A local server record running as the process's own user, whose configuration gives
// `directory` as DIRECTORY.
class LocalServer {
 public:
  explicit LocalServer(const std::string& directory, const char* name = "archive")
      : srvr_(std::make_unique<ArcServer>()) {
    std::strcpy(srvr_->name, name);
    std::strcpy(srvr_->instance_name, name);
    srvr_->con_info.type = ARC_CONNECT_LOCAL;
    srvr_->con_info.u.local.uid = geteuid();
    srvr_->con_info.u.local.gid = getegid();
    const std::string cfg = std::string("[@SRV@_") + name + "]\nDIRECTORY=" + directory + "\n";
    srvr_->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer() { std::free(srvr_->con_info.u.local.xq_cfg); }
  ArcServer* get() const { return srvr_.get(); }

 private:
  std::unique_ptr<ArcServer> srvr_;
};

}  // namespace vektest

#endif  // VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_
