// The bidi layout object: defaults by page kind, the presets of every row read back, the
// rules of set requests, the modifier string and invalid objects.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "layout.h"
#include "layout_testing.h"
#include "scoped_env.h"

namespace vek::layout::testing {
namespace {

// One read with the mask 0x7F returns seven descriptors joined by OR, so a single comparison
// covers a whole side. The input side expects the same value for every page; on the output side
// only numerals and shaping depend on the page kind.
TEST(LayoutObject, DefaultsFollowThePageKind) {
  struct Case {
    int ccsid;
    bool arabic;
  };
  const Case cases[] = {{1256, true}, {420, true},   {864, true},  {1046, true},   {425, true},
                        {1089, true}, {1255, false}, {424, false}, {13488, false}, {1200, false}};
  for (const Case& c : cases) {
    Layout l = Create(c.ccsid);
    ASSERT_TRUE(l) << c.ccsid;
    EXPECT_EQ(std::to_string(c.ccsid), ShapeCharset(l.get()));
    LayoutTextDescriptorRec all = Get(l.get(), 0x7F);
    // For 1256 the output side expects contextual numerals and shaped letters, for 1255 nominal
    // ones for both. The UCS-2 pages 13488 and 1200 count as not Arabic here.
    int num_out = c.arabic ? kNumContextual : kNumNominal;
    int shape_out = c.arabic ? kShaped : kShNominal;
    EXPECT_EQ(kOrientLtr | kContextLtr | kTextImplicit | kImplicitBasic | kSwappingNo |
                  kNumNominal | kShNominal,
              all.inp)
        << c.ccsid;
    EXPECT_EQ(kOrientLtr | kContextLtr | kTextVisual | kImplicitBasic | kSwappingYes | num_out |
                  shape_out,
              all.out)
        << c.ccsid;
    EXPECT_EQ(1, GetInt(l.get(), kLayoutActiveDirectional));
    EXPECT_EQ(c.arabic ? 1 : 0, GetInt(l.get(), kLayoutActiveShapeEditing));
    EXPECT_EQ(kCheckEdit, GetInt(l.get(), kLayoutCheckMode));
    // Starting from -1 makes a request that leaves the record untouched fail for both kinds of
    // page, even where the expected sizes are 0.
    LayoutEditSizeRec context{-1, -1};
    // A value list has no count: an entry with the name 0 ends it, so every list passed to the get
    // and set calls needs one.
    LayoutValueRec v[] = {{kLayoutShapeContextSize, &context}, {0, nullptr}};
    int index = 0;
    ASSERT_EQ(0, m_getvalues_layout(l.get(), v, &index));
    EXPECT_EQ(c.arabic ? 2 : 0, context.front);
    EXPECT_EQ(c.arabic ? 3 : 0, context.back);
    LayoutTextDescriptorRec la = Get(l.get(), kLayoutLamAlef);
    EXPECT_EQ(kLamAlefOn, static_cast<uint32_t>(la.inp));
    EXPECT_EQ(kLamAlefOn, static_cast<uint32_t>(la.out));
    EXPECT_EQ(0x40000000, Get(l.get(), kLayoutOneCell).inp);
  }
}

TEST(LayoutObject, ArabicLocaleOf1256) {
  char locale[32];
  std::snprintf(locale, sizeof locale, "Arabic.%d", 1256);
  // This calls the create function itself with a null modifier, so what is read back below are the
  // defaults that come from the page number after the dot.
  Layout l(m_create_layout(locale, nullptr));
  ASSERT_TRUE(l);
  EXPECT_EQ("1256", ShapeCharset(l.get()));
  EXPECT_EQ(kNumNominal, Get(l.get(), kLayoutNumerals).inp);
  EXPECT_EQ(kNumContextual, Get(l.get(), kLayoutNumerals).out);
  EXPECT_EQ(kShNominal, Get(l.get(), kLayoutTextShaping).inp);
  EXPECT_EQ(kShaped, Get(l.get(), kLayoutTextShaping).out);
}

TEST(LayoutObject, CreationFailures) {
  struct Case {
    const char* locale;
    int err;
  };
  // A name without a dot gives EBADF. Once there is a dot, an unusable page gives EINVAL, whether
  // it is a number the layout does not take, nothing at all, or digits with something behind them:
  // 1255 alone is accepted, 1255x is not.
  const Case cases[] = {{"Arabic", EBADF},
                        {"Arabic.1208", EINVAL},
                        {"Arabic.803", EINVAL},
                        {"Arabic.", EINVAL},
                        {"Arabic.1255x", EINVAL}};
  for (const Case& c : cases) {
    // Cleared for each case, since the error left by the case before would otherwise satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(nullptr, m_create_layout(c.locale, nullptr)) << c.locale;
    EXPECT_EQ(c.err, errno) << c.locale;
  }
  errno = 0;
  // The page is good here, so the failure comes from the modifier alone: a bad modifier makes the
  // whole creation fail instead of leaving an object with defaults.
  EXPECT_EQ(nullptr, m_create_layout("Arabic.1256", "@ls orientation=sideways"));
  EXPECT_EQ(EINVAL, errno);
}

TEST(LayoutObject, SizeRequestsAnswerTheValueSize) {
  Layout l = Create(1256);
  int sizes[4] = {};
  // Adding the query flag to a name asks for the size of the value instead of the value. The
  // answer is an int written through the value pointer, whatever type the value itself has, and
  // one call can serve several such requests.
  LayoutValueRec v[] = {{kLayoutOrientation | kLayoutQueryValueSize, &sizes[0]},
                        {kLayoutShapeCharset | kLayoutQueryValueSize, &sizes[1]},
                        {kLayoutShapeCharsetSize | kLayoutQueryValueSize, &sizes[2]},
                        {kLayoutShapeContextSize | kLayoutQueryValueSize, &sizes[3]},
                        {0, nullptr}};
  int index = 0;
  ASSERT_EQ(0, m_getvalues_layout(l.get(), v, &index));
  EXPECT_EQ(static_cast<int>(sizeof(LayoutTextDescriptorRec)), sizes[0]);
  EXPECT_EQ(5, sizes[1]);  // "1256" and its terminator
  EXPECT_EQ(static_cast<int>(sizeof(int)), sizes[2]);
  EXPECT_EQ(static_cast<int>(sizeof(LayoutEditSizeRec)), sizes[3]);
  // Without the flag the same name answers its own value, 1, not the size of the int that holds
  // it.
  EXPECT_EQ(1, GetInt(l.get(), kLayoutShapeCharsetSize));
}

// Every row of the preset tables, read back side by side.
TEST(LayoutPresets, EveryRowReadsBack) {
  constexpr uint32_t on = kLamAlefOn;
  // The expected descriptors of one side of a layout object after a preset. Context and implicit
  // algorithm are not part of the comparison.
  struct Side {
    int orientation, type, shaping, numerals, swapping;
    uint32_t lam_alef;
  };
  // The rows for visual pages and for UCS-2 do not change with the mode in the cases below, so one
  // constant of each serves them all.
  const Side vis{kOrientLtr, kTextVisual, kShaped, kNumNominal, kSwappingNo, 0};
  const Side uni{kOrientContextual, kTextImplicit, kShNominal, kNumNominal, kSwappingYes, on};
  struct Case {
    ArcIconvCP in, out;
    int mode;
    bool load;
    Side inp, outp;
  };
  // The digit in these names is the mode. For Arabic input, mode 0 is right-to-left implicit, mode
  // 1 left-to-right implicit and mode 2 left-to-right visual.
  const Side ara0{kOrientRtl, kTextImplicit, kShNominal, kNumNominal, kSwappingNo, on};
  const Side ara1{kOrientLtr, kTextImplicit, kShNominal, kNumNominal, kSwappingNo, on};
  const Side ara2{kOrientLtr, kTextVisual, kShNominal, kNumNominal, kSwappingNo, on};
  // Hebrew input has the same row for modes 0 and 1, as the 5351 case with mode 1 shows. The load
  // variable changes its orientation only.
  const Side heb0{kOrientLtr, kTextImplicit, kShNominal, kNumNominal, kSwappingYes, on};
  const Side heb0_load{kOrientRtl, kTextImplicit, kShNominal, kNumNominal, kSwappingYes, on};
  const Side heb2{kOrientLtr, kTextVisual, kShNominal, kNumNominal, kSwappingYes, on};
  const Side out_load{kOrientRtl, kTextImplicit, kShaped, kNumNominal, kSwappingYes, 0};
  // Modes 1 and 2 are the other way round from the input side: as output, mode 1 is visual and
  // mode 2 implicit. Copying an input row to the output side would therefore be wrong.
  const Side out_m0{kOrientRtl, kTextImplicit, kShNominal, kNumNominal, kSwappingYes, on};
  const Side out_m1{kOrientLtr, kTextVisual, kShForm4, kNumNominal, kSwappingYes, on};
  const Side out_m2{kOrientLtr, kTextImplicit, kShaped, kNumNominal, kSwappingYes, on};
  // The output row depends on the input page too. From 13488 or 1089, an implicit page takes the
  // row of its mode; from a visual page such as 862 it stays visual, unless the load variable is
  // set: 862 to 1255 with mode 0 expects vis without it and out_load with it.
  const Case cases[] = {
      {420, 13488, 0, false, vis, uni},     {424, 1200, 1, false, vis, uni},
      {862, 13488, 2, true, vis, uni},      {1256, 420, 0, false, ara0, vis},
      {864, 424, 1, false, ara1, vis},      {1046, 862, 2, false, ara2, vis},
      {1255, 13488, 0, false, heb0, uni},   {916, 13488, 0, true, heb0_load, uni},
      {856, 13488, 2, false, heb2, uni},    {5351, 13488, 1, false, heb0, uni},
      {5352, 13488, 0, false, ara0, uni},   {13488, 1256, 0, false, uni, out_m0},
      {420, 1256, 2, false, vis, vis},      {862, 1255, 0, false, vis, vis},
      {862, 1255, 0, true, vis, out_load},  {424, 5351, 1, true, vis, out_load},
      {13488, 1046, 1, false, uni, out_m1}, {13488, 864, 2, false, uni, out_m2},
      {1200, 916, 0, false, uni, out_m0},   {1255, 856, 0, false, heb0, vis},
      {1089, 5352, 0, false, ara0, out_m0}, {1089, 425, 1, false, ara1, out_m1},
  };
  for (const Case& c : cases) {
    // Set up before the preset runs, because the expected rows depend on it, and scoped to one
    // case so that a load case does not affect the next.
    ScopedEnv load("IS_VEKLOAD", c.load ? "" : nullptr);
    Layout l = Preset(c.in, c.out, c.mode);
    ASSERT_TRUE(l) << c.in << " to " << c.out;
    const std::string label = std::to_string(c.in) + " to " + std::to_string(c.out) + " mode " +
                              std::to_string(c.mode) + (c.load ? " load" : "");
    // Compares one side with its expected row. Each descriptor is read by its own name, so a
    // failure points at the field as well as at the pair, mode and side.
    auto check = [&](const Side& s, bool input) {
      auto pick = [&](int name) {
        LayoutTextDescriptorRec d = Get(l.get(), name);
        return input ? d.inp : d.out;
      };
      EXPECT_EQ(s.orientation, pick(kLayoutOrientation)) << label << (input ? " in" : " out");
      EXPECT_EQ(s.type, pick(kLayoutTypeOfText)) << label << (input ? " in" : " out");
      EXPECT_EQ(s.shaping, pick(kLayoutTextShaping)) << label << (input ? " in" : " out");
      EXPECT_EQ(s.numerals, pick(kLayoutNumerals)) << label << (input ? " in" : " out");
      EXPECT_EQ(s.swapping, pick(kLayoutSwapping)) << label << (input ? " in" : " out");
      EXPECT_EQ(s.lam_alef, static_cast<uint32_t>(pick(kLayoutLamAlef)))
          << label << (input ? " in" : " out");
    };
    check(c.inp, true);
    check(c.outp, false);
    // Two output pages are shown under another number: 424 to 5351 reads back 1255, and 1089 to
    // 5352 reads back 1256. Other pages keep their own.
    ArcIconvCP shown = c.out == 5351 ? 1255 : c.out == 5352 ? 1256 : c.out;
    EXPECT_EQ(std::to_string(shown), ShapeCharset(l.get())) << label;
  }
}

TEST(LayoutPresets, PagesWithoutARowKeepTheDefaults) {
  // 1208 as output fails at the shape charset: nothing is set.
  Layout l = Create(1256);
  errno = 0;
  EXPECT_EQ(-1, ArcICONV_SetLayoutValues(l.get(), 1256, 1208, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ("1256", ShapeCharset(l.get()));
  // The mode 0 row for 1256 input is right-to-left, so finding left-to-right here shows that the
  // input side was not preset before the failure.
  EXPECT_EQ(kOrientLtr, Get(l.get(), kLayoutOrientation).inp);
  // 61952 as output has no row: the output side keeps the defaults.
  Layout u = Create(1255);
  ASSERT_EQ(0, ArcICONV_SetLayoutValues(u.get(), 1255, 61952, 0));
  EXPECT_EQ("61952", ShapeCharset(u.get()));
  // Visual is the default from creation; the UCS-2 row would have made this side implicit.
  EXPECT_EQ(kTextVisual, Get(u.get(), kLayoutTypeOfText).out);
  EXPECT_EQ(kTextImplicit, Get(u.get(), kLayoutTypeOfText).inp);
}

TEST(LayoutPresets, AFailingPresetWritesNothingToStandardOutput) {
  Layout l = Create(1255);
  ::testing::internal::CaptureStdout();
  // The result is kept and checked after the capture ends, because gtest reports failures on
  // standard output as well and they would land in the captured text.
  int rc = ArcICONV_SetLayoutValues(l.get(), 1255, 1208, 0);
  // Text still in the stdio buffer would be missed by the capture without this flush.
  std::fflush(stdout);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(EINVAL, errno);
}

TEST(LayoutSet, OutOfRangeValuesAreRejectedAtTheirEntry) {
  struct Case {
    int name;
    LayoutTextDescriptorRec value;
  };
  // Each value breaks one rule: a number outside its field, a zero where a choice is required, a
  // bad output beside a good input, or a name that cannot be set. In the combined entry the output
  // has an orientation but no swapping value, which is enough to refuse it.
  const Case cases[] = {
      {kLayoutTypeOfText, {0x400, kTextVisual}},
      {kLayoutOrientation, {0, kOrientLtr}},
      {kLayoutOrientation, {kOrientLtr, 6}},
      {kLayoutContext, {0x30, kContextLtr}},
      {kLayoutImplicitAlg, {0x3000, kImplicitBasic}},
      {kLayoutSwapping, {0, kSwappingNo}},
      {kLayoutNumerals, {0x400000, kNumNominal}},
      {kLayoutTextShaping, {0x7000000, kShaped}},
      {kLayoutOrientation | kLayoutSwapping, {kOrientRtl | kSwappingNo, kOrientRtl}},
      {kLayoutLamAlef, {0x20000000, 0}},
      {kLayoutSpecialShaping, {0x30000000, 0}},
      {kLayoutActiveDirectional, {1, 1}},
      {kLayoutShapeCharsetSize, {1, 1}},
      {0x40000000, {0, 0}},
  };
  for (const Case& c : cases) {
    Layout l = Create(1256);
    LayoutTextDescriptorRec ok{kOrientRtl, kOrientRtl};
    // Entries are applied in order and are not rolled back: the good first entry stays in force
    // although the call fails, and the index names the entry that was refused.
    LayoutValueRec v[] = {{kLayoutOrientation, &ok},
                          {c.name, const_cast<LayoutTextDescriptorRec*>(&c.value)},
                          {0, nullptr}};
    // A start value that is no valid index shows that the call really writes the position.
    int index = -5;
    errno = 0;
    EXPECT_EQ(-1, m_setvalues_layout(l.get(), v, &index)) << std::hex << c.name;
    EXPECT_EQ(1, index) << std::hex << c.name;
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(kOrientRtl, Get(l.get(), kLayoutOrientation).inp) << "the entry before stays";
  }
}

TEST(LayoutSet, RulesBetweenValues) {
  // Visual on both sides turns contextual output numerals into nominal.
  Layout a = Create(1256);
  ASSERT_EQ(0, Set(a.get(), kLayoutTypeOfText, {kTextVisual, kTextVisual}));
  EXPECT_EQ(kNumNominal, Get(a.get(), kLayoutNumerals).out);
  int index = 0;
  // With both sides visual, contextual output numerals are not only replaced, they are refused
  // when asked for. National ones are still accepted.
  EXPECT_EQ(-1, Set(a.get(), kLayoutNumerals, {kNumNominal, kNumContextual}, &index));
  EXPECT_EQ(0, Set(a.get(), kLayoutNumerals, {kNumNominal, kNumNational}));
  // An implicit side turns shform output shaping into nominal.
  ASSERT_EQ(0, Set(a.get(), kLayoutTextShaping, {kShNominal, kShForm2}));
  // Making one side implicit is enough; the output side stays visual and its shaping is reset all
  // the same.
  ASSERT_EQ(0, Set(a.get(), kLayoutTypeOfText, {kTextImplicit, kTextVisual}));
  EXPECT_EQ(kShNominal, Get(a.get(), kLayoutTextShaping).out);
  // A page that does not edit shapes keeps nominal output numerals.
  Layout h = Create(1255);
  EXPECT_EQ(-1, Set(h.get(), kLayoutNumerals, {kNumNominal, kNumNational}));
  EXPECT_EQ(0, Set(h.get(), kLayoutNumerals, {kNumNational, kNumNominal}));
  // Private values keep their bits.
  ASSERT_EQ(0, Set(h.get(), kLayoutWord, {-1, 0x12345678}));
  // Only the top bit is kept: -1 has every bit set and leaves 0x80000000, while 0x12345678 has the
  // top bit clear and leaves 0.
  EXPECT_EQ(static_cast<int>(0x80000000u), Get(h.get(), kLayoutWord).inp);
  EXPECT_EQ(0, Get(h.get(), kLayoutWord).out);
  ASSERT_EQ(0, Set(h.get(), kLayoutOneCell, {0x7FFFFFFF, 0}));
  EXPECT_EQ(0x40000000, Get(h.get(), kLayoutOneCell).inp);
  // Either bit may be given alone; both together, 0x30000000, are refused in the test of
  // out-of-range values.
  ASSERT_EQ(0, Set(h.get(), kLayoutSpecialShaping, {0x10000000, 0x20000000}));
  EXPECT_EQ(0x20000000, Get(h.get(), kLayoutSpecialShaping).out);
  // Several descriptors in one entry.
  ASSERT_EQ(0, Set(h.get(), kLayoutOrientation | kLayoutSwapping,
                   {kOrientRtl | kSwappingYes, kOrientLtr | kSwappingNo}));
  // The combined entry is split again, so each descriptor reads back under its own name.
  EXPECT_EQ(kOrientRtl, Get(h.get(), kLayoutOrientation).inp);
  EXPECT_EQ(kSwappingNo, Get(h.get(), kLayoutSwapping).out);
  // A shape charset outside the list.
  char bad[] = "1208";
  LayoutValueRec v[] = {{kLayoutShapeCharset, bad}, {0, nullptr}};
  EXPECT_EQ(-1, m_setvalues_layout(h.get(), v, &index));
  EXPECT_EQ(0, index);
  char good[] = "62215";
  v[0].value = good;
  EXPECT_EQ(0, m_setvalues_layout(h.get(), v, &index));
  EXPECT_EQ("62215", ShapeCharset(h.get()));
}

TEST(LayoutModifier, ItemsSetInputAndOutput) {
  Layout l = Create(1255);
  // A colon separates the input value from the output value; a single value, as for swapping, goes
  // to both sides.
  ASSERT_EQ(0, ParseModifier(l.get(), "@ls orientation=rtl:ltr,swapping=yes"));
  EXPECT_EQ(kOrientRtl, Get(l.get(), kLayoutOrientation).inp);
  EXPECT_EQ(kOrientLtr, Get(l.get(), kLayoutOrientation).out);
  EXPECT_EQ(kSwappingYes, Get(l.get(), kLayoutSwapping).inp);
  EXPECT_EQ(kSwappingYes, Get(l.get(), kLayoutSwapping).out);
  // Prefixes of names and words, leading separators, the shape charset text.
  ASSERT_EQ(0, ParseModifier(l.get(), " :,@ls typeof=v:i\tshapc=424 context=r"));
  EXPECT_EQ(kTextVisual, Get(l.get(), kLayoutTypeOfText).inp);
  EXPECT_EQ(kTextImplicit, Get(l.get(), kLayoutTypeOfText).out);
  EXPECT_EQ("424", ShapeCharset(l.get()));
  // The tab and the space end an item just as the comma does above, and the single letter r is
  // enough to select the right-to-left context.
  EXPECT_EQ(kContextRtl, Get(l.get(), kLayoutContext).out);
  // A value the set call refuses leaves the answer 0.
  EXPECT_EQ(0, ParseModifier(l.get(), "@ls numerals=national"));
  // 1255 does not edit shapes, so national output numerals are refused and nominal stays. An
  // answer of 0 therefore means that the string could be read, not that every item took effect.
  EXPECT_EQ(kNumNominal, Get(l.get(), kLayoutNumerals).out);
}

TEST(LayoutModifier, BadStringsAreRejected) {
  Layout l = Create(1256);
  // The strings fail on different parts: the missing marker, an unknown name, an unknown word, a
  // name without a value, a bad output word after a good input word, and an empty charset.
  for (const char* m : {"ls orientation=rtl", "@ls colour=red", "@ls orientation=up",
                        "@ls orientation", "@ls swapping=yes:maybe", "@ls shapcharset="}) {
    errno = 0;
    EXPECT_EQ(1, ParseModifier(l.get(), m)) << m;
    EXPECT_EQ(EINVAL, errno) << m;
  }
  // Items after the ninth are not read.
  EXPECT_EQ(0, ParseModifier(l.get(),
                             "@ls sw=no sw=no sw=no sw=no sw=no sw=no sw=no sw=no sw=no "
                             "colour=red"));
}

TEST(LayoutObject, InvalidObjects) {
  // A zeroed object on the stack that did not come from the create function. Destroy has to
  // recognise and refuse it, since freeing it would be undefined.
  _LayoutObject fake{};
  int index = 7;
  LayoutTextDescriptorRec d{};
  LayoutValueRec v[] = {{kLayoutOrientation, &d}, {0, nullptr}};
  errno = 0;
  EXPECT_EQ(-1, m_getvalues_layout(&fake, v, &index));
  EXPECT_EQ(EINVAL, errno);
  // An index of -1 says that the object itself was refused, in contrast to 0 or more for a bad
  // entry.
  EXPECT_EQ(-1, index);
  index = 7;
  EXPECT_EQ(-1, m_setvalues_layout(nullptr, v, &index));
  EXPECT_EQ(-1, index);
  errno = 0;
  EXPECT_EQ(-1, m_destroy_layout(&fake));
  // Destroy and transform report a bad object with EBADF, while the get call above reports it with
  // EINVAL.
  EXPECT_EQ(EBADF, errno);
  char out[4];
  size_t size = sizeof out;
  errno = 0;
  EXPECT_EQ(-1, m_transform_layout(&fake, "ab", 2, out, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(
      -1, m_wtransform_layout(nullptr, nullptr, 0, out, &size, nullptr, nullptr, nullptr, nullptr));
  // A null value pointer in a get request.
  Layout l = Create(420);
  LayoutValueRec nul[] = {{kLayoutOrientation, nullptr}, {0, nullptr}};
  EXPECT_EQ(-1, m_getvalues_layout(l.get(), nul, &index));
  // The object is valid here, so the index names the entry with the null pointer.
  EXPECT_EQ(0, index);
}

}  // namespace
}  // namespace vek::layout::testing
