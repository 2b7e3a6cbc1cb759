// Logical views of an open document beyond reading them, against the record server: counts
// and names, private views saved, deleted and chosen as default, each store one request
// carrying the user's view text (the first one adds the user's row, later ones update it).
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arcparms.h"
#include "com_fixture.h"
#include "doc_fixture.h"

namespace {

using doctest::Answer;

// One store request as the server received it, kept in arrival order in stores_ by the handlers
// that the fixture installs. Each test opens one document, drives the view calls, then compares
// these copies with the text held on the document. The view is copied into a string, so it can be
// compared after the request is gone.
struct Stored {
  int32_t func;
  ArcAgid agid;
  ArcAid aid;
  ArcId id;
  std::string view;
};

class Views : public doctest::DocArchive {
 protected:
  void SetUp() override {
    for (uint32_t f : {XPORT_APPL_ID_ADD, XPORT_APPL_ID_UPDATE}) {
      // Both function codes share one handler, which picks the parameter member matching the code.
      // It reads store_rc_ when a request arrives, so a test can switch to a failure midway.
      archive_.extra[f] = [this](const ArcXPortRequest& req, Answer& a) {
        const ArcXPortReqApplId& r =
            req.func == XPORT_APPL_ID_ADD ? req.parms.ApplIdAdd : req.parms.ApplIdUpdate;
        // A request is recorded even when the answer is a failure, so the size of stores_ counts
        // requests sent, not views stored. A missing id_info or view is recorded as empty text.
        stores_.push_back(
            {req.func, r.agid, r.aid, r.id,
             r.id_info != nullptr && r.id_info->view != nullptr ? r.id_info->view : ""});
        a.Add(static_cast<ArcXPortFunc>(req.func), store_rc_);
      };
    }
    DocArchive::SetUp();
    // The permission and the public view text are in place before the search and the open below.
    group_.id_info.id_perms = 0x08;  // may keep private views
    appl_.fixed_view = public_;
    doctest::Row row;
    row.name = "Smith";
    std::strcpy(row.handle.name, "1FAA");
    row.handle.len = 40;
    row.handle.comp_type = 'N';
    row.handle.annot = 'N';
    rows_ = {row};
    std::vector<CsvHit*> hits = Search();
    ASSERT_EQ(1u, hits.size());
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc_, 1).RC);
  }

  // Starts from the reset settings, so nothing set on an earlier view carries over; a test then
  // changes just the fields it is about.
  CsvLogView Named(const char* name) {
    CsvLogView v{};
    CsvGetResetLogView(doc_, &v);
    // A longer name fills the whole field, without a terminator of its own.
    std::memcpy(v.Name, name, std::min(std::strlen(name) + 1, sizeof v.Name));
    return v;
  }
  // Returns a copy, so a text taken before a save can be compared with the one held after it.
  std::string UserText() { return vek::com::Priv(doc_)->pUserView->pIdInfoView; }

  // Two public names with Pub2 as default. Pub2 alone has a section, and its ZOOM=50 is what tests
  // look for after falling back to the public default.
  char public_[80] = "[@_FIXED_@]\nVIEWS=Pub1,Pub2\nDEFVIEW=Pub2\n[Pub2]\nZOOM=50\n";
  CsvDoc* doc_ = nullptr;
  std::vector<Stored> stores_;
  ArcCS store_rc_ = ARCCS_OKAY;
};

