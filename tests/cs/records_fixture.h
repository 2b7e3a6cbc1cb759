// Rows of the record fixture tables: a record, the exact wire bytes it has at a set of peer
// levels, and the record a decode of those bytes must give back.
#ifndef VEK_TESTS_CS_RECORDS_FIXTURE_H_
#define VEK_TESTS_CS_RECORDS_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vekiconv.h"
#include "xdr_testing.h"

namespace vek::records::testing {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Codec;
using vek::xdr::testing::ToHex;

struct Row {
  std::string what;
  uint32_t levels;
  Bytes wire;
  std::function<void(const Row&)> check;
};

// The row's record must encode to exactly `wire` at `levels`; decoding `wire` must give
// `expect` (by `same`) and use every byte; free mode must release the decoded record, and
// every proper prefix of `wire` must fail to decode and be released by free mode.
template <typename T>
Row MakeRow(std::string what, Codec<T> codec, const T& rec, const T& expect, uint32_t levels,
            Bytes wire, std::function<bool(const T&, const T&)> same) {
  auto original = std::make_shared<T>(rec);
  auto wanted = std::make_shared<T>(expect);
  Row row{std::move(what), levels, std::move(wire), nullptr};
  row.check = [codec, original, wanted, same](const Row& r) {
    T copy = *original;
    EXPECT_EQ(ToHex(r.wire), ToHex(vek::xdr::testing::Encode(codec, copy, r.levels))) << r.what;
    auto got = std::make_unique<T>();
    EXPECT_TRUE(vek::xdr::testing::Decode(codec, r.wire, *got, r.levels)) << r.what;
    EXPECT_TRUE(same(*got, *wanted)) << r.what << ": decoded record differs";
    ArcXDR_Free(codec, got.get());
    vek::xdr::testing::ExpectPrefixesFailAndFree(codec, r.wire, r.levels);
  };
  return row;
}

template <typename T>
Row MakeRow(std::string what, Codec<T> codec, const T& rec, uint32_t levels, Bytes wire,
            std::function<bool(const T&, const T&)> same) {
  return MakeRow(std::move(what), codec, rec, rec, levels, std::move(wire), std::move(same));
}

// Client texts of 21 bytes or more in pages with multi-byte characters, where a cut at 20
// bytes would end inside a character: the cut moves back to the character's start, and
// what travels reads back as the whole characters before it.
struct MultiByteCut {
  ArcIconvCP cp;
  std::string text;
  std::string read_back;
};

inline std::vector<MultiByteCut> MultiByteCuts() {
  std::string sjis = "a", sjis_cut;
  for (int i = 0; i < 10; ++i) sjis += "\x82\xa0";
  sjis_cut = sjis.substr(0, 19);
  std::string ebcdic = "\x0e", ebcdic_cut;
  for (int i = 0; i < 10; ++i) ebcdic += "\x44\x5a";
  ebcdic_cut = ebcdic.substr(0, 19) + "\x0f";  // the shift closes on the way back
  std::string utf8 = "a";
  for (int i = 0; i < 7; ++i) utf8 += "\xe3\x81\x82";
  return {{943, sjis, sjis_cut}, {939, ebcdic, ebcdic_cut}, {1208, utf8, utf8.substr(0, 19)}};
}

inline void RunRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.check(r);
  }
}

}  // namespace vek::records::testing

#endif  // VEK_TESTS_CS_RECORDS_FIXTURE_H_
