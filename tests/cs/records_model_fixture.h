// Helpers of the organisation and document record tests: storage for the arrays and texts
// the test records point at, comparison of two records by what they put on the wire, and
// codecs bound to the application group that types document rows.
#ifndef VEK_TESTS_CS_RECORDS_MODEL_FIXTURE_H_
#define VEK_TESTS_CS_RECORDS_MODEL_FIXTURE_H_

#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "xdr_testing.h"

namespace vek::records::testing {

using vek::xdr::testing::Codec;
using vek::xdr::testing::kLevel7112;

// Keeps what test records point at alive for the whole test.
class Arena {
 public:
  char* Str(const char* text) {
    texts_.emplace_back(text);
    return texts_.back().data();
  }
  template <typename T>
  T* Array(std::initializer_list<T> items) {
    auto v = std::make_shared<std::vector<T>>(items);
    held_.push_back(v);
    return v->data();
  }
  template <typename T>
  T* Array(size_t n) {
    auto v = std::make_shared<std::vector<T>>(n);
    held_.push_back(v);
    return v->data();
  }
  template <typename T>
  T* One(const T& item) {
    auto p = std::make_shared<T>(item);
    held_.push_back(p);
    return p.get();
  }

 private:
  std::deque<std::string> texts_;
  std::vector<std::shared_ptr<void>> held_;
};

// A zeroed record from calloc, as the request layer allocates the records its free
// functions release with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
std::unique_ptr<T, FreeDeleter> Zeroed() {
  return std::unique_ptr<T, FreeDeleter>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// Two records are the same when they put the same bytes on the wire at every level at
// once (fields that never travel are not compared).
template <typename T>
std::function<bool(const T&, const T&)> SameWire(Codec<T> codec) {
  return [codec](const T& a, const T& b) {
    T x = a;
    T y = b;
    return vek::xdr::testing::Encode(codec, x, kLevel7112) ==
           vek::xdr::testing::Encode(codec, y, kLevel7112);
  };
}

// The application group whose fields type the rows that InGroup codecs code.
inline ArcApplGroup* g_row_group = nullptr;

template <auto Codec, typename T>
int InGroup(ArcXDR* xdrs, T* rec) {
  ArcXDR_SetArcApplicationGroup(xdrs, g_row_group);
  return Codec(xdrs, rec);
}

// Sets the row group for the scope of a test.
class RowGroup {
 public:
  explicit RowGroup(ArcApplGroup* g) { g_row_group = g; }
  ~RowGroup() { g_row_group = nullptr; }
  RowGroup(const RowGroup&) = delete;
  RowGroup& operator=(const RowGroup&) = delete;
};

}  // namespace vek::records::testing

#endif  // VEK_TESTS_CS_RECORDS_MODEL_FIXTURE_H_
