// New index values for one document, and server printing (or faxing) of documents chosen on
// the hit list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace {

using Text = HeapItem;

// Looks a parameter up under its short name or an alternative one. Without a query list the answer
// is null, the same as for an absent parameter, so callers need just one test.
char* Item(SESSION* s, const char* name, const char* name2 = nullptr) {
  return s->pQueryList != nullptr ? s->pQueryList->getItemN(name, name2) : nullptr;
}

std::string Msg(int32_t id) {
  char text[kGuiMsgSize];
  CmGuiGetString(id, text, sizeof text, nullptr);
  return text;
}

// Sets content type and cookies before the first output, then opens the page in the form the
// session asked for. Foot must close it under the same bNoHTML setting.
void Head(CONFIG* cfg, SESSION* s) {
  s->pOutDrv->setContentType(s->bNoHTML ? "text/plain" : "text/html");
  s->pOutDrv->setCookies();
  if (s->bNoHTML)
    NoHtmlBegin(cfg, s);
  else
    read_html_header(cfg, s);
}

void Foot(CONFIG* cfg, SESSION* s) {
  if (s->bNoHTML)
    NoHtmlEnd(cfg, s);
  else
    read_html_footer(cfg, s);
}

}  // namespace

// Restores the hit named by the document id, gathers a new value for each criterion that the
// request mentions, and sends them in one update. Every failure issues its message and returns 1
// before Head, so an error never lands inside a page that has already been started.
int VekWeb_updatedoc(CONFIG* cfg, SESSION* s) {
  Text docid(
      s->pQueryList != nullptr
          ? s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL && cfg->pBase64 != nullptr)
          : nullptr);
  if (!docid.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docid"});
    return 1;
  }
  // The restore call takes a writable buffer, so it works on a copy of the parameter.
  std::string text = docid.p;
  CsvFolder* f = s->csv.pFolder;
  CsvHit* hit = f != nullptr ? CsvRestoreHitFromBuffer(s->csv.pServer, f, text.data(),
                                                       s->bAddFieldsToDocid, 0)
                             : nullptr;
  if (hit == nullptr) {
    // The user learns that the id names no document instead of getting an empty answer.
    CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
    // The logoff comes after the message has been issued. Both pointers are cleared so that
    // nothing later uses the closed folder or server. Api sessions and those with bExtNoHTML keep
    // their logon.
    if (!s->bExtNoHTML && !s->bApiSession && s->csv.pServer != nullptr) {
      if (f != nullptr) CsvCloseFolder(s->csv.pServer, f, 1);
      CsvLogoff(s->csv.pServer, 1);
      s->csv.pServer = nullptr;
      s->csv.pFolder = nullptr;
    }
    return 1;
  }
  int32_t agid = 0, aid = 0;
  CsvGetApplGroupAndApplIds(hit, &agid, &aid);
  std::vector<int> fields;
  std::vector<std::string> values;
  // Criterion names double as parameter names. A criterion missing from the request is skipped, so
  // its stored value is not part of the update.
  for (CsvNum c = 0; c < f->NumCrit && c < CSV_MAX_CRIT; ++c) {
    const char* name = CsvGetCritName(f, c);
    if (name == nullptr) continue;
    Text value(Item(s, name));
    if (!value.has()) continue;
    std::string v = value.p;
    char def_fmt[256] = "", def_qual[8] = "", dsp_fmt[256] = "", dsp_qual[8] = "";
    if (CsvGetCritDefaultAndDisplayFormats(f, c, def_fmt, def_qual, dsp_fmt, dsp_qual) == 0 &&
        s->pszDateFmt != nullptr && s->pszDateFmt[0] != '\0') {
      char converted[128];
      // The user typed the date in the request's format while the server expects the criterion's
      // default format. If the conversion fails, v keeps the text as typed.
      if (Util_ConvertDateTime(v.c_str(), s->pszDateFmt, def_fmt, def_qual[0], converted) == 0)
        v = converted;
    }
    CsvNum ag_fld = 0;
    char* ag_name = nullptr;
    // The update wants field numbers of the application group, not criterion numbers. Criteria
    // without such a field in this document's group are passed over.
    if (CsvGetApplGroupFieldNameAndIndex(s->csv.pServer, f, agid, c, &ag_fld, &ag_name)) {
      // At most 32 fields are collected. The two vectors grow together, so entry i of one belongs
      // to entry i of the other.
      if (fields.size() < 32) {
        fields.push_back(static_cast<int>(ag_fld));
        values.push_back(v);
      }
    }
  }
  if (fields.empty()) {
    CmGuiIssueMessage(cfg, s, 1, 511, 0, nullptr, 0);
    return 1;
  }
  // The pointers are taken only after values is complete, because a later push_back could move the
  // strings and leave them dangling.
  std::vector<char*> ptrs;
  for (std::string& v : values) ptrs.push_back(v.data());
  CsvNum error_num = 0;
  CsvRtn rtn = CsvUpdateDoc(s->csv.pServer, f, &hit, static_cast<int>(fields.size()), fields.data(),
                            ptrs.data(), &error_num);
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    if (cfg->bLog) log_message(cfg, "VekWeb_updatedoc: field in error %d", error_num);
    DisplayMsg(cfg, s, &rtn);
    return 1;
  }
  Head(cfg, s);
  s->pOutDrv->addItem("%s\n", Msg(544).c_str());
  Foot(cfg, s);
  return 0;
}

