// The archive the gateway's tests log on to: the client-services tests' record server with
// two folders ("Letters", described, and "Bills", without a description) and a third,
// "Taxes", given only to a query that names it; counting the logons, logoffs and password
// changes it answers. A new password "short" is refused as too short.
#ifndef VEK_TESTS_WWW_GATEWAY_ARCHIVE_H_
#define VEK_TESTS_WWW_GATEWAY_ARCHIVE_H_

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com_fixture.h"

namespace wwwtest {

using comtest::Answer;

inline ArcFolder* ListEntry(ArcFid fid, const char* name, const char* desc) {
  auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  f->fid = fid;
  std::strcpy(f->name, name);
  std::strcpy(f->desc, desc);
  return f;
}

struct GatewayArchive {
  comtest::Archive archive;
  std::atomic<int> logons{0};
  std::atomic<int> logoffs{0};
  std::atomic<int> password_changes{0};
  ArcDateType time_out = 0;  // the system's idle time-out; 0: none
  GatewayArchive() {
    archive.extra[XPORT_FOLDER_QUERY1] = [](const ArcXPortRequest& req, Answer& a) {
      const char* fold = req.parms.FolderQuery.fold;
      if (fold != nullptr) {
        if (std::string(fold) == "IN ('Taxes')")
          a.Add(req.func).parms.FolderQuery.folder = ListEntry(3, "Taxes", "Tax returns");
        a.Add(req.func);
        return;
      }
      a.Add(req.func).parms.FolderQuery.folder = ListEntry(1, "Letters", "Sent letters");
      a.Add(req.func).parms.FolderQuery.folder = ListEntry(2, "Bills", "");
      a.Add(req.func);
    };
    archive.extra[XPORT_SERVER_LOGIN] = [this](const ArcXPortRequest&, Answer& a) {
      ++logons;
      comtest::LogonAnswer(a, archive.logon_rc);
      ArcSystem* system = a.responses().back()->parms.ServerLogin.system;
      if (system != nullptr) system->time_out = time_out;
    };
    archive.extra[XPORT_USER_UPDATE] = [this](const ArcXPortRequest& req, Answer& a) {
      const bool too_short = std::string(req.parms.UserUpdate.passwd) == "short";
      if (!too_short) ++password_changes;
      a.Add(req.func, too_short ? ARCCS_PERMISSIONS : ARCCS_OKAY).parms.UserUpdate.passwd_rc =
          too_short ? ARC_PASSWD_MIN_LEN : ARC_PASSWD_OKAY;
    };
    archive.extra[XPORT_SERVER_LOGOFF] = [this](const ArcXPortRequest& req, Answer& a) {
      ++logoffs;
      a.Add(req.func, ARCCS_OKAY, ARCXPORT_RESP_CLOSE);
    };
  }
};

}  // namespace wwwtest

#endif  // VEK_TESTS_WWW_GATEWAY_ARCHIVE_H_
