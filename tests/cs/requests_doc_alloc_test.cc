// Single-block document rows: the layout CREATE makes, what DUPLICATE and MINIMIZE copy
// and pack, decoding query results into such rows the way the transport does, and freeing
// rows of every kind (the leak checker reports what stays behind).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "records_model_fixture.h"
#include "xdr_testing.h"

namespace {

using vek::records::testing::InGroup;
using vek::records::testing::RowGroup;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::Decode;
using vek::xdr::testing::kLevel2114;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::Wire;

// The wire form of a row holds its values without their types, so a test that runs this codec
// first puts a RowGroup on its stack: the field list of that group says how each value is to be
// read.
constexpr auto DocCodec = InGroup<ArcXDR_ArcDoc, ArcDoc>;

// Fields I, S of length 200, S of length 5, D.
struct Group {
  ArcFieldFixedInfo flds[4]{};
  // g.flds points into this same object, so a Group has to stay where it was built: in a copy, g
  // would still lead to the fields of the first one.
  ArcApplGroup g{};
  Group() {
    flds[0].type = 'I';
    flds[1].type = 'S';
    flds[1].info.str.len = 200;
    flds[2].type = 'S';
    flds[2].info.str.len = 5;
    flds[3].type = 'D';
    g.flds_num = 4;
    g.flds = flds;
  }
};

// Gives the signed distance in bytes, which has a meaning only while both pointers lie in the same
// block. The result is signed, which is why the tests cast their sizeof sums to ptrdiff_t before
// comparing.
ptrdiff_t Offset(const void* from, const void* to) {
  return static_cast<const uint8_t*>(to) - static_cast<const uint8_t*>(from);
}

// The copy comes from malloc with room for the terminator, and the tests do not free it
// themselves. It goes into handle->extra_info, which the row then owns and has to release when it
// is freed or laid out again.
char* Text(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

Bytes RowWire(const char* long_name, const char* short_name) {
  // The order is fixed: table name, then the handle, then one value for each field of Group in the
  // order of its flds. The last two words are the double of field D, high word first: 0x3FF80000
  // and 0 have exponent 0x3FF, for 2 to the power 0, and a top fraction bit worth a half, giving
  // 1.5.
  return Wire()
      .Byte(2)
      .Str("AAA1")
      .Present()
      .Str("1FAAA")
      .W(0)
      .W(4096)
      .W(0)
      .W(0)
      .Byte('N')
      .Byte('O')
      .W(12)
      .W(1)
      .W(2)
      .Str("LOB:3")
      .Present()
      .W(42)
      .Str(long_name)
      .Str(short_name)
      .W(0x3FF80000)
      .W(0);
}

TEST(DocAllocate, CreateLaysTheRowOutInOneBlock) {
  Group grp;
  ArcDoc* doc = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 36, ARC_DOC_ALLOC_METHOD_CREATE));
  ASSERT_NE(nullptr, doc);
  EXPECT_EQ(ARC_DOC_ALLOC_CREATED, doc->alloc_type);
  // 36 extra bytes take 40, right after the record.
  EXPECT_EQ(static_cast<ptrdiff_t>(sizeof(ArcDoc) + 40), Offset(doc, doc->handle));
  // Only a lower bound is checked: the fields start at least 4 bytes past the end of the handle,
  // and alignment may add more.
  EXPECT_LE(static_cast<ptrdiff_t>(sizeof(ArcDocHandle) + 4), Offset(doc->handle, doc->flds));
  EXPECT_EQ(nullptr, doc->handle->extra_info);
  // A declared length of 200 gets 255 bytes, one of 5 gets 11.
  EXPECT_EQ(static_cast<ptrdiff_t>(4 * sizeof(ArcField)), Offset(doc->flds, doc->flds[1].str));
  EXPECT_EQ(255, Offset(doc->flds[1].str, doc->flds[2].str));
  // A new row has a real, empty text in each string slot, so a decode or strcpy can write there at
  // once. MINIMIZE and DUPLICATE differ here: they leave a null pointer for an empty text.
  EXPECT_STREQ("", doc->flds[1].str);
  EXPECT_STREQ("", doc->flds[2].str);
  ArcCS_DocFree(&grp.g, doc);
}

