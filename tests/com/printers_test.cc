// Printers and print options against the record server, the default printer of a hit, and
// the option text of a print request read back with the parameter getters.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcparms.h"
#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::HandMadeHit;
using comtest::LogOn;
using comtest::Priv;
using comtest::RecordServer;

// Built with calloc, so whatever is not set here is zero. The name and the name with " desc" added
// must both fit the record's arrays, as the copies are not bounded.
ArcPrinter* NewPrinter(ArcPid pid, const char* name, ArcPrinterType type) {
  auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  p->pid = pid;
  std::strcpy(p->name, name);
  std::strcpy(p->desc, (std::string(name) + " desc").c_str());
  p->type = type;
  return p;
}

// The answer to a printer query: one record per printer, then the end marker. The tests lean on
// this order and on the ids 3, 4 and 5. The third has a type that is neither 'F' nor 'P', to show
// what becomes of an unknown kind.
void Printers(const ArcXPortRequest& req, Answer& a) {
  a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(3, "FAX3", 'F');
  a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(4, "LASER", 'P');
  a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(5, "ODD", 'X');
  a.End(req.func);
}

// The text is duplicated on the heap, so the caller's string may go away once the record is built.
// The tests use id 0 for a public option and 42 for one of the logged-on user.
ArcPrinterOptions* NewOptions(ArcId id, const char* name, const char* buf) {
  auto* o = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
  o->id = id;
  std::strcpy(o->name, name);
  o->type = 'F';
  o->buf = strdup(buf);
  return o;
}

std::string Take(char* v) {
  std::string out = v != nullptr ? v : "<none>";
  std::free(v);
  return out;
}

// Walks the printer list from both ends, then tries the default printer of a hit, and finally
// counts the queries the server saw to prove that the list was fetched once.
TEST_F(ComTest, PrintersListedOnceWithTheirKinds) {
  Archive archive;
  archive.extra[XPORT_PRINTER_QUERY] = Printers;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  // The second call has to succeed from the list already held. The query count at the end of the
  // test would be 2 if it went to the server again.
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  ASSERT_EQ(3, CsvGetNumPrinters(s));
  CsvPrinter* p = CsvGetFirstPrinter(s);
  EXPECT_STREQ("FAX3", p->pName);
  EXPECT_EQ('F', p->Type);
  p = CsvGetNextPrinter(p);
  EXPECT_EQ('P', p->Type);
  EXPECT_STREQ("LASER desc", CsvGetPrinterDesc(p));
  EXPECT_EQ(4, CsvGetPrinterPID(p));
  // Type 'X' is not passed through: an unknown kind becomes 0. The last entry has no next one, and
  // its previous one is the very entry reached from the front.
  CsvPrinter* last = CsvGetLastPrinter(s);
  EXPECT_EQ(0, last->Type);
  EXPECT_EQ(nullptr, CsvGetNextPrinter(last));
  EXPECT_EQ(p, CsvGetPrevPrinter(last));
  CsvPrinterInfo info{};
  CsvRetrievePrinterInfo(CsvGetFirstPrinter(s), &info);
  EXPECT_STREQ("FAX3", info.pName);
  EXPECT_EQ('F', info.Type);
  // The default printer of a hit whose application names printer 7, missing from the list:
  // the user's printer 3.
  ArcApplGroup ag{};
  // A hit made by hand. The public part points back through Reserved to the internal structure,
  // which is where the library finds the application and its printer id.
  ArcAppl appl{};
  appl.pid = 7;
  _CommonServerInternalHit hit{};
  hit.UserHit.Reserved = &hit;
  hit.pApplGroup = &ag;
  hit.pAppl = &appl;
  EXPECT_STREQ("FAX3", CsvGetDefaultPrinterForHit(s, &hit.UserHit)->pName);
  // Printer 4 is on the list, so the application's choice now wins over the user's printer 3.
  appl.pid = 4;
  EXPECT_STREQ("LASER", CsvGetDefaultPrinterForHit(s, &hit.UserHit)->pName);
  // Neither 8 nor 9 is among 3, 4 and 5, so there is nothing left to fall back on and the result
  // is null.
  Priv(s)->User.pid = 9;
  appl.pid = 8;
  EXPECT_EQ(nullptr, CsvGetDefaultPrinterForHit(s, &hit.UserHit));
  CsvDestroyPrintersList(s);
  EXPECT_EQ(0, CsvGetNumPrinters(s));
  EXPECT_EQ(nullptr, CsvGetFirstPrinter(s));
  CsvLogoff(s, 0);
  // The session is closed and the server stopped before its log is read, so the count covers the
  // whole session. Each comparison adds 1 or 0.
  server.Stop();
  int queries = 0;
  for (uint32_t f : server.Funcs()) queries += f == XPORT_PRINTER_QUERY;
  EXPECT_EQ(1, queries);
}

