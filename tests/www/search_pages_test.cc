// The search form and the hit list of a folder whose searches the record server answers
// with rows of its own: the plain-text rows and documents, the form's inputs per criterion
// type, the hit list's links, script and warnings, the limits of the column and sort lists,
// and every echoed value escaped for its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arcdate.h"
#include "com_fixture.h"
#include "gateway_archive.h"
#include "vekcsv.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_parse.h"
#include "vekweb_search.h"
#include "www_fixture.h"

namespace {

using comtest::Answer;
using comtest::RecordServer;

// The folder's fields, each the group field of the same index.
enum Fld { kName, kRange, kKind, kColour, kQuote, kNote, kNumFlds };

// The text a script string's inside stands for (the \xNN and \uNNNN escapes undone).
std::string JsUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound holds just when both digits are inside the text: in the four characters \x41, i is
    // 0 and 0 + 3 < 4. A shorter rest is copied as it stands, so stoi gets two characters.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The value of `ids[index]` in a hit-list page's script.
std::string ScriptId(const std::string& page, size_t index) {
  // The value ends at the first quote followed by a semicolon and a line break. A quote inside the
  // value is written as \x22, so it cannot end the search early. An index the page lacks gives an
  // empty string.
  const std::string head = "ids[" + std::to_string(index) + "] = \"";
  const size_t at = page.find(head);
  if (at == std::string::npos) return {};
  const size_t start = at + head.size();
  return JsUnescape(page.substr(start, page.find("\";\n", start) - start));
}

// The query of every document link of a page, in page order, its '&' entities undone.
std::vector<std::string> LinkQueries(const std::string& page) {
  std::vector<std::string> out;
  const std::string head = "<a href=\"/cgi-bin/vekweb?";
  for (size_t at = 0; (at = page.find(head, at)) != std::string::npos; at += head.size()) {
    const size_t start = at + head.size();
    std::string q = page.substr(start, page.find('"', start) - start);
    // Stepping past the new '&' undoes one level only: "&amp;amp;" becomes "&amp;" and stays so.
    // Searching again from the same place would turn it into "&".
    for (size_t p = 0; (p = q.find("&amp;", p)) != std::string::npos; ++p) q.replace(p, 5, "&");
    out.push_back(q);
  }
  return out;
}

// Holds a folder built by hand in memory and a record server that answers its searches from rows_.
// A test changes the members, then calls Run, which copies the request settings into a new session
// and calls a page handler; the handler's query reaches Rows, which records the SQL and sends the
// rows back. Members changed between two calls of Run therefore take effect at the next one, while
// the logged-on session and the folder stay the same.
class SearchPages : public ::testing::Test {
 protected:
  void SetUp() override {
    wwwtest::Request req(cfg_.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg_.get(), req.get(), dir_,
                                       "[configuration]\nCacheDir=" + dir_.path() + "\n"));
    ASSERT_TRUE(CS_Init(cfg_.get(), req.get(), 819));
    std::strcpy(cfg_->szImageDir, "/img/");
    // The handlers hold this and read rows_ and end_rc_ when a query comes in, so a test can set
    // both after the server has started.
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2})
      archive_.archive.extra[f] = [this](const ArcXPortRequest& r, Answer& a) { Rows(r, a); };
    server_ = std::make_unique<RecordServer>(archive_.archive.handler());
    session_ = comtest::LogOn(*server_);
    ASSERT_NE(nullptr, session_);
    pS_ = comtest::Priv(session_);

    const char* names[] = {"Name", "Range", "Kind", "Colour", "Say \"hi\"", "Note"};
    const char crit_types[] = {'T', 'N', 'C', 'Z', 'A', 'T'};
    // Field i of the folder maps to field i of the group, so the same enum value indexes fields_,
    // gfields_, map_ and cf_.Crit. A new field needs its place in names and crit_types too.
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldInfo& f = fields_[i];
      std::strcpy(f.name, names[i]);
      f.type = 'S';
      f.map_type = 1;
      f.id_info.query_order = static_cast<ArcIndex>(i + 1);
      ArcFieldFixedInfo& g = gfields_[i];
      std::snprintf(g.db_name, sizeof g.db_name, "f%d", i);
      g.type = 'S';
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 30;
      g.info.str.type = 'V';
      map_[i][0] = static_cast<ArcIndex>(i);
      map_[i][1] = 0xFFFF;
      CsvCrit& c = cf_.Crit[i];
      c.Type = static_cast<CsvCritType>(crit_types[i]);
      // The operators are bits: 1 is shown as "Equal To", 256 gives LIKE and 1024 is shown as
      // "Between". NumPermittedSearchOperators counts the bits set, here two.
      c.PermittedSearchOperators = 1 | 256;
      c.NumPermittedSearchOperators = 2;
      c.DefSearchOperator = 1;
      c.MaxEntryChars = 30;
      cf_.QueryOrder[i] = i;
    }
    // A range, and choices stored as they are shown.
    cf_.Crit[kRange].PermittedSearchOperators = 1 | 1024;
    cf_.Crit[kRange].DefSearchOperator = 1024;
    // Both alias lists point into aliases_, so a choice maps to itself. The vector must be full
    // before data() is taken and must not grow later, or gfields_ would keep pointers to freed
    // memory.
    for (char* c : choices_) aliases_.push_back({.str = c});
    gfields_[kKind].alias_num = 3;
    gfields_[kKind].internal = aliases_.data();
    gfields_[kKind].external = aliases_.data();
    cf_.Crit[kKind].NumChoices = 3;
    // Every search restricts by one value at least.
    SetDefault(kNote, "memo");
    cf_.Crit[kKind].ppChoices = choices_;
    std::strcpy(group_.name, "Letters");
    group_.agid = 5;
    group_.flds_num = kNumFlds;
    group_.flds = gfields_;
    group_.appl_num = 1;
    group_.appls = &appl_;
    group_.id_info.doc_perms = 0x10;  // print
    group_.id_info.annot_perms = 0x03;
    std::strcpy(appl_.name, "One");
    appl_.doc_type = 'A';
    map_ptr_ = map_;
    def_.flds_num = kNumFlds;
    def_.flds = fields_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    def_.id_info.hits = -1;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    // The handlers are given cf_; its Reserved pointer leads to folder_, which in turn holds the
    // archive folder def_ and the server.
    cf_.Reserved = &folder_;
    cf_.NumCrit = kNumFlds;
    cf_.NumQueryCrit = kNumFlds;
    cf_.NumDisplayCrit = 2;
    cf_.DisplayOrder[0] = kName;
    cf_.DisplayOrder[1] = kKind;
    ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  }
  // Hits and hit info are released while the session behind pS_ is still logged on, and the server
  // stops after the logoff. It must stop here and not just in its destructor: rows_, mu_ and sql_
  // are declared after server_ and so are destroyed before it, yet Rows uses them.
  void TearDown() override {
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    CsvLogoff(session_, 0);
    server_->Stop();
    CsvTerm();
  }

  // The note becomes a date (day numbers shown as month/day/year) of type `type`, with the
  // default 01/15/2026 and that day in every row.
  void NoteIsADate(char type) {
    // Folder field and group field change together: the formats, limits and default sit in the
    // first, and Rows reads the type of the second to decide between a number and a string. Call
    // it before Run, since the rows are built for each query.
    ArcFieldInfo& f = fields_[kNote];
    f.type = gfields_[kNote].type = 'I';
    f.qual = gfields_[kNote].qual = 'D';
    std::strcpy(f.id_info.info.i.qual.date.def_fmt, "%m/%d/%Y");
    std::strcpy(f.id_info.info.i.qual.date.dspl_fmt, "%m/%d/%Y");
    f.id_info.info.i.min = 1;
    f.id_info.info.i.max = 1000000;
    ArcDateType lo = 0, hi = 0;
    ASSERT_EQ(0, ArcDate_StringToDate("01/15/2026", "%m/%d/%Y", 'D', &lo, &hi));
    note_day_ = static_cast<int32_t>(lo);
    f.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    f.id_info.def_value[0].i = note_day_;
    cf_.Crit[kNote].Type = static_cast<CsvCritType>(type);
  }

  // Stores the pointers, not copies, so the texts must outlive the later requests; string literals
  // do. Without high the upper value is the empty string, not null. A second call replaces both
  // values, as when Range goes from low and high to low alone.
  void SetDefault(int i, const char* low, const char* high = nullptr) {
    fields_[i].id_info.mask = ARC_FLDID_HAS_DEFAULT;
    fields_[i].id_info.def_value[0].str = const_cast<char*>(low);
    fields_[i].id_info.def_value[1].str = const_cast<char*>(high != nullptr ? high : "");
  }

  // Every query gets the rows of rows_: (Name, Kind) values and a document name.
  void Rows(const ArcXPortRequest& req, Answer& a) {
    const auto func = static_cast<ArcXPortFunc>(req.func);
    {
      // The lock guards sql_, which LastSql reads from the test. A query without SQL is logged as
      // an empty string, so the last entry stands for the last query.
      std::lock_guard<std::mutex> lock(mu_);
      sql_.push_back(req.parms.DocQuery.sql != nullptr ? req.parms.DocQuery.sql : "");
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      doc->flds = static_cast<ArcField*>(std::calloc(kNumFlds, sizeof(ArcField)));
      for (int i = 0; i < kNumFlds; ++i) {
        if (gfields_[i].type == 'S')
          doc->flds[i].str = strdup("");
        else
          doc->flds[i].i = note_day_;
      }
      // The placeholder is freed first, or the pointer to it would be lost. Name and Kind stay
      // string fields in these tests, so str is the right member.
      std::free(doc->flds[kName].str);
      doc->flds[kName].str = strdup(rows_[r].first.c_str());
      std::free(doc->flds[kKind].str);
      doc->flds[kKind].str = strdup(rows_[r].second.c_str());
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      // The document name carries the row's index, which tests use to tell which row a restored
      // hit belongs to. It repeats after a hundred rows: row 100 would be DOC0 again.
      std::snprintf(doc->handle->name, sizeof doc->handle->name, "DOC%d",
                    static_cast<int>(r % 100));
      ArcXPortResponse& resp = a.Add(func);
      resp.parms.DocQuery.appl_grp = &group_;
      resp.parms.DocQuery.doc = doc;
    }
    // The closing answer comes after the rows, so a failure set in end_rc_ reaches the client when
    // it has already been sent the hits. With rows_ empty it is the whole answer.
    a.Add(func, end_rc_);
  }

  // The WHERE text of the last query the archive received.
  std::string LastSql() {
    std::lock_guard<std::mutex> lock(mu_);
    return sql_.empty() ? std::string() : sql_.back();
  }

  // Runs `handler` as a request with `query` and returns the body.
  std::string Run(int (*handler)(CONFIG*, SESSION*), const std::string& query, bool html,
                  int* rc = nullptr, std::unique_ptr<wwwtest::Request>* keep = nullptr) {
    // A new request for each call keeps one request's session from reaching the next. What does
    // carry over lives in cf_ and the logged-on session: the hits, the chosen segment and the sort
    // criteria.
    auto req = std::make_unique<wwwtest::Request>(cfg_.get());
    SESSION* s = req->get();
    s->bNoHTML = !html;
    s->bExtNoHTML = true;  // the test's folder and record stay
    s->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    // The handlers read the parameters from this list, and a single hit that goes to retrieval has
    // its id put there as "_d". The query is in URL form, so the caller must escape values with
    // special characters.
    s->pQueryList = new Parse(cfg_.get(), s, query.c_str());
    std::strcpy(s->szFolder, folder_name_.c_str());
    s->csv.pServer = session_;
    s->csv.pFolder = &cf_;
    s->ulMaxHits = max_hits_;
    s->iActions = actions_;
    s->browser.iType = family_;
    s->iRequestAppletVersion = 1;
    s->bNoLinks = no_links_;
    s->bAutoDocRetrieval = auto_retrieval_;
    s->bNoHTMLOldFmt = old_format_;
    s->iAfpViewOpt = afp_view_;
    s->bEncryptURL = encrypt_;
    s->iRequestCodepage = request_cp_;
    s->bAddFieldsToDocid = fields_in_id_;
    std::strcpy(s->szServerPrinters, "P");
    if (date_fmt_ != nullptr) s->pszDateFmt = strdup(date_fmt_);
    const int r = handler(cfg_.get(), s);
    if (rc != nullptr) *rc = r;
    std::string body = req->Body();
    // The body is taken before the request is handed over. Without keep the request ends here, so
    // a test that reads the query list, the headers or the autofind text afterwards must ask for
    // it.
    if (keep != nullptr) *keep = std::move(req);
    return body;
  }

  vektest::TestScratchDir dir_{"vek_search_pages_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  wwwtest::GatewayArchive archive_;
  std::unique_ptr<RecordServer> server_;
  CsvServer* session_ = nullptr;
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldInfo fields_[kNumFlds]{};
  ArcFieldFixedInfo gfields_[kNumFlds]{};
  ArcFolAgFld map_[kNumFlds]{};
  ArcFolAgFld* map_ptr_ = nullptr;
  char* choices_[3] = {const_cast<char*>("Pear"), const_cast<char*>("Apple"),
                       const_cast<char*>("Bean")};
  std::vector<ArcField> aliases_;
  ArcApplGroup group_{};
  ArcAppl appl_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  std::vector<std::pair<std::string, std::string>> rows_ = {
      {"Ann", "Pear"}, {"Bob", "Apple"}, {"Cy", "Bean"}, {"Di", "Pear"}};
  std::mutex mu_;
  std::vector<std::string> sql_;
  std::string folder_name_ = "Letters";
  uint32_t max_hits_ = 100;
  int32_t actions_ = 0;
  int32_t family_ = 2;
  bool no_links_ = false;
  bool old_format_ = false;
  bool auto_retrieval_ = false;
  int32_t afp_view_ = VEKWEB_VIEW_HTML;
  const char* date_fmt_ = nullptr;
  bool encrypt_ = false;
  ArcCS end_rc_ = ARCCS_OKAY;  // of the answer after the rows
  int32_t request_cp_ = 0;     // 0: the gateway's
  bool fields_in_id_ = false;
  int32_t note_day_ = 0;  // the day number of every row's note date
};

