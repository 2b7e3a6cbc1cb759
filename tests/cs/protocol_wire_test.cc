// Exact wire bytes of the representative requests and responses (protocol level, logon
// with its credentials, folder list, document query, download, upload), the level
// dependent header fields, the reserved codes, and the ways a decoder keeps what a caller
// prepared for one function from being read as another's. Records embedded in these
// exchanges are spelled by their own codecs, whose bytes their tests fix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcreq.h"
#include "protocol_samples.h"
#include "records_fixture.h"
#include "xdr_testing.h"

namespace {

using vek::protocol::testing::FlagsFor;
using vek::protocol::testing::FreeGroup;
using vek::protocol::testing::NewGroup;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::Encode;
using vek::xdr::testing::kBelow2114;
using vek::xdr::testing::kLevel2114;
using vek::xdr::testing::kLevel2208;
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::kLevel2210;
using vek::xdr::testing::kLevel2219;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::kLevel7110;
using vek::xdr::testing::kLevel7112;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::Set;
using vek::xdr::testing::ToHex;
using vek::xdr::testing::Wire;

// A credential: the text's UCS-2 units byte-swapped to big-endian and complemented, the
// terminator left as it is.
Wire& Cred(Wire& w, const char* text) {
  // Each character gives two bytes: the high byte 0x00 complemented to 0xFF, then the character
  // complemented, so 's' (0x73) becomes FF 8C. The high byte is fixed, so this helper can only
  // spell text whose characters fit one byte and map to the same UCS-2 value; multi-byte text is
  // tested by a round trip instead.
  const size_t n = std::strlen(text);
  Bytes b;
  for (size_t i = 0; i < n; ++i) {
    b.push_back(0xFF);
    b.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(text[i])));
  }
  b.push_back(0);
  b.push_back(0);
  // The length word counts bytes, not characters, and includes the two terminator bytes: "secret"
  // gives 6 * 2 + 2 = 14. Returning the wire lets a caller chain the fields that follow the
  // credential.
  return w.W(static_cast<uint32_t>(b.size())).Raw(b);
}

// A server record on the stack that speaks `levels`, without security identity.
ArcServer Server(uint32_t levels) {
  // Value initialisation zeroes what is not set below, so optional parts stay empty and the
  // encoded record is the same on each run.
  ArcServer s{};
  FlagsFor(levels, &s.con_info.flags1, &s.con_info.flags2);
  s.os_clnt.os = ARC_OS_LINUX_INTEL;
  s.os_clnt.cp = 819;
  Set(s.msg_info.userid, "a_user_id_of_25_character");
  Set(s.msg_info.acct_info, "acct");
  s.msg_info.log_id = 7;
  // Consecutive values from 1 up make a shifted, shortened or repeated identifier visible in the
  // hex comparison, which a constant fill would hide.
  for (size_t i = 0; i < sizeof s.srvr_id; ++i) s.srvr_id[i] = static_cast<uint8_t>(i + 1);
  return s;
}

// The record is spelled at stream level 0 whatever levels its own flags announce, because it comes
// first in a request and the levels are known only once it has been read.
Bytes ServerBytes(ArcServer& s) { return Encode(ArcXDR_ArcServer, s, 0); }

// The stream normally starts without levels, because a request with a server record takes them
// from that record's flags. Passing other levels matters for requests that have no server record.
// The expectations do not stop the test, so a failed encode still returns the bytes written so far
// and the caller's comparison shows where they end.
Bytes EncodeRequest(ArcXPortRequest& req, uint32_t stream_levels = 0) {
  MemStream s(ARCXDR_OP_ENCODE, stream_levels);
  EXPECT_NE(0, ArcXPORTP_XDRRequest(s.get(), &req));
  EXPECT_EQ(ARCXDR_CS_NONE, s.get()->x_cs);
  return s.out();
}

// A response holds no server record to take levels from, so the caller has to name the levels both
// sides agreed on.
Bytes EncodeResponse(ArcXPortResponse& resp, uint32_t levels) {
  MemStream s(ARCXDR_OP_ENCODE, levels);
  EXPECT_NE(0, ArcXPORTP_XDRResponse(s.get(), &resp));
  return s.out();
}

// True means that the codec accepted the input and consumed it to the last byte, so a field the
// decoder forgets to read fails the test even if the codec reports success. A false result can
// therefore also mean leftover bytes.
bool DecodeResponse(const Bytes& wire, ArcXPortResponse& resp, uint32_t levels) {
  MemStream s(ARCXDR_OP_DECODE, levels);
  s.Feed(wire);
  return ArcXPORTP_XDRResponse(s.get(), &resp) != 0 && s.left() == 0;
}

// The stream is given no levels: for a request with a server record the decoder must find them in
// the record's flags, as a server does with a new peer.
bool DecodeRequest(const Bytes& wire, ArcXPortRequest& req) {
  MemStream s(ARCXDR_OP_DECODE);
  s.Feed(wire);
  return ArcXPORTP_XDRRequest(s.get(), &req) != 0 && s.left() == 0;
}

// The header words of a request with a server record.
Wire RequestHead(ArcServer& s, ArcXPortFunc func, uint32_t levels, uint32_t req_ack = 0,
                 uint32_t resp_ack = 0) {
  // The word order is fixed: server record, flags2, function code, the two acknowledge counts,
  // buffer limit, misc, server identifier, user id. The level bits are tested one by one, so a
  // mask that includes earlier levels brings their fields too. It describes requests with a server
  // record; the ones without are written out by hand in the tests.
  Wire w;
  w.Present().Append(ServerBytes(s));
  if (levels & ARCXDR_LEVEL_2208) w.W(s.con_info.flags2);
  w.W(func).W(req_ack).W(resp_ack);
  // This matches requests initialised with ARCXPORT_NO_BUF_LIMIT, so a test that compares encoded
  // bytes with this head has to pass that limit.
  if (levels & ARCXDR_LEVEL_2114) w.W(0xFFFFFFFF);
  w.W(0);  // misc: none
  if (levels & ARCXDR_LEVEL_2219) w.Raw(Bytes(s.srvr_id, s.srvr_id + 64));
  if (levels & ARCXDR_LEVEL_7100) w.Str(s.msg_info.userid);
  return w;
}

// The header words of a response with rc 0, no flags, no misc and an empty message.
Wire ResponseHead(ArcXPortFunc func, uint32_t levels, ArcCS rc = ARCCS_OKAY) {
  // The return code comes before the function code, and the flags word precedes the two texts.
  // Misc goes as a zero word when it is null, the server message as an empty string.
  Wire w;
  w.W(rc).W(func);
  if (levels & ARCXDR_LEVEL_2114) w.W(0);
  if (levels & ARCXDR_LEVEL_2208) w.W(0).Str("");
  return w;
}

