// Hooks of an operating-system security handshake, the road a unified logon would take.
// This platform offers no such handshake: ArcSECURITY_Init always reports the service as
// not available, and the server side never accepts a peer.
#ifndef VEK_INC_ARCSECURITY_H_
#define VEK_INC_ARCSECURITY_H_

#include <cstdint>

// Opaque handle of one handshake.
struct ArcSecurityOSHandlePri;
using ArcSecurityHandle = ArcSecurityOSHandlePri*;

// Stores null in *hndl_ptr and returns 1: no operating-system security here.
// Thread-safe.
int ArcSECURITY_Init(ArcSecurityHandle* hndl_ptr);

// Frees the handle (null is fine).
void ArcSECURITY_Term(ArcSecurityHandle hndl);

// Client side of the exchange. First call on a handle: points *outbuf at the handle's
// 256-byte token (owned by the handle, valid until ArcSECURITY_Term), sets *outbuf_size to
// 256, marks the handle done and leaves *done alone. Later calls: *done = 1 and no output.
// Returns 0; 1 for a null or foreign handle (then *done = 1, no output). `inbuf` is not
// read. One handle is used by one thread at a time.
int ArcSECURITY_Client(ArcSecurityHandle hndl, const char* inbuf, int32_t inbuf_size, char** outbuf,
                       int32_t* outbuf_size, int* done);

// Server side of the exchange. Sets *done to 1, clears *outbuf and *outbuf_size and
// returns 1: without an operating-system service to vouch for the client's token, no peer
// is ever accepted. Thread-safe.
int ArcSECURITY_Server(ArcSecurityHandle hndl, const char* inbuf, int32_t inbuf_size, char** outbuf,
                       int32_t* outbuf_size, int* done);

#endif  // VEK_INC_ARCSECURITY_H_
