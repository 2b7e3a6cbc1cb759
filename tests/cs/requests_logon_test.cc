// Logon: protocol-level negotiation against the scripted server on 127.0.0.1, and the local
// logon against the local archive's rows, with hashes made by the system's crypt(3), the
// audit rows on a console file and through a veklog of the tests' own.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "arcmsgs.h"
#include "client_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scoped_env.h"

namespace {

using clienttest::Conn;
using clienttest::Record;
using clienttest::ResponseHeader;
using clienttest::ScriptedServer;

// The level a version request offers: its last word.
uint32_t OfferedLevel(const Record& rec) {
  const size_t n = rec.bytes.size();
  return n < 4 ? 0 : ArcXDR_GetUnsignedLong(rec.bytes.data() + n - 4);
}

// A peer that speaks only `accepted`: refuses every other level and records what it saw.
ScriptedServer::Script Peer(uint32_t accepted, std::vector<uint32_t>* seen) {
  return [accepted, seen](Conn& conn) {
    Record rec;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    const uint32_t level = OfferedLevel(rec);
    seen->push_back(level);
    if (level != accepted) {
      conn.SendRecord(rec.id, ResponseHeader(ARCCS_VERSION, XPORT_VERSION, 0));
      return;
    }
    conn.SendRecord(rec.id, ResponseHeader(ARCCS_OKAY, XPORT_VERSION, 0));
    // The support request at the accepted level, answered with the close flag.
    const uint32_t levels = ARCXDR_LEVEL_2114 | ARCXDR_LEVEL_2208;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    clienttest::Wire w =
        ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels, ARCXPORT_RESP_CLOSE);
    w.W(0x77);
    conn.SendRecord(rec.id, w);
  };
}

struct Negotiation {
  const char* skip;  // VEK_XQTORV_SKIP_VERSION, null: unset
  uint32_t accepted;
  std::vector<uint32_t> offered;
  ArcCS rc;
};

TEST(Negotiation, LowersTheLevelUntilThePeerAccepts) {
  const Negotiation cases[] = {
      {nullptr, 2208, {7112, 7110, 7100, 2219, 2210, 22014, 2209, 2208}, ARCCS_OKAY},
      {"1", 22014, {22014}, ARCCS_OKAY},
      {"0", 2209, {7112, 7110, 7100, 2219, 2210, 2114, 210}, ARCCS_VERSION},
  };
  for (const Negotiation& c : cases) {
    ScopedEnv env("VEK_XQTORV_SKIP_VERSION", c.skip);
    std::vector<uint32_t> seen;
    std::vector<ScriptedServer::Script> scripts(c.offered.size(), Peer(c.accepted, &seen));
    ScriptedServer server(scripts);
    clienttest::ServerRecord rec(server.port(), false);
    rec.srvr->con_info.flags1 = 0x50100000 | SRVR_FLAGS_NO_COMPRESS_MISC;
    rec.srvr->con_info.flags2 = 0x50345 | SRVR_FLAGS2_NO_COMPRESS_DOCQ;
    EXPECT_EQ(c.rc, ArcCS_ServerSupport(rec.get())) << c.accepted;
    server.Join();
    EXPECT_EQ(c.offered, seen) << c.accepted;
    if (c.accepted == 2208) {
      EXPECT_EQ(0x50100000u | SRVR_FLAGS_NO_COMPRESS_MISC, rec.srvr->con_info.flags1);
      EXPECT_EQ(SRVR_FLAGS2_NO_COMPRESS_DOCQ, rec.srvr->con_info.flags2);
      EXPECT_EQ(0x77u, rec.srvr->support);
    }
    if (c.rc == ARCCS_VERSION) {
      EXPECT_EQ(0u, rec.srvr->con_info.flags1 & 0x50100000);
      EXPECT_EQ(0u, rec.srvr->support);
    }
  }
}

std::string Hash(const char* passwd, const char* salt) {
  struct crypt_data data {};
  return crypt_r(passwd, salt, &data);
}

struct LocalServer {
  LocalServer() : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
  }
  ~LocalServer() { ArcCS_ServerLogoff(srvr.get()); }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

class LocalLogon : public ::testing::Test {
 protected:
  void SetUp() override { vek::sadb::testing::Clear(); }
  void TearDown() override { vek::sadb::testing::Clear(); }
  // User 5 ("ALICE", password "SECRET") in groups 80001 and 80002 unless `groups` is false.
  void Rows(const std::string& stored, ArcDateType last_pw_chng, int32_t passwd_exp,
            ArcSystemMask mask, bool groups = true) {
    vek::sadb::testing::UserRow row{};
    row.user.uid = 5;
    std::strcpy(row.user.userid, "ALICE");
    std::strcpy(row.user.passwd, stored.c_str());
    row.user.last_pw_chng = last_pw_chng;
    if (groups) {
      ArcGroup a{};
      a.gid = 80001;
      std::strcpy(a.name, "G1");
      ArcGroup b = a;
      b.gid = 80002;
      std::strcpy(b.name, "G2");
      row.groups = {a, b};
    }
    ArcSystem sys{};
    sys.passwd_exp = passwd_exp;
    sys.sys_mask = mask;
    vek::sadb::testing::SetRows({row}, sys);
  }
  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
};

