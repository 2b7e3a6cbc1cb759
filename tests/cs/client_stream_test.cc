// Streamed exchanges of the client request driver against a scripted server on
// 127.0.0.1: document query rows with their acknowledgement windows, downloads through
// zlib and LZW, uploads small and large (zlib's inflate checks what was compressed), a
// bulk retrieval and the unified logon's token steps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arccomp.h"
#include "client_fixture.h"

namespace {

using namespace clienttest;

// Both data makers use a fixed seed, so a second call with the same size yields the same bytes; a
// test may compare against a fresh TextData(1000) instead of keeping the first one. The loop
// overshoots by up to a word and its separator, and the final resize cuts it to exactly n,
// possibly within a word. With n = 0 the result is empty.
Bytes TextData(size_t n) {
  static const char* const kWords[] = {"archive", "document", "folder", "the",  "statement",
                                       "account", "page",     "of",     "index"};
  std::mt19937 gen(5);
  Bytes out;
  while (out.size() < n) {
    const std::string w = kWords[gen() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(gen() % 9 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// Takes the low byte of each generator value. Such bytes do not shrink under compression, so the
// size on the wire stays close to n and the number of data records can be predicted.
Bytes RandomData(size_t n) {
  std::mt19937 gen(9);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// compressBound gives the worst-case size for the buffer; compress2 then overwrites `size` with
// the length really used, which is why the buffer is cut down afterwards.
Bytes Zlib(const Bytes& in) {
  uLongf size = compressBound(in.size());
  Bytes out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, in.data(), in.size(), 6));
  out.resize(size);
  return out;
}

// The whole input is handed over once and only the output buffer is renewed per round. Truncated
// input makes inflate return something other than Z_OK once it can make no progress, so the loop
// ends and the check for Z_STREAM_END fails instead of the test hanging.
Bytes Inflated(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(Z_OK, inflateInit(&z));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  Bytes out;
  uint8_t buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is what this round produced, also
    // in the last, partly filled round.
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  }
  inflateEnd(&z);
  EXPECT_EQ(Z_STREAM_END, rc);
  return out;
}

// The own LZW stream of `in` with codes up to 16 bits, made by the compression pipeline.
Bytes Lzw(const Bytes& in) {
  ArcCompressHandle h = nullptr;
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('N', 'Z', 0, 0, nullptr, &h));
  Bytes out;
  Bytes buf(65536);
  const uint8_t* data = in.data();
  size_t left = in.size();
  // The return code steers the loop. Bytes are collected only on OUTPUT_FULL, and the next call
  // passes the same input again. The first NEED_INPUT means the one input block is used up and is
  // answered with length 0; a second one with nothing left ends the loop, so it cannot spin.
  for (;;) {
    size_t n = 0;
    const ArcCompRC rc = ArcCOMP_CompressData(h, data, left, buf.data(), buf.size(), &n);
    if (rc == ARC_COMP_RC_OUTPUT_FULL) {
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (rc == ARC_COMP_RC_NEED_INPUT) {
      if (left == 0) break;
      left = 0;
    } else {
      EXPECT_EQ(ARC_COMP_RC_FINISHED, rc);
      break;
    }
  }
  ArcCOMP_CompressTerm(h);
  return out;
}

// What a data sink received.
struct Sink {
  Bytes data;
  int calls = 0;
  int null_calls = 0;
  int kept = 0;
  bool keep_some = false;  // take over every other buffer (and free it)
  // The return value settles who owns `buf`: 1 leaves it with the driver, 0 means the sink has
  // taken it over, here by freeing it. The data is copied out first, so either answer gives the
  // same result. With keep_some, calls 2, 4, 6 and so on take the buffer. A null buffer is only
  // counted.
  static int Take(void* pri, char* buf, size_t len) {
    auto* s = static_cast<Sink*>(pri);
    ++s->calls;
    if (buf == nullptr) {
      ++s->null_calls;
      return 1;
    }
    s->data.insert(s->data.end(), buf, buf + len);
    if (s->keep_some && s->calls % 2 == 0) {
      ++s->kept;
      free(buf);
      return 0;
    }
    return 1;
  }
};

// ---- Document query --------------------------------------------------------------------

// A group of two fields: a name of declared length 20 and a number.
struct Group {
  // ag.flds points into this same object, so a copied Group would still refer to the fields of the
  // original. Pass it by reference and keep it alive as long as a script or a document uses it.
  Group() {
    ag.agid = 5;
    std::strcpy(ag.name, "Statements");
    ag.flds_num = 2;
    ag.flds = flds;
    flds[0].type = 'S';
    flds[0].info.str.len = 20;
    flds[1].type = 'I';
  }
  ArcApplGroup ag{};
  ArcFieldFixedInfo flds[2]{};
};

// Builds one row from its number: i = 4 gives "row 4", 1004 and a handle of length 4 with "info
// 4", while i = 3 gives "row 3", 1003 and no handle. The response only points at locals of this
// function, so it has to be encoded before returning and must not be freed as if it owned them.
Bytes QueryRowResponse(Group& g, int i, uint32_t levels) {
  ArcDoc doc{};
  ArcField values[2]{};
  std::string name = "row " + std::to_string(i);
  values[0].str = name.data();
  values[1].i = 1000 + i;
  doc.flds = values;
  doc.location = 2;
  std::strcpy(doc.table_name, "SEG1");
  // Even rows carry a storage handle with extra information, odd rows none.
  ArcDocHandle h{};
  std::string info = "info " + std::to_string(i);
  if (i % 2 == 0) {
    std::strcpy(h.name, "OBJ");
    h.len = static_cast<uint32_t>(i);
    h.extra_info = info.data();
    doc.handle = &h;
  }
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_QUERY2;
  resp.parms.DocQuery.appl_grp = &g.ag;
  resp.parms.DocQuery.doc = &doc;
  return EncodeResponse(resp, levels);
}

struct Rows {
  std::vector<ArcDoc*> docs;
  // Stores the pointer, not a copy, so the documents have to stay valid after the request returns.
  // The tests release them with ArcCS_DocFree once they have looked at them.
  static int Keep(void* pri, ArcDoc* doc) {
    static_cast<Rows*>(pri)->docs.push_back(doc);
    return 0;
  }
};

// Rows 1 to 25 travel with record id 1, rows 26 to 50 with id 2, rows 51 to 60 and the final
// response with id 3. The final response has no document, and its code ARCCS_NOT_EXIST, the normal
// end of the rows, is what the request returns.
TEST(ClientStream, DocumentQueryOfSixtyRowsAcknowledgesEveryTwentyFifth) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  Group g;
  vek::xdr::testing::MemStream agw(ARCXDR_OP_ENCODE, levels);
  ASSERT_NE(0, ArcXDR_ArcApplGroup(agw.get(), &g.ag));
  // The last two numbers of a request header are the windows: data records the client sends before
  // it waits for an acknowledgement, and responses it takes before it sends one. A query has 0 and
  // 25, a download 0 and 2, an upload 2 and 0, a bulk retrieval 50 and 2. The scripts must
  // acknowledge in the same rhythm or both sides wait for each other.
  Wire request = RequestHeader(rec.get(), XPORT_DOC_QUERY2, 0, 25);
  request.Present().Append(agw.out()).Str("name LIKE 'row%'").Absent().Byte('N');
  request.Absent().Byte(0).Absent();
  // The script captures by reference, so whatever it uses must be declared before the server and
  // must not change until Join has returned.
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    uint32_t id = 1;
    for (int i = 1; i <= 60; ++i) {
      conn.SendRecord(id, QueryRowResponse(g, i, levels));
      if (i % 25 == 0) conn.ExpectRecord(++id, AckRecord());  // later rows carry its id
    }
    EXPECT_EQ(3u, id);
    conn.SendRecord(id, ResponseHeader(ARCCS_NOT_EXIST, XPORT_DOC_QUERY2, levels).Absent());
    EXPECT_TRUE(conn.PeerClosed());
  }});
  // The port is known only once the scripted server exists, so it is filled in between
  // constructing the server and making the request.
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  Rows rows;
  rec.srvr->pri_cb = &rows;
  ArcXPortClientArgs args;
  args.parms.DocQuery.appl_grp = &g.ag;
  args.parms.DocQuery.sql = const_cast<char*>("name LIKE 'row%'");
  args.parms.DocQuery.ann_type = 'N';
  args.rows = &Rows::Keep;
  args.extra = 36;
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_QUERY2, args));
  EXPECT_EQ(1, server.Join());
  ASSERT_EQ(60u, rows.docs.size());
  for (size_t i = 0; i < rows.docs.size(); ++i) {
    ArcDoc* d = rows.docs[i];
    EXPECT_EQ(ARC_DOC_ALLOC_EXACT, d->alloc_type);  // a copy of its own, one block
    EXPECT_STREQ(("row " + std::to_string(i + 1)).c_str(), d->flds[0].str);
    EXPECT_EQ(1001 + static_cast<int32_t>(i), d->flds[1].i);
    EXPECT_EQ(2, d->location);
    EXPECT_STREQ("SEG1", d->table_name);
    // The caller's 36 extra bytes (40 with rounding) lie between the record and the handle.
    auto* extra = reinterpret_cast<uint8_t*>(d) + ((sizeof(ArcDoc) + 7) & ~size_t{7});
    // The pattern is written before the handle is read, so extra bytes that overlapped the handle
    // or its text would spoil the checks that follow.
    std::memset(extra, 0xEE, 36);
    const int n = static_cast<int>(i) + 1;
    if (n % 2 == 0) {
      ASSERT_NE(nullptr, d->handle);
      EXPECT_GE(reinterpret_cast<uint8_t*>(d->handle), extra + 40);
      EXPECT_EQ(static_cast<uint32_t>(n), d->handle->len);
      ASSERT_NE(nullptr, d->handle->extra_info);
      EXPECT_STREQ(("info " + std::to_string(n)).c_str(), d->handle->extra_info);
    } else {
      EXPECT_EQ(nullptr, d->handle);
    }
    // Neighbouring rows must be different objects; a driver that reused one buffer would leave the
    // same pointer in the list twice.
    if (i > 0) {
      EXPECT_NE(rows.docs[i - 1], d);
    }
  }
  for (ArcDoc* d : rows.docs) ArcCS_DocFree(&g.ag, d);
}

