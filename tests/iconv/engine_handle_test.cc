// Opening and closing handles over the build's conversion tables: copies, direct steps,
// unsupported pages, the pair of handles to and from UCS-2, and one shared loaded table per
// code set with its use count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine_testing.h"
#include "iconv_engine.h"
#include "uctable.h"
#include "vekiconv.h"

namespace vek::iconv::testing {
namespace {

// Opens handles and then looks behind the public interface, at the inner converter records and at
// the list of loaded tables that hangs off the start-up record. StepsOf reaches the records, and
// Loaded turns the list into names with use counts. Opening a handle adds a use to each table it
// needs, and closing the last user takes the table off the list. Each test has its own engine, so
// the list starts empty and a null anchor at the end shows that everything was released.
class IconvHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Engine>(VEK_BUILD_LOCALE_DIR);
    ASSERT_EQ(ARCICONV_OKAY, engine_->rc()) << "locale directory " << VEK_BUILD_LOCALE_DIR;
  }
  ArcIconvStartupHandle s() const { return engine_->get(); }

  // The loaded tables: file name and use count, in list order.
  std::vector<std::pair<std::string, int>> Loaded() const {
    std::vector<std::pair<std::string, int>> v;
    // Walks the list without taking a lock, so call it only while no other thread opens or closes
    // handles.
    for (const _uc_table_rec* t = s()->_uc_table_anchor; t != nullptr; t = t->next)
      v.emplace_back(std::filesystem::path(t->name).filename().string(), t->used_count);
    return v;
  }

  std::unique_ptr<Engine> engine_;
};

// The public handle's pri leads to this record, its h1 to the inner converter, and that one's pri
// to the conversion table data. Nothing is checked for null here, so check the handle's rc first.
ArcIconvHandle2& StepsOf(ArcIconvHandle* h) { return *static_cast<ArcIconvHandle2*>(h->pri); }

TEST_F(IconvHandle, TheShippedTableNamesEveryGeneratedPage) {
  for (ArcIconvCP cp : {37u, 850u, 939u, 943u, 1047u, 5035u}) {
    // Room for a name of 64 characters and its terminator.
    char cs[65] = {};
    ASSERT_EQ(ARCICONV_OKAY, ArcICONV_CodePageToCodeSet(s(), cp, cs));
    EXPECT_TRUE(std::filesystem::exists(std::string(VEK_BUILD_LOCALE_DIR) + "/uconvtab/" + cs))
        << cs;
  }
  EXPECT_EQ(37u, ArcICONV_CodeSetToCodePage(s(), "zel-037"));
}

TEST_F(IconvHandle, SamePagesOrBothUnicodeCopy) {
  const struct {
    ArcIconvCP from, to;
  } cases[] = {{850, 850}, {1200, 13488}, {13488, 1200}, {1208, 1208}, {4711, 4711}};
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.from << " to " << c.to;
    EXPECT_EQ(1, StepsOf(h.get()).single);
    // A missing inner converter is what marks a copy.
    EXPECT_EQ(nullptr, StepsOf(h.get()).h1) << c.from << " to " << c.to;
    // Three bytes ending in E9 are neither whole UCS-2 nor valid UTF-8, so they pass only if the
    // copy does not look at them.
    const Bytes in = Str("ab\xE9");
    EXPECT_EQ(in, Convert(h.get(), in, 3).out);
    // A copy writes all or nothing, whereas a converter that overflows leaves the whole characters
    // that fitted.
    Converted small = Convert(h.get(), in, 2);
    EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, small.rc);
    EXPECT_EQ(Bytes(), small.out) << "nothing is written";
  }
}

TEST_F(IconvHandle, DirectStepsUseOneConverter) {
  const struct {
    ArcIconvCP from, to;
    const char* in_cs;
    const char* out_cs;
  } cases[] = {
      {850, 37, "ZEL-850", "ZEL-037"},
      {1200, 939, "UCS-2", "ZEL-939"},
      {943, 1208, "ZEL-943", "UTF-8"},
      {13488, 1208, "UCS-2", "UTF-8"},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc());
    ArcIconvHandle2& steps = StepsOf(h.get());
    EXPECT_EQ(1, steps.single);
    ASSERT_NE(nullptr, steps.h1);
    EXPECT_STREQ(c.in_cs, steps.h1->in_cs);
    EXPECT_STREQ(c.out_cs, steps.h1->out_cs);
    // The start-up handle is kept by the inner converter, one level below the public handle.
    EXPECT_EQ(s(), steps.h1->startup_hndl);
    auto* p = static_cast<ArcIconvHandlePri*>(steps.h1->pri);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p->use_bidi_transform);
    EXPECT_NE(nullptr, p->xq_fd);
    EXPECT_EQ(nullptr, h.get()->startup_hndl) << "the public level keeps no start-up handle";
  }
}

