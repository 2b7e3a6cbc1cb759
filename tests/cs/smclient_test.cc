// The storage-manager client against a recording double of the cache and volume back ends:
// its tables, start-up, data pipeline, and where retrieval, store, append and delete go for
// each mask, group setting and node status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccssm.h"
#include "sm_double.h"
#include "smclient_internal.h"

namespace {

using smdouble::Calls;

// A fresh fixture for one scenario: it resets the double, builds a server, and keeps the group and
// nodes that the tests adjust before calling the client. Script the double after constructing it,
// because the constructor's Reset() comes first. The user-written destructor and the unique_ptr
// rule out copying and moving, which matters because pri_msg_cb holds the address of a member.
struct Server {
  Server() {
    smdouble::Reset();
    srvr = std::make_unique<ArcServer>();
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = 1;
    // A captureless lambda, so it converts to a plain function pointer; the vector reaches it
    // through pri_msg_cb, set just below.
    srvr->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
    srvr->pri_msg_cb = &messages;
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    // The tests mostly use a segment date of 100, so this 30 appears as exp=130 in the recorded
    // cache stores.
    g.sm_cache_exp_doc = 30;
    // With -1 the recorded cache stores carry mig=0; tests that need a migration date set 10
    // instead.
    g.sm_cache_mgrt = -1;
    g.obj_size = 1000;
    // The part after the hyphen matters: a node with status 0x80 is expected to group its objects
    // under "P1" instead of the group's "INV".
    std::strcpy(pri.name, "ARC.SET-P1");
    pri.nid = 3;
    std::strcpy(sec.name, "ARC.SET-S1");
    sec.nid = 4;
  }
  // Runs when a test leaves its scope, including after a failed ASSERT, and before the members are
  // destroyed, so messages still exists if the shutdown logs.
  ~Server() { ArcCSSM_Shutdown(srvr.get()); }
  // Drops the start-up calls from the record, so that a test's expected list holds just what its
  // own operation did. Tests of start-up itself call ArcCSSM_Startup directly. It has to return
  // void, because ASSERT_EQ returns from the function it stands in.
  void Start() {
    ASSERT_EQ(ARCCS_OKAY, ArcCSSM_Startup(srvr.get()));
    Calls().clear();
  }
  std::unique_ptr<ArcServer> srvr;
  std::vector<std::string> messages;
  ArcApplGroup g{};
  ArcStorageNode pri{};
  ArcStorageNode sec{};
};

// A sink that collects what it is given, keeping no buffer.
struct Collected {
  std::string data;
  // Static because the client takes a plain function pointer; pri is whatever the test put in
  // pri_cb. A call without a buffer adds nothing, and the answer 1 leaves the buffer with the
  // caller.
  static int Take(void* pri, char* buf, size_t len) {
    if (buf != nullptr) static_cast<Collected*>(pri)->data.append(buf, len);
    return 1;
  }
};

// The messages' texts without the requester the log appends.
std::vector<std::string> Texts(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  // If the marker is absent, find returns npos and substr keeps the whole text.
  for (const std::string& m : messages) out.push_back(m.substr(0, m.find("  Srvr->")));
  return out;
}

// Checks three pure lookups, which need no Server. Return codes outside the table, here 99 and -1,
// must come out as ARCCS_FAILED.
TEST(SMClientTables, ReturnCodesObjectNamesAndNodeKinds) {
  const struct {
    int32_t sm;
    ArcCS cs;
  } codes[] = {{ARCSM_OKAY, ARCCS_OKAY},
               {ARCSM_CANCEL, ARCCS_CANCEL},
               {ARCSM_FAILED, ARCCS_FAILED},
               {ARCSM_EXISTS, ARCCS_EXISTS},
               {ARCSM_NOT_EXIST, ARCCS_NOT_EXIST},
               {ARCSM_NOT_AVAILABLE, ARCCS_NOT_AVAILABLE},
               {99, ARCCS_FAILED},
               {-1, ARCCS_FAILED}};
  for (const auto& c : codes) EXPECT_EQ(c.cs, ArcSM_ProcessSMRC(c.sm)) << c.sm;

  // "AB1" and "A1B" hold the same characters, yet one counts as a document and the other does not,
  // so the position of the digit matters. The all-digit names answer 0, while an empty name and a
  // null one answer 1. Later tests rely on this by using "7" as a resource.
  const struct {
    const char* name;
    int doc;
  } names[] = {{"12FAA1", 1}, {"1FAA", 1}, {"7", 0},     {"42", 0},  {"1234", 0},
               {"A", 1},      {"", 1},     {nullptr, 1}, {"AB1", 1}, {"A1B", 0}};
  for (const auto& c : names)
    EXPECT_EQ(c.doc, ArcCSSM_IsDoc(c.name)) << (c.name != nullptr ? c.name : "(null)");

  // Where two type bits are set, the order of the tests decides: 0x20 wins over 0x100, and 0x40
  // over 0x200. Bits 0x10 and 0x80 say nothing about the type, so together they still give
  // UNKNOWN.
  const struct {
    ArcNodeStatus status;
    ArcSMType type;
  } kinds[] = {{0x20, ARCSM_TYPE_BREKT},
               {0x40, ARCSM_TYPE_KELT},
               {0x100, ARCSM_TYPE_V2},
               {0x200, ARCSM_TYPE_BRUSK},
               {0x20 | 0x100, ARCSM_TYPE_BREKT},
               {0x40 | 0x200, ARCSM_TYPE_KELT},
               {0x10 | 0x80, ARCSM_TYPE_UNKNOWN},
               {0, ARCSM_TYPE_UNKNOWN}};
  for (const auto& c : kinds) {
    // Zeroed first, so the status is the one thing that can influence the answer.
    ArcStorageNode n{};
    n.status = c.status;
    EXPECT_EQ(c.type, ArcCSSM_GetSMType(&n)) << c.status;
  }
  EXPECT_EQ(ARCSM_TYPE_UNKNOWN, ArcCSSM_GetSMType(nullptr));
}

// A back end that is not available is tolerated and merely loses its flag, 0x1 for the cache or
// 0x2 for the volumes. One that fails ends start-up: a failed cache stops it before SMS_Startup,
// and a failed SMS_Startup must undo the cache start with CACHE_Shutdown.
TEST(SMClientStartup, CacheAloneAndFailuresLeaveNoHandle) {
  const struct {
    ArcSM cache, sms;
    ArcCS rc;
    int flags;  // -1: no handle
    std::vector<std::string> calls;
  } cases[] = {
      {ARCSM_OKAY, ARCSM_OKAY, ARCCS_OKAY, 0x3, {"CACHE_Startup", "SMS_Startup"}},
      {ARCSM_OKAY, ARCSM_NOT_AVAILABLE, ARCCS_OKAY, 0x1, {"CACHE_Startup", "SMS_Startup"}},
      {ARCSM_NOT_AVAILABLE, ARCSM_OKAY, ARCCS_OKAY, 0x2, {"CACHE_Startup", "SMS_Startup"}},
      {ARCSM_FAILED, ARCSM_OKAY, ARCCS_FAILED, -1, {"CACHE_Startup"}},
      {ARCSM_OKAY,
       ARCSM_FAILED,
       ARCCS_FAILED,
       -1,
       {"CACHE_Startup", "SMS_Startup", "CACHE_Shutdown"}},
  };
  for (const auto& c : cases) {
    Server s;
    // Has to follow the Server's construction, whose Reset() would otherwise wipe the scripted
    // answers.
    smdouble::Get().cache_startup = c.cache;
    smdouble::Get().sms_startup = c.sms;
    EXPECT_EQ(c.rc, ArcCSSM_Startup(s.srvr.get()));
    // Read while the Server is still alive, since its destructor shuts the client down.
    auto* h = static_cast<ArcSMHandle*>(s.srvr->con_info.u.local.pri_sm);
    if (c.flags < 0) {
      EXPECT_EQ(nullptr, h);
    } else {
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(c.flags, h->flags);
    }
    EXPECT_EQ(c.calls, Calls()) << c.cache << "/" << c.sms;
  }
}

// ---- The pipeline's sinks and sources ------------------------------------------------------

struct Pointers {
  // The addresses are kept for comparison and not read through, because with answer 0 the buffers
  // behind them are already freed.
  std::vector<const char*> seen;
  // 1 leaves the buffer with the pipeline, which may fill it again; 0 takes it over, so the sink
  // must free it and the pipeline must allocate another.
  int answer = 1;
  std::string data;
  static int Take(void* pri, char* buf, size_t len) {
    auto* p = static_cast<Pointers*>(pri);
    p->seen.push_back(buf);
    // The bytes must be copied before the free below.
    p->data.append(buf, len);
    if (p->answer == 0) std::free(buf);
    return p->answer;
  }
};

TEST(SMClientPipeline, AKeepingSinkGetsOneBufferAndATakingSinkANewOneEachTime) {
  // Sized to end in a partly filled buffer. With the first byte skipped, 3 * kBufIncr + 16 bytes
  // go out, hence the four sink calls expected below.
  const std::string input(3 * kBufIncr + 17, 'x');
  for (int answer : {1, 0}) {
    Server s;
    Pointers sink;
    sink.answer = answer;
    // The sink's state travels through the server, so it is set before the pipeline starts.
    s.srvr->pri_cb = &sink;
    DataProcessHandle* h = nullptr;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCSSMP_DataProcessInit(s.srvr.get(), 'N', 'N', 1, 0, nullptr, &Pointers::Take, &h));
    ArcCSSMP_DataProcess(h, const_cast<char*>(input.data()), input.size());
    // A null buffer of length 0 marks the end of the input and pushes out what is still held; done
    // is expected to be set after it.
    ArcCSSMP_DataProcess(h, nullptr, 0);
    EXPECT_EQ(1, h->done);
    EXPECT_EQ(ARCCS_OKAY, ArcCSSMP_DataProcessTerm(h));
    // The offset 1 given to Init drops the first input byte, and the length 0 beside it means up
    // to the end.
    EXPECT_EQ(input.substr(1), sink.data);
    // An ASSERT, because seen[3] is read next. For answer 0 the addresses are not compared: malloc
    // may hand out a freed address again, so equal ones would prove nothing.
    ASSERT_EQ(4u, sink.seen.size()) << answer;
    // A sink that keeps nothing is handed the same buffer again.
    if (answer == 1) {
      EXPECT_EQ(sink.seen[0], sink.seen[3]);
    }
  }
}