TEST_F(Views, SavedViewsAreCountedListedAndReadBack) {
  EXPECT_EQ(2, CsvGetNumPublicLogViews(doc_));
  EXPECT_EQ(0, CsvGetNumPrivateLogViews(doc_));
  CsvLogView v = Named("Mine");
  v.Zoom = 175;
  v.BackgroundColor = 'L';
  ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC);
  v = Named("A name longer than thirty characters");
  ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC);
  // The save cuts the name to 30 characters and writes the result, terminated, back into the
  // caller's view.
  EXPECT_STREQ("A name longer than thirty char", v.Name);
  ASSERT_EQ(2u, stores_.size());
  EXPECT_EQ(int32_t{XPORT_APPL_ID_ADD}, stores_[0].func);
  EXPECT_EQ(int32_t{XPORT_APPL_ID_UPDATE}, stores_[1].func);
  EXPECT_EQ(5, stores_[0].agid);
  EXPECT_EQ(9, stores_[0].aid);
  EXPECT_EQ(42, stores_[0].id);  // the logged-on user
  // The text sent with the second save is the one now held on the document, so each side has both
  // private views.
  EXPECT_EQ(UserText(), stores_[1].view);
  EXPECT_EQ(4, CsvGetNumLogViews(doc_));
  std::vector<CsvLogViewName> names(4);
  CsvGetLogViewNames(doc_, names.data());
  const char* want[] = {"Pub1", "Pub2", "Mine", "A name longer than thirty char"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(want[i], names[i].Name);
    // Public names come first, then the private ones in the order they were saved: indexes 0 and 1
    // are public, 2 and 3 private.
    EXPECT_EQ(i < 2, names[i].Public != 0);
  }
  CsvLogViewName n{};
  std::strcpy(n.Name, "Mine");
  CsvLogView got{};
  ASSERT_TRUE(CsvGetLogView(doc_, &n, &got));
  EXPECT_EQ(175, got.Zoom);
  EXPECT_EQ('L', got.BackgroundColor);
  EXPECT_EQ(0, got.NumLDFieldDisplayOrders);  // a document without line-data fields
  // A name in another case finds the view and reads its own settings, under its listed name.
  for (const char* asked : {"MINE", "mine", "mInE"}) {
    std::strcpy(n.Name, asked);
    // Cleared on each pass so that values from the previous lookup cannot satisfy the checks.
    got = CsvLogView{};
    ASSERT_TRUE(CsvGetLogView(doc_, &n, &got)) << asked;
    EXPECT_STREQ("Mine", got.Name) << asked;
    EXPECT_EQ(175, got.Zoom) << asked;
    EXPECT_EQ('L', got.BackgroundColor) << asked;
  }
  // A leading part of a listed name is not a match; just case is disregarded.
  std::strcpy(n.Name, "Min");
  EXPECT_FALSE(CsvGetLogView(doc_, &n, &got));
  // Public views are not saved here, and a server failure leaves the text as it was.
  v = Named("Pub1");
  v.Public = 1;
  CsvRtn rtn = CsvSaveLogView(doc_, &v);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_LOGVIEW_OPR, rtn.Msg.ID);
  const std::string before = UserText();
  // From here the server refuses each store. The refusal must reach the caller as a permission
  // error, with the held text and the private count unchanged.
  store_rc_ = ARCCS_PERMISSIONS;
  v = Named("Third");
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvSaveLogView(doc_, &v).RC);
  EXPECT_EQ(before, UserText());
  EXPECT_EQ(2, CsvGetNumPrivateLogViews(doc_));
}

TEST_F(Views, TheDefaultStaysThroughASaveAndFallsBackWhenDeleted) {
  CsvLogView v = Named("Mine");
  ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC);
  // The lower-case name selects the view listed as "Mine", and the default is later read back
  // under the listed spelling.
  char mine[] = "mine";
  ASSERT_EQ(CSV_RC_OKAY, CsvSetDefaultLogView(doc_, 0, mine).RC);
  // Saving the same name again replaces its settings, 60 for the zoom, and must not drop the
  // default chosen above.
  v.Zoom = 60;
  ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC);
  CsvLogView def{};
  CsvGetDefaultLogView(doc_, &def, 0);
  EXPECT_STREQ("Mine", def.Name);
  EXPECT_EQ(60, def.Zoom);
  char none[] = "Nowhere";
  EXPECT_EQ(CSV_MSG_INVALID_LOGVIEW_OPR, CsvSetDefaultLogView(doc_, 0, none).Msg.ID);
  CsvLogViewName n{};
  std::strcpy(n.Name, "Mine");
  // Deleting the current default succeeds, but with a message whose first item is the name of the
  // deleted view.
  CsvRtn rtn = CsvDeleteLogView(doc_, &n);
  EXPECT_EQ(CSV_RC_OKAY_WITH_MESSAGE, rtn.RC);
  EXPECT_EQ(CSV_MSG_DEF_LOGVIEW_DELETED, rtn.Msg.ID);
  EXPECT_EQ(CSV_STRING, rtn.Msg.pMsgData[0].Type);
  EXPECT_STREQ("Mine", static_cast<char*>(rtn.Msg.pMsgData[0].pData));
  // A deletion also travels as an update of the user's row, carrying the text without the view.
  EXPECT_EQ(int32_t{XPORT_APPL_ID_UPDATE}, stores_.back().func);
  CsvGetDefaultLogView(doc_, &def, 0);
  EXPECT_STREQ("Pub2", def.Name);
  EXPECT_EQ(50, def.Zoom);
  EXPECT_EQ(CSV_MSG_INVALID_LOGVIEW_OPR, CsvDeleteLogView(doc_, &n).Msg.ID);
  // The public choice empties the user's default.
  ASSERT_EQ(CSV_RC_OKAY, CsvSetDefaultLogView(doc_, 1, nullptr).RC);
  // The returned name is the caller's to free; freeing null, the result expected here, does
  // nothing.
  char* d = ParmsGetDefaultViewName(UserText().c_str());
  EXPECT_EQ(nullptr, d);
  std::free(d);
}