TEST(ProtocolWire, VersionRequestCarriesNoServerRecord) {
  ArcXPortRequest req;
  // The null server pointer is what makes this a request without a server record; the function
  // code alone does not decide it.
  ArcXPORTP_InitRequest(&req, 1, nullptr, XPORT_VERSION, 0, 0, ARCXPORT_NO_BUF_LIMIT);
  req.parms.Version.version = 7112;
  // Whatever levels the stream has, a request without a server record sends none of the
  // level-dependent header fields and keeps them.
  MemStream s(ARCXDR_OP_ENCODE, kLevel7112);
  // The stream is built here instead of through EncodeRequest because the test has to look at its
  // level field after the call.
  ASSERT_NE(0, ArcXPORTP_XDRRequest(s.get(), &req));
  EXPECT_EQ(ToHex(Wire().W(1).W(0).W(0).W(0).W(0).W(7112)), ToHex(s.out()));
  EXPECT_EQ(kLevel7112, s.get()->resv3);

  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.rc = ARCCS_VERSION;
  // The two words are the return code 16 for ARCCS_VERSION and the function code 0 that
  // initialisation leaves in place. Below 2114 there are no flags and no texts, so the response
  // ends there.
  EXPECT_EQ(ToHex(Wire().W(16).W(0)), ToHex(EncodeResponse(resp, kBelow2114)));
}

TEST(ProtocolWire, LogonCredentialsTravelComplementedAndCutBelow7100) {
  // The same 25 letter user id is encoded at each level, and userid_sent is what must arrive. The
  // cut still applies at 2219 and is gone at 7100. On the wire the cut id takes 20 * 2 + 2 = 42
  // bytes and the whole one 52.
  struct Case {
    uint32_t levels;
    const char* userid_sent;
  };
  const Case cases[] = {
      {kLevel2209, "ABCDEFGHIJKLMNOPQRST"},  // 20 characters of 25
      {kLevel2219, "ABCDEFGHIJKLMNOPQRST"},
      {kLevel7100, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    ArcServer srvr = Server(c.levels);
    ArcXPortRequest req;
    ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_SERVER_LOGIN, 0, 0, ARCXPORT_NO_BUF_LIMIT);
    Set(req.parms.ServerLogin.userid, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    Set(req.parms.ServerLogin.passwd, "secret");
    Wire want = RequestHead(srvr, XPORT_SERVER_LOGIN, c.levels);
    Cred(want, c.userid_sent);
    // The password is shorter than the cut, so it must travel whole at each of these levels.
    Cred(want, "secret");
    EXPECT_EQ(ToHex(want), ToHex(EncodeRequest(req)));

    // The server reads them back, and its free mode wipes them.
    ArcXPortRequest got;
    // The receiving record starts as a version request without a server, so the function code and
    // the server record found in it afterwards can only come from the wire.
    ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_VERSION, 0, 0, 0);
    ASSERT_TRUE(DecodeRequest(want, got));
    EXPECT_STREQ(c.userid_sent, got.parms.ServerLogin.userid);
    EXPECT_STREQ("secret", got.parms.ServerLogin.passwd);
    // Free mode runs the request codec again over the decoded record. It releases the server
    // record the decoder allocated and resets the pointer to null.
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
    EXPECT_EQ(nullptr, got.arc_srvr);
    EXPECT_EQ('\0', got.parms.ServerLogin.passwd[0]);
    // Clearing the first byte would be enough to make the string empty but would leave the rest of
    // the password in memory, so the comparison covers 129 bytes against a zero-filled vector.
    EXPECT_EQ(0, std::memcmp(got.parms.ServerLogin.passwd, Bytes(129).data(), 129));
  }
}

TEST(ProtocolWire, BelowLevel7100CredentialsAreCutOnACharacterBoundary) {
  for (const vek::records::testing::MultiByteCut& c : vek::records::testing::MultiByteCuts()) {
    SCOPED_TRACE(c.cp);
    ArcServer srvr = Server(kLevel2219);
    // The code page is set in the server record and also given to both streams below, so that the
    // two sides convert the credential in the same way.
    srvr.os_clnt.cp = c.cp;
    ArcXPortRequest req;
    ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_SERVER_LOGIN, 0, 0, ARCXPORT_NO_BUF_LIMIT);
    Set(req.parms.ServerLogin.userid, c.text.c_str());
    Set(req.parms.ServerLogin.passwd, c.text.c_str());
    // The wire bytes are not compared here, since Cred cannot spell multi-byte characters. What
    // counts is the text read back: a cut through the middle of a character would show up as a
    // broken last character.
    MemStream e(ARCXDR_OP_ENCODE, 0, c.cp);
    ASSERT_NE(0, ArcXPORTP_XDRRequest(e.get(), &req));
    MemStream d(ARCXDR_OP_DECODE, 0, c.cp);
    d.Feed(e.out());
    ArcXPortRequest got;
    ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_VERSION, 0, 0, 0);
    // The codec is called directly because DecodeRequest builds its stream without a code page.
    ASSERT_NE(0, ArcXPORTP_XDRRequest(d.get(), &got));
    EXPECT_EQ(c.read_back, got.parms.ServerLogin.userid);
    EXPECT_EQ(c.read_back, got.parms.ServerLogin.passwd);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
  }
}

