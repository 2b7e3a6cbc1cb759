// Logon: protocol-level negotiation against the scripted server on 127.0.0.1, and the local
// logon against the tables of a prepared local archive (and, where the tests' seam must set
// the code page, its rows in memory), with hashes made by the system's crypt(3), the
// audit rows on a console file and through a veklog of the tests' own.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccssm.h"
#include "arcdate.h"
#include "arcdb.h"
#include "archive_fixture.h"
#include "arcmsgs.h"
#include "arcpriv.h"
#include "client_fixture.h"
#include "installed_ini.h"
#include "logon_internal.h"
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

// The version request of a peer that speaks only `accepted`: records the level offered and
// refuses any other; *taken says whether it was accepted.
void AnswerVersion(Conn& conn, uint32_t accepted, std::vector<uint32_t>* seen, Record* rec,
                   bool* taken) {
  *taken = false;
  ASSERT_TRUE(conn.ReadRecord(rec));
  const uint32_t level = OfferedLevel(*rec);
  seen->push_back(level);
  if (level != accepted) {
    conn.SendRecord(rec->id, ResponseHeader(ARCCS_VERSION, XPORT_VERSION, 0));
    return;
  }
  conn.SendRecord(rec->id, ResponseHeader(ARCCS_OKAY, XPORT_VERSION, 0));
  *taken = true;
}