// A row reads name, then the permitted operators and the default one, then the type letter with
// its values. Names are written as they are in this format: the quotes in Say "hi" are not
// escaped.
TEST_F(SearchPages, NoHtmlFormRowsPerCriterionType) {
  SetDefault(kRange, "low", "high");
  const std::string body = Run(VekWeb_searchcrit, "", false);
  EXPECT_EQ(
      "[BEGIN]\n"
      "ACTION=/cgi-bin/vekweb?_a=d&_f=Letters\n"
      "NUMROWS=6\n"
      "DISPLAY_ORDER=[Name^Kind]\n"
      "ROW=[Name^[[1^256]^1]^[T^[\"\"]]]\n"
      "ROW=[Range^[[1^1024]^1024]^[N^[low^high]]]\n"
      "ROW=[Kind^[[1^256]^1]^[C^[[Pear^Apple^Bean]^\"\"]]]\n"
      "ROW=[Colour^[[1^256]^1]^[Z^[\"\"]]]\n"
      "ROW=[Say \"hi\"^[[1^256]^1]^[A^[\"\"]]]\n"
      "ROW=[Note^[[1^256]^1]^[T^[memo]]]\n"
      "[END]\n",
      body);
  // Without an upper default the upper value is written as "".
  SetDefault(kRange, "low");
  EXPECT_NE(std::string::npos,
            Run(VekWeb_searchcrit, "", false).find("ROW=[Range^[[1^1024]^1024]^[N^[low^\"\"]]]\n"));
}

