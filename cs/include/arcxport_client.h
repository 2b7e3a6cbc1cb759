// Client request driver: runs one request of the server request layer against a network
// archive server. It opens the server record's connection when needed (binding the
// communication function table), codes the request record onto the transport stream,
// reads the response records and hands their results to the caller (into the caller's
// records, as returned pointers, or element by element to callbacks), keeps the
// acknowledgement windows, performs the cancel exchange and closes the connection when a
// close condition holds. Long exchanges stream data in either direction: uploads,
// downloads through the compression pipeline, document queries row by row, bulk
// operations and the unified logon.
//
// One request runs per server record at a time: a second one on a busy record fails at
// once with ARCCS_IN_PROGRESS. ArcXPORT_ClientCancel is the one call meant for another
// thread while a request runs.
#ifndef VEK_CS_INCLUDE_ARCXPORT_CLIENT_H_
#define VEK_CS_INCLUDE_ARCXPORT_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "arccom.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcreq.h"
#include "arcxport.h"

// ---- Caller functions ----------------------------------------------------------------------
// Every caller function receives the server record's pri_cb first.

// A data sink (downloads): receives one chunk of `len` bytes. Returns 0 when it takes the
// buffer over (it frees it later with free()), non-zero when the driver keeps it (to reuse
// or free). A download of a document, resource or file that brought no data at all ends
// with one call with a null buffer and length 0.
using ArcDataRetrieveFunc = int (*)(void* pri, char* buf, size_t len);

// A data source (uploads): sets *buf and *len to the next chunk of the caller's data; a
// length of 0 ends the data. Returns 1 when the driver is to free the buffer (with free())
// after use; any other value leaves it the caller's, and it must stay valid until the
// source's next call or the end of the request.
using ArcDataStoreFunc = int (*)(void* pri, char** buf, size_t* len);

// A document-query row: 0 keeps the row (the caller frees it with ArcCS_DocFree), non-zero
// lets the driver free it.
using ArcDocQueryFunc = int (*)(void* pri, ArcDoc* doc);

// One element of a list result (a user, group, folder, application group...; the record
// type is the one the request code returns). 0 keeps the element (the caller frees it with
// the record's Free request), non-zero lets the driver free it.
using ArcXPortListFunc = std::function<int(void* pri, void* element)>;

// One id of a printer permission query (request 115). The result is not looked at.
using ArcXPortIdFunc = std::function<int(void* pri, ArcId id)>;

// Handle source of a bulk operation: fills in the next document to process (*appl_grp: its
// application group, null for the same group as the previous document; *appl: its
// application, for bulk print and search; *id: the caller's document id, for bulk
// processing and search), or leaves *doc null at the end. The driver sends the records and
// never frees them. A non-zero return cancels the operation (ARCCS_CANCEL).
using ArcXPortHandleSource = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl,
                                     ArcDoc** doc, int32_t* id);

// Bulk processing: one document of the coming data starts, at `off` with `len` bytes (0: to
// the end of the stream), with its annotation flag and the caller's id. The result is not
// looked at.
using ArcXPortBulkResultFunc = int (*)(void* pri, uint32_t off, uint32_t len, ArcAnnType ann_type,
                                       int32_t id);

// Bulk text search: the document `id` was searched; `found` is non-zero. The result is not
// looked at.
using ArcXPortFoundFunc = int (*)(void* pri, int32_t id, int32_t found);

// Unified logon: turns the server's token (`in_buf`, `in_size` bytes) into the answer to
// send (*out_buf, *out_size; the buffer stays the function's and must stay valid until its
// next call or the end of the request). `done` may be set when the function has nothing
// more to say; the server decides when the exchange ends. Non-zero means failure.
using ArcXPortExchangeFunc = int (*)(ArcServer* srvr, const char* in_buf, uint32_t in_size,
                                     char** out_buf, uint32_t* out_size, int32_t* done);

// ---- Request arguments ---------------------------------------------------------------------

// What one request sends and where its results go. `parms` is the member of the request
// union for the request code (the records it points to stay the caller's; the driver only
// codes them); the other members are the result places and caller functions the code uses,
// left null or 0 otherwise:
//   3    user (filled), migr_srvrs (the migration-server list; the caller frees it); the
//        server record's msg_info, sec_id, system, os_srvr, support, srvr_id are replaced
//   6, 8 passwd_rc (always stored); the returned user is copied over parms' user on 0
//   10, 12 the returned group is copied over parms' group; 11, 14, 15 the returned id list
//        replaces the ids of the server record's sec_id
//   add and update requests: the new id and the update stamps go into parms' record
//   lists (9, 13, 19, 24, 31, 36, 44, 52, 65, 73, 74, 78, 82, 120, 121, 125, 129, 133, 138,
//        142, 146, 148, 149, 152): cb per element; 19, 121, 73 set each element's migr_srvr
//        to `migr_srvr`; 121 stores into remaining_folders whether the last response
//        carried the remaining-folders byte
//   69   cb per annotation; without cb the annotation indicator goes into the annot of
//        parms' doc_hndl (the request then asks only whether annotations exist)
//   115  id_cb per id
//   20, 32, 37, 45, 53, 61, 64, 84, 135, 150: *result receives the returned record or
//        string (the caller owns it; read it back with static_cast)
//   58, 151, 110: *count receives the row count or length (58 and 151 set it to 0 first);
//   66, 85, 116, 147: *id receives the id
//   57, 103: the returned segment and load are copied into parms' seg and load, the row
//        count into *count (parms' rows is what is sent)
//   67   the annotation's time_stamp, table_name and doc_exp_date come back into parms' ann
//   86   load_id (at least 12 bytes) receives the load id
//   87   *count receives the stored byte count
//   102  *location and *info (the caller frees the text)
//   109  the server record's support
//   uploads (54, 87, 91, 95, 96): source (null: the header is the whole request); 95 and
//        96 copy the stored document's handle over parms' handle
//   downloads (60, 62, 88, 101, 111): sink
//   document queries (59, 100, 112): rows, with `extra` caller bytes in every row
//   bulk processing (92, 97): handle_source, bulk_result, sink; bulk print (93):
//        handle_source; bulk search (104): handle_source, found
//   108  exchange; unified_userid (at least 129 bytes) receives the user id the server
//        assigns; parms' Info carries the user id offered
struct ArcXPortClientArgs {
  // Every byte of the union cleared, not only its first member: the codec reads whichever
  // member the request code names.
  ArcXPortClientArgs() { std::memset(&parms, 0, sizeof parms); }