TEST_F(LocalLogon, ChecksTheStoredHashCaseAndExpiry) {
  const ArcDateType now = ArcDate_GetCurrent('Z');
  const ArcDateType day = 86400;
  struct Case {
    const char* what;
    const char* userid;
    const char* passwd;
    ArcSystemMask mask;
    std::string stored;
    ArcDateType last_pw_chng;
    int32_t passwd_exp;
    ArcCS rc;
  };
  const std::string hash = Hash("SECRET", "ab");
  const Case cases[] = {
      {"folded user id and password", "alice", "secret", 0, hash, now - day, 90, ARCCS_OKAY},
      {"case-sensitive password", "alice", "secret", 0x2, hash, now - day, 90, ARCCS_PERMISSIONS},
      {"case-sensitive user id", "alice", "SECRET", 0x1, hash, now - day, 90, ARCCS_PERMISSIONS},
      {"wrong password", "ALICE", "OTHER", 0, hash, now - day, 90, ARCCS_PERMISSIONS},
      {"a stored salt alone", "ALICE", "ANYTHING", 0, "ab", now - day, 90, ARCCS_PERMISSIONS},
      {"over eight characters", "ALICE", "SECRET123", 0, hash, now - day, 90, ARCCS_PERMISSIONS},
      {"no stored password takes the empty one", "ALICE", "", 0, "", now - day, 90, ARCCS_OKAY},
      {"never changed", "ALICE", "SECRET", 0, hash, 0, 90, ARCCS_PASSWD_CHNG},
      {"expired", "ALICE", "SECRET", 0, hash, now - 100 * day, 90, ARCCS_PASSWD_CHNG},
      {"never expires", "ALICE", "SECRET", 0, hash, now - 100 * day, -1, ARCCS_OKAY},
      {"unknown user", "BOB", "SECRET", 0, hash, now - day, 90, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    Rows(c.stored, c.last_pw_chng, c.passwd_exp, c.mask);
    LocalServer s;
    ArcUser user{};
    EXPECT_EQ(c.rc, ArcCS_ServerLogin(s.get(), c.userid, c.passwd, &user)) << c.what;
    if (c.rc == ARCCS_OKAY || c.rc == ARCCS_PASSWD_CHNG) {
      ASSERT_NE(nullptr, s.srvr->sec_id) << c.what;
      EXPECT_STREQ("IN (5, 80001, 80002)", s.srvr->sec_id->ids) << c.what;
      EXPECT_EQ('\0', user.passwd[0]) << c.what;
      EXPECT_EQ(0x620u, s.srvr->support) << c.what;
    } else {
      EXPECT_EQ(nullptr, s.srvr->sec_id) << c.what;
      EXPECT_EQ(nullptr, s.srvr->system) << c.what;
    }
  }
}

TEST_F(LocalLogon, AUserInNoGroupIsNamedAlone) {
  Rows(Hash("SECRET", "xy"), ArcDate_GetCurrent('Z'), 90, 0, false);
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  EXPECT_STREQ("= 5", s.srvr->sec_id->ids);
}

TEST_F(LocalLogon, TheServingSideIgnoresTrustedLogon) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  LocalServer client;
  client.srvr->con_info.flags1 = SRVR_FLAGS_TRUSTED_LOGON;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(client.get(), "ALICE", "WRONG", nullptr));
  LocalServer serving;
  serving.srvr->con_info.flags1 = SRVR_FLAGS_TRUSTED_LOGON | SRVR_FLAGS_SERVER_MODE;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_ServerLogin(serving.get(), "ALICE", "WRONG", nullptr));
  // A client that claims a system whose logon needs no password gets no pass either.
  LocalServer claimed;
  claimed.srvr->os_clnt.os = ARC_OS_BRENTA_ZARN;
  claimed.srvr->con_info.flags2 = SRVR_FLAGS_ALLOW_UNIFIED_ZARN;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_ServerLogin(claimed.get(), "ALICE", "WRONG", nullptr));
}