// The page is compared by fragments, so the order of the criteria is not checked here. The _afp=2
// of the query must come back as a hidden input, or the search sent from the form would lose it.
TEST_F(SearchPages, HtmlFormInputsPerCriterionType) {
  SetDefault(kRange, "low", "high");
  SetDefault(kKind, "Bean");
  const std::string page = Run(VekWeb_searchcrit, "_afp=2", true);
  const char* parts[] = {
      "<center><h3>Letters</h3></center>\n<form METHOD=\"POST\" action=\"/cgi-bin/vekweb\""
      "name=\"frmXQSearch\">\n<input type=hidden name=_afp value=\"2\">\n"
      "<input type=hidden name=_f value=\"Letters\">\n<input type=hidden name=_a value=d>\n"
      "<TABLE BORDER=0 CELLSPACING=3 CELLPADDING=3>\n",
      "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Name</b></FONT></td>\n"
      "<TD NOWRAP><FONT SIZE=2><i>Equal To</i></FONT></td>\n"
      "<TD NOWRAP><input type=text name=\"Name\" value=\"\" maxlength=30></td>\n",
      "<TD NOWRAP><FONT SIZE=2><i>Between</i></FONT></td>\n<TD NOWRAP>\n"
      "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\n<TR>\n"
      "<TD NOWRAP><input type=text name=\"Range\" value=\"low\" maxlength=30></td>\n"
      "<TD NOWRAP><FONT SIZE=2><i>&nbsp;and&nbsp;</i></FONT></td>\n"
      "<TD NOWRAP><input type=text name=\"Range2\" value=\"high\" maxlength=30></td>"
      "</TABLE></TD>\n",
      // The default first, the other choices sorted, then "all".
      "<TD NOWRAP><select name=\"Kind\" size=1>\n<option selected value=\"Bean\">Bean\n"
      "<option value=\"Apple\">Apple\n<option value=\"Pear\">Pear\n"
      "<option value=\"** All **\">** All **\n</select></td>\n",
      // Without a default "all" comes first; the colours sorted.
      "<TD NOWRAP><select name=\"Colour\" size=1>\n"
      "<option selected value=\"** All **\">** All **\n<option value=\"Black\">Black\n"
      "<option value=\"Blue\">Blue\n<option value=\"Green\">Green\n<option value=\"Grey\">Grey\n"
      "<option value=\"Red\">Red\n<option value=\"White\">White\n"
      "<option value=\"Yellow\">Yellow\n</select></td>\n",
      "<TD NOWRAP><input type=text name=\"Say &quot;hi&quot;\" value=\"\" maxlength=30></td>\n",
      "</TABLE><br>\n<input type=submit value=\"Search\">\n<input type=reset value=\"Reset\">\n"
      "</form>\n",
  };
  for (const char* part : parts) EXPECT_NE(std::string::npos, page.find(part)) << part << page;
  // A fixed default shows in bold and travels hidden.
  cf_.Crit[kKind].FixedDefault = 1;
  // Kind still has the default Bean set above. Bold text is no input, so without the hidden one
  // the value would not be sent.
  const std::string fixed = Run(VekWeb_searchcrit, "", true);
  EXPECT_NE(std::string::npos,
            fixed.find("<TD NOWRAP><b>Bean</b></td>\n"
                       "<TD NOWRAP><input type=hidden name=\"Kind\" value=\"Bean\"></td>\n"))
      << fixed;
}