// The session can show the printers of a hit's server or its own list. Both hold the same three
// printers here, so names could not tell them apart. The test compares the addresses of the
// underlying records instead.
TEST_F(ComTest, PrintersOfAHitsServerAreSharedAndTheOwnListComesBack) {
  Archive archive;
  archive.extra[XPORT_PRINTER_QUERY] = Printers;
  // An end marker without records: the group query succeeds and finds no groups.
  archive.extra[XPORT_GROUP_QUERY] = [](const ArcXPortRequest& req, Answer& a) { a.End(req.func); };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ArcApplGroup ag{};
  _CommonServerInternalHit hit{};
  hit.UserHit.Reserved = &hit;
  hit.pApplGroup = &ag;
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrintersForHitOrDoc(s, &hit.UserHit, 1).RC);
  ASSERT_EQ(3, CsvGetNumPrinters(s));
  // After the call for a hit, the first entry refers to the same record that the server's prt_list
  // holds, not to a copy of it.
  EXPECT_EQ(Priv(s)->Server.prt_list->prt, vek::com::Priv(CsvGetFirstPrinter(s))->pArcPrinter);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  EXPECT_EQ(3, CsvGetNumPrinters(s));
  // The session's own retrieval brings back entries with records of their own. The count of 3
  // shows that they replaced the shared ones and were not added to them.
  EXPECT_NE(Priv(s)->Server.prt_list->prt, vek::com::Priv(CsvGetFirstPrinter(s))->pArcPrinter);
  CsvLogoff(s, 0);
}