// A peer that speaks only `accepted`: refuses every other level and records what it saw.
ScriptedServer::Script Peer(uint32_t accepted, std::vector<uint32_t>* seen) {
  return [accepted, seen](Conn& conn) {
    Record rec;
    bool taken = false;
    AnswerVersion(conn, accepted, seen, &rec, &taken);
    if (!taken) return;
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

// A peer that speaks only `accepted` (whose bits are `levels`): refuses every other level,
// and on the connection of the accepted one serves the disconnect.
ScriptedServer::Script VersionPeer(uint32_t accepted, uint32_t levels,
                                   std::vector<uint32_t>* seen) {
  return [accepted, levels, seen](Conn& conn) {
    Record rec;
    bool taken = false;
    AnswerVersion(conn, accepted, seen, &rec, &taken);
    if (!taken) return;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    conn.SendRecord(
        rec.id, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_DISCONNECT, levels, ARCXPORT_RESP_CLOSE));
  };
}

// Every level in turn, from the highest down, as a logon offers them.
std::vector<uint32_t> UpTo(uint32_t last) {
  static const uint32_t kAll[] = {7112, 7110, 7100, 2219, 2210, 22014, 2209, 2208, 2207, 2114, 210};
  std::vector<uint32_t> out;
  for (uint32_t l : kAll) {
    out.push_back(l);
    if (l == last) break;
  }
  return out;
}

TEST(Negotiation, EachAcceptedLevelSetsItsBits) {
  struct Case {
    const char* skip;  // VEK_XQTORV_SKIP_VERSION, null: unset
    ArcClientFlags clnt_flags;
    uint32_t accepted;
    std::vector<uint32_t> offered;
    ArcConnectFlags1 flags1;
    ArcConnectFlags2 flags2;
    ArcCS rc;
  };
  const std::vector<uint32_t> first = UpTo(2210);
  auto then = [&first](std::vector<uint32_t> more) {
    std::vector<uint32_t> out = first;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const Case cases[] = {
      {nullptr, 0, 7112, UpTo(7112), 0x50100000, 0x50345, ARCCS_OKAY},
      {nullptr, 0, 7110, UpTo(7110), 0x50100000, 0x10345, ARCCS_OKAY},
      {nullptr, 0, 7100, UpTo(7100), 0x50100000, 0x345, ARCCS_OKAY},
      {nullptr, 0, 2219, UpTo(2219), 0x50100000, 0x145, ARCCS_OKAY},
      {nullptr, 0, 2210, UpTo(2210), 0x50100000, 0x45, ARCCS_OKAY},
      {nullptr, 0, 22014, UpTo(22014), 0x50100000, 0x5, ARCCS_OKAY},
      {nullptr, 0, 2209, UpTo(2209), 0x50100000, 0x1, ARCCS_OKAY},
      {nullptr, 0, 2208, UpTo(2208), 0x50100000, 0, ARCCS_OKAY},
      {nullptr, 0, 2207, UpTo(2207), 0x10100000, 0, ARCCS_OKAY},
      {nullptr, 0, 2114, UpTo(2114), 0x00100000, 0, ARCCS_OKAY},
      {nullptr, 0, 210, UpTo(210), 0, 0, ARCCS_OKAY},
      {nullptr, 0, 1, UpTo(210), 0, 0, ARCCS_VERSION},
      // No level below 2210 for a client that asks so.
      {nullptr, ARC_CLNT_FLAGS_SKIP_OLD_LEVELS, 2208, first, 0, 0, ARCCS_VERSION},
      // Set but empty: the second group's levels down to 2207 are not sent.
      {"", 0, 2114, then({2114}), 0x00100000, 0, ARCCS_OKAY},
      {"", 0, 2208, then({2114, 210}), 0, 0, ARCCS_VERSION},
  };
  for (const Case& c : cases) {
    ScopedEnv env("VEK_XQTORV_SKIP_VERSION", c.skip);
    std::vector<uint32_t> seen;
    std::vector<ScriptedServer::Script> scripts(
        c.offered.size(), VersionPeer(c.accepted, clienttest::LevelsOf(c.flags1, c.flags2), &seen));
    ScriptedServer server(scripts);
    clienttest::ServerRecord rec(server.port(), false);
    rec.srvr->clnt_flags = c.clnt_flags;
    rec.srvr->con_info.flags1 = 0x50100000 | SRVR_FLAGS_NO_COMPRESS_MISC;
    rec.srvr->con_info.flags2 = 0x50345 | SRVR_FLAGS2_NO_COMPRESS_DOCQ;
    EXPECT_EQ(c.rc, vek::requests::Version(rec.get(), 0, 0)) << c.accepted;
    EXPECT_EQ(c.flags1 | SRVR_FLAGS_NO_COMPRESS_MISC, rec.srvr->con_info.flags1) << c.accepted;
    EXPECT_EQ(c.flags2 | SRVR_FLAGS2_NO_COMPRESS_DOCQ, rec.srvr->con_info.flags2) << c.accepted;
    // The accepted level's connection stays open for the logon; the disconnect closes it.
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerDisconnect(rec.get())) << c.accepted;
    server.Join();
    EXPECT_EQ(c.offered, seen) << c.accepted;
  }
}

// The record whose cancel delivery the handler below ends, as ArcXPORT_ClientCancel does
// once it is done.
std::atomic<ArcServer*> delivering{nullptr};
int EndDelivery() {
  if (ArcServer* s = delivering.exchange(nullptr)) {
    std::atomic_ref<ArcConnectFlags1>(s->con_info.flags1).fetch_and(~SRVR_FLAGS_CANCEL_DELIVERY);
  }
  return 0;
}

// A cancel being delivered when the negotiation starts ends during it: its mark must not
// come back with the accepted level's bits, or the connection's close would wait for ever.
TEST(Negotiation, LeavesACancelDeliveryMarkToTheCancel) {
  std::vector<uint32_t> seen;
  ScriptedServer server({Peer(7112, &seen)});
  clienttest::ServerRecord rec(server.port(), false);
  rec.srvr->con_info.flags1 |= SRVR_FLAGS_CANCEL_DELIVERY;
  delivering = rec.get();
  rec.srvr->msg_hndlr = EndDelivery;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerSupport(rec.get()));
  server.Join();
  EXPECT_EQ(nullptr, delivering.load());
  EXPECT_EQ(0u, rec.srvr->con_info.flags1 & (SRVR_FLAGS_CANCEL_DELIVERY | SRVR_FLAGS_CANCEL));
  EXPECT_EQ(0x50100000u, rec.srvr->con_info.flags1 & 0x50100000u);
  rec.srvr->con_info.flags1 &= ~SRVR_FLAGS_CANCEL_DELIVERY;  // never hang the record's end
}

std::string Hash(const char* passwd, const char* salt) {
  struct crypt_data data {};
  return crypt_r(passwd, salt, &data);
}

