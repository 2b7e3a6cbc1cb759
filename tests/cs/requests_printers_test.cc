// Printers, print options, the system record and the id generators: on a local server
// against the local archive's rows in memory (the rights, the visibility of printers,
// their entries and print options, the calls it records); on a network server against the
// scripted server, which checks the request bytes at a current and an older level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "arcmsgs.h"
#include "client_fixture.h"
#include "msglog_testing.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using clienttest::Bytes;
using clienttest::ResponseHeader;
using clienttest::ScriptedServer;
using clienttest::Steps;
using clienttest::Wire;
using requeststest::Exchange;
using requeststest::kLevels;
using requeststest::Level;
using requeststest::Rec;
using vek::sadb::testing::AdminCalls;
using vek::sadb::testing::AdminRows;
using vek::sadb::testing::SetAdminResult;

// Builds a printer with a fixed queue. Tests pass pid 0 for a printer that has yet to be given
// one.
ArcPrinter Printer(ArcPid pid, const char* name) {
  ArcPrinter p{};
  p.pid = pid;
  std::strcpy(p.name, name);
  std::strcpy(p.queue, "Q1");
  return p;
}

// A local server record signed on as user "ANN", with the user id, administrator bits and id list
// chosen by the test. `ids` is condition text such as "= 5" or "IN (5, 80001)", and it decides
// which owners count as the session's own.
struct Session {
  Session(ArcId uid, ArcUsrAdmin admin, const char* ids) : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    std::strcpy(srvr->msg_info.userid, "ANN");
    // The record and its id list come from the C allocator because the destructor releases them
    // with C-style calls; `new` here would not match std::free.
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = uid;
    srvr->sec_id->admin = admin;
    srvr->sec_id->ids = strdup(ids);
    srvr->system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
  }
  ~Session() {
    // The contents of the security record go first and the record itself after them, since
    // ArcXDR_Free needs the record to find what it holds. ArcCS_SystemFree needs no separate free
    // after it.
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
    ArcCS_SystemFree(srvr->system);
  }
  ArcServer* get() { return srvr.get(); }
  // Owns the server structure but not the raw pointers inside it. The destructor body runs before
  // this member is destroyed, so those pointers can still be read there.
  std::unique_ptr<ArcServer> srvr;
};

class LocalPrinters : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
  void TearDown() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
  // Tells whether an audit message was written to the console. The argument is a row of the
  // message table, and the number searched for is the one that row holds. The spaces around it
  // keep a number such as 12 from matching inside 112.
  bool Audited(int32_t row) const {
    const std::string text = console_.Text();
    ArcMessage m{};
    if (ArcMSGS_GetMessage(row, &m) != 0) return false;
    return text.find(" " + std::to_string(m.num) + " ") != std::string::npos;
  }
  // Printers 1 (for user 5), 2 (for group 80001) and 3 (for user 9) with print options:
  // public, private to 5, private to 9.
  static void Rows() {
    AdminRows rows;
    rows.printers_stored = true;
    rows.printers = {
        {Printer(1, "P1"), {5}}, {Printer(2, "P2"), {80001, 7, 0, 80005}}, {Printer(3, "P3"), {9}}};
    // Owner id, name and option text. Owner 0 makes an option public.
    rows.options = {{0, "PUBLIC", "A=1"}, {5, "MINE", "B=2"}, {9, "THEIRS", "C=3"}};
    vek::sadb::testing::SetAdminRows(rows);
  }
  requeststest::ConsoleFile console_;
};

int CollectPrinter(void* pri, ArcPrinter* p) {
  static_cast<std::vector<std::string>*>(pri)->push_back(p->name);
  return 1;
}

int CollectOptions(void* pri, ArcPrinterOptions* o) {
  static_cast<std::vector<std::string>*>(pri)->push_back(std::string(o->name) + ":" + o->buf);
  return 1;
}

// Returns 0 where the other two collectors return 1. The entry query still goes on after it: the
// administrator case in PrinterEntriesVisibleToTheSession collects four ids this way.
int CollectId(void* pri, ArcId id) {
  static_cast<std::vector<ArcId>*>(pri)->push_back(id);
  return 0;
}

