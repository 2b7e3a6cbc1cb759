// The index attributes of an open large object (translated once into the client's code page,
// ICU the oracle), page identifiers and the attribute of a page, storage sets kept per logon
// and completing a storage node, and the compression letters of a hit.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doc_fixture.h"

namespace {

using comtest::Answer;
using doctest::DocArchive;
using doctest::LargeObject;
using doctest::Row;

class Attributes : public DocArchive {
 protected:
  // An open document (no data fetched) that carries `lo`, which it frees when it closes.
  CsvDoc* DocWith(ArcLargeObject* lo, CsvBool page_ids = 1) {
    // The search runs once per test; later documents are opened from the same hit. The row has to
    // be in place before Search is called.
    if (hits_.empty()) {
      Row r;
      r.name = "Smith";
      std::strcpy(r.handle.name, "1FAA");
      rows_ = {r};
      hits_ = Search();
    }
    CsvDoc* doc = nullptr;
    EXPECT_EQ(CSV_RC_OKAY, Open(hits_[0], &doc, 1).RC);
    // The description is put straight into the private part of the document, so a test controls it
    // exactly. The document frees it, so every call needs an object of its own.
    vek::com::Priv(doc)->pArcLargeObject = lo;
    doc->PageIdentifiersAreValid = page_ids;
    return doc;
  }
  std::vector<CsvHit*> hits_;
};

// `text` converted by ICU between the named converters.
std::string Icu(const char* to, const char* from, const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  // Four bytes for each input byte, and four more that leave room for the terminator. Should that
  // be too small, ICU reports an overflow, which the check below counts as a failure.
  std::string out(text.size() * 4 + 4, '\0');
  const int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  // The returned length leaves out the terminator, so the string ends with the last converted
  // byte.
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST_F(Attributes, TextsAreTranslatedFromTheDescriptionsCodePageAsIcuConvertsThem) {
  const std::string konto = Icu("ibm-500", "ISO-8859-1", "Konto-Nr. [\xC4]");
  const std::string datum = Icu("ibm-500", "ISO-8859-1", "Datum!|");
  const std::string id = Icu("ibm-500", "ISO-8859-1", "Seite #1");
  const std::string value = Icu("ibm-500", "ISO-8859-1", "4711 \xFC^");
  LargeObject made(10, 5, {konto, datum}, {{1, id, {{0, value}, {1, datum}}}}, 500);
  CsvDoc* doc = DocWith(made.ReadBack());
  EXPECT_EQ(2, CsvGetNumDocAttributes(doc));
  char* first = CsvGetFirstDocAttribute(doc);
  ASSERT_NE(nullptr, first);
  // The expected text is ICU's conversion back from code page 500 rather than the literal, so ICU
  // decides every character.
  EXPECT_EQ(Icu("ISO-8859-1", "ibm-500", konto), first);
  EXPECT_EQ(Icu("ISO-8859-1", "ibm-500", datum), CsvGetNextDocAttribute(doc));
  EXPECT_EQ(nullptr, CsvGetNextDocAttribute(doc));
  EXPECT_EQ(Icu("ISO-8859-1", "ibm-500", id), CsvGetPageIdentifierForPage(doc, 1));
  // The value is looked up by the translated name, so names and values must have been converted
  // together.
  CsvDocAttributeValue* v = CsvGetFirstDocAttributeValue(doc, first);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(Icu("ISO-8859-1", "ibm-500", value), v->pValue);
  // Translated once: a second first call leaves the texts alone.
  EXPECT_STREQ(first, CsvGetFirstDocAttribute(doc));
  // Converting a text that is already in the client's code page would garble it; the name must
  // still equal a single conversion.
  EXPECT_EQ(Icu("ISO-8859-1", "ibm-500", konto), CsvGetFirstDocAttribute(doc));
}

TEST_F(Attributes, AFailedTranslationLeavesEveryTextAsItWas) {
  // UTF-8 texts: the second name is cut inside a character.
  LargeObject made(4, 4, {"Caf\xC3\xA9", "x\xC3"}, {{1, "p", {{0, "\xC3\xA9t\xC3\xA9"}}}}, 1208);
  ArcLargeObject* lo = made.ReadBack();
  CsvDoc* doc = DocWith(lo);
  EXPECT_EQ(nullptr, CsvGetFirstDocAttribute(doc));
  // The first name is convertible by itself, yet it stays in UTF-8: no text may be replaced until
  // all of them have converted.
  EXPECT_STREQ("Caf\xC3\xA9", lo->idx_names[0].name);
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", lo->page_info[0][0].val[0].value);
  // The flag stays down after a failure, which is what lets the next first call try again.
  EXPECT_FALSE(vek::com::Priv(doc)->AttributesHaveBeenXlated);
  // Mended, the next first call converts each text once.
  std::free(lo->idx_names[1].name);
  // The texts of the description are malloc memory, so the replacement has to come from strdup.
  lo->idx_names[1].name = strdup("ok");
  // The two UTF-8 bytes C3 A9 become the single byte E9 of code page 819.
  EXPECT_STREQ("Caf\xE9", CsvGetFirstDocAttribute(doc));
  EXPECT_STREQ("\xE9t\xE9", lo->page_info[0][0].val[0].value);
  EXPECT_STREQ("Caf\xE9", CsvGetFirstDocAttribute(doc));
}

TEST_F(Attributes, PageIdentifiersAreFoundByEstimateAndWalk) {
  // Every entry's identifier is "id" and its page, so a wrong entry shows in the text returned.
  auto entries = [](std::vector<uint32_t> pages) {
    std::vector<LargeObject::Page> out;
    for (uint32_t p : pages) out.push_back({p, "id" + std::to_string(p), {}});
    return out;
  };
  struct Case {
    CsvPageNum page;
    const char* want;  // null: none
  };
  // 100 pages, 10 entries: page 55 is estimated at entry 5 (page 51) and found after it.
  LargeObject forward(100, 10, {"A"}, entries({1, 11, 21, 31, 41, 51, 55, 71, 81, 91}));
  // Page 53 lies between the entries for 51 and 55, and page 100 after the last entry, so neither
  // has an identifier of its own. 0, -3 and 101 are outside the document.
  const Case forward_cases[] = {{55, "id55"}, {53, nullptr}, {41, "id41"},  {100, nullptr},
                                {1, "id1"},   {0, nullptr},  {-3, nullptr}, {101, nullptr}};
  CsvDoc* doc = DocWith(forward.ReadBack());
  for (const Case& c : forward_cases) {
    SCOPED_TRACE(c.page);
    const char* got = CsvGetPageIdentifierForPage(doc, c.page);
    if (c.want == nullptr) {
      EXPECT_EQ(nullptr, got);
    } else {
      EXPECT_STREQ(c.want, got);
    }
  }
  // Entries crowded at the end: the estimate lies after the page and the walk goes back.
  LargeObject backward(100, 10, {"A"}, entries({1, 2, 3, 4, 60, 61, 62, 63, 64, 65}));
  // At the same ratio page 61 is estimated at entry 6, counted from 0, which holds page 62, so the
  // walk goes back one entry. Page 62 is met at once, and page 4 starts at entry 0 and walks
  // forward. Page 50 falls into the gap between 4 and 60.
  const Case backward_cases[] = {{61, "id61"}, {50, nullptr}, {4, "id4"}, {62, "id62"}};
  CsvDoc* back = DocWith(backward.ReadBack());
  for (const Case& c : backward_cases) {
    SCOPED_TRACE(c.page);
    const char* got = CsvGetPageIdentifierForPage(back, c.page);
    if (c.want == nullptr) {
      EXPECT_EQ(nullptr, got);
    } else {
      EXPECT_STREQ(c.want, got);
    }
  }
  // A description of no pages but with entries gives none (no division by its pages).
  ArcLargeObject* empty = forward.ReadBack();
  empty->pages = 0;
  CsvDoc* none = DocWith(empty);
  EXPECT_EQ(nullptr, CsvGetPageIdentifierForPage(none, 1));
  // Without page identifiers of the application nothing is looked up.
  CsvDoc* off = DocWith(forward.ReadBack(), 0);
  EXPECT_EQ(nullptr, CsvGetPageIdentifierForPage(off, 55));
}

TEST_F(Attributes, TheAttributeOfAPageAndTheValuesOfAnAttribute) {
  LargeObject made(50, 10, {"Konto", "Datum"},
                   {{5, "", {{0, "A1"}, {1, "B1"}}}, {10, "p10", {}}, {20, "", {{0, "A2"}}}});
  CsvDoc* doc = DocWith(made.ReadBack());
  ASSERT_STREQ("Konto", CsvGetFirstDocAttribute(doc));
  struct Case {
    CsvPageNum page;
    CsvBool found;
    const char* name;
    const char* value;
    int32_t entry_page;
  };
  // The nearest entry at or before the page decides, and its last value is the one given. Page 7
  // goes back to entry 5 and gets Datum, B1. Page 12 reaches entry 10, which has no values, and
  // does not go on to entry 5. Page 50 gets A2 of entry 20. Pages 3 and 0 have no entry before
  // them.
  const Case cases[] = {
      {3, 0, nullptr, nullptr, 0},  {5, 1, "Datum", "B1", 5},   {7, 1, "Datum", "B1", 5},
      {12, 0, nullptr, nullptr, 0}, {50, 1, "Konto", "A2", 20}, {0, 0, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    char* name = nullptr;
    CsvDocAttributeValue v{};
    ASSERT_EQ(c.found, CsvGetAttributeAndValueForPage(doc, c.page, &name, &v));
    if (!c.found) continue;
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.value, v.pValue);
    EXPECT_EQ(c.entry_page, v.PageNumber);
  }
  std::vector<std::pair<std::string, int32_t>> walked;
  // The walk follows the attribute named in the first call: B1 of Datum is passed over, and the
  // values come in page order.
  for (CsvDocAttributeValue* v = CsvGetFirstDocAttributeValue(doc, "Konto"); v != nullptr;
       v = CsvGetNextDocAttributeValue(doc))
    walked.emplace_back(v->pValue, v->PageNumber);
  EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"A1", 5}, {"A2", 20}}), walked);
  EXPECT_EQ(nullptr, CsvGetFirstDocAttributeValue(doc, "konto"));  // names exactly
  // A document without a description has no attributes.
  CsvDoc* plain = DocWith(nullptr);
  EXPECT_EQ(0, CsvGetNumDocAttributes(plain));
  EXPECT_EQ(nullptr, CsvGetFirstDocAttribute(plain));
  // The null outputs show that nothing is written when no attribute is found.
  EXPECT_FALSE(CsvGetAttributeAndValueForPage(plain, 1, nullptr, nullptr));
}

