// The stream's life cycle: converters opened and closed, the per-record reset, the
// scratch stream of ArcXDR_Free, and the peer-level bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcxdr.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Engine;

// Checks the stream's set-up and tear-down calls by reading the fields of ArcXDR directly. Create
// opens a converter for each direction and Destroy nulls both handles again; a failed Create
// leaves its reason in pri.hndl_rc. Fields are often preset to a wrong value first, so that a
// passing check proves the call wrote them. The last test runs a codec through ArcXDR_Free, with
// the codec itself checking the stream it is handed.
TEST(Stream, CreateOpensBothConvertersAndDestroyClosesThem) {
  ASSERT_NE(nullptr, Engine());
  ArcXDR xdrs;
  xdrs.x_op = ARCXDR_OP_DECODE;
  xdrs.x_cs = ARCXDR_CS_ONES_COMPLEMENT;
  ASSERT_NE(0, ArcXDR_Create(&xdrs, Engine(), 850, 13488));
  EXPECT_EQ(ARCXDR_OP_FREE, xdrs.x_op);
  EXPECT_EQ(ARCXDR_CS_NONE, xdrs.x_cs);
  EXPECT_EQ(1, xdrs.pri.norm_is_unicode);
  EXPECT_NE(nullptr, xdrs.pri.hton_hndl);
  EXPECT_NE(nullptr, xdrs.pri.ntoh_hndl);
  EXPECT_EQ(ARCICONV_OKAY, xdrs.pri.hndl_rc);
  EXPECT_NE(0, ArcXDR_Destroy(&xdrs, 850));
  EXPECT_EQ(nullptr, xdrs.pri.hton_hndl);
  EXPECT_EQ(nullptr, xdrs.pri.ntoh_hndl);

  ArcXDR bytes;
  ASSERT_NE(0, ArcXDR_Create(&bytes, Engine(), 850, 819));
  EXPECT_EQ(0, bytes.pri.norm_is_unicode);
  EXPECT_NE(0, ArcXDR_Destroy(&bytes, 850));
}

TEST(Stream, CreateWithoutClientCodePageOpensNothing) {
  ArcXDR xdrs;
  // Preset to a failure so that the ARCICONV_OKAY below can only come from Create.
  xdrs.pri.hndl_rc = ARCICONV_FAILED;
  ASSERT_NE(0, ArcXDR_Create(&xdrs, nullptr, 0, 13488));
  EXPECT_EQ(ARCICONV_OKAY, xdrs.pri.hndl_rc);
  EXPECT_EQ(nullptr, xdrs.pri.hton_hndl);
  EXPECT_NE(0, ArcXDR_Destroy(&xdrs, 0));
}

TEST(Stream, CreateFailsWithTheConverterResultAndLeavesNothingOpen) {
  ArcXDR xdrs;
  EXPECT_EQ(0, ArcXDR_Create(&xdrs, Engine(), 4711, 13488));  // no such page here
  EXPECT_NE(ARCICONV_OKAY, xdrs.pri.hndl_rc);
  EXPECT_EQ(nullptr, xdrs.pri.hton_hndl);
  EXPECT_EQ(nullptr, xdrs.pri.ntoh_hndl);
  // A null engine is accepted above with client page 0, but a real client page needs converters
  // and so must fail.
  EXPECT_EQ(0, ArcXDR_Create(&xdrs, nullptr, 819, 13488));
  EXPECT_EQ(ARCICONV_FAILED, xdrs.pri.hndl_rc);
}

TEST(Stream, ResetClearsTheSchemeAndTheConverterResult) {
  ArcXDR xdrs;
  xdrs.x_cs = ARCXDR_CS_ONES_COMPLEMENT;
  xdrs.pri.hndl_rc = ARCICONV_OUTPUT_OVERFLOW;
  xdrs.resv3 = ARCXDR_LEVEL_2210;
  EXPECT_EQ(1, ArcXDR_Reset(&xdrs));
  EXPECT_EQ(ARCXDR_CS_NONE, xdrs.x_cs);
  EXPECT_EQ(ARCICONV_OKAY, xdrs.pri.hndl_rc);
  EXPECT_EQ(ARCXDR_LEVEL_2210, xdrs.resv3) << "levels belong to the request";
}

TEST(Stream, EachSetVersionSetsAndClearsItsOwnBit) {
  struct Case {
    void (*set)(ArcXDR*, int);
    uint32_t bit;
  };
  const Case cases[] = {
      {ArcXDR_SetVersion2114, 0x01}, {ArcXDR_SetVersion2208, 0x02}, {ArcXDR_SetVersion2209, 0x04},
      {ArcXDR_SetVersion2210, 0x08}, {ArcXDR_SetVersion2219, 0x10}, {ArcXDR_SetVersion7100, 0x20},
      {ArcXDR_SetVersion7110, 0x40}, {ArcXDR_SetVersion7112, 0x80},
  };
  for (const Case& c : cases) {
    ArcXDR xdrs;
    // 0x100 lies outside the eight level bits, so it shows that a setter leaves other bits alone:
    // for bit 0x08 the word goes 0x100, 0x108, 0x100.
    xdrs.resv3 = 0x100;
    c.set(&xdrs, 5);
    EXPECT_EQ(0x100 | c.bit, xdrs.resv3);
    c.set(&xdrs, 0);
    EXPECT_EQ(0x100u, xdrs.resv3);
    // Starting from all eight bits, clearing must remove just one: for bit 0x08, 0xFF becomes
    // 0xF7.
    xdrs.resv3 = 0xFF;
    c.set(&xdrs, 0);
    EXPECT_EQ(0xFFu & ~c.bit, xdrs.resv3);
  }
}

struct Note {
  char* text;
};

int NoteCodec(ArcXDR* xdrs, Note* n) {
  EXPECT_EQ(ARCXDR_OP_FREE, xdrs->x_op);
  EXPECT_EQ(nullptr, xdrs->resv1);
  EXPECT_EQ(nullptr, xdrs->resv2);
  EXPECT_EQ(0u, xdrs->resv3);
  return ArcXDR_string(xdrs, &n->text, ARCXDR_NO_MAX);
}

TEST(Stream, FreeRunsTheCodecOverAScratchFreeStream) {
  Note n{strdup("gone")};
  ArcXDR_Free(NoteCodec, &n);
  EXPECT_EQ(nullptr, n.text);
  // The text is refilled because the first pass released it and nulled the pointer; this pass
  // reaches the same codec through the Proc wrapper.
  n.text = strdup("again");
  ArcXDR_Free(&vek::xdr::Proc<NoteCodec>, &n);
  EXPECT_EQ(nullptr, n.text);
}

}  // namespace
