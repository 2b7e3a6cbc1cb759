// Saved print options (fax cover settings) of a session, sorted by name, and the option text
// of a print request.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arccs_docs.h"
#include "arcparms.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// Size in bytes of an option text, terminator included, for saved options and print requests
// alike.
constexpr size_t kOptionTextSize = 2000;

// Applied both when a record is read and when one is written, so a type other than 'F' or 'P'
// becomes 0 in either direction.
CsvPrinterType OptType(ArcPrinterType t) { return t == 'F' || t == 'P' ? t : 0; }

// The eight fax texts of `opt` from an option text, each cut to its field.
void FaxTextsFrom(const char* buf, CsvPrtOpt* opt) {
  struct Key {
    char* (*get)(const char*);
    char* dst;
    size_t width;
  };
  // Each row ties a getter to its destination and the full size of that field, so a new fax text
  // needs just one more row.
  const Key keys[] = {
      {ParmsGetPrtOptionsRecipientAttn, opt->FaxReceiverName, sizeof opt->FaxReceiverName},
      {ParmsGetPrtOptionsRecipientCompany, opt->FaxReceiverCompany, sizeof opt->FaxReceiverCompany},
      {ParmsGetPrtOptionsRecipientFax, opt->FaxReceiverFaxNumber, sizeof opt->FaxReceiverFaxNumber},
      {ParmsGetPrtOptionsSenderFrom, opt->FaxSenderName, sizeof opt->FaxSenderName},
      {ParmsGetPrtOptionsSenderCompany, opt->FaxSenderCompany, sizeof opt->FaxSenderCompany},
      {ParmsGetPrtOptionsSenderTelephone, opt->FaxSenderTelNumber, sizeof opt->FaxSenderTelNumber},
      {ParmsGetPrtOptionsSenderFax, opt->FaxSenderFaxNumber, sizeof opt->FaxSenderFaxNumber},
      {ParmsGetPrtOptionsSenderCoverpage, opt->FaxSenderCoverPage, sizeof opt->FaxSenderCoverPage},
  };
  for (const Key& k : keys) {
    // Cleared before the buffer is checked, so a record without option text leaves empty strings
    // and not the texts of a previous record.
    k.dst[0] = '\0';
    if (buf == nullptr) continue;
    char* v = k.get(buf);
    CopyField(k.dst, k.width, v);
    // The getter's string belongs to this function once returned; free accepts null.
    std::free(v);
  }
}

// Expects a new entry whose pName is set and whose links are null: appending never writes
// e->pNext.
void Link(_CommonServerInternalServer* pS, _CommonServerInternalPrtOpt* e) {
  // Sorted by name without regard to case; equal names keep their order of arrival.
  _CommonServerInternalPrtOpt* at = nullptr;
  // Looking at the last entry first makes input that is already sorted cost one comparison. It
  // also bounds the scan below: the last name is known to be greater, so the loop stops there at
  // the latest and never reaches null. Adding "beta" to "alpha", "delta" passes "alpha" and stops
  // at "delta".
  if (pS->pPrtOptLast != nullptr &&
      ArcOS_stricmp(pS->pPrtOptLast->UserPrtOpt.pName, e->UserPrtOpt.pName) > 0) {
    at = pS->pPrtOptFirst;
    while (ArcOS_stricmp(at->UserPrtOpt.pName, e->UserPrtOpt.pName) <= 0) at = at->pNext;
  }
  // No successor means append, which also covers the empty list.
  if (at == nullptr) {
    e->pPrev = pS->pPrtOptLast;
    if (pS->pPrtOptLast != nullptr) {
      pS->pPrtOptLast->pNext = e;
    } else {
      pS->pPrtOptFirst = e;
    }
    pS->pPrtOptLast = e;
  } else {
    // The entry takes over at->pPrev before that link is overwritten below; the other order would
    // lose the predecessor.
    e->pNext = at;
    e->pPrev = at->pPrev;
    if (at->pPrev != nullptr) {
      at->pPrev->pNext = e;
    } else {
      pS->pPrtOptFirst = e;
    }
    at->pPrev = e;
  }
  ++pS->NumPrtOpts;
}

