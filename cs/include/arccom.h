// Communication layer: the table of communication functions through which the transport
// moves its blocks, and the built-in implementation of that table over TCP/IP sockets.
// The built-in functions open and close client connections, move exact byte counts while
// pumping the caller's message handler once a second and honouring a cancel from another
// thread, and serve the listening side that request serving uses. Socket behaviour is tuned
// by VEKSOCK_ environment variables; failures are logged to "veksock.err" in the temporary
// directory (and to a debug log while debugging is on).
#ifndef VEK_CS_INCLUDE_ARCCOM_H_
#define VEK_CS_INCLUDE_ARCCOM_H_

#include <cstdint>

#include "arcos.h"
#include "arcrecs.h"

// The interface level that ArcCOM_Version reports and that the binder requires.
inline constexpr int32_t ARCCOM_VERSION = 6;

// Sizes of the text buffers the server-side functions fill. A peer or host description
// ("<host name> <dotted address>") fits the clnt_id of ArcConnectLocal.
inline constexpr int ARCCOM_CLNT_ID_LEN = 286;  // clnt_id buffers, terminator included
inline constexpr int ARCCOM_HOST_LEN = 257;     // host name of ArcCOM_HostInfo
inline constexpr int ARCCOM_ADDR_LEN = 32;      // dotted address of ArcCOM_HostInfo

// A connection handle of the table's functions; opaque to callers. The built-in table's
// handles are made by ArcCOM_ClientConnect, ArcCOM_ServerInit and ArcCOM_Info.
using ArcComHandle = void*;

// The sixteen entry points, by their role in the table.
using ArcComClntConnect = ArcCS (*)(ArcComHandle* hndl, ArcConnectInfo* info,
                                    ArcMsgHandler msg_hndlr);
using ArcComClntDisconnect = ArcCS (*)(ArcComHandle hndl);
using ArcComSrvrInit = ArcCS (*)(ArcComHandle* hndl, ArcConnectInfo* info);
using ArcComSrvrTerm = ArcCS (*)(ArcComHandle hndl);
using ArcComSrvrConnect = ArcCS (*)(ArcComHandle hndl, char* clnt_id);
using ArcComSrvrDisconnect = ArcCS (*)(ArcComHandle hndl, int32_t how);
using ArcComRecv = int32_t (*)(ArcComHandle hndl, void* buf, int32_t len);
using ArcComSend = int32_t (*)(ArcComHandle hndl, const void* buf, int32_t len);
using ArcComCancel = ArcCS (*)(ArcComHandle hndl);
using ArcComFlags = ArcCS (*)(ArcComHandle hndl, ArcConnectFlags1 flags1, ArcConnectFlags2 flags2,
                              ArcMsgHandler msg_hndlr);
using ArcComInfo = ArcCS (*)(ArcComHandle* hndl, int* sock, char* clnt_id, int32_t exists);
using ArcComVersion = int32_t (*)();
using ArcComInit = int32_t (*)();
using ArcComTerm = int32_t (*)();
using ArcComHostInfo = ArcCS (*)(ArcConnectInfo* info, char* host, char* addr);
using ArcComOptions = ArcCS (*)(ArcComHandle hndl, int32_t on);

// The communication function table (interface level 6), in its fixed order: the loaded
// library's handle (null for the built-in table; set by the binder), then the sixteen
// entry points.
struct ArcComFuncs {
  ArcLLibHandle pri;
  ArcComClntConnect clnt_connect;
  ArcComClntDisconnect clnt_disconnect;
  ArcComSrvrInit srvr_init;
  ArcComSrvrTerm srvr_term;
  ArcComSrvrConnect srvr_connect;
  ArcComSrvrDisconnect srvr_disconnect;
  ArcComRecv recv;
  ArcComSend send;
  ArcComCancel cancel;
  ArcComFlags flags;
  ArcComInfo info;
  ArcComVersion version;
  ArcComInit init;
  ArcComTerm term;
  ArcComHostInfo host_info;
  ArcComOptions options;
};

// ---- The table ---------------------------------------------------------------------------

// Zeroes the whole table `funcs` (the pri word too) and stores the sixteen built-in entry
// points. Returns ARCCS_OKAY. Thread-safe: touches nothing but its argument.
ArcCS ArcCOM_GetFuncs(ArcComFuncs* funcs);

// Each returns ARCCOM_VERSION (6). Init and Term do nothing. Thread-safe.
int32_t ArcCOM_Version();
int32_t ArcCOM_Init();
int32_t ArcCOM_Term();

// ---- Client side ------------------------------------------------------------------------

// Opens a TCP connection to the server that `info` names (type 2 only: u.net.hostname and
// u.net.u.tcpip; a configured port of 0 means the "varnel"/"tcp" service entry, else port
// 1445) and stores a new handle in `*hndl`, which the caller closes with
// ArcCOM_ClientDisconnect; `*hndl` is null on failure. The resolved address, family and
// network-order port are stored back into `info` (in_addr in network order, as in a
// sockaddr_in) and u.net.init is set, so later connections with the same record skip the
// lookups. `msg_hndlr` (may be null) is pumped while the connect and later transfers wait,
// in one-second slices. While the connect waits, `*hndl` already holds the handle, so that
// the handler (on this thread) may end the wait with ArcCOM_Cancel; it is null again when
// the connect fails. Returns ARCCS_OKAY, ARCCS_CONNECT for any socket or lookup failure,
// a cancelled connect or another connection type (nothing is left open or allocated),
// ARCCS_MEMORY. One thread per `info` record.
ArcCS ArcCOM_ClientConnect(ArcComHandle* hndl, ArcConnectInfo* info, ArcMsgHandler msg_hndlr);