// Feeds a store piece by piece. The answer tells the pipeline who owns the buffer: with 1 it is
// malloc'ed and passed over for the pipeline to free, with -1 or 0 it stays with the source, and 2
// cancels the store.
struct Source {
  int answer = 1;
  std::vector<std::string> pieces;
  size_t next = 0;
  // A list and not a vector, because earlier pointers must survive later push_backs. A short
  // string can keep its bytes inside the string object, so moving it when a vector grows would
  // leave those pointers dangling.
  std::list<std::string> own;  // the buffers a -1 source keeps until the store ends
  static int Give(void* pri, char** buf, size_t* len) {
    auto* s = static_cast<Source*>(pri);
    // Once the pieces run out, a null buffer of length 0 reports the end, still with the same
    // answer.
    if (s->next == s->pieces.size()) {
      *buf = nullptr;
      *len = 0;
      return s->answer == 2 ? 2 : s->answer;
    }
    const std::string& p = s->pieces[s->next++];
    if (s->answer == 1) {
      *buf = static_cast<char*>(std::malloc(p.size()));
      std::memcpy(*buf, p.data(), p.size());
    } else {
      s->own.push_back(p);
      *buf = s->own.back().data();
    }
    *len = p.size();
    return s->answer;
  }
};

TEST(SMClientPipeline, SourcesAnsweringEachWayStoreTheWholeObjectAndTwoCancels) {
  for (int answer : {-1, 0, 1, 2}) {
    // Two pieces check that the data of several source calls is joined into one object; one piece
    // checks that a single call is enough.
    for (bool two_pieces : {false, true}) {
      Server s;
      s.Start();
      Source src;
      src.answer = answer;
      src.pieces = two_pieces ? std::vector<std::string>{"hello ", "world"}
                              : std::vector<std::string>{"hello world"};
      s.srvr->pri_cb = &src;
      ArcSMMask mask = 0x01;
      uint32_t bytes = 0;
      const ArcCS rc = ArcCSSM_ObjectStore(s.srvr.get(), &s.g, nullptr, nullptr, &mask, "1FAA1",
                                           'D', 'D', 100, &bytes, &Source::Give);
      // The cancelling source answers 2 along with its first piece, so data has been offered by
      // then, yet nothing may remain in the cache.
      if (answer == 2) {
        EXPECT_EQ(ARCCS_CANCEL, rc);
        EXPECT_EQ(0u, smdouble::Get().cache.count("INV/1FAA1"));
        continue;
      }
      ASSERT_EQ(ARCCS_OKAY, rc) << answer;
      // "hello world" is 11 bytes, whether it came as 11 or as 6 + 5.
      EXPECT_EQ(11u, bytes);
      EXPECT_EQ(0x01, mask);
      EXPECT_EQ("hello world", smdouble::Get().cache["INV/1FAA1"]) << answer << two_pieces;
      // The caller's own pri_cb must be back in place when the store returns.
      EXPECT_EQ(static_cast<void*>(&src), s.srvr->pri_cb);
    }
  }
}