TEST_F(Views, TheTwentyFirstViewAndAnOversizedTextAreRefused) {
  std::string text = "[@_FIXED_@]\nVIEWS=";
  // Builds "V0,V1,...,V19", exactly 20 names, with no comma before the first.
  for (int i = 0; i < 20; ++i) text += (i ? "," : "") + std::string("V") + std::to_string(i);
  text += "\n";
  ASSERT_EQ(CSV_RC_OKAY, CsvAddUpdateViewFromBuffer(doc_, text.data()).RC);
  EXPECT_EQ(int32_t{XPORT_APPL_ID_ADD}, stores_.back().func);
  EXPECT_EQ(20, CsvGetNumPrivateLogViews(doc_));
  const size_t sent = stores_.size();
  CsvLogView v = Named("V21");
  CsvRtn rtn = CsvSaveLogView(doc_, &v);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_TOO_MANY_LOGVIEWS, rtn.Msg.ID);
  EXPECT_EQ(CSV_CONSTANT, rtn.Msg.pMsgData[0].Type);
  // For a constant the number travels in the pointer value itself, so it is converted and must not
  // be dereferenced.
  EXPECT_EQ(20u, reinterpret_cast<uintptr_t>(rtn.Msg.pMsgData[0].pData));
  v = Named("V7");  // an existing one may still be saved
  ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC);
  // This text is 30 characters of headers and keys, 32700 of filler and a line feed, 32731 in all,
  // and is refused. The next one, with 32600 of filler, comes to 32631 and is accepted.
  std::string big = "[@_FIXED_@]\nVIEWS=Big\n[Big]\nX=" + std::string(32700, 'x') + "\n";
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvAddUpdateViewFromBuffer(doc_, big.data()).RC);
  // A save that would pass the working copy changes nothing either.
  std::string near = "[@_FIXED_@]\nVIEWS=Big\n[Pad]\nX=" + std::string(32600, 'x') + "\n";
  ASSERT_EQ(CSV_RC_OKAY, CsvAddUpdateViewFromBuffer(doc_, near.data()).RC);
  const size_t after_near = stores_.size();
  // Big is listed in the accepted text but has no section there, so saving it must add one to a
  // nearly full text.
  v = Named("Big");
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvSaveLogView(doc_, &v).RC);
  EXPECT_EQ(near, UserText());
  // Of the calls since the count was taken, the V7 save and the accepted buffer each sent one
  // request. The refused V21 and the refused buffer sent none.
  EXPECT_EQ(sent + 2, after_near);
  EXPECT_EQ(after_near, stores_.size());
}

TEST_F(Views, EveryLetterIsSavedAndReadThroughOneTable) {
  struct Case {
    const char* setting;
    // A pointer to member lets one loop set and read all eight settings.
    char CsvLogView::*member;
    const char* letters;  // tried
    const char* kept;     // saved and read back as themselves
    char other;           // what any other letter reads back as
  };
  const Case cases[] = {
      {"background", &CsvLogView::BackgroundColor, "NWBRLGYMCODX", "BGLORXY", 'W'},
      {"heading", &CsvLogView::HeadingColor, "NWBRLGYMCODX", "BGLORWY", 'D'},
      {"selected", &CsvLogView::SelectedAreaColor, "NWBRLGYMCODX", "BGLORW", 'Y'},
      {"image", &CsvLogView::ImageColor, "NWBRLGYMCODX", "BCGLMNORWY", 'D'},
      {"intensity", &CsvLogView::ImageIntensity, "MLNX", "LN", 'M'},
      {"fidelity", &CsvLogView::TextFidelity, "LWCD2X", "2CDW", 'L'},
      {"grayscale", &CsvLogView::Grayscale, "SCX", "S", 'C'},
      {"overstrike", &CsvLogView::Overstrike, "SMFX", "MF", 'S'},
  };
  for (const Case& c : cases) {
    for (const char* l = c.letters; *l != '\0'; ++l) {
      // Reusing one name keeps the private list at a single view; a new name per letter would run
      // into the limit of 20.
      CsvLogView v = Named("Try");
      v.*c.member = *l;
      ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC) << c.setting << " " << *l;
      CsvLogViewName n{};
      std::strcpy(n.Name, "Try");
      CsvLogView got{};
      ASSERT_TRUE(CsvGetLogView(doc_, &n, &got));
      // For background, 'B' is in the kept set and reads back as 'B', while 'M' is not and reads
      // back as 'W'. 'W' itself is absent from that set but still comes back as 'W', being the
      // fallback.
      const char want = std::strchr(c.kept, *l) != nullptr ? *l : c.other;
      EXPECT_EQ(want, static_cast<char>(got.*c.member)) << c.setting << " " << *l;
    }
  }
}