TEST_F(SearchPages, DatesInTheRequestsFormat) {
  // This differs from the folder's %m/%d/%Y, so the expected rows show which path converts:
  // 2026-01-15 has been rewritten, 01/15/2026 has not.
  date_fmt_ = "%Y-%m-%d";
  struct Case {
    char type;
    const char* row;
  };
  // The plain-text row converts only a field-value criterion's default; the form all.
  const Case cases[] = {{'N', "ROW=[Note^[[1^256]^1]^[N^[2026-01-15]]]\n"},
                        {'T', "ROW=[Note^[[1^256]^1]^[T^[01/15/2026]]]\n"}};
  for (const Case& c : cases) {
    NoteIsADate(c.type);
    EXPECT_NE(std::string::npos, Run(VekWeb_searchcrit, "", false).find(c.row)) << c.type;
    EXPECT_NE(std::string::npos, Run(VekWeb_searchcrit, "", true)
                                     .find("<input type=text name=\"Note\" value=\"2026-01-15\""))
        << c.type;
  }
  // Hit values in the request's format; a search value read from it.
  const std::string body = Run(VekWeb_dochitlist, "_df=Note&Note=2026-01-15", false);
  // The note is still a date of type 'T' from the last pass of the loop. The rows carry just its
  // day number, so the text shown has to be made with the request's format.
  EXPECT_NE(std::string::npos, body.find("DOC=[2026-01-15^")) << body;
  const std::string sql = LastSql();
  ArcDateType lo = 0, hi = 0;
  ASSERT_EQ(0, ArcDate_StringToDate("01/15/2026", "%m/%d/%Y", 'D', &lo, &hi));
  // The query holds the day number. Getting the same number from 01/15/2026 in the folder's format
  // shows that 2026-01-15 was read in the request's format.
  EXPECT_NE(std::string::npos, sql.find(std::to_string(lo))) << sql;
}

TEST_F(SearchPages, SegmentListAndTheSegmentABrowserSends) {
  ArcSegment arc[2]{};
  _CommonServerInternalSegment priv[2]{};
  CsvSegment segs[2]{};
  std::string text[2];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(arc[i].table_name, sizeof arc[i].table_name, "SEG%d", i);
    arc[i].start_date = 20000 - 100 * i;  // newest first
    arc[i].post_date = 1700000000 - 86400 * i;
    priv[i].pArcSegment = &arc[i];
    priv[i].StartDateQualifier = 'D';
    segs[i].Reserved = &priv[i];
    text[i] = CsvGetSegmentSelectionLineText(session_, &segs[i], 0);
    ASSERT_NE(std::string::npos, text[i].find('\t')) << text[i];
  }
  CsvCrit& c = cf_.Crit[kColour];
  c.Type = 'S';
  c.NumSegments = 2;
  c.pSegments = segs;
  // Puts the given text in place of each tab. The form writes a tab as three &nbsp; entities,
  // while the plain-text row below keeps the tab itself.
  auto nbsp = [](const std::string& t, const char* with) {
    std::string out;
    for (char ch : t) out += ch == '\t' ? std::string(with) : std::string(1, ch);
    return out;
  };
  const std::string form = Run(VekWeb_searchcrit, "", true);
  EXPECT_NE(
      std::string::npos,
      form.find("<TD NOWRAP><select name=\"Colour\" size=1>\n<option selected>" +
                nbsp(text[0], "&nbsp;&nbsp;&nbsp;") + "\n<option>" +
                nbsp(text[1], "&nbsp;&nbsp;&nbsp;") + "\n<option>** All **\n</select></td>\n"))
      << form;
  EXPECT_NE(std::string::npos,
            Run(VekWeb_searchcrit, "", false).find("^[S^" + text[0] + "^" + text[1] + "]\"\"]]\n"));
  // The list text as a browser sends it (no-break spaces), as the entity text, an unknown
  // text (the last segment) and "all" (none).
  struct Case {
    std::string value;
    CsvSegment* picked;
  };
  const Case cases[] = {
      {Util_EscapeUrlComponent(nbsp(text[0], "\xC2\xA0\xC2\xA0\xC2\xA0")), &segs[0]},
      {Util_EscapeUrlComponent(nbsp(text[0], "&nbsp;&nbsp;&nbsp;")), &segs[0]},
      {"nothing", &segs[1]},
      {"**+All+**", nullptr},
  };
  // The order of the cases matters: "nothing" leaves segs[1] chosen, so the null of the last case
  // shows that "all" clears the choice of an earlier request. The expected value is the address in
  // segs, not a copy.
  for (const Case& k : cases) {
    Run(VekWeb_dochitlist, "Name=A&Colour=" + k.value, false);
    EXPECT_EQ(k.picked, c.pSearchSegment) << k.value;
  }
}