// ---- Retrieval -----------------------------------------------------------------------------

TEST(SMClientRetrieve, NarrowsTheMaskAndReadsFromTheFirstPlaceThatHasIt) {
  struct Case {
    const char* what;
    // Bit 0x01 asks for the cache, 0x02 for the primary node and 0x04 for the secondary. The
    // client narrows the mask in place.
    ArcSMMask mask;
    int32_t exp_doc;
    bool with_pri, with_sec;
    ArcNodeStatus pri_status;
    bool in_cache;
    ArcCS rc;
    // The mask afterwards: the single bit of the place that delivered the object, or 0 when none
    // did.
    ArcSMMask left;
    std::vector<std::string> calls;
  };
  // A bit drops out when its place cannot serve: 0x01 when the group's expiry is -1, 0x02 or 0x04
  // when the node is not passed, and 0x02 when the primary has status 0x10. So 0x06 with such a
  // primary goes straight to the secondary and ends as 0x04. If no bit survives, the answer is
  // NOT_EXIST without any call; a cache that was searched in vain as the last place gives FAILED.
  const Case cases[] = {
      {"cached",
       0x07,
       30,
       true,
       true,
       0,
       true,
       ARCCS_OKAY,
       0x01,
       {"CACHE_Init", "CACHE_Retrieve INV/12FAA1", "CACHE_Term"}},
      {"not cached: the primary",
       0x07,
       30,
       true,
       true,
       0,
       false,
       ARCCS_OKAY,
       0x02,
       {"CACHE_Init", "CACHE_Retrieve INV/12FAA1", "CACHE_Term", "SMS_Init ARC.SET-P1 type=4",
        "SMS_Retrieve INV/12FAA1", "SMS_Term"}},
      {"no cache for the group",
       0x07,
       -1,
       true,
       false,
       0,
       true,
       ARCCS_OKAY,
       0x02,
       {"SMS_Init ARC.SET-P1 type=4", "SMS_Retrieve INV/12FAA1", "SMS_Term"}},
      {"primary not an archive node: the secondary",
       0x06,
       30,
       true,
       true,
       0x10,
       false,
       ARCCS_OKAY,
       0x04,
       {"SMS_Init ARC.SET-S1 type=4", "SMS_Retrieve INV/12FAA1", "SMS_Term"}},
      {"grouped by the node name",
       0x03,
       30,
       true,
       false,
       0x80 | 0x20,
       false,
       ARCCS_OKAY,
       0x02,
       {"CACHE_Init", "CACHE_Retrieve P1/12FAA1", "CACHE_Term", "SMS_Init ARC.SET-P1 type=0",
        "SMS_Retrieve P1/12FAA1", "SMS_Term"}},
      {"nowhere to look", 0x07, -1, false, false, 0, false, ARCCS_NOT_EXIST, 0x00, {}},
      {"cache only, not there",
       0x01,
       30,
       true,
       false,
       0,
       false,
       ARCCS_FAILED,
       0x00,
       {"CACHE_Init", "CACHE_Retrieve INV/12FAA1", "CACHE_Term"}},
  };
  for (const Case& c : cases) {
    Server s;
    s.Start();
    s.g.sm_cache_exp_doc = c.exp_doc;
    s.pri.status = c.pri_status;
    // The two copies differ in content, so the data received shows which place was read. In the
    // row with expiry -1 the cached copy exists but must be ignored, and "archived" is expected.
    if (c.in_cache) smdouble::Get().cache["INV/12FAA1"] = "cached";
    smdouble::Get().cache["P1/12FAA1"] = std::string();
    smdouble::Get().cache.erase("P1/12FAA1");
    // The volume holds the object under both groupings, so a retrieval with the wrong prefix would
    // succeed and is caught by the recorded calls.
    smdouble::Get().volume["INV/12FAA1"] = "archived";
    smdouble::Get().volume["P1/12FAA1"] = "archived";
    Collected out;
    s.srvr->pri_cb = &out;
    ArcSMMask mask = c.mask;
    // The name is passed with a trailing '$', while the calls show "12FAA1": the client strips it
    // before asking a back end.
    EXPECT_EQ(c.rc, ArcCSSM_ObjectRetrieve(s.srvr.get(), &s.g, c.with_pri ? &s.pri : nullptr,
                                           c.with_sec ? &s.sec : nullptr, &mask, "12FAA1$", nullptr,
                                           0, 0, &Collected::Take))
        << c.what;
    EXPECT_EQ(c.left, mask) << c.what;
    EXPECT_EQ(c.calls, Calls()) << c.what;
    if (c.rc == ARCCS_OKAY) {
      EXPECT_EQ(c.left == 0x01 ? "cached" : "archived", out.data) << c.what;
    }
  }
}