// Makes rec the record behind the entry and refreshes the public view of it. The name is not
// copied but points into rec, so rec has to live as long as the entry uses it. A record replaced
// by this call is not freed here.
void Adopt(_CommonServerInternalPrtOpt* e, ArcPrinterOptions* rec) {
  e->pArcPrtOptions = rec;
  e->UserPrtOpt.pName = rec->name;
  e->UserPrtOpt.Type = OptType(rec->type);
  // An id of 0 marks a public option; CsvSavePrtOpt writes the same convention.
  e->UserPrtOpt.Public = rec->id == 0 ? 1 : 0;
  FaxTextsFrom(rec->buf, &e->UserPrtOpt);
}

// The entry owns rec only on success. On null, rec is untouched and remains with the caller.
_CommonServerInternalPrtOpt* AddEntry(_CommonServerInternalServer* pS, ArcPrinterOptions* rec) {
  auto* e = new (std::nothrow) _CommonServerInternalPrtOpt();
  if (e == nullptr) return nullptr;
  // Lets the internal entry be found again from the public structure that callers hold.
  e->UserPrtOpt.Reserved = e;
  e->pServer = pS;
  // Must come before Link, which sorts by the name that Adopt sets.
  Adopt(e, rec);
  Link(pS, e);
  return e;
}

// `pri` has to be the session itself, as it is cast without a check. The result is 0 when the
// record was taken into the list and 1 when no entry could be allocated.
int PrtOptCallback(void* pri, ArcPrinterOptions* rec) {
  return AddEntry(static_cast<_CommonServerInternalServer*>(pri), rec) != nullptr ? 0 : 1;
}

// Only takes the entry out of the list and the count. Its own links keep their old values, and
// freeing the entry and its record is left to the caller.
void Unlink(_CommonServerInternalServer* pS, _CommonServerInternalPrtOpt* e) {
  if (e->pPrev != nullptr) {
    e->pPrev->pNext = e->pNext;
  } else {
    pS->pPrtOptFirst = e->pNext;
  }
  if (e->pNext != nullptr) {
    e->pNext->pPrev = e->pPrev;
  } else {
    pS->pPrtOptLast = e->pPrev;
  }
  --pS->NumPrtOpts;
}

// The option text of a saved option's eight fax texts; false when it does not fit.
bool FaxOptionText(const CsvPrtOpt* opt, char* buf, size_t size) {
  // The setters work on one shared buffer that starts empty. The chain stops at the first failure,
  // so after false the buffer may hold part of the texts and must not be used.
  buf[0] = '\0';
  return ParmsSetPrtOptionsRecipientAttn(buf, size, opt->FaxReceiverName) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsRecipientCompany(buf, size, opt->FaxReceiverCompany) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsRecipientFax(buf, size, opt->FaxReceiverFaxNumber) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsSenderFrom(buf, size, opt->FaxSenderName) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsSenderCompany(buf, size, opt->FaxSenderCompany) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsSenderTelephone(buf, size, opt->FaxSenderTelNumber) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsSenderFax(buf, size, opt->FaxSenderFaxNumber) == PARMS_RC_OKAY &&
         ParmsSetPrtOptionsSenderCoverpage(buf, size, opt->FaxSenderCoverPage) == PARMS_RC_OKAY;
}

// Splits a receiver text into at most six banner lines (a carriage return before a line
// feed dropped) written with `set`; false when a line cannot be written.
bool BannerLines(const char* text, char* buf, size_t size,
                 ParmsRC (*set)(char*, size_t, int, const char*)) {
  int line = 0;
  const char* p = text;
  while (line < 6) {
    const char* lf = std::strchr(p, '\n');
    if (lf == nullptr) {
      // The rest behind the last line feed is written only if it is not empty, so a trailing line
      // feed adds no blank line. A blank line in the middle is written and uses up a number.
      if (*p != '\0' && set(buf, size, line, p) != PARMS_RC_OKAY) return false;
      break;
    }
    size_t n = static_cast<size_t>(lf - p);
    // The length check keeps a text that starts with a line feed from reading the byte before it.
    if (n > 0 && p[n - 1] == '\r') --n;
    // The setter needs a terminated string, but the line ends inside the caller's text, hence the
    // temporary copy.
    if (set(buf, size, line, std::string(p, n).c_str()) != PARMS_RC_OKAY) return false;
    ++line;
    p = lf + 1;
  }
  return true;
}