// A storage set of `nodes` (id, name, host), each node marked so that no node server is made.
ArcStorageSet* Set(ArcSid sid, const char* name,
                   std::vector<std::tuple<ArcNid, const char*, const char*>> nodes) {
  auto* s = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
  s->sid = sid;
  std::strcpy(s->name, name);
  s->node_num = static_cast<ArcIndex>(nodes.size());
  s->nodes = static_cast<ArcStorageNode*>(std::calloc(nodes.size(), sizeof(ArcStorageNode)));
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto [nid, n, host] = nodes[i];
    s->nodes[i].nid = nid;
    // Derived from the node's id so that a completed node's secondary id can be checked: node 2
    // has 102.
    s->nodes[i].sec_nid = static_cast<ArcNid>(nid + 100);
    std::strcpy(s->nodes[i].name, n);
    std::strcpy(s->nodes[i].hostname, host);
    s->nodes[i].status = 0x1;
  }
  return s;
}

TEST_F(Attributes, StorageSetsAreKeptPerLogon) {
  // Counts the requests for a set, so sets already held can be told from sets fetched.
  int asked = 0;
  archive_.extra[XPORT_SSET_GET_INFO] = [&asked](const ArcXPortRequest& req, Answer& a) {
    ++asked;
    a.Add(XPORT_SSET_GET_INFO).parms.SSetGetInfo.sset =
        Set(req.parms.SSetGetInfo.sid, "Disk", {{1, "N1", "h1"}});
  };
  ArcApplGroup with{};
  with.sid = 3;
  // Both of these groups have storage set id 0, which stands for no set.
  ArcApplGroup without{};
  ArcApplGroup also_without{};
  _CommonServerInternalStorageSet* s = CsGetStorageSet(pS_, &with);
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, s->pArcStorageSet);
  EXPECT_EQ(3, s->pArcStorageSet->sid);
  EXPECT_EQ(s, CsGetStorageSet(pS_, &with));
  _CommonServerInternalStorageSet* none = CsGetStorageSet(pS_, &without);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(nullptr, none->pArcStorageSet);
  // Two different groups share one entry, so sets are kept by their id and not by the group.
  EXPECT_EQ(none, CsGetStorageSet(pS_, &also_without));
  // Only set 3 was asked for; id 0 gets an entry without a request.
  EXPECT_EQ(1, asked);
  // Another logon keeps sets of its own.
  CsvServer* other = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, other);
  EXPECT_NE(s, CsGetStorageSet(comtest::Priv(other), &with));
  EXPECT_EQ(2, asked);
  CsvLogoff(other, 0);
}