// Reading "7" from the primary must leave a copy in the cache for the next reader, while "12FAA1"
// must pass through without one.
TEST(SMClientRetrieve, AResourceReadFromThePrimaryIsCachedADocumentIsNot) {
  for (const char* name : {"7", "12FAA1"}) {
    Server s;
    s.Start();
    smdouble::Get().volume[std::string("INV/") + name] = "object";
    Collected out;
    s.srvr->pri_cb = &out;
    // Both the cache and the primary are asked for. The cache starts empty, so the read falls
    // through to the primary.
    ArcSMMask mask = 0x03;
    ASSERT_EQ(ARCCS_OKAY, ArcCSSM_ObjectRetrieve(s.srvr.get(), &s.g, &s.pri, nullptr, &mask, name,
                                                 nullptr, 0, 0, &Collected::Take));
    EXPECT_EQ("object", out.data);
    EXPECT_EQ(ArcCSSM_IsDoc(name) == 0 ? 1u : 0u,
              smdouble::Get().cache.count(std::string("INV/") + name))
        << name;
  }
}

TEST(SMClientRetrieve, AWindowOfAWholeObjectAnswerIsCutExactly) {
  const std::string object = "0123456789abcdefghij";
  // The object is 20 bytes long. Offset 7 and length 4 select bytes 7 to 10, "789a"; offset 19 and
  // length 1 is the last byte that exists; length 0 asks for everything.
  const struct {
    uint32_t off, len;
    ArcNodeStatus status;
    std::string want;
  } cases[] = {{0, 5, 0, "01234"},
               {7, 4, 0, "789a"},
               {19, 1, 0, "j"},
               {0, 0, 0, object},
               // A whole-object node is not cut: the object comes whole.
               {7, 4, 0x100, object}};
  for (const auto& c : cases) {
    Server s;
    s.Start();
    // Makes the double answer with the whole object despite the window, so the cutting is left to
    // the client's pipeline.
    smdouble::Get().whole_answers = true;
    smdouble::Get().volume["INV/12FAA1"] = object;
    s.pri.status = c.status;
    Collected out;
    s.srvr->pri_cb = &out;
    ArcSMMask mask = 0x02;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCSSM_ObjectRetrieve(s.srvr.get(), &s.g, &s.pri, nullptr, &mask, "12FAA1", nullptr,
                                     c.off, c.len, &Collected::Take));
    EXPECT_EQ(c.want, out.data) << c.off << "+" << c.len;
  }
}

