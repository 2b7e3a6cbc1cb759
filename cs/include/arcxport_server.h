// Request serving: the server half of the client/server transport. A serving program adopts
// each client connection into a server record, reads request records from it, hands each
// request to the dispatcher (ArcXPORT_ServerRequestProcess), which runs the request layer
// against the serving process's own archive and streams rows and data back while the
// request runs, and sends the final response. The same record stream, block framing and
// request/response codecs as the client side, through the server entries of the
// communication function table.
//
// One connection state per served record, used by one thread at a time.
#ifndef VEK_CS_INCLUDE_ARCXPORT_SERVER_H_
#define VEK_CS_INCLUDE_ARCXPORT_SERVER_H_

#include <cstddef>
#include <cstdint>

#include "arccom.h"
#include "arcrecs.h"
#include "arcreq.h"
#include "arcxdr.h"

// The record id a connection starts from.
using ArcXPortId = uint32_t;

// The serving program's functions handed to the dispatcher; each gets the cb_arg given with
// them and returns an ArcCS code (0 for success).
using ArcXPortServerFunc = ArcCS (*)(void* cb_arg);

// The response buffer size of a client that gave none.
inline constexpr ArcXPortAck ARCXPORT_DEFAULT_RESP_BUF = 0x7FFF;

// Per-request state of the streaming callbacks.
struct ArcXPortPriRequest {
  ArcXPortFunc func;           // the request code, where several codes share a callback
  ArcApplGroup* appl_grp;      // document queries and bulk operations
  ArcCompressType comp_type;   // the transfer compression of data responses
  int32_t flush;               // bulk processing: a header response is pending
  int32_t reset;               // bulk search: the first result is still to come
  ArcXPortResponse bulk_resp;  // bulk processing: the pending header response
};

// The server-side transport state of one connection, owned by the server record (its
// con_info.u.local.net.pri_srvr) from ArcXPORT_ServerInit or ArcXPORT_ServerSpecialInit to
// the matching term.
struct ArcXPortPri {
  void* pri_cb;                // the server record's own pri_cb while a request is processed
  ArcServer* srvr;             // the record being served
  ArcXPortRequest req;         // the request last read
  ArcXPortResponse resp;       // the final response being built
  ArcXPortRequest* in_req;     // where the next request is decoded (normally &req)
  ArcXPortResponse* out_resp;  // what the next send encodes (normally &resp)
  ArcXDR* xdrs;                // the connection's record stream
  uint32_t ack_cnt;            // records counted against the windows of the request
  ArcXPortAck ack_resp;        // a response acknowledgement every ack_resp responses
  ArcXPortAck ack_req;         // a data response every ack_req continuation requests
  ArcXPortServerFunc resp_ack_func;
  ArcXPortServerFunc req_recv_func;
  int32_t req_recv_done;
  ArcXPortServerFunc resp_func;
  void* cb_arg;
  int32_t resp_init;    // no response record is open
  int32_t resp_skip;    // continuation mode of the next send
  int32_t resp_failed;  // a send failed; every later send of the request fails at once
  int32_t active;       // a request is being processed
  ArcXPortRequest active_req;
  ArcXPortResponseFlags resp_flags;
  size_t resp_buf_size;
  char srvr_msg[1025];
  ArcXPortPriRequest u;
};

// The state of a served record (null for any other).
ArcXPortPri* ArcXPORTP_ServerState(const ArcServer* srvr);

// ---- Connection set-up and take-down ---------------------------------------------------
// Results are ArcCS codes: ARCCS_MEMORY when the state or its stream cannot be made,
// ARCCS_DLL when the table cannot be bound, ARCCS_CONVERTER when the code pages do not
// open, else the table's own result. On failure nothing is kept and pri_srvr stays null.

// With `id` 0 opens the listening endpoint of srvr->con_info (the table's srvr_init); with
// `id` not 0 adopts the connected socket `sock` (the connection then owns it) and starts
// the record ids from `id`. The stream converts between the server's code page
// (os_srvr.cp) and the network's (UCS-2).
ArcCS ArcXPORT_ServerInit(ArcServer* srvr, ArcXPortId id, int sock = -1);
// Frees the endpoint's handle (the table's srvr_term), the stream and the state.
ArcCS ArcXPORT_ServerTerm(ArcServer* srvr);
// A connection over the caller's own receive and send functions on `com_pri`, with the
// server's code page on both sides of the stream. Outgoing records carry `id`.
ArcCS ArcXPORT_ServerSpecialInit(ArcServer* srvr, ArcComHandle com_pri, ArcXPortId id,
                                 ArcComRecv com_recv, ArcComSend com_send);
