// Handles of bidirectional pairs, over a layout object of the test's own (defined here, so
// the engine links it instead of its own layout step): the direct layout step, the two-step
// pivots through UCS-2 (13488) and through UTF-8 beside UCS-2, closing a first step when
// the second cannot open, the bound on buffer growth, and the find-string and copy
// operations.
//
// The test layout reverses the order of the characters. It reads the bidi pages other than
// 1097, 13488 and UTF-8, and writes the bidi pages and 13488; UCS-2 as 1200 and UTF-8
// output it does not know. Text of code page 1098 always overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_testing.h"
#include "iconv_engine.h"
#include "layout_step.h"
#include "vekiconv.h"

namespace vek::iconv {
namespace {

struct TestLayout {
  ArcIconvCP in_cp = 0;
  ArcIconvCP out_cp = 0;
  int orientation = -1;
};

int g_live = 0;
int g_created = 0;
int g_transforms = 0;

TestLayout* As(LayoutObject obj) { return static_cast<TestLayout*>(obj); }

// Writes `n` characters in reverse order, each from `char_at`, as units or bytes.
template <typename CharAt>
int WriteReversed(const TestLayout& t, size_t n, CharAt char_at, void* out, size_t* out_size,
                  bool size_in_chars) {
  ++g_transforms;
  bool wide_out = ArcICONV_IsUNICODE(t.out_cp) != 0;
  size_t capacity_chars = size_in_chars || !wide_out ? *out_size : *out_size / 2;
  if (t.in_cp == 1098 || capacity_chars < n) {
    *out_size = 0;
    errno = E2BIG;
    return -1;
  }
  auto* o = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < n; ++i) {
    ArcUniCode c = char_at(n - 1 - i);
    if (wide_out) {
      std::memcpy(o + 2 * i, &c, 2);
    } else {
      o[i] = static_cast<uint8_t>(c);
    }
  }
  *out_size = size_in_chars || !wide_out ? n : 2 * n;
  return 0;
}

}  // namespace

LayoutObject LayoutCreate(const char* locale_name) {
  const char* dot = std::strchr(locale_name, '.');
  ArcIconvCP cp = dot != nullptr ? static_cast<ArcIconvCP>(std::atol(dot + 1)) : 0;
  if (cp == 0 || cp == 1200 || cp == 1097) {
    errno = EINVAL;
    return nullptr;
  }
  ++g_live;
  ++g_created;
  return new TestLayout{cp};
}