// ---- Downloads -------------------------------------------------------------------------

// Serves a document get: the pieces of `wire` (in transfer compression `type`) in
// responses of their own, acknowledged by the client every second one, then the last
// response without data.
void ServeDocGet(Conn& conn, const Bytes& request, const Bytes& wire, char type, uint32_t levels,
                 ArcXPortFunc func) {
  conn.ExpectRecord(1, request);
  uint32_t id = 1;
  size_t sent = 0;
  int n = 0;
  while (sent < wire.size()) {
    // A data block holds at most 32767 bytes. For 400000 stored bytes this makes 12 full pieces
    // and one of 6796. Acknowledgements follow pieces 2, 4, up to 12, so the id climbs from 1 to 7
    // and the last response goes out with id 7.
    const size_t len = std::min<size_t>(32767, wire.size() - sent);
    Wire w = ResponseHeader(ARCCS_OKAY, func, levels);
    w.Byte(type).Byte('U').W(static_cast<uint32_t>(len));
    w.Raw(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(sent),
                wire.begin() + static_cast<std::ptrdiff_t>(sent + len)));
    // The single-byte location exists only in the answer to XPORT_DOC_GET1; sending it for
    // XPORT_DOC_GET would add a byte that the form does not have.
    if (func == XPORT_DOC_GET1) w.Byte(0);
    conn.SendRecord(id, w);
    sent += len;
    if (++n % 2 == 0) conn.ExpectRecord(++id, AckRecord());
  }
  // The pieces say 'U' and location 0, the last response says 'Y' and location 4. A test that
  // finds 'Y' and 4 therefore knows that the client took its results from the last response.
  Wire last = ResponseHeader(ARCCS_OKAY, func, levels);
  last.Byte(type).Byte('Y').W(0);
  if (func == XPORT_DOC_GET1) last.Byte(4);
  conn.SendRecord(id, last);
  EXPECT_TRUE(conn.PeerClosed());
}