// A value cut to the width of its fax field.
std::string Cut(const char* v, size_t chars) { return std::string(v, strnlen(v, chars)); }

}  // namespace

namespace vek::com {

// Frees all entries together with their records. Pointers from the CsvGet...PrtOpt functions, and
// the names in them, are invalid afterwards.
void DestroyPrtOpts(_CommonServerInternalServer* pS) {
  while (pS->pPrtOptFirst != nullptr) {
    _CommonServerInternalPrtOpt* e = pS->pPrtOptFirst;
    Unlink(pS, e);
    ArcCS_PrinterOptionsFree(e->pArcPrtOptions);
    delete e;
  }
  pS->NumPrtOpts = 0;
  // With the flag cleared, the next CsvRetrievePrtOpts asks the server again.
  pS->PrtOptsRetrieved = 0;
}

// Fills text with a complete option text for the request. r.fax must already be set, since it
// decides how the receiver is written. Null members are left out; after false the contents are
// incomplete.
bool BuildPrintOptionText(const PrintRequest& r, std::vector<char>* text) {
  text->assign(kOptionTextSize, '\0');
  char* buf = text->data();
  const size_t size = text->size();
  auto ok = [](ParmsRC rc) { return rc == PARMS_RC_OKAY; };
  if (!ok(ParmsSetPrtOptionsCopies(buf, size, r.copies))) return false;
  if (r.receiver_name != nullptr) {
    // For a fax the name is one value of at most 50 characters; otherwise it becomes up to six
    // banner lines. The company below follows the same split with its own setters.
    if (r.fax) {
      if (!ok(ParmsSetPrtOptionsRecipientAttn(buf, size, Cut(r.receiver_name, 50).c_str())))
        return false;
    } else if (!BannerLines(r.receiver_name, buf, size, ParmsSetPrtOptionsFrom)) {
      return false;
    }
  }
  if (r.receiver_company != nullptr) {
    if (r.fax) {
      if (!ok(ParmsSetPrtOptionsRecipientCompany(buf, size, Cut(r.receiver_company, 50).c_str())))
        return false;
    } else if (!BannerLines(r.receiver_company, buf, size, ParmsSetPrtOptionsTo)) {
      return false;
    }
  }
  struct Value {
    const char* v;
    size_t chars;
    ParmsRC (*set)(char*, size_t, const char*);
  };
  // Limits are in characters without the terminator, so 50, 32 and 8 match the 51, 33 and 9 byte
  // buffers in GetFaxInfo. The subject has no narrower limit than the text buffer itself.
  const Value values[] = {
      {r.receiver_fax, 32, ParmsSetPrtOptionsRecipientFax},
      {r.sender_name, 50, ParmsSetPrtOptionsSenderFrom},
      {r.sender_company, 50, ParmsSetPrtOptionsSenderCompany},
      {r.sender_tel, 32, ParmsSetPrtOptionsSenderTelephone},
      {r.sender_fax, 32, ParmsSetPrtOptionsSenderFax},
      {r.cover_page, 8, ParmsSetPrtOptionsSenderCoverpage},
      {r.subject, kOptionTextSize, ParmsSetPrtOptionsSenderSubject},
  };
  for (const Value& v : values) {
    if (v.v != nullptr && !ok(v.set(buf, size, Cut(v.v, v.chars).c_str()))) return false;
  }
  // Page ranges are numbered from 1, unlike the banner lines, and keep the order of the caller's
  // list.
  int n = 1;
  for (const CsvPageRange* p = r.pages; p != nullptr; p = p->pNext, ++n) {
    if (!ok(ParmsSetPrtOptionsPageRange(buf, size, p->FromPage, p->ToPage, n))) return false;
  }
  return true;
}

}  // namespace vek::com