// Each change is checked both in the local list and in what the server was sent. A successful add
// or update shows in the list at once, while a refused delete leaves it as it was.
TEST_F(ComTest, PrinterAddUpdateDeleteKeepTheListInStep) {
  Archive archive;
  archive.extra[XPORT_PRINTER_ADD] = [](const ArcXPortRequest& req, Answer& a) {
    // The id is the server's to give: the caller supplies none, and the new list entry must carry
    // this 11.
    a.Add(req.func).parms.PrinterAdd.pid = 11;
  };
  archive.extra[XPORT_PRINTER_UPDATE] = [](const ArcXPortRequest& req, Answer& a) {
    a.Add(req.func);
  };
  archive.extra[XPORT_PRINTER_DELETE] = [](const ArcXPortRequest& req, Answer& a) {
    // The refusal reaches the caller as CSV_RC_NO_PERMISSION, and the printer has to stay on the
    // list because the server still has it.
    a.Add(req.func, ARCCS_PERMISSIONS);
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  // Longer than an entry keeps: 90 characters go in and 60 are expected back. The type 'Z' is
  // likewise unknown and should end as 0.
  const std::string long_name(90, 'q');
  CsvPrinterInfo info{};
  info.pName = const_cast<char*>(long_name.c_str());
  info.Type = 'Z';
  ASSERT_EQ(CSV_RC_OKAY, CsvPrinterAdd(s, &info).RC);
  ASSERT_EQ(1, CsvGetNumPrinters(s));
  CsvPrinter* p = CsvGetFirstPrinter(s);
  EXPECT_EQ(11, CsvGetPrinterPID(p));
  EXPECT_EQ(std::string(60, 'q'), p->pName);
  EXPECT_EQ(0, p->Type);
  info.pName = const_cast<char*>("RENAMED");
  info.Type = 'P';
  ASSERT_EQ(CSV_RC_OKAY, CsvPrinterUpdate(s, p, &info).RC);
  // The entry is looked up again rather than read through p, so the test does not depend on
  // whether an update keeps the entry or replaces it.
  EXPECT_STREQ("RENAMED", CsvGetFirstPrinter(s)->pName);
  EXPECT_EQ('P', CsvGetFirstPrinter(s)->Type);
  CsvRtn del = CsvPrinterDelete(s, CsvGetFirstPrinter(s));
  EXPECT_EQ(CSV_RC_NO_PERMISSION, del.RC);
  EXPECT_EQ(1, CsvGetNumPrinters(s));
  CsvLogoff(s, 0);
  server.Stop();
  // The caller's info was given no id, so the 11 in the update request can only have been taken
  // from the list entry.
  EXPECT_EQ(11, server.Last(XPORT_PRINTER_UPDATE)->parms.PrinterUpdate.prt->pid);
}

// An option is identified by its name together with its public flag. The server sends a public and
// a private "Invoice", and saving one of them must not touch the other. Whether a save becomes an
// update or an add is read from the requests after the server has stopped.
TEST_F(ComTest, PrintOptionsPublicAndPrivateOfOneNameAreTwoEntries) {
  Archive archive;
  archive.extra[XPORT_PRINTER_OPTIONS_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    // An 80-character name, more than the 50 that the option's receiver field keeps.
    const std::string long_attn(80, 'a');
    const std::string text = "[@_PRINT_OPTIONS_@]\nRAttn=" + long_attn + "\nSFax=555\n";
    a.Add(req.func).parms.PrinterOptionsQuery.opts = NewOptions(0, "Invoice", text.c_str());
    a.Add(req.func).parms.PrinterOptionsQuery.opts = NewOptions(42, "Invoice", "");
    a.Add(req.func).parms.PrinterOptionsQuery.opts = NewOptions(42, "alpha", "");
    a.End(req.func);
  };
  for (uint32_t f : {XPORT_PRINTER_OPTIONS_ADD, XPORT_PRINTER_OPTIONS_UPDATE}) {
    archive.extra[f] = [](const ArcXPortRequest& req, Answer& a) { a.Add(req.func); };
  }
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrtOpts(s).RC);
  ASSERT_EQ(3, CsvGetNumPrtOpts(s));
  CsvPrtOpt* o = CsvGetFirstPrtOpt(s);
  // The list is sorted, not kept in the order of arrival, where alpha came last. Capitals do not
  // count: by plain character codes 'I' (73) would come before 'a' (97). The public "Invoice"
  // comes before the private one.
  EXPECT_STREQ("alpha", o->pName);
  o = CsvGetNextPrtOpt(o);
  EXPECT_STREQ("Invoice", o->pName);
  EXPECT_TRUE(o->Public);
  EXPECT_EQ(std::string(50, 'a'), o->FaxReceiverName);
  EXPECT_STREQ("555", o->FaxSenderFaxNumber);
  EXPECT_FALSE(CsvGetLastPrtOpt(s)->Public);

  // A name is required, and null and an empty string are both turned down.
  CsvPrtOpt nameless{};
  EXPECT_EQ(CSV_MSG_INVALID_PRTOPT, CsvSavePrtOpt(s, &nameless, nullptr, 0).Msg.ID);
  nameless.pName = const_cast<char*>("");
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvSavePrtOpt(s, &nameless, nullptr, 0).RC);

  // Public stays zero, so this matches the private "Invoice" with id 42. The save is an update and
  // the count remains 3. The public entry of the same name is left alone.
  CsvPrtOpt mine{};
  mine.pName = const_cast<char*>("Invoice");
  mine.Type = 'F';
  std::strcpy(mine.FaxReceiverName, "Carol");
  ASSERT_EQ(CSV_RC_OKAY, CsvSavePrtOpt(s, &mine, nullptr, 0).RC);
  EXPECT_EQ(3, CsvGetNumPrtOpts(s));
  EXPECT_STREQ("Carol", CsvGetLastPrtOpt(s)->FaxReceiverName);
  // No option is called "Zed", so the same structure now leads to an add and the count rises to 4.
  // As a public option it is sent with id 0, checked at the end.
  mine.pName = const_cast<char*>("Zed");
  mine.Public = 1;
  ASSERT_EQ(CSV_RC_OKAY, CsvSavePrtOpt(s, &mine, nullptr, 0).RC);
  EXPECT_EQ(4, CsvGetNumPrtOpts(s));
  EXPECT_STREQ("Zed", CsvGetLastPrtOpt(s)->pName);
  CsvLogoff(s, 0);
  server.Stop();
  const ArcPrinterOptions* upd =
      server.Last(XPORT_PRINTER_OPTIONS_UPDATE)->parms.PrinterOptionsUpdate.opts;
  EXPECT_EQ(42, upd->id);
  // The receiver travels inside the option text, so it is read back with the parameter getter
  // rather than from a member of the record.
  EXPECT_EQ("Carol", Take(ParmsGetPrtOptionsRecipientAttn(upd->buf)));
  EXPECT_EQ(0, server.Last(XPORT_PRINTER_OPTIONS_ADD)->parms.PrinterOptionsAdd.opts->id);
}