// A local server record; with a directory, its configuration names that archive.
struct LocalServer {
  explicit LocalServer(const std::string& directory = CurrentArchive())
      : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    if (!directory.empty()) {
      srvr->con_info.u.local.xq_cfg =
          strdup(("[@SRV@_ARCHIVE]\nDIRECTORY=" + directory + "\n").c_str());
    }
  }
  ~LocalServer() {
    ArcCS_ServerLogoff(srvr.get());
    std::free(srvr->con_info.u.local.xq_cfg);
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
  // The archive the archive logon tests laid last (none for the tests on rows in memory).
  static std::string& CurrentArchive() {
    static std::string dir;
    return dir;
  }
};

// The logon against the tables of a prepared archive: user 5 ("ALICE") whose PASSWD the
// builder made with crypt(3), in groups 80001 and 80002.
class ArchiveLogon : public ::testing::Test {
 protected:
  void SetUp() override { vek::sadb::testing::AnswerFromArchive(); }
  void TearDown() override {
    LocalServer::CurrentArchive().clear();
    vek::sadb::testing::Clear();
  }
  // `stored` is the PASSWD text; a last change of 0 is stored as the tables store it, -1.
  void Rows(const std::string& stored, ArcDateType last_pw_chng, int32_t passwd_exp,
            ArcSystemMask mask, bool groups = true) {
    vektest::ArchiveLayout layout;
    layout.system += vektest::SystemRecord(passwd_exp, mask);
    vektest::FixtureUser alice{"ALICE", 5, stored, last_pw_chng == 0 ? -1 : last_pw_chng, 0, {}};
    if (groups) alice.groups = {80001, 80002};
    layout.tables = vektest::UserTables({alice}, {{80001, "G1", 0}, {80002, "G2", 0}});
    Lay(layout);
  }
  // Each archive stays until the test ends: a server record of an earlier one still logs
  // off from it.
  void Lay(const vektest::ArchiveLayout& layout) {
    archives_.push_back(std::make_unique<vektest::PreparedArchive>(layout));
    LocalServer::CurrentArchive() = archives_.back()->Dir();
  }
  std::vector<std::unique_ptr<vektest::PreparedArchive>> archives_;
  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
};

// The logon against rows in memory, for the cases that need the seam's code page or a
// configuration without an archive directory.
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

TEST_F(ArchiveLogon, ChecksTheStoredHashCaseAndExpiry) {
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
      {"never changed, no expiry days", "ALICE", "SECRET", 0, hash, 0, 0, ARCCS_PASSWD_CHNG},
      // The tables keep a password never changed as -1, a change long ago: with expiry off it
      // does not expire.
      {"never changed, expiry off", "ALICE", "SECRET", 0, hash, 0, -1, ARCCS_OKAY},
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

TEST_F(ArchiveLogon, AUserInNoGroupIsNamedAlone) {
  Rows(Hash("SECRET", "xy"), ArcDate_GetCurrent('Z'), 90, 0, false);
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  EXPECT_STREQ("= 5", s.srvr->sec_id->ids);
}

TEST_F(ArchiveLogon, TheServingSideIgnoresTrustedLogon) {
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
  // Nor does the serving side skip the expiry for it.
  Rows(Hash("SECRET", "ab"), 0, 90, 0);
  LocalServer expired;
  expired.srvr->con_info.flags1 = SRVR_FLAGS_TRUSTED_LOGON | SRVR_FLAGS_SERVER_MODE;
  EXPECT_EQ(ARCCS_PASSWD_CHNG, ArcCS_ServerLogin(expired.get(), "ALICE", "SECRET", nullptr));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(expired.get()));
  // The serving side keeps its system record over a logoff; this one is the logon's copy.
  ArcCS_SystemFree(expired.srvr->system);
  expired.srvr->system = nullptr;
}

