// Report-distribution requests: on a local server against the local archive's rows in memory
// (the database calls and their arguments, stamps, audit rows, trace lines, load id texts,
// the three update forms, the query table taken back, bundle content, callbacks keeping or
// freeing); on a network server against the scripted server, which checks each request's
// bytes at a current and an older level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsrd.h"
#include "arcdate.h"
#include "arcmsgs.h"
#include "client_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "sadb_rows_rd.h"
#include "scoped_env.h"

namespace {

using clienttest::Bytes;
using clienttest::ResponseHeader;
using clienttest::Wire;
using requeststest::Exchange;
using requeststest::kLevels;
using requeststest::Level;
using requeststest::Rec;
using vek::sadb::testing::GetRdRows;
using vek::sadb::testing::RdCalls;
using vek::sadb::testing::RdRows;
using vek::sadb::testing::SetRdResult;
using vek::sadb::testing::SetRdRows;

// A local server logged on as ANN (user 5) with every administrator bit.
struct Session {
  // Builds the smallest server record the local calls need. The connection carries the effective
  // uid and gid of the test process, and "ANN" is the name that later shows up in the stamps and
  // in the trace lines.
  Session() : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    std::strcpy(srvr->msg_info.userid, "ANN");
    // calloc leaves every field that is not set below at zero, and it pairs with the std::free in
    // the destructor.
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = 5;
    srvr->sec_id->admin = 0xFFFF;
    // This has to be a heap copy. The destructor hands the whole record to ArcXDR_Free, and a
    // string literal could not be released there.
    srvr->sec_id->ids = strdup("IN (5, 80001)");
  }
  ~Session() {
    // The order matters: what sec_id points to goes first, while the record still holds the
    // pointers, and then the record itself.
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

// Builds a banner whose name follows from its id, so Banner(3) is called "B3". Adds pass id 0
// because the new id comes from the database; seq matters only where the banner is an item of a
// bundle.
ArcRDBanner Banner(ArcBanId id, ArcIndex seq = 0) {
  ArcRDBanner b{};
  b.ban_id = id;
  std::snprintf(b.name, sizeof b.name, "B%d", id);
  b.seq = seq;
  b.type = 'T';
  return b;
}

// The type is given as a plain character and cast, which keeps the tables short. The query is
// copied without a length check, so a text passed here must fit the field of the record,
// terminator included.
ArcRDReport Report(ArcReptId id, char type, const char* query, ArcIndex seq = 0) {
  ArcRDReport r{};
  r.rept_id = id;
  std::snprintf(r.name, sizeof r.name, "R%d", id);
  r.type = static_cast<ArcRDReportType>(type);
  std::strcpy(r.query, query);
  r.seq = seq;
  return r;
}

// Hour and start date are fixed, so the next run time depends only on the repeat bits and on the
// moment it is asked for. The distribution test uses this to work out the expected time from the
// same record.
ArcRDSchedule Schedule(ArcSchedId id, ArcRDScheduleRepeat repeat) {
  ArcRDSchedule s{};
  s.sched_id = id;
  std::strcpy(s.name, "S");
  s.repeat = repeat;
  s.sc_hour = 6;
  s.start_date = 1;
  return s;
}

ArcRDBundle BundleOf(ArcBundId id) {
  ArcRDBundle b{};
  b.bund_id = id;
  return b;
}

// Gives empty tables whose next id request answers with the given number. Where a case does not
// set next_id, the first new id is 1, as the expected "ArcDB_ReportAdd 1" shows.
RdRows WithNextId(int32_t id) {
  RdRows r;
  r.next_id = id;
  return r;
}

// The state 'A' set here is the one expected at the end of the execute table calls, as in
// "ArcDB_RDExecuteTblAdd 9 3 TIME 9 A".
ArcRDDist Dist(ArcDistId id, ArcSchedId sched_id) {
  ArcRDDist d{};
  d.dist_id = id;
  d.sched_id = sched_id;
  d.sched_state = 'A';
  std::strcpy(d.name, "D");
  return d;
}

// Every number that could be a time of this run becomes "TIME", so that the calls read the
// same from run to run; the times themselves are checked on the rows.
std::string Normalised(const std::string& call) {
  std::istringstream in(call);
  std::string word;
  std::string out;
  while (in >> word) {
    // Only a word of ten or more digits and nothing else counts as a time. So 1800000000 becomes
    // TIME, while 80001 is too short and "5018-3--1-5018FAAA-100-200" holds other characters. The
    // fixed date 0x100000005 is 4294967301, ten digits, and so reads as TIME too although it is no
    // clock value.
    const bool time =
        word.size() >= 10 && word.find_first_not_of("0123456789") == std::string::npos;
    out += (out.empty() ? "" : " ") + (time ? std::string("TIME") : word);
  }
  return out;
}

// Returns the recorded database calls in the order they were made. The case loops compare this
// with the calls of a single case, so they count on the recording starting afresh between cases.
std::vector<std::string> Calls() {
  std::vector<std::string> out;
  for (const std::string& c : RdCalls()) out.push_back(Normalised(c));
  return out;
}

// What query callbacks saw: the records' count, and the kept ones to free afterwards.
struct Seen {
  // Decides what Take answers: false leaves each record to the library to free, true makes this
  // object responsible for it.
  bool keep = false;
  int count = 0;
  std::vector<std::function<void()>> frees;
  // Runs when the object leaves its scope, so kept records live until after the query has returned
  // and the counts have been checked.
  ~Seen() {
    for (auto& f : frees) f();
  }
};
// One overload for each record type lets the Take template find the right library free function
// from the type of its argument alone. A new record type used with Take needs its own overload
// here.
ArcCS FreeOf(ArcRDBanner* r) { return ArcCS_ArcRDBannerFree(r); }
ArcCS FreeOf(ArcRDReport* r) { return ArcCS_ArcRDReportFree(r); }
ArcCS FreeOf(ArcRDBundle* r) { return ArcCS_ArcRDBundleFree(r); }
ArcCS FreeOf(ArcRDSchedule* r) { return ArcCS_ArcRDScheduleFree(r); }
ArcCS FreeOf(ArcRDDist* r) { return ArcCS_ArcRDDistFree(r); }
ArcCS FreeOf(ArcRDLoadInfo* r) { return ArcCS_ArcRDLoadInfoFree(r); }
ArcCS FreeOf(ArcRDSchedInfo* r) { return ArcCS_ArcRDSchedInfoFree(r); }
ArcCS FreeOf(ArcRDRecipInfo* r) { return ArcCS_ArcRDRecipInfoFree(r); }
template <typename T>
int Take(void* pri, T* rec) {
  // The pointer is whatever the test stored in pri_cb, so pri_cb must point to a living Seen
  // before a query is started with this callback.
  auto* seen = static_cast<Seen*>(pri);
  ++seen->count;
  // A result of 1 gives the record back to be freed by the caller; 0 means the callback has taken
  // it over. Mixing the two up would free a record twice or leak it.
  if (!seen->keep) return 1;
  // The lambda holds a copy of the pointer, not of the record. It also remembers the type, which
  // is how one list can release records of different types.
  seen->frees.push_back([rec] { FreeOf(rec); });
  return 0;
}

// Runs each test with empty tables, its own trace file and its own console file. Tests read the
// outcome in four places: the rows, the recorded calls, the trace file and the console text.
class LocalRd : public ::testing::Test {
 protected:
  // Starts from empty tables and without a trace file, since a file left over by an earlier test
  // in the same process would add lines to Traces.
  void SetUp() override {
    vek::sadb::testing::Clear();
    SetRdRows({});
    std::remove(log_.c_str());
  }
  void TearDown() override {
    SetRdRows({});
    vek::sadb::testing::Clear();
    std::remove(log_.c_str());
  }
  // The trace lines from their numbers on ("[000:002] - Enters function...").
  std::vector<std::string> Traces() const {
    // Cuts off the time and the "[client:user]" part, which vary between runs. In "time -
    // [host1:ANN] - [000:002] - Enters function..." the first "] - [" closes the user part, and
    // adding 4 lands on the bracket that opens "[000:002]".
    std::vector<std::string> out;
    std::istringstream in(requeststest::ReadAll(log_));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("] - [");
      // A line without the marker is kept whole, so that unexpected text in the file makes a
      // comparison fail instead of vanishing.
      out.push_back(at == std::string::npos ? line : line.substr(at + 4));
    }
    return out;
  }
  // Looks up the catalogue row for its message number and searches the console text for that
  // number, not for the row. The blanks on both sides stop a number from matching inside a longer
  // one. A row that cannot be read counts as not audited.
  bool Audited(int32_t row) const {
    ArcMessage m{};
    if (ArcMSGS_GetMessage(row, &m) != 0) return false;
    return console_.Text().find(" " + std::to_string(m.num) + " ") != std::string::npos;
  }
  // The process id in the name keeps test processes that run side by side from sharing a file.
  // This member must stay above env_, because members are initialised in the order they are
  // declared and env_ reads its text.
  std::string log_ = std::string(TEST_BINARY_DIR) + "/rdlog." + std::to_string(getpid());
  ScopedEnv env_{"VEK_RD_LOG", log_.c_str()};
  requeststest::ConsoleFile console_;
};

// The requests against the rows: what each asks the database, answers, audits and traces.
TEST_F(LocalRd, EachRequestCallsTheDatabaseAuditsAndTraces) {
  // Both texts begin with the closing bracket because they are joined to a prefix such as
  // "[000:002", which is built once for each case.
  const std::string enter = "] - Enters function...";
  const std::string leave = "] - Leaves function...";
  struct Case {
    const char* name;
    // Fills the tables before the call. An empty function means that the request meets no rows at
    // all.
    std::function<void(RdRows&)> rows;
    // Pairs of a database call and the result it must give in place of its normal one, for the
    // failure paths.
    std::vector<std::pair<std::string, ArcCS>> forced;
    std::function<ArcCS(ArcServer*)> call;
    ArcCS rc;
    int32_t audit;  // 0: none
    std::vector<std::string> calls;
    std::vector<std::string> traces;  // between the entry and the leave line
    // The second number in the brackets of the trace lines; a case with 21 expects "[000:021]" in
    // its entry and leave lines.
    int routine;
  };
  auto no_rows = [](RdRows&) {};
  // The load behind the id text "5018-3--1-5018FAAA-100-200": group, primary node, secondary node,
  // name, start and stop joined by hyphens. The double hyphen is no slip, as the second one is the
  // sign of the secondary node -1.
  const ArcLoad load = [] {
    ArcLoad l{};
    l.agid = 5018;
    l.pri_nid = 3;
    l.sec_nid = -1;
    // Copies the eight characters without a terminator; the record was zeroed just above, so the
    // bytes that follow are already zero.
    std::memcpy(l.name, "5018FAAA", 8);
    l.start = 100;
    l.stop = 200;
    return l;
  }();
  const Case cases[] = {
      {"banner add takes a new id",
       [](RdRows& r) { r.next_id = 7; },
       {},
       [](ArcServer* s) {
         ArcRDBanner b = Banner(0);
         return ArcCS_BannerAdd(s, &b);
       },
       ARCCS_OKAY,
       1943,
       {"ArcDB_GetNextRDId", "ArcDB_BannerAdd 7"},
       {"[000:000] - Add success: id = 7"},
       0},
      {"banner add without a new id adds nothing",
       no_rows,
       {{"ArcDB_GetNextRDId", ARCCS_FAILED}},
       [](ArcServer* s) {
         ArcRDBanner b = Banner(0);
         return ArcCS_BannerAdd(s, &b);
       },
       ARCCS_FAILED,
       0,
       {"ArcDB_GetNextRDId"},
       {"[000:000] - Add failed: rc = 6, id = 0"},
       0},
      {"banner update",
       [](RdRows& r) { r.banners.push_back(Banner(3)); },
       {},
       [](ArcServer* s) {
         ArcRDBanner b = Banner(3);
         return ArcCS_BannerUpdate(s, &b);
       },
       ARCCS_OKAY,
       1945,
       {"ArcDB_BannerUpdate 3"},
       {"[000:003] - Update success: id = 3"},
       3},
      {"banner delete of a missing banner",
       no_rows,
       {},
       [](ArcServer* s) { return ArcCS_BannerDelete(s, 4); },
       ARCCS_NOT_EXIST,
       0,
       {"ArcDB_BannerDelete 4"},
       {"[000:001] - Delete failed: rc = 11, id = 4"},
       1},
      {"banner query delivers every row",
       [](RdRows& r) {
         // Two rows lead to exactly two Next calls. The walk knows that it is finished after the
         // last row and does not make a third call to find that out.
         r.banners = {Banner(1), Banner(2)};
       },
       {},
       [](ArcServer* s) {
         Seen seen;
         // The Seen lives on the stack of this lambda. That is enough because the query delivers
         // all its records before it returns, and the loop below makes a new Session for each
         // case.
         s->pri_cb = &seen;
         return ArcCS_BannerQuery(s, 0, 9, Take<ArcRDBanner>);
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_BannerQuery 0 9", "ArcDB_BannerQueryNext", "ArcDB_BannerQueryNext"},
       {"[000:002] - Query success: id = 1", "[000:002] - Query success: id = 2"},
       2},
      {"search report gets its query table",
       no_rows,
       {},
       [](ArcServer* s) {
         // The search report is written in two steps: the report row first, then the query table
         // under the same new id. The id must therefore be known before either step.
         ArcRDReport r = Report(0, 'S', "account = 'A1'");
         return ArcCS_ReportAdd(s, &r);
       },
       ARCCS_OKAY,
       1940,
       {"ArcDB_GetNextRDId", "ArcDB_ReportAdd 1", "ArcDB_SQLTblAdd 1 account = 'A1'"},
       {"[000:004] - Add success: id = 1"},
       4},
      {"line report without a query has no query table",
       no_rows,
       {},
       [](ArcServer* s) {
         // An empty query text is what leaves out the query table, not the type: the next case
         // also uses 'L' but has a text, and there the table is asked for.
         ArcRDReport r = Report(0, 'L', "");
         return ArcCS_ReportAdd(s, &r);
       },
       ARCCS_OKAY,
       1940,
       {"ArcDB_GetNextRDId", "ArcDB_ReportAdd 1"},
       {"[000:004] - Add success: id = 1"},
       4},
      {"report whose query table fails is taken back",
       no_rows,
       {{"ArcDB_SQLTblAdd", ARCCS_FAILED}},
       [](ArcServer* s) {
         // The report row is already stored when the query table fails, so it is deleted again
         // under its id 1. The caller gets ARCCS_LOGIC_ERROR, not the ARCCS_FAILED that the
         // database call gave, and nothing is audited.
         ArcRDReport r = Report(0, 'L', "x = 1");
         return ArcCS_ReportAdd(s, &r);
       },
       ARCCS_LOGIC_ERROR,
       0,
       {"ArcDB_GetNextRDId", "ArcDB_ReportAdd 1", "ArcDB_SQLTblAdd 1 x = 1",
        "ArcDB_ReportDelete 1"},
       {"[000:004] - Add failed: rc = " + std::to_string(ARCCS_LOGIC_ERROR) + ", id = 1"},
       4},
      {"report update",
       [](RdRows& r) { r.reports.push_back(Report(2, 'S', "")); },
       {},
       [](ArcServer* s) {
         ArcRDReport r = Report(2, 'S', "");
         return ArcCS_ReportUpdate(s, &r);
       },
       ARCCS_OKAY,
       1942,
       {"ArcDB_ReportUpdate 2"},
       {"[000:007] - Update success: id = 2"},
       7},
      {"report delete",
       [](RdRows& r) { r.reports.push_back(Report(2, 'S', "")); },
       {},
       [](ArcServer* s) { return ArcCS_ReportDelete(s, 2); },
       ARCCS_OKAY,
       1973,
       {"ArcDB_ReportDelete 2"},
       {"[000:005] - Delete success: id = 2"},
       5},
      {"report query failing",
       no_rows,
       {{"ArcDB_ReportQuery", ARCCS_FAILED}},
       [](ArcServer* s) {
         // When the opening call fails there is no Next call, and the failure line names the first
         // id asked for, here 4.
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_ReportQuery(s, 4, 0, Take<ArcRDReport>);
       },
       ARCCS_FAILED,
       0,
       {"ArcDB_ReportQuery 4 0"},
       {"[000:006] - Query failed: rc = 6, id = 4"},
       6},
      {"schedule add",
       no_rows,
       {},
       [](ArcServer* s) {
         ArcRDSchedule sc = Schedule(0, ARCRD_REPEAT_DAILY);
         return ArcCS_ScheduleAdd(s, &sc);
       },
       ARCCS_OKAY,
       1946,
       {"ArcDB_GetNextRDId", "ArcDB_ScheduleAdd 1"},
       {"[000:012] - Add success: id = 1"},
       12},
      {"schedule update of a missing schedule",
       no_rows,
       {},
       [](ArcServer* s) {
         ArcRDSchedule sc = Schedule(8, ARCRD_REPEAT_DAILY);
         return ArcCS_ScheduleUpdate(s, &sc);
       },
       ARCCS_NOT_EXIST,
       0,
       {"ArcDB_ScheduleUpdate 8"},
       {"[000:015] - Update failed: rc = 11, id = 8"},
       15},
      {"schedule delete",
       [](RdRows& r) { r.schedules.push_back(Schedule(2, ARCRD_REPEAT_DAILY)); },
       {},
       [](ArcServer* s) { return ArcCS_ScheduleDelete(s, 2); },
       ARCCS_OKAY,
       1975,
       {"ArcDB_ScheduleDelete 2"},
       {"[000:013] - Delete success: id = 2"},
       13},
      {"schedule query",
       [](RdRows& r) { r.schedules.push_back(Schedule(2, ARCRD_REPEAT_DAILY)); },
       {},
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_ScheduleQuery(s, 2, 6, Take<ArcRDSchedule>);
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_ScheduleQuery 2 6", "ArcDB_ScheduleQueryNext"},
       {"[000:014] - Query success: id = 2"},
       14},
      {"system options update",
       no_rows,
       {},
       [](ArcServer* s) {
         ArcRDSystemOptions o{};
         // The options have no id of their own, so the success line ends right after "id = ".
         o.run_state = 'R';
         return ArcCS_RDSystemUpdate(s, &o);
       },
       ARCCS_OKAY,
       1955,
       {"ArcDB_RDSystemUpdate"},
       {"[000:026] - Update success: id = "},
       26},
      {"system options read without a row",
       no_rows,
       {},
       [](ArcServer* s) {
         // The pointer starts out set on purpose: only then does the check for null show that a
         // failed read clears it and does not just leave it alone. This routine also traces
         // nothing between entry and leave, even on failure.
         ArcRDSystemOptions before{};
         ArcRDSystemOptions* o = &before;
         const ArcCS rc = ArcCS_RDSystemGetInfo(s, &o);
         EXPECT_EQ(nullptr, o);
         return rc;
       },
       ARCCS_FAILED,
       0,
       {"ArcDB_RDSystemGetInfo"},
       {},
       25},
      {"load add",
       no_rows,
       {},
       [&](ArcServer* s) {
         ArcLoad l = load;
         return ArcCS_RDLoadAdd(s, &l);
       },
       ARCCS_OKAY,
       1978,
       {"ArcDB_GetNextRDId", "ArcDB_RDLoadAdd 1 TIME 5018 5018-3--1-5018FAAA-100-200"},
       {"[000:021] - Add success: id = 5018-3--1-5018FAAA-100-200"},
       21},
      {"load delete by id",
       [](RdRows& r) {
         // The fields are group, load date and id text. The delete passes this text with a date of
         // 0, which is the form that picks one load by its id.
         ArcRDLoadInfo l{5018, 9, "5018-3-0-X-1-2"};
         r.loads.push_back(l);
       },
       {},
       [](ArcServer* s) { return ArcCS_RDLoadDelete(s, "5018-3-0-X-1-2", 0); },
       ARCCS_OKAY,
       1979,
       {"ArcDB_RDLoadDelete 5018-3-0-X-1-2 0"},
       {"[000:022] - Delete success: id = 5018-3-0-X-1-2"},
       22},
      {"load delete by id failing traces the id",
       no_rows,
       {},
       [](ArcServer* s) { return ArcCS_RDLoadDelete(s, "7-1-0-X-1-2", 0); },
       ARCCS_NOT_EXIST,
       0,
       {"ArcDB_RDLoadDelete 7-1-0-X-1-2 0"},
       {"[000:022] - Delete failed: rc = 11, id = 7-1-0-X-1-2"},
       22},
      {"load delete by date failing traces the date's low word",
       no_rows,
       {},
       [](ArcServer* s) { return ArcCS_RDLoadDelete(s, "", 0x100000005LL); },
       ARCCS_NOT_EXIST,
       0,
       {"ArcDB_RDLoadDelete - TIME"},
       {"[000:022] - Delete failed: rc = 11, id = 5"},
       22},
      {"load query",
       [](RdRows& r) {
         // The success line for a load names the id text of the row, "5018-1", and not the group
         // number that was asked for.
         r.loads.push_back({5018, 9, "5018-1"});
       },
       {},
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_RDLoadQuery(s, 5018, 77, Take<ArcRDLoadInfo>);
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_RDLoadQuery 5018 77", "ArcDB_RDLoadQueryNext"},
       {"[000:023] - Query success: id = 5018-1"},
       23},
      {"load query failing names no id",
       no_rows,
       {{"ArcDB_RDLoadQuery", ARCCS_FAILED}},
       [](ArcServer* s) {
         // Unlike the banner and report queries, a failed load query has no row whose text it
         // could name, so its line ends after "id = " and does not fall back to the group 5018.
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_RDLoadQuery(s, 5018, 77, Take<ArcRDLoadInfo>);
       },
       ARCCS_FAILED,
       0,
       {"ArcDB_RDLoadQuery 5018 77"},
       {"[000:023] - Query failed: rc = 6, id = "},
       23},
      {"bundle delete",
       [](RdRows& r) { r.bundles.push_back(BundleOf(4)); },
       {},
       [](ArcServer* s) { return ArcCS_BundleDelete(s, 4); },
       ARCCS_OKAY,
       1976,
       {"ArcDB_BundleDelete 4"},
       {"[000:009] - Delete success: id = 4"},
       9},
      {"distribution delete",
       [](RdRows& r) { r.dists.push_back(Dist(9, 0)); },
       {},
       [](ArcServer* s) { return ArcCS_DistributionDelete(s, 9); },
       ARCCS_OKAY,
       1977,
       {"ArcDB_DistributionDelete 9"},
       {"[000:017] - Delete success: id = 9"},
       17},
      {"distribution query",
       [](RdRows& r) { r.dists.push_back(Dist(9, 0)); },
       {},
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_DistributionQuery(s, 9, Take<ArcRDDist>);
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_DistributionQuery 9", "ArcDB_DistributionQueryNext"},
       {"[000:018] - Query success: id = 9"},
       18},
      {"execute table query",
       [](RdRows& r) {
         // The values stand for distribution, schedule, time, repeat bits and state. The time 10
         // lies before the 50 asked for, so the row is delivered, and the trace names its
         // distribution id 9.
         r.executes.push_back({9, 3, 10, 8, 'A'});
       },
       {},
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_RDExecuteTblQuery(s, 50, Take<ArcRDSchedInfo>);
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_RDExecuteTblQuery 50", "ArcDB_RDExecuteTblQueryNext"},
       {"[000:020] - Query success: id = 9"},
       20},
      {"recipients when the database lists none",
       no_rows,
       {},
       [](ArcServer* s) {
         // The rows have no recipient list here at all. The request then answers ARCCS_MEMORY and
         // does not report success with nothing delivered.
         Seen seen;
         s->pri_cb = &seen;
         return ArcCS_GetRTRecipientByDistributionID(s, 9, Take<ArcRDRecipInfo>);
       },
       ARCCS_MEMORY,
       0,
       {"ArcDB_GetRecipInfoByDistributionID 9"},
       {"[000:024] - Query failed: rc = " + std::to_string(ARCCS_MEMORY) + ", id = 9"},
       24},
      {"recipients of a distribution",
       [](RdRows& r) {
         // One row holds only a user and the other only a printer. The trace names whichever id is
         // there, 5 and then 7, and one database call brings the whole list without any Next
         // calls.
         ArcUser u{};
         u.uid = 5;
         ArcPrinter p{};
         p.pid = 7;
         r.recipients =
             std::vector<vek::sadb::testing::RdRecipientRow>{{u, std::nullopt}, {std::nullopt, p}};
       },
       {},
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         const ArcCS rc = ArcCS_GetRTRecipientByDistributionID(s, 9, Take<ArcRDRecipInfo>);
         // The count is checked inside the lambda because seen is gone once it returns.
         EXPECT_EQ(2, seen.count);
         return rc;
       },
       ARCCS_OKAY,
       0,
       {"ArcDB_GetRecipInfoByDistributionID 9"},
       {"[000:024] - Query success: id = 5", "[000:024] - Query success: id = 7"},
       24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdRows rows;
    c.rows(rows);
    SetRdRows(rows);
    // Forced results are set after the rows of the same case. Later cases expect success from
    // calls that failed earlier, such as ArcDB_GetNextRDId, so a forced result must not outlive
    // its case.
    for (const auto& [call, rc] : c.forced) SetRdResult(call, rc);
    // Without this the trace file would still hold the lines of the earlier cases and the exact
    // comparison below would fail.
    std::remove(log_.c_str());
    // The console text carries over from case to case, so a request that must not audit is checked
    // against the text as it was before the call.
    const std::string console_before = console_.Text();
    Session s;
    EXPECT_EQ(c.rc, c.call(s.get()));
    EXPECT_EQ(c.calls, Calls());
    char n[16];
    std::snprintf(n, sizeof n, "[000:%03d", c.routine);
    // Each request must write its leave line too, whether it succeeds or fails, so the entry and
    // leave lines are added here and not repeated in the table.
    std::vector<std::string> traces = {n + enter};
    traces.insert(traces.end(), c.traces.begin(), c.traces.end());
    traces.push_back(n + leave);
    EXPECT_EQ(traces, Traces());
    if (c.audit != 0) {
      EXPECT_TRUE(Audited(c.audit));
    } else {
      EXPECT_EQ(console_before, console_.Text());
    }
  }
}

// Checks the stamps on the stored rows, where the real times can be seen. An add sets both the
// creation and the update stamps from the session's user; an update replaces only the update pair
// and leaves the creation pair as the caller passed it.
TEST_F(LocalRd, AddsStampCreationAndUpdateUpdatesOnlyTheUpdateStamps) {
  Session s;
  const ArcDateType t0 = ArcDate_GetCurrent('Z');
  ArcRDBanner b = Banner(0);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_BannerAdd(s.get(), &b));
  const ArcDateType t1 = ArcDate_GetCurrent('Z');
  const ArcRDBanner stored = GetRdRows().banners.at(0);
  EXPECT_STREQ("ANN", stored.create_userid);
  EXPECT_STREQ("ANN", stored.upd_userid);
  EXPECT_GE(stored.create_date, t0);
  EXPECT_LE(stored.create_date, t1);
  // Equality shows that both stamps come from one reading of the clock; two readings could fall on
  // either side of a second.
  EXPECT_EQ(stored.create_date, stored.upd_date);

  ArcRDBanner old = stored;
  // A creator and dates that the session could not produce itself make it visible which fields the
  // update overwrites. With a date of 5, a stamp left unchanged would fail the lower bound t0
  // below.
  std::strcpy(old.create_userid, "BOB");
  old.create_date = 5;
  old.upd_date = 5;
  std::strcpy(s.get()->msg_info.userid, "CAROL");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_BannerUpdate(s.get(), &old));
  const ArcRDBanner updated = GetRdRows().banners.at(0);
  EXPECT_STREQ("BOB", updated.create_userid);
  EXPECT_EQ(5, updated.create_date);
  EXPECT_STREQ("CAROL", updated.upd_userid);
  EXPECT_GE(updated.upd_date, t0);
}