// One session runs through the calls that take a printer entry. They share the entry for LASER, so
// the steps depend on the list retrieved at the start staying in place.
TEST_F(ComTest, PrinterIdsLatestInfoAndDocumentForms) {
  Archive archive;
  archive.extra[XPORT_PRINTER_QUERY] = Printers;
  archive.extra[XPORT_PRINTER_ID_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    for (ArcId id : {42, 80001}) a.Add(req.func).parms.PrinterIdQuery.id = id;
    a.End(req.func);
  };
  for (uint32_t f : {XPORT_PRINTER_ID_ADD, XPORT_PRINTER_ID_DELETE}) {
    archive.extra[f] = [](const ArcXPortRequest& req, Answer& a) { a.Add(req.func); };
  }
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  CsvPrinter* laser = CsvGetNextPrinter(CsvGetFirstPrinter(s));
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveIdsPrinter(s, laser).RC);
  ASSERT_EQ(2, CsvGetNumIdsPrinter(laser));
  EXPECT_EQ(80001, CsvGetIdPrinter(laser, 1));
  // Positions count from zero, so 2 is just past the two ids. It gives 0 instead of reading beyond
  // them.
  EXPECT_EQ(0, CsvGetIdPrinter(laser, 2));
  CsvIdsPrinterFree(laser);
  EXPECT_EQ(0, CsvGetNumIdsPrinter(laser));
  // The latest record of the same printer replaces the entry's own.
  vek::com::Priv(laser)->pArcPrinter->desc[0] = '\0';
  // The description was blanked locally, so the text can only return if the server is asked again
  // and its record for printer 4 is picked out of the three it sends.
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestPrinterInfo(s, laser).RC);
  EXPECT_STREQ("LASER desc", CsvGetPrinterDesc(laser));
  // Everybody, when neither a user nor a group is named.
  ASSERT_EQ(CSV_RC_OKAY, CsvIdPrinterAdd(s, laser, nullptr, nullptr).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvIdPrinterDelete(s, laser, nullptr, nullptr).RC);

  // A document of an application naming printer 4.
  ArcApplGroup ag{};
  ArcAppl appl{};
  appl.pid = 4;
  // The document has to carry its server, because the calls below receive nothing but the document
  // and must reach the printer list through it.
  _CommonServerInternalDoc doc{};
  doc.UserDoc.Reserved = &doc;
  doc.pApplGroup = &ag;
  doc.pAppl = &appl;
  doc.pServer = Priv(s);
  // The same address, not just an equal printer: the result is the list's own entry.
  EXPECT_EQ(laser, CsvGetDefaultPrinterForDoc(&doc.UserDoc));
  EXPECT_FALSE(CsvDocIsFromXQTorvV2Server(&doc.UserDoc));
  CsvLogoff(s, 0);
  server.Stop();
  const ArcXPortRequest* add = server.Last(XPORT_PRINTER_ID_ADD);
  ASSERT_NE(nullptr, add);
  // With neither a user nor a group named, the request still carries a user record, and its uid of
  // 0 is what stands for everybody.
  ASSERT_NE(nullptr, add->parms.PrinterIdAdd.user);
  EXPECT_EQ(0, add->parms.PrinterIdAdd.user->uid);
  EXPECT_EQ(4, add->parms.PrinterIdAdd.prt->pid);
}

// The local entry goes only once the server has agreed: the first attempt is refused and the
// second accepted. The delete call is given the option alone, so it must find the session from the
// entry.
TEST_F(ComTest, DeletingAPrintOptionTakesItFromTheList) {
  Archive archive;
  archive.extra[XPORT_PRINTER_OPTIONS_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    a.Add(req.func).parms.PrinterOptionsQuery.opts = NewOptions(42, "Mine", "");
    a.End(req.func);
  };
  // Counts the requests across both attempts. The handler holds it by reference, so it has to
  // outlive the server's use of it.
  int deletes = 0;
  archive.extra[XPORT_PRINTER_OPTIONS_DELETE] = [&](const ArcXPortRequest& req, Answer& a) {
    a.Add(req.func, ++deletes == 1 ? ARCCS_PERMISSIONS : ARCCS_OKAY);
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrtOpts(s).RC);
  ASSERT_EQ(1, CsvGetNumPrtOpts(s));
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvDeletePrtOpt(CsvGetFirstPrtOpt(s)).RC);
  EXPECT_EQ(1, CsvGetNumPrtOpts(s));
  EXPECT_EQ(CSV_RC_OKAY, CsvDeletePrtOpt(CsvGetFirstPrtOpt(s)).RC);
  EXPECT_EQ(0, CsvGetNumPrtOpts(s));
  EXPECT_EQ(nullptr, CsvGetFirstPrtOpt(s));
  CsvLogoff(s, 0);
}

