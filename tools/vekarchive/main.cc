// vekarchive DIRECTORY USER PASSWORD: lays a small sample archive in DIRECTORY (which must
// not exist yet): the system and group tables, one user with its group, and three folders
// the user may open, each added through the archive's own folder calls. Prints the
// directory on success; exits 1 with a message on stderr otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "archive_text.h"
#include "arcrecs.h"

namespace {

constexpr int32_t kUid = 5;
constexpr int32_t kGid = 80001;

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

ArcFieldInfo Field(const char* name, ArcFieldType type, uint16_t order) {
  ArcFieldInfo f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.type = type;
  f.qual = 'B';
  f.id_info.query_order = order;
  f.id_info.ops = 0x3;
  f.id_info.def_op = 0x1;
  return f;
}

struct SampleFolder {
  const char* name;
  const char* desc;
  std::vector<ArcFieldInfo> fields;
};

// One folder with its default settings (id 0, open to view) and the user's own entry.
ArcCS AddFolder(ArcServer* srvr, ArcFid fid, SampleFolder& sample) {
  ArcFolder f{};
  f.fid = fid;
  std::snprintf(f.name, sizeof f.name, "%s", sample.name);
  std::snprintf(f.desc, sizeof f.desc, "%s", sample.desc);
  std::snprintf(f.upd_userid, sizeof f.upd_userid, "%s", "ADMIN");
  f.search_type = 1;
  f.flds_num = static_cast<ArcIndex>(sample.fields.size());
  f.flds = sample.fields.data();
  ArcCS rc = ArcDB_FolderAdd(srvr, &f);
  f.id_info = {0, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, 0);
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdFldsAdd(srvr, &f, 0);
  f.id_info = {kUid, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, kUid);
  return rc;
}

int Fail(const char* what) {
  std::fprintf(stderr, "vekarchive: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vekarchive DIRECTORY USER PASSWORD\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string user = argv[2];
  for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mkdir(dir.c_str(), 0700) != 0) return Fail("the directory exists or cannot be made");
  if (!MakeDir(dir + "/table")) return Fail("cannot make the table directory");
  const std::string hash = vektest::CryptHash(argv[3], "vk");
  if (hash.empty()) return Fail("cannot hash the password");
  const std::string system =
      "[SYSTEM]\r\nID=\"100\"\r\nCDID=\"7\"\r\nNID=\"5\"\r\nNAME=\"VAR\"\r\nCODEPAGE=850\r\n" +
      vektest::SystemRecord(-1, 0x2);  // passwords compare with their case
  const std::vector<vektest::FixtureUser> users = {{user, kUid, hash, -1, 0, {kGid}}};
  const std::vector<vektest::FixtureGroup> groups = {{kGid, "READERS", kUid}};
  if (!WriteText(dir + "/table/system.tbl", system) ||
      !WriteText(dir + "/table/ag.tbl", "[5000]\r\nLOAD_ID=\"12\"\r\nLOAD_ID_SUFFIX=\"FAA\"\r\n"))
    return Fail("cannot write the system tables");
  for (const auto& [name, text] : vektest::UserTables(users, groups))
    if (!WriteText(dir + "/table/" + name + ".tbl", text)) return Fail("cannot write a user table");

  ArcServer srvr{};
  std::snprintf(srvr.name, sizeof srvr.name, "%s", "archive");
  std::snprintf(srvr.instance_name, sizeof srvr.instance_name, "%s", "archive");
  srvr.con_info.type = ARC_CONNECT_LOCAL;
  srvr.con_info.u.local.uid = geteuid();
  srvr.con_info.u.local.gid = getegid();
  std::string cfg = "[@SRV@_archive]\nDIRECTORY=" + dir + "\n";
  srvr.con_info.u.local.xq_cfg = cfg.data();
  if (ArcDB_Startup(&srvr) != ARCCS_OKAY) return Fail("cannot open the archive");
  std::vector<SampleFolder> folders = {
      {"Letters",
       "Correspondence with customers",
       {Field("Customer", 'S', 1), Field("Sent", 'I', 2)}},
      {"Statements",
       "Monthly account statements",
       {Field("Account", 'S', 1), Field("Period", 'I', 2)}},
      {"Claims", "", {Field("Claim", 'S', 1)}},
  };
  ArcCS rc = ARCCS_OKAY;
  for (size_t i = 0; i < folders.size() && rc == ARCCS_OKAY; ++i)
    rc = AddFolder(&srvr, static_cast<ArcFid>(10 + i), folders[i]);
  ArcDB_Shutdown(&srvr);
  if (rc != ARCCS_OKAY) return Fail("cannot add the sample folders");
  std::printf("%s\n", dir.c_str());
  return 0;
}
