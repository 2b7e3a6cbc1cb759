// Downloads: document get (60, 101), resource get (62), file get (111) and storage
// retrieve (88). One request record; the server answers with data responses, each
// carrying a piece, and ends with a response without data. Every second response is
// acknowledged.
#include "client/client_internal.h"

namespace vek::client {
namespace {

// The data piece of a download response, by code.
struct Piece {
  char** buf;
  uint32_t size;
  ArcCompressType comp_type;
};

Piece PieceOf(const Call& c, ArcXPortResponse& resp) {
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_RES_GET:
      return {&r.ResGet.buf, r.ResGet.size, r.ResGet.comp_type};
    case XPORT_FILE_GET:
      return {&r.FileGet.buf, r.FileGet.size, r.FileGet.comp_type};
    case XPORT_SM_RETRIEVE:
      return {&r.SMRetrieve.buf, r.SMRetrieve.buf_len, 'D'};
    default:
      return {&r.DocGet.buf, r.DocGet.size, r.DocGet.comp_type};
  }
}

}  // namespace

ArcCS RunDownload(Call& c) {
  if (const ArcCS rc = SendRecord(c, c.req); rc != ARCCS_OKAY) return rc;
  // A stored object arrives as it is stored; the others in the transfer compression their
  // first data response names.
  const bool as_stored = c.func == XPORT_SM_RETRIEVE;
  Expander expander(c, c.args.sink);
  bool got_data = false;
  for (;;) {
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    if (const ArcCS rc = ReadAnswer(c, resp); rc != ARCCS_OKAY) return rc;
    ArcCS code = ARCCS_OKAY;
    const Piece piece = PieceOf(c, resp);
    if (piece.size > 0 && *piece.buf != nullptr) {
      got_data = true;
      if (!expander.started()) code = expander.Start(as_stored ? 'D' : piece.comp_type);
      if (code == ARCCS_OKAY) code = expander.Feed(*piece.buf, piece.size);
      ReleaseResponse(c, resp);
      if (code != ARCCS_OKAY) return code;
      if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
      continue;
    }

    // The response without data ends the download.
    code = expander.Finish();
    if (code == ARCCS_OKAY && (c.func == XPORT_DOC_GET || c.func == XPORT_DOC_GET1)) {
      if (ArcDoc* doc = c.req.parms.DocGet.doc; doc != nullptr) {
        if (doc->handle != nullptr) doc->handle->annot = resp.parms.DocGet.ann_type;
        if (c.func == XPORT_DOC_GET1) doc->location = resp.parms.DocGet.location;
      }
    }
    ReleaseResponse(c, resp);
    if (code == ARCCS_OKAY && !got_data && !as_stored && c.args.sink != nullptr) {
      c.args.sink(c.srvr->pri_cb, nullptr, 0);
    }
    return code;
  }
}

}  // namespace vek::client
