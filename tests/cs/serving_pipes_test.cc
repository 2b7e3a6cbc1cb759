// Request serving over in-memory pipes (ArcXPORT_ServerSpecialInit): record framing of the
// continuation modes, the acknowledgement windows, request intake, data pieces and data
// continuations, and one table of request codes through the dispatcher, each answered
// under its code with the result of its request-layer function called directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsrd.h"
#include "arcreq.h"
#include "arcxport.h"
#include "arcxport_server.h"
#include "serving_internal.h"
#include "xdr_testing.h"

namespace {

// Runs both ends of the request protocol in one process, with two growing byte vectors in place of
// a connection. Requests are encoded by a client stream into one vector and decoded from it by the
// server functions; what the server sends lands in the other, where a test decodes it or counts
// its blocks. Both ends share one thread, so a request has to be queued in full before the server
// reads, and a response can be read only once it was sent. The dispatcher tests skip the inbound
// half: they place a prepared request in the server's state and process it there.
constexpr ArcIconvCP kCp = 819;

// Bytes the client wrote (the server reads them) and bytes the server wrote.
struct Pipe {
  // Bytes stay in the vectors after they are read; only the positions move. That lets the block
  // count start again from the first byte sent, whatever the client has already decoded.
  std::vector<uint8_t> to_server;
  size_t pos = 0;
  std::vector<uint8_t> to_client;
  size_t client_pos = 0;
};

// Hands out the smaller of the wanted length and what is left: with 10 bytes written, 8 of them
// read and 8 wanted, it returns 2. A drained pipe returns 0 at once instead of waiting, which is
// what lets a test see a closed connection without hanging.
int32_t ServerRecv(ArcComHandle h, void* buf, int32_t len) {
  auto* p = static_cast<Pipe*>(h);
  const size_t n = std::min<size_t>(static_cast<size_t>(len), p->to_server.size() - p->pos);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(buf, p->to_server.data() + p->pos, n);
  p->pos += n;
  return static_cast<int32_t>(n);
}
// Takes the whole buffer every time and reports its full length, so partial sends do not occur in
// these tests.
int32_t ServerSend(ArcComHandle h, const void* buf, int32_t len) {
  auto* p = static_cast<Pipe*>(h);
  const auto* b = static_cast<const uint8_t*>(buf);
  p->to_client.insert(p->to_client.end(), b, b + len);
  return len;
}
int32_t ClientRecv(ArcComHandle h, void* buf, int32_t len) {
  auto* p = static_cast<Pipe*>(h);
  const size_t n = std::min<size_t>(static_cast<size_t>(len), p->to_client.size() - p->client_pos);
  if (n > 0) std::memcpy(buf, p->to_client.data() + p->client_pos, n);
  p->client_pos += n;
  return static_cast<int32_t>(n);
}
int32_t ClientSend(ArcComHandle h, const void* buf, int32_t len) {
  auto* p = static_cast<Pipe*>(h);
  const auto* b = static_cast<const uint8_t*>(buf);
  p->to_server.insert(p->to_server.end(), b, b + len);
  return len;
}

// The argument is cast straight to a server record, so a test that installs this as resp_func sets
// cb_arg to the server as well.
ArcCS SendThrough(void* arg) { return ArcXPORT_ServerResponseSend(static_cast<ArcServer*>(arg)); }

// A served record over a pipe, and the client's end of it.
class Served {
 public:
  // A constructor cannot use the fatal assertions, which return from the enclosing function, so
  // the outcome is kept in ok_ and each test asserts ok() before it touches the record.
  Served() {
    srvr_.con_info.type = ARC_CONNECT_LOCAL;
    srvr_.con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
    srvr_.os_srvr.cp = kCp;
    srvr_.iconv_startup_hndl = vek::xdr::testing::Engine();
    ok_ = ArcXPORT_ServerSpecialInit(&srvr_, &pipe_, 0, ServerRecv, ServerSend) == ARCCS_OKAY;
    client_ = ArcXPORTP_XDRAllocate();
    ok_ = ok_ && client_ != nullptr &&
          ArcXPORTP_XDRCreate(client_, vek::xdr::testing::Engine(), kCp, kCp) != 0;
    if (ok_) {
      // The client gets the same pipe as the server but the opposite pair of functions, so each
      // side reads the vector the other one fills.
      ArcXportXDR* x = ArcXPORTP_State(client_);
      x->com_pri = &pipe_;
      x->funcs.recv = ClientRecv;
      x->funcs.send = ClientSend;
    }
  }
  // The body runs before the members are destroyed, so pipe_ still exists while both ends are
  // taken down.
  ~Served() {
    ArcXPORT_ServerSpecialTerm(&srvr_);
    if (client_ != nullptr) {
      ArcXPORTP_XDRDestroy(client_, kCp);
      ArcXPORTP_XDRFree(client_);
    }
  }
  // Both streams hold the address of pipe_, and the destructor frees client_; a copy would read
  // through the original's pipe and free the client stream twice.
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  bool ok() const { return ok_; }
  ArcServer* srvr() { return &srvr_; }
  ArcXPortPri* pri() { return ArcXPORTP_ServerState(&srvr_); }
  Pipe& pipe() { return pipe_; }

