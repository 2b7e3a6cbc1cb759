// The client request driver against a scripted server on 127.0.0.1: the exact request
// records it sends (zlib, the oracle, expands the compressed ones), where the results of
// a logon, a folder list and a disconnect go, when the connection is kept or closed, and
// how request codes step down for older servers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"

namespace {

using namespace clienttest;

// Forms the expected logon record from `s` as it stands at the call: the header, then user id and
// password as inverted UCS-2. "bob" gives length 2 * (3 + 1) = 8 and the bytes FF 9D FF 90 FF 9D
// 00 00. A logon changes the log id and security identity that the header carries, so call this
// before the client runs.
Bytes LogonRequest(const ArcServer* s) {
  Wire w = RequestHeader(s, XPORT_SERVER_LOGIN);
  Credential(w, "bob");
  Credential(w, "secret");
  return w;
}

// The credentials must stay equal to those in LogonRequest, or the byte comparison in the scripts
// fails. Both pointers are kept as given, so what they point to has to outlive the request; `migr`
// is null in tests that do not look at the migration server list.
ArcXPortClientArgs LogonArgs(ArcUser* user, char** migr) {
  ArcXPortClientArgs args;
  std::strcpy(args.parms.ServerLogin.userid, "bob");
  std::strcpy(args.parms.ServerLogin.passwd, "secret");
  args.user = user;
  args.migr_srvrs = migr;
  return args;
}

TEST(ClientRequest, LogonSendsCredentialsAndFillsTheServerRecord) {
  // The port starts as 0 because the expected bytes are needed before the server exists. The
  // header does not contain the port, so setting it later leaves `request` valid.
  ServerRecord rec(0);
  const Bytes request = LogonRequest(rec.get());
  const uint32_t levels = rec.levels();
  // The script runs on the server's thread and captures by reference. Whatever it uses is declared
  // before `server`, so that on any exit the server's destructor joins the thread before those
  // locals go away.
  ScriptedServer server({[&](Conn& conn) {
    Record got;
    // In a lambda a failed ASSERT leaves only the script, not the test. The connection object is
    // then destroyed and closes the socket, so the client sees a closed connection instead of
    // waiting for a reply.
    ASSERT_TRUE(conn.ReadRecord(&got));
    EXPECT_EQ(1u, got.id);
    EXPECT_TRUE(got.compressed);  // level 2208 with miscellaneous compression on
    EXPECT_EQ(vek::xdr::testing::ToHex(request), vek::xdr::testing::ToHex(got.bytes));
    conn.SendRecord(1, LogonResponse(ARCCS_OKAY, levels));
    EXPECT_TRUE(conn.PeerClosed());  // close after every request
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcUser user{};
  char* migr = nullptr;
  ArcXPortClientArgs args = LogonArgs(&user, &migr);
  ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_LOGIN, args));
  // Join waits for the script's own checks to finish and returns the number of accepted
  // connections, here one for the single request.
  EXPECT_EQ(1, server.Join());

  ArcServer& s = *rec.srvr;
  EXPECT_EQ(42, user.uid);
  EXPECT_STREQ("BOB", user.userid);
  // The fixture starts with log id 7 and identification bytes 0 to 63, so 99 here and 0xA0 onwards
  // below can only have come from the response.
  EXPECT_EQ(99, s.msg_info.log_id);
  ASSERT_NE(nullptr, s.sec_id);
  EXPECT_EQ(42, s.sec_id->uid);
  EXPECT_STREQ("G1 G2", s.sec_id->ids);
  EXPECT_EQ(0x14, s.sec_id->admin);
  EXPECT_EQ(600, s.sec_id->usr_time_out);  // the user's own time-out
  ASSERT_NE(nullptr, s.system);
  EXPECT_EQ(900, s.system->time_out);
  EXPECT_EQ(1208u, s.os_srvr.cp);
  EXPECT_EQ(0x55u, s.support);
  EXPECT_EQ(0xA0, s.srvr_id[0]);
  EXPECT_EQ(0xA0 + 63, s.srvr_id[63]);
  ASSERT_NE(nullptr, migr);
  EXPECT_STREQ("m1,m2", migr);
  // The list string is handed over to the caller, who releases it with free.
  free(migr);
  // With close-after-request set, the record must hold no connection state once the call returns:
  // no client handle, no cancel mutex and an active count of zero.
  EXPECT_EQ(nullptr, s.con_info.u.net.pri_clnt);
  EXPECT_EQ(nullptr, s.con_info.u.net.cancel_mutex);
  EXPECT_EQ(0, s.con_info.u.net.active);
}

// ARCCS_PASSWD_CHNG is not ARCCS_OKAY, yet the logon results are still stored and the connection
// stays usable. The close comes only with the disconnect answer, which carries
// ARCXPORT_RESP_CLOSE.
TEST(ClientRequest, ExpiredPasswordKeepsTheConnectionUntilTheServerClosesIt) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  const Bytes request = LogonRequest(rec.get());
  Bytes disconnect;
  // Guards `disconnect`, which the test thread writes and the script thread reads. The store to
  // `formed` comes after the write and the load before the read, so the script sees the complete
  // bytes.
  std::atomic<bool> formed{false};
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    conn.SendRecord(1, LogonResponse(ARCCS_PASSWD_CHNG, levels));
    // The next request comes over the same connection with the next record id, carrying
    // the identity the logon returned.
    Record next;
    // Reading comes before the spin on purpose. If the logon assertion below fails, `formed` is
    // never set; the read then ends with the close or its time limit and the script returns.
    // Spinning first would leave the server's destructor joining a thread that never ends.
    ASSERT_TRUE(conn.ReadRecord(&next));
    while (!formed.load()) std::this_thread::yield();
    EXPECT_EQ(2u, next.id);
    EXPECT_EQ(vek::xdr::testing::ToHex(disconnect), vek::xdr::testing::ToHex(next.bytes));
    conn.SendRecord(
        2, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_DISCONNECT, levels, ARCXPORT_RESP_CLOSE, "bye"));
    EXPECT_TRUE(conn.PeerClosed());
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcUser user{};
  ArcXPortClientArgs args = LogonArgs(&user, nullptr);
  // The expected disconnect record needs the identity the logon brings, so the script
  // reads it only after the logon returned.
  ASSERT_EQ(ARCCS_PASSWD_CHNG, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_LOGIN, args));
  EXPECT_EQ(42, user.uid);
  ASSERT_NE(nullptr, rec.srvr->sec_id);
  // A non-null client handle is how these tests recognise a connection that was kept.
  EXPECT_NE(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  // Formed only now because the header has to include the security identity and log id that the
  // logon just stored. It must be complete before `formed` is set and before the disconnect
  // request is sent.
  disconnect = RequestHeader(rec.get(), XPORT_SERVER_DISCONNECT);
  formed = true;

  ArcXPortClientArgs none;
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_DISCONNECT, none));
  EXPECT_STREQ("bye", rec.srvr->srvr_msg);
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
}