TEST_F(LocalLogon, WritesAuditRowsAndNeverThePassword) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  ArcMessage ok{};
  ArcMessage refused{};
  ASSERT_EQ(0, ArcMSGS_GetMessage(13, &ok));
  ASSERT_EQ(0, ArcMSGS_GetMessage(14, &refused));
  {
    LocalServer s;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  }
  {
    LocalServer s;
    ASSERT_EQ(ARCCS_PERMISSIONS, ArcCS_ServerLogin(s.get(), "ALICE", "WRONGPW", nullptr));
  }
  const std::string text = console_.Text();
  EXPECT_NE(std::string::npos, text.find("veksockd (ARCHIVE): ")) << text;
  EXPECT_NE(std::string::npos, text.find(" " + std::to_string(ok.num) + " ")) << text;
  EXPECT_NE(std::string::npos, text.find(" " + std::to_string(refused.num) + " ")) << text;
  // The log program gets both rows with the user they name, and no password either.
  const std::string log = veklog_.Text();
  EXPECT_NE(std::string::npos,
            log.find("arg4=ALICE\narg5=\narg6=4\narg7=" + std::to_string(ok.num) + "\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("arg4=ALICE\narg5=\narg6=3\narg7=" + std::to_string(refused.num) + "\n"))
      << log;
  for (const std::string& out : {text, log}) {
    EXPECT_EQ(std::string::npos, out.find("SECRET")) << out;
    EXPECT_EQ(std::string::npos, out.find("WRONGPW")) << out;
  }
}

TEST_F(LocalLogon, UnifiedLogonEndsWithFailed) {
  LocalServer s;
  ArcUser user{};
  EXPECT_EQ(ARCCS_FAILED, ArcCS_ServerUnifiedLogin(s.get(), &user));
}

TEST_F(LocalLogon, ServerVersionNamesTheSystemsLevel) {
  ScopedEnv db("VEK_DB_ENGINE", "SQLITE"), sm("VEK_STORAGE_MANAGER", "quorvo");
  LocalServer s;
  ArcServerVersion* v = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerVersion(s.get(), &v));
  std::string uname;
  if (FILE* p = popen("uname -r", "r")) {
    char line[1025] = "";
    if (std::fgets(line, sizeof line, p) != nullptr) uname = line;
    pclose(p);
  }
  if (!uname.empty() && uname.back() == '\n') uname.pop_back();
  EXPECT_EQ(uname, v->os_level);
  EXPECT_STREQ("7.1.1.2", v->version);
  EXPECT_STREQ("Linux", v->os);
  EXPECT_STREQ("SQLITE", v->db);
  EXPECT_STREQ("HOLMEK", v->sm);
  ArcCS_ServerVersionFree(v);
  EXPECT_EQ(ARCCS_FAILED, ArcCS_ServerVersion(s.get(), nullptr));
}

// A migration server that accepts the first level offered and answers the logon with `rc`;
// a successful one then serves the logoff.
std::vector<ScriptedServer::Script> MigrationPeer(ArcCS rc) {
  const uint32_t all = clienttest::LevelsOf(clienttest::kFlags1All, clienttest::kFlags2All);
  std::vector<ScriptedServer::Script> scripts;
  scripts.push_back([rc, all](Conn& conn) {
    Record rec;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    EXPECT_EQ(7112u, OfferedLevel(rec));
    conn.SendRecord(rec.id, ResponseHeader(ARCCS_OKAY, XPORT_VERSION, 0));
    ASSERT_TRUE(conn.ReadRecord(&rec));
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.rc = rc;
    resp.func = XPORT_SERVER_LOGIN;
    resp.flags = ARCXPORT_RESP_CLOSE;
    ArcXPortRespServerLogin& r = resp.parms.ServerLogin;
    r.user.uid = 9;
    std::strcpy(r.user.userid, "ALICE");
    if (rc == ARCCS_OKAY) {
      r.sec_id = static_cast<ArcSecId*>(calloc(1, sizeof(ArcSecId)));
      r.system = static_cast<ArcSystem*>(calloc(1, sizeof(ArcSystem)));
    }
    conn.SendRecord(rec.id, clienttest::EncodeResponse(resp, all));
    ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
  });
  if (rc == ARCCS_OKAY) {
    scripts.push_back([all](Conn& conn) {
      Record rec;
      ASSERT_TRUE(conn.ReadRecord(&rec));
      conn.SendRecord(rec.id,
                      ResponseHeader(ARCCS_OKAY, XPORT_SERVER_LOGOFF, all, ARCXPORT_RESP_CLOSE));
    });
  }
  return scripts;
}

TEST_F(LocalLogon, AFailingMigrationServerOnlyLeavesItsText) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  ScriptedServer first(MigrationPeer(ARCCS_OKAY));
  ScriptedServer second(MigrationPeer(ARCCS_PERMISSIONS));
  LocalServer s;
  s.srvr->clnt_flags = ARC_CLNT_FLAGS_MIGR_LOGON;
  s.srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
  const std::string cfg = "[CFG]\nVEK_MIGR_SERVERS=m1 127.0.0.1 2 " + std::to_string(first.port()) +
                          ",m2 127.0.0.1 2 " + std::to_string(second.port()) + "\n";
  s.srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  EXPECT_STREQ("Login succeeded, however additional server logons failed.  Unable to logon to >m2<",
               s.srvr->srvr_msg);
  ASSERT_NE(nullptr, s.srvr->migr_srvr);
  EXPECT_STREQ("m1", s.srvr->migr_srvr->srvr.name);
  EXPECT_EQ(nullptr, s.srvr->migr_srvr->next);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(s.get()));
  EXPECT_EQ(nullptr, s.srvr->migr_srvr->srvr.sec_id);
  second.Join();
  first.Join();
  std::free(s.srvr->con_info.u.local.xq_cfg);
  s.srvr->con_info.u.local.xq_cfg = nullptr;
  ArcMigrServer* m = s.srvr->migr_srvr;
  s.srvr->migr_srvr = nullptr;
  std::free(m);
}

}  // namespace