// The Latin-1 text converted to `page` by ICU, stopping at the first character the page lacks;
// nullopt when there is one.
std::optional<std::string> Encode(const std::string& text, const char* page) {
  // One error code runs through the ICU calls, which do nothing once it holds a failure, so a
  // single check after the opens covers both converters.
  UErrorCode err = U_ZERO_ERROR;
  UConverter* from = ucnv_open("ISO-8859-1", &err);
  UConverter* to = ucnv_open(page, &err);
  std::u16string wide(text.size() + 1, u'\0');
  std::string out(text.size() * 4 + 4, '\0');
  char* o = out.data();
  if (U_SUCCESS(err)) {
    // Without the stop callback ICU would write a substitution character for one the page lacks
    // and report success.
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    const char* src = text.data();
    UChar* dst = reinterpret_cast<UChar*>(wide.data());
    ucnv_toUnicode(from, &dst, dst + wide.size(), &src, src + text.size(), nullptr, true, &err);
    const UChar* wsrc = reinterpret_cast<const UChar*>(wide.data());
    // The first conversion moved dst past the last unit written, so it marks the end of the input
    // here.
    ucnv_fromUnicode(to, &o, o + out.size(), &wsrc, dst, nullptr, true, &err);
  }
  ucnv_close(from);
  ucnv_close(to);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// A server on the Arabic EBCDIC page has no "[" or "]": the text it is sent heads each
// section with the other pair, which the page has, while the text kept here is unchanged.
TEST_F(Views, TheTextSentToAnArabicEbcdicServerUsesBracketsItsPageHas) {
  // These three checks establish what the test rests on: the page lacks both brackets and encodes
  // '>' as 6E and '<' as 4C.
  ASSERT_FALSE(Encode("[", "ibm-420").has_value());
  ASSERT_FALSE(Encode("]", "ibm-420").has_value());
  ASSERT_EQ(std::optional<std::string>("\x6E\x4C"), Encode("><", "ibm-420"));
  struct Case {
    uint32_t cp;
    char open, close;  // of the headers sent
  };
  const Case cases[] = {{420, '>', '<'}, {500, '[', ']'}, {819, '[', ']'}};
  for (const Case& c : cases) {
    vek::com::Priv(doc_)->pServer->Server.os_srvr.cp = c.cp;
    CsvLogView v = Named("Mine");
    v.Zoom = 80;
    ASSERT_EQ(CSV_RC_OKAY, CsvSaveLogView(doc_, &v).RC) << c.cp;
    const std::string kept = UserText();
    const std::string& sent = stores_.back().view;
    // Brackets are exchanged one for one, so the length must not change.
    ASSERT_EQ(kept.size(), sent.size()) << c.cp;
    std::string want = kept;
    // Visits the start of each line and swaps the brackets of whole-line headers alone: for 420
    // "[Mine]" becomes ">Mine<", while a bracket inside a setting stays. For 500 and 819 the swap
    // changes nothing.
    for (size_t at = 0; at < want.size(); at = want.find('\n', at) + 1) {
      const size_t lf = want.find('\n', at);
      if (want[at] == '[' && lf != std::string::npos && want[lf - 1] == ']') {
        want[at] = c.open;
        want[lf - 1] = c.close;
      }
      // Needed when the last line has no line feed: find would return npos, and adding 1 would
      // wrap to 0 and restart the scan.
      if (lf == std::string::npos) break;
    }
    EXPECT_EQ(want, sent) << c.cp;
    EXPECT_NE(std::string::npos, kept.find("[Mine]\n")) << c.cp;
    if (c.cp == 420) {
      const std::optional<std::string> bytes = Encode(sent, "ibm-420");
      ASSERT_TRUE(bytes.has_value()) << sent;
      EXPECT_EQ('\x6E', (*bytes)[0]);
      // The held text keeps its square brackets and so cannot be written in the page, unlike the
      // text sent.
      EXPECT_FALSE(Encode(kept, "ibm-420").has_value());
    }
  }
}

}  // namespace