  // Appends requests to the client's record `id` (ended unless `open`).
  void Request(uint32_t id, std::vector<ArcXPortRequest> reqs, bool open = false) {
    // Set on every call because Response() turns the same stream to decoding. A failed assertion
    // in here ends only this helper: the calling test is marked failed but goes on.
    client_->x_op = ARCXDR_OP_ENCODE;
    ArcXPORTP_XDRNewRecord(client_, id);
    for (ArcXPortRequest& r : reqs) ASSERT_NE(0, ArcXPORTP_XDRRequest(client_, &r));
    if (!open) {
      ASSERT_NE(0, ArcXPORTP_XDREndRecord(client_));
    }
  }
  static ArcXPortRequest Make(ArcXPortFunc f) {
    ArcXPortRequest r;
    ArcXPORTP_InitRequest(&r, 1, nullptr, f, 0, 0, 0);
    return r;
  }

  // The responses of the server's record `id`, as `next` reads them (first skipping to it).
  bool Response(uint32_t id, ArcXPortResponse* resp, bool first) {
    // Points the client at the record id it should expect, turns the stream to decoding and reads
    // one response. On success the response may own decoded memory, so callers that read data
    // release it with ArcXDR_Free after copying what they need.
    ArcXportXDR* x = ArcXPORTP_State(client_);
    x->out_id = id;
    client_->x_op = ARCXDR_OP_DECODE;
    ArcXPORTP_InitResponse(resp);
    const bool at = first ? ArcXPORTP_XDRSkipRecord(client_) != 0 : ArcXDR_Reset(client_) != 0;
    return at && ArcXPORTP_XDRResponse(client_, resp) != 0;
  }

