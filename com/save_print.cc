// Saved-state images of a session's printer list and print-option list.
#include <cstdlib>
#include <cstring>
#include <new>

#include "image_io.h"
#include "image_records.h"
#include "vekcsv.h"

namespace {

using vek::com::image::Reader;
using vek::com::image::Writer;
namespace img = vek::com::image;

// Saves the two linked lists of a server session as flat images and rebuilds them. For each list,
// one writer serves both the length function, which runs it without a buffer, and the save
// function, so the caller asks for the length first and then supplies the memory. Restoring
// destroys the present list, then reads entry by entry and appends each at the tail, so the saved
// order is kept. List links and addresses are made anew, and pointer words in the image matter
// only where they announce that data follows.
constexpr size_t kPrinterEntrySize = 44 + 4;
// With the 4-byte word that announces the option record, an entry takes at least 328 bytes; the
// restore uses that as its lower limit.
constexpr size_t kPrtOptSize = 324;
constexpr size_t kPrinterOptionsSize = 72;

void WritePrinters(Writer& w, const _CommonServerInternalServer& s) {
  // Counts by walking the list, so the number written matches the entries that follow and does not
  // depend on a stored counter.
  int32_t n = 0;
  for (const auto* e = s.pPrinterFirst; e != nullptr; e = e->pNext) ++n;
  w.I32(n);
  for (const auto* e = s.pPrinterFirst; e != nullptr; e = e->pNext) {
    w.Ptr(e->UserPrinter.pName);
    w.U8(e->UserPrinter.Type);
    w.Pad(3);
    w.Ptr(e->UserPrinter.pUserData);
    w.Ptr(e->UserPrinter.Reserved);
    w.Ptr(e->pArcPrinter);
    w.Ptr(e->pIds);
    // A null array or a negative count is saved as zero, which keeps the number in step with the
    // ids written below.
    const int32_t ids = e->pIds != nullptr && e->NumIds > 0 ? e->NumIds : 0;
    w.I32(ids);
    w.I32(e->Num_Alloc);
    w.Ptr(e->pServer);
    w.Ptr(e->pPrev);
    w.Ptr(e->pNext);
    // The printer pointer appears a second time at the end of the 48-byte entry; this is the word
    // the reader tests, while it skips the earlier one.
    w.Ptr(e->pArcPrinter);
    if (e->pArcPrinter != nullptr) img::WritePrinter(w, *e->pArcPrinter);
    for (int32_t i = 0; i < ids; ++i) w.I32(e->pIds[i]);
  }
}

void WritePrtOpt(Writer& w, const CsvPrtOpt& o) {
  w.Ptr(o.pName);
  w.U8(o.Type);
  w.U8(o.Public);
  w.Text(o.FaxReceiverName);
  w.Text(o.FaxReceiverCompany);
  w.Text(o.FaxReceiverFaxNumber);
  w.Text(o.FaxSenderName);
  w.Text(o.FaxSenderCompany);
  w.Text(o.FaxSenderTelNumber);
  w.Text(o.FaxSenderFaxNumber);
  w.Text(o.FaxSenderCoverPage);
  w.Pad(2);
  w.Ptr(o.Reserved);
}

void ReadPrtOpt(Reader& r, CsvPrtOpt* o, bool* name) {
  *name = r.Ptr();
  o->Type = r.U8();
  o->Public = r.U8();
  r.Text(o->FaxReceiverName);
  r.Text(o->FaxReceiverCompany);
  r.Text(o->FaxReceiverFaxNumber);
  r.Text(o->FaxSenderName);
  r.Text(o->FaxSenderCompany);
  r.Text(o->FaxSenderTelNumber);
  r.Text(o->FaxSenderFaxNumber);
  r.Text(o->FaxSenderCoverPage);
  // Skips 2 bytes of padding and the 4-byte reserved word.
  r.Skip(2 + 4);
}

void WritePrtOpts(Writer& w, const _CommonServerInternalServer& s) {
  int32_t n = 0;
  for (const auto* e = s.pPrtOptFirst; e != nullptr; e = e->pNext) ++n;
  // The flag takes a single byte with no padding, so the count starts at offset 1.
  w.U8(s.PrtOptsRetrieved);
  w.I32(n);
  for (const auto* e = s.pPrtOptFirst; e != nullptr; e = e->pNext) {
    WritePrtOpt(w, e->UserPrtOpt);
    const ArcPrinterOptions* o = e->pArcPrtOptions;
    w.Ptr(o);
    // The name comes before the option record and does not depend on it, so an entry without
    // options can still be restored under its name.
    if (e->UserPrtOpt.pName != nullptr) w.Str(e->UserPrtOpt.pName);
    // Such an entry ends here; the reader knows this from the clear presence word.
    if (o == nullptr) continue;
    w.I32(o->id);
    w.Text(o->name);
    w.U8(o->type);
    w.Pad(2);
    w.Ptr(o->buf);
    if (o->buf != nullptr) w.Str(o->buf);
  }
}

}  // namespace