// A user without an id gets no group, not every group of the archive.
TEST_F(ArchiveLogon, AUserWithoutAnIdIsInNoGroup) {
  vektest::ArchiveLayout layout;
  layout.system += vektest::SystemRecord();
  const ArcDateType now = ArcDate_GetCurrent('Z');
  layout.tables = vektest::UserTables(
      {{"NOID", 0, "", now, 0, {}}, {"ALICE", 5, Hash("SECRET", "ab"), now, 0, {80001}}},
      {{80001, "G1", 0}});
  Lay(layout);
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "NOID", "", nullptr));
  EXPECT_STREQ("= 0", s.srvr->sec_id->ids);
}

// A second logon on the same record without a logoff replaces the first one's records (the
// sanitizer build sees any left behind).
TEST_F(ArchiveLogon, LoggingOnAgainReplacesTheEarlierSession) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  const ArcSystem* first = s.srvr->system;
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  ASSERT_NE(nullptr, s.srvr->system);
  EXPECT_STREQ("IN (5, 80001, 80002)", s.srvr->sec_id->ids);
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_ServerLogin(s.get(), "ALICE", "WRONG", nullptr));
  EXPECT_EQ(nullptr, s.srvr->sec_id);
  EXPECT_EQ(nullptr, s.srvr->system);
}

TEST_F(ArchiveLogon, WritesAuditRowsAndNeverThePassword) {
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

// The server's configuration names a message-of-the-day file: the logon loads its first
// 1024 bytes into the record, terminated; a short one replaces a longer earlier text.
TEST_F(LocalLogon, TheMessageOfTheDayIsTheFilesFirstKilobyte) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  const std::string file = std::string(TEST_BINARY_DIR) + "/motd." + std::to_string(getpid());
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += "line " + std::to_string(i) + " of the notice\n";
  text.resize(2000);
  for (const size_t size : {size_t{2000}, size_t{1024}, size_t{12}}) {
    SCOPED_TRACE(size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, size);
    LocalServer s("");
    s.srvr->con_info.u.local.xq_cfg =
        strdup(("[CFG]\nVEK_MESSAGE_OF_THE_DAY=" + file + "\n").c_str());
    std::memset(s.srvr->srvr_msg, 'Z', sizeof s.srvr->srvr_msg);
    ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
    EXPECT_EQ(text.substr(0, std::min<size_t>(size, 1024)), std::string(s.srvr->srvr_msg));
  }
  std::remove(file.c_str());
  // Without the key the record's text stays; a file that does not open fails the load.
  LocalServer s("");
  s.srvr->con_info.u.local.xq_cfg = strdup("[CFG]\nVEK_OTHER=1\n");
  std::strcpy(s.srvr->srvr_msg, "earlier");
  EXPECT_EQ(ARCCS_OKAY, ArcCSSM_GetMessageOfTheDay(s.get()));
  EXPECT_STREQ("earlier", s.srvr->srvr_msg);
  std::free(s.srvr->con_info.u.local.xq_cfg);
  s.srvr->con_info.u.local.xq_cfg =
      strdup(("[CFG]\nVEK_MESSAGE_OF_THE_DAY=" + file + "\n").c_str());
  EXPECT_EQ(ARCCS_FAILED, ArcCSSM_GetMessageOfTheDay(s.get()));
  EXPECT_STREQ("earlier", s.srvr->srvr_msg);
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
    conn.SendRecord(rec.id, clienttest::LogonResponse(rc, all, "", nullptr, ARCXPORT_RESP_CLOSE));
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
  // The local server's product configuration names the migration servers; the installation's
  // vek.ini says where they listen.
  const std::string cfg_file = std::string(TEST_BINARY_DIR) + "/migr." + std::to_string(getpid());
  const std::string fs_file = cfg_file + ".fs";  // no file systems
  std::ofstream(cfg_file) << "VEK_MIGR_SERVERS=m1,m2\n";
  std::ofstream(fs_file).flush();
  InstalledIni ini("[@SRV@_LOCALARC]\nSRVR_XQ_CFG=" + cfg_file + "\nSRVR_DB_CFG=" + fs_file +
                   "\nSRVR_SM_CFG=" + fs_file +
                   "\n\n[@SRV@_m1]\nHOST=127.0.0.1\nPORT=" + std::to_string(first.port()) +
                   "\n\n[@SRV@_m2]\nHOST=127.0.0.1\nPORT=" + std::to_string(second.port()) + "\n");
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("LOCALARC", 1, &s.srvr->con_info));
  std::remove(cfg_file.c_str());
  std::remove(fs_file.c_str());
  s.srvr->clnt_flags = ARC_CLNT_FLAGS_MIGR_LOGON;
  s.srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr));
  EXPECT_STREQ("Login succeeded, however additional server logons failed.  Unable to logon to >m2<",
               s.srvr->srvr_msg);
  ASSERT_NE(nullptr, s.srvr->migr_srvr);
  EXPECT_STREQ("m1", s.srvr->migr_srvr->srvr.name);
  EXPECT_EQ(nullptr, s.srvr->migr_srvr->next);
  // A disconnect closes what is open (nothing here: the logon closed the connection) and
  // keeps the session on every server, a timed-out one included.
  ArcServer& m1 = s.srvr->migr_srvr->srvr;
  m1.con_info.flags1 |= SRVR_FLAGS_TIMED_OUT;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerDisconnect(s.get()));
  EXPECT_NE(nullptr, m1.sec_id);
  EXPECT_NE(nullptr, s.srvr->sec_id);
  EXPECT_NE(0u, m1.con_info.flags1 & SRVR_FLAGS_TIMED_OUT);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(s.get()));
  EXPECT_EQ(nullptr, s.srvr->migr_srvr->srvr.sec_id);
  second.Join();
  first.Join();
  ArcConnectLocal& local = s.srvr->con_info.u.local;
  std::free(local.xq_cfg);
  std::free(local.xq_name);
  local.xq_cfg = nullptr;
  local.xq_name = nullptr;
  ArcMigrServer* m = s.srvr->migr_srvr;
  s.srvr->migr_srvr = nullptr;
  std::free(m);
}