  // The number of blocks the server sent: a plain block is its id and total length first.
  int Blocks() const {
    // Walks the sent bytes from the start, independent of client_pos. Bytes 4 to 7 of a block hold
    // its length, high byte first, with the 8 header bytes included: two blocks of 28 bytes put
    // `at` at 0, 28 and 56, which gives 2. Fewer than 8 trailing bytes are not counted.
    int n = 0;
    for (size_t at = 0; at + 8 <= pipe_.to_client.size(); ++n) {
      const uint8_t* b = pipe_.to_client.data() + at;
      const uint32_t len =
          (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
      // A length below the header size cannot be a block, and a length of 0 would keep the loop on
      // the same spot for ever.
      if (len < 8) return -1;
      at += len;
    }
    return n;
  }

 private:
  ArcServer srvr_{};
  Pipe pipe_;
  ArcXDR* client_ = nullptr;
  bool ok_ = false;
};

TEST(ServingPipes, ContinuationModesFrameRecords) {
  struct Case {
    std::vector<int32_t> modes;
    int blocks;
  };
  // The counts show what the modes do: 1 leaves the record open for more, -1 ends it, and 0 is a
  // record by itself. So 1, 1, -1 share one block, 0, 0 make two, and 1, -1, 0 make one shared
  // block plus one single.
  const Case cases[] = {{{1, 1, -1}, 1}, {{0, 0}, 2}, {{-1}, 1}, {{1, -1, 0}, 2}};
  for (const Case& c : cases) {
    Served s;
    ASSERT_TRUE(s.ok());
    s.pri()->resp_func = SendThrough;
    s.pri()->cb_arg = s.srvr();
    for (int32_t m : c.modes) {
      ArcXPortResponse r;
      ArcXPORTP_InitResponse(&r);
      r.func = XPORT_ACK;
      EXPECT_EQ(ARCCS_OKAY, ArcXPORTP_ServerResponseSendCont(s.pri(), &r, m));
    }
    EXPECT_EQ(c.blocks, s.Blocks()) << c.modes.size() << " sends";
  }
}

TEST(ServingPipes, ResponseWindowRunsOnEveryFullWindow) {
  Served s;
  ASSERT_TRUE(s.ok());
  // The callback is a plain function pointer, so its lambda can capture nothing and has to reach
  // the results through a static. It is cleared because a static outlives the test when the tests
  // are repeated in one process.
  static std::vector<uint32_t> at;
  at.clear();
  s.pri()->ack_resp = 50;
  // Here the callback argument is the transport state itself, since the callback reads ack_cnt
  // from it.
  s.pri()->cb_arg = s.pri();
  s.pri()->resp_ack_func = [](void* arg) {
    at.push_back(static_cast<ArcXPortPri*>(arg)->ack_cnt);
    return ARCCS_OKAY;
  };
  // With a window of 50, calls 50 and 100 trigger the callback and the last 20 do not fill another
  // window. The second value is 100 and not 50, so the count runs on across windows.
  for (int i = 0; i < 120; ++i) ArcXPORTP_SendRespAck(s.pri());
  EXPECT_EQ((std::vector<uint32_t>{50, 100}), at);
}

TEST(ServingPipes, RequestIntake) {
  {
    // Nothing to read: the connection is gone.
    Served closed;
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(ARCCS_CONNECT, ArcXPORT_ServerRequestGet(closed.srvr()));
  }
  Served s;
  ASSERT_TRUE(s.ok());

  ArcXPortRequest v = Served::Make(XPORT_VERSION);
  v.parms.Version.version = 2219;
  s.Request(1, {v});
  ArcXPortRequest l = Served::Make(XPORT_STRING_LENGTH);
  char text[] = "four";
  l.parms.StringLength.str = text;
  s.Request(2, {l});
  ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ServerRequestGet(s.srvr()));
  EXPECT_EQ(XPORT_VERSION, ArcXPORT_GetCurrentFunc(s.srvr()));
  // While a request is active the next one goes to active_req; req stays as it was.
  s.pri()->active = 1;
  ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ServerRequestGet(s.srvr()));
  EXPECT_EQ(XPORT_VERSION, s.pri()->req.func);
  EXPECT_EQ(2219u, s.pri()->req.parms.Version.version);
  EXPECT_EQ(XPORT_STRING_LENGTH, ArcXPORT_GetCurrentFunc(s.srvr()));
  EXPECT_STREQ("four", s.pri()->active_req.parms.StringLength.str);
  ArcXPORT_RequestFree(s.srvr());
  s.pri()->active = 0;
}