TEST_F(Attributes, AStorageNodeIsCompletedAndRetriedWithoutTheHostName) {
  int queries = 0;
  archive_.extra[XPORT_SSET_QUERY] = [&queries](const ArcXPortRequest&, Answer& a) {
    ++queries;
    a.Add(XPORT_SSET_QUERY).parms.SSetQuery.sset =
        Set(1, "SetA", {{1, "N1", "h1"}, {2, "N2", "h2"}});
    a.Add(XPORT_SSET_QUERY).parms.SSetQuery.sset = Set(2, "SetB", {{3, "N3", "h3"}});
    // The response without a set closes the list.
    a.Add(XPORT_SSET_QUERY);
  };
  struct Case {
    const char *set, *node;
    ArcNid id;
    const char* host;
    bool found;
    const char *want_set, *want_node, *want_host;
    ArcNid want_id;
  };
  // Row 1: no node has id 2 and host "nohost", so the host is dropped, N2 is found and its host h2
  // is filled in. Row 2 finds N3 by name in the second set. Row 3 matches at once. Row 4 asks for
  // N3 in SetA, but it belongs to SetB. Row 5 shows that a matching host does not make up for an
  // unknown id. The last two leave the node as given.
  const Case cases[] = {
      {"", "", 2, "nohost", true, "SetA", "N2", "h2", 2},
      {"", "N3", 0, "", true, "SetB", "N3", "h3", 3},
      {"", "", 1, "h1", true, "SetA", "N1", "h1", 1},
      {"SetA", "N3", 0, "", false, "SetA", "N3", "", 0},
      {"", "", 9, "h2", false, "", "", "h2", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + "/" + std::to_string(c.id));
    CsvStorageNode n{};
    std::strcpy(n.SetName, c.set);
    std::strcpy(n.NodeName, c.node);
    std::strcpy(n.HostName, c.host);
    n.PrimaryId = c.id;
    // Starts nonzero, so a call that never writes the result fails the rows where nothing is to be
    // found.
    CsvBool found = 7;
    ASSERT_EQ(CSV_RC_OKAY, CsvCompleteStorageNode(session_, &found, &n).RC);
    EXPECT_EQ(c.found, found != 0);
    EXPECT_STREQ(c.want_set, n.SetName);
    EXPECT_STREQ(c.want_node, n.NodeName);
    EXPECT_STREQ(c.want_host, n.HostName);
    EXPECT_EQ(c.want_id, n.PrimaryId);
    if (c.found) {
      EXPECT_EQ(c.want_id + 100, n.SecondaryId);
    }
  }
  // Five calls share one query: the session keeps the sets, and misses do not ask again.
  EXPECT_EQ(1, queries);
}

