// Rows of the record fixture tables: a record, the exact wire bytes it has at a set of peer
// levels, and the record a decode of those bytes must give back.
#ifndef VEK_TESTS_CS_RECORDS_FIXTURE_H_
#define VEK_TESTS_CS_RECORDS_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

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

inline void RunRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.check(r);
  }
}

}  // namespace vek::records::testing

#endif  // VEK_TESTS_CS_RECORDS_FIXTURE_H_