// The buffer must hold what CsvPrintersCalculateSaveLength returned for the same list, since no
// size is passed in.
CsvNum CsvSavePrinters(CsvServer* pCsvServer, char* pBuffer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  WritePrinters(w, *pS);
  return static_cast<CsvNum>(w.size());
}

CsvNum CsvPrintersCalculateSaveLength(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr) return 0;
  Writer w(nullptr);
  WritePrinters(w, *pS);
  return static_cast<CsvNum>(w.size());
}

CsvNum CsvRestorePrinters(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Reader r(reinterpret_cast<const uint8_t*>(pBuffer),
           BufferLen > 0 ? static_cast<size_t>(BufferLen) : 0);
  // The list is replaced whatever the image holds: a damaged one leaves it empty.
  CsvDestroyPrintersList(pCsvServer);
  const int32_t n = r.I32();
  // Three printers need at least 144 bytes; a count the image cannot hold ends the restore with
  // the list already emptied.
  if (!r.Fits(n, kPrinterEntrySize)) return 0;
  for (int32_t i = 0; i < n && r.ok(); ++i) {
    auto* e = new (std::nothrow) _CommonServerInternalPrinter();
    if (e == nullptr) break;
    r.Skip(4);
    e->UserPrinter.Type = r.U8();
    // Passes 3 bytes of padding and four pointer words: user data, reserved, printer and ids.
    r.Skip(3 + 16);
    const int32_t ids = r.I32();
    r.Skip(4 + 12);
    const bool has_printer = r.Ptr();
    if (has_printer && r.Fits(1, img::kArcPrinterSize)) {
      e->pArcPrinter = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
      if (e->pArcPrinter != nullptr) img::ReadPrinter(r, e->pArcPrinter);
    }
    if (r.Fits(ids, 4) && ids > 0) {
      e->pIds = static_cast<ArcId*>(std::calloc(static_cast<size_t>(ids), sizeof(ArcId)));
      if (e->pIds != nullptr) {
        for (int32_t k = 0; k < ids; ++k) e->pIds[k] = r.I32();
        // The array was allocated for exactly this many ids, so the used count and the capacity
        // are equal.
        e->NumIds = e->Num_Alloc = ids;
      }
    }
    // The entry is not linked into the list yet, so destroying the list would miss it and its
    // parts are freed here.
    if (!r.ok() || (has_printer && e->pArcPrinter == nullptr) || (ids > 0 && e->pIds == nullptr)) {
      std::free(e->pArcPrinter);
      std::free(e->pIds);
      delete e;
      break;
    }
    e->UserPrinter.Reserved = e;
    // The name points into the entry's own printer record and is no separate allocation; it is
    // valid as long as that record is.
    e->UserPrinter.pName = e->pArcPrinter != nullptr ? e->pArcPrinter->name : nullptr;
    e->pServer = pS;
    // Appends at the tail; for the first entry the tail is null and the list head is set instead.
    e->pPrev = pS->pPrinterLast;
    (pS->pPrinterLast != nullptr ? pS->pPrinterLast->pNext : pS->pPrinterFirst) = e;
    pS->pPrinterLast = e;
    ++pS->NumPrinters;
  }
  if (!r.ok()) {
    // A damaged image leaves no half list behind.
    CsvDestroyPrintersList(pCsvServer);
    return 0;
  }
  // The restored records are the session's own; a later retrieval does not list them twice.
  pS->PrintersRetrieved = 1;
  return pS->NumPrinters;
}