// ---- Store ---------------------------------------------------------------------------------

TEST(SMClientStore, NarrowsByTheGroupsSettingsAndTheConnection) {
  struct Case {
    const char* what;
    // The bits are those of a retrieval, plus 0x08, which asks for an object that can be appended
    // to and shows as app=8 in the recorded store.
    ArcSMMask mask;
    // With the date 100, an expiry of 30 gives exp=130 and a migration of 10 gives mig=110. A
    // migration setting other than -1 lets the cache copy go to the archive later, so 0x0F shrinks
    // to 0x01 and no volume call is made. With -1 the primary is written at once, and 0x0B ends as
    // 0x03.
    int32_t exp_doc, mgrt;
    bool with_pri, with_sec;
    bool only_if_there;  // flags2 0x2
    bool cached_before;
    const char* name;
    ArcCS rc;
    ArcSMMask stored;
    std::vector<std::string> calls;
  };
  // In the row with the secondary alone, 0x05 also asks for the cache, yet just the secondary is
  // written. An empty mask normally means FAILED, but NOT_EXIST under flags2 0x2.
  const Case cases[] = {
      {"cache first: archive later",
       0x0F,
       30,
       10,
       true,
       true,
       false,
       false,
       "1FAA1",
       ARCCS_OKAY,
       0x01,
       {"CACHE_Init", "CACHE_Store INV/1FAA1 exp=130 mig=110 nodes=3,4 app=8", "CACHE_Term"}},
      {"cache and primary",
       0x0B,
       30,
       -1,
       true,
       false,
       false,
       false,
       "1FAA1",
       ARCCS_OKAY,
       0x03,
       {"CACHE_Init", "CACHE_Store INV/1FAA1 exp=130 mig=0 nodes=3,0 app=0", "CACHE_Term",
        "SMS_Init ARC.SET-P1 type=4", "SMS_Store INV/1FAA1", "SMS_Term"}},
      {"a resource is never appendable and has no expiry",
       0x09,
       30,
       -1,
       false,
       false,
       false,
       false,
       "7",
       ARCCS_OKAY,
       0x01,
       {"CACHE_Init", "CACHE_Store INV/7 exp=0 mig=0 nodes=0,0 app=0", "CACHE_Term"}},
      {"only the secondary",
       0x05,
       30,
       -1,
       false,
       true,
       false,
       false,
       "1FAA1",
       ARCCS_OKAY,
       0x04,
       {"SMS_Init ARC.SET-S1 type=4", "SMS_Store INV/1FAA1", "SMS_Term"}},
      {"no cache for the group and no node",
       0x01,
       0,
       -1,
       false,
       false,
       false,
       false,
       "1FAA1",
       ARCCS_FAILED,
       0x00,
       {}},
      // Under flags2 0x2 no cache copy is recorded as made.
      {"flags2 0x2, object cached: stored again",
       0x01,
       30,
       10,
       false,
       false,
       true,
       true,
       "1FAA1",
       ARCCS_OKAY,
       0x00,
       {"CACHE_Init", "CACHE_Query INV/1FAA1",
        "CACHE_Store INV/1FAA1 exp=130 mig=100 nodes=0,0 app=0", "CACHE_Term"}},
      {"flags2 0x2, object not cached: nothing stored",
       0x01,
       30,
       10,
       false,
       false,
       true,
       false,
       "1FAA1",
       ARCCS_OKAY,
       0x00,
       {"CACHE_Init", "CACHE_Query INV/1FAA1", "CACHE_Term"}},
      {"flags2 0x2, nothing left",
       0x01,
       0,
       -1,
       false,
       false,
       true,
       false,
       "1FAA1",
       ARCCS_NOT_EXIST,
       0x00,
       {}},
  };
  for (const Case& c : cases) {
    Server s;
    s.Start();
    s.g.sm_cache_exp_doc = c.exp_doc;
    s.g.sm_cache_mgrt = c.mgrt;
    // Set after Start() and or-ed in, so that other flags on the connection stay as they are.
    if (c.only_if_there) s.srvr->con_info.flags2 |= 0x2;
    if (c.cached_before) smdouble::Get().cache["INV/1FAA1"] = "old";
    ArcSMMask mask = c.mask;
    EXPECT_EQ(c.rc, ArcCSSMP_Store(s.srvr.get(), &s.g, c.with_pri ? &s.pri : nullptr,
                                   c.with_sec ? &s.sec : nullptr, &mask, c.name, "hello", 5, 100))
        << c.what;
    // The mask is compared for successful stores alone; the value in a failing row is not checked.
    if (c.rc == ARCCS_OKAY) {
      EXPECT_EQ(c.stored, mask) << c.what;
    }
    EXPECT_EQ(c.calls, Calls()) << c.what;
  }
}