// Builds the text twice, for a printer and for a fax, because the same receiver members are
// written differently. A printer gets them split into numbered lines, while a fax gets each one
// whole under its own key.
TEST(PrintOptionText, ReceiverLinesFaxValuesAndPageRanges) {
  std::vector<char> text;
  vek::com::PrintRequest r{};
  r.copies = 2;
  // Seven lines, one more than the six that are written, so l6 must be dropped. The second ends in
  // a carriage return as well, which must not become part of "l1".
  r.receiver_name = "l0\nl1\r\nl2\nl3\nl4\nl5\nl6";
  r.receiver_company = "Acme\r\nDept";
  // Declared before the first range because that one links to it through its last member. The
  // ranges are written in link order.
  CsvPageRange second{9, 12, nullptr, nullptr};
  CsvPageRange first{1, 3, nullptr, &second};
  r.pages = &first;
  ASSERT_TRUE(vek::com::BuildPrintOptionText(r, &text));
  const char* buf = text.data();
  EXPECT_EQ(2, ParmsGetPrtOptionsCopies(buf));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ("l" + std::to_string(i), Take(ParmsGetPrtOptionsFrom(buf, i)));
  EXPECT_EQ("<none>", Take(ParmsGetPrtOptionsFrom(buf, 6)));
  EXPECT_EQ("Acme", Take(ParmsGetPrtOptionsTo(buf, 0)));
  EXPECT_EQ("Dept", Take(ParmsGetPrtOptionsTo(buf, 1)));
  EXPECT_EQ("<none>", Take(ParmsGetPrtOptionsRecipientAttn(buf)));
  int32_t b = 0, e = 0;
  // Page ranges are numbered from 1, unlike the receiver lines, which start at 0. Number 2 is
  // therefore the second range, pages 9 to 12.
  ParmsGetPrtOptionsPageRange(buf, &b, &e, 2);
  EXPECT_EQ(9, b);
  EXPECT_EQ(12, e);
  EXPECT_NE(nullptr, std::strstr(buf, "PAGE_RANGE_BGN_1=1"));

  // A fax takes the receiver texts whole, each value cut to its field.
  const std::string long_name(70, 'n');
  // The fax values run over their fields on purpose: 70 characters are cut to 50, 40 digits to 32,
  // and the ten characters of COVERPAGE1 to eight.
  const std::string long_number(40, '7');
  vek::com::PrintRequest fax{};
  fax.fax = true;
  fax.copies = 1;
  fax.receiver_name = long_name.c_str();
  fax.receiver_company = "Acme Ltd";
  fax.receiver_fax = long_number.c_str();
  fax.cover_page = "COVERPAGE1";
  fax.subject = "Invoice 7";
  ASSERT_TRUE(vek::com::BuildPrintOptionText(fax, &text));
  // The pointer is taken again because filling the vector anew may move its storage.
  buf = text.data();
  EXPECT_EQ(std::string(50, 'n'), Take(ParmsGetPrtOptionsRecipientAttn(buf)));
  EXPECT_EQ("Acme Ltd", Take(ParmsGetPrtOptionsRecipientCompany(buf)));
  EXPECT_EQ(std::string(32, '7'), Take(ParmsGetPrtOptionsRecipientFax(buf)));
  EXPECT_EQ("COVERPAG", Take(ParmsGetPrtOptionsSenderCoverpage(buf)));
  EXPECT_EQ("Invoice 7", Take(ParmsGetPrtOptionsSenderSubject(buf)));
  // The vector still held the printer's lines before the second build, so this also shows that the
  // text is replaced and not extended.
  EXPECT_EQ("<none>", Take(ParmsGetPrtOptionsFrom(buf, 0)));
}

