// Counted arrays and optional records, where the archive's wire departs from Sun XDR
// (libtirpc): how those departures look, and how decoders treat a peer's counts.
#include <gtest/gtest.h>
#include <rpc/xdr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcxdr.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::ExpectPrefixesFailAndFree;
using vek::xdr::testing::Hex;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::ToHex;
using vek::xdr::testing::Wire;

// A decoded item owns its string on the heap, so freeing an array of items takes more than freeing
// the block that holds them.
struct Item {
  int32_t n;
  char* s;
};

// Returns non-zero on success, as the codecs it calls do. A failed integer stops the chain before
// the string is looked at.
int ItemCodec(ArcXDR* xdrs, Item* item) {
  return ArcXDR_int(xdrs, &item->n) && ArcXDR_string(xdrs, &item->s, ARCXDR_NO_MAX);
}

// An element that owns no memory: an array of these is released with a single free of its block.
int IntCodec(ArcXDR* xdrs, int32_t* v) { return ArcXDR_int(xdrs, v); }

struct Holder {
  uint16_t count;
  Item* items;
  Item* extra;
};

// The array comes first on the wire. If it fails, Optional does not run and extra keeps its
// earlier value, so a Holder must be zeroed before decoding if it is to be freed after a failure.
int HolderCodec(ArcXDR* xdrs, Holder* h) {
  return vek::xdr::Array<ItemCodec>(xdrs, &h->items, &h->count, 100) &&
         vek::xdr::Optional<ItemCodec>(xdrs, &h->extra);
}

// obj is the address of what fn encodes, which for strings, pointers and arrays is the address of
// the caller's pointer. Only the bytes up to xdr_getpos are returned, not the whole buffer; an
// encoding of more than 256 bytes makes fn fail.
Bytes SunEncode(bool_t (*fn)(XDR*, void*), void* obj) {
  char buf[256] = {};
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  EXPECT_TRUE(fn(&x, obj));
  Bytes out(buf, buf + xdr_getpos(&x));
  xdr_destroy(&x);
  return out;
}

TEST(Differences, StringsOptionalRecordsAndArrayCountsDepartFromSunXdr) {
  // Strings: Sun XDR counts the bytes without a terminator; the archive counts UCS-2 bytes
  // with it.
  char abc[] = "abc";
  char* abcp = abc;
  Bytes sun_string =
      SunEncode([](XDR* x, void* o) { return xdr_string(x, static_cast<char**>(o), 100); }, &abcp);
  // A count of 3, the three letters, and one zero byte that pads them to a full word.
  EXPECT_EQ(Hex("00000003 61626300"), sun_string);
  MemStream es(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, ArcXDR_string(es.get(), &abcp, 100));
  // Three letters and the terminator are four units of two bytes, so the count is 8; that is
  // already a multiple of four and needs no padding.
  EXPECT_EQ(Hex("00000008 00610062 00630000"), es.out());

  // Optional records: Sun XDR's flag is 1 for present; the archive's is 1 for absent.
  int32_t value = 5;
  int32_t* present = &value;
  int32_t* absent = nullptr;
  auto sun_pointer = [](XDR* x, void* o) {
    return xdr_pointer(x, static_cast<char**>(o), sizeof(int32_t),
                       reinterpret_cast<xdrproc_t>(xdr_int));
  };
  EXPECT_EQ(Hex("00000001 00000005"), SunEncode(sun_pointer, &present));
  EXPECT_EQ(Hex("00000000"), SunEncode(sun_pointer, &absent));
  MemStream ep(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, vek::xdr::Optional<IntCodec>(ep.get(), &present));
  ASSERT_NE(0, vek::xdr::Optional<IntCodec>(ep.get(), &absent));
  // Both records went to one stream: flag 0 and the value 5, then flag 1 with nothing after it.
  EXPECT_EQ(Hex("00000000 00000005 00000001"), ep.out());

  // Arrays: a count up to 65535 is the same word as Sun XDR's...
  int32_t three[] = {7, -1, 9};
  int32_t* threep = three;
  auto sun_array = [](XDR* x, void* o) {
    // The lambda must stay without captures to convert to SunEncode's function pointer, so it
    // holds its own count, which has to match the three elements and the count given to Array
    // below.
    u_int n = 3;
    return xdr_array(x, static_cast<char**>(o), &n, 100, sizeof(int32_t),
                     reinterpret_cast<xdrproc_t>(xdr_int));
  };
  uint16_t count = 3;
  MemStream ea(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, vek::xdr::Array<IntCodec>(ea.get(), &threep, &count, 100));
  EXPECT_EQ(SunEncode(sun_array, &threep), ea.out());
  // ...but only its low 16 bits count: 0x00010002 is two elements here, 65538 to Sun XDR.
  MemStream da(ARCXDR_OP_DECODE);
  // The count word is 0x00010002 = 65538, whose low half is 2; the two elements that follow are
  // all that is read.
  da.Feed(Hex("00010002 00000007 FFFFFFFF"));
  int32_t* got = nullptr;
  ASSERT_NE(0, vek::xdr::Array<IntCodec>(da.get(), &got, &count, 100));
  ASSERT_EQ(2, count);
  EXPECT_EQ(7, got[0]);
  EXPECT_EQ(-1, got[1]);
  std::free(got);
}