// These bytes must agree with the arguments the test sets: type 'T', compression 'O', notes 'Y'
// and the five optional parts left out. Change one side only and ExpectRecord in ServeDocGet no
// longer matches.
Bytes DocGetRequest(const ArcServer* s, ArcXPortFunc func) {
  Wire w = RequestHeader(s, func, 0, 2);
  // group, row, application, node, resource handle; document type, compression, notes
  w.Absent().Absent().Absent().Absent().Absent().Byte('T').Byte('O').Byte('Y');
  return w;
}

// The request names compression 'O' in each case, but the responses are marked 'O', 'Z' or 'D'.
// The client thus has to choose how to expand by what the response says, not by what it asked for.
// The cases also cover both get functions and both ownership answers of the sink.
TEST(ClientStream, DocumentGetExpandsZlibAndLzwForTheSink) {
  const Bytes doc = TextData(400000);
  struct Case {
    const char* what;
    char type;
    Bytes wire;
    ArcXPortFunc func;
    bool keep_some;
  };
  const Case cases[] = {
      {"zlib", 'O', Zlib(doc), XPORT_DOC_GET1, false},
      {"LZW", 'Z', Lzw(doc), XPORT_DOC_GET, true},
      {"stored", 'D', doc, XPORT_DOC_GET1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    const Bytes request = DocGetRequest(rec.get(), c.func);
    ScriptedServer server(
        {[&](Conn& conn) { ServeDocGet(conn, request, c.wire, c.type, levels, c.func); }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();

    Sink sink;
    sink.keep_some = c.keep_some;
    rec.srvr->pri_cb = &sink;
    ArcXPortClientArgs args;
    ArcXPortReqDocGet& q = args.parms.DocGet;
    q.doc_type = 'T';
    q.comp_type = 'O';
    q.ann_type = 'Y';
    args.sink = &Sink::Take;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), c.func, args));
    EXPECT_EQ(1, server.Join());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 400000-byte buffers; the
    // size is printed instead.
    EXPECT_TRUE(sink.data == doc) << sink.data.size() << " bytes";
    EXPECT_EQ(0, sink.null_calls);
    // Expanded data reaches the sink in whole buffers of 32767 bytes.
    if (c.type != 'D') {
      // Rounds up: (400000 + 32766) / 32767 = 13, that is 12 full buffers and a shorter last one.
      // Stored data is left out of this check.
      EXPECT_EQ(static_cast<int>((doc.size() + 32766) / 32767), sink.calls);
    }
    // Together with the data comparison above, this shows that the driver carries on correctly
    // with a new buffer after the sink has freed the old one.
    if (c.keep_some) {
      EXPECT_GT(sink.kept, 0);
    }
  }
}

TEST(ClientStream, DownloadResultsGoIntoTheRow) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  const Bytes wire = Zlib(TextData(1000));
  ArcDocHandle handle{};
  handle.annot = 'U';
  ArcDoc row{};
  row.handle = &handle;
  // The request names the row, so its bytes carry it.
  vek::xdr::testing::MemStream rw(ARCXDR_OP_ENCODE, levels);
  // The row has no group, and the request marks the group as absent, so the encoder is told the
  // same before it writes the row.
  ArcXDR_SetArcApplicationGroup(rw.get(), nullptr);
  // The row is encoded before the request runs, because the download writes its results into this
  // row and its handle.
  ASSERT_NE(0, ArcXDR_ArcDoc(rw.get(), &row));
  Wire request = RequestHeader(rec.get(), XPORT_DOC_GET1, 0, 2);
  request.Absent().Present().Append(rw.out()).Absent().Absent().Absent();
  request.Byte('T').Byte('O').Byte('Y');
  ScriptedServer server(
      {[&](Conn& conn) { ServeDocGet(conn, request, wire, 'O', levels, XPORT_DOC_GET1); }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  Sink sink;
  rec.srvr->pri_cb = &sink;
  ArcXPortClientArgs args;
  // Positional, in the order of the wire request: group, row, application, node, resource handle,
  // then document type, compression and notes. Only the row is given, so the client has somewhere
  // to store the location and the notes flag.
  args.parms.DocGet = {nullptr, &row, nullptr, nullptr, nullptr, 'T', 'O', 'Y'};
  args.sink = &Sink::Take;
  ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_GET1, args));
  server.Join();
  EXPECT_TRUE(sink.data == TextData(1000));
  EXPECT_EQ('Y', handle.annot);
  EXPECT_EQ(4, row.location);
}