// Two ways for the build to report failure instead of writing something shortened or split. The
// callers have to look at the result before they use the text.
TEST(PrintOptionText, WhatCannotStandInTheTextFails) {
  std::vector<char> text;
  // A fax name with a line break cannot be one value of the text.
  vek::com::PrintRequest fax{};
  fax.fax = true;
  // The same line break is fine for a printer, where it starts the next numbered line.
  fax.receiver_name = "two\nlines";
  EXPECT_FALSE(vek::com::BuildPrintOptionText(fax, &text));
  // Banner lines beyond the 2000 bytes of the text.
  const std::string line(900, 's');
  const std::string lines = line + "\n" + line + "\n" + line;
  vek::com::PrintRequest big{};
  big.receiver_name = lines.c_str();
  EXPECT_FALSE(vek::com::BuildPrintOptionText(big, &text));
}

// The option text a bulk print request carried to the server, or "<none>".
std::string SentOptions(const RecordServer& server) {
  const ArcXPortRequest* r = server.Last(XPORT_DOC_BULK_PRINT);
  // The options belong to the call part of the request, so a request without call set counts as
  // none. A call whose options are null gives an empty string, which still tells "sent without
  // options" from "nothing sent".
  if (r == nullptr || r->parms.DocBulkPrint.call == 0) return "<none>";
  const char* o = r->parms.DocBulkPrint.u.Call.options;
  return o != nullptr ? o : "";
}