TEST(Arrays, ACountAboveTheMaximumFailsWithoutAllocatingExceptInFreeMode) {
  MemStream d(ARCXDR_OP_DECODE);
  // The count is one above the maximum of 100, and data for a first element follows it.
  d.Feed(Wire().W(101).I(1).Str("a"));
  Item* items = nullptr;
  uint16_t count = 0;
  EXPECT_EQ(0, vek::xdr::Array<ItemCodec>(d.get(), &items, &count, 100));
  EXPECT_EQ(nullptr, items);
  // A single read of four bytes: the decoder took the count word and gave up before touching an
  // element.
  EXPECT_EQ(std::vector<uint32_t>({4}), d.reads());

  // Free mode accepts the same count and frees every element.
  Item* two = static_cast<Item*>(std::calloc(101, sizeof(Item)));
  // The strings sit in the first and the last element, so a free loop that stopped at the maximum
  // of 100 would leak the one at index 100. The calloc leaves the other pointers null.
  two[0].s = strdup("x");
  two[100].s = strdup("y");
  count = 101;
  MemStream f(ARCXDR_OP_FREE);
  EXPECT_NE(0, vek::xdr::Array<ItemCodec>(f.get(), &two, &count, 100));
  EXPECT_EQ(nullptr, two);
  EXPECT_EQ(101, count) << "free mode leaves the count";

  // Encoding checks the maximum too.
  int32_t values[101] = {};
  int32_t* vp = values;
  count = 101;
  MemStream e(ARCXDR_OP_ENCODE);
  EXPECT_EQ(0, vek::xdr::Array<IntCodec>(e.get(), &vp, &count, 100));
}

TEST(Arrays, DecodeAllocatesZeroedElementsOnlyForANonZeroCount) {
  MemStream d(ARCXDR_OP_DECODE);
  // Two arrays lie back to back on the wire: an empty one, then one of two elements whose second
  // string is null.
  d.Feed(Wire().W(0).W(2).I(4).Str("four").I(-5).Str(nullptr));
  Item* none = nullptr;
  // Starting at 9 shows that decoding stores the count even when it is zero.
  uint16_t n0 = 9;
  ASSERT_NE(0, vek::xdr::Array<ItemCodec>(d.get(), &none, &n0, 100));
  EXPECT_EQ(0, n0);
  EXPECT_EQ(nullptr, none);

  Item* items = nullptr;
  uint16_t n = 0;
  ASSERT_NE(0, vek::xdr::Array<ItemCodec>(d.get(), &items, &n, 100));
  ASSERT_EQ(2, n);
  EXPECT_EQ(4, items[0].n);
  EXPECT_STREQ("four", items[0].s);
  EXPECT_EQ(-5, items[1].n);
  EXPECT_EQ(nullptr, items[1].s);

  MemStream f(ARCXDR_OP_FREE);
  ASSERT_NE(0, vek::xdr::Array<ItemCodec>(f.get(), &items, &n, 100));
  EXPECT_EQ(nullptr, items);
}

TEST(Arrays, EncodingANullArrayNeedsACountOfZero) {
  Item* items = nullptr;
  uint16_t n = 0;
  MemStream e(ARCXDR_OP_ENCODE);
  EXPECT_NE(0, vek::xdr::Array<ItemCodec>(e.get(), &items, &n, 100));
  EXPECT_EQ(Hex("00000000"), e.out());
  // With a count of 1 the null pointer would have to supply an element, so the same call must now
  // fail.
  n = 1;
  EXPECT_EQ(0, vek::xdr::Array<ItemCodec>(e.get(), &items, &n, 100));
}