// Loads the list once per session. When it is already loaded, the preset result is returned
// without asking the server.
CsvRtn CsvRetrievePrtOpts(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pS->PrtOptsRetrieved) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_PrinterOptionsQuery(&pS->Server, PrtOptCallback),
                            ACTIVITY_PRINTER_QUERY);
  if (rtn.RC == CSV_RC_OKAY) pS->PrtOptsRetrieved = 1;
  return rtn;
}

// Stores the option on the server and then brings the session list in line with it. Whether this
// is an update or an addition is decided from the session list alone. pHitOrDoc may be null;
// HitOrDocIsHit says which handle type it is cast to, so the two must agree.
CsvRtn CsvSavePrtOpt(CsvServer* pCsvServer, CsvPrtOpt* pCsvPrtOpt, void* pHitOrDoc,
                     CsvBool HitOrDocIsHit) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  if (pCsvPrtOpt == nullptr || pCsvPrtOpt->pName == nullptr || pCsvPrtOpt->pName[0] == '\0') {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_PRTOPT;
    return rtn;
  }
  ArcId owner = pS->User.uid;
  if (pHitOrDoc != nullptr) {
    const ArcApplGroup* ag = nullptr;
    if (HitOrDocIsHit) {
      if (auto* h = Priv(static_cast<CsvHit*>(pHitOrDoc)); h != nullptr) ag = h->pApplGroup;
    } else if (auto* d = Priv(static_cast<CsvDoc*>(pHitOrDoc)); d != nullptr) {
      ag = d->pApplGroup;
    }
    // A private option belongs to the session user unless the application group of the hit or
    // document has a migr_srvr, in which case the user id found there is used.
    if (ag != nullptr && ag->migr_srvr != nullptr) owner = ag->migr_srvr->srvr.user.uid;
  }
  const bool is_public = pCsvPrtOpt->Public != 0;
  auto* rec = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
  char* buf = static_cast<char*>(std::calloc(1, kOptionTextSize));
  if (rec == nullptr || buf == nullptr) {
    std::free(rec);
    std::free(buf);
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  // For a public option the owner worked out above is ignored.
  rec->id = is_public ? 0 : owner;
  CopyField(rec->name, pCsvPrtOpt->pName);
  rec->type = OptType(pCsvPrtOpt->Type);
  // From here on the buffer belongs to the record, so the error paths below release only rec.
  rec->buf = buf;
  // Fails before the server is called, so an option whose texts do not fit changes nothing.
  if (!FaxOptionText(pCsvPrtOpt, buf, kOptionTextSize)) {
    ArcCS_PrinterOptionsFree(rec);
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_PRTOPT;
    return rtn;
  }
  _CommonServerInternalPrtOpt* found = nullptr;
  for (auto* e = pS->pPrtOptFirst; e != nullptr; e = e->pNext) {
    // Case matters here although the sort order ignores it: "Fax" and "fax" are two options. A
    // public and a private option may also share a name. The comparison uses the name as copied
    // into the record.
    if (std::strcmp(e->UserPrtOpt.pName, rec->name) == 0 &&
        (e->UserPrtOpt.Public != 0) == is_public) {
      found = e;
      break;
    }
  }
  const ArcCS rc = found != nullptr ? ArcCS_PrinterOptionsUpdate(&pS->Server, rec)
                                    : ArcCS_PrinterOptionsAdd(&pS->Server, rec);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
  // The server refused, so the new record is dropped and the list stays as it was.
  if (rtn.RC != CSV_RC_OKAY) {
    ArcCS_PrinterOptionsFree(rec);
    return rtn;
  }
  if (found != nullptr) {
    // The entry's pName points into the record freed here until Adopt redirects it. The caller may
    // have passed this very entry, which works because its values were copied into rec earlier.
    // Since the name is identical, the entry keeps its place in the order.
    ArcCS_PrinterOptionsFree(found->pArcPrtOptions);
    Adopt(found, rec);
  } else if (AddEntry(pS, rec) == nullptr) {
    // AddEntry did not take the record, so it is released here.
    ArcCS_PrinterOptionsFree(rec);
  }
  return rtn;
}