// Runs the public print calls from end to end and looks at the option text that arrived. Each case
// names the return code, the message, and whether a call may reach the server at all.
TEST_F(ComTest, PrintRequestsCarryTheirOptionTextAndSendNothingWithoutHits) {
  Archive archive;
  archive.extra[XPORT_PRINTER_QUERY] = Printers;
  archive.extra[XPORT_DOC_BULK_PRINT] = [](const ArcXPortRequest& req, Answer& a) {
    // Only the request with call set gets a record in reply. Any other bulk print request is taken
    // without one.
    if (req.parms.DocBulkPrint.call != 0) a.Add(req.func);
  };
  // The cases keep raw pointers into these strings, so the strings must live as long as the table.
  const std::string seven = "l0\nl1\r\nl2\nl3\nl4\nl5\nl6";
  const std::string line(900, 's');
  const std::string too_long = line + "\n" + line + "\n" + line;
  struct Case {
    const char* name;
    bool fax;     // on FAX3, else on LASER
    bool as_doc;  // CsvPrintDoc with pages 2-4, else CsvPrintHits with `hits` hits
    int hits;
    const char* receiver;
    CsvRC rc;
    CsvMsgID msg;
    bool sent;
    // A closing "\n" in a key pins the whole value: "FROM_1=l1\n" would not be found if the
    // carriage return had stayed in the line.
    std::vector<std::string> keys;  // in the text the server received
    std::vector<std::string> absent;
  };
  // The last two cases both send nothing but differ in the outcome. Printing no hits is a success
  // with no message, while a text over the limit is an error raised before any call goes out.
  const Case cases[] = {
      {"seven lines on a printer",
       false,
       false,
       2,
       seven.c_str(),
       CSV_RC_OKAY,
       CSV_MSG_NO_MESSAGE,
       true,
       {"Copies=1", "FROM_0=l0\n", "FROM_1=l1\n", "FROM_5=l5\n", "SSubject=Invoices"},
       {"FROM_6", "\r", "RAttn", "PAGE_RANGE"}},
      {"a fax takes the name whole",
       true,
       false,
       1,
       "Carol Jones",
       CSV_RC_OKAY,
       CSV_MSG_NO_MESSAGE,
       true,
       {"RAttn=Carol Jones\n"},
       {"FROM_0"}},
      {"a document with its pages",
       false,
       true,
       0,
       "Dept",
       CSV_RC_OKAY,
       CSV_MSG_NO_MESSAGE,
       true,
       {"FROM_0=Dept\n", "PAGE_RANGE_BGN_1=2\n", "PAGE_RANGE_END_1=4\n"},
       {"PAGE_RANGE_BGN_2"}},
      {"no hits", false, false, 0, seven.c_str(), CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, false, {}, {}},
      {"a text that does not fit",
       false,
       false,
       2,
       too_long.c_str(),
       CSV_RC_MISC_ERROR,
       CSV_MSG_SERVER_FAILED_PRT,
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each case, so the last request it recorded cannot be one from an earlier case.
    RecordServer server(archive.handler());
    CsvServer* s = LogOn(server);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
    CsvPrinter* prt = CsvGetFirstPrinter(s);
    // The list begins with FAX3 and LASER follows it, so one step forward picks the printer.
    if (!c.fax) prt = CsvGetNextPrinter(prt);
    HandMadeHit h1, h2;
    // Both hits are always in the array, and the count of the case decides how many are passed: 0,
    // 1 or 2.
    CsvHit* hits[] = {h1.get(), h2.get()};
    CsvRtn rtn;
    if (c.as_doc) {
      // The document borrows the group, application and row of the first hit, so both kinds of
      // print describe the same stored item.
      _CommonServerInternalDoc doc{};
      doc.UserDoc.Reserved = &doc;
      doc.pApplGroup = &h1.ag;
      doc.pAppl = &h1.appl;
      doc.ADoc = *h1.row;
      doc.pServer = Priv(s);
      // A single range, which should be written as number 1 with no number 2 after it.
      CsvPageRange pages{2, 4, nullptr, nullptr};
      rtn = CsvPrintDoc(prt, &doc.UserDoc, 1, c.receiver, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, &pages);
    } else {
      rtn = CsvPrintHits(prt, hits, c.hits, 1, c.receiver, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, "Invoices", "a note");
    }
    EXPECT_EQ(c.rc, rtn.RC);
    EXPECT_EQ(c.msg, rtn.Msg.ID);
    // Checked on every path, the failed one included: no call may leave pPrtFirst set.
    EXPECT_EQ(nullptr, Priv(s)->pPrtFirst);
    CsvLogoff(s, 0);
    server.Stop();
    const std::string text = SentOptions(server);
    EXPECT_EQ(c.sent, text != "<none>") << text;
    for (const std::string& k : c.keys) EXPECT_NE(std::string::npos, text.find(k)) << k;
    for (const std::string& k : c.absent) EXPECT_EQ(std::string::npos, text.find(k)) << k;
  }
}

// The caller passes plain arrays, and null for what it does not want. A successful answer fills or
// clears the arrays given, while a failed one leaves them as they were.
TEST_F(ComTest, FaxInformationFillsTheGivenBuffersCutToSize) {
  Archive archive;
  // The server's first answer is good and its second a failure, so the hit call has to come before
  // the document call.
  int asked = 0;
  archive.extra[XPORT_DOC_PRINTER_OPTIONS] = [&](const ArcXPortRequest& req, Answer& a) {
    if (++asked == 2) {
      a.Add(req.func, ARCCS_FAILED);
      return;
    }
    // Every value is too long for its array: 80 characters against 50, 40 digits against 32, ten
    // against eight. The text has no company at all.
    const std::string text = "[@_PRINT_OPTIONS_@]\nRAttn=" + std::string(80, 'a') +
                             "\nRFax=" + std::string(40, '7') + "\nSCoverPage=COVERPAGE1\n";
    a.Add(req.func).parms.DocPrinterOptions.opts = strdup(text.c_str());
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  HandMadeHit h;
  // Each array has one byte more than its longest value, for the terminator. The company starts as
  // "old" to show that a value the answer lacks empties the array instead of leaving stale text.
  char name[51], company[51] = "old", fax[33], cover[9];
  ASSERT_EQ(CSV_RC_OKAY, CsvGetFaxInfoForHit(s, h.get(), name, company, fax, nullptr, nullptr,
                                             nullptr, nullptr, cover)
                             .RC);
  EXPECT_EQ(std::string(50, 'a'), name);
  EXPECT_STREQ("", company);
  EXPECT_EQ(std::string(32, '7'), fax);
  EXPECT_STREQ("COVERPAG", cover);
  // The application is left null here, so the fax information of a document has to be found
  // without it.
  _CommonServerInternalDoc doc{};
  doc.UserDoc.Reserved = &doc;
  doc.pApplGroup = &h.ag;
  doc.ADoc = *h.row;
  doc.pServer = Priv(s);
  // A marker that must still be there after the failure, which proves that nothing is written
  // before the answer is known to be good.
  std::strcpy(name, "kept");
  CsvRtn rtn = CsvGetFaxInfoForDoc(&doc.UserDoc, name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_SERVER_FAILED_PRT, rtn.Msg.ID);
  EXPECT_STREQ("kept", name);
  CsvLogoff(s, 0);
}

}  // namespace