// Printer changes and the system update share one right, administrator bit 0x4. Neither 0x8 nor
// 0x10 includes it, although both are administrator bits as well.
TEST_F(LocalPrinters, ChangesNeedPrinterAdministration) {
  // Sets the result of each database call a permitted request makes. ArcDB_UserDeletePrinter
  // belongs here because deleting a printer also clears the users that refer to it.
  for (const char* e : {"ArcDB_PrinterAdd", "ArcDB_PrinterUpdate", "ArcDB_PrinterDelete",
                        "ArcDB_PrinterIdAdd", "ArcDB_PrinterIdDelete", "ArcDB_UserDeletePrinter"}) {
    SetAdminResult(e, ARCCS_OKAY);
  }
  struct Case {
    ArcUsrAdmin admin;
    ArcCS rc;
  };
  for (const Case c : {Case{0x4, ARCCS_OKAY}, Case{0x8, ARCCS_PERMISSIONS},
                       Case{0x10, ARCCS_PERMISSIONS}, Case{0, ARCCS_PERMISSIONS}}) {
    Session s(5, c.admin, "= 5");
    ArcPrinter p = Printer(0, "P9");
    ArcUser u{};
    u.uid = 7;
    EXPECT_EQ(c.rc, ArcCS_PrinterAdd(s.get(), &p)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_PrinterUpdate(s.get(), &p)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_PrinterIdAdd(s.get(), &p, &u, nullptr)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_PrinterIdDelete(s.get(), &p, &u, nullptr)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_PrinterDelete(s.get(), &p)) << c.admin;
    ArcSystem sys{};
    sys.time_out = 600;
    EXPECT_EQ(c.rc, ArcCS_SystemUpdate(s.get(), &sys)) << c.admin;
    // A successful update also refreshes the session's own copy of the system record, so 600 shows
    // there at once. After a refusal the copy keeps the 0 it was allocated with.
    EXPECT_EQ(c.rc == ARCCS_OKAY ? 600 : 0, s.srvr->system->time_out) << c.admin;
  }
  EXPECT_TRUE(Audited(81));
  EXPECT_TRUE(Audited(61));
  // The record handed in had no user name, so the "ANN" found in the written one was stamped from
  // the session.
  const std::optional<ArcSystem> written = vek::sadb::testing::WrittenSystem();
  ASSERT_TRUE(written.has_value());
  EXPECT_STREQ("ANN", written->upd_userid);
}

TEST_F(LocalPrinters, SystemUpdateByAUserDoesNothing) {
  Session s(5, 0x8, "= 5");
  // A value different from the requested 1, so that a refused update which still touched the
  // session's copy would show.
  s.srvr->system->time_out = 60;
  // A time-out is now set, so the last use is stamped with the current time to leave no idle span
  // before the request.
  s.srvr->sec_id->last_used = ArcDate_GetCurrent('C');
  ArcSystem sys{};
  sys.time_out = 1;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_SystemUpdate(s.get(), &sys));
  EXPECT_EQ(60, s.srvr->system->time_out);
  // A refusal must leave no trace of a change: neither the audit message of a successful update
  // nor a database call.
  EXPECT_FALSE(Audited(61));
  EXPECT_TRUE(AdminCalls().empty());
}