TEST_F(IconvHandle, UnsupportedPages) {
  // Starts as a non-null pointer, so the null seen afterwards must have been stored by the failing
  // call.
  ArcIconvHandle* h = reinterpret_cast<ArcIconvHandle*>(&h);
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(s(), 850, 4711, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(s(), 4711, 1200, &h));
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(s(), 0, 850, &h));
  EXPECT_EQ(nullptr, h);
  // Page 850 does have a table, so an open that fails on its partner must not leave that table in
  // the list.
  EXPECT_EQ(nullptr, s()->_uc_table_anchor) << "a failed open keeps no table loaded";

  // Must come before the engine below, because the setting is read once at start-up.
  ScopedEnv env("VEK_IGN_ICONV_ERR", "1");
  Engine ignoring(VEK_BUILD_LOCALE_DIR);
  Handle fallback(ignoring.get(), 850, 4711);
  ASSERT_EQ(ARCICONV_OKAY, fallback.rc());
  EXPECT_EQ(1, StepsOf(fallback.get()).single);
  // The open succeeds with an inner converter that has no table data behind it.
  EXPECT_EQ(nullptr, StepsOf(fallback.get()).h1->pri);
  // The setting does not extend to page 0, which is still refused.
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(ignoring.get(), 0, 850, &h));
}

TEST_F(IconvHandle, LoadedTablesAreSharedAndCounted) {
  using Loads = std::vector<std::pair<std::string, int>>;
  // Held by pointer so that the test can close the handles one at a time and look at the counts in
  // between.
  auto a = std::make_unique<Handle>(s(), 850, 1200);
  auto b = std::make_unique<Handle>(s(), 13488, 850);
  ASSERT_EQ(ARCICONV_OKAY, a->rc());
  ASSERT_EQ(ARCICONV_OKAY, b->rc());
  // Both directions use the one table of 850, and the UCS-2 side adds no entry.
  EXPECT_EQ((Loads{{"ZEL-850", 2}}), Loaded());

  auto c = std::make_unique<Handle>(s(), 850, 37);  // one use of each table
  ASSERT_EQ(ARCICONV_OKAY, c->rc());
  Loads with_37 = Loaded();
  // Sorted because the test does not depend on the order of the list.
  std::sort(with_37.begin(), with_37.end());
  EXPECT_EQ((Loads{{"ZEL-037", 1}, {"ZEL-850", 3}}), with_37);

  c.reset();
  EXPECT_EQ((Loads{{"ZEL-850", 2}}), Loaded());
  a.reset();
  EXPECT_EQ((Loads{{"ZEL-850", 1}}), Loaded());
  b.reset();
  EXPECT_EQ(nullptr, s()->_uc_table_anchor);
}

TEST_F(IconvHandle, ThreadsShareTheStartUpRecord) {
  const Bytes text = Str("K\x94ln \xC4\xC4");  // 850
  const Bytes wide = Ucs2(u"Köln ──");
  std::vector<std::thread> threads;
  threads.reserve(8);
  // The threads only count failures, and the main thread reports them after the join.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run. Even numbers read 850 and odd
    // ones write it, so 8 × 50 = 400 opens and closes compete for one table.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Handle h(s(), t % 2 == 0 ? 850 : 1200, t % 2 == 0 ? 1200 : 850);
        Converted c = ConvertAlloc(h.get(), t % 2 == 0 ? text : wide);
        if (h.rc() != ARCICONV_OKAY || c.rc != ARCICONV_OKAY || c.out != (t % 2 == 0 ? wide : text))
          ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(nullptr, s()->_uc_table_anchor);
}

TEST_F(IconvHandle, HandlesToAndFromUnicode) {
  ArcIconvHandle* to_page = nullptr;
  ArcIconvHandle* from_page = nullptr;
  ASSERT_EQ(ARCICONV_OKAY, ArcICONV_InitCpAndUnicode(s(), 850, &to_page, &from_page));
  ASSERT_NE(nullptr, to_page);
  ASSERT_NE(nullptr, from_page);
  // The Unicode side is 13488, not 1200.
  EXPECT_EQ(13488u, to_page->in_cp);
  EXPECT_EQ(850u, to_page->out_cp);
  EXPECT_EQ(850u, from_page->in_cp);
  EXPECT_EQ(13488u, from_page->out_cp);
  const Bytes text = Str("K\x94ln");  // Köln in 850
  Converted wide = ConvertAlloc(from_page, text);
  EXPECT_EQ(Ucs2(u"Köln"), wide.out);
  EXPECT_EQ(text, ConvertAlloc(to_page, wide.out).out);
  // These handles are raw pointers without an owner, so this call has to close both.
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_TermCpAndUnicode(to_page, from_page));

  to_page = from_page = reinterpret_cast<ArcIconvHandle*>(&to_page);
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_InitCpAndUnicode(s(), 4711, &to_page, &from_page));
  EXPECT_EQ(nullptr, to_page);
  EXPECT_EQ(nullptr, from_page);
  // Covers both halves of the test: the closed pair and the failed open must each have given back
  // their tables.
  EXPECT_EQ(nullptr, s()->_uc_table_anchor);
}

TEST_F(IconvHandle, ZeroBytesConvertWithoutAHandle) {
  // A value that is not zero, so that the zero below must come from the call.
  size_t size = 99;
  char out[1];
  // The null handle is accepted because there is nothing to convert.
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_Convert(nullptr, "", 0, out, &size));
  EXPECT_EQ(0u, size);
  Handle h(s(), 850, 1208);
  Converted c = ConvertAlloc(h.get(), {});
  EXPECT_EQ(ARCICONV_OKAY, c.rc);
  EXPECT_TRUE(c.out.empty());
}

}  // namespace
}  // namespace vek::iconv::testing