int LayoutSetValues(LayoutObject obj, ArcIconvCP in_cp, ArcIconvCP out_cp, int orientation) {
  TestLayout* t = As(obj);
  t->in_cp = in_cp;
  t->out_cp = out_cp;
  t->orientation = orientation;
  if (out_cp == 1200 || out_cp == 1208) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int LayoutTransform(LayoutObject obj, const char* in, size_t in_size, void* out, size_t* out_size) {
  auto char_at = [in](size_t i) { return static_cast<ArcUniCode>(static_cast<uint8_t>(in[i])); };
  return WriteReversed(*As(obj), in_size, char_at, out, out_size, true);
}

int LayoutTransformWide(LayoutObject obj, const ArcUniCode* in, size_t in_units, void* out,
                        size_t* out_size) {
  auto char_at = [in](size_t i) { return in[i]; };
  return WriteReversed(*As(obj), in_units, char_at, out, out_size, false);
}

int LayoutDestroy(LayoutObject obj) {
  delete As(obj);
  --g_live;
  return 0;
}

namespace testing {
namespace {

class IconvPivot : public ::testing::Test {
 protected:
  void SetUp() override {
    g_live = g_created = g_transforms = 0;
    dir_.Write("vekcpcs.cfg", "420 ZEL-420\n");
    engine_ = std::make_unique<Engine>(dir_.path());
    ASSERT_EQ(ARCICONV_OKAY, engine_->rc());
  }
  void TearDown() override { EXPECT_EQ(0, g_live) << "every layout object is destroyed"; }
  ArcIconvStartupHandle s() const { return engine_->get(); }

  TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

ArcIconvHandle2& StepsOf(ArcIconvHandle* h) { return *static_cast<ArcIconvHandle2*>(h->pri); }

TEST_F(IconvPivot, StepsChosenForEachPair) {
  const struct {
    ArcIconvCP from, to;
    int single;
    ArcIconvCP pivot;  // 0: one step
  } cases[] = {
      {420, 13488, 1, 0},                            // direct layout step
      {862, 424, 1, 0},                              // bidi to bidi
      {420, 1208, 0, 13488},                         // the layout does not write UTF-8
      {1255, 1208, 0, 13488}, {1200, 420, 0, 1208},  // the layout does not read 1200
      {1208, 13488, 1, 0},                           // not a bidi pair: the UTF-8 converter
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.from << " to " << c.to;
    ArcIconvHandle2& steps = StepsOf(h.get());
    EXPECT_EQ(c.single, steps.single) << c.from << " to " << c.to;
    EXPECT_EQ(c.from, h.get()->in_cp);
    EXPECT_EQ(c.to, h.get()->out_cp);
    if (c.single == 0) {
      ASSERT_NE(nullptr, steps.h1);
      ASSERT_NE(nullptr, steps.h2);
      EXPECT_EQ(c.from, steps.h1->in_cp);
      EXPECT_EQ(c.pivot, steps.h1->out_cp);
      EXPECT_EQ(c.pivot, steps.h2->in_cp);
      EXPECT_EQ(c.to, steps.h2->out_cp);
    }
  }
}

TEST_F(IconvPivot, ConvertsThroughBothSteps) {
  const struct {
    ArcIconvCP from, to;
    Bytes in, out;
  } cases[] = {
      {420, 13488, Str("abc"), Ucs2(u"cba")},
      {13488, 420, Ucs2(u"abc"), Str("cba")},
      {420, 1208, Str("ab\xE9"),
       Str("\xC3\xA9"
           "ba")},
      {1200, 420, Ucs2(u"xyz"), Str("zyx")},
      {862, 424, Str("12"), Str("21")},
  };
  for (const auto& c : cases) {
    Handle h(s(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.from << " to " << c.to;
    Converted exact = Convert(h.get(), c.in, c.out.size());
    EXPECT_EQ(ARCICONV_OKAY, exact.rc) << c.from << " to " << c.to;
    EXPECT_EQ(c.out, exact.out) << c.from << " to " << c.to;
    EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, Convert(h.get(), c.in, c.out.size() - 1).rc);
    Converted alloc = ConvertAlloc(h.get(), c.in);
    EXPECT_EQ(ARCICONV_OKAY, alloc.rc);
    EXPECT_EQ(c.out, alloc.out) << c.from << " to " << c.to;
  }
}

TEST_F(IconvPivot, UnopenableSecondStepClosesTheFirst) {
  // 420 to 850: no conversion table for either page, so neither the direct converter nor
  // the second step from 13488 opens; the layout step opened first is closed again.
  ArcIconvHandle* h = reinterpret_cast<ArcIconvHandle*>(&h);
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(s(), 420, 850, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(1, g_created);
  EXPECT_EQ(0, g_live);
  // 420 to 1200: the direct step and the pivot step to 1208 both fail.
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_Init(s(), 420, 1200, &h));
  EXPECT_EQ(nullptr, h);
}

TEST_F(IconvPivot, PairToAndFromUnicodeClosesTheFirstWhenTheSecondFails) {
  // 13488 to 1097 opens (a layout object for UCS-2 input); 1097 to 13488 does not, neither
  // directly nor through UTF-8, both needing a layout object for 1097 input.
  ArcIconvHandle* to_page = reinterpret_cast<ArcIconvHandle*>(&to_page);
  ArcIconvHandle* from_page = to_page;
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_InitCpAndUnicode(s(), 1097, &to_page, &from_page));
  EXPECT_EQ(nullptr, to_page);
  EXPECT_EQ(nullptr, from_page);
  EXPECT_EQ(1, g_created);
  EXPECT_EQ(0, g_live) << "the first handle is closed again";
}

TEST_F(IconvPivot, IgnoringErrorsFallsBackOnlyWhenNoPivotOpens) {
  ScopedEnv env("VEK_IGN_ICONV_ERR", "1");
  Engine engine(dir_.path());
  const struct {
    ArcIconvCP from, to;
    ArcIconvCP pivot;  // 0: one step without converter, converting with the built-in tables
    Bytes in, out;
  } cases[] = {
      // The layout writes no UCS-2 as 1200, and no UTF-8 for the pivot through 1208.
      {420, 1200, 0, {0xC1, 0x4A}, Ucs2(u"A[")},  // through the built-in 500 tables
      // The layout writes no UTF-8, but 13488 and the UTF-8 converter serve the pair.
      {420, 1208, 13488, Str("ab\xE9"),
       Str("\xC3\xA9"
           "ba")},
  };
  for (const auto& c : cases) {
    Handle h(engine.get(), c.from, c.to);
    ASSERT_EQ(ARCICONV_OKAY, h.rc()) << c.from << " to " << c.to;
    ArcIconvHandle2& steps = StepsOf(h.get());
    ASSERT_NE(nullptr, steps.h1);
    if (c.pivot == 0) {
      EXPECT_EQ(1, steps.single);
      EXPECT_EQ(nullptr, steps.h1->pri);
    } else {
      ASSERT_EQ(0, steps.single) << c.from << " to " << c.to;
      EXPECT_EQ(c.pivot, steps.h1->out_cp);
      EXPECT_NE(nullptr, steps.h1->pri);
      EXPECT_NE(nullptr, steps.h2->pri);
    }
    Converted got = Convert(h.get(), c.in, 8);
    EXPECT_EQ(ARCICONV_OKAY, got.rc) << c.from << " to " << c.to;
    EXPECT_EQ(c.out, got.out) << c.from << " to " << c.to;
  }
}

TEST_F(IconvPivot, GrowthStopsWithOutputOverflow) {
  Handle h(s(), 1098, 13488);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  EXPECT_EQ(1, StepsOf(h.get()).single);
  void* out = reinterpret_cast<void*>(&out);
  size_t size = 12345;
  Bytes in = Str("a text that never fits");
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW,
            ArcICONV_ConvertAndAlloc(h.get(), in.data(), in.size(), &out, &size));
  EXPECT_EQ(reinterpret_cast<void*>(&out), out) << "no buffer is handed out on failure";
  EXPECT_GT(g_transforms, 1);
  EXPECT_LT(g_transforms, 100);
}

TEST_F(IconvPivot, FindStringAndCopyOpenACopyOfThePage) {
  Bytes in = Str("abc");
  Bytes out(8);
  size_t size = out.size();
  EXPECT_EQ(ARCICONV_OKAY,
            ArcICONV_BIDIFindString(s(), 420, in.data(), in.size(), out.data(), &size));
  out.resize(size);
  EXPECT_EQ(in, out);

  ArcIconvHandle* h = nullptr;
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_BIDICopyInit(s(), 1255, &h));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, StepsOf(h).h1);
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_BIDICopyTerm(s(), h));
  EXPECT_EQ(0, g_created);
  EXPECT_EQ(0, s()->bidi_orientation) << "the operations' orientation stays with their handle";

  size = 2;
  EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW,
            ArcICONV_BIDIFindString(s(), 420, in.data(), in.size(), out.data(), &size));
  EXPECT_EQ(ARCICONV_FAILED,
            ArcICONV_BIDIFindString(nullptr, 420, in.data(), in.size(), out.data(), &size));
}

TEST_F(IconvPivot, NormalHandlesPassTheNormalOrientation) {
  Handle h(s(), 420, 13488);
  ASSERT_EQ(ARCICONV_OKAY, h.rc());
  auto* p = static_cast<ArcIconvHandlePri*>(StepsOf(h.get()).h1->pri);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, p->use_bidi_transform);
  EXPECT_EQ(0, As(p->layoutObj)->orientation);
}

}  // namespace
}  // namespace testing
}  // namespace vek::iconv