TEST(ProtocolWire, LogonResponseCarriesTheServerSystemByLevel) {
  ArcUser user{};
  user.uid = 21;
  Set(user.userid, "user1");
  user.last_pw_chng = 1000;
  ArcSecId sec{};
  sec.uid = 21;
  // The identifier list is a heap copy owned by this test and released at its end. The decoded
  // response owns a separate copy, which its free mode releases.
  sec.ids = strdup("21");
  ArcMsgInfo mi{};
  Set(mi.userid, "user1");
  mi.log_id = 9;
  // The flags tell which fields are expected at each level: support from 2208, the code page of
  // the server system from 2209, the server identifier from 2219 and the migration servers from
  // 7100.
  struct Case {
    uint32_t levels;
    bool os_whole, srvr_id, support, migr;
  };
  const Case cases[] = {
      {kBelow2114, false, false, false, false}, {kLevel2208, false, false, true, false},
      {kLevel2209, true, false, true, false},   {kLevel2219, true, true, true, false},
      {kLevel7100, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    ArcXPortResponse resp;
    // This response only borrows what it points to, a stack record and string literals, so it must
    // never go through ArcXDR_Free; only the decoded one does.
    ArcXPORTP_InitResponse(&resp);
    resp.func = XPORT_SERVER_LOGIN;
    ArcXPortRespServerLogin& r = resp.parms.ServerLogin;
    r.user = user;
    r.msg_info = mi;
    r.sec_id = &sec;
    r.os_srvr = {ARC_OS_LINUX_INTEL, 819};
    // The values run from 0x80 up, so the first byte is not zero and the check after decoding can
    // tell a received identifier from one the level left out.
    for (size_t i = 0; i < sizeof r.srvr_id; ++i) r.srvr_id[i] = static_cast<uint8_t>(0x80 + i);
    r.support = 0x5;
    r.migr_srvrs = const_cast<char*>("m1");

    Wire want = ResponseHead(XPORT_SERVER_LOGIN, c.levels);
    want.Append(Encode(ArcXDR_ArcUser, user, c.levels))
        .Append(Encode(ArcXDR_ArcMsgInfo, mi, c.levels))
        .Present()
        .Append(Encode(ArcXDR_ArcSecId, sec, c.levels))
        .Absent()
        .W(ARC_OS_LINUX_INTEL);
    // Below 2209 the operating system code travels alone, without the code page that follows it in
    // the structure.
    if (c.os_whole) want.W(819);
    if (c.srvr_id) want.Raw(Bytes(r.srvr_id, r.srvr_id + 64));
    if (c.support) want.W(0x5);
    if (c.migr) want.Str("m1");
    EXPECT_EQ(ToHex(want), ToHex(EncodeResponse(resp, c.levels)));

    ArcXPortResponse got;
    ArcXPORTP_InitResponse(&got);
    ASSERT_TRUE(DecodeResponse(want, got, c.levels));
    EXPECT_EQ(ARC_OS_LINUX_INTEL, got.parms.ServerLogin.os_srvr.os);
    // A field the level leaves out must read as zero, so a caller sees code page 0 and not a
    // leftover value.
    EXPECT_EQ(c.os_whole ? 819u : 0u, got.parms.ServerLogin.os_srvr.cp);
    EXPECT_EQ(c.srvr_id ? 0x80 : 0, got.parms.ServerLogin.srvr_id[0]);
    EXPECT_EQ(c.support ? 0x5u : 0u, got.parms.ServerLogin.support);
    EXPECT_EQ(c.migr, got.parms.ServerLogin.migr_srvrs != nullptr);
    ArcXDR_Free(ArcXPORTP_XDRResponse, &got);
  }
  std::free(sec.ids);
}

TEST(ProtocolWire, FolderListRequestsAndResponses) {
  ArcFolder folder{};
  folder.fid = 8;
  Set(folder.name, "Letters");
  folder.id_info.hits = -1;

  // 19 against a 2208 server: the three filters.
  ArcServer srvr = Server(kLevel2208);
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_FOLDER_QUERY, 0, 0, ARCXPORT_NO_BUF_LIMIT);
  req.parms.FolderQuery.ids = const_cast<char*>("21,31");
  req.parms.FolderQuery.fold = const_cast<char*>("%");
  // The query type is set although function 19 does not send it, so the comparison also proves
  // that it is left out.
  req.parms.FolderQuery.query_type = 3;
  Wire want19 = RequestHead(srvr, XPORT_FOLDER_QUERY, kLevel2208);
  // The middle filter was not set and goes as a plain zero word, not as an absent marker.
  want19.Str("21,31").W(0).Str("%");
  EXPECT_EQ(ToHex(want19), ToHex(EncodeRequest(req)));

  // 121 against a 2219 server adds the query type.
  ArcServer srvr2219 = Server(kLevel2219);
  // The request is reused with its parameters as they are; with only server and function changed,
  // the difference in the parameters is the trailing type byte.
  req.arc_srvr = &srvr2219;
  req.func = XPORT_FOLDER_QUERY1;
  Wire want121 = RequestHead(srvr2219, XPORT_FOLDER_QUERY1, kLevel2219);
  want121.Str("21,31").W(0).Str("%").Byte(3);
  EXPECT_EQ(ToHex(want121), ToHex(EncodeRequest(req)));

  // Each folder comes in the list form; the list ends with a response without one.
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_FOLDER_QUERY;
  resp.parms.FolderQuery.folder = &folder;
  Wire wantr = ResponseHead(XPORT_FOLDER_QUERY, kLevel2208);
  wantr.Present().Append(Encode(ArcXDR_ArcFolderPartial, folder, kLevel2208));
  EXPECT_EQ(ToHex(wantr), ToHex(EncodeResponse(resp, kLevel2208)));
  // The end of the list is carried by both the return code and the absent marker where the folder
  // would be.
  resp.rc = ARCCS_NOT_EXIST;
  resp.parms.FolderQuery.folder = nullptr;
  EXPECT_EQ(ToHex(ResponseHead(XPORT_FOLDER_QUERY, kLevel2208, ARCCS_NOT_EXIST).Absent()),
            ToHex(EncodeResponse(resp, kLevel2208)));

  // 121 answers whether folders remain as an optional byte.
  ArcByte remaining = 'Y';
  resp.rc = ARCCS_OKAY;
  resp.func = XPORT_FOLDER_QUERY1;
  resp.parms.FolderQuery.folder = &folder;
  // The byte is reached through a pointer, so it has a presence marker of its own: null would mean
  // that nothing was said about remaining folders.
  resp.parms.FolderQuery.remaining_folders = &remaining;
  Wire want1r = ResponseHead(XPORT_FOLDER_QUERY1, kLevel2219);
  want1r.Present().Append(Encode(ArcXDR_ArcFolderPartial, folder, kLevel2219)).Present().Byte('Y');
  EXPECT_EQ(ToHex(want1r), ToHex(EncodeResponse(resp, kLevel2219)));
  ArcXPortResponse got;
  ArcXPORTP_InitResponse(&got);
  ASSERT_TRUE(DecodeResponse(want1r, got, kLevel2219));
  ASSERT_NE(nullptr, got.parms.FolderQuery.folder);
  EXPECT_STREQ("Letters", got.parms.FolderQuery.folder->name);
  ASSERT_NE(nullptr, got.parms.FolderQuery.remaining_folders);
  // The decoder allocated the folder and the remaining byte, and free mode gives both back. The
  // encoded response points to stack variables and is left alone.
  ArcXDR_Free(ArcXPORTP_XDRResponse, &got);
}