// Deletes on the server first and locally only if that succeeded; after a failure the entry stays
// in the list. After success pCsvPrtOpt is invalid, because it lies inside the deleted entry.
CsvRtn CsvDeletePrtOpt(CsvPrtOpt* pCsvPrtOpt) {
  _CommonServerInternalPrtOpt* e = Priv(pCsvPrtOpt);
  if (e == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = e->pServer;
  CsvRtn rtn = CsConvertReturnCode(pS, ArcCS_PrinterOptionsDelete(&pS->Server, e->pArcPrtOptions),
                                   ACTIVITY_PRINTER_QUERY);
  if (rtn.RC == CSV_RC_OKAY) {
    Unlink(pS, e);
    ArcCS_PrinterOptionsFree(e->pArcPrtOptions);
    delete e;
  }
  return rtn;
}

CsvNum CsvGetNumPrtOpts(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr ? 0 : pS->NumPrtOpts;
}
// Returns a pointer into the list entry, not a copy. It stays valid until that option is deleted
// or the list is destroyed.
CsvPrtOpt* CsvGetFirstPrtOpt(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr || pS->pPrtOptFirst == nullptr ? nullptr : &pS->pPrtOptFirst->UserPrtOpt;
}
CsvPrtOpt* CsvGetLastPrtOpt(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr || pS->pPrtOptLast == nullptr ? nullptr : &pS->pPrtOptLast->UserPrtOpt;
}
// To delete options while walking the list, fetch the next one before deleting the current one.
CsvPrtOpt* CsvGetNextPrtOpt(CsvPrtOpt* pCsvPrtOpt) {
  auto* e = Priv(pCsvPrtOpt);
  return e == nullptr || e->pNext == nullptr ? nullptr : &e->pNext->UserPrtOpt;
}
CsvPrtOpt* CsvGetPrevPrtOpt(CsvPrtOpt* pCsvPrtOpt) {
  auto* e = Priv(pCsvPrtOpt);
  return e == nullptr || e->pPrev == nullptr ? nullptr : &e->pPrev->UserPrtOpt;
}

namespace {

using FaxGetter = char* (*)(const char*);

// The fax information of one document into the buffers that are given.
CsvRtn GetFaxInfo(_CommonServerInternalServer* pS, ArcApplGroup* ag, ArcDoc* doc,
                  char* const (&dst)[8]) {
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // Starts as null so that the free at the end is valid even if the call supplies no text.
  char* text = nullptr;
  rtn = CsConvertReturnCode(pS, ArcCS_DocPrinterOptions(&pS->Server, ag, doc, &text),
                            ACTIVITY_BULK_PRINT);
  if (rtn.RC == CSV_RC_OKAY) {
    // Names and companies to 50 characters, numbers to 32, the cover page to 8.
    static constexpr FaxGetter kGet[8] = {
        ParmsGetPrtOptionsRecipientAttn, ParmsGetPrtOptionsRecipientCompany,
        ParmsGetPrtOptionsRecipientFax,  ParmsGetPrtOptionsSenderFrom,
        ParmsGetPrtOptionsSenderCompany, ParmsGetPrtOptionsSenderTelephone,
        ParmsGetPrtOptionsSenderFax,     ParmsGetPrtOptionsSenderCoverpage};
    // Sizes in bytes including the terminator, in the order of dst and kGet. A buffer passed by
    // the caller must be at least this large, for example 51 bytes for a name and 9 for the cover
    // page.
    static constexpr size_t kWidth[8] = {51, 51, 33, 51, 51, 33, 33, 9};
    for (int i = 0; i < 8; ++i) {
      // A null buffer means that the caller does not want this value, so it is not read either.
      if (dst[i] == nullptr) continue;
      char* v = text != nullptr ? kGet[i](text) : nullptr;
      CopyField(dst[i], kWidth[i], v);
      std::free(v);
    }
  }
  std::free(text);
  return rtn;
}

// Hands the print queue's documents to the request one by one; no document at its end.
int PrintQueueCallback(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  _CommonServerInternalPrtQueue* q = pS->pPrtCur;
  *appl_grp = q != nullptr ? q->pApplGroup : nullptr;
  *appl = q != nullptr ? q->pAppl : nullptr;
  *doc = q != nullptr ? q->pADoc : nullptr;
  // The cursor moves on with each call and stays null at the end, so further calls keep reporting
  // no document. The return value is 0 in both cases.
  if (q != nullptr) pS->pPrtCur = q->pNext;
  return 0;
}

// Appends, so documents are handed out in the order they were queued. The node only borrows the
// three pointers, which must remain valid until the print call is over. On false the queue is
// unchanged.
bool Queue(_CommonServerInternalServer* pS, ArcApplGroup* ag, ArcAppl* appl, ArcDoc* doc) {
  auto* q = new (std::nothrow) _CommonServerInternalPrtQueue{ag, appl, doc, nullptr};
  if (q == nullptr) return false;
  if (pS->pPrtLast != nullptr) {
    pS->pPrtLast->pNext = q;
  } else {
    pS->pPrtFirst = q;
  }
  pS->pPrtLast = q;
  return true;
}

// Deletes the nodes, not the documents they point to. Last and cursor are reset as well, because
// they would otherwise point at deleted nodes.
void FreeQueue(_CommonServerInternalServer* pS) {
  while (pS->pPrtFirst != nullptr) {
    _CommonServerInternalPrtQueue* q = pS->pPrtFirst;
    pS->pPrtFirst = q->pNext;
    delete q;
  }
  pS->pPrtLast = nullptr;
  pS->pPrtCur = nullptr;
}

// The print request common to both print operations, over the session's print queue. An
// option text that cannot be built fails before anything is sent.
CsvRtn PrintList(_CommonServerInternalServer* pS, _CommonServerInternalPrinter* prt,
                 vek::com::PrintRequest& r, const char* notes) {
  CsvRtn rtn = vek::com::Preset(pS);
  // Has to be set before the option text is built. The callers fill in false and rely on this line
  // to take the type from the printer.
  r.fax = prt->UserPrinter.Type == 'F';
  std::vector<char> text;
  if (!vek::com::BuildPrintOptionText(r, &text)) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_SERVER_FAILED_PRT;
    return rtn;
  }
  // Nothing queued means no server call; the preset result is returned. The option text has been
  // checked by then, so its errors are reported even for an empty queue.
  if (pS->pPrtFirst == nullptr) return rtn;
  // PrintQueueCallback reads from this cursor, so it must be at the first document before the
  // print call starts.
  pS->pPrtCur = pS->pPrtFirst;
  return CsConvertReturnCode(
      pS, ArcCS_DocBulkPrint(&pS->Server, prt->pArcPrinter, text.data(), notes, PrintQueueCallback),
      ACTIVITY_BULK_PRINT);
}

CsvRtn NoMemory(_CommonServerInternalServer* pS) {
  CsvRtn rtn = vek::com::Preset(pS);
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
  return rtn;
}

}  // namespace