// Walks the content of a bundle on add and on update. Banners come before reports, a failing item
// does not stop the ones after it, and the first failure decides the result of the whole request.
TEST_F(LocalRd, BundleContentIsWrittenItemByItemAndTheFirstFailureIsTheResult) {
  ArcRDBanner banners[] = {Banner(3, 1), Banner(4, 2)};
  ArcRDReport reports[] = {Report(8, 'S', "", 3)};
  // The record only borrows the arrays above; they live on the stack and are used again by every
  // case.
  ArcRDBundle bundle{};
  std::strcpy(bundle.name, "BU");
  bundle.num_banners = 2;
  bundle.banners = banners;
  bundle.num_reports = 1;
  bundle.reports = reports;
  struct Case {
    const char* name;
    // A key may be a bare call name or a name with its arguments. "ArcDB_BannerMappingAdd 21 3"
    // fails for that one item only, and "ArcDB_GetNextRDId 22" fails just the request that would
    // have given 22. That number is then used up, and the next item gets 23.
    std::vector<std::pair<std::string, ArcCS>> forced;
    bool update;
    ArcCS rc;
    std::vector<std::string> calls;
    std::vector<std::string> traces;
  };
  // Each item takes three calls: a new id, a reference row with that id, the bundle and the
  // sequence, and a mapping from the id to the banner or report. If the id or the reference row
  // fails, the later calls for that item are left out.
  const std::vector<std::string> items = {
      "ArcDB_GetNextRDId", "ArcDB_BundleRefAdd 21 20 1", "ArcDB_BannerMappingAdd 21 3",
      "ArcDB_GetNextRDId", "ArcDB_BundleRefAdd 22 20 2", "ArcDB_BannerMappingAdd 22 4",
      "ArcDB_GetNextRDId", "ArcDB_BundleRefAdd 23 20 3", "ArcDB_ReportMappingAdd 23 8"};
  // Puts the calls that differ between add and update in front of the item calls, which are the
  // same for both. An update removes the old content first; if that fails, no item is written at
  // all.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), items.begin(), items.end());
    return head;
  };
  // Success lines for the items carry routine number 027 in both add and update, while the lines
  // around them carry the number of the request itself.
  const std::string ok1 =
      "[000:027] - Adding a banner to the bundle content succeeded: bundle id = 20, banner id = "
      "3, sequence = 1";
  const std::string ok2 =
      "[000:027] - Adding a banner to the bundle content succeeded: bundle id = 20, banner id = "
      "4, sequence = 2";
  const std::string ok3 =
      "[000:027] - Adding a report to the bundle content succeeded: bundle id = 20, report id = "
      "8, sequence = 3";
  const Case cases[] = {
      {"add",
       {},
       false,
       ARCCS_OKAY,
       with({"ArcDB_GetNextRDId", "ArcDB_BundleAdd 20"}),
       {"[000:008] - Enters function...", ok1, ok2, ok3, "[000:008] - Add success: id = 20",
        "[000:008] - Leaves function..."}},
      {"add whose first banner fails goes on",
       {{"ArcDB_BannerMappingAdd 21 3", ARCCS_FAILED},
        {"ArcDB_BundleRefAdd 23 20 3", ARCCS_EXISTS}},
       false,
       ARCCS_FAILED,
       {"ArcDB_GetNextRDId", "ArcDB_BundleAdd 20", "ArcDB_GetNextRDId",
        "ArcDB_BundleRefAdd 21 20 1", "ArcDB_BannerMappingAdd 21 3", "ArcDB_GetNextRDId",
        "ArcDB_BundleRefAdd 22 20 2", "ArcDB_BannerMappingAdd 22 4", "ArcDB_GetNextRDId",
        "ArcDB_BundleRefAdd 23 20 3"},
       {"[000:008] - Enters function...",
        "[000:027] - Adding a banner to the bundle content failed: rc = 6, bundle id = 20, "
        "banner id = 3",
        ok2,
        "[000:027] - Adding an item to the bundle content failed: rc = 5, bundle id = 20, "
        "sequence = 3",
        "[000:008] - Add failed: rc = 6, id = 20", "[000:008] - Leaves function..."}},
      {"an item without a new id is not written",
       {{"ArcDB_GetNextRDId 22", ARCCS_FAILED}},
       false,
       ARCCS_FAILED,
       {"ArcDB_GetNextRDId", "ArcDB_BundleAdd 20", "ArcDB_GetNextRDId",
        "ArcDB_BundleRefAdd 21 20 1", "ArcDB_BannerMappingAdd 21 3", "ArcDB_GetNextRDId",
        "ArcDB_GetNextRDId", "ArcDB_BundleRefAdd 23 20 3", "ArcDB_ReportMappingAdd 23 8"},
       {"[000:008] - Enters function...", ok1,
        "[000:027] - Adding an item to the bundle content failed: rc = 6, bundle id = 20, "
        "sequence = 2",
        ok3, "[000:008] - Add failed: rc = 6, id = 20", "[000:008] - Leaves function..."}},
      {"update of a bundle that had no content",
       {},
       true,
       ARCCS_OKAY,
       with({"ArcDB_BundleUpdate 20", "ArcDB_BundleRefDelete 20"}),
       {"[000:011] - Enters function...", ok1, ok2, ok3, "[000:011] - Update success: id = 20",
        "[000:011] - Leaves function..."}},
      {"update whose content cannot be removed",
       {{"ArcDB_BundleRefDelete", ARCCS_FAILED}},
       true,
       ARCCS_FAILED,
       {"ArcDB_BundleUpdate 20", "ArcDB_BundleRefDelete 20"},
       {"[000:011] - Enters function...", "[000:011] - Update failed: rc = 6, id = 20",
        "[000:011] - Leaves function..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdRows rows;
    // An add spends id 20 on the bundle itself and an update does not. Starting at 21 for the
    // update gives the items the ids 21 to 23 in both forms, so they can share one list of
    // expected calls.
    rows.next_id = c.update ? 21 : 20;
    if (c.update) rows.bundles.push_back(BundleOf(20));
    SetRdRows(rows);
    for (const auto& [call, rc] : c.forced) SetRdResult(call, rc);
    std::remove(log_.c_str());
    Session s;
    // The same record serves all the cases, so its id is set again each time: 0 for an add, which
    // gets a new id, and 20 for the bundle that the update rewrites.
    bundle.bund_id = c.update ? 20 : 0;
    EXPECT_EQ(c.rc,
              c.update ? ArcCS_BundleUpdate(s.get(), &bundle) : ArcCS_BundleAdd(s.get(), &bundle));
    EXPECT_EQ(c.calls, Calls());
    EXPECT_EQ(c.traces, Traces());
  }
  // The content as the last successful walk left it: each item in its own map row.
  SetRdRows(WithNextId(20));
  Session s;
  bundle.bund_id = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_BundleAdd(s.get(), &bundle));
  const auto content = GetRdRows().content;
  // Stops the test here if the number of rows is wrong, because the checks below index into the
  // list directly.
  ASSERT_EQ(3u, content.size());
  EXPECT_EQ('B', content[0].kind);
  EXPECT_EQ(4, content[1].item_id);
  EXPECT_EQ('R', content[2].kind);
  EXPECT_EQ(3, content[2].seq);
}