TEST(ProtocolWire, DocumentQueryRowsAreTypedByTheRequestGroup) {
  ArcApplGroup* g = NewGroup();  // I, S, D, B, N
  ArcServer srvr = Server(kLevel2114);
  ArcXPortRequest req;
  // The last counts are 0 and 25, the request and response acknowledge values, which the expected
  // head repeats.
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_DOC_QUERY, 0, 25, ARCXPORT_NO_BUF_LIMIT);
  req.parms.DocQuery.appl_grp = g;
  req.parms.DocQuery.sql = const_cast<char*>("f0 > 0");
  req.parms.DocQuery.ann_type = 'Y';
  Wire want = RequestHead(srvr, XPORT_DOC_QUERY, kLevel2114, 0, 25);
  want.Present()
      .Append(Encode(ArcXDR_ArcApplGroup, *g, kLevel2114))
      .Str("f0 > 0")
      .Absent()
      .Byte('Y');
  EXPECT_EQ(ToHex(want), ToHex(EncodeRequest(req)));

  // One row per response; the group never travels back.
  const Bytes row = Wire()
                        .W(0)
                        .W(XPORT_DOC_QUERY)
                        .W(0)           // flags (2114)
                        .Present()      // the row
                        .Byte(2)        // location (2114)
                        .Str("SEG1")    // table name
                        .Absent()       // no handle
                        .Present()      // values
                        .I(100)         // I
                        .Str("abc")     // S
                        .W(0x40040000)  // D 2.5
                        .W(0)
                        .W(1)  // B 4294967298
                        .W(2)
                        .I(-3);  // N
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_QUERY;
  // The group has to be in the response before decoding. A row carries bare values without types,
  // and the answer does not repeat the group, so the decoder can only learn from here that the
  // second value is a string and the third a double.
  resp.parms.DocQuery.appl_grp = g;
  ASSERT_TRUE(DecodeResponse(row, resp, kLevel2114));
  const ArcDoc* d = resp.parms.DocQuery.doc;
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(g, resp.parms.DocQuery.appl_grp);
  EXPECT_EQ(2, d->location);
  EXPECT_STREQ("SEG1", d->table_name);
  ASSERT_NE(nullptr, d->flds);
  EXPECT_EQ(100, d->flds[0].i);
  EXPECT_STREQ("abc", d->flds[1].str);
  // The double is sent as its IEEE bits, high word first. In 0x40040000 the exponent field is
  // 1024, which gives 2^(1024 - 1023) = 2, and the fraction is 0.25, so the value is 1.25 * 2 =
  // 2.5.
  EXPECT_EQ(2.5, d->flds[2].d);
  // The 64-bit value is also sent high word first: 1 * 4294967296 + 2.
  EXPECT_EQ(4294967298LL, d->flds[3].b);
  EXPECT_EQ(-3, d->flds[4].n);
  // Encoding the decoded row again must give the same bytes, which tests both directions against
  // the one hand-written row.
  EXPECT_EQ(ToHex(row), ToHex(EncodeResponse(resp, kLevel2114)));
  // Free mode releases the row but must leave the group, which belongs to the caller and is used
  // again below.
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
  EXPECT_EQ(nullptr, resp.parms.DocQuery.doc);

  // 112 adds the text and annotation searches after the 59 parameters.
  ArcTextSearch ts{1, const_cast<char*>("x"), nullptr};
  ArcAnnSearch as{1, 3, const_cast<char*>("n")};
  req.func = XPORT_DOC_QUERY2;
  req.parms.DocQuery.text_search = &ts;
  req.parms.DocQuery.search_type = 'T';
  req.parms.DocQuery.ann_search = &as;
  Wire want2 = RequestHead(srvr, XPORT_DOC_QUERY2, kLevel2114, 0, 25);
  want2.Present()
      .Append(Encode(ArcXDR_ArcApplGroup, *g, kLevel2114))
      .Str("f0 > 0")
      .Absent()
      .Byte('Y');
  // The search type byte belongs to the text search and stands before the annotation search, not
  // at the end of the parameters.
  want2.Present().Append(Encode(ArcXDR_ArcTextSearch, ts, kLevel2114)).Byte('T');
  want2.Present().Append(Encode(ArcXDR_ArcAnnSearch, as, kLevel2114));
  EXPECT_EQ(ToHex(want2), ToHex(EncodeRequest(req)));
  // The test owns the group, and the request and response only pointed to it, so it is released
  // last.
  FreeGroup(g);
}

TEST(ProtocolWire, DownloadResponsesCarryTypesAndData) {
  ArcApplGroup* g = NewGroup();
  ArcServer srvr = Server(kLevel2208);
  ArcDoc doc{};
  Set(doc.table_name, "SEG1");
  doc.location = 1;
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_DOC_GET, 0, 2, ARCXPORT_NO_BUF_LIMIT);
  ArcXPortReqDocGet& p = req.parms.DocGet;
  p.appl_grp = g;
  p.doc = &doc;
  p.doc_type = 'A';
  p.comp_type = 'N';
  p.ann_type = 'Y';
  Wire want = RequestHead(srvr, XPORT_DOC_GET, kLevel2208, 0, 2);
  want.Present().Append(Encode(ArcXDR_ArcApplGroup, *g, kLevel2208));
  // The leading byte is the row's location. Without values the row ends in an absent marker,
  // although the group describes five fields.
  want.Present().Byte(1).Str("SEG1").Absent().Absent();  // the row without handle or values
  // Three optional parts were not set and each leaves its absent marker; the three type bytes
  // follow.
  want.Absent().Absent().Absent().Byte('A').Byte('N').Byte('Y');
  EXPECT_EQ(ToHex(want), ToHex(EncodeRequest(req)));

  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_GET;
  resp.parms.DocGet.comp_type = 'O';
  resp.parms.DocGet.ann_type = 'U';
  resp.parms.DocGet.size = 5;
  resp.parms.DocGet.buf = const_cast<char*>("abcde");
  // The location is filled in before the first comparison, so that one also proves that
  // XPORT_DOC_GET does not send it.
  resp.parms.DocGet.location = 2;
  const Bytes data = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(ToHex(ResponseHead(XPORT_DOC_GET, kLevel2208).Byte('O').Byte('U').W(5).Raw(data)),
            ToHex(EncodeResponse(resp, kLevel2208)));
  // 101 also answers where the document resides.
  resp.func = XPORT_DOC_GET1;
  EXPECT_EQ(
      ToHex(ResponseHead(XPORT_DOC_GET1, kLevel2208).Byte('O').Byte('U').W(5).Raw(data).Byte(2)),
      ToHex(EncodeResponse(resp, kLevel2208)));
  // The last response carries no data.
  resp.parms.DocGet.size = 0;
  resp.parms.DocGet.buf = nullptr;
  EXPECT_EQ(ToHex(ResponseHead(XPORT_DOC_GET1, kLevel2208).Byte('O').Byte('U').W(0).Byte(2)),
            ToHex(EncodeResponse(resp, kLevel2208)));
  FreeGroup(g);
}