TEST_F(LocalPrinters, AddTakesANewPidAndDeleteTakesWhatReferredToThePrinter) {
  SetAdminResult("ArcDB_PrinterAdd", ARCCS_OKAY);
  SetAdminResult("ArcDB_PrinterDelete", ARCCS_OKAY);
  // No user referring to the printer is a normal outcome, so this result must not make the whole
  // delete fail.
  SetAdminResult("ArcDB_UserDeletePrinter", ARCCS_NOT_EXIST);
  Session s(5, 0x4, "= 5");
  ArcPrinter p = Printer(0, "P9");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_PrinterAdd(s.get(), &p));
  EXPECT_EQ(1, p.pid);
  EXPECT_STREQ("ANN", p.upd_userid);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_PrinterDelete(s.get(), &p));
  // The add draws its pid before it stores the row, which is why `p` went in with 0 and came back
  // with 1. The delete removes the printer first, then its entries, then the references held by
  // users and applications, all by that same pid.
  EXPECT_EQ((std::vector<std::string>{"ArcDB_GetNextPid 1", "ArcDB_PrinterAdd P9",
                                      "ArcDB_PrinterDelete 1", "ArcDB_PrinterIdDelete 1 0",
                                      "ArcDB_UserDeletePrinter 1", "ArcDB_ApplDeletePrinter 1"}),
            AdminCalls());
  EXPECT_TRUE(Audited(82));
}

// A printer shows when one of its entries is among the session's ids: with "IN (5, 80001)" P1
// matches through 5 and P2 through 80001. Bit 0x4 shows all three even when no entry matches,
// while 0x8 gives nothing extra.
TEST_F(LocalPrinters, PrintersVisibleThroughTheSessionsIds) {
  struct Case {
    ArcUsrAdmin admin;
    const char* ids;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {0, "IN (5, 80001)", {"P1", "P2"}},
      {0x8, "= 5", {"P1"}},
      {0, "= 6", {}},
      {0x4, "= 6", {"P1", "P2", "P3"}},
  };
  for (const Case& c : cases) {
    Rows();
    Session s(5, c.admin, c.ids);
    std::vector<std::string> seen;
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterQuery(s.get(), CollectPrinter)) << c.ids;
    EXPECT_EQ(c.seen, seen) << c.ids;
  }
  // A local archive without stored printers has none.
  vek::sadb::testing::ClearAdmin();
  Session s(5, 0x4, "= 5");
  std::vector<std::string> seen;
  s.srvr->pri_cb = &seen;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterQuery(s.get(), CollectPrinter));
  EXPECT_TRUE(seen.empty());
}

TEST_F(LocalPrinters, PrinterEntriesVisibleToTheSession) {
  // The stored user belongs to group 80001, in agreement with the id list given to the session
  // below.
  vek::sadb::testing::UserRow ann{};
  ann.user.uid = 5;
  std::strcpy(ann.user.userid, "ANN");
  ArcGroup g{};
  g.gid = 80001;
  std::strcpy(g.name, "G1");
  ann.groups = {g};
  struct Case {
    ArcUsrAdmin admin;
    std::vector<ArcId> seen;
  };
  // Printer 2 has the entries 80001, 7, 0 and 80005. The plain user is shown just 80001, the one
  // that is theirs; the printer administrator gets all four in stored order, the 0 included.
  for (const Case& c : {Case{0, {80001}}, Case{0x4, {80001, 7, 0, 80005}}}) {
    vek::sadb::testing::SetRows({ann}, std::nullopt);
    Rows();
    Session s(5, c.admin, "IN (5, 80001)");
    ArcPrinter p = Printer(2, "P2");
    std::vector<ArcId> seen;
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterIdQuery(s.get(), &p, CollectId));
    EXPECT_EQ(c.seen, seen) << c.admin;
  }
}

// User 5 gets the public option and their own. Seeing the one that belongs to user 9 takes
// administrator bit 0x4.
TEST_F(LocalPrinters, PrintOptionsVisibleToTheirOwnersAndPublicToAll) {
  struct Case {
    ArcUsrAdmin admin;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {0, {"PUBLIC:A=1", "MINE:B=2"}},
      {0x4, {"PUBLIC:A=1", "MINE:B=2", "THEIRS:C=3"}},
  };
  for (const Case& c : cases) {
    Rows();
    Session s(5, c.admin, "= 5");
    std::vector<std::string> seen;
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterOptionsQuery(s.get(), CollectOptions));
    EXPECT_EQ(c.seen, seen) << c.admin;
  }
}

