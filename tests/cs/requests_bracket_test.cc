// The request bracket: the idle time-out, cancel (also from a second thread and over
// migration servers), nesting and held subsystems of a local server, and, as root, the
// server's ids and file-creation mask inside a request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using requeststest::ProcessIds;

constexpr ArcDateType kNotUsedYet = std::numeric_limits<ArcDateType>::max();

struct Record {
  explicit Record(ArcConnectType type) : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = type;
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

// A local server as the process's own user, so that the bracket changes no ids.
Record Local() {
  Record r(ARC_CONNECT_LOCAL);
  r.srvr->con_info.u.local.uid = geteuid();
  r.srvr->con_info.u.local.gid = getegid();
  return r;
}

mode_t CurrentMask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

class Bracket : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::SetTrace([this](const std::string& s) { trace_.push_back(s); });
  }
  void TearDown() override { vek::sadb::testing::Clear(); }
  std::vector<std::string> trace_;
};

TEST(BracketTimeOut, FollowsTheUserAndSystemTimeOuts) {
  struct Case {
    const char* what;
    ArcDateType usr_time_out;
    ArcDateType sys_time_out;
    ArcDateType idle;  // seconds since last_used; kNotUsedYet stands for the mark itself
    ArcCS rc;
  };
  const Case cases[] = {
      {"user -1 switches the check off", -1, 10, 100, ARCCS_OKAY},
      {"both 0 switch it off", 0, 0, 100, ARCCS_OKAY},
      {"system applies for user 0", 0, 10, 100, ARCCS_TIMEOUT},
      {"within the system time-out", 0, 1000, 100, ARCCS_OKAY},
      {"user replaces a longer system", 50, 1000, 100, ARCCS_TIMEOUT},
      {"user replaces a shorter system", 500, 10, 100, ARCCS_OKAY},
      {"never used", 0, 10, kNotUsedYet, ARCCS_OKAY},
      {"clock set back", 0, 1000, -1000, ARCCS_TIMEOUT},
  };
  for (const Case& c : cases) {
    Record r(ARC_CONNECT_TCPIP);
    ArcSecId sec{};
    ArcSystem sys{};
    sec.usr_time_out = c.usr_time_out;
    sys.time_out = c.sys_time_out;
    const ArcDateType now = ArcDate_GetCurrent('C');
    sec.last_used = c.idle == kNotUsedYet ? kNotUsedYet : now - c.idle;
    r.srvr->sec_id = &sec;
    r.srvr->system = &sys;
    EXPECT_EQ(c.rc, ArcCS_Startup(r.get())) << c.what;
    if (c.rc == ARCCS_OKAY) {
      EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY)) << c.what;
      EXPECT_NE(kNotUsedYet, sec.last_used) << c.what;
      EXPECT_GE(sec.last_used, now) << c.what;
    } else {
      EXPECT_NE(0u, r.srvr->con_info.flags1 & SRVR_FLAGS_TIMED_OUT) << c.what;
    }
  }
}

TEST(BracketTimeOut, StaysTimedOutWhateverTheClock) {
  Record r(ARC_CONNECT_TCPIP);
  ArcSecId sec{};
  ArcSystem sys{};
  sys.time_out = 10;
  sec.last_used = ArcDate_GetCurrent('C') - 100;
  r.srvr->sec_id = &sec;
  r.srvr->system = &sys;
  ASSERT_EQ(ARCCS_TIMEOUT, ArcCS_Startup(r.get()));
  sec.last_used = kNotUsedYet;
  sys.time_out = 0;
  EXPECT_EQ(ARCCS_TIMEOUT, ArcCS_Startup(r.get()));
  EXPECT_EQ(ARCCS_TIMEOUT, ArcCS_ServerTimeout(r.get()));
}

TEST(BracketTimeOut, ServingSideNeverTimesOut) {
  Record r(ARC_CONNECT_TCPIP);
  ArcSecId sec{};
  ArcSystem sys{};
  sys.time_out = 10;
  sec.last_used = ArcDate_GetCurrent('C') - 100;
  r.srvr->sec_id = &sec;
  r.srvr->system = &sys;
  r.srvr->con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ServerTimeout(r.get()));
}

TEST(BracketCancel, ACancelBetweenRequestsFailsTheNextOnceOnly) {
  Record r(ARC_CONNECT_TCPIP);
  ArcCS_Cancel(r.get());
  EXPECT_EQ(ARCCS_CANCEL, ArcCS_Startup(r.get()));
  EXPECT_EQ(0u, r.srvr->con_info.flags1 & SRVR_FLAGS_CANCEL);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
}