TEST(Arrays, AFailedDecodeReleasesItsElementsAndNullsTheArray) {
  // The third element's string is cut short.
  Bytes wire = Wire().W(3).I(1).Str("one").I(2).Str("two").I(3).W(40);
  // The second pass calls HideLength before feeding the same wire; the cleanup must come out the
  // same in both.
  for (int hide = 0; hide < 2; ++hide) {
    MemStream d(ARCXDR_OP_DECODE);
    if (hide) d.HideLength();
    d.Feed(wire);
    Item* items = nullptr;
    uint16_t n = 0;
    EXPECT_EQ(0, vek::xdr::Array<ItemCodec>(d.get(), &items, &n, 100));
    EXPECT_EQ(nullptr, items);
    // The wire said 3, but the count goes back to 0 along with the null pointer, so the pair still
    // describes an empty array.
    EXPECT_EQ(0, n);
  }
}

TEST(Arrays, ACountTheStreamCannotBackFailsBeforeAllocating) {
  MemStream d(ARCXDR_OP_DECODE);
  // 60000 integers need 240000 bytes and only 8 follow. The maximum of 65535 lets the count
  // through, so the refusal comes from the stream's remaining length.
  d.Feed(Wire().W(60000).I(1).I(2));
  int32_t* values = nullptr;
  uint16_t n = 0;
  EXPECT_EQ(0, vek::xdr::Array<IntCodec>(d.get(), &values, &n, 65535));
  EXPECT_EQ(nullptr, values);
  EXPECT_EQ(std::vector<uint32_t>({4}), d.reads());
}

// Large in memory but small on the wire: 20004 bytes here, against a few words for a short text.
struct Wide {
  int32_t n;
  char text[20000];
};

// Text fills the member in place, so a decoded element owns nothing on the heap.
int WideCodec(ArcXDR* xdrs, Wide* w) {
  return ArcXDR_int(xdrs, &w->n) && vek::xdr::Text(xdrs, w->text);
}

// An element whose codec, like a document row's, needs the stream's context (resv2) to
// know what it holds; it notes the context every free-mode call saw.
std::vector<void*> g_free_contexts;

int ContextItemCodec(ArcXDR* xdrs, Item* item) {
  // The context is noted before the null check below, so a free call without one still shows up in
  // the list, as a null entry.
  if (xdrs->x_op == ARCXDR_OP_FREE) g_free_contexts.push_back(xdrs->resv2);
  if (xdrs->resv2 == nullptr) return 0;
  return ItemCodec(xdrs, item);
}

TEST(Arrays, ElementsAreFreedWithTheStreamsContext) {
  int context = 0;
  Bytes whole = Wire().W(2).I(1).Str("one").I(2).Str("two");
  Bytes cut = Wire().W(2).I(1).Str("one").I(2).W(40);
  // The loop goes over addresses so that wire == &whole can tell which outcome to expect.
  for (const Bytes* wire : {&whole, &cut}) {
    // The list is global and would otherwise carry over the entries of the previous pass.
    g_free_contexts.clear();
    MemStream d(ARCXDR_OP_DECODE);
    d.get()->resv2 = &context;
    d.Feed(*wire);
    Item* items = nullptr;
    uint16_t n = 0;
    const int ok = vek::xdr::Array<ContextItemCodec>(d.get(), &items, &n, 100);
    EXPECT_EQ(wire == &whole, ok != 0);
    // Only the whole wire leaves an array to release, and the free stream needs the context set on
    // it as well. The cut wire was already cleaned up inside Array, including its half-read second
    // element, so both passes end with two noted contexts.
    if (ok) {
      MemStream f(ARCXDR_OP_FREE);
      f.get()->resv2 = &context;
      ASSERT_NE(0, vek::xdr::Array<ContextItemCodec>(f.get(), &items, &n, 100));
    }
    EXPECT_EQ(nullptr, items);
    // Every element was released over a stream that still named the context, whether by
    // free mode or by the failed decode cleaning up after itself.
    EXPECT_EQ(std::vector<void*>(2, &context), g_free_contexts);
  }
}