// Turns the id list into hits, finds the requested printer among those the server offers, and
// prints all hits with one call. The checks run in that order, so a missing id list is reported
// before a missing printer.
int VekWeb_printdocs(CONFIG* cfg, SESSION* s) {
  Text nh(Item(s, "_nh", "_num_hits"));
  uint32_t max_hits = s->ulMaxHits;
  if (nh.has()) {
    // An empty value is refused explicitly, before numeric sees it. Without the parameter the
    // session's own limit applies.
    if (nh.p[0] == '\0' || numeric(nh.p) != 1) {
      CmGuiIssueStrings(cfg, s, 0, 506, {"_num_hits"});
      return 1;
    }
    max_hits = static_cast<uint32_t>(std::strtoul(nh.p, nullptr, 10));
  }
  Text recv_name(Item(s, "_recv_name")), recv_comp(Item(s, "_recv_comp")),
      recv_fax(Item(s, "_recv_fax")), send_name(Item(s, "_send_name")),
      send_comp(Item(s, "_send_comp")), send_tel(Item(s, "_send_tel")),
      send_fax(Item(s, "_send_fax")), send_cover(Item(s, "_send_cover")),
      subject(Item(s, "_subject")), notes(Item(s, "_notes"));
  Text ids(Item(s, "_ids", "_docids"));
  if (!ids.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docids"});
    return 1;
  }
  std::vector<CsvHit*> hits;
  CsvFolder* f = s->csv.pFolder;
  std::string list = ids.p;
  size_t start = 0;
  // Ids are separated by the byte 0x03. For A, 0x03, B the size is 3: the first pass takes A and
  // moves start to 2, the second takes B and moves start to 4, which ends the loop. Empty entries
  // are skipped and do not count towards max_hits.
  while (f != nullptr && start <= list.size() && hits.size() < max_hits) {
    size_t end = list.find('\x03', start);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(start, end - start);
    start = end + 1;
    if (one.empty()) continue;
    // With encrypted URLs each id was encoded by itself, so decoding follows the split. An id that
    // cannot be decoded is dropped and the rest still print.
    if (s->bEncryptURL && cfg->pBase64 != nullptr) {
      Text plain(cfg->pBase64->decode(one.c_str()));
      if (!plain.has()) continue;
      one = plain.p;
    }
    // The number passed is the position the hit will take in the vector, so it stays gapless when
    // ids are dropped.
    CsvHit* hit = CsvRestoreHitFromBuffer(s->csv.pServer, f, one.data(), s->bAddFieldsToDocid,
                                          static_cast<CsvNum>(hits.size()));
    if (hit != nullptr) hits.push_back(hit);
  }
  if (hits.empty()) {
    CmGuiIssueMessage(cfg, s, 0, 471, 0, nullptr, 0);
    return 1;
  }
  Text printer_name(Item(s, "_sp", "_printer"));
  if (!printer_name.has()) {
    CmGuiIssueStrings(cfg, s, 0, 508, {"_printer"});
    return 1;
  }
  // Has to come before the walk over the printers below, which reads the list retrieved here.
  CsvRtn rtn = CsvRetrievePrintersForHitOrDoc(s->csv.pServer, hits.front(), 1);
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    CmGuiIssueMessage(cfg, s, 0, 443, 0, nullptr, 0);
    return 1;
  }
  CsvPrinter* printer = nullptr;
  for (CsvPrinter* p = CsvGetFirstPrinter(s->csv.pServer); p != nullptr; p = CsvGetNextPrinter(p)) {
    if (p->pName != nullptr && std::strcmp(p->pName, printer_name.p) == 0) {
      printer = p;
      break;
    }
  }
  // The type must be one of the characters in szServerPrinters. Zero is ruled out first because
  // strchr would find it as the string's terminator and so accept it.
  const bool allowed =
      printer != nullptr && printer->Type != 0 &&
      std::strchr(s->szServerPrinters, static_cast<char>(printer->Type)) != nullptr;
  // An unknown printer name and a printer type that is not permitted give the same message.
  if (!allowed) {
    CmGuiIssueMessage(cfg, s, 0, 118, 0, nullptr, 0);
    return 1;
  }
  rtn = CsvPrintHits(printer, hits.data(), static_cast<CsvNum>(hits.size()), 1, recv_name.str(),
                     recv_comp.str(), recv_fax.str(), send_name.str(), send_comp.str(),
                     send_tel.str(), send_fax.str(), send_cover.str(), subject.str(), notes.str());
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    CmGuiIssueMessage(cfg, s, 0, 118, 0, nullptr, 0);
    return 1;
  }
  Head(cfg, s);
  s->pOutDrv->addItem("%d - %s\n", static_cast<int>(hits.size()), Msg(539).c_str());
  Foot(cfg, s);
  return 0;
}