TEST(ServingPipes, AReservedCodeOnTheWireClosesTheConnection) {
  // Every code gets its own Served, because the first refusal already ends the connection.
  for (uint32_t code : {94u, 98u, 153u, 0x7FFFFFFFu}) {
    Served s;
    ASSERT_TRUE(s.ok());
    // A plain block: record id 1, its length, then no server record, the code, two windows
    // and no misc text.
    const uint32_t words[] = {1, 28, 0, code, 0, 0, 0};
    // Seven words of four bytes make the 28 announced in the second word. Each is written high
    // byte first: 153 goes out as 0, 0, 0, 0x99.
    for (uint32_t w : words) {
      for (int shift : {24, 16, 8, 0}) {
        s.pipe().to_server.push_back(static_cast<uint8_t>(w >> shift));
      }
    }
    EXPECT_EQ(ARCCS_CONNECT, ArcXPORT_ServerRequestGet(s.srvr())) << code;
  }
}

TEST(ServingPipes, DataGoesInPiecesOfTheResponseBufferSize) {
  Served s;
  ASSERT_TRUE(s.ok());
  ArcXPortPri* pri = s.pri();
  pri->resp_func = SendThrough;
  pri->cb_arg = s.srvr();
  // Nine bytes in pieces of 4 have to arrive as 4, 4 and 1, the last piece carrying only the
  // remainder.
  pri->resp_buf_size = 4;
  pri->u.func = XPORT_DOC_GET;
  pri->u.comp_type = 'D';
  char data[] = "abcdefghi";  // twice the size and one byte
  EXPECT_EQ(1, vek::serving::doc_get_func(pri, data, 9));
  std::string got;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 3; ++i) {
    ArcXPortResponse r;
    ASSERT_TRUE(s.Response(0, &r, true));
    EXPECT_EQ(XPORT_DOC_GET, r.func);
    sizes.push_back(r.parms.DocGet.size);
    // The piece is copied out by its size before the free below releases the decoded buffer.
    got.append(r.parms.DocGet.buf, r.parms.DocGet.size);
    ArcXDR_Free(ArcXPORTP_XDRResponse, &r);
  }
  EXPECT_EQ((std::vector<uint32_t>{4, 4, 1}), sizes);
  EXPECT_EQ("abcdefghi", got);
}

TEST(ServingPipes, DataContinuations) {
  Served s;
  ASSERT_TRUE(s.ok());
  ArcXPortPri* pri = s.pri();
  pri->resp_func = SendThrough;
  pri->cb_arg = s.srvr();
  pri->ack_req = 2;
  // The size is the text's length without its terminator, so the receiver has to go by the length
  // and cannot rely on a closing zero byte.
  auto data = [](const char* text) {
    ArcXPortRequest r = Served::Make(XPORT_DOC_ADD2);
    r.parms.DocAdd.doc = 0;
    r.parms.DocAdd.u.Data = {static_cast<uint32_t>(std::strlen(text)), const_cast<char*>(text)};
    return r;
  };
  ArcXPortRequest other = Served::Make(XPORT_SM_STORE);
  other.parms.SMStore.obj = 0;
  other.parms.SMStore.u.Data = {1, const_cast<char*>("x")};
  // All four requests share one record: the first is taken by the intake call, the next two by the
  // data callback, and the last, with its different code, is left for the check at the end.
  s.Request(1, {data("one"), data("two"), data("six"), other});
  // The direction is set by hand because the test calls the inner intake function directly instead
  // of going through ArcXPORT_ServerRequestGet.
  pri->xdrs->x_op = ARCXDR_OP_DECODE;
  ArcXPortRequest first;
  ASSERT_EQ(ARCCS_OKAY, ArcXPORTP_ServerRequestGetCont2(pri, &first, 1));
  ArcXDR_Free(ArcXPORTP_XDRRequest, &first);
  // "one" was read as the record's first request above; the callback reads on from there.
  std::vector<std::string> got;
  for (int i = 0; i < 2; ++i) {
    char* buf = nullptr;
    size_t len = 0;
    // A result of 1 means a piece was delivered; its buffer then belongs to the caller, who
    // releases it with free.
    ASSERT_EQ(1, vek::serving::doc_add_func(pri, &buf, &len));
    got.emplace_back(buf, len);
    std::free(buf);
  }
  EXPECT_EQ((std::vector<std::string>{"two", "six"}), got);
  // With req_ack 2, the second continuation was acknowledged by a data response.
  ArcXPortResponse ack;
  // The acknowledgement comes back under record id 1, the id the request was sent with.
  ASSERT_TRUE(s.Response(1, &ack, true));
  EXPECT_EQ(XPORT_ACK, ack.func);
  EXPECT_EQ(1, s.Blocks());
  // A continuation of another code stops the data with a null buffer.
  char* buf = reinterpret_cast<char*>(1);
  size_t len = 9;
  EXPECT_EQ(-2, vek::serving::doc_add_func(pri, &buf, &len));
  EXPECT_EQ(nullptr, buf);
  EXPECT_EQ(0u, len);
}

