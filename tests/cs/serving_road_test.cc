// The client driver and client services against the serving program over a prepared
// archive on 127.0.0.1: each result equals the same call on the local road, and the peer's
// claims (trusted logon, a forged security record or server identity, a request before
// logon) get it nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "archive_fixture.h"
#include "client_fixture.h"
#include "scoped_env.h"
#include "serving_program.h"

namespace {

using servingtest::ServingProgram;

// Starts the serving program as a child process over a prepared archive and logs on to it through
// the client, usually holding the outcome against the same call made locally on the same archive.
// The layout decides what can be told apart: ALICE has no admin bits and one group, BOB has all
// bits set, so rows beyond ALICE's own would show that a false claim was believed. Both share one
// password hash, made from the upper-case word, while the tests log on with it in lower case. The
// tests first check for a nonzero port, since 0 means the program did not come up.
vektest::ArchiveLayout Layout() {
  vektest::ArchiveLayout layout;
  layout.system += vektest::SystemRecord(-1);
  const std::string hash = vektest::CryptHash("SECRET", "ab");
  layout.tables = vektest::UserTables(
      {{"ALICE", 5, hash, 1000, 0, {80001}}, {"BOB", 6, hash, 1000, 0xFFFF, {}}},
      {{80001, "G1", 5}});
  return layout;
}

// The users a query gives, in order, and its result.
struct Users {
  ArcCS rc = ARCCS_OKAY;
  std::vector<std::string> names;
};
// Borrows the record's pri_cb to hand the local result to the row callback and puts the old value
// back afterwards, so the record does not keep a pointer to a local that is gone. Names are copied
// as they arrive, and returning 1 asks for the next row.
Users QueryUsers(ArcServer* s) {
  Users u;
  void* saved = s->pri_cb;
  s->pri_cb = &u;  // the rows' callback argument
  u.rc = ArcCS_UserQuery(s, nullptr, nullptr, 0, 0, [](void* p, ArcUser* user) {
    static_cast<Users*>(p)->names.push_back(user->userid);
    return 1;
  });
  s->pri_cb = saved;
  return u;
}

class ServedRoad : public ::testing::Test {
 protected:
  // The members are built in the order they are declared: the archive has to exist before the
  // program and the local server open its directory, and it is destroyed last, after the program
  // has been stopped.
  ServedRoad() : archive_(Layout()), program_(archive_.Dir()), local_(archive_.Dir()) {}
  std::unique_ptr<clienttest::ServerRecord> Client() {
    // Every call gives a new record, so one test can log on several times independently. Both flag
    // words are cleared, which leaves a test in control of the bits it sends.
    auto rec = std::make_unique<clienttest::ServerRecord>(program_.port(), false);
    rec->srvr->con_info.flags1 = 0;
    rec->srvr->con_info.flags2 = 0;
    return rec;
  }
  vektest::PreparedArchive archive_;
  ServingProgram program_;
  vektest::LocalServer local_;
};

TEST_F(ServedRoad, LogonAndQueriesEqualTheLocalRoad) {
  ASSERT_NE(0, program_.port());
  for (const char* who : {"ALICE", "BOB"}) {
    SCOPED_TRACE(who);
    // A local record of its own for each user, since a logon leaves that user's identity on the
    // record.
    vektest::LocalServer local(archive_.Dir());
    ArcUser direct{};
    ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(local.get(), who, "secret", &direct));
    auto rec = Client();
    ArcUser served{};
    ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(rec->get(), who, "secret", &served));
    EXPECT_EQ(direct.uid, served.uid);
    EXPECT_STREQ(direct.userid, served.userid);
    ASSERT_NE(nullptr, rec->get()->sec_id);
    EXPECT_STREQ(local.get()->sec_id->ids, rec->get()->sec_id->ids);
    EXPECT_EQ(local.get()->sec_id->admin, rec->get()->sec_id->admin);
    // The peer's level reached 2219: the serving program issued an identity.
    bool issued = false;
    // The identity's content is not predictable, so the check is only that at least one byte is
    // not zero.
    for (uint8_t b : rec->get()->srvr_id) issued = issued || b != 0;
    EXPECT_TRUE(issued);

    const Users a = QueryUsers(rec->get());
    const Users b = QueryUsers(local.get());
    EXPECT_EQ(b.rc, a.rc);
    EXPECT_EQ(b.names, a.names);

    ArcSystem* sys_a = nullptr;
    ArcSystem* sys_b = nullptr;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_SystemGetInfo(rec->get(), &sys_a));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_SystemGetInfo(local.get(), &sys_b));
    // The expectations above do not stop the test on failure, so the pointers are checked before
    // they are read.
    if (sys_a != nullptr && sys_b != nullptr) {
      EXPECT_EQ(sys_b->passwd_exp, sys_a->passwd_exp);
    }
    ArcCS_SystemFree(sys_a);
    ArcCS_SystemFree(sys_b);
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerLogoff(rec->get()));
    ArcCS_ServerLogoff(local.get());
  }
}