// One response of length 0 is the whole answer, so no acknowledgement is due and the script closes
// with id 1.
TEST(ClientStream, DownloadWithoutDataCallsTheSinkOnceWithNothing) {
  for (const ArcXPortFunc func : {XPORT_FILE_GET, XPORT_SM_RETRIEVE}) {
    SCOPED_TRACE(func);
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    Wire request = RequestHeader(rec.get(), func, 0, 2);
    if (func == XPORT_FILE_GET) {
      request.Str("motd.txt");
    } else {
      request.Absent().Absent().Absent().W(0x02).Str("OBJ1").W(0).W(100);
    }
    Wire last = ResponseHeader(ARCCS_OKAY, func, levels).W(0);
    if (func == XPORT_FILE_GET) last.Byte('D');
    ScriptedServer server({[&](Conn& conn) {
      conn.ExpectRecord(1, request);
      conn.SendRecord(1, last);
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    Sink sink;
    rec.srvr->pri_cb = &sink;
    ArcXPortClientArgs args;
    if (func == XPORT_FILE_GET) {
      args.parms.FileGet.file = const_cast<char*>("motd.txt");
    } else {
      args.parms.SMRetrieve.sm_mask = 0x02;
      args.parms.SMRetrieve.name = const_cast<char*>("OBJ1");
      args.parms.SMRetrieve.len = 100;
    }
    args.sink = &Sink::Take;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), func, args));
    server.Join();
    // A file get ends with the empty call; a storage retrieve has none.
    EXPECT_EQ(func == XPORT_FILE_GET ? 1 : 0, sink.null_calls);
    // With both counters equal, no call carried a buffer.
    EXPECT_EQ(sink.null_calls, sink.calls);
  }
}

// ---- Uploads ---------------------------------------------------------------------------

// The caller's data in chunks of `chunk` bytes, handed over in buffers the driver frees.
struct Source {
  Bytes data;
  size_t chunk = 4096;
  size_t pos = 0;
  // Returns 1 with a fresh malloc buffer that the driver has to free, or 0 with a null buffer at
  // the end. 10000 bytes in chunks of 4096 come as 4096, 4096 and 1808, then the end. Empty data
  // ends on the first call.
  static int Next(void* pri, char** buf, size_t* len) {
    auto* s = static_cast<Source*>(pri);
    const size_t n = std::min(s->chunk, s->data.size() - s->pos);
    *len = n;
    *buf = nullptr;
    if (n == 0) return 0;
    *buf = static_cast<char*>(malloc(n));
    std::memcpy(*buf, s->data.data() + s->pos, n);
    s->pos += n;
    return 1;
  }
};

// Takes the data records of a transport record apart: each is the continuation header,
// the data-record mark 0 and a data block. Returns false at the ending record of length 0.
bool TakeDataRecords(const Bytes& rec, uint32_t func, Bytes* data, int* records) {
  // The continuation header is the same for each data record of a function, so its length also
  // serves to step from one record to the next.
  const Bytes head = RequestHeader(nullptr, func, 2, 0);
  size_t pos = 0;
  bool more = true;
  while (pos < rec.size()) {
    EXPECT_TRUE(
        std::equal(head.begin(), head.end(), rec.begin() + static_cast<std::ptrdiff_t>(pos)))
        << "at " << pos;
    pos += head.size();
    EXPECT_EQ(0u, ArcXDR_GetUnsignedLong(rec.data() + pos));
    const uint32_t len = ArcXDR_GetUnsignedLong(rec.data() + pos + 4);
    EXPECT_LE(len, 32767u);
    pos += 8;
    data->insert(data->end(), rec.begin() + static_cast<std::ptrdiff_t>(pos),
                 rec.begin() + static_cast<std::ptrdiff_t>(pos + len));
    // Data blocks are padded to a multiple of four, as XDR requires, and the length field does not
    // count the padding: 32767 bytes occupy 32768 and 7233 occupy 7236. Without this step the next
    // header would be read from the wrong place.
    pos += (len + 3) & ~3u;
    // The ending record is not counted in `records`, so the counter can be compared directly with
    // the acknowledgement window.
    if (len == 0)
      more = false;
    else
      ++*records;
  }
  return more;
}

// The caller passes compression 'N' each time; the driver itself decides on zlib and announces 'O'
// in the header. 100 bytes stay plain and 10000 do not. Random data is still sent through zlib
// although it gains nothing, which gives an upload long enough for several windows.
TEST(ClientStream, UploadsCompressWhatIsWorthIt) {
  struct Case {
    const char* what;
    size_t size;
    char header_type;  // the compression the header announces
  };
  const Case cases[] = {
      {"nothing", 0, 'N'},
      {"100 bytes stay plain", 100, 'N'},
      {"10000 bytes go through zlib", 10000, 'O'},
      {"random 300 KB through zlib, acknowledged", 300000, 'O'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    Source src;
    src.data = c.size == 300000 ? RandomData(c.size) : TextData(c.size);
    Wire header = RequestHeader(rec.get(), XPORT_DOC_ADD, 2, 0);
    // The leading 1 marks the header record, where data records have 0. The closing 1 goes with a
    // data source; the upload without one further down ends in 0.
    header.W(1).Absent().Absent().Absent().Absent().Absent().Byte(c.header_type).Byte('N').W(1);
    Bytes received;
    int records = 0;
    int acks = 0;
    ScriptedServer server({[&](Conn& conn) {
      Record r;
      // An ASSERT inside the script leaves only the script, not the test, so the checks after Join
      // still run and report.
      ASSERT_TRUE(conn.ReadRecord(&r));
      EXPECT_EQ(1u, r.id);
      EXPECT_FALSE(r.compressed);  // uploads carry their own compression
      ASSERT_GE(r.bytes.size(), header.bytes().size());
      EXPECT_EQ(vek::xdr::testing::ToHex(header),
                vek::xdr::testing::ToHex(
                    Bytes(r.bytes.begin(),
                          r.bytes.begin() + static_cast<std::ptrdiff_t>(header.bytes().size()))));
      // The first transport record holds the header and the first data records back to back, so
      // what follows the header is already data.
      Bytes rest(r.bytes.begin() + static_cast<std::ptrdiff_t>(header.bytes().size()),
                 r.bytes.end());
      // The function returns true as long as no ending record has been seen, which means the
      // client has stopped to wait. If the number of data records is even, the ending record
      // arrives alone in the last transport record: 4 data records mean two acknowledgements, then
      // a record with nothing but the end. The ids stay at 1, unlike in downloads, where each
      // client acknowledgement takes a new id.
      while (TakeDataRecords(rest, XPORT_DOC_ADD, &received, &records)) {
        // Every second data record the client waits for the acknowledgement.
        EXPECT_EQ(0, records % 2);
        conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_ACK, levels));
        ++acks;
        ASSERT_TRUE(conn.ReadRecord(&r));
        EXPECT_EQ(1u, r.id);
        rest = r.bytes;
      }
      conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_DOC_ADD, levels));
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    rec.srvr->pri_cb = &src;
    ArcXPortClientArgs args;
    args.parms.DocAdd.u.Header.comp_type = 'N';
    args.parms.DocAdd.u.Header.new_comp_type = 'N';
    args.source = &Source::Next;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_ADD, args));
    EXPECT_EQ(1, server.Join());
    const Bytes plain = c.header_type == 'O' ? Inflated(received) : received;
    EXPECT_TRUE(plain == src.data) << plain.size();
    EXPECT_EQ(records / 2, acks);
    // Nine full data records hold 294903 bytes, so 300000 bytes that do not shrink need at least
    // that many.
    if (c.size == 300000) {
      EXPECT_GE(records, 9);
    }  // random data does not shrink
  }
}

