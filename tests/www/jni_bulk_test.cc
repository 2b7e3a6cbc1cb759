// The bulk-retrieval callbacks of the Java natives against a stand-in for the virtual
// machine: each piece of the data stream reaches DataCallback whole and in order, a hit
// handle carries the hit's number, and a piece that cannot be handed to Java ends the
// retrieval rather than leave a hole that would shift every later document.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekjni_api.h"
#include "vekweb.h"

namespace {

// The few JNI functions the callbacks use, recording what they were asked.
struct FakeVm {
  JNINativeInterface_ table{};
  JNIEnv env{};
  std::vector<std::string> arrays;  // the byte arrays made so far
  std::vector<std::string> delivered;
  std::vector<std::vector<jint>> handles;
  int fail_array_at = -1;  // the piece (from 0) whose array cannot be made
  bool pending = false;
  jboolean answer = JNI_TRUE;

  static FakeVm* self;

  FakeVm() {
    self = this;
    table.NewByteArray = [](JNIEnv*, jsize len) -> jbyteArray {
      if (static_cast<int>(self->arrays.size()) == self->fail_array_at) {
        self->arrays.emplace_back();
        self->pending = true;  // the virtual machine's OutOfMemoryError
        return nullptr;
      }
      self->arrays.emplace_back(static_cast<size_t>(len), '\0');
      return reinterpret_cast<jbyteArray>(self->arrays.size());
    };
    table.SetByteArrayRegion = [](JNIEnv*, jbyteArray a, jsize start, jsize len, const jbyte* b) {
      std::string& s = self->arrays[reinterpret_cast<size_t>(a) - 1];
      std::memcpy(s.data() + start, b, static_cast<size_t>(len));
    };
    table.CallBooleanMethodV = [](JNIEnv*, jobject, jmethodID, va_list args) -> jboolean {
      auto a = reinterpret_cast<size_t>(va_arg(args, jbyteArray));
      self->delivered.push_back(self->arrays[a - 1]);
      return self->answer;
    };
    table.CallVoidMethodV = [](JNIEnv*, jobject, jmethodID, va_list args) {
      std::vector<jint> v;
      for (int i = 0; i < 3; ++i) v.push_back(va_arg(args, jint));
      self->handles.push_back(v);
    };
    table.ExceptionCheck = [](JNIEnv*) -> jboolean { return self->pending; };
    table.ExceptionDescribe = [](JNIEnv*) {};
    table.ExceptionClear = [](JNIEnv*) { self->pending = false; };
    table.DeleteLocalRef = [](JNIEnv*, jobject) {};
    env.functions = &table;
  }
};
FakeVm* FakeVm::self = nullptr;

struct JniBulk : ::testing::Test {
  FakeVm vm;
  CALLBACKDATA cb{};
  CsvServer server{};
  JniBulk() {
    cb.env = &vm.env;
    cb.jobjCallback = reinterpret_cast<jobject>(0x10);
    cb.midDataCallback = reinterpret_cast<jmethodID>(0x20);
    cb.midHitHandleCallback = reinterpret_cast<jmethodID>(0x30);
    server.pUserData = &cb;
  }
  bool Piece(const std::string& bytes) {
    std::string copy = bytes;
    return vek::jni::BulkDataCallback(&server, copy.data(), static_cast<uint32_t>(copy.size()));
  }
};

TEST_F(JniBulk, EveryPieceReachesJavaWholeAndInOrder) {
  const std::vector<std::string> pieces = {"first document", "", std::string("bin\0ary", 7)};
  for (const std::string& p : pieces) EXPECT_TRUE(Piece(p));
  EXPECT_EQ(pieces, vm.delivered);
  EXPECT_FALSE(cb.bPieceLost);
}

TEST_F(JniBulk, APieceThatCannotBeHandedOverEndsTheStream) {
  vm.fail_array_at = 1;
  const std::vector<std::string> pieces = {"one", "two", "three"};
  for (const std::string& p : pieces) EXPECT_TRUE(Piece(p)) << p;
  // Nothing after the lost piece reaches Java: no document stands at a shifted offset.
  EXPECT_EQ(std::vector<std::string>{"one"}, vm.delivered);
  EXPECT_TRUE(cb.bPieceLost);
  EXPECT_FALSE(vm.pending) << "the exception is cleared";
}

TEST_F(JniBulk, AFalseAnswerStillAnswersClientServicesTrue) {
  vm.answer = JNI_FALSE;
  EXPECT_TRUE(Piece("data"));
  EXPECT_EQ(1u, vm.delivered.size());
  EXPECT_FALSE(cb.bPieceLost);
}

TEST_F(JniBulk, AHitHandleCarriesTheHitNumber) {
  CsvHit hit{};
  hit.pUserData = reinterpret_cast<void*>(static_cast<intptr_t>(7));
  vek::jni::HitHandleCallback(&server, &hit, 120, 45);
  EXPECT_EQ((std::vector<std::vector<jint>>{{7, 120, 45}}), vm.handles);
}

TEST_F(JniBulk, NoRecordNoCall) {
  server.pUserData = nullptr;
  EXPECT_TRUE(Piece("data"));
  CsvHit hit{};
  vek::jni::HitHandleCallback(&server, &hit, 0, 1);
  EXPECT_TRUE(vm.delivered.empty());
  EXPECT_TRUE(vm.handles.empty());
}

TEST(JniDocData, PiecesAppendToTheSessionsBuffer) {
  SESSION* s = new SESSION{};
  CsvFolder folder{};
  folder.pUserData = s;
  for (std::string piece : {"abc", "", "defg"})
    EXPECT_TRUE(vek::jni::DocDataCallback(&folder, piece.data(), piece.size()));
  EXPECT_EQ("abcdefg", std::string(s->pDocData, s->DocDataSize));
  // A buffer that would pass what its size can count is refused, not wrapped.
  s->DocDataSize = UINT32_MAX - 1;
  char two[2] = {'x', 'y'};
  EXPECT_FALSE(vek::jni::DocDataCallback(&folder, two, 2));
  std::free(s->pDocData);
  delete s;
}

}  // namespace