TEST_F(Attributes, TheCompressionLettersOfAHit) {
  struct Case {
    ArcRid rid;
    ArcCS rc;
    char want_res;
  };
  // The resource letter is known only when the hit names a resource and the server can deliver it.
  // Resource id 0 and a failed request both give the byte FF, while the document's own letter
  // comes through in every row.
  const Case cases[] = {{7, ARCCS_OKAY, 'O'}, {0, ARCCS_OKAY, '\xFF'}, {7, ARCCS_FAILED, '\xFF'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rid);
    Row r;
    r.name = "Smith";
    r.handle.rid = c.rid;
    r.handle.comp_type = 'L';
    rows_ = {r};
    // The answer for the resource has to be set before the search and the call below make use of
    // it.
    res_rc_ = c.rc;
    std::vector<CsvHit*> hits = Search();
    // Zero is not an expected letter, so an output left unwritten shows up.
    char res = 0, doc = 0;
    CsvGetCompressionTypesForHit(session_, hits[0], &res, &doc);
    EXPECT_EQ(c.want_res, res);
    EXPECT_EQ('L', doc);
    // A value that no row uses, for the same reason.
    ArcRid rid = -5;
    CsvGetRidForHit(hits[0], &rid);
    EXPECT_EQ(c.rid, rid);
  }
}

}  // namespace