TEST(ProtocolWire, UploadHeaderAndDataRecords) {
  ArcApplGroup g{};
  ArcFieldFixedInfo fld{};
  fld.type = 'I';
  g.agid = 5;
  g.flds_num = 1;
  g.flds = &fld;
  ArcDocList list{};
  Set(list.doc.table_name, "SEG1");
  ArcField value{};
  value.i = 42;
  list.doc.flds = &value;
  ArcServer srvr = Server(kLevel2208);
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_DOC_ADD, 2, 0, ARCXPORT_NO_BUF_LIMIT);
  // This value chooses the member of the union: 1 for the header, 0 for a data record. It goes
  // ahead of the union on the wire, so the decoder knows which form to read.
  req.parms.DocAdd.doc = 1;
  ArcXPortDocAddHeader& h = req.parms.DocAdd.u.Header;
  h.appl_grp = &g;
  h.list = &list;
  h.comp_type = 'N';
  h.new_comp_type = 'O';
  h.is_func = 1;
  // The stream is kept so that the test can check afterwards what the encoder left in it.
  MemStream s(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, ArcXPORTP_XDRRequest(s.get(), &req));
  Wire want = RequestHead(srvr, XPORT_DOC_ADD, kLevel2208, 2, 0);
  want.W(1).Present().Append(Encode(ArcXDR_ArcApplGroup, g, kLevel2208));
  // In order: location 0, table name, no handle, values present, the integer 42, and an absent
  // marker where a next row would start, which ends the list.
  want.Present().Byte(0).Str("SEG1").Absent().Present().I(42).Absent();  // the list: one row
  want.Absent().Absent().Absent().Byte('N').Byte('O').W(1);
  EXPECT_EQ(ToHex(want), ToHex(s.out()));
  // While rows are coded, the stream refers to the group that gives their types. Left in place,
  // that pointer could type the rows of a later record by the wrong group or outlive the group
  // itself.
  EXPECT_EQ(nullptr, s.get()->resv2) << "the stream holds no group after the rows";

  // The data records that follow carry no server record and keep the stream's levels.
  ArcXPortRequest data;
  ArcXPORTP_InitRequest(&data, 1, nullptr, XPORT_DOC_ADD, 2, 0, ARCXPORT_NO_BUF_LIMIT);
  data.parms.DocAdd.u.Data.buf = const_cast<char*>("abcdef");
  data.parms.DocAdd.u.Data.buf_len = 6;
  MemStream d(ARCXDR_OP_ENCODE, kLevel2208);
  ASSERT_NE(0, ArcXPORTP_XDRRequest(d.get(), &data));
  const Bytes six = {'a', 'b', 'c', 'd', 'e', 'f'};
  // The words are the absent server marker, the function, the acknowledge counts 2 and 0, no misc,
  // 0 for a data record and the length 6. The stream has level 2208, yet no level-dependent header
  // word appears.
  EXPECT_EQ(ToHex(Wire().W(1).W(XPORT_DOC_ADD).W(2).W(0).W(0).W(0).W(6).Raw(six)), ToHex(d.out()));
  EXPECT_EQ(kLevel2208, d.get()->resv3);
  // The end of the data: an empty data record.
  data.parms.DocAdd.u.Data = {};
  EXPECT_EQ(ToHex(Wire().W(1).W(XPORT_DOC_ADD).W(2).W(0).W(0).W(0).W(0)),
            ToHex(EncodeRequest(data)));

  // 95 answers with the stored document's handle, always present.
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_ADD1;
  Set(resp.parms.DocAdd.hndl.name, "1FAAA");
  resp.parms.DocAdd.hndl.len = 6;
  EXPECT_EQ(ToHex(ResponseHead(XPORT_DOC_ADD1, kLevel2208)
                      .Append(Encode(ArcXDR_ArcDocHandle, resp.parms.DocAdd.hndl, kLevel2208))),
            ToHex(EncodeResponse(resp, kLevel2208)));
}

TEST(ProtocolWire, ResponseHeaderFieldsFollowTheLevel) {
  // The flags word comes with 2114; misc and the server message come together with 2208.
  struct Case {
    uint32_t levels;
    bool flags, texts;
  };
  const Case cases[] = {
      {kBelow2114, false, false}, {kLevel2114, true, false}, {kLevel2208, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.rc = ARCCS_PERMISSIONS;
    resp.func = XPORT_SERVER_LOGOFF;
    resp.flags = ARCXPORT_RESP_CLOSE;
    resp.misc = const_cast<char*>("x");
    Set(resp.srvr_msg, "denied");
    Wire want;
    // The codes are written as numbers, 13 for ARCCS_PERMISSIONS and 4 for XPORT_SERVER_LOGOFF, so
    // that a renumbered enumeration fails here instead of changing both sides of the comparison
    // alike.
    want.W(13).W(4);
    if (c.flags) want.W(1);
    if (c.texts) want.Str("x").Str("denied");
    EXPECT_EQ(ToHex(want), ToHex(EncodeResponse(resp, c.levels)));

    // What the levels leave out decodes as none, whatever the record held before.
    ArcXPortResponse got;
    ArcXPORTP_InitResponse(&got);
    // The record is filled with old values on purpose: below the level of a field the decoder has
    // to clear it, not just skip it, or the caller would take an earlier answer's message for this
    // one. Misc is a heap copy because the record ends in free mode.
    got.flags = 0xFF;
    got.misc = strdup("old");
    Set(got.srvr_msg, "old message");
    ASSERT_TRUE(DecodeResponse(want, got, c.levels));
    EXPECT_EQ(ARCCS_PERMISSIONS, got.rc);
    EXPECT_EQ(c.flags ? 1u : 0u, got.flags);
    EXPECT_STREQ(c.texts ? "denied" : "", got.srvr_msg);
    EXPECT_EQ(c.texts, got.misc != nullptr);
    ArcXDR_Free(ArcXPORTP_XDRResponse, &got);
  }
}

TEST(ProtocolWire, AddAnswersItsUpdateStampFrom7100) {
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_FOLDER_ADD;
  resp.parms.FolderAdd.fid = 77;
  // The stamp is set before both comparisons, so the one at 2219 proves that user id and date are
  // dropped and the folder id stands alone.
  Set(resp.parms.FolderAdd.upd_userid, "admin");
  resp.parms.FolderAdd.upd_date = -1;
  EXPECT_EQ(ToHex(ResponseHead(XPORT_FOLDER_ADD, kLevel2219).W(77)),
            ToHex(EncodeResponse(resp, kLevel2219)));
  EXPECT_EQ(
      ToHex(ResponseHead(XPORT_FOLDER_ADD, kLevel7100).W(77).Str("admin").Date(-1, kLevel7100)),
      ToHex(EncodeResponse(resp, kLevel7100)));
}

TEST(ProtocolWire, ReservedAndUnknownCodesFailBothCodecs) {
  for (int32_t code : {94, 98, 153, 1000, -1}) {
    SCOPED_TRACE(code);
    ArcServer srvr = Server(kLevel7112);
    ArcXPortRequest req;
    ArcXPORTP_InitRequest(&req, 1, &srvr, static_cast<ArcXPortFunc>(code), 0, 0, 0);
    MemStream s(ARCXDR_OP_ENCODE);
    EXPECT_EQ(0, ArcXPORTP_XDRRequest(s.get(), &req));
    // The code has to be checked before the header is written, otherwise the peer would be left
    // with the start of a record that never ends.
    EXPECT_TRUE(s.out().empty()) << "nothing is written";

    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.func = static_cast<ArcXPortFunc>(code);
    MemStream r(ARCXDR_OP_ENCODE, kLevel7112);
    EXPECT_EQ(0, ArcXPORTP_XDRResponse(r.get(), &resp));
    EXPECT_TRUE(r.out().empty());

    // A peer's request of that code fails after its server record, which free mode
    // releases.
    const Bytes wire = RequestHead(srvr, XPORT_ACK, kLevel7112).bytes();
    Bytes bad = wire;
    // The function code follows the presence word (4 bytes), the server record and the flags2 word
    // (4 bytes) that a server of this level sends. A new header field ahead of the code would have
    // to be added to this offset.
    const size_t func_at = 4 + ServerBytes(srvr).size() + 4;
    // The code is patched in big-endian order: 1000 is 0x3E8 and becomes 00 00 03 E8, and -1
    // becomes four FF bytes. The cast to unsigned comes first so that shifting a negative code is
    // well defined.
    bad[func_at] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> 24);
    bad[func_at + 1] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> 16);
    bad[func_at + 2] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> 8);
    bad[func_at + 3] = static_cast<uint8_t>(code);
    ArcXPortRequest got;
    ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_VERSION, 0, 0, 0);
    EXPECT_FALSE(DecodeRequest(bad, got));
    // A failed decode can leave allocated parts behind, here the server record that was read
    // before the code. The caller has to run free mode after a failure as well.
    EXPECT_NE(nullptr, got.arc_srvr);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
    EXPECT_EQ(nullptr, got.arc_srvr);
    // After free mode the same record can be decoded into again, and the unpatched bytes show that
    // the code alone caused the failure.
    ASSERT_TRUE(DecodeRequest(wire, got)) << "the same record with code 1 decodes";
    ArcXDR_Free(ArcXPORTP_XDRRequest, &got);

    ArcXPortResponse rgot;
    ArcXPORTP_InitResponse(&rgot);
    // The input ends right after the code, and below 2114 no further header word is due, so the
    // refusal comes from the code itself.
    EXPECT_FALSE(DecodeResponse(Wire().W(0).W(static_cast<uint32_t>(code)), rgot, kBelow2114));
  }
}