TEST(DocAllocate, DecodedValuesMustFitTheirSlots) {
  Group grp;
  RowGroup in_group(&grp.g);
  struct Case {
    const char* short_name;
    bool fits;
  };
  // The short text goes into the slot of 11 bytes. Ten letters and the terminator fill it exactly;
  // eleven letters need 12 bytes, so that decode has to fail instead of writing over the end.
  for (const Case& c : {Case{"abcdefghij", true}, Case{"abcdefghijk", false}}) {
    ArcDoc* doc = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE));
    ArcDocHandle* handle = doc->handle;
    EXPECT_EQ(c.fits, Decode(DocCodec, RowWire("Smith", c.short_name), *doc, kLevel2114));
    // The row keeps its block: the handle was decoded in place, its text apart.
    EXPECT_EQ(handle, doc->handle);
    // After a refused decode the row may be half filled, so its contents are looked at only where
    // the decode succeeded.
    if (c.fits) {
      EXPECT_STREQ("LOB:3", doc->handle->extra_info);
      EXPECT_STREQ("abcdefghij", doc->flds[2].str);
      EXPECT_EQ(1.5, doc->flds[3].d);
    }
    // The refused row is freed as well. Its extra_info comes earlier on the wire than the text
    // that did not fit, so the free has to cope with a row that was filled only in part.
    ArcCS_DocFree(&grp.g, doc);
  }
}

TEST(DocAllocate, MinimizeShrinksToTheStringsAndKeepsTheRest) {
  Group grp;
  RowGroup in_group(&grp.g);
  ArcDoc* doc = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 16, ARC_DOC_ALLOC_METHOD_CREATE));
  ASSERT_TRUE(Decode(DocCodec, RowWire("hello", "ab"), *doc, kLevel2114));
  // The literal has exactly 16 characters, so the extra bytes are filled without a terminator and
  // are compared with memcmp, not as a string.
  std::memcpy(reinterpret_cast<uint8_t*>(doc) + sizeof(ArcDoc), "hit record bytes", 16);
  // The row is passed by address because the call may move it to another block. Pointers taken
  // from the old layout, such as doc->flds or a text, must be read again through doc afterwards.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 16, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  EXPECT_EQ(ARC_DOC_ALLOC_EXACT, doc->alloc_type);
  EXPECT_EQ(0,
            std::memcmp(reinterpret_cast<uint8_t*>(doc) + sizeof(ArcDoc), "hit record bytes", 16));
  // Sixteen is already a multiple of 8, so nothing is added before the handle, unlike the 36 bytes
  // that become 40 in the test above.
  EXPECT_EQ(static_cast<ptrdiff_t>(sizeof(ArcDoc) + 16), Offset(doc, doc->handle));
  EXPECT_STREQ("1FAAA", doc->handle->name);
  EXPECT_STREQ("LOB:3", doc->handle->extra_info);
  EXPECT_EQ(42, doc->flds[0].i);
  EXPECT_STREQ("hello", doc->flds[1].str);
  EXPECT_EQ(static_cast<ptrdiff_t>(4 * sizeof(ArcField)), Offset(doc->flds, doc->flds[1].str));
  // Each string takes exactly its length and a terminator.
  EXPECT_EQ(6, Offset(doc->flds[1].str, doc->flds[2].str));
  EXPECT_STREQ("ab", doc->flds[2].str);
  EXPECT_EQ(1.5, doc->flds[3].d);
  // An emptied string gives up its room and its pointer.
  doc->flds[1].str[0] = '\0';
  // Minimizing works on a row that is already exact: it measures the strings again and packs
  // whatever has become shorter.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 16, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  EXPECT_EQ(nullptr, doc->flds[1].str);
  EXPECT_STREQ("ab", doc->flds[2].str);
  // With the first text gone, "ab" moves up to the place right behind the field array where
  // "hello" stood before.
  EXPECT_EQ(static_cast<ptrdiff_t>(4 * sizeof(ArcField)), Offset(doc->flds, doc->flds[2].str));
  ArcCS_DocFree(&grp.g, doc);
}