// The owner id decides: 0 is open to any session, and an id from the session's list, be it the
// user or one of their groups, counts as own. Any other owner needs bit 0x4; 0x8 is not enough.
TEST_F(LocalPrinters, PrivateOptionsChangeOnlyByTheirOwnerOrAnAdministrator) {
  struct Case {
    const char* what;
    ArcId opts_id;
    ArcUsrAdmin admin;
    const char* ids;
    ArcCS rc;
  };
  const Case cases[] = {
      {"public by anyone", 0, 0, "= 5", ARCCS_OKAY},
      {"own", 5, 0, "= 5", ARCCS_OKAY},
      {"own group's", 80001, 0, "IN (5, 80001)", ARCCS_OKAY},
      {"another user's", 9, 0, "IN (5, 80001)", ARCCS_PERMISSIONS},
      {"another user's by a user administrator", 9, 0x8, "= 5", ARCCS_PERMISSIONS},
      {"another user's by a printer administrator", 9, 0x4, "= 5", ARCCS_OKAY},
  };
  for (const Case& c : cases) {
    // Clears the recorded calls so that the count at the end covers this case alone. The prepared
    // results are set again right after it.
    vek::sadb::testing::ClearAdmin();
    for (const char* e :
         {"ArcDB_PrinterOptionsAdd", "ArcDB_PrinterOptionsUpdate", "ArcDB_PrinterOptionsDelete"}) {
      SetAdminResult(e, ARCCS_OKAY);
    }
    Session s(5, c.admin, c.ids);
    ArcPrinterOptions o{};
    o.id = c.opts_id;
    std::strcpy(o.name, "OPTS");
    EXPECT_EQ(c.rc, ArcCS_PrinterOptionsAdd(s.get(), &o)) << c.what;
    EXPECT_EQ(c.rc, ArcCS_PrinterOptionsUpdate(s.get(), &o)) << c.what;
    EXPECT_EQ(c.rc, ArcCS_PrinterOptionsDelete(s.get(), &o)) << c.what;
    // Add, update and delete make one database call each when allowed. A refused case must make
    // none, so the rights are checked before the database is reached.
    EXPECT_EQ(c.rc == ARCCS_OKAY ? 3u : 0u, AdminCalls().size()) << c.what;
  }
  EXPECT_TRUE(Audited(112));
  EXPECT_TRUE(Audited(117));
}

// Load ids count up per request, from "1FAA" to "2FAA". The CD id has a counter of its own: it is
// still 1 after two load ids were taken.
TEST_F(LocalPrinters, LoadAndCdIds) {
  Session s(5, 0, "= 5");
  ArcDocHandle h{};
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GetLoadId(s.get(), 4, &h));
  EXPECT_STREQ("1FAA", h.name);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GetLoadId(s.get(), 4, &h));
  EXPECT_STREQ("2FAA", h.name);
  ArcCDid cd = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GetCDId(s.get(), &cd));
  EXPECT_EQ(1, cd);
}

// ---- Network road -----------------------------------------------------------------------

Wire Done(ArcXPortFunc code, uint32_t levels) {
  // A one-part answer: the close flag says that no further response header follows. Results such
  // as a pid or a name are appended after it.
  return ResponseHeader(ARCCS_OKAY, code, levels, ARCXPORT_RESP_CLOSE);
}

// The update stamps an add or update answers at level 7100.
Wire& Updated(Wire& w, uint32_t levels) {
  // Below that level the stamps are left out altogether, with no placeholder, so the same answer
  // is shorter for an older peer. The wire passed in is extended in place and returned to allow
  // chaining.
  if (levels & ARCXDR_LEVEL_7100) w.Str("SRV").Date(77, levels);
  return w;
}