TEST(Arrays, LargeElementsGrowTheArrayAsTheyArrive) {
  constexpr uint16_t kCount = 10;
  Wire wire;
  wire.W(kCount);
  for (int i = 0; i < kCount; ++i) wire.I(i * 3).Str(std::to_string(i).c_str());
  for (int hide = 0; hide < 2; ++hide) {
    // Ten elements take 200040 bytes in memory but only a small fraction of that on the wire, so a
    // check of the count against the remaining bytes must not assume the in-memory size.
    MemStream d(ARCXDR_OP_DECODE);
    if (hide) d.HideLength();
    d.Feed(wire);
    Wide* items = nullptr;
    uint16_t n = 0;
    ASSERT_NE(0, vek::xdr::Array<WideCodec>(d.get(), &items, &n, 100));
    ASSERT_EQ(kCount, n);
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(i * 3, items[i].n);
      EXPECT_EQ(std::to_string(i), items[i].text);
    }
    std::free(items);
  }
}

// A pointer that is not null on entry is used as the destination. Array is told no capacity, so
// the maximum passed must not exceed the size of the caller's array, here 4 for both.
TEST(Arrays, DecodeFillsACallersArray) {
  int32_t values[4] = {};
  int32_t* vp = values;
  uint16_t n = 0;
  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(Wire().W(2).I(10).I(20));
  ASSERT_NE(0, vek::xdr::Array<IntCodec>(d.get(), &vp, &n, 4));
  EXPECT_EQ(values, vp);
  EXPECT_EQ(2, n);
  EXPECT_EQ(20, values[1]);
}

TEST(Pointers, OneMeansAbsentAndAnyOtherWordPresent) {
  struct Case {
    const char* wire;
    bool present;
  };
  const Case cases[] = {
      {"00000001", false},
      {"00000000 00000007 00000004 00780000", true},
      {"00000005 00000007 00000004 00780000", true},
  };
  for (const Case& c : cases) {
    MemStream d(ARCXDR_OP_DECODE);
    d.Feed(Hex(c.wire));
    Item* item = nullptr;
    ASSERT_NE(0, vek::xdr::Optional<ItemCodec>(d.get(), &item)) << c.wire;
    // Nothing is left over in either case: an absent record consists of its flag word alone.
    EXPECT_EQ(0u, d.left());
    ASSERT_EQ(c.present, item != nullptr) << c.wire;
    if (item != nullptr) {
      EXPECT_EQ(7, item->n);
      EXPECT_STREQ("x", item->s);
    }
    // This also runs for the absent record, so free mode must succeed on a null pointer.
    MemStream f(ARCXDR_OP_FREE);
    EXPECT_NE(0, vek::xdr::Optional<ItemCodec>(f.get(), &item));
    EXPECT_EQ(nullptr, item);
  }
}

TEST(Pointers, AReferenceHasNoFlagWord) {
  // The const_cast holds only because this item is encoded and never freed; its string is a
  // literal.
  Item item{3, const_cast<char*>("r")};
  void* p = &item;
  MemStream e(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, ArcXDR_reference(e.get(), &p, sizeof(Item), &vek::xdr::Proc<ItemCodec>));
  EXPECT_EQ(Hex("00000003 00000004 00720000"), e.out());

  MemStream d(ARCXDR_OP_DECODE);
  d.Feed(e.out());
  void* q = nullptr;
  ASSERT_NE(0, ArcXDR_reference(d.get(), &q, sizeof(Item), &vek::xdr::Proc<ItemCodec>));
  ASSERT_NE(nullptr, q);
  EXPECT_STREQ("r", static_cast<Item*>(q)->s);
  // ArcXDR_Free releases what the item owns, here its string, but not the item itself. It has to
  // come before the free of q, which holds the only pointer to that string.
  ArcXDR_Free(&vek::xdr::Proc<ItemCodec>, q);
  std::free(q);
}

TEST(Composites, EveryPartialDecodeIsReleasedByFreeMode) {
  Bytes wire = Wire().W(2).I(1).Str("one").I(2).Str("two").Present().I(3).Str("three");
  Holder h{};
  // The zeroed Holder gives the decoder null pointers, so it allocates both the array and the
  // optional record.
  ASSERT_TRUE(vek::xdr::testing::Decode(HolderCodec, wire, h, 0));
  ASSERT_EQ(2, h.count);
  EXPECT_STREQ("three", h.extra->s);
  ArcXDR_Free(HolderCodec, &h);
  EXPECT_EQ(nullptr, h.items);
  EXPECT_EQ(nullptr, h.extra);
  ExpectPrefixesFailAndFree(HolderCodec, wire, 0);
}

}  // namespace