// A record prepared for one function (a document query's group and row, a bulk record's
// group) must not be read as another function's when the peer answers with another code.
TEST(ProtocolWire, AnotherMembersCodeStartsFromClearedResults) {
  ArcApplGroup* g = NewGroup();
  // This is a shallow copy: the comparisons below notice a write to the group structure itself,
  // but not one to the field array it points to.
  const ArcApplGroup before = *g;
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_QUERY;
  // The group pointer is stored in the union that also holds the members of the other functions.
  // When the peer answers with a user, the same bytes could be taken for a user pointer that is
  // already set, and the user would be decoded over the group.
  resp.parms.DocQuery.appl_grp = g;
  ArcUser user{};
  Set(user.userid, "user1");
  Wire w = ResponseHead(XPORT_USER_QUERY, kLevel2208);
  w.Present().Append(Encode(ArcXDR_ArcUser, user, kLevel2208));
  ASSERT_TRUE(DecodeResponse(w, resp, kLevel2208));
  ASSERT_NE(nullptr, resp.parms.UserQuery.user);
  EXPECT_NE(static_cast<void*>(g), static_cast<void*>(resp.parms.UserQuery.user));
  EXPECT_STREQ("user1", resp.parms.UserQuery.user->userid);
  EXPECT_EQ(0, std::memcmp(&before, g, sizeof before)) << "the prepared group is untouched";
  // Free mode follows the function code now in the record, so it releases the user; the group is
  // still valid and is used again below.
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);

  // A code of the same member keeps what was prepared: 100 answered as 59.
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_QUERY1;
  resp.parms.DocQuery.appl_grp = g;
  // Functions 59 and 100 share the DocQuery member, so the prepared group still has its meaning
  // and must survive. Clearing it here would leave later rows without types.
  ASSERT_TRUE(DecodeResponse(ResponseHead(XPORT_DOC_QUERY, kLevel2208).Absent(), resp, kLevel2208));
  EXPECT_EQ(g, resp.parms.DocQuery.appl_grp);
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);

  // A data record decoded into a record whose union holds a header: the header's
  // pointers are not taken for the data buffer.
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, nullptr, XPORT_DOC_ADD, 0, 0, 0);
  // The record is prepared as a header, while the wire below says 0, a data record. The union
  // therefore changes its meaning within one function, and the function code cannot reveal it.
  req.parms.DocAdd.doc = 1;
  req.parms.DocAdd.u.Header.appl_grp = g;
  const Bytes four = {1, 2, 3, 4};
  ASSERT_TRUE(DecodeRequest(Wire().W(1).W(XPORT_DOC_ADD).W(2).W(0).W(0).W(0).W(4).Raw(four), req));
  ASSERT_NE(nullptr, req.parms.DocAdd.u.Data.buf);
  // The data must land in a buffer of its own. Had the old pointer been used, the four bytes would
  // have been written into the group, which the comparison after free mode would also notice.
  EXPECT_NE(static_cast<void*>(g), static_cast<void*>(req.parms.DocAdd.u.Data.buf));
  EXPECT_EQ(0, std::memcmp(req.parms.DocAdd.u.Data.buf, four.data(), 4));
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  EXPECT_EQ(0, std::memcmp(&before, g, sizeof before));

  // A record of another member that breaks off right after its code: free mode walks
  // that member, which must not find the group prepared for the bulk record.
  ArcXPORTP_InitRequest(&req, 1, nullptr, XPORT_DOC_BULK_PROCESS, 0, 0, 0);
  req.parms.DocBulkProcess.u.Handle.appl_grp = g;
  // The input stops after the code, so the decode fails before any parameter is read. The union
  // must already be cleared at that point, because free mode goes by the new code.
  EXPECT_FALSE(DecodeRequest(Wire().W(1).W(XPORT_DOC_UPDATE), req));
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  EXPECT_EQ(0, std::memcmp(&before, g, sizeof before));
  FreeGroup(g);
}

TEST(ProtocolWire, BulkRowsUseTheGroupSentLast) {
  ArcApplGroup g{};
  ArcFieldFixedInfo fld{};
  fld.type = 'I';
  g.flds_num = 1;
  g.flds = &fld;
  ArcDoc doc{};
  ArcField value{};
  value.i = 5;
  doc.flds = &value;
  ArcXPortRequest req;
  // There is no server record, and the encoding stream has no levels either, so the expected row
  // below starts with its table name and not with a location byte.
  ArcXPORTP_InitRequest(&req, 1, nullptr, XPORT_DOC_BULK_PROCESS, 50, 2, 0);
  // The values are new_ag 0, the group, the row and the id 9. With new_ag 0 the group only serves
  // to type the row and is not written.
  req.parms.DocBulkProcess.u.Handle = {0, &g, &doc, 9};
  const Bytes wire = Wire()
                         .W(1)
                         .W(XPORT_DOC_BULK_PROCESS)
                         .W(50)
                         .W(2)
                         .W(0)  // misc
                         .W(0)  // call: a handle record
                         .W(0)  // new_ag: the group is the one sent last
                         .Present()
                         .Str("")
                         .Absent()
                         .Present()
                         .I(5)
                         .I(9);
  EXPECT_EQ(ToHex(wire), ToHex(EncodeRequest(req)));

  // The server decodes it into a record holding the group it kept; free mode leaves it.
  ArcXPortRequest got;
  ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_DOC_BULK_PROCESS, 0, 0, 0);
  // The server must supply the group it kept from an earlier record; the wire holds none, and
  // without it the value 5 would have no type.
  got.parms.DocBulkProcess.u.Handle.appl_grp = &g;
  ASSERT_TRUE(DecodeRequest(wire, got));
  ASSERT_NE(nullptr, got.parms.DocBulkProcess.u.Handle.doc);
  ASSERT_NE(nullptr, got.parms.DocBulkProcess.u.Handle.doc->flds);
  EXPECT_EQ(5, got.parms.DocBulkProcess.u.Handle.doc->flds[0].i);
  EXPECT_EQ(9, got.parms.DocBulkProcess.u.Handle.id);
  ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
  // Ownership follows new_ag: with 0 the group was supplied by the caller, so free mode releases
  // the row and leaves the group pointer as it is.
  EXPECT_EQ(&g, got.parms.DocBulkProcess.u.Handle.appl_grp);
  EXPECT_EQ(nullptr, got.parms.DocBulkProcess.u.Handle.doc);

  // A new group is decoded into a record of its own, not into the one kept.
  req.parms.DocBulkProcess.u.Handle.new_ag = 1;
  const Bytes with_group = EncodeRequest(req);
  ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_DOC_BULK_PROCESS, 0, 0, 0);
  // The kept group is put in again to show that new_ag 1 makes the decoder ignore it. Decoding
  // into it would overwrite a group the caller still owns.
  got.parms.DocBulkProcess.u.Handle.appl_grp = &g;
  ASSERT_TRUE(DecodeRequest(with_group, got));
  EXPECT_NE(&g, got.parms.DocBulkProcess.u.Handle.appl_grp);
  EXPECT_EQ(1, got.parms.DocBulkProcess.u.Handle.appl_grp->flds_num);
  ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
  // A group that came from the wire belongs to the record, so this time free mode releases it and
  // clears the pointer.
  EXPECT_EQ(nullptr, got.parms.DocBulkProcess.u.Handle.appl_grp);
}

