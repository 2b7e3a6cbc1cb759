// Transport record stream: the byte functions under the XDR stream of a client/server
// connection. Each outgoing record (a request) is cut into blocks of at most 8192 bytes,
// compressed with zlib when allowed, and sent through the connection's communication
// function table; on the way back blocks are read, checked against the current record id,
// expanded when compressed, and their bytes handed to the decoding codec.
//
// One stream per connection, used by one thread at a time (the request driver serialises
// requests on a server record). Every function that returns int returns non-zero for
// success and 0 for failure, as the XDR codecs above it expect.
#ifndef VEK_CS_INCLUDE_ARCXPORT_H_
#define VEK_CS_INCLUDE_ARCXPORT_H_

#include <cstdint>
#include <vector>

#include "arccom.h"
#include "arccomp.h"
#include "arcxdr.h"
#include "vekiconv.h"

// The record id (transaction id) stamped on every block.
using ArcXportXactID = uint32_t;
// The flags word of a compressed block.
using ArcXportFlags = uint32_t;

// Wire form. Every header word is a big-endian 32-bit value.
//   plain block:      record id, length (header included), record bytes
//   compressed block: 0xFFFFFFFF, length (header included), record id, compression type
//                     letter as a number ('O' = 79), flags, compressed bytes
// A record is entirely plain or entirely compressed; the compressed bytes of all its blocks
// form one zlib stream cut at block boundaries.
inline constexpr int32_t ARCXPORT_BLOCK_SIZE = 8192;  // the longest block a sender makes
inline constexpr int32_t ARCXPORT_PLAIN_HEADER = 8;
inline constexpr int32_t ARCXPORT_COMP_HEADER = 20;
// The compressor's output buffer: one compression step may overshoot a block by this much,
// and the overshoot is carried into the next block.
inline constexpr int32_t ARCXPORT_COMP_BUF_SIZE = ARCXPORT_BLOCK_SIZE + 128;
inline constexpr uint32_t ARCXPORT_COMPRESSED_MARK = 0xFFFFFFFFu;
inline constexpr ArcXportFlags ARCXPORT_FLAG_CONTINUED = 0x1;  // not the record's first block
inline constexpr ArcXportFlags ARCXPORT_FLAG_LAST = 0x2;       // the record's last block
// A reader accepts blocks longer than it sends itself, up to this length. A peer's length
// word beyond it (or shorter than its header) fails the read before the raw buffer grows,
// so a hostile or corrupt length cannot make the client allocate gigabytes.
inline constexpr uint32_t ARCXPORT_MAX_BLOCK = 1u << 20;
// The network code page of every transport stream (big-endian UCS-2 on the wire).
inline constexpr ArcIconvCP ARCXPORT_NETWORK_CP = 13488;

// The stream's private state, hung on the XDR stream's resv1: zeroed when allocated, given
// its initial values by ArcXPORTP_XDRCreate. The request codec sets the eight level
// switches; the request driver binds `funcs` and opens `com_pri`. Everything else belongs
// to the functions below.
struct ArcXportXDR {
  ArcXportXDR() = default;
  ArcXportXDR(const ArcXportXDR&) = delete;
  ArcXportXDR& operator=(const ArcXportXDR&) = delete;
  ~ArcXportXDR();  // ends both compression handles

  // ---- Input side
  ArcXportXactID in_id = 0;  // id of the block last read
  // 1: a new block must be read before more bytes can be delivered; -1: the current
  // block's data is being delivered; 0: the block's input is used up, decoded bytes may
  // remain.
  int32_t in_done = 0;
  int32_t in_size = 0;           // decoded bytes ready
  int32_t in_index = 0;          // position of the next ready byte in in_ptr
  int32_t in_is_compressed = 0;  // the current block is compressed
  int32_t in_buf_max = 0;        // size of the expansion buffer
  // The expansion buffer: allocated when a compressed record starts, freed when its
  // compressed stream ends. A continuation block finds it allocated, or fails.
  std::vector<uint8_t> in_buf;
  int32_t in_comp_bytes = 0;  // bytes of the current block read so far (a short read resumes)
  int32_t in_comp_max = 0;    // size of the raw block buffer
  int32_t in_comp_hsize = 0;  // the current block's total length from its header
  int32_t in_comp_size = 0;   // the block's data bytes not yet fed on
  int32_t in_comp_index = 0;  // position of the block's data in the raw buffer
  // The raw block buffer: 8192 bytes at first, enlarged to the longest block seen.
  std::vector<uint8_t> in_comp_buf;
  ArcCompressType in_comp_type = 0;
  ArcCompressHandle in_comp_hndl = nullptr;  // the expander
  const uint8_t* in_ptr = nullptr;  // where delivered bytes come from (expansion or raw buffer)
  ArcXportFlags in_flags = 0;

