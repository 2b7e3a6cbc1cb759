// Helpers of the client-side tests (request driver, request layer, client services): the
// scripted archive server of tests/common, server records aimed at it, and the wire form of
// request headers and responses.
#ifndef VEK_TESTS_COMMON_CLIENT_FIXTURE_H_
#define VEK_TESTS_COMMON_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "arcbigendian.h"
#include "arcreq.h"
#include "arcxport_client.h"
#include "scripted_server.h"
#include "xdr_testing.h"

namespace clienttest {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Wire;

using vektest::Conn;
using vektest::kWaitMs;
using vektest::Record;
using vektest::Script;
using vektest::ScriptedServer;
using vektest::Steps;

// Level bits as negotiation leaves them on a server record that speaks everything.
inline constexpr ArcConnectFlags1 kFlags1All =
    SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2207 | SRVR_FLAGS_VERSION_2208;
inline constexpr ArcConnectFlags2 kFlags2All =
    SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_VERSION_22014 | SRVR_FLAGS2_VERSION_2210 |
    SRVR_FLAGS2_VERSION_2219 | SRVR_FLAGS2_VERSION_7100 | SRVR_FLAGS2_VERSION_7110 |
    SRVR_FLAGS2_VERSION_7112;

// resv3 bits of a server record's flags, as the request codec sets them.
inline uint32_t LevelsOf(ArcConnectFlags1 f1, ArcConnectFlags2 f2) {
  uint32_t l = 0;
  if (f1 & SRVR_FLAGS_VERSION_2114) l |= ARCXDR_LEVEL_2114;
  if (f1 & SRVR_FLAGS_VERSION_2208) {
    l |= ARCXDR_LEVEL_2208;
    if (f2 & SRVR_FLAGS2_VERSION_2209) l |= ARCXDR_LEVEL_2209;
    if (f2 & SRVR_FLAGS2_VERSION_2210) l |= ARCXDR_LEVEL_2210;
    if (f2 & SRVR_FLAGS2_VERSION_2219) l |= ARCXDR_LEVEL_2219;
    if (f2 & SRVR_FLAGS2_VERSION_7100) l |= ARCXDR_LEVEL_7100;
    if (f2 & SRVR_FLAGS2_VERSION_7110) l |= ARCXDR_LEVEL_7110;
    if (f2 & SRVR_FLAGS2_VERSION_7112) l |= ARCXDR_LEVEL_7112;
  }
  return l;
}

// A network server record aimed at `port`, speaking every level, with a logon identity.
// The client code page is Latin-1 on the build tree's code-page engine.
struct ServerRecord {
  explicit ServerRecord(uint16_t port, bool close_after = true)
      : srvr(std::make_unique<ArcServer>()) {
    ArcServer& s = *srvr;
    std::strcpy(s.name, "archive");
    s.con_info.type = ARC_CONNECT_TCPIP;
    s.con_info.flags1 = kFlags1All | (close_after ? SRVR_FLAGS_CLOSE_AFTER_REQUEST : 0);
    s.con_info.flags2 = kFlags2All;
    std::strcpy(s.con_info.u.net.hostname, "127.0.0.1");
    s.con_info.u.net.u.tcpip.port = port;
    s.os_clnt = {ARC_OS_LINUX_INTEL, 819};
    s.iconv_startup_hndl = vek::xdr::testing::Engine();
    std::strcpy(s.msg_info.userid, "ALICE");
    s.msg_info.log_id = 7;
    for (int i = 0; i < 64; ++i) s.srvr_id[i] = static_cast<uint8_t>(i);
  }
  ~ServerRecord() {
    ArcServer& s = *srvr;
    if (s.sec_id != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSecId, s.sec_id);
      std::free(s.sec_id);
    }
    if (s.system != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSystem, s.system);
      std::free(s.system);
    }
  }
  ArcServer* get() { return srvr.get(); }
  uint32_t levels() const { return LevelsOf(srvr->con_info.flags1, srvr->con_info.flags2); }
  std::unique_ptr<ArcServer> srvr;
};