TEST(ClientStream, StoredUploadsAnswerWithTheirHandleOrSize) {
  // 95 without a data source: the header is the whole request, and the stored document's
  // handle comes back over the caller's (its old extra information released).
  {
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    ArcDocHandle handle{};
    std::strcpy(handle.name, "OLD");
    // The driver releases this string when it stores the answer, so it has to come from the heap
    // and not be a literal.
    handle.extra_info = strdup("old");
    vek::xdr::testing::MemStream hw(ARCXDR_OP_ENCODE, levels);
    // The expected bytes are taken while the handle still says "OLD"; the request overwrites it.
    ASSERT_NE(0, ArcXDR_ArcDocHandle(hw.get(), &handle));
    Wire header = RequestHeader(rec.get(), XPORT_DOC_ADD1, 2, 0);
    header.W(1).Absent().Absent().Absent().Absent().Present().Append(hw.out());
    header.Byte('O').Byte('O').W(0);
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    resp.func = XPORT_DOC_ADD1;
    std::strcpy(resp.parms.DocAdd.hndl.name, "NEWOBJ");
    resp.parms.DocAdd.hndl.len = 77;
    resp.parms.DocAdd.hndl.extra_info = strdup("stored");
    const Bytes answer = EncodeResponse(resp, levels);
    // Releases the strdup string in the response. This is possible here because `answer` already
    // holds the encoded bytes.
    ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
    ScriptedServer server({[&](Conn& conn) {
      conn.ExpectRecord(1, header);
      conn.SendRecord(1, answer);
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    ArcXPortClientArgs args;
    args.parms.DocAdd.u.Header.comp_type = 'O';
    args.parms.DocAdd.u.Header.new_comp_type = 'O';
    args.parms.DocAdd.u.Header.handle = &handle;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_ADD1, args));
    server.Join();
    EXPECT_STREQ("NEWOBJ", handle.name);
    EXPECT_EQ(77u, handle.len);
    ASSERT_NE(nullptr, handle.extra_info);
    EXPECT_STREQ("stored", handle.extra_info);
    // The new extra information now belongs to the caller's handle, so the test frees it.
    free(handle.extra_info);
  }
  // 87 with stored data ('D'): the data pass as they are; the stored size comes back.
  {
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    Source src;
    src.data = TextData(50000);
    src.chunk = 50000;  // one chunk, cut into data records of 32767 bytes
    Wire header = RequestHeader(rec.get(), XPORT_SM_STORE, 2, 0);
    header.W(1).Absent().Absent().Absent().W(0x02).Str("OBJ9").Byte('D').Byte('D');
    header.Date(0, levels);
    Bytes received;
    ScriptedServer server({[&](Conn& conn) {
      Record r;
      ASSERT_TRUE(conn.ReadRecord(&r));
      const size_t h = header.bytes().size();
      ASSERT_GE(r.bytes.size(), h);
      EXPECT_EQ(vek::xdr::testing::ToHex(header),
                vek::xdr::testing::ToHex(
                    Bytes(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(h))));
      int records = 0;
      Bytes rest(r.bytes.begin() + static_cast<std::ptrdiff_t>(h), r.bytes.end());
      // 50000 bytes give two data records, 32767 and 17233. That fills the window exactly, so the
      // loop body runs once and the next transport record brings only the end.
      while (TakeDataRecords(rest, XPORT_SM_STORE, &received, &records)) {
        conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_ACK, levels));
        ASSERT_TRUE(conn.ReadRecord(&r));
        rest = r.bytes;
      }
      EXPECT_EQ(2, records);
      conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_SM_STORE, levels).W(50000));
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    rec.srvr->pri_cb = &src;
    uint32_t stored = 0;
    ArcXPortClientArgs args;
    ArcXPortSMStoreHeader& q = args.parms.SMStore.u.Header;
    q.sm_mask = 0x02;
    q.name = const_cast<char*>("OBJ9");
    q.comp_type = 'D';
    q.new_comp_type = 'D';
    args.count = &stored;
    args.source = &Source::Next;
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SM_STORE, args));
    server.Join();
    EXPECT_EQ(50000u, stored);
    EXPECT_TRUE(received == src.data);
  }
}

// ---- Bulk retrieval and unified logon ----------------------------------------------------

