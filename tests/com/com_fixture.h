// Helpers of the client-services tests: client services started for each test on the build
// tree's code-page engine, and an archive behind the record server that answers the
// negotiation, logon, version, logoff and disconnect, and whatever else a test adds.
#ifndef VEK_TESTS_COM_COM_FIXTURE_H_
#define VEK_TESTS_COM_COM_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record_server.h"
#include "vekcmsrv.h"
#include "vekcsv.h"
#include "xdr_testing.h"

namespace comtest {

using clienttest::RecordServer;
using Answer = RecordServer::Answer;
using Handler = std::function<void(const ArcXPortRequest&, Answer&)>;

// The start-up record the gateway would hand over: code page 819, English names, EST5EDT.
inline CsvInitInfo InitInfo(ArcIconvStartupHandle engine = nullptr) {
  CsvInitInfo in{};
  in.GuiType = 'C';
  in.SupportFolders = 1;
  in.SupportNotes = 1;
  in.Codepage = 819;
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  const char* days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                        "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 12; ++i) {
    std::strcpy(in.FullMonthName[i], months[i]);
    std::strncpy(in.AbrvMonthName[i], months[i], 3);
  }
  for (int i = 0; i < 7; ++i) {
    std::strcpy(in.FullDayName[i], days[i]);
    std::strncpy(in.AbrvDayName[i], days[i], 3);
  }
  std::strcpy(in.AmName, "AM");
  std::strcpy(in.PmName, "PM");
  std::strcpy(in.TimezoneInfo, "EST5EDT");
  std::strcpy(in.DefaultDateFormat, "%m/%d/%y");
  std::strcpy(in.DefaultTimeFormat, "%H:%M:%S");
  std::strcpy(in.DefaultDateTimeFormat, "%m/%d/%y %H:%M:%S");
  in.CharForDecimalPoint = '.';
  in.CharForThouSep = ',';
  std::strcpy(in.CharForToday, "t");
  std::strcpy(in.CharForDays, "d");
  std::strcpy(in.CharForMonths, "m");
  std::strcpy(in.CharForYears, "y");
  std::strcpy(in.CharForLatest, "l");
  in.pLocaleData = VEK_BUILD_LOCALE_DIR;
  in.pIconvStartupHandle = engine;
  return in;
}

// Client services for the length of a test, adopting the tests' running engine.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CsvInitInfo in = InitInfo(vek::xdr::testing::Engine());
    ASSERT_TRUE(CsvInit(&in));
    // Every request on its own connection, as the gateway runs its logons.
    CsvSetServerDisconnectMode(nullptr, 1);
  }
  void TearDown() override { CsvTerm(); }
};

// The logon answer: user 42 "BOB" with administrator bits `admin`, the security identity,
// a system record (minimum password length 6, system mask `mask`), the server's system and
// code page, support bits 0x55 and the migration servers `migr` (null: none).
inline void LogonAnswer(Answer& a, ArcCS rc = ARCCS_OKAY, ArcUsrAdmin admin = 0,
                        ArcSystemMask mask = 0, const char* migr = nullptr, uint32_t cp = 819,
                        const char* msg = "") {
  ArcXPortResponse& r = a.Add(XPORT_SERVER_LOGIN, rc);
  std::strcpy(r.srvr_msg, msg);
  ArcXPortRespServerLogin& l = r.parms.ServerLogin;
  l.user.uid = 42;
  std::strcpy(l.user.userid, "BOB");
  std::strcpy(l.user.name, "Bob Smith");
  l.user.admin = admin;
  l.user.pid = 3;
  std::strcpy(l.msg_info.userid, "BOB");
  l.msg_info.log_id = 99;
  if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
    l.sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    l.sec_id->uid = 42;
    l.sec_id->ids = strdup("IN (42, 80001)");
    l.sec_id->admin = admin;
    l.system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
    l.system->passwd_min_len = 6;
    l.system->sys_mask = mask;
  }
  l.os_srvr = {ARC_OS_LINUX_INTEL, cp};
  l.support = 0x55;
  l.migr_srvrs = migr != nullptr ? strdup(migr) : nullptr;
}

// An archive that speaks every level: logon as LogonAnswer with the settings below, version
// texts, logoff and disconnect; further codes by `extra`.
struct Archive {
  ArcCS logon_rc = ARCCS_OKAY;
  ArcUsrAdmin admin = 0;
  ArcSystemMask mask = 0;
  const char* migr = nullptr;
  uint32_t cp = 819;
  std::map<uint32_t, Handler> extra;

  Handler handler() {
    return [this](const ArcXPortRequest& req, Answer& a) {
      const uint32_t f = req.func;
      if (auto it = extra.find(f); it != extra.end()) return it->second(req, a);
      switch (f) {
        case XPORT_VERSION:
          a.Add(XPORT_VERSION);
          break;
        case XPORT_SERVER_LOGIN:
          LogonAnswer(a, logon_rc, admin, mask, migr, cp);
          break;
        case XPORT_SERVER_VERSION: {
          ArcXPortResponse& r = a.Add(XPORT_SERVER_VERSION);
          auto* v = static_cast<ArcServerVersion*>(std::calloc(1, sizeof(ArcServerVersion)));
          std::strcpy(v->version, "10.5.0.1");
          std::strcpy(v->os, "Linux");
          r.parms.ServerVersion.version = v;
          break;
        }
        case XPORT_SERVER_LOGOFF:
        case XPORT_SERVER_DISCONNECT:
          a.Add(static_cast<ArcXPortFunc>(f), ARCCS_OKAY, ARCXPORT_RESP_CLOSE);
          break;
        default:
          a.Add(static_cast<ArcXPortFunc>(f), ARCCS_FAILED);
          break;
      }
    };
  }
};

inline std::string HostText(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A session logged on to `server` through its port in the server text.
inline CsvServer* LogOn(const RecordServer& server) {
  CsvServer* s = nullptr;
  CsvRtn rtn =
      CsvLogon(HostText(server.port()).c_str(), nullptr, "bob", "secret", 'T', 0, nullptr, &s);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  return s;
}

// A hit as a folder search leaves it: the private hit record in the extra bytes of a row
// from ArcCS_DocAllocate (group 5, application of printer 7).
struct HandMadeHit {
  HandMadeHit() {
    ag.agid = 5;
    appl.pid = 7;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&ag, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    hit =
        reinterpret_cast<_CommonServerInternalHit*>(reinterpret_cast<char*>(row) + sizeof(ArcDoc));
    *hit = _CommonServerInternalHit{};
    hit->UserHit.Reserved = hit;
    hit->pApplGroup = &ag;
    hit->pAppl = &appl;
    hit->pADoc = row;
  }
  ~HandMadeHit() { ArcCS_DocFree(&ag, row); }
  CsvHit* get() { return &hit->UserHit; }
  ArcApplGroup ag{};
  ArcAppl appl{};
  ArcDoc* row = nullptr;
  _CommonServerInternalHit* hit = nullptr;
};

inline _CommonServerInternalServer* Priv(CsvServer* s) { return vek::com::Priv(s); }

}  // namespace comtest

#endif  // VEK_TESTS_COM_COM_FIXTURE_H_