// Covers the add and the three forms of the update, which the new execution time selects: a
// positive time moves the execute row, a negative one removes it, and 0 rewrites the distribution,
// its recipients and its execute row.
TEST_F(LocalRd, DistributionsWriteRecipientsAndTheirExecuteRowInEachForm) {
  // These two appear in the calls as "5:A 80001:I", in the order of the array.
  ArcRDRecipient recips[] = {{5, 'A'}, {80001, 'I'}};
  struct Case {
    const char* name;
    std::function<void(RdRows&)> rows;
    // The value -2 is only a mark inside this table. It selects ArcCS_DistributionAdd and is never
    // passed to a request.
    int64_t new_exe_time;  // -2: an add
    ArcSchedId sched_id;
    ArcCS rc;
    std::vector<std::string> calls;
    ArcDateType exe_min, exe_max;  // the execute row's time afterwards; -1: none
  };
  // The requests read the clock themselves, so the exact time of the row is unknown. The expected
  // time is worked out for t0 and for ten minutes later, and the row must lie between the two.
  // This also covers a run in which the daily hour passes between t0 and the request.
  const ArcDateType t0 = ArcDate_GetCurrent('Z');
  // The two repeat bits together give the 9 seen in "ArcDB_RDExecuteTblAdd 9 3 TIME 9 A"; the
  // schedule with the load repeat gives 64 in the same place.
  const ArcRDSchedule daily = Schedule(3, ARCRD_REPEAT_DAILY | ARCRD_REPEAT_FOREVER);
  ArcDateType next0 = 0;
  ASSERT_EQ(0, ArcDate_GetNextRDScheduleTime(t0, &next0, &daily));
  const ArcDateType later = t0 + 600;
  ArcDateType next1 = 0;
  ASSERT_EQ(0, ArcDate_GetNextRDScheduleTime(later, &next1, &daily));
  // Common tables for all cases: both schedules, distribution 9, and 9 as the next id. No execute
  // row is included, which is why the rewrite case that uses this alone sees its update find
  // nothing and an add follow.
  auto schedules = [&](RdRows& r) {
    r.schedules = {daily, Schedule(4, ARCRD_REPEAT_LOAD)};
    r.dists.push_back(Dist(9, 3));
    r.next_id = 9;
  };
  const Case cases[] = {
      {"add with recipients and a daily schedule",
       [&](RdRows& r) {
         schedules(r);
         // An add must not meet a stored distribution 9, since it is about to receive that same id
         // from next_id.
         r.dists.clear();
       },
       -2,
       3,
       ARCCS_OKAY,
       {"ArcDB_GetNextRDId", "ArcDB_DistributionAdd 9", "ArcDB_DistrRecipientMapAdd 9 5:A 80001:I",
        "ArcDB_ScheduleQuery 3 0", "ArcDB_RDExecuteTblAdd 9 3 TIME 9 A"},
       next0,
       next1},
      {"add with a load schedule runs at the moment of the add",
       [&](RdRows& r) {
         // A load schedule has no next time to work out, so the row gets the time of the add
         // itself. The window is therefore t0 to later and not next0 to next1.
         schedules(r);
         r.dists.clear();
       },
       -2,
       4,
       ARCCS_OKAY,
       {"ArcDB_GetNextRDId", "ArcDB_DistributionAdd 9", "ArcDB_DistrRecipientMapAdd 9 5:A 80001:I",
        "ArcDB_ScheduleQuery 4 0", "ArcDB_RDExecuteTblAdd 9 4 TIME 64 A"},
       t0,
       later},
      {"a new execution time moves only the execute row",
       [&](RdRows& r) {
         schedules(r);
         // The expected call "9 0 TIME 0 0" carries only the distribution and the new time. The
         // zeros stand for values to leave alone, and neither the distribution nor its recipients
         // are written.
         r.executes.push_back({9, 3, 10, 9, 'A'});
       },
       1800000000,
       3,
       ARCCS_OKAY,
       {"ArcDB_RDExecuteTblUpdate 9 0 TIME 0 0"},
       1800000000,
       1800000000},
      {"a negative execution time removes the execute row",
       [&](RdRows& r) {
         schedules(r);
         // The row must exist beforehand, or the empty table checked afterwards would prove
         // nothing.
         r.executes.push_back({9, 3, 10, 9, 'A'});
       },
       -1,
       3,
       ARCCS_OKAY,
       {"ArcDB_RDExecuteTblDelete 9"},
       -1,
       -1},
      {"a rewrite adds the missing execute row",
       schedules,
       0,
       3,
       ARCCS_OKAY,
       {"ArcDB_DistributionUpdate 9", "ArcDB_DistrRecipientMapDelete 9 0",
        "ArcDB_DistrRecipientMapAdd 9 5:A 80001:I", "ArcDB_ScheduleQuery 3 0",
        "ArcDB_RDExecuteTblUpdate 9 3 TIME 9 A", "ArcDB_RDExecuteTblAdd 9 3 TIME 9 A"},
       next0,
       next1},
      {"a rewrite with a load schedule keeps the row's time",
       [&](RdRows& r) {
         schedules(r);
         // The row starts with time 10 and state 'I'. The rewrite calls the update with "9 0 0 0
         // A", so the state is passed on while the zero time leaves the 10 in place; hence both
         // bounds are 10.
         r.executes.push_back({9, 4, 10, 64, 'I'});
       },
       0,
       4,
       ARCCS_OKAY,
       {"ArcDB_DistributionUpdate 9", "ArcDB_DistrRecipientMapDelete 9 0",
        "ArcDB_DistrRecipientMapAdd 9 5:A 80001:I", "ArcDB_ScheduleQuery 4 0",
        "ArcDB_RDExecuteTblUpdate 9 0 0 0 A"},
       10,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdRows rows;
    c.rows(rows);
    SetRdRows(rows);
    std::remove(log_.c_str());
    Session s;
    // An add starts without an id and receives 9; an update names the stored distribution 9. The
    // later checks can then expect the same id for both.
    ArcRDDist d = Dist(c.new_exe_time == -2 ? 0 : 9, c.sched_id);
    d.num_recip_ids = 2;
    d.recip_ids = recips;
    const ArcCS rc = c.new_exe_time == -2 ? ArcCS_DistributionAdd(s.get(), &d)
                                          : ArcCS_DistributionUpdate(s.get(), &d, c.new_exe_time);
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.calls, Calls());
    const RdRows after = GetRdRows();
    if (c.exe_min < 0) {
      EXPECT_TRUE(after.executes.empty());
    } else {
      // This check must stop the test when it fails, since the next lines read the first element.
      ASSERT_EQ(1u, after.executes.size());
      EXPECT_GE(after.executes[0].time, c.exe_min);
      EXPECT_LE(after.executes[0].time, c.exe_max);
    }
    EXPECT_TRUE(Audited(c.new_exe_time == -2 ? 1952 : 1954));
    const std::string routine = c.new_exe_time == -2 ? "[000:016]" : "[000:019]";
    const std::string line =
        c.new_exe_time == -2 ? " - Add success: id = 9" : " - Update success: id = 9";
    // All the update forms write the same three lines, even when only the execute row was touched,
    // so the trace does not tell which form was used.
    EXPECT_EQ((std::vector<std::string>{routine + " - Enters function...", routine + line,
                                        routine + " - Leaves function..."}),
              Traces());
  }
}