CsvRtn CsvGetFaxInfoForDoc(CsvDoc* pCsvDoc, char* pReceiverName, char* pReceiverCompany,
                           char* pReceiverFaxNumber, char* pSenderName, char* pSenderCompany,
                           char* pSenderTelNumber, char* pSenderFaxNumber, char* pSenderCoverPage) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return vek::com::Preset(nullptr);
  return GetFaxInfo(d->pServer, d->pApplGroup, &d->ADoc,
                    {pReceiverName, pReceiverCompany, pReceiverFaxNumber, pSenderName,
                     pSenderCompany, pSenderTelNumber, pSenderFaxNumber, pSenderCoverPage});
}

CsvRtn CsvGetFaxInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pReceiverName,
                           char* pReceiverCompany, char* pReceiverFaxNumber, char* pSenderName,
                           char* pSenderCompany, char* pSenderTelNumber, char* pSenderFaxNumber,
                           char* pSenderCoverPage) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (pS == nullptr || h == nullptr) return vek::com::Preset(pS);
  // A hit refers to its document record by pointer, while an open document embeds it. The session
  // comes from the caller here, not from the handle.
  return GetFaxInfo(pS, h->pApplGroup, h->pADoc,
                    {pReceiverName, pReceiverCompany, pReceiverFaxNumber, pSenderName,
                     pSenderCompany, pSenderTelNumber, pSenderFaxNumber, pSenderCoverPage});
}