// The handler stops being pumped once a cancel is asked for, even when it would go on.
TEST(BracketCancel, ThePumpStopsAtTheCancel) {
  static std::atomic<int> calls{0};
  static ArcServer* target = nullptr;
  Record r(ARC_CONNECT_TCPIP);
  target = r.get();
  calls = 0;
  r.srvr->msg_hndlr = [] {
    if (++calls == 3) ArcCS_Cancel(target);
    return 1;
  };
  EXPECT_EQ(1, ArcCS_IsCancelled(r.get()));
  EXPECT_EQ(3, calls.load());
}

TEST_F(Bracket, CancelFromASecondThreadReachesEveryServerOfTheSession) {
  Record main = Local();
  auto first = std::make_unique<ArcMigrServer>();
  auto second = std::make_unique<ArcMigrServer>();
  first->srvr.con_info.type = ARC_CONNECT_TCPIP;
  second->srvr.con_info.type = ARC_CONNECT_TCPIP;
  first->next = second.get();
  main.srvr->migr_srvr = first.get();

  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(main.get()));
  std::thread([&] { ArcCS_Cancel(main.get()); }).join();
  for (ArcServer* s : {&first->srvr, &second->srvr, main.get()}) {
    EXPECT_NE(0u, s->con_info.flags1 & SRVR_FLAGS_CANCEL);
  }
  EXPECT_TRUE(vek::sadb::testing::CancelFlag());
  // The request that would have succeeded reports the cancel; the exit clears it all.
  EXPECT_EQ(ARCCS_CANCEL, ArcCS_Shutdown(main.get(), ARCCS_OKAY));
  for (ArcServer* s : {&first->srvr, &second->srvr, main.get()}) {
    EXPECT_EQ(0u, s->con_info.flags1 & SRVR_FLAGS_CANCEL);
  }
  EXPECT_FALSE(vek::sadb::testing::CancelFlag());
}

// Many cancels racing a request that rewrites its flag word: none is lost.
TEST_F(Bracket, NoCancelIsLostToTheRequestsOwnFlagWrites) {
  for (int round = 0; round < 200; ++round) {
    Record r = Local();
    ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
    std::thread canceller([&] { ArcCS_Cancel(r.get()); });
    // Nested brackets set and clear the subsystem bits of the same word meanwhile.
    for (int i = 0; i < 5; ++i) {
      if (ArcCS_Startup(r.get()) == ARCCS_OKAY) ArcCS_Shutdown(r.get(), ARCCS_OKAY);
    }
    canceller.join();
    ASSERT_EQ(ARCCS_CANCEL, ArcCS_Shutdown(r.get(), ARCCS_OKAY)) << "round " << round;
  }
}

TEST_F(Bracket, NestedRequestsStartAndStopTheSubsystemsOnceInOrder) {
  Record r = Local();
  const mode_t mask = CurrentMask();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  const ArcConnectFlags1 started =
      SRVR_FLAGS_DB_STARTED | SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_SM_STARTED;
  EXPECT_EQ(started, r.srvr->con_info.flags1 & started);
  EXPECT_EQ(007u, CurrentMask());  // the volume store, started last, sets its own
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
  EXPECT_EQ(started, r.srvr->con_info.flags1 & started);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
  EXPECT_EQ(0u, r.srvr->con_info.flags1 & started);
  EXPECT_EQ(mask, CurrentMask());
  // The message log's start looks the System Log group up in a unit of its own.
  const std::vector<std::string> expected = {"ArcDB_Startup", "ArcDB_Init", "ArcDB_Term",
                                             "ArcDB_Cancel 0", "ArcDB_Shutdown"};
  EXPECT_EQ(expected, trace_);
}

TEST_F(Bracket, AHeldDatabaseStaysUpAcrossRequests) {
  Record r = Local();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_InitSubSystem(r.get(), ARCCS_SUBSYSTEM_DB));
  EXPECT_NE(0u, r.srvr->con_info.flags1 & SRVR_FLAGS_DB_HELD);
  EXPECT_NE(0u, r.srvr->con_info.flags1 & SRVR_FLAGS_DB_STARTED);
  // The others were kept away and are down again.
  EXPECT_EQ(0u, r.srvr->con_info.flags1 & (SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_SM_STARTED |
                                           SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_SM_HELD));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_TermSubSystem(r.get(), ARCCS_SUBSYSTEM_DB));
  EXPECT_EQ(0u, r.srvr->con_info.flags1 & (SRVR_FLAGS_DB_HELD | SRVR_FLAGS_DB_STARTED));
  const std::vector<std::string> expected = {"ArcDB_Startup", "ArcDB_Init",     "ArcDB_Cancel 0",
                                             "ArcDB_Init",    "ArcDB_Term",     "ArcDB_Cancel 0",
                                             "ArcDB_Term",    "ArcDB_Cancel 0", "ArcDB_Shutdown"};
  EXPECT_EQ(expected, trace_);
}