// The counterpart of the expired password: this return code closes the connection although the
// record asks to keep it, and leaves the user and the security identity untouched. The server's
// message is still copied to the record.
TEST(ClientRequest, RefusedLogonFillsNothingAndCloses) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  const Bytes request = LogonRequest(rec.get());
  ScriptedServer server({Steps()
                             .Expect(1, request)
                             .Reply(1, LogonResponse(ARCCS_PERMISSIONS, levels, "not permitted"))
                             .ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  ArcUser user{};
  ArcXPortClientArgs args = LogonArgs(&user, nullptr);
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_LOGIN, args));
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ(0, user.uid);
  EXPECT_EQ(nullptr, rec.srvr->sec_id);
  EXPECT_STREQ("not permitted", rec.srvr->srvr_msg);
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
}

// One response of a folder list: a folder (or none, ending the list) and, when given,
// the remaining-folders byte.
Bytes FolderResponse(ArcCS rc, const char* name, ArcFid fid, bool remaining, uint32_t levels) {
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.rc = rc;
  resp.func = XPORT_FOLDER_QUERY1;
  ArcXPortRespFolderQuery& r = resp.parms.FolderQuery;
  if (name != nullptr) {
    // Allocated on the heap because ArcXDR_Free releases the response's members below. calloc also
    // leaves the fields not set here as zero or null, which the codec then encodes as such.
    r.folder = static_cast<ArcFolder*>(calloc(1, sizeof(ArcFolder)));
    r.folder->fid = fid;
    std::strcpy(r.folder->name, name);
  }
  if (remaining) {
    r.remaining_folders = static_cast<ArcByte*>(calloc(1, 1));
    *r.remaining_folders = 'Y';
  }
  // The encoded bytes are a separate copy, so the response can be freed before they are returned.
  Bytes out = EncodeResponse(resp, levels);
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
  return out;
}