// Runs six queries twice, once with a callback that takes the records over and once with one that
// returns them. Under a memory checker the two rounds would show a record freed twice or not at
// all.
TEST_F(LocalRd, QueryCallbacksKeepOrFreeEveryRecord) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping" : "freeing");
    RdRows rows;
    rows.banners = {Banner(1), Banner(2), Banner(3)};
    rows.reports = {Report(1, 'S', "q")};
    rows.bundles = {BundleOf(2)};
    rows.schedules = {Schedule(1, ARCRD_REPEAT_ONCE)};
    rows.dists = {Dist(1, 0)};
    ArcUser u{};
    u.uid = 5;
    ArcPrinter p{};
    p.pid = 7;
    // User and printer sit in the same row here, so this counts as one record.
    rows.recipients = std::vector<vek::sadb::testing::RdRecipientRow>{{u, p}};
    SetRdRows(rows);
    Session s;
    Seen seen;
    // Must be set before the first query, because Take reads it for every record.
    seen.keep = keep;
    s.get()->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_BannerQuery(s.get(), 0, 0, Take<ArcRDBanner>));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ReportQuery(s.get(), 0, 0, Take<ArcRDReport>));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_BundleQuery(s.get(), 0, 0, Take<ArcRDBundle>));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ScheduleQuery(s.get(), 0, 0, Take<ArcRDSchedule>));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DistributionQuery(s.get(), 0, Take<ArcRDDist>));
    EXPECT_EQ(ARCCS_OKAY, ArcCS_GetRTRecipientByDistributionID(s.get(), 1, Take<ArcRDRecipInfo>));
    // Three banners and one record from each of the other five queries make 8. One Seen collects
    // them all, so the sum also shows that no query skipped a row.
    EXPECT_EQ(8, seen.count);
    // Only kept records leave a free function behind. When everything is given back the list stays
    // empty, and the destructor of Seen has nothing to do.
    EXPECT_EQ(keep ? 8u : 0u, seen.frees.size());
  }
}