// A local migration server runs with the session server's ids, not the zeros of a new
// record (the super-user's).
TEST_F(LocalLogon, ALocalMigrationServerTakesTheSessionsIds) {
  Rows(Hash("SECRET", "ab"), ArcDate_GetCurrent('Z'), 90, 0);
  const std::string cfg_file = std::string(TEST_BINARY_DIR) + "/self." + std::to_string(getpid());
  const std::string fs_file = cfg_file + ".fs";
  std::ofstream(cfg_file) << "VEK_MIGR_SERVERS=m3 - 1 " << TEST_BINARY_DIR << "\n";
  std::ofstream(fs_file).flush();
  InstalledIni ini("[@SRV@_LOCALARC]\nSRVR_XQ_CFG=" + cfg_file + "\nSRVR_DB_CFG=" + fs_file +
                   "\nSRVR_SM_CFG=" + fs_file + "\n");
  LocalServer s;
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("LOCALARC", 1, &s.srvr->con_info));
  s.srvr->clnt_flags = ARC_CLNT_FLAGS_MIGR_LOGON;
  // Ids the bracket keeps (no switch), so that they need not be the process's own.
  s.srvr->con_info.u.local.uid = 65534;
  s.srvr->con_info.u.local.gid = 65533;
  s.srvr->con_info.flags2 |= SRVR_FLAGS2_KEEP_EFFECTIVE_IDS;
  const ArcCS rc = ArcCS_ServerLogin(s.get(), "ALICE", "SECRET", nullptr);
  std::remove(cfg_file.c_str());
  std::remove(fs_file.c_str());
  ASSERT_EQ(ARCCS_OKAY, rc) << s.srvr->srvr_msg;
  ArcMigrServer* m = s.srvr->migr_srvr;
  ASSERT_NE(nullptr, m) << s.srvr->srvr_msg;
  EXPECT_EQ(nullptr, m->next);
  EXPECT_EQ(nullptr, m->srvr.migr_srvr);
  EXPECT_EQ(0u, m->srvr.clnt_flags & ARC_CLNT_FLAGS_MIGR_LOGON);
  ASSERT_EQ(ARC_CONNECT_LOCAL, m->srvr.con_info.type);
  EXPECT_EQ(65534u, m->srvr.con_info.u.local.uid);
  EXPECT_EQ(65533u, m->srvr.con_info.u.local.gid);
  EXPECT_NE(0u, m->srvr.con_info.flags2 & SRVR_FLAGS2_KEEP_EFFECTIVE_IDS);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(s.get()));
  for (ArcServer* each : {&m->srvr, s.get()}) {
    ArcConnectLocal& local = each->con_info.u.local;
    std::free(local.xq_cfg);
    std::free(local.xq_name);
    local.xq_cfg = nullptr;
    local.xq_name = nullptr;
  }
  s.srvr->migr_srvr = nullptr;
  std::free(m);
}