TEST(ClientRequest, FolderListOfThreeArrivesAsFourResponsesInOneRecord) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  Wire request = RequestHeader(rec.get(), XPORT_FOLDER_QUERY1);
  // The null string stands for the one query field that the arguments below leave unset.
  request.Str("G1 G2").Str(nullptr).Str("Stat%").Byte('A');
  // The server adds list rows to one open record, the end of the list completing it.
  Wire rows;
  // Three rows with ARCCS_OKAY are followed by one without a folder, whose ARCCS_NOT_EXIST ends
  // the list. That code is also what the whole request returns, so here it means a normal end and
  // not a failure. The last response alone carries the remaining-folders byte, and its 'Y' arrives
  // as 1.
  rows.Append(FolderResponse(ARCCS_OKAY, "Statements", 11, false, levels));
  rows.Append(FolderResponse(ARCCS_OKAY, "Statistics", 12, false, levels));
  rows.Append(FolderResponse(ARCCS_OKAY, "Status", 13, false, levels));
  rows.Append(FolderResponse(ARCCS_NOT_EXIST, nullptr, 0, true, levels));
  ScriptedServer server({Steps().Expect(1, request).Reply(1, rows).ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcMigrServer migr{};
  std::vector<std::string> names;
  std::vector<ArcFid> fids;
  std::vector<ArcMigrServer*> homes;
  uint32_t remaining = 0;
  ArcXPortClientArgs args;
  ArcXPortReqFolderQuery& q = args.parms.FolderQuery;
  q.ids = const_cast<char*>("G1 G2");
  q.fold = const_cast<char*>("Stat%");
  q.query_type = 'A';
  args.migr_srvr = &migr;
  args.remaining_folders = &remaining;
  // Runs once per folder. The name is copied into a string because the element is freed after the
  // callback returns 1. The home pointers are compared by address: each folder must point at the
  // caller's own `migr`.
  args.cb = [&](void*, void* element) {
    auto* f = static_cast<ArcFolder*>(element);
    names.push_back(f->name);
    fids.push_back(f->fid);
    homes.push_back(f->migr_srvr);
    return 1;  // the driver frees it
  };
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcXPORT_ClientRequest(rec.get(), XPORT_FOLDER_QUERY1, args));
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ((std::vector<std::string>{"Statements", "Statistics", "Status"}), names);
  EXPECT_EQ((std::vector<ArcFid>{11, 12, 13}), fids);
  EXPECT_EQ((std::vector<ArcMigrServer*>{&migr, &migr, &migr}), homes);
  EXPECT_EQ(1u, remaining);
}

