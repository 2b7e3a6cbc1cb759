// Pieces of the client request driver shared by its frame (connection, request record,
// response reading, acknowledgements, cancel and closing) and by the exchanges of the
// request codes: single and list results, uploads, downloads, document queries, bulk
// operations and the unified logon.
//
// Four calls cross up into the request layer above, by name. While it waits on the wire the
// driver pumps the caller's message handler and honours a cancel through ArcCS_IsCancelled
// (of arccs.h); it reports compression failures of uploads and expanded downloads as
// request-layer codes through ArcCS_ConvertCompRC (of arccs.h); and it lays out and releases
// the document rows of a query as it decodes them with ArcCS_DocAllocate and ArcCS_DocFree,
// which arcrecs_doc.h declares and the request layer defines, so that call crosses at link
// time only. tools/layering/allowed_edges.txt lists the four; no other call goes up.
#ifndef VEK_CS_CLIENT_CLIENT_INTERNAL_H_
#define VEK_CS_CLIENT_CLIENT_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "arcreq.h"
#include "arcxport.h"
#include "arcxport_client.h"

namespace vek::client {

struct CancelWait;

// The most data one data record or one expanded chunk carries.
inline constexpr size_t kChunk = 32767;

// One request in flight on one server record. The driver's thread owns all of it.
struct Call {
  Call(ArcServer* s, ArcXPortFunc f, ArcXPortClientArgs& a) : srvr(s), func(f), args(a) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  ArcServer* srvr;
  ArcXPortFunc func;                  // as the caller asked
  ArcXPortFunc sent = XPORT_VERSION;  // as it goes out, adapted to the server's level
  ArcXPortClientArgs& args;
  ArcXDR* xdrs = nullptr;
  ArcXportXDR* x = nullptr;
  ArcXPortRequest req{};   // the request record (its parameters are the caller's)
  bool compress = false;   // request records may be compressed
  bool close = false;      // close the connection after the request
  bool first_read = true;  // the next response is the request's first: skip to it
  uint32_t responses = 0;  // responses counted against the response window
  // A document query's decoding row: responses decode into it, and it is never released
  // with them.
  ArcDoc* query_row = nullptr;
  // The bounded wait of the cancel exchange and of the close after it (driver.cc).
  CancelWait* cancel_wait = nullptr;
};

// ---- Frame (driver.cc) ---------------------------------------------------------------------

// The code of a failed encode or send: ARCCS_CANCEL when the request was cancelled
// meanwhile, else ARCCS_CONVERTER when the stream's converter failed, else ARCCS_CONNECT.
// The connection is marked to close: a block may have gone out in part.
[[nodiscard]] ArcCS WriteFailure(Call& c);

// Codes `r` into the outgoing record (the caller has started it). Returns 0 or the code of
// WriteFailure.
[[nodiscard]] ArcCS Encode(Call& c, ArcXPortRequest& r);

// Starts a record with the stream's current id, codes `r` into it and ends it.
[[nodiscard]] ArcCS SendRecord(Call& c, ArcXPortRequest& r);

// Ends the record being written (streamed requests). Returns 0 or WriteFailure's code.
[[nodiscard]] ArcCS EndRecord(Call& c);

// Reads and decodes the next response into `resp`, which the caller has prepared
// (ArcXPORTP_InitResponse, and for a document query its group and row). A cancel seen
// before or after reading, or a read that fails because of one, runs the cancel exchange
// and gives ARCCS_CANCEL; any other read failure gives ARCCS_CONVERTER or ARCCS_CONNECT and
// marks the connection to close (the blocks of the response can no longer be told apart).
// On success the response's server message is in the server record and response flag 0x1
// has marked the connection to close; the caller releases `resp` with ReleaseResponse. On
// failure `resp` is already released.
[[nodiscard]] ArcCS ReadResponse(Call& c, ArcXPortResponse& resp);

// The code a response answers the request with: its `rc`, or ARCCS_FAILED when its results
// would be taken (TakesResults) from a response of another function, which decodes into
// another member of the result union.
[[nodiscard]] ArcCS AnswerCode(const Call& c, const ArcXPortResponse& resp);

// ReadResponse, then AnswerCode: the response of an exchange that goes on only on 0. A
// response answering with another code is released; on 0 the caller releases it.
[[nodiscard]] ArcCS ReadAnswer(Call& c, ArcXPortResponse& resp);

// Releases what a decode allocated in `resp` (parts handed on are null by then); a
// document query's decoding row stays.
void ReleaseResponse(Call& c, ArcXPortResponse& resp);

// Whether the results of a response with code `rc` are delivered: on 0, on 12 for a
// logon, on 13 for a user add or update.
[[nodiscard]] bool TakesResults(const Call& c, ArcCS rc);

// Counts a response that does not end the request against the response window and sends
// the acknowledgement when one is due. Returns 0 or the code of a failed send.
[[nodiscard]] ArcCS CountResponse(Call& c);

// Reads the acknowledgement a request window asks for: a response with rc 0 and function
// code 1, else ARCCS_FAILED.
[[nodiscard]] ArcCS ReadRequestAck(Call& c);

// The request record after the first of a streamed exchange: no server record, the same
// code and windows, cleared parameters.
ArcXPortRequest ContinuationRecord(const Call& c);

// ---- Expansion of downloaded data (expand.cc) ----------------------------------------------

// Turns the data of a download, in the compression type its first data response names,
// into plain chunks for the caller's sink. Stored data ('D', 'N') reaches the sink in the
// response's own buffer, never copied; compressed data through the pipeline into buffers
// of kChunk bytes, each handed over whole (a new one is taken when the sink keeps one).
class Expander {
 public:
  Expander(Call& c, ArcDataRetrieveFunc sink) : c_(c), sink_(sink) {}
  ~Expander();
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  // Starts (or starts afresh, for the next document of a bulk retrieval) from `type`.
  [[nodiscard]] ArcCS Start(ArcCompressType type);
  bool started() const { return started_; }
  // Feeds one piece of data. When the sink takes the buffer itself (stored data), `buf`
  // becomes null and the response no longer owns it.
  [[nodiscard]] ArcCS Feed(char*& buf, uint32_t size);
  // Flushes what the pipeline still holds; the expansion is then finished.
  [[nodiscard]] ArcCS Finish();

 private:
  [[nodiscard]] ArcCS Run(const uint8_t* in, size_t size, bool end);

  Call& c_;
  ArcDataRetrieveFunc sink_;
  bool started_ = false;
  bool stored_ = false;  // pass-through
  ArcCompressHandle hndl_ = nullptr;
  char* out_ = nullptr;  // malloc'ed: a sink that keeps it frees it with free()
};

// ---- Exchanges -----------------------------------------------------------------------------

// One request record; single or list results (results.cc).
[[nodiscard]] ArcCS RunSimple(Call& c);
// Fills the request record's parameters for the codes RunSimple serves (results.cc).
void PrepareSimple(Call& c);
// 54, 87, 91, 95, 96 (upload.cc).
[[nodiscard]] ArcCS RunUpload(Call& c);
// 60, 62, 88, 101, 111 (download.cc).
[[nodiscard]] ArcCS RunDownload(Call& c);
// 59, 100, 112 (doc_query.cc).
[[nodiscard]] ArcCS RunDocQuery(Call& c);
// 92, 93, 97, 104 (bulk.cc).
[[nodiscard]] ArcCS RunBulk(Call& c);
// 108 (unified_logon.cc).
[[nodiscard]] ArcCS RunUnifiedLogon(Call& c);

}  // namespace vek::client

#endif  // VEK_CS_CLIENT_CLIENT_INTERNAL_H_