TEST(DocAllocate, DuplicateCopiesEverythingIntoANewBlock) {
  Group grp;
  ArcDoc* src = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &src, 8, ARC_DOC_ALLOC_METHOD_CREATE));
  std::strcpy(src->table_name, "AAA1");
  // Seven characters and the terminator make up the 8 extra bytes asked for above.
  std::memcpy(reinterpret_cast<uint8_t*>(src) + sizeof(ArcDoc), "extra!!", 8);
  src->handle->rid = 12;
  src->handle->extra_info = Text("LOB:3");
  src->flds[0].i = 7;
  std::strcpy(src->flds[1].str, "a long name");
  src->flds[3].d = -2.5;

  // DUPLICATE reads the source through the pointer it is given and then overwrites that pointer
  // with the new row. Passing &src itself would lose the only pointer to the source.
  ArcDoc* copy = src;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &copy, 8, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  ASSERT_NE(src, copy);
  EXPECT_EQ(ARC_DOC_ALLOC_EXACT, copy->alloc_type);
  EXPECT_STREQ("AAA1", copy->table_name);
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<uint8_t*>(copy) + sizeof(ArcDoc), "extra!!", 8));
  EXPECT_EQ(12, copy->handle->rid);
  // The text behind extra_info lies outside the block, so the copy needs one of its own; with a
  // shared one, the two frees at the end would release the same memory twice.
  ASSERT_NE(src->handle->extra_info, copy->handle->extra_info);
  EXPECT_STREQ("LOB:3", copy->handle->extra_info);
  EXPECT_EQ(7, copy->flds[0].i);
  EXPECT_STREQ("a long name", copy->flds[1].str);
  // The string pointers must be set anew for the copy's block. Pointers merely copied over would
  // still read the right text here, but would dangle once the source is freed.
  EXPECT_NE(src->flds[1].str, copy->flds[1].str);
  EXPECT_EQ(nullptr, copy->flds[2].str);  // the empty string of the source
  EXPECT_EQ(-2.5, copy->flds[3].d);
  // Each row owns its own block and extra_info, so both are freed, and the copy can go first
  // without touching the source.
  ArcCS_DocFree(&grp.g, copy);
  ArcCS_DocFree(&grp.g, src);
}

TEST(DocAllocate, CreateOnARowKeepsItsBlockAndDropsItsExtraInformation) {
  Group grp;
  ArcDoc* doc = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  ArcDoc* block = doc;
  doc->handle->extra_info = Text("LOB:3");
  std::strcpy(doc->flds[1].str, "old");
  // CREATE on an existing row starts it afresh: the texts become empty again and the old
  // extra_info has to be released, not just set to null, or the leak checker would report it.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  EXPECT_EQ(block, doc);
  EXPECT_EQ(nullptr, doc->handle->extra_info);
  EXPECT_STREQ("", doc->flds[1].str);

  // A row made to measure grows back to the slots of a new layout.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  // Both texts were empty when the row was minimized, so its block has no string room left at all.
  // CREATE therefore cannot just reset the row here, it has to provide a block with the full
  // slots.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  EXPECT_EQ(ARC_DOC_ALLOC_CREATED, doc->alloc_type);
  EXPECT_EQ(255, Offset(doc->flds[1].str, doc->flds[2].str));
  // Ten bytes are all the slot of 11 can take besides its terminator. Had the block not really
  // grown, a memory checker would report this write.
  std::memset(doc->flds[2].str, 'x', 10);
  ArcCS_DocFree(&grp.g, doc);
}

TEST(DocAllocate, RowsTheCodecBuiltBecomeBlocks) {
  Group grp;
  RowGroup in_group(&grp.g);
  for (ArcDocAllocMethod method : {ARC_DOC_ALLOC_METHOD_CREATE, ARC_DOC_ALLOC_METHOD_MINIMIZE}) {
    MemStream s(ARCXDR_OP_DECODE, kLevel2114);
    s.Feed(RowWire("hello", "abc"));
    // The record is zeroed, with no handle, no fields and no block behind it, so the codec
    // allocates the parts one by one. That is the state ARC_DOC_ALLOC_PARTS stands for.
    ArcDoc* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
    ASSERT_EQ(1, DocCodec(s.get(), doc));
    ASSERT_EQ(ARC_DOC_ALLOC_PARTS, doc->alloc_type);
    // The separate parts have to be released as the single block takes their place; DocFree below
    // sees only the new layout and could not find them any more.
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 0, method));
    EXPECT_NE(ARC_DOC_ALLOC_PARTS, doc->alloc_type);
    // Only MINIMIZE carries the contents over. CREATE begins with an empty row, so there are no
    // values to compare after it.
    if (method == ARC_DOC_ALLOC_METHOD_MINIMIZE) {
      EXPECT_STREQ("abc", doc->flds[2].str);
      EXPECT_STREQ("LOB:3", doc->handle->extra_info);
    }
    ArcCS_DocFree(&grp.g, doc);
  }
}