TEST(ServingPipes, BulkHeadersTravelBeforeTheirData) {
  Served s;
  ASSERT_TRUE(s.ok());
  ArcXPortPri* pri = s.pri();
  pri->resp_func = SendThrough;
  pri->cb_arg = s.srvr();
  // Larger than either document, so neither is split and the exchange is exactly two headers and
  // two data responses.
  pri->resp_buf_size = 100;
  pri->u.func = XPORT_DOC_BULK_PROCESS;
  pri->u.comp_type = 'D';
  char one[] = "first";
  char two[] = "second";
  vek::serving::handle_func(pri, 0, 5, 'N', 1);
  vek::serving::send_func(pri, one, 5);
  vek::serving::handle_func(pri, 5, 6, 'N', 2);
  vek::serving::send_func(pri, two, 6);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ArcXPortResponse r;
    ASSERT_TRUE(s.Response(0, &r, true)) << i;
    const ArcXPortRespDocBulkProcess& b = r.parms.DocBulkProcess;
    // The handle flag tells which member of the union is valid. Document bytes are taken by
    // buf_len.
    seen.push_back(b.handle != 0 ? "header " + std::to_string(b.u.Handle.id)
                                 : std::string(b.u.Doc.buf, b.u.Doc.buf_len));
    ArcXDR_Free(ArcXPORTP_XDRResponse, &r);
  }
  EXPECT_EQ((std::vector<std::string>{"header 1", "first", "header 2", "second"}), seen);
}

// A request prepared for the table, and the direct call it must answer like.
struct Row {
  ArcXPortFunc code;
  std::function<void(ArcXPortRequestParms&)> fill;
  std::function<ArcCS(ArcServer*)> direct;  // null: the code's fixed answer below
  // Compared only when direct is null; in the rows that have a direct call this value is not
  // looked at.
  ArcCS fixed;
  int32_t done;  // -1: left as it was
};