// The id request is the one local request here that writes neither an entry nor a leave line. The
// bare file comparison holds because SetUp has removed any older trace file.
TEST_F(LocalRd, IdsComeFromTheDatabaseWithoutTraceLines) {
  SetRdRows(WithNextId(41));
  Session s;
  ArcIdLong id = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GetNextRDId(s.get(), &id));
  EXPECT_EQ(41, id);
  EXPECT_EQ((std::vector<std::string>{"ArcDB_GetNextRDId"}), Calls());
  EXPECT_TRUE(Traces().empty());
}

// Checks the front part of a trace line, which Traces cuts away for the other tests: the time,
// then client and user, then the two numbers.
TEST_F(LocalRd, ATraceLineNamesTimeClientUserAndNumbers) {
  Session s;
  std::strcpy(s.get()->con_info.u.local.clnt_id, "host1");
  char before[ARCDATE_STRING_SIZE];
  char after[ARCDATE_STRING_SIZE];
  // The clock is read before and after the query, because the second may change in between. The
  // time in the file must match one of the two texts.
  ArcDate_DateToString(before, ArcDate_GetCurrent('C'), nullptr, 'C');
  Seen seen;
  s.get()->pri_cb = &seen;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_BannerQuery(s.get(), 0, 0, Take<ArcRDBanner>));
  ArcDate_DateToString(after, ArcDate_GetCurrent('C'), nullptr, 'C');
  const std::string text = requeststest::ReadAll(log_);
  const std::string tail = " - [host1:ANN] - [000:002] - Enters function...\n";
  // Takes everything before the first " - [" as the time. If that mark were missing, the whole
  // text would be compared and the check below would fail and print it.
  const std::string when = text.substr(0, text.find(" - ["));
  EXPECT_TRUE(when == before || when == after) << text;
  EXPECT_EQ(when + tail, text.substr(0, when.size() + tail.size()));
}