TEST(ClientRequest, DocumentQueryStepsDownToTheServersLevel) {
  struct Case {
    ArcConnectFlags1 flags1;
    ArcConnectFlags2 flags2;
    ArcXPortFunc asked;
    ArcXPortFunc sent;
  };
  // Each row pairs the server's flags with the code asked for and the code that must go out.
  // Without SRVR_FLAGS2_VERSION_22014, query 2 becomes query 1; without SRVR_FLAGS_VERSION_2114 as
  // well, it becomes the plain query. The last row shows that the second flag word does not help
  // when the first one is zero.
  const Case cases[] = {
      {kFlags1All, kFlags2All, XPORT_DOC_QUERY2, XPORT_DOC_QUERY2},
      {kFlags1All, kFlags2All & ~SRVR_FLAGS2_VERSION_22014, XPORT_DOC_QUERY2, XPORT_DOC_QUERY1},
      {SRVR_FLAGS_VERSION_2114, 0, XPORT_DOC_QUERY2, XPORT_DOC_QUERY1},
      {0, 0, XPORT_DOC_QUERY2, XPORT_DOC_QUERY},
      {0, kFlags2All, XPORT_DOC_QUERY1, XPORT_DOC_QUERY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " flags " + std::to_string(c.flags1) + "/" +
                 std::to_string(c.flags2));
    ServerRecord rec(0);
    // Replaces the flags the constructor set, so the close flag has to be added again. This must
    // precede levels() and RequestHeader, which both derive the wire form from these flags.
    rec.srvr->con_info.flags1 = c.flags1 | SRVR_FLAGS_CLOSE_AFTER_REQUEST;
    rec.srvr->con_info.flags2 = c.flags2;
    const uint32_t levels = rec.levels();
    // The header must name the code actually sent, not the one asked for, and a response window of
    // 25, which the arguments do not set here.
    Wire request = RequestHeader(rec.get(), c.sent, 0, 25);
    request.Absent().Str("agid = 5").Absent().Byte('Y');         // group, sql, segment, ann_type
    // Later codes only append fields. With flags 0/0 the record ends after the annotation type, so
    // the search type 0x10 set in the arguments is not sent.
    if (c.sent != XPORT_DOC_QUERY) request.Absent().Byte(0x10);  // text search, search type
    if (c.sent == XPORT_DOC_QUERY2) request.Absent();            // annotation search
    ScriptedServer server({Steps()
                               .Expect(1, request)
                               .Reply(1, ResponseHeader(ARCCS_NOT_EXIST, c.sent, levels).Absent())
                               .ExpectClose()});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    ArcXPortClientArgs args;
    args.parms.DocQuery.sql = const_cast<char*>("agid = 5");
    args.parms.DocQuery.ann_type = 'Y';
    args.parms.DocQuery.search_type = 0x10;
    int rows = 0;
    // This callback captures nothing and reaches the counter through `pri_cb`, set below. The
    // answer holds no document, so the count must stay 0.
    args.rows = [](void* pri, ArcDoc*) {
      ++*static_cast<int*>(pri);
      return 1;
    };
    rec.srvr->pri_cb = &rows;
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcXPORT_ClientRequest(rec.get(), c.asked, args));
    EXPECT_EQ(1, server.Join());
    EXPECT_EQ(0, rows);
  }
}