TEST(DocAllocate, ACopyOfARowWithoutHandleOrValuesHasNoneEither) {
  Group grp;
  RowGroup in_group(&grp.g);
  ArcDoc* src = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &src, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  const Bytes bare = Wire().Byte(1).Str("AAA1").Absent().Absent();
  // Decoding an absent handle and absent values clears both pointers in the row, although the
  // block still has the room that CREATE gave them.
  ASSERT_TRUE(Decode(DocCodec, bare, *src, kLevel2114));
  ArcDoc* copy = src;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &copy, 0, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  EXPECT_EQ(nullptr, copy->handle);
  EXPECT_EQ(nullptr, copy->flds);
  // Encoding the copy must give back the very bytes the source was decoded from, which also shows
  // that the absent parts stay absent on the wire. The hex form makes a difference readable in the
  // failure text.
  EXPECT_EQ(vek::xdr::testing::ToHex(bare),
            vek::xdr::testing::ToHex(vek::xdr::testing::Encode(DocCodec, *copy, kLevel2114)));
  // MINIMIZE goes through the strings of a row, so it must also accept one that has no field
  // array.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &copy, 0, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  EXPECT_EQ(nullptr, copy->flds);
  ArcCS_DocFree(&grp.g, copy);
  ArcCS_DocFree(&grp.g, src);
}

// Everything of a single-block row but extra_info lives in its block. A decode that leaves
// the row without handle or values, or a row made to measure without room for a text,
// cannot take what the next row brings until CREATE lays it out again: the decode fails
// rather than allocating parts that freeing the block would leave behind (or writing a
// longer text into a shorter buffer on the decode after).
TEST(DocAllocate, ABlockRowTakesOnlyWhatFitsItsBlock) {
  Group grp;
  RowGroup in_group(&grp.g);
  const Bytes bare = Wire().Byte(1).Str("AAA1").Absent().Absent();
  const Bytes handle_only = Wire()
                                .Byte(1)
                                .Str("AAA1")
                                .Present()
                                .Str("1FAAA")
                                .W(0)
                                .W(0)
                                .W(0)
                                .W(0)
                                .Byte('N')
                                .Byte('O')
                                .W(0)
                                .W(0)
                                .W(0)
                                .W(0)
                                .Absent();
  const Bytes values_only =
      Wire().Byte(1).Str("AAA1").Absent().Present().W(1).Str("x").Str("ab").W(0).W(0);
  // Differs from values_only in the second text alone, which is null here; a copy of this row has
  // no room and no pointer for that field.
  const Bytes empty_texts =
      Wire().Byte(1).Str("AAA1").Absent().Present().W(1).Str("x").Str(nullptr).W(0).W(0);
  struct Case {
    const char* what;
    ArcDocAllocMethod made_by;  // CREATE, or DUPLICATE of a CREATE row
    Bytes first;
    Bytes second;
    bool second_fits;
  };
  // A copy has just the room its source needed. "abc" leaves 4 bytes, so "abcd" with its
  // terminator needs 5 and is refused. A null text leaves nothing to write to, so "ab" is refused
  // and only another null text is taken.
  const Case cases[] = {
      {"handle after a row without", ARC_DOC_ALLOC_METHOD_CREATE, bare, handle_only, false},
      {"values after a row without", ARC_DOC_ALLOC_METHOD_CREATE, bare, values_only, false},
      {"a row without after one with", ARC_DOC_ALLOC_METHOD_CREATE, RowWire("abc", "ab"), bare,
       true},
      {"a longer text than the copy's", ARC_DOC_ALLOC_METHOD_DUPLICATE, RowWire("abc", "ab"),
       RowWire("abcd", "ab"), false},
      {"a text where the copy has none", ARC_DOC_ALLOC_METHOD_DUPLICATE, empty_texts, values_only,
       false},
      {"no text where the copy has none", ARC_DOC_ALLOC_METHOD_DUPLICATE, empty_texts, empty_texts,
       true},
  };
  for (const Case& c : cases) {
    ArcDoc* doc = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 8, ARC_DOC_ALLOC_METHOD_CREATE));
    ASSERT_TRUE(Decode(DocCodec, c.first, *doc, kLevel2114)) << c.what;
    if (c.made_by == ARC_DOC_ALLOC_METHOD_DUPLICATE) {
      ArcDoc* src = doc;
      // doc now names the copy, whose block is exactly as large as the first row needed. The
      // CREATE row with its large slots is freed at once, so the second decode can only use the
      // copy.
      ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 8, ARC_DOC_ALLOC_METHOD_DUPLICATE));
      ArcCS_DocFree(&grp.g, src);
    }
    EXPECT_EQ(c.second_fits, Decode(DocCodec, c.second, *doc, kLevel2114)) << c.what;
    // Laid out again, the row takes the full row.
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&grp.g, &doc, 8, ARC_DOC_ALLOC_METHOD_CREATE));
    // The long text fills its slot to the last byte, 10 letters and the terminator, so this passes
    // only if CREATE restored the full slots after a decode that may have failed halfway.
    ASSERT_TRUE(Decode(DocCodec, RowWire("hello", "abcdefghij"), *doc, kLevel2114)) << c.what;
    EXPECT_STREQ("abcdefghij", doc->flds[2].str) << c.what;
    EXPECT_STREQ("LOB:3", doc->handle->extra_info) << c.what;
    ArcCS_DocFree(&grp.g, doc);
  }
}