TEST_F(ServedRoad, APeersClaimsGetItNothing) {
  ASSERT_NE(0, program_.port());
  struct Case {
    const char* what;
    bool logon;                    // log on as ALICE first
    void (*tamper)(ArcServer* s);  // then change the record as a hostile peer would
    ArcCS rc;                      // of the user query (BOB's admin bits would list all)
  };
  const Case cases[] = {
      {"a request before logon", false, [](ArcServer*) {}, ARCCS_FAILED},
      {"an unissued server identity", true,
       [](ArcServer* s) { std::memset(s->srvr_id, 0x5A, sizeof s->srvr_id); }, ARCCS_FAILED},
      {"a forged security record", true,
       [](ArcServer* s) {
         // Claims BOB's uid and every admin bit. The query still succeeds, but the rows must be
         // the ones ALICE gets locally.
         s->sec_id->uid = 6;
         s->sec_id->admin = 0xFFFF;
       },
       ARCCS_OKAY},
  };
  vektest::LocalServer local(archive_.Dir());
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(local.get(), "ALICE", "secret", nullptr));
  const Users own = QueryUsers(local.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = Client();
    if (c.logon) {
      ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(rec->get(), "ALICE", "secret", nullptr));
    }
    // Runs after the logon, because the logon itself fills in the identity fields that are changed
    // here.
    c.tamper(rec->get());
    const Users u = QueryUsers(rec->get());
    EXPECT_EQ(c.rc, u.rc);
    // Whatever the record claims, the rows are at most ALICE's own.
    if (u.rc == ARCCS_OKAY) {
      EXPECT_EQ(own.names, u.names);
    }
    ArcCS_ServerDisconnect(rec->get());
  }
  ArcCS_ServerLogoff(local.get());
}

TEST_F(ServedRoad, IdentityBitsFromThePeerAreIgnored) {
  ASSERT_NE(0, program_.port());
  const ArcConnectFlags1 bits[] = {SRVR_FLAGS_TRUSTED_LOGON, SRVR_FLAGS_UNIFIED_LOGON,
                                   SRVR_FLAGS_KEEP_PASSWD};
  for (ArcConnectFlags1 bit : bits) {
    SCOPED_TRACE(bit);
    auto rec = Client();
    // The client record starts with cleared flags, so this is the only bit set. The password is
    // wrong on purpose: a server that honoured the bit could let the logon through.
    rec->get()->con_info.flags1 = bit;
    EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_ServerLogin(rec->get(), "ALICE", "wrong", nullptr));
  }
}

TEST_F(ServedRoad, FileNamesStayInTheArchivesPlaces) {
  ASSERT_NE(0, program_.port());
  auto rec = Client();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(rec->get(), "ALICE", "secret", nullptr));
  for (const char* name : {"../../etc/passwd", "/etc/passwd", "a/b", ".."}) {
    SCOPED_TRACE(name);
    // Static because the callback is a plain function pointer and cannot capture; reset for each
    // name so one result does not carry over to the next.
    static bool got_data;
    got_data = false;
    EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_FileGet(rec->get(), name, [](void*, char*, size_t len) {
                got_data = got_data || len > 0;
                return 1;
              }));
    EXPECT_FALSE(got_data);
  }
  ArcCS_ServerLogoff(rec->get());
}

TEST(ServedCancel, ACancelFromASecondThreadIsAnsweredInKind) {
  // Enough users that the query is still running when the cancel comes.
  vektest::ArchiveLayout layout = Layout();
  std::vector<vektest::FixtureUser> users = {
      {"BOB", 6, vektest::CryptHash("SECRET", "ab"), 1000, 0xFFFF, {}}};
  // Together with BOB this makes 301 users, U10000 to U10299 being the added ones.
  for (int i = 0; i < 300; ++i) {
    users.push_back({"U" + std::to_string(10000 + i), 100 + i, "", 1000, 0, {}});
  }
  layout.tables = vektest::UserTables(users, {});
  vektest::PreparedArchive archive(layout);
  ServingProgram program(archive.Dir());
  ASSERT_NE(0, program.port());
  clienttest::ServerRecord rec(program.port(), false);
  rec.srvr->con_info.flags1 = 0;
  rec.srvr->con_info.flags2 = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ServerLogin(rec.get(), "BOB", "secret", nullptr));
  struct Run {
    ArcServer* srvr;
    size_t rows = 0;
  } run{rec.get()};
  rec.get()->pri_cb = &run;
  const ArcCS rc = ArcCS_UserQuery(rec.get(), nullptr, nullptr, 0, 0, [](void* p, ArcUser*) {
    auto* r = static_cast<Run*>(p);
    // Only the first row starts the cancel. Joining inside the callback means the cancel has been
    // issued before the query may go on, so the outcome does not depend on how the threads are
    // scheduled.
    if (++r->rows == 1) std::thread([s = r->srvr] { ArcCS_Cancel(s); }).join();
    return 1;
  });
  EXPECT_EQ(ARCCS_CANCEL, rc) << run.rows << " rows";
  EXPECT_LT(run.rows, users.size());
  // run is destroyed before rec, so the pointer is cleared before the record's own teardown.
  rec.get()->pri_cb = nullptr;
}

TEST_F(ServedRoad, APeerBelow2219CannotLogOn) {
  ASSERT_NE(0, program_.port());
  // The negotiation then starts at 22014, a level that presents no server identity.
  const ScopedEnv skip("VEK_XQTORV_SKIP_VERSION", "1");
  // The variable is set after the fixture has already started the child, so it affects this
  // process's side of the negotiation, and it has to be in place before the client logs on.
  auto rec = Client();
  EXPECT_EQ(ARCCS_VERSION, ArcCS_ServerLogin(rec->get(), "ALICE", "secret", nullptr))
      << std::hex << rec->get()->con_info.flags1 << " " << rec->get()->con_info.flags2;
}

}  // namespace