ArcCS ArcXPORT_ServerSpecialTerm(ArcServer* srvr);
// Waits for and accepts the next client on the listening endpoint.
ArcCS ArcXPORT_ServerClientConnect(ArcServer* srvr);
// Hands the accepted client of `srvr` to `thrd_srvr` (its own connection state and stream);
// with `request` not 0 the request already read goes along. The two share nothing but the
// socket afterwards: the new connection gets buffers of its own and opens its own
// compression handles when a compressed record starts. ARCCS_MEMORY when a buffer cannot be
// copied, ARCCS_FAILED while the accepting connection is inside a compressed record
// (nothing is kept either way).
ArcCS ArcXPORT_ServerThreadInit(ArcServer* srvr, ArcServer* thrd_srvr, int32_t request);
ArcCS ArcXPORT_ServerThreadTerm(ArcServer* srvr, int32_t done, int32_t close, int32_t request);
ArcCS ArcXPORT_ServerClientDisconnect(ArcServer* srvr, int32_t done);
ArcCS ArcXPORT_ServerDisconnect(ArcServer* srvr);
ArcCS ArcXPORT_ServerFlags(ArcServer* srvr);
ArcCS ArcXPORT_ServerRequestInit(ArcServer* srvr);
ArcCS ArcXPORT_ServerRequestTerm(ArcServer* srvr);

// ---- Request intake ------------------------------------------------------------------------

// Reads the next request record into active_req while a request is active, else into req,
// decoding into a cleared record. 0, ARCCS_CONVERTER when the text does not convert, else
// ARCCS_CONNECT (a closed connection, a malformed record, a reserved or unknown code).
ArcCS ArcXPORT_ServerRequestGet(ArcServer* srvr);
ArcServer* ArcXPORT_ServerRequestServer(ArcServer* srvr);
ArcXPortFunc ArcXPORT_GetCurrentFunc(ArcServer* srvr);
void ArcXPORT_RequestFree(ArcServer* srvr);
void ArcXPORT_ServerRequestCopy(ArcServer* srvr, ArcServer* pri);
ArcCS ArcXPORT_ServerRequestSend(ArcServer* srvr);
void ArcXPORT_ServerRequestNextId(ArcServer* srvr);

// ---- Responses -----------------------------------------------------------------------------

// Sends *out_resp with the continuation mode resp_skip (below -1 taken as -1): 1 adds it
// to the open record, 0 gives it a record of its own, -1 completes the open record. 0, or
// ARCCS_CONVERTER / ARCCS_CONNECT; after a failure every later send fails at once.
ArcCS ArcXPORT_ServerResponseSend(ArcServer* srvr);
void ArcXPORT_ServerResponseFlags(ArcServer* srvr, ArcXPortResponseFlags flags);
void ArcXPORT_ServerResponseCopy(ArcServer* srvr, ArcXPortResponse* resp);
ArcCS ArcXPORT_ResponseGetRC(ArcServer* srvr);
void ArcXPORT_ResponseFree(ArcServer* srvr);
void ArcXPORT_SetCancelResponse(ArcServer* srvr);

// ---- Private operations of the same role (the dispatcher and the streaming callbacks) ----

// Decodes the next request of the current record into `req` (no skip to a new record).
ArcCS ArcXPORTP_ServerRequestGetCont(ArcXPortPri* pri, ArcXPortRequest* req);
// The same, skipping to the next incoming record first when `new_req` is not 0.
ArcCS ArcXPORTP_ServerRequestGetCont2(ArcXPortPri* pri, ArcXPortRequest* req, int32_t new_req);
ArcCS ArcXPORTP_ServerResponseSend(ArcXPortPri* pri, int32_t skip);
// Sends `resp` with mode `skip` through the serving program's resp_func.
ArcCS ArcXPORTP_ServerResponseSendCont(ArcXPortPri* pri, ArcXPortResponse* resp, int32_t skip);
// Counts one response against the response window; calls resp_ack_func when it is full.
ArcCS ArcXPORTP_SendRespAck(ArcXPortPri* pri);
// Counts one continuation request; non-zero when a data response is due.
int32_t ArcXPORTP_CheckReqAck(ArcXPortPri* pri);
// Once per request: the serving program's req_recv_func.
ArcCS ArcXPORTP_SendBackRespAck(ArcXPortPri* pri);

// ---- Dispatch ------------------------------------------------------------------------------

// Answers the request in req: runs its request-layer function on `srvr` and leaves the
// final response in resp for the serving program to send. `done` becomes 1 when the
// connection is to be closed after the response, 0 after an accepted version request.
// Returns 0, or 2 when the request layer reported ARCCS_CONNECT.
ArcCS ArcXPORT_ServerRequestProcess(ArcServer* srvr, void* cb_arg, int32_t ign_req,
                                    ArcXPortServerFunc resp_ack_func,
                                    ArcXPortServerFunc req_recv_func, ArcXPortServerFunc resp_func,
                                    int32_t* done);

// Whether request `func` may run without a logon.
bool ArcXPORTP_NeedsNoLogon(ArcXPortFunc func);

#endif  // VEK_CS_INCLUDE_ARCXPORT_SERVER_H_