  // ---- Output side
  ArcXportXactID out_id = 0;  // id of the record being written; incoming blocks must carry it
  int32_t out_size = 0;       // room left in the current block
  int32_t out_index = 0;      // fill position in out_buf, after its 8-byte header
  int32_t out_buf_max = 0;
  std::vector<uint8_t> out_buf;  // the block buffer
  int32_t out_do_compress = 0;   // the record is being compressed
  int32_t out_comp_bytes = 0;    // bytes of the current block already sent
  // Fill position of the compressed block (after its 20-byte header); the compressor's
  // pending output lies beyond it until the compressor reports it. For a plain block being
  // sent, its total length.
  int32_t out_comp_index = 0;
  int32_t out_comp_max = 0;
  // The compressed block buffer: exists only while a compressed record is being written.
  std::vector<uint8_t> out_comp_buf;
  ArcCompressType out_comp_type = 0;
  ArcCompressHandle out_comp_hndl = nullptr;  // the compressor
  const uint8_t* out_ptr = nullptr;           // the buffer of the block being sent
  ArcXportFlags out_flags = 0;
  // Blocks of the record being written that are not sent yet: a record's blocks go out
  // together, in writes of up to 64 KB, and all of them by its end.
  std::vector<uint8_t> out_gather;

  ArcComHandle com_pri = nullptr;  // the connection handle of `funcs`

  // Peer levels of the current request.
  int32_t mod_2114 = 0;
  int32_t mod_2208 = 0;
  int32_t mod_2209 = 0;
  int32_t mod_2210 = 0;
  int32_t mod_2219 = 0;
  int32_t mod_7100 = 0;
  int32_t mod_7110 = 0;
  int32_t mod_7112 = 0;

  int32_t allow_compression = 0;  // outgoing records may be compressed
  ArcComFuncs funcs{};            // the bound communication function table
};

// The transport state of a stream made by ArcXPORTP_XDRAllocate (null for any other).
inline ArcXportXDR* ArcXPORTP_State(ArcXDR* xdrs) {
  return xdrs != nullptr ? static_cast<ArcXportXDR*>(xdrs->resv1) : nullptr;
}

// Returns a new stream with a zeroed transport state on resv1 whose raw input buffer and
// output block buffer (8192 bytes each) are allocated; null when memory runs out (nothing
// is left allocated). The caller frees it with ArcXPORTP_XDRFree.
ArcXDR* ArcXPORTP_XDRAllocate();

// ArcXDR_Create with the client code page `cp` and `network_cp` (ARCXPORT_NETWORK_CP for a
// connection), then installs ArcXPORTP_XDRGetBytes and ArcXPORTP_XDRPutBytes and sets the
// initial state: a new block is to be read, an empty outgoing block, zlib as the
// compression type, ids, flags, level switches and compression allowance 0. The bound
// table `funcs` and `com_pri` are left as they are (zero on a fresh stream), so a table may
// be bound before or after this call. Returns non-zero on success; 0 when the
// converters do not open (pri.hndl_rc tells why) or `xdrs` has no transport state.
int ArcXPORTP_XDRCreate(ArcXDR* xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                        ArcIconvCP network_cp);

// ArcXDR_Destroy: ends the converters. Returns its result.
int ArcXPORTP_XDRDestroy(ArcXDR* xdrs, ArcIconvCP cp);

// Ends both compression handles and frees the buffers, the transport state and the stream
// (null is ignored). The converters must have been ended with ArcXPORTP_XDRDestroy.
void ArcXPORTP_XDRFree(ArcXDR* xdrs);

// Allows (non-zero) or forbids compression of the outgoing records.
void ArcXPORTP_XDRCompression(ArcXDR* xdrs, int compress);

// Starts an outgoing record with id `xact_id` (also the id the responses must carry): an
// empty block, not compressing, nothing sent. Returns ArcXDR_Reset's result (1); 0 for a
// stream without transport state.
int ArcXPORTP_XDRNewRecord(ArcXDR* xdrs, ArcXportXactID xact_id);

// Appends `len` bytes at `addr` to the record; each block that fills is compressed when
// allowed and sent through the table's send. Returns 0 when compressing or sending fails.
int ArcXPORTP_XDRPutBytes(ArcXDR* xdrs, const void* addr, uint32_t len);

// Finishes the record: sends its last block (a plain record sends no empty block; a
// compressed one flushes the compressor and marks its last block). Returns 0 on failure.
int ArcXPORTP_XDREndRecord(ArcXDR* xdrs);

// Reads blocks until one whose id equals the current record id has been read completely,
// dropping blocks of other ids and continuation blocks (the tail of a compressed record read
// before); the decoder then starts at that block. Resets the XDR stream (ArcXDR_Reset).
// Returns 0 when a read fails or a block is malformed.
int ArcXPORTP_XDRSkipRecord(ArcXDR* xdrs);

// Copies exactly `len` record bytes into `addr`, reading and expanding further blocks as
// needed. Returns 0 on a read failure, a malformed block (length shorter than its header or
// above ARCXPORT_MAX_BLOCK, unknown compression type, a continuation without its first
// block), an expander failure, or a block whose id differs from the current record id
// (a continuation block of the compressed record being expanded, whose id an
// acknowledgement has moved on from, is dropped instead).
int ArcXPORTP_XDRGetBytes(ArcXDR* xdrs, void* addr, uint32_t len);

#endif  // VEK_CS_INCLUDE_ARCXPORT_H_