// When the archive step fails after the cache copy was written, the store opens the cache again
// and deletes that copy, so no half-stored object remains. When the cache step itself fails, the
// volume is not tried and no delete may follow, since a copy found there would belong to someone
// else.
TEST(SMClientStore, AFailedArchiveStepRemovesOnlyTheCacheCopyThisStoreWrote) {
  const struct {
    ArcSM cache_store;
    std::vector<std::string> calls;
  } cases[] = {
      {ARCSM_OKAY,
       {"CACHE_Init", "CACHE_Store INV/1FAA1 exp=130 mig=0 nodes=3,0 app=0", "CACHE_Term",
        "SMS_Init ARC.SET-P1 type=4", "SMS_Store INV/1FAA1", "SMS_Term", "CACHE_Init",
        "CACHE_Delete INV/1FAA1", "CACHE_Term"}},
      {ARCSM_FAILED,
       {"CACHE_Init", "CACHE_Store INV/1FAA1 exp=130 mig=0 nodes=3,0 app=0", "CACHE_Term"}},
  };
  for (const auto& c : cases) {
    Server s;
    s.Start();
    smdouble::Get().cache_store = c.cache_store;
    // Set for both rows, but the second one stops before it reaches the volume.
    smdouble::Get().sms_store = ARCSM_FAILED;
    ArcSMMask mask = 0x03;
    EXPECT_EQ(ARCCS_FAILED,
              ArcCSSMP_Store(s.srvr.get(), &s.g, &s.pri, nullptr, &mask, "1FAA1", "hello", 5, 100));
    EXPECT_EQ(c.calls, Calls());
    EXPECT_EQ(0u, smdouble::Get().cache.count("INV/1FAA1"));
  }
}