struct Bulk {
  ArcApplGroup* ag = nullptr;
  std::vector<ArcDoc*> docs;
  size_t next = 0;
  std::vector<std::string> started;
  Sink sink;
  // The driver hands the one pri_cb pointer to each callback. In a bulk retrieval that is the Bulk
  // object, so the call is passed on to the sink inside it.
  static int Take(void* pri, char* buf, size_t len) {
    return Sink::Take(&static_cast<Bulk*>(pri)->sink, buf, len);
  }
  // Returns 0 both with a document and at the end; the end shows only in that no document was set.
  // The ids count from 1, as `next` is raised before it is stored.
  static int Source(void* pri, ArcApplGroup** ag, ArcAppl**, ArcDoc** doc, int32_t* id) {
    auto* b = static_cast<Bulk*>(pri);
    if (b->next == b->docs.size()) return 0;
    *ag = b->ag;  // the caller names the group every time
    *doc = b->docs[b->next];
    *id = static_cast<int32_t>(++b->next);
    return 0;
  }
  // Writes the start of a document as one string, for example "1:0+5N" for id 1, offset 0, length
  // 5 and notes 'N', so that order and content can be checked in one comparison.
  static int Result(void* pri, uint32_t off, uint32_t len, ArcAnnType ann, int32_t id) {
    static_cast<Bulk*>(pri)->started.push_back(std::to_string(id) + ":" + std::to_string(off) +
                                               "+" + std::to_string(len) + static_cast<char>(ann));
    return 0;
  }
};

TEST(ClientStream, BulkRetrievalSendsTheGroupOnlyWithItsFirstDocument) {
  ServerRecord rec(0);
  rec.srvr->con_info.flags1 |= SRVR_FLAGS_NO_COMPRESS_MISC;
  const uint32_t levels = rec.levels();
  ArcApplGroup ag{};
  ag.agid = 5;
  ArcDocHandle h1{}, h2{};
  std::strcpy(h1.name, "OBJ1");
  std::strcpy(h2.name, "OBJ2");
  ArcDoc d1{}, d2{};
  d1.handle = &h1;
  d2.handle = &h2;
  // Encodes one object on a stream of its own. The group is set first because a document is
  // encoded with reference to its group.
  auto wire_of = [&](auto codec, auto* obj) {
    vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, levels);
    ArcXDR_SetArcApplicationGroup(s.get(), &ag);
    EXPECT_NE(0, codec(s.get(), obj));
    return s.out();
  };
  const Bytes ag_wire = wire_of(ArcXDR_ArcApplGroup, &ag);
  Wire call = RequestHeader(rec.get(), XPORT_DOC_BULK_PROCESS, 50, 2);
  call.W(1).W(0).Byte('Y');  // call form: recompress, notes
  const Bytes cont = RequestHeader(nullptr, XPORT_DOC_BULK_PROCESS, 50, 2);
  // Each document record is the continuation header, the mark 0, a flag saying whether the group
  // follows, the group if so, the document and its id. The flag is 1 for the first document and 0
  // after it, even though the callback names the group each time.
  call.Append(cont)
      .W(0)
      .W(1)
      .Present()
      .Append(ag_wire)
      .Present()
      .Append(wire_of(ArcXDR_ArcDoc, &d1))
      .W(1);
  call.Append(cont).W(0).W(0).Present().Append(wire_of(ArcXDR_ArcDoc, &d2)).W(2);
  call.Append(cont).W(0).W(0).Absent().W(0);  // no document: the end
  // A response with 1 opens a document, one with 0 carries data for the document opened last. A
  // data response of length 0 ends the whole retrieval.
  auto start = [&](uint32_t off, uint32_t len, int32_t id) {
    return ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS, levels)
        .W(1)
        .W(off)
        .W(len)
        .Byte('N')
        .I(id);
  };
  auto data = [&](const char* text) {
    Wire w = ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS, levels).W(0);
    const size_t n = std::strlen(text);
    return w.W(static_cast<uint32_t>(n)).Raw(Bytes(text, text + n));
  };
  // The calls and the end fit into one transport record, as two documents stay below the window of
  // 50. No client acknowledgement is expected either: each document has a single data response
  // with content, and the count starts again at the second document.
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, call);
    conn.SendRecord(1, start(0, 5, 1));
    conn.SendRecord(1, data("hello"));
    conn.SendRecord(1, start(5, 5, 2));
    conn.SendRecord(1, data("world"));
    conn.SendRecord(1, data(""));
    EXPECT_TRUE(conn.PeerClosed());
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  Bulk bulk;
  bulk.ag = &ag;
  bulk.docs = {&d1, &d2};
  rec.srvr->pri_cb = &bulk;
  ArcXPortClientArgs args;
  args.parms.DocBulkProcess.u.Call = {0, 'Y'};
  args.handle_source = &Bulk::Source;
  args.bulk_result = &Bulk::Result;
  args.sink = &Bulk::Take;
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_BULK_PROCESS, args));
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ((std::vector<std::string>{"1:0+5N", "2:5+5N"}), bulk.started);
  EXPECT_EQ("helloworld", std::string(bulk.sink.data.begin(), bulk.sink.data.end()));
}

