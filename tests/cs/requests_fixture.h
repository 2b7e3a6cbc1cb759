// Helpers of the request-layer tests: a console file in place of the system console, the
// tests' own log program at the log program's command path (recording into a file of this
// process), one request's exchange with the scripted server at two levels, the process's
// ids for a scope, and a logged-on local session.
#ifndef VEK_TESTS_CS_REQUESTS_FIXTURE_H_
#define VEK_TESTS_CS_REQUESTS_FIXTURE_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "archive_fixture.h"
#include "arcrecs.h"
#include "client_fixture.h"
#include "command_path.h"
#include "msglog_testing.h"
#include "scoped_env.h"
#include "server_flags.h"
#include "vekxq.h"
#include "xdr_testing.h"

namespace requeststest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The console line goes to a file of this process for the scope.
class ConsoleFile {
 public:
  ConsoleFile() : path_(std::string(TEST_BINARY_DIR) + "/console." + std::to_string(getpid())) {
    std::remove(path_.c_str());
    std::ofstream(path_).flush();
    vek::requests::testing::SetConsoleDevice(path_);
  }
  ~ConsoleFile() {
    vek::requests::testing::SetConsoleDevice("");
    std::remove(path_.c_str());
  }
  ConsoleFile(const ConsoleFile&) = delete;
  ConsoleFile& operator=(const ConsoleFile&) = delete;
  std::string Text() const { return ReadAll(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#ifdef FAKE_VEKLOG
// The log program is the tests' fake_veklog for the scope; Text() is what it recorded (one
// block from "argc=" to "end" a run), empty when it never ran.
class FakeVekLog {
 public:
  FakeVekLog()
      : record_(std::string(TEST_BINARY_DIR) + "/veklog." + std::to_string(getpid())),
        env_("VEK_TEST_VEKLOG_RECORD", record_.c_str()) {
    std::remove(record_.c_str());
    vek::requests::testing::SetCommandPath(VEKXQ_VEKLOG, FAKE_VEKLOG);
  }
  ~FakeVekLog() {
    vek::requests::testing::SetCommandPath(VEKXQ_VEKLOG, "");
    std::remove(record_.c_str());
  }
  FakeVekLog(const FakeVekLog&) = delete;
  FakeVekLog& operator=(const FakeVekLog&) = delete;
  std::string Text() const { return ReadAll(record_); }

 private:
  std::string record_;
  ScopedEnv env_;
};

#endif  // FAKE_VEKLOG

// ---- Network road: one request and its answer against the scripted server, at a current
// peer and at an old (2114) one, so that each request's bytes are checked at both levels.

struct Level {
  const char* name;
  ArcConnectFlags1 flags1;
  ArcConnectFlags2 flags2;
};
inline constexpr Level kLevels[] = {
    {"current", clienttest::kFlags1All, clienttest::kFlags2All},
    {"2114", SRVR_FLAGS_VERSION_2114, 0},
};

// Runs `call` against a scripted server that expects the request `code` with `body` after
// the header and answers with `reply`, then closes.
template <typename Call>
void Exchange(const Level& lv, ArcXPortFunc code,
              const std::function<clienttest::Bytes(uint32_t)>& body,
              const std::function<clienttest::Bytes(uint32_t)>& reply, Call&& call) {
  SCOPED_TRACE(std::string(lv.name) + " code " + std::to_string(code));
  clienttest::ServerRecord rec(0);
  rec.srvr->con_info.flags1 = lv.flags1 | SRVR_FLAGS_CLOSE_AFTER_REQUEST;
  rec.srvr->con_info.flags2 = lv.flags2;
  const uint32_t levels = rec.levels();
  clienttest::Wire request = clienttest::RequestHeader(rec.get(), code);
  request.Append(body(levels));
  clienttest::ScriptedServer server(
      {clienttest::Steps().Expect(1, request).Reply(1, reply(levels)).ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  call(rec.get());
  EXPECT_EQ(1, server.Join());
}

// Record `rec` on the wire: the presence mark, then its encoding at `levels`.
template <typename T>
clienttest::Bytes Rec(vek::xdr::testing::Codec<T> codec, T rec, uint32_t levels) {
  clienttest::Wire w;
  w.Present().Append(vek::xdr::testing::Encode(codec, rec, levels));
  return w;
}

// The process's real, effective and saved ids for the scope, as root; every id is 0 again
// after it.
class ProcessIds {
 public:
  ProcessIds(uid_t ruid, uid_t euid, uid_t suid, gid_t rgid, gid_t egid, gid_t sgid) {
    ok_ = setresgid(rgid, egid, sgid) == 0 && setresuid(ruid, euid, suid) == 0;
  }
  ~ProcessIds() {
    // The saved user id is 0 in every case, which lets the effective one go back first.
    if (seteuid(0) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) std::abort();
  }
  ProcessIds(const ProcessIds&) = delete;
  ProcessIds& operator=(const ProcessIds&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A local server logged on as user 5 (groups 80001) with the given administrator bits. Its
// configuration names a prepared archive whose tables hold that user ("ALICE") and group
// ("G1") with the system record; the database reads it unless the tests' seam answers from
// rows in memory.
struct Session {
  explicit Session(ArcUsrAdmin admin)
      : archive(std::make_unique<vektest::PreparedArchive>(Layout())),
        srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    const std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + archive->Dir() + "\n";
    srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
    std::strcpy(srvr->msg_info.userid, "ALICE");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = 5;
    srvr->sec_id->ids = strdup("IN (5, 80001)");
    srvr->sec_id->admin = admin;
  }
  ~Session() {
    std::free(srvr->sec_id->ids);
    std::free(srvr->sec_id);
    std::free(srvr->con_info.u.local.xq_cfg);
  }
  ArcServer* get() { return srvr.get(); }
  static vektest::ArchiveLayout Layout() {
    vektest::ArchiveLayout layout;
    layout.system += vektest::SystemRecord();
    layout.tables = vektest::UserTables({{"ALICE", 5, "", -1, 0, {80001}}}, {{80001, "G1", 5}});
    return layout;
  }
  std::unique_ptr<vektest::PreparedArchive> archive;
  std::unique_ptr<ArcServer> srvr;
};

// A script that expects the one request `want` and answers `answer` on it.
inline clienttest::ScriptedServer::Script OneExchange(clienttest::Bytes want,
                                                      clienttest::Bytes answer) {
  return [want = std::move(want), answer = std::move(answer)](clienttest::Conn& conn) {
    conn.ExpectRecord(1, want);
    conn.SendRecord(1, answer);
  };
}

}  // namespace requeststest

#endif  // VEK_TESTS_CS_REQUESTS_FIXTURE_H_