TEST(NetworkPrinters, RequestsSendTheirCodeAndRecords) {
  for (const Level& lv : kLevels) {
    // Kept constant and encoded as the expected request. The calls get a copy, because an add
    // writes the new pid into the record it is given.
    const ArcPrinter p9 = Printer(0, "P9");
    Exchange(
        lv, XPORT_PRINTER_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcPrinter, p9, l); },
        [](uint32_t l) {
          Wire w = Done(XPORT_PRINTER_ADD, l);
          return Bytes(Updated(w.I(12), l));
        },
        [&](ArcServer* s) {
          ArcPrinter p = p9;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterAdd(s, &p));
          EXPECT_EQ(12, p.pid);
        });
    Exchange(
        lv, XPORT_PRINTER_QUERY, [](uint32_t) { return Bytes(); },
        [&](uint32_t l) {
          // In a row answer each record follows a response header of its own. The end is a header
          // with ARCCS_NOT_EXIST and the close flag, followed by an absent marker where the record
          // would be; the caller sees that end as ARCCS_OKAY.
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_PRINTER_QUERY, l);
          w.Append(Rec(ArcXDR_ArcPrinter, Printer(3, "P3"), l));
          w.Append(ResponseHeader(ARCCS_NOT_EXIST, XPORT_PRINTER_QUERY, l, ARCXPORT_RESP_CLOSE));
          return Bytes(w.Absent());
        },
        [&](ArcServer* s) {
          std::vector<std::string> seen;
          s->pri_cb = &seen;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterQuery(s, CollectPrinter));
          EXPECT_EQ((std::vector<std::string>{"P3"}), seen);
        });
    Exchange(
        lv, XPORT_PRINTER_ID_QUERY, [&](uint32_t l) { return Rec(ArcXDR_ArcPrinter, p9, l); },
        [&](uint32_t l) {
          // Laid out like the printer list, but the rows are bare ids, so the place after the
          // closing header is filled by a 0 and not by an absent marker. That 0 is not passed to
          // the callback.
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_PRINTER_ID_QUERY, l);
          w.I(80001);
          w.Append(ResponseHeader(ARCCS_NOT_EXIST, XPORT_PRINTER_ID_QUERY, l, ARCXPORT_RESP_CLOSE));
          return Bytes(w.I(0));
        },
        [&](ArcServer* s) {
          ArcPrinter p = p9;
          std::vector<ArcId> seen;
          s->pri_cb = &seen;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterIdQuery(s, &p, CollectId));
          EXPECT_EQ((std::vector<ArcId>{80001}), seen);
        });
    ArcPrinterOptions opts{};
    opts.id = 5;
    std::strcpy(opts.name, "MINE");
    // The field is a plain char pointer, hence the cast. The copy made for the call shares this
    // pointer to a literal, so nothing may write through it.
    opts.buf = const_cast<char*>("B=2");
    Exchange(
        lv, XPORT_PRINTER_OPTIONS_UPDATE,
        [&](uint32_t l) { return Rec(ArcXDR_ArcPrinterOptions, opts, l); },
        [](uint32_t l) { return Bytes(Done(XPORT_PRINTER_OPTIONS_UPDATE, l)); },
        [&](ArcServer* s) {
          ArcPrinterOptions o = opts;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_PrinterOptionsUpdate(s, &o));
        });
    ArcSystem sys{};
    sys.time_out = 600;
    Exchange(
        lv, XPORT_SYSTEM_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcSystem, sys, l); },
        [](uint32_t l) {
          Wire w = Done(XPORT_SYSTEM_UPDATE, l);
          return Bytes(Updated(w, l));
        },
        [&](ArcServer* s) {
          ArcSystem x = sys;
          // A successful update is copied into the server's own system record, so one is provided
          // here for the call to fill.
          s->system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
          EXPECT_EQ(ARCCS_OKAY, ArcCS_SystemUpdate(s, &x));
          EXPECT_EQ(600, s->system->time_out);
        });
    Exchange(
        lv, XPORT_GET_LOAD_ID, [](uint32_t) { return Bytes(Wire().I(4)); },
        [](uint32_t l) { return Bytes(Done(XPORT_GET_LOAD_ID, l).Str("17GAA")); },
        [&](ArcServer* s) {
          ArcDocHandle h{};
          EXPECT_EQ(ARCCS_OKAY, ArcCS_GetLoadId(s, 4, &h));
          EXPECT_STREQ("17GAA", h.name);
        });
  }
}

}  // namespace
