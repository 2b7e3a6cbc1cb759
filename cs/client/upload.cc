// Uploads: document add (54, 95, 96), storage store (87) and system-log add with data
// (91). A header record with the caller's parameters, then the caller's data in data
// records of at most 32767 bytes, zlib-compressed on the way when the caller hands plain
// data, and a data record of length 0 that ends the data. Every second data record waits
// for the server's acknowledgement.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arccs.h"
#include "client/client_internal.h"

namespace vek::client {
namespace {

// The caller's chunks, one at a time; a chunk the driver owns is freed when the next one
// is fetched and at the end.
class Source {
 public:
  Source(Call& c) : c_(c) {}
  ~Source() { Drop(); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  void Fetch() {
    Drop();
    char* buf = nullptr;
    size_t len = 0;
    owned_ = c_.args.source(c_.srvr->pri_cb, &buf, &len) == 1;
    buf_ = buf;
    len_ = buf != nullptr ? len : 0;
  }
  char* buf() const { return buf_; }
  size_t len() const { return len_; }

 private:
  void Drop() {
    if (owned_) std::free(buf_);
    owned_ = false;
    buf_ = nullptr;
    len_ = 0;
  }

  Call& c_;
  char* buf_ = nullptr;
  size_t len_ = 0;
  bool owned_ = false;
};

// Where a code keeps its header switch, compression type and data record.
struct Shape {
  int32_t* kind;               // 1 header, 0 data record
  ArcCompressType* comp_type;  // the header's compression of the data
  int32_t* is_func;            // the header says data records follow (null: 87 has none)
};

Shape HeaderShape(Call& c) {
  ArcXPortRequestParms& p = c.req.parms;
  switch (c.func) {
    case XPORT_SM_STORE:
      return {&p.SMStore.obj, &p.SMStore.u.Header.comp_type, nullptr};
    case XPORT_SYSLOG_ADD:
      return {&p.SysLogAdd.msg, &p.SysLogAdd.u.Header.comp_type, &p.SysLogAdd.u.Header.is_func};
    default:
      return {&p.DocAdd.doc, &p.DocAdd.u.Header.comp_type, &p.DocAdd.u.Header.is_func};
  }
}

// A data record of the exchange.
ArcXPortRequest DataRecord(const Call& c, char* buf, uint32_t len) {
  ArcXPortRequest r = ContinuationRecord(c);
  switch (c.func) {
    case XPORT_SM_STORE:
      r.parms.SMStore.obj = 0;
      r.parms.SMStore.u.Data = {len, buf};
      break;
    case XPORT_SYSLOG_ADD:
      r.parms.SysLogAdd.msg = 0;
      r.parms.SysLogAdd.u.Data = {len, buf};
      break;
    default:
      r.parms.DocAdd.doc = 0;
      r.parms.DocAdd.u.Data = {len, buf};
      break;
  }
  return r;
}

class Uploader {
 public:
  explicit Uploader(Call& c) : c_(c) {}

  // Codes one data record into the open transport record; after every req_ack-th record
  // with data the record is ended and the server's acknowledgement read.
  ArcCS Send(char* buf, size_t len) {
    if (ArcCS_IsCancelled(c_.srvr) != 0) {
      // The server still waits for the rest of the data: the connection cannot be reused.
      c_.close = true;
      return ARCCS_CANCEL;
    }
    ArcXPortRequest r = DataRecord(c_, buf, static_cast<uint32_t>(len));
    if (const ArcCS rc = Encode(c_, r); rc != ARCCS_OKAY) return rc;
    if (len == 0 || c_.req.req_ack == 0 || ++sent_ % c_.req.req_ack != 0) return ARCCS_OKAY;
    if (const ArcCS rc = EndRecord(c_); rc != ARCCS_OKAY) return rc;
    if (const ArcCS rc = ReadRequestAck(c_); rc != ARCCS_OKAY) return rc;
    ArcXPORTP_XDRNewRecord(c_.xdrs, c_.x->out_id);
    return ARCCS_OKAY;
  }

  // Stored data passes as it is, in pieces of at most kChunk bytes.
  ArcCS PassThrough(Source& src) {
    while (src.len() > 0) {
      for (size_t off = 0; off < src.len(); off += kChunk) {
        const size_t n = std::min(kChunk, src.len() - off);
        if (const ArcCS rc = Send(src.buf() + off, n); rc != ARCCS_OKAY) return rc;
      }
      src.Fetch();
    }
    return ARCCS_OKAY;
  }