TEST_F(SearchPages, NoHtmlHitListAndItsIdsRestoreTheirHits) {
  const std::string body = Run(VekWeb_dochitlist, "_df=Kind,Name", false);
  ASSERT_EQ(0u, body.find("[BEGIN]\nACTION=/cgi-bin/vekweb?_f=Letters&_a=r\nDOC=[Pear^Ann^"))
      << body;
  std::vector<std::string> ids;
  size_t at = 0;
  while ((at = body.find("DOC=[", at)) != std::string::npos) {
    const size_t end = body.find('\n', at);
    const std::string line = body.substr(at, end - at);
    // Two values, the id, the type.
    const size_t id_start = line.find('^', line.find('^') + 1) + 1;
    // The id lies between the second caret and the last one: DOC=[Pear^Ann^id^A] leaves id.
    // Searching the end from the right keeps a caret inside the id from cutting it short.
    const size_t id_end = line.rfind('^');
    EXPECT_EQ("^A]", line.substr(id_end));
    ids.push_back(line.substr(id_start, id_end - id_start));
    at = end;
  }
  ASSERT_EQ(4u, ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    // A writable copy with its own terminator, because remove_escape works in place and restoring
    // cuts the buffer into tokens. The unescape has to come first, as the line holds the id in its
    // URL form.
    std::vector<char> text(ids[i].begin(), ids[i].end());
    text.push_back('\0');
    remove_escape(text.data());
    CsvHit* hit = CsvRestoreHitFromBuffer(session_, &cf_, text.data(), 0, 0);
    ASSERT_NE(nullptr, hit) << ids[i];
    EXPECT_STREQ(("DOC" + std::to_string(i)).c_str(), vek::com::Priv(hit)->pADoc->handle->name);
  }
  // The old format repeats the link in each line and has no ACTION line.
  old_format_ = true;
  const std::string old = Run(VekWeb_dochitlist, "_df=Name", false);
  EXPECT_EQ(std::string::npos, old.find("ACTION=")) << old;
  EXPECT_NE(std::string::npos,
            old.find("DOC=[Ann^/cgi-bin/vekweb?_f=Letters&_a=r&_d=" + ids[0] + "^A]\n"))
      << old;
}

// Each row's id is followed along three ways to the next request: the link, the script's ids[] and
// the list handed to retrieval. Each time the text read back and the document it names must equal
// what CsvSaveHitInBuffer gives for that hit, first with encrypt_ off, then with it on.
TEST_F(SearchPages, EachLinkAndScriptIdRestoresItsOwnRowsHit) {
  // Values that URL unescaping would change, carried inside the ids.
  rows_ = {{"A+B", "Pear"}, {"50%41", "Apple"}, {"C&D=E", "Bean"}};
  // With the field values in the id, one unescape too many would show: "A+B" would become "A B"
  // and "50%41" would become "50A", while a bare & in "C&D=E" would end the parameter.
  fields_in_id_ = true;
  actions_ = VEKWEB_ACTION_VIEW_NOTES;
  ASSERT_NE(nullptr, cfg_->pBase64);  // the configuration's coder
  // The id as the next request's gateway reads it from `query`, with the document it names.
  auto restored = [this](const std::string& query, const char* name) {
    wwwtest::Request next(cfg_.get());
    Parse parse(cfg_.get(), next.get(), query.c_str());
    // The result is a heap string that has to be freed, or null, which then counts as an empty id.
    // encrypt_ must match the setting the page was made with.
    char* id = parse.getItemN(name, nullptr, encrypt_);
    const std::string text = id != nullptr ? id : "";
    std::free(id);
    std::string work = text;  // restoring cuts its buffer into tokens
    CsvHit* hit = CsvRestoreHitFromBuffer(session_, &cf_, work.data(), 0, 0);
    return text + " " + (hit != nullptr ? vek::com::Priv(hit)->pADoc->handle->name : "(none)");
  };
  // The id texts of the hits the last search left, with their documents.
  auto wanted = [this] {
    // Reads the hits kept for cf_, so call it after the Run whose hits are meant and before the
    // next one. The result has the shape that restored returns, id, blank, document, so both can
    // be compared directly.
    std::vector<std::string> out;
    for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h)) {
      std::vector<char> buf(4096, '\0');
      CsvSaveHitInBuffer(session_, &cf_, h, nullptr, 0, 0, 0, 0, buf.data(), 1);
      out.push_back(std::string(buf.data()) + " " + vek::com::Priv(h)->pADoc->handle->name);
    }
    return out;
  };
  for (bool encrypt : {false, true}) {
    encrypt_ = encrypt;
    // The first pass ends with this set to true; a new pass needs the full list again.
    auto_retrieval_ = false;
    const std::string page = Run(VekWeb_dochitlist, "_df=Name", true);
    const std::vector<std::string> links = LinkQueries(page);
    const std::vector<std::string> want = wanted();
    ASSERT_EQ(rows_.size(), want.size());
    ASSERT_EQ(rows_.size(), links.size()) << page;
    for (size_t i = 0; i < rows_.size(); ++i) {
      EXPECT_NE(std::string::npos, want[i].find(rows_[i].first + "\x01")) << want[i];
      EXPECT_NE(std::string::npos, want[i].find(" DOC" + std::to_string(i))) << want[i];
      EXPECT_EQ(want[i], restored(links[i], "_d")) << encrypt << " " << links[i];
      // ids[i] travels in the form's "_docid".
      EXPECT_EQ(want[i], restored("_docid=" + Util_EscapeUrlComponent(ScriptId(page, i)), "_docid"))
          << encrypt << " " << ScriptId(page, i);
    }
    // A single hit goes to retrieval with the id in the list as a link would carry it.
    const auto all = rows_;
    rows_.resize(1);
    auto_retrieval_ = true;
    std::unique_ptr<wwwtest::Request> keep;
    Run(VekWeb_dochitlist, "_df=Name", true, nullptr, &keep);
    const std::string first = wanted().at(0);
    // getItem gives the coded text as the list holds it, so it is escaped again below and read
    // back the way a link would be.
    char* id = (*keep)->pQueryList->getItem("_d");
    ASSERT_NE(nullptr, id);
    const std::string coded = id;
    std::free(id);
    EXPECT_EQ(first, restored("_d=" + Util_EscapeUrlComponent(coded), "_d")) << encrypt;
    rows_ = all;
  }
}