// A T field has no declared length: its text gets the largest slot, inside the block, so
// that freeing the row leaves nothing behind.
TEST(DocAllocate, TextFieldsOfTypeTLiveInTheBlockToo) {
  ArcFieldFixedInfo flds[2]{};
  flds[0].type = 'T';
  flds[1].type = 'S';
  flds[1].info.str.len = 2;
  ArcApplGroup g{};
  g.flds_num = 2;
  g.flds = flds;
  RowGroup in_group(&g);
  // With its terminator the note takes 255 bytes, the whole of the largest slot.
  const std::string note(254, 'n');
  ArcDoc* doc = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&g, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  EXPECT_EQ(255, Offset(doc->flds[0].str, doc->flds[1].str));
  // Below level 2114 the row has no leading byte: the wire starts with the table name, where the
  // other rows in these tests have a byte first.
  const Bytes wire = Wire().Str("AAA1").Absent().Present().Str(note.c_str()).Str("ab");
  ASSERT_TRUE(Decode(DocCodec, wire, *doc, vek::xdr::testing::kBelow2114));
  EXPECT_EQ(note, doc->flds[0].str);
  ArcDoc* copy = doc;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&g, &copy, 0, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  // The distance is 255 again, but here because the copy is packed: 254 characters and a
  // terminator, directly followed by the next text.
  EXPECT_EQ(255, Offset(copy->flds[0].str, copy->flds[1].str));
  EXPECT_STREQ("ab", copy->flds[1].str);
  ArcCS_DocFree(&g, copy);
  ArcCS_DocFree(&g, doc);
}

TEST(DocAllocate, BadArgumentsAndNullRows) {
  Group grp;
  ArcDoc* none = nullptr;
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocAllocate(&grp.g, nullptr, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  // DUPLICATE and MINIMIZE need a row to work from, so a null one is an error. For CREATE the same
  // null pointer is the normal way to ask for a new row.
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocAllocate(&grp.g, &none, 0, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocAllocate(&grp.g, &none, 0, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  // A null row is fine for CREATE, so a method value that was taken for CREATE by default would
  // succeed here. The error shows that the method itself is checked.
  EXPECT_EQ(ARCCS_LOGIC_ERROR,
            ArcCS_DocAllocate(&grp.g, &none, 0, static_cast<ArcDocAllocMethod>(7)));
  // Freeing a null row does nothing; the check is simply that the call returns.
  ArcCS_DocFree(&grp.g, nullptr);
}

}  // namespace