  // Plain data goes through the zlib compressor; each full output buffer is one record.
  ArcCS Compress(Source& src, ArcCompressHandle hndl) {
    std::vector<uint8_t> out(kChunk);
    for (;;) {
      const bool end = src.len() == 0;
      size_t produced = 0;
      const ArcCompRC rc = ArcCOMP_CompressData(hndl, reinterpret_cast<const uint8_t*>(src.buf()),
                                                src.len(), out.data(), out.size(), &produced);
      switch (rc) {
        case ARC_COMP_RC_OUTPUT_FULL:
          if (produced > 0) {
            if (const ArcCS s = Send(reinterpret_cast<char*>(out.data()), produced);
                s != ARCCS_OKAY)
              return s;
          }
          break;
        case ARC_COMP_RC_NEED_INPUT:
          if (end) return ARCCS_FAILED;  // the compressor would wait for ever
          src.Fetch();
          break;
        case ARC_COMP_RC_FINISHED:
          return ARCCS_OKAY;
        default:
          return ArcCS_ConvertCompRC(rc);
      }
    }
  }

 private:
  Call& c_;
  uint32_t sent_ = 0;  // data records with data, counted against the request window
};

// The final response: 95 and 96 return the stored document's handle, 87 the stored size.
ArcCS Final(Call& c) {
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  if (const ArcCS rc = ReadAnswer(c, resp); rc != ARCCS_OKAY) return rc;
  if (c.func == XPORT_DOC_ADD1 || c.func == XPORT_DOC_ADD2) {
    if (ArcDocHandle* h = c.req.parms.DocAdd.u.Header.handle; h != nullptr) {
      // The handle's extra information is its own allocation: the new one replaces it.
      std::free(h->extra_info);
      *h = resp.parms.DocAdd.hndl;
      resp.parms.DocAdd.hndl.extra_info = nullptr;
    }
  } else if (c.func == XPORT_SM_STORE && c.args.count != nullptr) {
    *c.args.count = resp.parms.SMStore.bytes_stored;
  }
  ReleaseResponse(c, resp);
  return ARCCS_OKAY;
}

}  // namespace

ArcCS RunUpload(Call& c) {
  const Shape shape = HeaderShape(c);
  *shape.kind = 1;
  if (shape.is_func != nullptr) *shape.is_func = c.args.source != nullptr ? 1 : 0;

  Source src(c);
  ArcCompressHandle hndl = nullptr;
  bool compress = false;
  if (c.args.source != nullptr) {
    // Plain data ('N') is compressed here with zlib, unless its first chunk is too small
    // to gain from it; data of any other type is already in its final form.
    compress = *shape.comp_type == 'N';
    src.Fetch();
    if (compress && ArcCOMP_DoICompressWithSize('O', src.len()) == 0) compress = false;
    *shape.comp_type = compress ? 'O' : *shape.comp_type;
    if (compress) {
      const ArcCompRC crc = ArcCOMP_CompressInit('N', 'O', 0, 0, nullptr, &hndl);
      if (crc != ARC_COMP_RC_OKAY) return ArcCS_ConvertCompRC(crc);
    }
  }

  ArcXPORTP_XDRNewRecord(c.xdrs, c.x->out_id);
  ArcCS rc = Encode(c, c.req);
  if (rc == ARCCS_OKAY && c.args.source != nullptr) {
    Uploader up(c);
    rc = compress ? up.Compress(src, hndl) : up.PassThrough(src);
    if (rc == ARCCS_OKAY) rc = up.Send(nullptr, 0);
  }
  if (compress) {
    const ArcCompRC term = ArcCOMP_CompressTerm(hndl);
    if (rc == ARCCS_OKAY && term != ARC_COMP_RC_OKAY) rc = ArcCS_ConvertCompRC(term);
  }
  if (rc == ARCCS_OKAY) rc = EndRecord(c);
  if (rc != ARCCS_OKAY) {
    // A request cut off in the middle of its records leaves the server waiting for more.
    c.close = true;
    return rc;
  }
  return Final(c);
}

}  // namespace vek::client