TEST(ProtocolWire, PasswordOfAUserUpdateIsACredential) {
  ArcServer srvr = Server(kLevel7100);
  ArcUser user{};
  Set(user.userid, "user1");
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_USER_UPDATE, 0, 0, ARCXPORT_NO_BUF_LIMIT);
  req.parms.UserUpdate.user = &user;
  Set(req.parms.UserUpdate.passwd, "newpass");
  req.parms.UserUpdate.new_pass = 1;
  Wire want = RequestHead(srvr, XPORT_USER_UPDATE, kLevel7100);
  want.Present().Append(Encode(ArcXDR_ArcUser, user, kLevel7100));
  // The password follows the user record as a separate credential and is complemented like the one
  // of a logon: "newpass" takes 7 * 2 + 2 = 16 bytes. The new_pass word comes after it.
  Cred(want, "newpass").W(1);
  EXPECT_EQ(ToHex(want), ToHex(EncodeRequest(req)));
}

TEST(ProtocolWire, UnifiedLogonFormsBothWays) {
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, nullptr, XPORT_SERVER_UNIFIED_LOGIN, 0, 0, 0);
  Set(req.parms.ServerUnifiedLogin.u.Info.userid, "osuser");
  // The first word marks the missing server record, then come the function, two acknowledge counts
  // and misc. The last zero chooses the form with the user id.
  Wire info = Wire().W(1).W(XPORT_SERVER_UNIFIED_LOGIN).W(0).W(0).W(0).W(0);
  Cred(info, "osuser");
  EXPECT_EQ(ToHex(info), ToHex(EncodeRequest(req, kLevel7100)));

  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_SERVER_UNIFIED_LOGIN;
  // In the response 1 chooses the data form, which is a length word and that many raw bytes.
  resp.parms.ServerUnifiedLogin.data = 1;
  resp.parms.ServerUnifiedLogin.u.Data = {3, const_cast<char*>("tok")};
  const Bytes tok = {'t', 'o', 'k'};
  EXPECT_EQ(ToHex(ResponseHead(XPORT_SERVER_UNIFIED_LOGIN, kLevel2208).W(1).W(3).Raw(tok)),
            ToHex(EncodeResponse(resp, kLevel2208)));
}

TEST(ProtocolWire, CodesStepDownForOlderServers) {
  // Each case gives the server's levels, the function the client would like to use and the code it
  // must send instead. extra2 adds a flags2 bit that the level masks do not include;
  // XPORT_DOC_QUERY2 needs it, so even a 7112 server gets XPORT_DOC_QUERY1 without it. Below 2114
  // the same query goes down two steps. XPORT_DOC_LOAD1 with a document array is not stepped down.
  struct Case {
    uint32_t levels;
    ArcConnectFlags2 extra2;
    ArcXPortFunc func;
    int has_doc_array;
    ArcXPortFunc sent;
  };
  const Case cases[] = {
      {kLevel7112, SRVR_FLAGS2_VERSION_22014, XPORT_DOC_QUERY2, 0, XPORT_DOC_QUERY2},
      {kLevel7112, 0, XPORT_DOC_QUERY2, 0, XPORT_DOC_QUERY1},
      {kLevel2114, 0, XPORT_DOC_QUERY2, 0, XPORT_DOC_QUERY1},
      {kBelow2114, 0, XPORT_DOC_QUERY2, 0, XPORT_DOC_QUERY},
      {kBelow2114, 0, XPORT_DOC_QUERY1, 0, XPORT_DOC_QUERY},
      {kLevel2114, 0, XPORT_DOC_QUERY1, 0, XPORT_DOC_QUERY1},
      {kBelow2114, 0, XPORT_DOC_GET1, 0, XPORT_DOC_GET},
      {kLevel2114, 0, XPORT_DOC_GET1, 0, XPORT_DOC_GET1},
      {kBelow2114, 0, XPORT_DOC_LOAD1, 0, XPORT_DOC_LOAD},
      {kBelow2114, 0, XPORT_DOC_LOAD1, 1, XPORT_DOC_LOAD1},
      {kLevel2114, 0, XPORT_DOC_LOAD1, 0, XPORT_DOC_LOAD1},
      {kLevel2210, 0, XPORT_FOLDER_QUERY1, 0, XPORT_FOLDER_QUERY},
      {kLevel2219, 0, XPORT_FOLDER_QUERY1, 0, XPORT_FOLDER_QUERY1},
      {kLevel7110, 0, XPORT_APPLGROUP_QUERY1, 0, XPORT_APPLGROUP_QUERY},
      {kLevel7112, 0, XPORT_APPLGROUP_QUERY1, 0, XPORT_APPLGROUP_QUERY1},
      {kBelow2114, 0, XPORT_SERVER_LOGIN, 0, XPORT_SERVER_LOGIN},
  };
  for (const Case& c : cases) {
    ArcServer srvr{};
    FlagsFor(c.levels, &srvr.con_info.flags1, &srvr.con_info.flags2);
    // The bit is added after FlagsFor, which fills in flags2 itself.
    srvr.con_info.flags2 |= c.extra2;
    EXPECT_EQ(c.sent, ArcXPORTP_AdaptFunc(&srvr, c.func, c.has_doc_array))
        << c.func << " at levels 0x" << std::hex << c.levels;
  }
}

TEST(ProtocolWire, ResponseBufferSizeTravelsFrom2114) {
  ArcXPortAck size = 32767;
  MemStream below(ARCXDR_OP_ENCODE, kBelow2114);
  EXPECT_NE(0, ArcXDR_ArcXPortRespBufSize(below.get(), &size));
  EXPECT_TRUE(below.out().empty());
  // Encoding changes the caller's value here: a size the peer cannot receive becomes 0, so the
  // sender does not go on using a size the other side never learned.
  EXPECT_EQ(0u, size);
  // The first call has set the size to 0, so it has to be given again.
  size = 32767;
  MemStream at(ARCXDR_OP_ENCODE, kLevel2114);
  EXPECT_NE(0, ArcXDR_ArcXPortRespBufSize(at.get(), &size));
  EXPECT_EQ(ToHex(Wire().W(32767)), ToHex(at.out()));
}