TEST(SMClientStore, MessagesWordForWord) {
  Server s;
  // Neither back end being available still counts as a successful start, so Start() passes and the
  // failures appear in the operations below.
  smdouble::Get().cache_startup = ARCSM_NOT_AVAILABLE;
  smdouble::Get().sms_startup = ARCSM_NOT_AVAILABLE;
  s.Start();
  ArcSMMask mask = 0x01;
  EXPECT_EQ(ARCCS_FAILED,
            ArcCSSMP_Store(s.srvr.get(), &s.g, nullptr, nullptr, &mask, "1FAA1", "x", 1, 0));
  // The mask is set again before each call because the client narrows it in place.
  mask = 0x02;
  EXPECT_EQ(ARCCS_FAILED,
            ArcCSSMP_Store(s.srvr.get(), &s.g, &s.pri, nullptr, &mask, "1FAA1", "x", 1, 0));
  mask = 0x01;
  // An expiry of 0 rules the cache out for a store, so no bit is left and the message changes from
  // a missing cache to no logical place.
  s.g.sm_cache_exp_doc = 0;
  EXPECT_EQ(ARCCS_FAILED,
            ArcCSSMP_Store(s.srvr.get(), &s.g, nullptr, nullptr, &mask, "1FAA1", "x", 1, 0));
  Collected out;
  mask = 0x01;
  s.g.sm_cache_exp_doc = -1;
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcCSSM_ObjectRetrieve(s.srvr.get(), &s.g, nullptr, nullptr, &mask,
                                                    "1FAA1", nullptr, 0, 0, &Collected::Take));
  // With the expiry back at 30 the cache counts as a place to look, so the result turns from
  // NOT_EXIST into FAILED, with the longer message.
  s.g.sm_cache_exp_doc = 30;
  mask = 0x01;
  EXPECT_EQ(ARCCS_FAILED, ArcCSSM_ObjectRetrieve(s.srvr.get(), &s.g, nullptr, nullptr, &mask,
                                                 "1FAA1", nullptr, 0, 0, &Collected::Take));
  // One message for each of the five calls, compared in the order the calls were made.
  EXPECT_EQ((std::vector<std::string>{
                "Unable to store data to cache because there is no cache defined",
                "Unable to perform action because this server is cache only and does not "
                "support the Storage Management Subsystem",
                "No logical place to store object >1FAA1<",
                "No logical place to retrieve object >1FAA1<",
                "Object >1FAA1< in Application Group >Invoices< not found in cache, no other "
                "storage defined",
            }),
            Texts(s.messages));
}

// ---- Append --------------------------------------------------------------------------------