// Each answer to a token is a request of its own and takes the next id: 1 for the first logon
// step, 2 and 3 for the answers. The connection stays open because of close_after = false, so the
// later disconnect arrives on it with id 4.
TEST(ClientStream, UnifiedLogonOfThreeStepsUsesThreeRecordIds) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  Wire first = RequestHeader(rec.get(), XPORT_SERVER_UNIFIED_LOGIN);
  // 0 introduces the credential, 1 a token with its length. The server's responses use the same
  // split: 1 means another step is needed, 0 that the logon is done and the assigned user follows.
  first.W(0);
  Credential(first, "bob");
  auto token = [&](const char* t) {
    const size_t n = std::strlen(t);
    return ResponseHeader(ARCCS_OKAY, XPORT_SERVER_UNIFIED_LOGIN, levels)
        .W(1)
        .W(static_cast<uint32_t>(n))
        .Raw(Bytes(t, t + n));
  };
  auto answer = [&](const char* t) {
    const size_t n = std::strlen(t);
    return RequestHeader(rec.get(), XPORT_SERVER_UNIFIED_LOGIN)
        .W(1)
        .W(static_cast<uint32_t>(n))
        .Raw(Bytes(t, t + n));
  };
  const Bytes disconnect = RequestHeader(rec.get(), XPORT_SERVER_DISCONNECT);
  const Bytes answer1 = answer("A:T1");
  const Bytes answer2 = answer("A:T2");
  Wire done = ResponseHeader(ARCCS_OKAY, XPORT_SERVER_UNIFIED_LOGIN, levels).W(0);
  Credential(done, "BOB@REALM");
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, first);
    conn.SendRecord(1, token("T1"));
    conn.ExpectRecord(2, answer1);
    conn.SendRecord(2, token("T2"));
    conn.ExpectRecord(3, answer2);
    conn.SendRecord(3, done);
    ServeDisconnect(conn, disconnect, 4, levels);
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  ArcXPortClientArgs args;
  std::strcpy(args.parms.ServerUnifiedLogin.u.Info.userid, "bob");
  char assigned[129] = {};
  args.unified_userid = assigned;
  args.exchange = [](ArcServer*, const char* in, uint32_t size, char** out, uint32_t* out_size,
                     int32_t*) {
    // The driver reads the answer through *out after the callback has returned, so the string must
    // outlive the call. Being static it does, but the next step overwrites it.
    static std::string reply;
    reply = "A:" + std::string(in, size);
    *out = reply.data();
    *out_size = static_cast<uint32_t>(reply.size());
    return 0;
  };
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_UNIFIED_LOGIN, args));
  EXPECT_STREQ("BOB@REALM", assigned);
  ArcXPortClientArgs none;
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_DISCONNECT, none));
  EXPECT_EQ(1, server.Join());
}

}  // namespace

namespace {

using namespace clienttest;

// The windows of a bulk retrieval as the serving side keeps them: a data acknowledgement
// after every 50th document record (the record without a document that ends the list is
// not counted, the server answers it with no acknowledgement), and a client acknowledgement
// after every second data response of a document, counted afresh from each document's
// header.
TEST(ClientStream, BulkWindowsCountDocumentsAndEachDocumentsData) {
  struct Case {
    size_t docs;
    int data_per_doc;
  };
  // 49 documents and the end fit into one transport record. 50 fill the window exactly, so the end
  // travels alone in a second one. 101 make three: 50, 50, then one document with the end. Three
  // documents with five data responses each test the other window: acknowledgements after the
  // second and fourth of each, six in all, which leaves the id at 7.
  const Case cases[] = {{49, 1}, {50, 1}, {101, 1}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.docs << " documents, " << c.data_per_doc << " data");
    ServerRecord rec(0);
    rec.srvr->con_info.flags1 |= SRVR_FLAGS_NO_COMPRESS_MISC;
    const uint32_t levels = rec.levels();
    ArcApplGroup ag{};
    ag.agid = 5;
    ArcDoc doc{};
    vek::xdr::testing::MemStream aw(ARCXDR_OP_ENCODE, levels);
    ASSERT_NE(0, ArcXDR_ArcApplGroup(aw.get(), &ag));
    vek::xdr::testing::MemStream dw(ARCXDR_OP_ENCODE, levels);
    ArcXDR_SetArcApplicationGroup(dw.get(), &ag);
    ASSERT_NE(0, ArcXDR_ArcDoc(dw.get(), &doc));
    const Bytes cont = RequestHeader(nullptr, XPORT_DOC_BULK_PROCESS, 50, 2);

    // The request records as they must arrive, one transport record per window.
    std::vector<Bytes> records;
    Wire w = RequestHeader(rec.get(), XPORT_DOC_BULK_PROCESS, 50, 2);
    w.W(1).W(0).Byte('N');
    for (size_t i = 0; i < c.docs; ++i) {
      w.Append(cont).W(0).W(i == 0 ? 1 : 0);
      if (i == 0) w.Present().Append(aw.out());
      w.Present().Append(dw.out()).I(static_cast<int32_t>(i + 1));
      // A full window closes the transport record. The next one starts directly with a
      // continuation header, since the call form is sent only once.
      if ((i + 1) % 50 == 0) {
        records.push_back(w);
        w = Wire();
      }
    }
    w.Append(cont).W(0).W(0).Absent().W(0);
    records.push_back(w);

    auto start = [&](int32_t id) {
      return ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS, levels)
          .W(1)
          .W(0)
          .W(1)
          .Byte('N')
          .I(id);
    };
    auto data = [&](const char* text) {
      const size_t n = std::strlen(text);
      return ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS, levels)
          .W(0)
          .W(static_cast<uint32_t>(n))
          .Raw(Bytes(text, text + n));
    };
    ScriptedServer server({[&](Conn& conn) {
      for (size_t r = 0; r < records.size(); ++r) {
        conn.ExpectRecord(1, records[r]);
        // Only a full window is acknowledged. The last transport record is answered by the results
        // themselves, and an extra acknowledgement here would be taken as the first of them.
        if (r + 1 < records.size()) {
          conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_ACK, levels));
        }
      }
      uint32_t id = 1;
      // j starts again with each document, matching the client's count. Counting across documents
      // would put the acknowledgement after the first data response of the second document and the
      // script would no longer match.
      for (size_t k = 0; k < c.docs; ++k) {
        conn.SendRecord(id, start(static_cast<int32_t>(k + 1)));
        for (int j = 1; j <= c.data_per_doc; ++j) {
          conn.SendRecord(id, data("x"));
          if (j % 2 == 0) conn.ExpectRecord(++id, AckRecord());
        }
      }
      conn.SendRecord(id, data(""));
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    Bulk bulk;
    bulk.ag = &ag;
    // The same document is listed c.docs times, so its encoding is needed only once and the
    // records differ just in their ids.
    bulk.docs.assign(c.docs, &doc);
    rec.srvr->pri_cb = &bulk;
    ArcXPortClientArgs args;
    args.parms.DocBulkProcess.u.Call = {0, 'N'};
    args.handle_source = &Bulk::Source;
    args.bulk_result = &Bulk::Result;
    args.sink = &Bulk::Take;
    EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_BULK_PROCESS, args));
    EXPECT_EQ(1, server.Join());
    EXPECT_EQ(c.docs, bulk.started.size());
    EXPECT_EQ(c.docs * static_cast<size_t>(c.data_per_doc), bulk.sink.data.size());
  }
}

}  // namespace