// The parameters of the main-road requests that the tests above leave out, field by field
// in their wire order after the header of a server at `levels`.
TEST(ProtocolWire, MainRoadRequestParametersInWireOrder) {
  // The setter fills a few parameters, and params spells what must follow the header. Parameters
  // left alone keep their initial null and appear as absent markers, which pins their places too.
  struct Case {
    ArcXPortFunc func;
    uint32_t levels;
    void (*set)(ArcXPortRequestParms&);
    Wire params;
  };
  const Case cases[] = {
      {XPORT_SERVER_LOGOFF, kBelow2114, [](ArcXPortRequestParms&) {}, Wire()},
      {XPORT_SERVER_DISCONNECT, kLevel7112, [](ArcXPortRequestParms&) {}, Wire()},
      {XPORT_FOLDER_GET_INFO, kLevel2208,
       [](ArcXPortRequestParms& p) {
         p.FolderGetInfo.fid = 8;
         p.FolderGetInfo.ids = const_cast<char*>("21,31");
       },
       Wire().W(8).Str("21,31")},
      {XPORT_APPLGROUP_QUERY, kLevel7110,
       [](ArcXPortRequestParms& p) {
         p.ApplGroupQuery.get_all = 1;
         p.ApplGroupQuery.ids = const_cast<char*>("21");
         p.ApplGroupQuery.app_grp = const_cast<char*>("AG%");
         // This text is set only to show that the older query drops it. The next case sends the
         // application between the group name and the folder id.
         p.ApplGroupQuery.app = const_cast<char*>("never sent");
         p.ApplGroupQuery.fid = 8;
       },
       Wire().W(1).Str("21").Str("AG%").W(8)},
      {XPORT_APPLGROUP_QUERY1, kLevel7112,
       [](ArcXPortRequestParms& p) {
         p.ApplGroupQuery.get_all = 1;
         p.ApplGroupQuery.ids = const_cast<char*>("21");
         p.ApplGroupQuery.app_grp = const_cast<char*>("AG%");
         p.ApplGroupQuery.app = const_cast<char*>("AP");
         p.ApplGroupQuery.fid = 8;
       },
       Wire().W(1).Str("21").Str("AG%").Str("AP").W(8)},
      {XPORT_APPLGROUP_GET_INFO, kLevel2114,
       [](ArcXPortRequestParms& p) {
         p.ApplGroupGetInfo.agid = 5;
         p.ApplGroupGetInfo.ids = const_cast<char*>("21");
       },
       Wire().W(5).Str("21")},
      {XPORT_DOC_QUERY1, kLevel2114,
       [](ArcXPortRequestParms& p) {
         // The group and two more optional parts are unset and appear as absent markers. Unlike
         // XPORT_DOC_QUERY2, nothing follows the search type byte.
         p.DocQuery.sql = const_cast<char*>("f0 = 1");
         p.DocQuery.ann_type = 'N';
         p.DocQuery.search_type = 0x10;
       },
       Wire().Absent().Str("f0 = 1").Absent().Byte('N').Absent().Byte(0x10)},
      {XPORT_DOC_GET1, kLevel2114,
       [](ArcXPortRequestParms& p) {
         // Five absent markers stand for the group, the row and three further optional parts; the
         // three type bytes come in the same order as for XPORT_DOC_GET.
         p.DocGet.doc_type = 'A';
         p.DocGet.comp_type = 'O';
         p.DocGet.ann_type = 'N';
       },
       Wire().Absent().Absent().Absent().Absent().Absent().Byte('A').Byte('O').Byte('N')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    ArcServer srvr = Server(c.levels);
    ArcXPortRequest req;
    ArcXPORTP_InitRequest(&req, 1, &srvr, c.func, 0, 0, ARCXPORT_NO_BUF_LIMIT);
    // The setter has to run after the initialisation, since it relies on the parameters it does
    // not touch being empty.
    c.set(req.parms);
    Wire want = RequestHead(srvr, c.func, c.levels);
    want.Append(c.params);
    EXPECT_EQ(ToHex(want), ToHex(EncodeRequest(req)));
  }
}

// A server record whose flags1 lacks 2208 carries no flags2 word, and its flags2 bits
// give the stream none of the later levels: they come only with a peer that sent them.
TEST(ProtocolWire, Flags2CountsOnlyWithLevel2208) {
  ArcServer srvr = Server(kLevel2114);
  // All bits are set, so if flags2 were used at all, the later levels would show up in the bytes
  // or in the stream's level field.
  srvr.con_info.flags2 = 0xFFFFFFFF;
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_SERVER_LOGOFF, 0, 0, ARCXPORT_NO_BUF_LIMIT);
  // The stream starts at a higher level than the record allows. The encoder must replace that
  // level with the record's own, not combine the two.
  MemStream s(ARCXDR_OP_ENCODE, kLevel7112);
  ASSERT_NE(0, ArcXPORTP_XDRRequest(s.get(), &req));
  EXPECT_EQ(ToHex(RequestHead(srvr, XPORT_SERVER_LOGOFF, kLevel2114)), ToHex(s.out()));
  EXPECT_EQ(kLevel2114, s.get()->resv3);
}

// Folder and group descriptions answer the whole record; server support is a 2208 word.
TEST(ProtocolWire, DescribeResponsesCarryWholeRecords) {
  ArcFolder folder{};
  folder.fid = 8;
  Set(folder.name, "Letters");
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_FOLDER_GET_INFO;
  resp.parms.FolderGetInfo.folder = &folder;
  // The folder is spelled by ArcXDR_ArcFolder here, while the folder list uses the shorter
  // ArcXDR_ArcFolderPartial.
  EXPECT_EQ(ToHex(ResponseHead(XPORT_FOLDER_GET_INFO, kLevel7100)
                      .Present()
                      .Append(Encode(ArcXDR_ArcFolder, folder, kLevel7100))),
            ToHex(EncodeResponse(resp, kLevel7100)));

  ArcApplGroup* g = NewGroup();
  // Initialising again without free mode is right here, because the old response only pointed to a
  // folder on the stack.
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_APPLGROUP_GET_INFO;
  resp.parms.ApplGroupGetInfo.appl_grp = g;
  EXPECT_EQ(ToHex(ResponseHead(XPORT_APPLGROUP_GET_INFO, kLevel2219)
                      .Present()
                      .Append(Encode(ArcXDR_ArcApplGroup, *g, kLevel2219))),
            ToHex(EncodeResponse(resp, kLevel2219)));
  FreeGroup(g);

  for (uint32_t levels : {kLevel2114, kLevel2208}) {
    ArcXPORTP_InitResponse(&resp);
    resp.func = XPORT_SERVER_SUPPORT;
    resp.parms.ServerSupport.support = 3;
    Wire want = ResponseHead(XPORT_SERVER_SUPPORT, levels);
    // At 2114 the response ends with its header, so the support value 3 is dropped without an
    // error.
    if (levels & ARCXDR_LEVEL_2208) want.W(3);
    EXPECT_EQ(ToHex(want), ToHex(EncodeResponse(resp, levels))) << levels;
  }
}

}  // namespace