CsvNum CsvSavePrtOptions(CsvServer* pCsvServer, char* pBuffer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  WritePrtOpts(w, *pS);
  return static_cast<CsvNum>(w.size());
}

CsvNum CsvPrtOptionsCalculateSaveLength(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr) return 0;
  Writer w(nullptr);
  WritePrtOpts(w, *pS);
  return static_cast<CsvNum>(w.size());
}

// Replaces the session's print options and returns how many were restored, or 0 for a missing
// argument or a damaged image, which leaves the list empty.
CsvNum CsvRestorePrtOptions(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Reader r(reinterpret_cast<const uint8_t*>(pBuffer),
           BufferLen > 0 ? static_cast<size_t>(BufferLen) : 0);
  vek::com::DestroyPrtOpts(pS);
  const CsvBool retrieved = r.U8();
  const int32_t n = r.I32();
  if (!r.Fits(n, kPrtOptSize + 4)) return 0;
  for (int32_t i = 0; i < n && r.ok(); ++i) {
    auto* e = new (std::nothrow) _CommonServerInternalPrtOpt();
    if (e == nullptr) {
      // Marks the reader as failed so that the check after the loop discards the entries already
      // built.
      r.Fail();
      break;
    }
    bool has_name = false;
    ReadPrtOpt(r, &e->UserPrtOpt, &has_name);
    const bool has_options = r.Ptr();
    // Read whenever it is present, even if the option record supplies the name, because the bytes
    // have to be consumed to reach that record.
    const char* name = has_name ? r.Str() : nullptr;
    // Every entry gets an option record, with or without one in the image, so that its displayed
    // name has a place to live.
    auto* o = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
    if (o == nullptr) r.Fail();
    if (o != nullptr && has_options && r.Fits(1, kPrinterOptionsSize)) {
      o->id = r.I32();
      r.Text(o->name);
      o->type = r.U8();
      r.Skip(2);
      if (r.Ptr()) o->buf = r.StrDup();
    } else if (o != nullptr) {
      // An entry without its record keeps its name in one made for it.
      vek::com::CopyField(o->name, name);
      o->type = e->UserPrtOpt.Type;
    }
    if (!r.ok()) {
      ArcCS_PrinterOptionsFree(o);
      delete e;
      break;
    }
    e->pArcPrtOptions = o;
    // Like the printer's name, this one is borrowed from the record the entry owns.
    e->UserPrtOpt.pName = o->name;
    e->UserPrtOpt.Reserved = e;
    e->pServer = pS;
    e->pPrev = pS->pPrtOptLast;
    (pS->pPrtOptLast != nullptr ? pS->pPrtOptLast->pNext : pS->pPrtOptFirst) = e;
    pS->pPrtOptLast = e;
    ++pS->NumPrtOpts;
  }
  if (!r.ok()) {
    vek::com::DestroyPrtOpts(pS);
    return 0;
  }
  // Taken from the image and set only after full success; a list saved with the flag at 0 comes
  // back with 0, unlike the printers, whose flag is set to 1.
  pS->PrtOptsRetrieved = retrieved;
  return pS->NumPrtOpts;
}