namespace {

// A cancel from another thread while a document query waits for its 26th row: the cancel
// goes out with the id after the acknowledgement's, a late row of the old id is dropped,
// the rows delivered stay the caller's and the connection is given up.
TEST(ClientStream, CancelledDocumentQueryCancelsWithTheIdAfterTheAcknowledgement) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  Group g;
  std::atomic<bool> acked{false};
  ScriptedServer server({[&](Conn& conn) {
    Record first;
    ASSERT_TRUE(conn.ReadRecord(&first));
    EXPECT_EQ(1u, first.id);
    for (int i = 1; i <= 25; ++i) conn.SendRecord(1, QueryRowResponse(g, i, levels));
    conn.ExpectRecord(2, AckRecord());
    // Set only after the acknowledgement has been read, so the client has taken all 25 rows before
    // the test thread goes on to cancel.
    acked = true;
    conn.ExpectRecord(3, CancelRecord());
    // Sent after the cancel has arrived but with the old id 2. If the client did not drop it, the
    // list would hold 26 rows.
    conn.SendRecord(2, QueryRowResponse(g, 26, levels));
    conn.SendRecord(3, ResponseHeader(ARCCS_OKAY, XPORT_CANCEL, levels));
    EXPECT_TRUE(conn.PeerClosed());
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  Rows rows;
  rec.srvr->pri_cb = &rows;
  ArcXPortClientArgs args;
  args.parms.DocQuery.appl_grp = &g.ag;
  args.parms.DocQuery.sql = const_cast<char*>("name LIKE 'row%'");
  args.parms.DocQuery.ann_type = 'N';
  args.rows = &Rows::Keep;
  ArcCS rc = ARCCS_OKAY;
  std::thread runner([&] { rc = ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_QUERY2, args); });
  // The deadline keeps the test from waiting forever if the acknowledgement never comes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!acked.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The server may see the acknowledgement before the client is back waiting for the next row; the
  // pause gives the client time to get there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // What ArcCS_Cancel does for a network server.
  std::atomic_ref<ArcConnectFlags1>(rec.srvr->con_info.flags1).fetch_or(SRVR_FLAGS_CANCEL);
  ArcXPORT_ClientCancel(rec.get());
  // rc and the rows are written by the request thread without a lock, so they may be read only
  // after the join.
  runner.join();
  EXPECT_EQ(ARCCS_CANCEL, rc);
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ(25u, rows.docs.size());
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
  for (ArcDoc* d : rows.docs) ArcCS_DocFree(&g.ag, d);
}

}  // namespace

namespace {

// The server must answer every second data record of an upload with rc 0 and function 1;
// anything else fails the upload, and the connection, whose server still waits for the
// rest of the data, is given up.
TEST(ClientStream, UploadWindowAnsweredWithoutAnAcknowledgementFails) {
  struct Case {
    const char* what;
    ArcCS rc;
    uint32_t func;
  };
  // Each case breaks one half of the rule: the first has rc 0 but the wrong function, the second
  // the right function but an error code. Both must end in ARCCS_FAILED, so the server's own
  // ARCCS_MEMORY is not passed through.
  const Case cases[] = {
      {"the final response early", ARCCS_OKAY, XPORT_DOC_ADD},
      {"an acknowledgement with an error", ARCCS_MEMORY, XPORT_ACK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRecord rec(0, /*close_after=*/false);
    const uint32_t levels = rec.levels();
    Source src;
    src.data = RandomData(40000);  // stored data: two data records of 32767 and 7233 bytes
    src.chunk = src.data.size();
    ScriptedServer server({[&](Conn& conn) {
      Record r;
      ASSERT_TRUE(conn.ReadRecord(&r));
      Bytes data;
      int records = 0;
      // Finds the data records by counting back from the end, so the upload header need not be
      // rebuilt. Each has a 20-byte continuation header plus 8 bytes for mark and length, and the
      // padded blocks are 32768 and 7236: 40060 bytes in all. No ending record is among them,
      // because the client is waiting for its acknowledgement.
      Bytes rest(r.bytes.end() - static_cast<std::ptrdiff_t>(2 * (20 + 8) + 32768 + 7236),
                 r.bytes.end());
      EXPECT_TRUE(TakeDataRecords(rest, XPORT_DOC_ADD, &data, &records));
      EXPECT_EQ(2, records);
      conn.SendRecord(1, ResponseHeader(c.rc, c.func, levels));
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    rec.srvr->pri_cb = &src;
    ArcXPortClientArgs args;
    // With 'D' the data goes out unchanged, which makes the block sizes the script relies on
    // exact.
    args.parms.DocAdd.u.Header.comp_type = 'D';
    args.parms.DocAdd.u.Header.new_comp_type = 'D';
    args.source = &Source::Next;
    EXPECT_EQ(ARCCS_FAILED, ArcXPORT_ClientRequest(rec.get(), XPORT_DOC_ADD, args));
    EXPECT_EQ(1, server.Join());
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  }
}

}  // namespace
