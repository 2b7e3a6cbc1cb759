// Unified logon (108): the client offers the user id, the server answers with security
// tokens that the caller's exchange function turns into answers, one request with a new
// record id per step, until the server names the user id it assigns.
#include <cstring>

#include "client/client_internal.h"

namespace vek::client {

ArcCS RunUnifiedLogon(Call& c) {
  c.req.parms.ServerUnifiedLogin.data = 0;
  if (const ArcCS rc = SendRecord(c, c.req); rc != ARCCS_OKAY) return rc;
  for (;;) {
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    if (const ArcCS rc = ReadAnswer(c, resp); rc != ARCCS_OKAY) return rc;
    ArcXPortServerUnifiedLogin& r = resp.parms.ServerUnifiedLogin;
    if (r.data == 0) {
      // The server's user id ends the exchange.
      if (c.args.unified_userid != nullptr) {
        std::memcpy(c.args.unified_userid, r.u.Info.userid, sizeof r.u.Info.userid);
        c.args.unified_userid[sizeof r.u.Info.userid - 1] = '\0';
      }
      explicit_bzero(&r.u.Info, sizeof r.u.Info);
      ReleaseResponse(c, resp);
      return ARCCS_OKAY;
    }
    char* answer = nullptr;
    uint32_t answer_size = 0;
    int32_t done = 0;
    const bool ok =
        c.args.exchange != nullptr &&
        c.args.exchange(c.srvr, r.u.Data.buf, r.u.Data.size, &answer, &answer_size, &done) == 0;
    ReleaseResponse(c, resp);
    if (!ok) return ARCCS_FAILED;
    // Each answer is a request of its own, with the next record id.
    c.x->out_id += 1;
    ArcXPortRequest step{};
    ArcXPORTP_InitRequest(&step, 1, c.srvr, c.sent, 0, 0, ARCXPORT_NO_BUF_LIMIT);
    step.parms.ServerUnifiedLogin.data = 1;
    step.parms.ServerUnifiedLogin.u.Data = {answer_size, answer};
    c.first_read = true;
    if (const ArcCS rc = SendRecord(c, step); rc != ARCCS_OKAY) return rc;
  }
}

}  // namespace vek::client