TEST(SMClientAppend, ChecksTheCachedObjectBeforeAppending) {
  // Each row scripts what the cache reports about its open object. Appending needs the dates that
  // a new store would get, 100 + 30 = 130 and 100 + 10 = 110, a size below obj_size, and the same
  // primary node. Any mismatch gives NOT_EXIST and must release the object without data.
  struct Case {
    const char* what;
    ArcSM found;
    ArcDateType expiry, migration;
    // Compared with the nid of the primary passed in, which is 3: a cached 9 is refused and a
    // cached 3 accepted. Without a primary the matching value is 0.
    ArcNid cached_pri;
    uint32_t size;
    bool with_pri;
    ArcNodeStatus pri_status;
    ArcCS rc;
    std::string last_call;
  };
  // seg_date 100, sm_cache_exp_doc 30, sm_cache_mgrt 10, obj_size 1000.
  const Case cases[] = {
      {"fits", ARCSM_OKAY, 130, 110, 0, 500, false, 0, ARCCS_OKAY, "CACHE_StoreAppendCommit hello"},
      {"no open object", ARCSM_NOT_EXIST, 130, 110, 0, 500, false, 0, ARCCS_NOT_EXIST,
       "CACHE_StoreAppendCommit release"},
      {"full", ARCSM_OKAY, 130, 110, 0, 1000, false, 0, ARCCS_NOT_EXIST,
       "CACHE_StoreAppendCommit release"},
      {"other expiry", ARCSM_OKAY, 131, 110, 0, 500, false, 0, ARCCS_NOT_EXIST,
       "CACHE_StoreAppendCommit release"},
      {"other migration date", ARCSM_OKAY, 130, 111, 0, 500, false, 0, ARCCS_NOT_EXIST,
       "CACHE_StoreAppendCommit release"},
      {"cached for another node", ARCSM_OKAY, 130, 110, 9, 500, true, 0, ARCCS_NOT_EXIST,
       "CACHE_StoreAppendCommit release"},
      {"same node", ARCSM_OKAY, 130, 110, 3, 500, true, 0, ARCCS_OKAY,
       "CACHE_StoreAppendCommit hello"},
  };
  for (const Case& c : cases) {
    Server s;
    s.Start();
    // Replaces the fixture's -1, so that 110 is the migration date to match.
    s.g.sm_cache_mgrt = 10;
    smdouble::Script& d = smdouble::Get();
    d.store_append = c.found;
    d.append_expiry = c.expiry;
    d.append_migration = c.migration;
    d.append_pri = c.cached_pri;
    d.append_size = c.size;
    s.pri.status = c.pri_status;
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    Source src;
    // With -1 the source keeps its buffers, and src outlives the call.
    src.answer = -1;
    src.pieces = {"hello"};
    s.srvr->pri_cb = &src;
    EXPECT_EQ(c.rc, ArcCSSM_ObjectAppend(s.srvr.get(), &s.g, c.with_pri ? &s.pri : nullptr, nullptr,
                                         &h, 100, 'D', 'D', &Source::Give))
        << c.what;
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
    // around.
    ASSERT_GE(Calls().size(), 2u);
    // The commit or release comes just before the closing CACHE_Term, which is expected on success
    // and on refusal alike.
    EXPECT_EQ(c.last_call, Calls()[Calls().size() - 2]) << c.what;
    EXPECT_EQ("CACHE_Term", Calls().back()) << c.what;
    if (c.rc == ARCCS_OKAY) {
      // The new part begins where the object ended, so an object of 500 bytes gives offset 500 and
      // length 5 for "hello".
      EXPECT_EQ(c.size, h.comp_off) << c.what;
      EXPECT_EQ(5u, h.comp_len) << c.what;
      EXPECT_EQ('D', h.comp_type) << c.what;
    }
  }
}

// ---- In memory -----------------------------------------------------------------------------

TEST(SMClientInMemory, OnlyBytesInsideTheHeldBufferAreHandedOut) {
  // The buffer holds bytes 100 to 105 of the object. Offset 104 with length 2 ends exactly at its
  // end; 99 starts before it and 105 with length 2 runs one byte past it. In the last row offset
  // plus length wraps in 32 bits to 0x10, which a plain comparison of the sum with the end would
  // let through.
  const struct {
    uint32_t off, len;
    ArcCS rc;
    std::string want;
  } cases[] = {{100, 4, ARCCS_OKAY, "abcd"}, {102, 0, ARCCS_OKAY, "abcdef"},
               {104, 2, ARCCS_OKAY, "ef"},   {99, 2, ARCCS_FAILED, ""},
               {105, 2, ARCCS_FAILED, ""},   {0xFFFFFFF0u, 0x20, ARCCS_FAILED, ""}};
  for (const auto& c : cases) {
    Server s;
    char held[] = "abcdef";
    InMemoryHandle mh{};
    Collected out;
    // Two sinks are chained: the server's pri_cb leads to this handle, and the handle's own pri_cb
    // leads to the collector that Take fills.
    mh.pri_cb = &out;
    mh.buf = held;
    mh.off = 100;
    // Six bytes, leaving out the terminating zero of the array.
    mh.len = 6;
    s.srvr->pri_cb = &mh;
    // A zero length asks for the whole held part.
    const uint32_t off = c.len == 0 ? 100 : c.off;
    EXPECT_EQ(c.rc, ArcCSSMP_DataGet(s.srvr.get(), &s.g, nullptr, nullptr, nullptr, "1FAA1",
                                     nullptr, 0, 0, off, c.len, 'D', 'D', nullptr,
                                     &InMemorySaveFunc, &Collected::Take))
        << c.off;
    // A refused request must deliver nothing at all, not even the part that lies inside the
    // buffer.
    EXPECT_EQ(c.want, out.data) << c.off;
  }
}

}  // namespace
