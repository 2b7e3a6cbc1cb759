// The archive the gateway's document tests log on to: the record server with one folder
// "Docs" of two fields (Name, Acct) over one application group "Invoices" (agid 5) whose one
// application "Statements" has the document type the test chooses; a search finds the rows
// the test lists, a retrieval answers with the test's chunks, and notes, resources, index
// updates, printers and print requests are answered and counted.
#ifndef VEK_TESTS_WWW_DOCS_ARCHIVE_H_
#define VEK_TESTS_WWW_DOCS_ARCHIVE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com_fixture.h"

namespace wwwtest {

using comtest::Answer;

// One document found by a search. The defaults let a test list rows by name alone; Query() turns
// each row into a newly allocated ArcDoc.
struct DocRow {
  std::string name;
  std::string acct = "A-1";
  std::string object = "OBJ1";  // storage object name of its handle
  ArcRid rid = 0;
  uint32_t len = 100;  // a large object's ("$" in its object name): its description's length
};

// One note as the annotation query returns it. There are no defaults, so an initializer follows
// the order of the fields; with empty data the note is sent without an attachment.
struct NoteRow {
  ArcDateType stamp;
  const char* userid;
  ArcId id;  // 0 public, else the owner
  uint32_t type;
  uint32_t page;
  uint8_t color;
  std::string text;
  std::string data;  // attached bytes
};

struct PrinterRow {
  ArcPid pid;
  const char* name;
  char type;
};

// Copies by length, so zero bytes inside the data survive where strdup would stop at the first.
// The added terminator is not part of the size callers report. The memory comes from malloc, like
// the other blocks put into answers.
inline char* DupBytes(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Test-controlled state plus the handlers that answer from it. The constructor stores one handler
// per request type in archive.extra; most capture this, and group points at its own members, so
// the object must stay in place and outlive the serving of requests. A test sets the fields, lets
// the gateway run, then reads the counters and recorded lists.
struct DocsArchive {
  comtest::Archive archive;
  // Not recursive: a handler that calls MakeFolder() or Query() must not hold it already, because
  // both lock it themselves.
  std::mutex mu;  // guards everything below: the server thread reads and writes it
  char doc_type = 'T';
  std::string extension;  // of a 'U' application
  std::vector<DocRow> rows;
  // Each entry is sent as a response of its own, so the way a test splits the data decides the
  // chunk borders the gateway sees.
  std::vector<std::string> chunks;           // the document's data, chunk by chunk
  std::map<uint32_t, std::string> segments;  // a large object's segments by their offset
  // Goes into the handle of each row found. The retrieval handler reports 'D' for its chunks
  // whatever is set here.
  ArcCompressType stored_comp = 'D';
  // Any other value makes a retrieval answer with this code alone, without data.
  ArcCS doc_rc = ARCCS_OKAY;
  std::vector<std::string> objects_asked;  // storage object names retrieved
  std::vector<NoteRow> notes;
  // Entry i here belongs to entry i of added_texts. The text and image pointers are null in these
  // copies.
  std::vector<ArcAnn> added;
  std::vector<std::string> added_texts;
  std::vector<std::pair<std::string, std::string>> updates;  // new Name, new Acct
  std::vector<PrinterRow> printers;
  std::vector<std::string> print_options;  // option texts of bulk print requests
  int res_gets = 0;
  int doc_gets = 0;
  bool with_date = false;              // a third field "Sent": a date, "%m/%d/%Y" by default
  std::vector<int32_t> updated_dates;  // the internal values of "Sent" in index updates
  // Both permission sets are read when MakeFolder() runs, so a test has to change them before the
  // folder is opened.
  ArcDataPerms doc_perms = 0xFFFF;
  ArcDataPerms annot_perms = 0x1 | 0x2 | 0x8;

  // The group the rows of a search answer belong to (the folder's own, as the server names
  // it in the answer).
  ArcFieldFixedInfo group_fields[3]{};
  // Query() sends a pointer to group with each row, and group points on to these members, so none
  // of them may be a local of the handler.
  ArcAppl group_appl{};
  ArcApplGroup group{};

  DocsArchive() {
    // Ids, names and field layout repeat what MakeFolder() gives the folder's group. Change both
    // together, or the rows of an answer no longer fit the folder that was opened.
    group.agid = 5;
    std::strcpy(group.name, "Invoices");
    group.flds_num = 2;
    group.flds = group_fields;
    std::strcpy(group_fields[0].db_name, "nm");
    std::strcpy(group_fields[1].db_name, "ac");
    // Runs over all three fields; the lines after the loop then turn the third into the date,
    // which keeps the query mask set here.
    for (ArcFieldFixedInfo& g : group_fields) {
      g.type = 'S';
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 60;
      g.info.str.type = 'V';
    }
    std::strcpy(group_fields[2].db_name, "sd");
    group_fields[2].type = 'I';
    group_fields[2].qual = 'D';
    group.appl_num = 1;
    group.appls = &group_appl;
    std::strcpy(group_appl.name, "Statements");
    group_appl.aid = 9;
    // The list entry has just id, name and description; fields and groups come with
    // XPORT_FOLDER_GET_INFO. The second, empty response closes the list.
    archive.extra[XPORT_FOLDER_QUERY1] = [](const ArcXPortRequest& req, Answer& a) {
      auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
      f->fid = 1;
      std::strcpy(f->name, "Docs");
      std::strcpy(f->desc, "Documents");
      a.Add(req.func).parms.FolderQuery.folder = f;
      a.Add(req.func);
    };
    archive.extra[XPORT_FOLDER_GET_INFO] = [this](const ArcXPortRequest& req, Answer& a) {
      // No lock here, because MakeFolder() takes mu itself and a second lock on the same thread
      // would hang the server.
      a.Add(req.func).parms.FolderGetInfo.folder = MakeFolder();
    };
    // The three forms of the document query share one handler, which answers with the function
    // code it was asked with.
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) {
      archive.extra[f] = [this](const ArcXPortRequest& req, Answer& a) { Query(req, a); };
    }
    archive.extra[XPORT_DOC_GET1] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      // Counted before the check of doc_rc, so failed retrievals are included, and objects_asked
      // records their names too.
      ++doc_gets;
      const ArcXPortReqDocGet& q = req.parms.DocGet;
      if (q.doc != nullptr && q.doc->handle != nullptr)
        objects_asked.push_back(q.doc->handle->name);
      if (doc_rc != ARCCS_OKAY) {
        a.Add(XPORT_DOC_GET1, doc_rc);
        return;
      }
      std::vector<std::string> answer = chunks;
      // A handle whose compressed offset is a key of segments gets that one segment in place of
      // the chunks. With segments at 0 and 4096, a request for 4096 is answered with the second
      // alone; an offset not in the map falls back to chunks.
      if (q.doc != nullptr && q.doc->handle != nullptr &&
          segments.count(q.doc->handle->comp_off) != 0)
        answer = {segments[q.doc->handle->comp_off]};
      for (const std::string& chunk : answer) {
        ArcXPortResponse& r = a.Add(XPORT_DOC_GET1);
        r.parms.DocGet.comp_type = 'D';
        r.parms.DocGet.size = static_cast<uint32_t>(chunk.size());
        r.parms.DocGet.buf = DupBytes(chunk);
      }
      // The closing response has no data but tells whether the document has notes. With no chunks
      // it is the whole answer, an empty document.
      a.Add(XPORT_DOC_GET1).parms.DocGet.ann_type = notes.empty() ? 'N' : 'Y';
    };
    archive.extra[XPORT_ANN_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      // Function 0 with no notes gets a single 'N'. If there are notes, function 0 receives them
      // in full like any other function; another function without notes gets just the empty
      // closing response.
      if (req.parms.AnnQuery.func == 0 && notes.empty()) {
        a.Add(XPORT_ANN_QUERY).parms.AnnQuery.ann_type = 'N';
        return;
      }
      for (const NoteRow& n : notes) {
        auto* ann = static_cast<ArcAnn*>(std::calloc(1, sizeof(ArcAnn)));
        ann->id = n.id;
        std::strcpy(ann->userid, n.userid);
        ann->type = n.type;
        ann->time_stamp = n.stamp;
        ann->page = n.page;
        ann->reserved[0] = n.color;
        // The text is copied as a C string and ends at its first zero byte, while attached data
        // goes through DupBytes() and keeps its full length.
        ann->text_buf = strdup(n.text.c_str());
        if (!n.data.empty()) {
          ann->image_buf = DupBytes(n.data);
          ann->image_buf_size = static_cast<uint32_t>(n.data.size());
        }
        a.Add(XPORT_ANN_QUERY).parms.AnnQuery.ann = ann;
      }
      a.Add(XPORT_ANN_QUERY);
    };
    archive.extra[XPORT_ANN_ADD] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      if (const ArcAnn* ann = req.parms.AnnAdd.ann) {
        // This copies the structure but not the buffers it points to, which belong to the request.
        // The text is therefore saved as a string and both pointers are cleared, so a test cannot
        // follow them after the request is gone.
        added.push_back(*ann);
        added_texts.push_back(ann->text_buf != nullptr ? ann->text_buf : "");
        added.back().text_buf = nullptr;
        added.back().image_buf = nullptr;
      }
      // The size already includes the new note: the first gets 5001, the second 5002, so each
      // added note has a time of its own.
      a.Add(XPORT_ANN_ADD).parms.AnnAdd.time = 5000 + static_cast<ArcDateType>(added.size());
    };
    // Any resource asked for exists: the handle repeats the requested rid and agid. The handler
    // touches no shared state and so needs no lock.
    archive.extra[XPORT_RES_HANDLE_GET_INFO] = [](const ArcXPortRequest& req, Answer& a) {
      auto* h = static_cast<ArcResHandle*>(std::calloc(1, sizeof(ArcResHandle)));
      h->rid = req.parms.ResHandleGetInfo.rid;
      h->agid = req.parms.ResHandleGetInfo.agid;
      h->comp_type = 'D';
      a.Add(XPORT_RES_HANDLE_GET_INFO).parms.ResHandleGetInfo.hndl = h;
    };
    archive.extra[XPORT_RES_GET] = [this](const ArcXPortRequest&, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      ++res_gets;
      ArcXPortResponse& r = a.Add(XPORT_RES_GET);
      r.parms.ResGet.comp_type = 'D';
      // Three bytes are "RES" without the terminator that DupBytes() adds.
      r.parms.ResGet.size = 3;
      r.parms.ResGet.buf = DupBytes("RES");
      a.Add(XPORT_RES_GET);
    };
    archive.extra[XPORT_DOC_UPDATE] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      const ArcDoc* d = req.parms.DocUpdate.upd_doc;
      // Field 0 is Name and field 1 is Acct, the order in which MakeFolder() lists them. A null
      // string is recorded as "", so a test cannot tell the two apart.
      updates.emplace_back(d->flds[0].str != nullptr ? d->flds[0].str : "",
                           d->flds[1].str != nullptr ? d->flds[1].str : "");
      // The third field is read just when the folder has one; otherwise the request may carry an
      // array of two.
      if (with_date) updated_dates.push_back(d->flds[2].i);
      a.Add(req.func);
    };
    archive.extra[XPORT_PRINTER_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu);
      for (const PrinterRow& p : printers) {
        auto* prt = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
        prt->pid = p.pid;
        std::strcpy(prt->name, p.name);
        prt->type = p.type;
        a.Add(req.func).parms.PrinterQuery.prt = prt;
      }
      a.End(req.func);
    };
    // There are no groups: the list is ended at once.
    archive.extra[XPORT_GROUP_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
      a.End(req.func);
    };
    archive.extra[XPORT_DOC_BULK_PRINT] = [this](const ArcXPortRequest& req, Answer& a) {
      // A request with call 0 is neither answered nor recorded here; the options are read from
      // u.Call, which is used for the nonzero kind.
      if (req.parms.DocBulkPrint.call == 0) return;
      std::lock_guard<std::mutex> lock(mu);
      const char* o = req.parms.DocBulkPrint.u.Call.options;
      print_options.push_back(o != nullptr ? o : "");
      a.Add(req.func);
    };
  }

  // Builds the whole folder anew for each request from the settings of that moment. Everything
  // comes from calloc, so what is not set is zero, and the result shares no memory with this
  // object.
  ArcFolder* MakeFolder() {
    std::lock_guard<std::mutex> lock(mu);
    auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
    f->fid = 1;
    std::strcpy(f->name, "Docs");
    std::strcpy(f->desc, "Documents");
    f->id_info.hits = -1;
    // Drives the folder's field count, the group's field count and the length of the field map,
    // which have to agree.
    const uint32_t n = with_date ? 3 : 2;
    f->flds_num = n;
    f->flds = static_cast<ArcFieldInfo*>(std::calloc(n, sizeof(ArcFieldInfo)));
    const char* names[] = {"Name", "Acct"};
    for (int i = 0; i < 2; ++i) {
      ArcFieldInfo& fld = f->flds[i];
      std::strcpy(fld.name, names[i]);
      fld.type = 'S';
      fld.map_type = 1;
      // Query and display positions count from 1: Name 1, Acct 2 and, with a date, Sent 3.
      fld.id_info.query_order = static_cast<uint16_t>(i + 1);
      fld.id_info.dspl_order = static_cast<uint16_t>(i + 1);
      fld.id_info.ops = ARC_OPS_EQ | ARC_OPS_LIKE;
      fld.id_info.def_op = ARC_OPS_EQ;
    }
    if (with_date) {
      ArcFieldInfo& fld = f->flds[2];
      std::strcpy(fld.name, "Sent");
      fld.type = 'I';
      fld.qual = 'D';
      fld.map_type = 1;
      fld.id_info.query_order = 3;
      fld.id_info.dspl_order = 3;
      fld.id_info.ops = ARC_OPS_EQ;
      fld.id_info.def_op = ARC_OPS_EQ;
      // The range has to take in 20458, the value Query() puts into this field.
      fld.id_info.info.i.min = -100000;
      fld.id_info.info.i.max = 100000;
      std::strcpy(fld.id_info.info.i.qual.date.def_fmt, "%m/%d/%Y");
      std::strcpy(fld.id_info.info.i.qual.date.dspl_fmt, "%m/%d/%Y");
    }
    f->appl_grp_num = 1;
    f->appl_grps = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
    f->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(1, sizeof(ArcFolAgFld*)));
    ArcApplGroup& ag = f->appl_grps[0];
    ag.agid = 5;
    std::strcpy(ag.name, "Invoices");
    ag.flds_num = n;
    // Room for three fields even when flds_num is 2, because the third is assigned below in either
    // case.
    ag.flds = static_cast<ArcFieldFixedInfo*>(std::calloc(3, sizeof(ArcFieldFixedInfo)));
    const char* db[] = {"nm", "ac"};
    for (int i = 0; i < 2; ++i) {
      ArcFieldFixedInfo& g = ag.flds[i];
      std::strcpy(g.db_name, db[i]);
      g.type = 'S';
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 60;
      g.info.str.type = 'V';
    }
    // Copied from the constructor's description, so the date column is the same in the folder and
    // in the search answers.
    ag.flds[2] = group_fields[2];
    ag.id_info.annot_perms = annot_perms;
    ag.id_info.doc_perms = doc_perms;
    ag.id_info.id_perms = 0xFFFF;
    ag.appl_num = 1;
    ag.appls = static_cast<ArcAppl*>(std::calloc(1, sizeof(ArcAppl)));
    std::strcpy(ag.appls[0].name, "Statements");
    ag.appls[0].aid = 9;
    ag.appls[0].doc_type = static_cast<uint8_t>(doc_type);
    f->appl_flds[0] = static_cast<ArcFolAgFld*>(std::calloc(n, sizeof(ArcFolAgFld)));
    // Folder field i stands on group field i, so Acct, 1, leads to "ac". The second place must be
    // set to 0xFFFF: the 0 left by calloc would be a valid index, that of "nm".
    for (uint32_t i = 0; i < n; ++i) {
      f->appl_flds[0][i][0] = static_cast<ArcIndex>(i);
      f->appl_flds[0][i][1] = 0xFFFF;
    }
    return f;
  }

  // Answers any search with all rows, whatever its conditions, one response per row and an empty
  // one to close. A test that wants other hits changes rows.
  void Query(const ArcXPortRequest& req, Answer& a) {
    const auto func = static_cast<ArcXPortFunc>(req.func);
    std::lock_guard<std::mutex> lock(mu);
    // Set on each query, since a test switches with_date on after the constructor has run.
    group.flds_num = with_date ? 3 : 2;
    for (const DocRow& row : rows) {
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      // Three fields are allocated and the date is filled in each time; without a date, flds_num
      // of 2 keeps the third out of the answer.
      doc->flds = static_cast<ArcField*>(std::calloc(3, sizeof(ArcField)));
      doc->flds[2].i = 20458;
      doc->flds[0].str = strdup(row.name.c_str());
      doc->flds[1].str = strdup(row.acct.c_str());
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      // A longer object name is cut to fit the handle and still terminated.
      std::snprintf(doc->handle->name, sizeof doc->handle->name, "%s", row.object.c_str());
      doc->handle->comp_type = stored_comp;
      doc->handle->rid = row.rid;
      doc->handle->len = row.len;
      ArcXPortResponse& resp = a.Add(func);
      // The group is this object's own member, shared by all rows, whereas each doc is newly
      // allocated.
      resp.parms.DocQuery.appl_grp = &group;
      resp.parms.DocQuery.doc = doc;
    }
    a.Add(func);
  }
};