TEST_F(Bracket, AnUnknownSubsystemFails) {
  Record r = Local();
  EXPECT_EQ(ARCCS_FAILED, ArcCS_TermSubSystem(r.get(), static_cast<ArcSubSystem>(7)));
  EXPECT_EQ(ARCCS_FAILED, ArcCS_InitSubSystem(r.get(), static_cast<ArcSubSystem>(7)));
  EXPECT_EQ(0u, r.srvr->con_info.u.local.cnt);
}

TEST_F(Bracket, AFailedStartClosesTheBracketAtOnce) {
  Record r = Local();
  const mode_t mask = CurrentMask();
  vek::sadb::testing::SetStartupResult(ARCCS_FAILED);
  EXPECT_EQ(ARCCS_FAILED, ArcCS_Startup(r.get()));
  EXPECT_EQ(0u, r.srvr->con_info.u.local.cnt);
  EXPECT_EQ(0u, r.srvr->con_info.flags1 &
                    (SRVR_FLAGS_DB_STARTED | SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_SM_STARTED));
  EXPECT_EQ(mask, CurrentMask());
}

TEST_F(Bracket, TheServersIdsHoldInsideARequestOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const mode_t mask = CurrentMask();
  for (ArcCS start_rc : {ARCCS_OKAY, ARCCS_FAILED}) {
    Record r(ARC_CONNECT_LOCAL);
    r.srvr->con_info.u.local.uid = 65534;
    r.srvr->con_info.u.local.gid = 65534;
    uid_t inside_uid = 0;
    gid_t inside_gid = 0;
    vek::sadb::testing::SetStartupResult(start_rc);
    vek::sadb::testing::SetTrace([&](const std::string& s) {
      if (s == "ArcDB_Startup") {
        inside_uid = geteuid();
        inside_gid = getegid();
      }
    });
    const ArcCS rc = ArcCS_Startup(r.get());
    EXPECT_EQ(start_rc, rc);
    EXPECT_EQ(65534u, inside_uid);
    EXPECT_EQ(65534u, inside_gid);
    if (rc == ARCCS_OKAY) {
      EXPECT_EQ(007u, CurrentMask());  // the volume store, started last, sets its own
      ArcCS_Shutdown(r.get(), ARCCS_OKAY);
    }
    EXPECT_EQ(0u, geteuid());
    EXPECT_EQ(0u, getegid());
    EXPECT_EQ(mask, CurrentMask());
  }
}

// The request takes the server's ids or does not run: ids that cannot be taken fail its
// start; a super-user server taken by a process running as another user (a set-user-id
// program) gets its group too.
TEST_F(Bracket, TheServersIdsAreTakenOrTheRequestDoesNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    uid_t ruid, euid;  // the process's; the saved user id is 0
    gid_t rgid, egid, sgid;
    uid_t srvr_uid;
    gid_t srvr_gid;
    ArcCS rc;
    uid_t after_uid;
    gid_t after_gid;
  };
  const Case cases[] = {
      {"no right to the server's ids", 0, 65534, 0, 0, 0, 1234, 1234, ARCCS_FAILED, 0, 0},
      {"a super-user server", 65534, 65534, 65534, 65534, 65534, 0, 0, ARCCS_OKAY, 65534, 65534},
  };
  for (const Case& c : cases) {
    trace_.clear();
    ProcessIds ids(c.ruid, c.euid, 0, c.rgid, c.egid, c.sgid);
    ASSERT_TRUE(ids.ok()) << c.what;
    Record r(ARC_CONNECT_LOCAL);
    r.srvr->con_info.u.local.uid = c.srvr_uid;
    r.srvr->con_info.u.local.gid = c.srvr_gid;
    uid_t inside_uid = 1;
    gid_t inside_gid = 1;
    vek::sadb::testing::SetTrace([&](const std::string& s) {
      if (s == "ArcDB_Startup") {
        inside_uid = geteuid();
        inside_gid = getegid();
      }
      trace_.push_back(s);
    });
    const ArcCS rc = ArcCS_Startup(r.get());
    EXPECT_EQ(c.rc, rc) << c.what;
    if (rc == ARCCS_OKAY) {
      EXPECT_EQ(c.srvr_uid, inside_uid) << c.what;
      EXPECT_EQ(c.srvr_gid, inside_gid) << c.what;
      EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY)) << c.what;
    } else {
      // Nothing of the request ran.
      EXPECT_TRUE(trace_.empty()) << c.what;
      EXPECT_EQ(0u, r.srvr->con_info.u.local.cnt) << c.what;
    }
    // The process's own ids are back either way.
    EXPECT_EQ(c.after_uid, geteuid()) << c.what;
    EXPECT_EQ(c.after_gid, getegid()) << c.what;
  }
}

}  // namespace