// Closes and frees a client handle (null is ignored): half-closes the sending side and waits
// up to about 10 seconds for the peer to close, as the handle's settings say. Returns
// ARCCS_OKAY; failures are logged only.
ArcCS ArcCOM_ClientDisconnect(ArcComHandle hndl);

// ---- Transfers ---------------------------------------------------------------------------

// Send or receive exactly `len` bytes of `buf` over the handle's connected socket, waiting
// in one-second slices: after each idle second the message handler is pumped until it
// returns 0, and a cancel raised meanwhile (ArcCOM_Cancel) ends the transfer. Return the
// number of bytes transferred; fewer than `len` means the transfer failed, the peer closed
// or it was cancelled. One thread per handle.
int32_t ArcCOM_Send(ArcComHandle hndl, const void* buf, int32_t len);
int32_t ArcCOM_Recv(ArcComHandle hndl, void* buf, int32_t len);

// Raises the handle's cancel counter by one (null is ignored); a transfer waiting on the
// handle returns within about a second. Returns ARCCS_OKAY. May be called from another
// thread while a transfer runs on the handle.
ArcCS ArcCOM_Cancel(ArcComHandle hndl);

// Sets the handle's settings on its first call (defaults, then the VEKSOCK_ environment
// variables; later calls keep them), decides the debug log once (`flags1` bit 0x40000 or
// VEKSOCK set switches it on), and installs `msg_hndlr` (null included) in place of the
// previous one. `flags2` is not used. Returns ARCCS_OKAY (ARCCS_FAILED for a null
// handle). One thread per handle.
ArcCS ArcCOM_Flags(ArcComHandle hndl, ArcConnectFlags1 flags1, ArcConnectFlags2 flags2,
                   ArcMsgHandler msg_hndlr);

// Switches TCP_NODELAY on (`on` not 0) or off for the handle's open socket. Returns
// ARCCS_OKAY, also when VEKSOCK_TCP_NODELAY fixed the option or no socket is open;
// ARCCS_FAILED when the option call fails. One thread per handle.
ArcCS ArcCOM_Options(ArcComHandle hndl, int32_t on);

// With `exists` set: stores the connected socket of `*hndl` in `*sock`. Otherwise wraps
// the already connected socket `*sock` in a new handle stored in `*hndl` (settings as for
// any handle, no message handler; the caller frees it with ArcCOM_ServerTerm, which
// leaves the socket open, or closes it with ArcCOM_ServerDisconnect). In both cases, on
// success and with `clnt_id` given, writes the peer description into `clnt_id` (at least
// ARCCOM_CLNT_ID_LEN bytes). Returns ARCCS_OKAY, ARCCS_MEMORY, ARCCS_FAILED for a null
// handle or socket place.
ArcCS ArcCOM_Info(ArcComHandle* hndl, int* sock, char* clnt_id, int32_t exists);

// ---- Server side (request serving) ------------------------------------------------------

// Creates a listening handle in `*hndl` for `info` (settings from info->flags1; type 2 of
// u.local.net only): listens on any local address at u.local.net.u.tcpip.port (host
// order; 0 means the service entry or 1445 as for a client) with the backlog
// VEKSOCK_SOMAXCONN (at most and by default 128). Returns ARCCS_OKAY, or ARCCS_CONNECT
// with `*hndl` null and nothing left open; ARCCS_MEMORY.
ArcCS ArcCOM_ServerInit(ArcComHandle* hndl, ArcConnectInfo* info);

// Frees a server handle (null is ignored) without closing its sockets; close them first
// with ArcCOM_ServerDisconnect. Returns ARCCS_OKAY.
ArcCS ArcCOM_ServerTerm(ArcComHandle hndl);

// Waits without time-out for a client on the listening socket and accepts it as the
// handle's connected socket (transfers then use it); with `clnt_id` given (at least
// ARCCOM_CLNT_ID_LEN bytes) writes the peer description. Returns ARCCS_OKAY or
// ARCCS_CONNECT.
ArcCS ArcCOM_ServerConnect(ArcComHandle hndl, char* clnt_id);

// `how` 0 closes the listening socket; above 0 half-closes and waits for the client's
// close as the settings say, then closes the client socket; -2 forgets the client socket
// without closing it; any other value closes it. Returns ARCCS_OKAY.
ArcCS ArcCOM_ServerDisconnect(ArcComHandle hndl, int32_t how);

// For u.local.net.type 2: `host` (ARCCOM_HOST_LEN bytes) receives this host's official
// name, `addr` (ARCCOM_ADDR_LEN bytes) its first dotted address and u.local.clnt_id
// "<host> <addr>"; when a lookup fails, "localhost" and "127.0.0.1" with ARCCS_FAILED.
// Any other type gives "UNKNOWN COMMUNICATION" in all three and ARCCS_FAILED.
// Thread-safe for distinct arguments.
ArcCS ArcCOM_HostInfo(ArcConnectInfo* info, char* host, char* addr);

#endif  // VEK_CS_INCLUDE_ARCCOM_H_