// The wire form of a request header for `s`: the server record, the level fields, the
// function code and windows; or, for a record without server record, the absent mark.
inline Wire RequestHeader(const ArcServer* s, uint32_t func, uint32_t req_ack = 0,
                          uint32_t resp_ack = 0) {
  Wire w;
  if (s == nullptr) {
    w.Absent().W(func).W(req_ack).W(resp_ack).W(0);
    return w;
  }
  const uint32_t lv = LevelsOf(s->con_info.flags1, s->con_info.flags2);
  std::string short_id(s->msg_info.userid, strnlen(s->msg_info.userid, 20));
  w.Present().W(s->con_info.flags1).W(s->clnt_flags).W(s->os_clnt.os).W(s->os_clnt.cp);
  w.Str(short_id.c_str()).Str(s->msg_info.acct_info).I(s->msg_info.log_id);
  if (s->sec_id == nullptr) {
    w.Absent();
  } else {
    w.Present().I(s->sec_id->uid).Str(s->sec_id->ids).W(s->sec_id->admin);
    w.W(static_cast<uint32_t>(s->sec_id->last_used));
  }
  if (lv & ARCXDR_LEVEL_2208) w.W(s->con_info.flags2);
  w.W(func).W(req_ack).W(resp_ack);
  if (lv & ARCXDR_LEVEL_2114) w.W(0xFFFFFFFFu);
  w.W(0);  // misc
  if (lv & ARCXDR_LEVEL_2219) w.Raw(Bytes(s->srvr_id, s->srvr_id + 64));
  if (lv & ARCXDR_LEVEL_7100) w.Str(s->msg_info.userid);
  return w;
}

// A credential: the text's UCS-2 units with every bit inverted, the terminator as it is.
inline Wire& Credential(Wire& w, const char* text) {
  const size_t n = std::strlen(text);
  w.W(static_cast<uint32_t>(2 * (n + 1)));
  Bytes units;
  for (size_t i = 0; i < n; ++i) {
    units.push_back(0xFF);
    units.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(text[i])));
  }
  units.push_back(0);
  units.push_back(0);
  return w.Raw(units);
}

// A response header at `levels`: rc, func, then flags, misc and the server message.
inline Wire ResponseHeader(ArcCS rc, uint32_t func, uint32_t levels, uint32_t flags = 0,
                           const char* msg = "") {
  Wire w;
  w.I(rc).W(func);
  if (levels & ARCXDR_LEVEL_2114) w.W(flags);
  if (levels & ARCXDR_LEVEL_2208) w.W(0).Str(msg);
  return w;
}

// A response coded by the response codec at `levels` (for results too long to spell out).
inline Bytes EncodeResponse(ArcXPortResponse& resp, uint32_t levels) {
  vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, levels);
  EXPECT_TRUE(s.created());
  EXPECT_NE(0, ArcXPORTP_XDRResponse(s.get(), &resp));
  return s.out();
}

// The logon response of the tests: user 42 ("BOB") with a time-out of 600 seconds, its
// security identity, the system record, the server's system and code page, its id, support
// bits and the migration-server list `migr` (null: none), with the response flags `flags`.
inline Bytes LogonResponse(ArcCS rc, uint32_t levels, const char* msg = "",
                           const char* migr = "m1,m2", uint32_t flags = 0) {
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.rc = rc;
  resp.flags = flags;
  std::strcpy(resp.srvr_msg, msg);
  resp.func = XPORT_SERVER_LOGIN;
  ArcXPortRespServerLogin& r = resp.parms.ServerLogin;
  r.user.uid = 42;
  std::strcpy(r.user.userid, "BOB");
  r.user.time_out = 600;
  std::strcpy(r.msg_info.userid, "BOB");
  r.msg_info.log_id = 99;
  r.sec_id = static_cast<ArcSecId*>(calloc(1, sizeof(ArcSecId)));
  r.sec_id->uid = 42;
  r.sec_id->ids = strdup("G1 G2");
  r.sec_id->admin = 0x14;
  r.sec_id->last_used = 1000;
  r.system = static_cast<ArcSystem*>(calloc(1, sizeof(ArcSystem)));
  r.system->time_out = 900;
  r.os_srvr = {ARC_OS_LINUX_INTEL, 1208};
  for (int i = 0; i < 64; ++i) r.srvr_id[i] = static_cast<uint8_t>(0xA0 + i);
  r.support = 0x55;
  r.migr_srvrs = migr != nullptr ? strdup(migr) : nullptr;
  Bytes out = EncodeResponse(resp, levels);
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
  return out;
}

// The acknowledgement a client sends in a response window, and its cancel request.
inline Bytes AckRecord() { return RequestHeader(nullptr, XPORT_ACK); }
inline Bytes CancelRecord() { return RequestHeader(nullptr, XPORT_CANCEL); }

// A disconnect request answered with the close flag.
// `request` is RequestHeader(record, XPORT_SERVER_DISCONNECT), formed before the client
// runs (the script thread does not read the record while the client codes it).
inline void ServeDisconnect(Conn& conn, const Bytes& request, uint32_t id, uint32_t levels) {
  conn.ExpectRecord(id, request);
  conn.SendRecord(
      id, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_DISCONNECT, levels, ARCXPORT_RESP_CLOSE, "bye"));
  EXPECT_TRUE(conn.PeerClosed());
}

}  // namespace clienttest

#endif  // VEK_TESTS_COMMON_CLIENT_FIXTURE_H_