TEST_F(LocalRd, WithoutTheVariableNoFileIsTouched) {
  // A null value removes the variable that the fixture has set, for the length of this test.
  ScopedEnv unset("VEK_RD_LOG", nullptr);
  Session s;
  ArcRDBanner b = Banner(0);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_BannerAdd(s.get(), &b));
  EXPECT_NE(0, access(log_.c_str(), F_OK));
}

// ---- Network road -----------------------------------------------------------------------

Wire Done(ArcXPortFunc code, uint32_t levels) {
  // Header of an answer that consists of a single message, marked as the last one by the close
  // flag. List answers send an open header first and close only with their end record.
  return ResponseHeader(ARCCS_OKAY, code, levels, ARCXPORT_RESP_CLOSE);
}
// Appends the creation stamps and then the update stamps, with dates 51 and 52 so that a swapped
// pair would show. The dates need the level because their form on the wire depends on it.
Wire& Stamps(Wire& w, uint32_t l) { return w.Str("SRV").Date(51, l).Str("SRV").Date(52, l); }

// One list answer: a row, then the end.
template <typename T>
Bytes OneRow(ArcXPortFunc code, vek::xdr::testing::Codec<T> codec, const T& rec, uint32_t l) {
  // The end of a list is a second header with ARCCS_NOT_EXIST and the close flag, followed by an
  // absent record. The queries must read this as a normal end and still return ARCCS_OKAY.
  Wire w = ResponseHeader(ARCCS_OKAY, code, l);
  w.Append(Rec(codec, rec, l));
  w.Append(ResponseHeader(ARCCS_NOT_EXIST, code, l, ARCXPORT_RESP_CLOSE));
  return w.Absent();
}