  ArcXPortRequestParms parms;

  ArcXPortListFunc cb;
  ArcXPortIdFunc id_cb;
  void** result = nullptr;
  ArcUser* user = nullptr;
  char** migr_srvrs = nullptr;
  ArcPasswdRC* passwd_rc = nullptr;
  ArcMigrServer* migr_srvr = nullptr;
  uint32_t* remaining_folders = nullptr;
  int32_t* id = nullptr;
  uint32_t* count = nullptr;
  char* load_id = nullptr;
  ArcDocLocation* location = nullptr;
  char** info = nullptr;

  ArcDataStoreFunc source = nullptr;
  ArcDataRetrieveFunc sink = nullptr;
  ArcDocQueryFunc rows = nullptr;
  uint32_t extra = 0;
  ArcXPortHandleSource handle_source = nullptr;
  ArcXPortBulkResultFunc bulk_result = nullptr;
  ArcXPortFoundFunc found = nullptr;
  ArcXPortExchangeFunc exchange = nullptr;
  char* unified_userid = nullptr;
};

// ---- The driver ----------------------------------------------------------------------------

// Runs request `func` on `srvr` (a network server record) with `args`: opens the record's
// connection when none is open, sends the request, reads its responses and delivers the
// results as ArcXPortClientArgs says, and closes the connection when the configuration
// (flags1 0x1), the server, a cancel, a broken read or a failed logon asks for it. The
// server record's srvr_msg receives the server's message text.
// Returns the server's code or ARCCS_IN_PROGRESS (the record already runs a request;
// nothing changed), ARCCS_MEMORY, ARCCS_CONVERTER, ARCCS_DLL, ARCCS_CONNECT, ARCCS_CANCEL,
// ARCCS_FAILED (an acknowledgement that is none; request codes 1 and 2, which are not
// meant for this function; results of a response of another function), ARCCS_LOGIC_ERROR
// (no record, a local record, a reserved or unknown code; nothing is touched), or the
// code of a row allocation.
// Thread-safe across distinct records; on one record the second caller gets
// ARCCS_IN_PROGRESS.
ArcCS ArcXPORT_ClientRequest(ArcServer* srvr, ArcXPortFunc func, ArcXPortClientArgs& args);

// The longest wait of the cancel exchange for the server's answer, in seconds. A further
// cancel ends the wait at the next idle second; either way the connection is closed
// without waiting for a silent server's close.
inline constexpr int ARCXPORT_CANCEL_ANSWER_WAIT = 4;

// Cancels the request running on `srvr`'s connection: makes its blocked send or receive
// return. The request itself then sees the cancel bit (flags1 0x4, which the caller sets
// first), runs the cancel exchange with the server and returns ARCCS_CANCEL. Nothing
// happens when no connection is open. May be called from any thread while a request runs;
// a call while the request waits for the cancel's answer ends that wait.
void ArcXPORT_ClientCancel(ArcServer* srvr);

// Binds a communication table for `info` into `funcs`: the library named by the network
// part's dll_name (u.local.net for a local record, u.net otherwise; an empty or null name
// is the built-in TCP layer), its "ArcCOM_GetFuncs", then every entry still empty by its
// name. `server` is carried for request serving and does not change the binding. Returns
// ARCCS_OKAY with the library handle in funcs->pri, or ARCCS_DLL (a library that does not
// load, lacks "ArcCOM_GetFuncs" or an entry, or reports another interface level than 6;
// nothing stays loaded). Unbind with ArcXPORTP_TermFunc. Thread-safe for distinct tables.
ArcCS ArcXPORTP_InitFunc(ArcConnectInfo* info, ArcComFuncs* funcs, int32_t server);

// Unloads the table's library (if any) and clears the table. Null is allowed.
void ArcXPORTP_TermFunc(ArcComFuncs* funcs);

// Binds a table for `con_info`, calls its host_info(con_info, name, name_addr) and returns
// that result after unbinding; a binding failure is returned as it is.
ArcCS ArcXPORT_HostInfo(ArcConnectInfo* con_info, char* name, char* name_addr);

// For a record of request serving (flags1 0x8) the serving side reports the current
// record id, the socket and the client's name; for every other record (all of them in a
// client) returns ARCCS_OKAY and sets nothing.
ArcCS ArcXPORT_ServerClientInfo(ArcServer* srvr, uint32_t* id, int* fd, char* clnt_id);

// The client's response buffer size of the request being served when `func` is one of
// request serving's data-sending functions; 0 for any other function (always, in a client).
size_t ArcXPORT_ServerResponseBufferSize(void* pri, ArcDataRetrieveFunc func);

#endif  // VEK_CS_INCLUDE_ARCXPORT_CLIENT_H_