TEST_F(SearchPages, AutofindRoomCountsEachEntryWhateverItsValueHolds) {
  // The first text criterion's value alone, found in no line-data field (-1).
  const std::string values[] = {"abc",
                                "a\x1E"
                                "b",
                                "\x1D\x1E\x1E"
                                "x",
                                std::string(300, 'v')};
  for (const std::string& value : values) {
    std::unique_ptr<wwwtest::Request> keep;
    Run(VekWeb_dochitlist, "_df=Name&Name=" + Util_EscapeUrlComponent(value), false, nullptr,
        &keep);
    CsvHit* hit = CsvGetFirstHit(session_, &cf_);
    ASSERT_NE(nullptr, hit);
    // Without a buffer the call returns the room it needs, here the value's length plus 9: 12 for
    // "abc" and 309 for the 300 characters. Control characters in the value must not change the
    // count, since the buffer is sized by it.
    const int room = BuildAutofindParameter(keep->get(), cfg_.get(), hit, 3, nullptr);
    EXPECT_EQ(static_cast<int>(value.size()) + 9, room) << value;
    std::vector<char> parm(static_cast<size_t>(room), 'z');
    EXPECT_EQ(room, BuildAutofindParameter(keep->get(), cfg_.get(), hit, 3, parm.data()));
    EXPECT_EQ("-1\x1D" + value, std::string(parm.data()));
    EXPECT_EQ(0, BuildAutofindParameter(keep->get(), cfg_.get(), hit, 0, parm.data()));
    EXPECT_EQ('\0', parm[0]);
  }
}

TEST_F(SearchPages, FolderInLinksIsUtf8FromTheRequestsCodePage) {
  struct Case {
    int32_t cp;
    std::string folder;
  };
  // The same name as a Latin-1 and as a UTF-8 request hold it.
  const Case cases[] = {{819,
                         "M\xFC"
                         "ller & Co"},
                        {1208,
                         "M\xC3\xBC"
                         "ller & Co"}};
  for (const Case& c : cases) {
    request_cp_ = c.cp;
    folder_name_ = c.folder;
    const std::string body = Run(VekWeb_dochitlist, "_df=Name", false);
    // Latin-1 FC and UTF-8 C3 BC are the same letter, so both requests must end in %C3%BC;
    // escaping the Latin-1 byte without converting it would give %FC. The blank is %20 here, not a
    // plus sign, and the & is %26 so that it does not end the parameter.
    EXPECT_EQ(0u, body.find("[BEGIN]\nACTION=/cgi-bin/vekweb?_f=M%C3%BCller%20%26%20Co&_a=r\n"))
        << c.cp << "\n"
        << body;
  }
}

TEST_F(SearchPages, ASearchThatFailsAfterItsHitsListsThemWithItsMessage) {
  rows_.resize(1);
  auto_retrieval_ = true;
  end_rc_ = ARCCS_FAILED;
  // One hit, yet a list: automatic retrieval is off after such a search.
  int rc = 1;
  // A return of 0 together with a message: the hits count as a result although the search failed
  // after them.
  const std::string page = Run(VekWeb_dochitlist, "_df=Name", true, &rc);
  EXPECT_EQ(0, rc);
  EXPECT_NE(std::string::npos, page.find("<center><h5><i>")) << page;
  EXPECT_NE(std::string::npos, page.find(">Ann</a>")) << page;
  const std::string list = Run(VekWeb_dochitlist, "_df=Name", false, &rc);
  EXPECT_EQ(0u, list.find("[BEGIN]\nMSG=")) << list;
  EXPECT_NE(std::string::npos, list.find("\nDOC=[Ann^")) << list;
  // Without hits the failure is the answer.
  rows_.clear();
  const std::string none = Run(VekWeb_dochitlist, "_df=Name", false, &rc);
  EXPECT_EQ(1, rc);
  EXPECT_EQ(0u, none.find("[ERROR]")) << none;
}

TEST_F(SearchPages, SortFieldsAndTheirLetters) {
  // By Kind the rows run Apple, Bean, Pear, Pear; Ann and Di tie and keep the order of arrival, in
  // the descending sort too. The X in "X,D" sorts like D, which puts both Pear rows first, and the
  // D for Name then sets Di before Ann.
  struct Case {
    const char* query;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"_sf=Kind", {"Bob", "Cy", "Ann", "Di"}},
      {"_sf=Kind&_so=D", {"Ann", "Di", "Cy", "Bob"}},
      {"_sf=Kind,Name&_so=X,D", {"Di", "Ann", "Cy", "Bob"}},
      // A missing letter keeps the places of the others.
      {"_sf=Kind,Name&_so=,D", {"Bob", "Cy", "Di", "Ann"}},
      {"_sort_field=Name&_sort_order=A", {"Ann", "Bob", "Cy", "Di"}},
  };
  for (const Case& c : cases) {
    const std::string body = Run(VekWeb_dochitlist, std::string(c.query) + "&_df=Name", false);
    std::vector<std::string> got;
    for (size_t at = 0; (at = body.find("DOC=[", at)) != std::string::npos; at += 5)
      got.push_back(body.substr(at + 5, body.find('^', at) - at - 5));
    EXPECT_EQ(c.names, got) << c.query << body;
  }
}