// A network server whose logon names itself as its migration server: the entry is logged on
// once and does not log on its own list again.
TEST(MigrationServers, AServerListingItselfIsLoggedOnOneLevelDeep) {
  const uint32_t all = clienttest::LevelsOf(clienttest::kFlags1All, clienttest::kFlags2All);
  int logons = 0;
  auto logon = [&](Conn& conn) {
    Record rec;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    conn.SendRecord(rec.id, ResponseHeader(ARCCS_OKAY, XPORT_VERSION, 0));
    ASSERT_TRUE(conn.ReadRecord(&rec));
    ++logons;
    conn.SendRecord(rec.id,
                    clienttest::LogonResponse(ARCCS_OKAY, all, "", "self", ARCXPORT_RESP_CLOSE));
  };
  auto logoff = [all](Conn& conn) {
    Record rec;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    conn.SendRecord(rec.id,
                    ResponseHeader(ARCCS_OKAY, XPORT_SERVER_LOGOFF, all, ARCXPORT_RESP_CLOSE));
  };
  ScriptedServer server({logon, logon, logoff, logoff});
  InstalledIni ini("[@SRV@_self]\nHOST=127.0.0.1\nPORT=" + std::to_string(server.port()) + "\n");
  clienttest::ServerRecord rec(server.port(), false);
  rec.srvr->clnt_flags = ARC_CLNT_FLAGS_MIGR_LOGON;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(rec.get(), "ALICE", "SECRET", nullptr));
  EXPECT_STREQ("", rec.srvr->srvr_msg);
  ArcMigrServer* m = rec.srvr->migr_srvr;
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(nullptr, m->next);
  EXPECT_EQ(nullptr, m->srvr.migr_srvr);
  EXPECT_EQ(2, logons);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(rec.get()));
  server.Join();
  ArcCS_SystemFree(m->srvr.system);
  rec.srvr->migr_srvr = nullptr;
  std::free(m);
}

// A SECURITY exit of the tests' own decides the logon by its answer; 4 leaves the password
// and its expiry to the archive.
TEST_F(LocalLogon, TheSecurityExitDecidesOrLeavesTheCheckToTheArchive) {
  const ArcDateType now = ArcDate_GetCurrent('Z');
  struct Case {
    const char* answer;
    const char* passwd;
    ArcDateType last_pw_chng;
    ArcCS rc;
  };
  const Case cases[] = {
      {"0", "WRONG", 0, ARCCS_OKAY},  // validated: neither hash nor expiry count
      {"0", "LONGERTHAN8", now, ARCCS_OKAY},
      {"2", "WRONG", now, ARCCS_PASSWD_CHNG},
      {"1", "SECRET", now, ARCCS_PERMISSIONS},
      {"3", "SECRET", now, ARCCS_FAILED},
      {"4", "SECRET", now, ARCCS_OKAY},
      {"4", "WRONG", now, ARCCS_PERMISSIONS},
      {"4", "SECRET", 0, ARCCS_PASSWD_CHNG},
      // The eight-character limit is the archive's: an exit's own answer stands.
      {"3", "LONGERTHAN8", now, ARCCS_FAILED},
      {"1", "LONGERTHAN8", now, ARCCS_PERMISSIONS},
      {"2", "LONGERTHAN8", now, ARCCS_PASSWD_CHNG},
      {"4", "LONGERTHAN8", now, ARCCS_PERMISSIONS},
  };
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUSEC, TEST_EXIT_LIB);
  for (const Case& c : cases) {
    Rows(Hash("SECRET", "ab"), c.last_pw_chng, 90, 0);
    ScopedEnv env("VEK_TEST_SECURITY_RC", c.answer);
    LocalServer s;
    s.srvr->con_info.flags1 = SRVR_FLAGS_SECURITY_EXIT;
    EXPECT_EQ(c.rc, ArcCS_ServerLogin(s.get(), "alice", c.passwd, nullptr))
        << c.answer << " " << c.passwd;
    EXPECT_STREQ("exit saw ALICE", s.srvr->srvr_msg);
    // The exit's bit is back after the logon.
    EXPECT_EQ(SRVR_FLAGS_SECURITY_EXIT, s.srvr->con_info.flags1 & SRVR_FLAGS_SECURITY_EXIT);
  }
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUSEC, "");
  EXPECT_EQ(std::string::npos, console_.Text().find("SECRET"));
}