// Runs each request against the scripted server at every level in kLevels. The expected request
// bytes are built here from the same codecs and compared by Exchange, while the call checks what
// the client made of the answer.
TEST(NetworkRd, EachRequestSendsItsCodeAndRecords) {
  // The records are constant because they serve both the expected bytes and the calls. Each call
  // that writes back an id or stamps works on its own copy, so the next level starts from the same
  // values.
  const ArcRDBanner banner = Banner(3);
  const ArcRDReport report = Report(4, 'S', "q");
  const ArcRDSchedule sched = Schedule(5, ARCRD_REPEAT_DAILY);
  const ArcRDBundle bundle = BundleOf(6);
  const ArcRDDist dist = Dist(7, 5);
  ArcRDSystemOptions opts{};
  opts.run_state = 'R';
  ArcLoad load{};
  load.agid = 5018;
  const ArcRDLoadInfo li{5018, 9, "5018-1"};
  const ArcRDSchedInfo si{7, 5, 99};
  // Wraps a body that looks the same at every level, such as plain ids, so that it fits the
  // signature with a level. The inner lambda copies f, because it is called long after this one
  // has returned.
  auto w = [](std::function<void(Wire&)> f) {
    return [f](uint32_t) {
      Wire x;
      f(x);
      return Bytes(x);
    };
  };
  auto nothing = [](uint32_t) { return Bytes(); };
  auto done = [](ArcXPortFunc code) { return [code](uint32_t l) { return Bytes(Done(code, l)); }; };
  // Answer to an add: the new id 12 and then both stamp pairs. The 12 differs from every id sent,
  // so finding it in the record proves that it came from the server.
  auto added = [](ArcXPortFunc code) {
    return [code](uint32_t l) {
      Wire x = Done(code, l);
      x.I(12);
      return Bytes(Stamps(x, l));
    };
  };
  // Answer to an update: the stamps without an id. Reading an id here would shift all the fields
  // that follow.
  auto updated = [](ArcXPortFunc code) {
    return [code](uint32_t l) {
      Wire x = Done(code, l);
      return Bytes(Stamps(x, l));
    };
  };
  struct Case {
    ArcXPortFunc code;
    // The body gives the bytes the client is expected to send, the reply those the server answers
    // with. Both take the level, since the same record can be encoded differently at each one.
    std::function<Bytes(uint32_t)> body;
    std::function<Bytes(uint32_t)> reply;
    std::function<void(ArcServer*)> call;
  };
  const Case cases[] = {
      {XPORT_RD_BANNER_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcRDBanner, banner, l); },
       added(XPORT_RD_BANNER_ADD),
       [&](ArcServer* s) {
         // The copy is sent with id 3 and comes back with 12 and the stamps of the server,
         // replacing what the caller had.
         ArcRDBanner b = banner;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BannerAdd(s, &b));
         EXPECT_EQ(12, b.ban_id);
         EXPECT_STREQ("SRV", b.create_userid);
         EXPECT_EQ(52, b.upd_date);
       }},
      {XPORT_RD_BANNER_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcRDBanner, banner, l); },
       updated(XPORT_RD_BANNER_UPDATE),
       [&](ArcServer* s) {
         ArcRDBanner b = banner;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BannerUpdate(s, &b));
         EXPECT_STREQ("SRV", b.upd_userid);
       }},
      {XPORT_RD_BANNER_DELETE, w([](Wire& x) { x.I(3); }), done(XPORT_RD_BANNER_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_BannerDelete(s, 3)); }},
      {XPORT_RD_BANNER_QUERY, w([](Wire& x) { x.I(3).I(8); }),
       [&](uint32_t l) { return OneRow(XPORT_RD_BANNER_QUERY, ArcXDR_ArcRDBanner, banner, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BannerQuery(s, 3, 8, Take<ArcRDBanner>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_REPORT_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcRDReport, report, l); },
       added(XPORT_RD_REPORT_ADD),
       [&](ArcServer* s) {
         ArcRDReport r = report;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ReportAdd(s, &r));
         EXPECT_EQ(12, r.rept_id);
       }},
      {XPORT_RD_REPORT_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcRDReport, report, l); },
       updated(XPORT_RD_REPORT_UPDATE),
       [&](ArcServer* s) {
         ArcRDReport r = report;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ReportUpdate(s, &r));
       }},
      {XPORT_RD_REPORT_DELETE, w([](Wire& x) { x.I(4); }), done(XPORT_RD_REPORT_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_ReportDelete(s, 4)); }},
      {XPORT_RD_REPORT_QUERY, w([](Wire& x) { x.I(4).I(0); }),
       [&](uint32_t l) { return OneRow(XPORT_RD_REPORT_QUERY, ArcXDR_ArcRDReport, report, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ReportQuery(s, 4, 0, Take<ArcRDReport>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_SCHEDULE_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcRDSchedule, sched, l); },
       added(XPORT_RD_SCHEDULE_ADD),
       [&](ArcServer* s) {
         ArcRDSchedule r = sched;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ScheduleAdd(s, &r));
         EXPECT_EQ(12, r.sched_id);
       }},
      {XPORT_RD_SCHEDULE_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcRDSchedule, sched, l); },
       updated(XPORT_RD_SCHEDULE_UPDATE),
       [&](ArcServer* s) {
         ArcRDSchedule r = sched;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ScheduleUpdate(s, &r));
       }},
      {XPORT_RD_SCHEDULE_DELETE, w([](Wire& x) { x.I(5); }), done(XPORT_RD_SCHEDULE_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_ScheduleDelete(s, 5)); }},
      {XPORT_RD_SCHEDULE_QUERY, w([](Wire& x) { x.I(5).I(7); }),
       [&](uint32_t l) { return OneRow(XPORT_RD_SCHEDULE_QUERY, ArcXDR_ArcRDSchedule, sched, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_ScheduleQuery(s, 5, 7, Take<ArcRDSchedule>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_SYSTEM_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcRDSystemOptions, opts, l); },
       [](uint32_t l) {
         // The system options carry only an update stamp, so the answer holds one user and one
         // date and not the two pairs of the other updates.
         Wire x = Done(XPORT_RD_SYSTEM_UPDATE, l);
         return Bytes(x.Str("SRV").Date(52, l));
       },
       [&](ArcServer* s) {
         ArcRDSystemOptions o = opts;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_RDSystemUpdate(s, &o));
         EXPECT_STREQ("SRV", o.upd_userid);
       }},
      {XPORT_RD_SYSTEM_GET_INFO, nothing,
       [&](uint32_t l) {
         Wire x = Done(XPORT_RD_SYSTEM_GET_INFO, l);
         x.Append(Rec(ArcXDR_ArcRDSystemOptions, opts, l));
         return Bytes(x);
       },
       [](ArcServer* s) {
         ArcRDSystemOptions* o = nullptr;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_RDSystemGetInfo(s, &o));
         // Ends only this lambda when it fails, which is enough to avoid reading through a null
         // pointer below.
         ASSERT_NE(nullptr, o);
         EXPECT_EQ('R', o->run_state);
         // The client allocated the record for the caller, so the caller has to release it.
         ArcCS_RDSystemFree(o);
       }},
      {XPORT_RD_LOAD_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcLoad, load, l); },
       done(XPORT_RD_LOAD_ADD),
       [&](ArcServer* s) {
         ArcLoad x = load;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_RDLoadAdd(s, &x));
       }},
      {XPORT_RD_LOAD_DELETE, [](uint32_t l) { return Bytes(Wire().Str("5018-1").Date(33, l)); },
       done(XPORT_RD_LOAD_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_RDLoadDelete(s, "5018-1", 33)); }},
      {XPORT_RD_LOAD_QUERY, [](uint32_t l) { return Bytes(Wire().I(5018).Date(44, l)); },
       [&](uint32_t l) { return OneRow(XPORT_RD_LOAD_QUERY, ArcXDR_ArcRDLoadInfo, li, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_RDLoadQuery(s, 5018, 44, Take<ArcRDLoadInfo>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_BUNDLE_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcRDBundle, bundle, l); },
       added(XPORT_RD_BUNDLE_ADD),
       [&](ArcServer* s) {
         ArcRDBundle b = bundle;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BundleAdd(s, &b));
         EXPECT_EQ(12, b.bund_id);
       }},
      {XPORT_RD_BUNDLE_UPDATE, [&](uint32_t l) { return Rec(ArcXDR_ArcRDBundle, bundle, l); },
       updated(XPORT_RD_BUNDLE_UPDATE),
       [&](ArcServer* s) {
         ArcRDBundle b = bundle;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BundleUpdate(s, &b));
       }},
      {XPORT_RD_BUNDLE_DELETE, w([](Wire& x) { x.I(6); }), done(XPORT_RD_BUNDLE_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_BundleDelete(s, 6)); }},
      {XPORT_RD_BUNDLE_QUERY, w([](Wire& x) { x.I(6).I(7); }),
       [&](uint32_t l) { return OneRow(XPORT_RD_BUNDLE_QUERY, ArcXDR_ArcRDBundle, bundle, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_BundleQuery(s, 6, 7, Take<ArcRDBundle>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_DIST_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcRDDist, dist, l); },
       added(XPORT_RD_DIST_ADD),
       [&](ArcServer* s) {
         ArcRDDist d = dist;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_DistributionAdd(s, &d));
         EXPECT_EQ(12, d.dist_id);
       }},
      {XPORT_RD_DIST_UPDATE,
       [&](uint32_t l) {
         // The new execution time follows the record as a separate date. The -1 is sent as it
         // stands, which leaves its meaning to the server.
         Wire x;
         x.Append(Rec(ArcXDR_ArcRDDist, dist, l));
         return Bytes(x.Date(-1, l));
       },
       updated(XPORT_RD_DIST_UPDATE),
       [&](ArcServer* s) {
         ArcRDDist d = dist;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_DistributionUpdate(s, &d, -1));
       }},
      {XPORT_RD_DIST_DELETE, w([](Wire& x) { x.I(7); }), done(XPORT_RD_DIST_DELETE),
       [](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_DistributionDelete(s, 7)); }},
      {XPORT_RD_DIST_QUERY, w([](Wire& x) { x.I(7); }),
       [&](uint32_t l) { return OneRow(XPORT_RD_DIST_QUERY, ArcXDR_ArcRDDist, dist, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_DistributionQuery(s, 7, Take<ArcRDDist>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_GET_ID, nothing,
       [](uint32_t l) {
         Wire x = Done(XPORT_RD_GET_ID, l);
         return Bytes(x.I(77));
       },
       [](ArcServer* s) {
         ArcIdLong id = 0;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_GetNextRDId(s, &id));
         EXPECT_EQ(77, id);
       }},
      {XPORT_RD_EXE_QUERY, [](uint32_t l) { return Bytes(Wire().Date(55, l)); },
       [&](uint32_t l) { return OneRow(XPORT_RD_EXE_QUERY, ArcXDR_ArcRDSchedInfo, si, l); },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_RDExecuteTblQuery(s, 55, Take<ArcRDSchedInfo>));
         EXPECT_EQ(1, seen.count);
       }},
      {XPORT_RD_GET_RT_RECIPIENT, w([](Wire& x) { x.I(7); }),
       [](uint32_t l) {
         Wire x = ResponseHeader(ARCCS_OKAY, XPORT_RD_GET_RT_RECIPIENT, l);
         // A recipient that is present but has neither a user nor a printer. It still counts as
         // one record, so the callback runs once.
         x.Present().Absent().Absent();
         x.Append(
             ResponseHeader(ARCCS_NOT_EXIST, XPORT_RD_GET_RT_RECIPIENT, l, ARCXPORT_RESP_CLOSE));
         return Bytes(x.Absent());
       },
       [](ArcServer* s) {
         Seen seen;
         s->pri_cb = &seen;
         EXPECT_EQ(ARCCS_OKAY, ArcCS_GetRTRecipientByDistributionID(s, 7, Take<ArcRDRecipInfo>));
         EXPECT_EQ(1, seen.count);
       }},
  };
  std::vector<int> codes;
  for (const Level& lv : kLevels) {
    for (const Case& c : cases) {
      Exchange(lv, c.code, c.body, c.reply, c.call);
      // The codes are collected during the first level only, since the later levels go through the
      // same cases again.
      if (&lv == &kLevels[0]) codes.push_back(c.code);
    }
  }
  // Every report-distribution code, 122 to 149.
  for (int code = 122; code <= 149; ++code) {
    // The range holds 28 codes and the table has one case for each. Removing a case makes this
    // fail, and the code printed says which one is missing.
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), code)) << code;
  }
}

}  // namespace