TEST(ServingDispatch, EachCodeIsAnsweredUnderItsCodeWithItsFunctionsResult) {
  // Static, so that the lambdas in the table can name it without a capture, and a writable array
  // because the request fields are plain char pointers.
  static char four[] = "four";
  const Row rows[] = {
      {XPORT_VERSION, [](auto& p) { p.Version.version = 22014; }, nullptr, ARCCS_OKAY, 0},
      {XPORT_VERSION, [](auto& p) { p.Version.version = 7111; }, nullptr, ARCCS_VERSION, 1},
      {XPORT_ACK, [](auto&) {}, nullptr, ARCCS_LOGIC_ERROR, -1},
      {XPORT_CANCEL, [](auto&) {}, nullptr, ARCCS_CANCEL, -1},
      {XPORT_STRING_LENGTH, [](auto& p) { p.StringLength.str = four; },
       [](ArcServer* s) {
         // The length itself is thrown away; only the result code is compared with the served
         // answer.
         size_t n = 0;
         return ArcCS_StringLength(s, four, &n);
       },
       ARCCS_OKAY, -1},
      {XPORT_SERVER_SUPPORT, [](auto&) {}, [](ArcServer* s) { return ArcCS_ServerSupport(s); },
       ARCCS_OKAY, -1},
      {XPORT_FOLDER_DELETE, [](auto& p) { p.FolderDelete.fid = 5; },
       [](ArcServer* s) { return ArcCS_FolderDelete(s, 5); }, ARCCS_OKAY, -1},
      {XPORT_APPL_DELETE,
       [](auto& p) {
         // The values here have to match those in the row's direct call, or the two sides would
         // answer different requests.
         p.ApplDelete = {5000, 3};
       },
       [](ArcServer* s) { return ArcCS_ApplDelete(s, 5000, 3); }, ARCCS_OKAY, -1},
      {XPORT_GET_CDID, [](auto&) {},
       [](ArcServer* s) {
         ArcCDid id{};
         return ArcCS_GetCDId(s, &id);
       },
       ARCCS_OKAY, -1},
      {XPORT_FILE_GET, [](auto& p) { p.FileGet.file = const_cast<char*>("motd"); },
       [](ArcServer* s) { return ArcCS_FileGet(s, "motd", nullptr); }, ARCCS_OKAY, -1},
      // Names that would leave the archive's own places are refused before anything runs.
      {XPORT_FILE_GET, [](auto& p) { p.FileGet.file = const_cast<char*>("../etc/passwd"); },
       nullptr, ARCCS_PERMISSIONS, -1},
      {XPORT_FILE_GET, [](auto& p) { p.FileGet.file = const_cast<char*>("/etc/passwd"); }, nullptr,
       ARCCS_PERMISSIONS, -1},
      {XPORT_SM_RETRIEVE, [](auto& p) { p.SMRetrieve.name = const_cast<char*>("A1/../../x"); },
       nullptr, ARCCS_PERMISSIONS, -1},
      {XPORT_SM_QUERY, [](auto& p) { p.SMQuery.name = const_cast<char*>(".."); }, nullptr,
       ARCCS_PERMISSIONS, -1},
      {XPORT_APPL_GROUP_MAINT,
       [](auto& p) {
         p.ApplGroupMaint = {nullptr, 0x3, 0};
       },
       [](ArcServer* s) { return ArcCS_ApplGroupMaint(s, nullptr, 0x3, 0); }, ARCCS_OKAY, -1},
      {XPORT_SEGMENT_IMPORT,
       [](auto& p) {
         p.SegmentImport = {nullptr, four};
       },
       [](ArcServer* s) { return ArcCS_SegmentImport(s, nullptr, four); }, ARCCS_OKAY, -1},
      {XPORT_RD_BANNER_DELETE, [](auto& p) { p.RDBannerDelete.ban_id = 7; },
       [](ArcServer* s) { return ArcCS_BannerDelete(s, 7); }, ARCCS_OKAY, -1},
      {XPORT_RD_REPORT_QUERY,
       [](auto& p) {
         // The direct call passes the serving layer's own row callback, so both sides run the
         // query with the same function.
         p.RDReportQuery = {3, 4};
       },
       [](ArcServer* s) { return ArcCS_ReportQuery(s, 3, 4, vek::serving::report_query_func); },
       ARCCS_OKAY, -1},
      {XPORT_RD_LOAD_DELETE,
       [](auto& p) {
         p.RDLoadDelete = {four, 9};
       },
       [](ArcServer* s) { return ArcCS_RDLoadDelete(s, four, 9); }, ARCCS_OKAY, -1},
      {XPORT_RD_DIST_UPDATE,
       [](auto& p) {
         p.RDDistUpdate = {nullptr, 5};
       },
       [](ArcServer* s) { return ArcCS_DistributionUpdate(s, nullptr, 5); }, ARCCS_OKAY, -1},
      {XPORT_RD_GET_ID, [](auto&) {},
       [](ArcServer* s) {
         ArcIdLong id = 0;
         return ArcCS_GetNextRDId(s, &id);
       },
       ARCCS_OKAY, -1},
      {XPORT_RD_GET_RT_RECIPIENT, [](auto& p) { p.RDRecipQuery.dist_id = 2; },
       [](ArcServer* s) {
         return ArcCS_GetRTRecipientByDistributionID(s, 2, vek::serving::recip_query_func);
       },
       ARCCS_OKAY, -1},
      {XPORT_INSTALL, [](auto&) {}, nullptr, ARCCS_LOGIC_ERROR, 1},
      {XPORT_INSTALL1, [](auto&) {}, nullptr, ARCCS_LOGIC_ERROR, 1},
      {static_cast<ArcXPortFunc>(153), [](auto&) {}, nullptr, ARCCS_LOGIC_ERROR, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Served s;
    ASSERT_TRUE(s.ok());
    ArcXPortPri* pri = s.pri();
    // The request is initialised first and filled second, so the row's values are the ones that
    // reach the dispatcher.
    ArcXPORTP_InitRequest(&pri->req, 1, nullptr, row.code, 0, 0, 0);
    row.fill(pri->req.parms);
    // Starts at a value the dispatcher is not expected to write, so an untouched flag can be told
    // from 0 and 1.
    int32_t done = -1;
    EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ServerRequestProcess(s.srvr(), s.srvr(), 0, nullptr, nullptr,
                                                        SendThrough, &done));
    // The direct call runs on a separate record with the same connection type and flags but no
    // transport. Its result need not be a success; the served answer only has to be the same code.
    ArcServer fresh{};
    fresh.con_info.type = ARC_CONNECT_LOCAL;
    fresh.con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
    const ArcCS want = row.direct ? row.direct(&fresh) : row.fixed;
    EXPECT_EQ(want, ArcXPORT_ResponseGetRC(s.srvr()));
    EXPECT_EQ(row.code, pri->resp.func);
    EXPECT_EQ(row.done, done);
    // The final response goes out under its code; one no codec can encode is not sent.
    const bool encodable =
        row.code != XPORT_INSTALL && row.code != XPORT_INSTALL1 && row.code <= XPORT_LAST;
    EXPECT_EQ(encodable ? ARCCS_OKAY : ARCCS_CONNECT, ArcXPORT_ServerResponseSend(s.srvr()));
    if (encodable) {
      ArcXPortResponse r;
      ASSERT_TRUE(s.Response(0, &r, true));
      EXPECT_EQ(row.code, r.func);
      EXPECT_EQ(want, r.rc);
      ArcXDR_Free(ArcXPORTP_XDRResponse, &r);
    } else {
      EXPECT_TRUE(s.pipe().to_client.empty());
    }
    ArcXPORT_ResponseFree(s.srvr());
    // The parameters may point at static or literal text, which must not be freed. A blank request
    // drops those pointers before the record is torn down.
    pri->req = Served::Make(XPORT_VERSION);
  }
}

TEST(ServingDispatch, AnIgnoredRequestAnswersFailedAndCallsNothing) {
  Served s;
  ASSERT_TRUE(s.ok());
  ArcXPORTP_InitRequest(&s.pri()->req, 1, nullptr, XPORT_CANCEL, 0, 0, 0);
  // The third argument, 1, marks the request as ignored. With 0 the table above gets ARCCS_CANCEL
  // for this same code; here the answer is ARCCS_FAILED and the server is not left cancelled.
  int32_t done = 0;
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ServerRequestProcess(s.srvr(), nullptr, 1, nullptr, nullptr,
                                                      SendThrough, &done));
  EXPECT_EQ(ARCCS_FAILED, ArcXPORT_ResponseGetRC(s.srvr()));
  EXPECT_EQ(0, ArcCS_IsCancelled(s.srvr()));
}

}  // namespace