// Text in the server's code page, made by ICU (the oracle) from Latin-1.
std::string InPage(const char* converter, const std::string& latin1) {
  UErrorCode err = U_ZERO_ERROR;
  std::string out(4 * latin1.size() + 8, '\0');
  const int32_t n =
      ucnv_convert(converter, "ISO-8859-1", out.data(), static_cast<int32_t>(out.size()),
                   latin1.data(), static_cast<int32_t>(latin1.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return out;
}

// The password and the stored hash are hashed in code page 819 whatever the server's page.
TEST_F(LocalLogon, PasswordsAreHashedInLatin1WhateverTheServersPage) {
  const std::string hash = Hash("SECRET", "ab");
  struct Case {
    uint32_t cp;
    std::string stored;
    std::string passwd;
    ArcCS rc;
  };
  const Case cases[] = {
      {500, InPage("ibm-500", hash), InPage("ibm-500", "SECRET"), ARCCS_OKAY},
      {500, InPage("ibm-500", hash), "SECRET", ARCCS_PERMISSIONS},  // Latin-1 bytes, not 500
      {1208, hash, "SECRET", ARCCS_OKAY},
      {1208, hash, "SEC\xff", ARCCS_CONVERTER},  // no UTF-8
      {819, hash, "SECRET", ARCCS_OKAY},
  };
  for (const Case& c : cases) {
    Rows(c.stored, ArcDate_GetCurrent('Z'), 90, 0x3);
    vek::sadb::testing::SetCodePage(c.cp);
    LocalServer s;
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    EXPECT_EQ(c.rc, ArcCS_ServerLogin(s.get(), "ALICE", c.passwd.c_str(), nullptr)) << c.cp;
  }
}

// The hash to store: crypt(3) of the Latin-1 password under a salt of the crypt alphabet,
// in the server's page.
TEST_F(LocalLogon, StoredHashesAreCryptOfTheLatin1Password) {
  for (uint32_t cp : {819u, 500u}) {
    vek::sadb::testing::SetCodePage(cp);
    LocalServer s;
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    const std::string passwd = cp == 500 ? InPage("ibm-500", "SECRET") : "SECRET";
    char result[129] = "";
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(s.get()));
    ASSERT_EQ(ARCCS_OKAY, ArcCSP_crypt(s.get(), passwd.c_str(), result));
    ArcDB_Term(s.get(), ARCCS_OKAY);
    const std::string stored = result;
    ASSERT_EQ(13u, stored.size());
    const std::string latin1 = cp == 500 ? [&] {
      UErrorCode err = U_ZERO_ERROR;
      std::string out(64, '\0');
      const int32_t n = ucnv_convert("ISO-8859-1", "ibm-500", out.data(), 64, stored.data(),
                                     static_cast<int32_t>(stored.size()), &err);
      out.resize(static_cast<size_t>(n));
      return out;
    }()
                                         : stored;
    const std::string salt = latin1.substr(0, 2);
    for (char ch : salt) {
      EXPECT_NE(nullptr, std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "abcdefghijklmnopqrstuvwxyz",
                                     ch));
    }
    EXPECT_EQ(Hash("SECRET", salt.c_str()), latin1) << cp;
  }
}

}  // namespace