TEST(ClientRequest, CloseAfterRequestOpensAConnectionPerRequest) {
  for (const bool close_after : {true, false}) {
    SCOPED_TRACE(close_after ? "close after each request" : "kept connection");
    ServerRecord rec(0, close_after);
    const uint32_t levels = rec.levels();
    // Both records can be formed up front: a support request changes only `support`, which is not
    // part of the header.
    const Bytes support = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
    const Bytes disconnect = RequestHeader(rec.get(), XPORT_SERVER_DISCONNECT);
    auto answer = [&](Conn& conn, uint32_t id, uint32_t bits) {
      conn.ExpectRecord(id, support);
      conn.SendRecord(id, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(bits));
    };
    // One script serves one connection, so the list's length states how many connections are
    // expected: two when closing after each request, one when kept.
    std::vector<ScriptedServer::Script> scripts;
    if (close_after) {
      for (uint32_t bits : {0x11u, 0x22u}) {
        // `bits` is captured by value because the loop variable is gone by the time the server
        // thread runs the script.
        scripts.push_back([&, bits](Conn& conn) {
          // A new connection starts its record ids anew.
          answer(conn, 1, bits);
          EXPECT_TRUE(conn.PeerClosed());
        });
      }
    } else {
      scripts.push_back([&](Conn& conn) {
        answer(conn, 1, 0x11);
        answer(conn, 2, 0x22);
        // The kept connection goes on counting: ids 1 and 2 were the support requests, so the
        // disconnect is record 3.
        ServeDisconnect(conn, disconnect, 3, levels);
      });
    }
    ScriptedServer server(scripts);
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    ArcXPortClientArgs args;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
    EXPECT_EQ(0x11u, rec.srvr->support);
    EXPECT_EQ(close_after, rec.srvr->con_info.u.net.pri_clnt == nullptr);
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
    EXPECT_EQ(0x22u, rec.srvr->support);
    if (!close_after) {
      EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_DISCONNECT, args));
    }
    EXPECT_EQ(close_after ? 2 : 1, server.Join());
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  }
}