// The document id texts of the hits a search of "Docs" finds (all rows of the archive), as
// the hit list makes them: a session of its own opens the folder and saves each hit.
inline std::vector<std::string> DocIds(const comtest::RecordServer& server) {
  // Empty if the logon, the opening or the search fails. The last two also record a test failure,
  // without stopping, since the function has to return a value.
  std::vector<std::string> ids;
  CsvServer* s = comtest::LogOn(server);
  if (s == nullptr) return ids;
  CsvFolder* f = nullptr;
  CsvGetNumFolders(s);
  const CsvRtn open = CsvOpenFolder(s, "Docs", &f);
  EXPECT_EQ(CSV_RC_OKAY, open.RC) << open.Msg.ID;
  if (open.RC == CSV_RC_OKAY && f != nullptr) {
    char empty[1] = "";
    // Gives each criterion an operator and two valid empty texts first, so that the one value set
    // below is the sole condition of the search.
    for (CsvNum i = 0; i < f->NumCrit; ++i) {
      f->Crit[i].SearchOperator = ARC_OPS_EQ;
      f->Crit[i].pSearchValue[0] = empty;
      f->Crit[i].pSearchValue[1] = empty;
    }
    char any[2] = "x";  // the archive answers every search with all its rows
    if (f->NumCrit > 0) f->Crit[0].pSearchValue[0] = any;
    CsvInvlSearchInfo invalid{};
    const CsvRtn found = CsvSearchFolder(s, f, 0, 0, nullptr, nullptr, nullptr, &invalid);
    EXPECT_EQ(CSV_RC_OKAY, found.RC) << found.Msg.ID;
    if (found.RC == CSV_RC_OKAY) {
      for (CsvHit* h = CsvGetFirstHit(s, f); h != nullptr; h = CsvGetNextHit(h)) {
        // Called twice: without a buffer it returns the size needed, then it fills a string of
        // that size. At least one byte is kept, so the string's data can be measured even if no
        // size came back.
        const CsvNum n = CsvSaveHitInBuffer(s, f, h, nullptr, 0, 0, 0, 0, nullptr, 0);
        std::string id(static_cast<size_t>(n > 0 ? n : 1), '\0');
        CsvSaveHitInBuffer(s, f, h, nullptr, 0, 0, 0, 0, id.data(), 0);
        // Drops the terminator and any unused rest, so that ids compare by their text.
        id.resize(std::strlen(id.c_str()));
        ids.push_back(id);
      }
    }
    // The values point at the local buffers empty and any, which end with this block; they are
    // cleared before that, and before CsvLogoff() deals with the session.
    for (CsvNum i = 0; i < f->NumCrit; ++i)
      f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
  }
  CsvLogoff(s, 0);
  return ids;
}

// `text` URL-escaped as a query value.
inline std::string Escaped(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and the shift must give an index
  // from 0 to 15. The byte \xE9 gives "%E9": bytes are escaped as they are, with no change to
  // UTF-8.
  for (unsigned char c : text) {
    // Anything outside this set is escaped, including '+', which a query parser would otherwise
    // read as a blank; a blank itself becomes "%20".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace wwwtest

#endif  // VEK_TESTS_WWW_DOCS_ARCHIVE_H_