// Prints one open document as a queue of length one. The session is taken from the document, not
// from the printer.
CsvRtn CsvPrintDoc(CsvPrinter* pCsvPrinter, CsvDoc* pCsvDoc, CsvNum Copies,
                   const char* pReceiverName, const char* pReceiverCompany,
                   const char* pReceiverFaxNumber, const char* pSenderName,
                   const char* pSenderCompany, const char* pSenderTelNumber,
                   const char* pSenderFaxNumber, const char* pSenderCoverPage, const char* pSubject,
                   const char* pNotes, CsvPageRange* pPages) {
  _CommonServerInternalPrinter* prt = Priv(pCsvPrinter);
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (prt == nullptr || d == nullptr || d->pServer == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = d->pServer;
  // The queue belongs to the session and is reused by each print call, so it must be empty before
  // documents are added.
  FreeQueue(pS);
  if (!Queue(pS, d->pApplGroup, d->pAppl, &d->ADoc)) return NoMemory(pS);
  // The values are matched by position, so their order must follow the members of PrintRequest.
  // The leading false is the fax flag, which PrintList replaces.
  vek::com::PrintRequest r{
      false,       Copies,         pReceiverName,    pReceiverCompany, pReceiverFaxNumber,
      pSenderName, pSenderCompany, pSenderTelNumber, pSenderFaxNumber, pSenderCoverPage,
      pSubject,    pPages};
  CsvRtn rtn = PrintList(pS, prt, r, pNotes);
  FreeQueue(pS);
  return rtn;
}

// Sends all hits as one print request. The session is taken from the printer.
CsvRtn CsvPrintHits(CsvPrinter* pCsvPrinter, CsvHit** ppCsvHit, CsvNum NumHits, CsvNum Copies,
                    const char* pReceiverName, const char* pReceiverCompany,
                    const char* pReceiverFaxNumber, const char* pSenderName,
                    const char* pSenderCompany, const char* pSenderTelNumber,
                    const char* pSenderFaxNumber, const char* pSenderCoverPage,
                    const char* pSubject, const char* pNotes) {
  _CommonServerInternalPrinter* prt = Priv(pCsvPrinter);
  if (prt == nullptr || prt->pServer == nullptr) return vek::com::Preset(nullptr);
  _CommonServerInternalServer* pS = prt->pServer;
  FreeQueue(pS);
  // A null array queues nothing and null hits are skipped; if none remain, PrintList returns
  // without contacting the server.
  for (CsvNum i = 0; ppCsvHit != nullptr && i < NumHits; ++i) {
    _CommonServerInternalHit* h = Priv(ppCsvHit[i]);
    if (h == nullptr) continue;
    if (!Queue(pS, h->pApplGroup, h->pAppl, h->pADoc)) {
      // Drops the hits queued so far, so a lack of memory prints nothing rather than part of the
      // list.
      FreeQueue(pS);
      return NoMemory(pS);
    }
  }
  // The final null is the page range list: hits are printed without a page selection.
  vek::com::PrintRequest r{
      false,       Copies,         pReceiverName,    pReceiverCompany, pReceiverFaxNumber,
      pSenderName, pSenderCompany, pSenderTelNumber, pSenderFaxNumber, pSenderCoverPage,
      pSubject,    nullptr};
  CsvRtn rtn = PrintList(pS, prt, r, pNotes);
  FreeQueue(pS);
  return rtn;
}