TEST(ClientRequest, BrokenResponseOnAKeptConnectionClosesIt) {
  // The first reply has id 1 and length 4, less than the 8 bytes of the block header itself. The
  // second has length 12, a complete block whose 4 data bytes hold a return code of 0 but no
  // function code after it, so the response cannot be decoded.
  struct Case {
    const char* what;
    Bytes reply;
  };
  // A block length shorter than its header, and a response cut off by the server's close.
  const Case cases[] = {
      {"short block length", vek::xdr::testing::Hex("00000001 00000004")},
      {"response cut off", vek::xdr::testing::Hex("00000001 0000000C 00000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRecord rec(0, /*close_after=*/false);
    const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
    ScriptedServer server({Steps().Expect(1, request).ReplyRaw(c.reply).Shutdown().ExpectClose()});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    ArcXPortClientArgs args;
    // Both kinds of damage must give the same code, and the connection is dropped even though the
    // record asks to keep it.
    EXPECT_EQ(ARCCS_CONNECT, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
    EXPECT_EQ(1, server.Join());
    // Block framing is lost: the next request must not read the rest of this one.
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
    EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
  }
}

TEST(ClientRequest, ResultsOfAnotherFunctionAreRefused) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  // A string length answer where a support word was asked for.
  ScriptedServer server({Steps()
                             .Expect(1, request)
                             .Reply(1, ResponseHeader(ARCCS_OKAY, XPORT_STRING_LENGTH, levels).W(5))
                             .ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  // A preset value makes an unwanted store visible: the answer carries 5, and `support` must still
  // be 0x9 afterwards. The answer's own code is ARCCS_OKAY, so the failure comes from the function
  // code not matching the request.
  rec.srvr->support = 0x9;
  ArcXPortClientArgs args;
  EXPECT_EQ(ARCCS_FAILED, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
  EXPECT_EQ(0x9u, rec.srvr->support);
  server.Join();
}

TEST(ClientRequest, FailureToOpenLeavesNothingBehind) {
  // With no scripts the thread ends at once. The server serves only to obtain a port number from
  // the system, which is then released by closing the listener.
  ScriptedServer none({});
  const uint16_t unused = none.port();
  none.Join();  // closes the listener: nothing listens on the port now
  struct Case {
    const char* what;
    ArcIconvCP cp;
    const char* dll;
    bool cancelled;
    ArcCS rc;
  };
  char missing_lib[] = "/nonexistent/libvekcom.so";
  // The first three rows each have one cause of failure. The last repeats the unusable code page
  // 65000 and adds a cancel, so ARCCS_CANCEL instead of ARCCS_CONVERTER proves which check wins.
  const Case cases[] = {
      {"nothing listens", 819, nullptr, false, ARCCS_CONNECT},
      {"no converter for the client page", 65000, nullptr, false, ARCCS_CONVERTER},
      {"communication library missing", 819, missing_lib, false, ARCCS_DLL},
      // A cancel asked for before the connection is set up wins over any set-up failure.
      {"cancelled before", 65000, nullptr, true, ARCCS_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRecord rec(unused);
    rec.srvr->os_clnt.cp = c.cp;
    rec.srvr->con_info.u.net.dll_name = const_cast<char*>(c.dll);
    // The flag is added to the existing ones, so the levels and the close flag stay as in the
    // other rows.
    if (c.cancelled) rec.srvr->con_info.flags1 |= SRVR_FLAGS_CANCEL;
    ArcXPortClientArgs args;
    EXPECT_EQ(c.rc, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.cancel_mutex);
    EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
  }
}

TEST(ClientRequest, RefusesWhatNoServerCanRun) {
  ServerRecord rec(1);
  ArcXPortClientArgs args;
  // No server is started for this test: these codes have to be rejected with a logic error and
  // without any exchange.
  for (const int func : {-1, 94, 98, 153}) {
    EXPECT_EQ(ARCCS_LOGIC_ERROR,
              ArcXPORT_ClientRequest(rec.get(), static_cast<ArcXPortFunc>(func), args))
        << func;
  }
  // The function code is now a valid one, so the refusal can only be due to the connection type.
  rec.srvr->con_info.type = ARC_CONNECT_LOCAL;
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
}

TEST(ClientBinding, BuiltInTableOrRefusedLibrary) {
  ArcConnectInfo info{};
  info.type = ARC_CONNECT_TCPIP;
  ArcComFuncs funcs{};
  ASSERT_EQ(ARCCS_OKAY, ArcXPORTP_InitFunc(&info, &funcs, 0));
  EXPECT_EQ(&ArcCOM_Send, funcs.send);
  EXPECT_EQ(&ArcCOM_Options, funcs.options);
  EXPECT_EQ(6, funcs.version());
  EXPECT_EQ(info.dll_name_buf, info.u.net.dll_name);  // a null name became the empty one
  // Terminating the binding clears the table, so a function pointer taken from it must not be
  // expected to remain there.
  ArcXPORTP_TermFunc(&funcs);
  EXPECT_EQ(nullptr, funcs.send);

  // A library that does not load, and one without the table's entry points.
  for (const char* lib : {"libvek_no_such_com.so", "libz.so.1"}) {
    SCOPED_TRACE(lib);
    ArcConnectInfo named{};
    named.type = ARC_CONNECT_TCPIP;
    named.u.net.dll_name = const_cast<char*>(lib);
    ArcComFuncs f{};
    EXPECT_EQ(ARCCS_DLL, ArcXPORTP_InitFunc(&named, &f, 0));
    EXPECT_EQ(nullptr, f.pri);
    EXPECT_EQ(nullptr, f.recv);
  }
}

}  // namespace

namespace {

// Acknowledgements and cancels belong to the driver's own exchanges: a caller that sends
// one gets ARCCS_FAILED from its answer, whatever the answer says.
TEST(ClientRequest, AcknowledgementOrCancelSentByTheCallerFails) {
  for (const ArcXPortFunc func : {XPORT_ACK, XPORT_CANCEL}) {
    SCOPED_TRACE(func);
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    // Formed with the full server record, unlike the driver's own acknowledgement and cancel
    // records, which carry the absent mark in its place.
    const Bytes request = RequestHeader(rec.get(), func);
    ScriptedServer server({Steps()
                               .Expect(1, request)
                               .Reply(1, ResponseHeader(ARCCS_OKAY, func, levels))
                               .ExpectClose()});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    ArcXPortClientArgs args;
    // The answer has ARCCS_OKAY and the matching function code, so neither a server error nor a
    // mismatch explains the failure; the request code alone does. The record is still sent and
    // answered, as the one accepted connection shows.
    EXPECT_EQ(ARCCS_FAILED, ArcXPORT_ClientRequest(rec.get(), func, args));
    EXPECT_EQ(1, server.Join());
  }
}

}  // namespace