TEST_F(SearchPages, HitLimitWarnsAndListsExactlyTheLimit) {
  max_hits_ = 3;
  const std::string body = Run(VekWeb_dochitlist, "_df=Name", false);
  EXPECT_EQ(0u, body.find("[BEGIN]\nMSG=Only 3 documents can be listed for this folder\n")) << body;
  size_t n = 0;
  for (size_t at = 0; (at = body.find("DOC=", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(3u, n);
  rows_.clear();
  int rc = 0;
  // Finding nothing returns 1, like an error, although the search itself ended well.
  EXPECT_NE(std::string::npos,
            Run(VekWeb_dochitlist, "", false, &rc).find("No documents meet the search criteria"));
  EXPECT_EQ(1, rc);
}

TEST_F(SearchPages, FieldListsAreCheckedAndHoldAtMost32Names) {
  struct Case {
    std::string query;
    const char* message;
  };
  // Name and 32 times Kind make 33 names, one more than fits, and the message names the field that
  // is refused. Repeating a field is no error in itself, as the full list of 32 below shows.
  std::string many = "Name";
  for (int i = 0; i < 32; ++i) many += ",Kind";
  const Case cases[] = {
      {"_df=Name,Nope", "The field 'Nope' was not found in this folder"},
      {"_sf=Nope", "The field 'Nope' was not found in this folder"},
      {"_df=" + many, "'Kind' cannot be used for '_display_fields'"},
      {"_sf=" + many, "'Kind' cannot be used for '_sort_field'"},
  };
  for (const Case& c : cases) {
    int rc = 0;
    const std::string body = Run(VekWeb_dochitlist, c.query, false, &rc);
    EXPECT_EQ(1, rc) << c.query;
    EXPECT_EQ(0u, body.find("[ERROR]")) << body;
    EXPECT_NE(std::string::npos, body.find(c.message)) << body;
  }
  // Exactly 32 are taken.
  std::string full = "Name";
  for (int i = 0; i < 31; ++i) full += ",Kind";
  int rc = 1;
  Run(VekWeb_dochitlist, "_df=" + full + "&_sf=" + full, false, &rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(32, cf_.NumSortCrit);
}

TEST_F(SearchPages, SearchValuesAndOperatorsReachTheQuery) {
  // The plus signs decode to blanks, giving "** All **", and %25 to a percent sign. NameOP=256
  // picks LIKE for this request; Range sends no operator, so its default applies and Range2 is the
  // upper end.
  Run(VekWeb_dochitlist, "Name=An%25&NameOP=256&Kind=**+All+**&Range=a&Range2=b", false);
  const std::string sql = LastSql();
  EXPECT_NE(std::string::npos, sql.find("LIKE")) << sql;
  EXPECT_NE(std::string::npos, sql.find("An%")) << sql;
  EXPECT_NE(std::string::npos, sql.find("BETWEEN")) << sql;
  // "all" on a choice criterion is no restriction; on a range it is a value like any other.
  EXPECT_EQ(std::string::npos, sql.find("All")) << sql;
  Run(VekWeb_dochitlist, "Name=A&Range=**+All+**&Range2=zz", false);
  const std::string range = LastSql();
  EXPECT_NE(std::string::npos, range.find("BETWEEN '** All **' AND 'zz'")) << range;
}

TEST_F(SearchPages, OneHitGoesToRetrievalOnlyInHtml) {
  rows_.resize(1);
  auto_retrieval_ = true;
  std::unique_ptr<wwwtest::Request> keep;
  // The id is passed on inside the request, so the test has to keep the request to see it.
  const std::string page = Run(VekWeb_dochitlist, "_df=Name", true, nullptr, &keep);
  // The retrieval handler answers the request with the hit's id as "_d".
  EXPECT_EQ(std::string::npos, page.find("XQForm")) << page;
  char* id = (*keep)->pQueryList->getItem("_d");
  ASSERT_NE(nullptr, id);
  EXPECT_EQ(0, std::strncmp(id, "5-0-0-l-DOC0-", 13)) << id;
  std::free(id);
  // In the plain-text mode it is a list of one.
  const std::string list = Run(VekWeb_dochitlist, "_df=Name", false);
  EXPECT_NE(std::string::npos, list.find("DOC=[Ann^5-0-0-l-DOC0-")) << list;
}

TEST_F(SearchPages, HtmlHitListLinksScriptAndCookie) {
  actions_ = VEKWEB_ACTION_VIEW_NOTES | VEKWEB_ACTION_ADD_NOTES;
  cfg_->bShowSearchString = false;
  afp_view_ = VEKWEB_VIEW_NATIVE;
  const std::string page = Run(VekWeb_dochitlist, "_df=Name&_afp=4", true);
  // The row's index is passed to the script functions, and view_notes uses it to look up the id in
  // ids[], so the array and the rows must keep the same order.
  const char* parts[] = {
      "<form name=XQForm method=GET action=\"/cgi-bin/vekweb\">\n"
      "<input type=hidden name=_html value=\"\">\n<input type=hidden name=_folder "
      "value=\"Letters\">\n<input type=hidden name=_afp value=\"4\">\n"
      "<input type=hidden name=_function value=>\n<input type=hidden name=_docids value=>\n"
      "<input type=hidden name=_docid value=>\n",
      "<center><table border=\"2\" cellspacing=\"3\" cellpadding=\"3\">\n<tr>"
      "<th align=\"center\"><i>Actions</i></th>\n<th align=\"center\">Name</th>\n</tr>\n",
      "<a href=\"\" onClick=\"view_notes(0);return false;\">\n"
      "<img border=none src=\"/img/tesk_va.gif\" alt=\"View Annotations\"></a>\n"
      "<a href=\"\" onClick=\"add_note(0);return false;\">\n"
      "<img border=none src=\"/img/tesk_aa.gif\" alt=\"Add Annotation\"></a>\n</td>\n",
      // AFP viewed natively: the link names its extension.
      "<TD ALIGN=center>\n<a href=\"/cgi-bin/vekweb?_h=&amp;_f=Letters&amp;_afp=4&amp;_a=r&amp;"
      "_d=",
      "&amp;_ext=.afp\">Ann</a></TD>\n</TR>\n",
      "function view_notes(index)\n{\n  document.XQForm._docid.value = ids[index];\n"
      "  document.XQForm._function.value = \"n\";\n",
      "function add_note(index)\n{\n  var w = window.open(\"\", \"addnote\",\"scrollbars,"
      "resizable,width=625,height=300\");\n",
      "</SCRIPT>\n</CENTER>\n",
  };
  for (const char* part : parts) EXPECT_NE(std::string::npos, page.find(part)) << part << page;
  // ids[] holds the id texts as script strings.
  EXPECT_NE(std::string::npos, page.find("ids = new Array();\nids[0] = \"")) << page;

  // The first family gets the folder in its cookie, not in the links.
  family_ = 1;
  std::unique_ptr<wwwtest::Request> keep;
  const std::string ie = Run(VekWeb_dochitlist, "_df=Name", true, nullptr, &keep);
  EXPECT_EQ(std::string::npos, ie.find("_f=Letters")) << ie;
  EXPECT_EQ(std::string::npos, ie.find("<input type=hidden name=_folder value=\"Letters\">\n"));
  bool cookie = false;
  for (size_t i = 0; i < keep->out()->getNumHttpHeaders(); ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    keep->out()->getHttpHeader(i, &name, &value);
    cookie = cookie || std::string(value) == "JEXIE=_f=Letters";
  }
  EXPECT_TRUE(cookie);
}

// Printers of the server: a fax, a printer and one of another kind.
void Printers(const ArcXPortRequest& req, Answer& a) {
  // Types F, P and X, of which Run configures P alone through szServerPrinters, so LASER is the
  // only one that may be offered.
  const std::pair<const char*, char> printers[] = {{"FAX3", 'F'}, {"LASER", 'P'}, {"ODD", 'X'}};
  ArcPid pid = 3;
  for (const auto& [name, type] : printers) {
    auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
    p->pid = pid++;
    std::strcpy(p->name, name);
    p->type = type;
    a.Add(req.func).parms.PrinterQuery.prt = p;
  }
  a.End(req.func);
}

TEST_F(SearchPages, ServerPrintColumnNeedsSupportAndAPrinterOfTheKinds) {
  archive_.archive.extra[XPORT_PRINTER_QUERY] = Printers;
  archive_.archive.extra[XPORT_GROUP_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    a.End(req.func);
  };
  actions_ = VEKWEB_ACTION_SERVER_PRINT;
  // Without the server's support for printing hit lists there is no print column.
  EXPECT_EQ(std::string::npos, Run(VekWeb_dochitlist, "_df=Name", true).find("prtlist"));
  // With 0 here the column appears; the value left by the logon gives none. The field belongs to
  // the logged-on session, so it stays changed for the later requests of this test.
  pS_->Server.support = 0;
  const std::string page = Run(VekWeb_dochitlist, "_df=Name", true);
  const char* parts[] = {
      "<input type=hidden name=_recv_name value=>\n",
      "<input type=hidden name=_subject value=>\n",
      "<tr><th align=\"center\"><i>Print</i></th>\n<th align=\"center\">Name</th>\n</tr>\n",
      "<tr>\n<td align=\"center\"><input name=prtlist type=checkbox></td>\n<TD ALIGN=center>\n",
      // Only printers of the configured kinds are offered.
      "</TABLE><br>\n<input type=button value=\"Server Print\" onClick=\"server_print();return "
      "false\">\n<select name=_printer>\n<option>LASER\n</select>\n</form>\n",
      "        if (n > 0) list = list + \"\\3\";\n        list = list + ids[i];\n",
      "    alert('At least one document must be selected!');\n",
      "    f._docids.value = list;\n    f._function.value = \"p\";\n",
  };
  for (const char* part : parts) EXPECT_NE(std::string::npos, page.find(part)) << part << page;
  // A user who may not print gets a hidden box in the row.
  group_.id_info.doc_perms = 0;
  // The row keeps an element named prtlist even when printing is not allowed, so the boxes still
  // count in step with ids[], which the script indexes by row.
  EXPECT_NE(std::string::npos, Run(VekWeb_dochitlist, "_df=Name", true)
                                   .find("<td align=\"center\"><input name=prtlist type=hidden>"));
}

TEST_F(SearchPages, EchoedValuesAreEscapedForTheirPlace) {
  // Holds what could break out of each place: both quotes for attributes, the tag for the page
  // body, the script end for the script, and the backslash and line break for a script string.
  const std::string probe = "\"'><i id=p></script>\\\x0D\x0A";
  rows_ = {{probe, "Pear"}};
  folder_name_ = "F<b>\"'";
  actions_ = VEKWEB_ACTION_ADD_NOTES;
  no_links_ = true;
  cfg_->bShowSearchString = true;
  const std::string q = Util_EscapeUrlComponent(probe);
  // The probe arrives both from the archive, as the value in the row, and from the request, as
  // search value, _afp, _version and _email.
  const std::string page =
      Run(VekWeb_dochitlist,
          "_df=Name&Name=" + q + "&_afp=" + q + "&_version=" + q + "&_email=" + q, true);
  EXPECT_EQ(std::string::npos, page.find("<i id=p>")) << page;
  EXPECT_EQ(std::string::npos, page.find("\"'><i")) << page;
  // Only the page's own script ends.
  size_t ends = 0;
  // Both spellings are counted, because a browser ends a script at either. The page writes its own
  // end in capitals; one more would come from the probe.
  for (size_t at = 0; (at = page.find("</script>", at)) != std::string::npos; ++at) ++ends;
  for (size_t at = 0; (at = page.find("</SCRIPT>", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(1u, ends) << page;
  EXPECT_NE(std::string::npos, page.find("<h3>F&lt;b&gt;&quot;&#39;</h3>"));
  EXPECT_NE(std::string::npos, page.find("&quot;&#39;&gt;&lt;i id&#61;p&gt;")) << page;
  // The autofind text and the id are script strings.
  EXPECT_NE(std::string::npos,
            page.find("afs[0] = \"-1\\x1D\\x22\\x27\\x3E\\x3Ci id=p\\x3E\\x3C\\x2Fscript"))
      << page;

  // The form escapes criterion names in a select as in an input.
  fields_[kKind].name[0] = '"';
  // The name now starts with a quote in place of its K, so the name attribute would end at once if
  // it were written raw.
  const std::string form = Run(VekWeb_searchcrit, "_meta=" + q, true);
  EXPECT_EQ(std::string::npos, form.find("<i id=p>")) << form;
  EXPECT_NE(std::string::npos, form.find("<select name=\"&quot;ind\" size=1>")) << form;
}

}  // namespace

// The environment has to be registered before RUN_ALL_TESTS, which sets it up ahead of the tests.
// GoogleTest takes ownership of the object, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
