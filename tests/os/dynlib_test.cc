// Loadable libraries: the empty handle stands for the caller's built-in entry points; a real
// library yields its own, and a library that does not load leaves the loader's words.
#include <gtest/gtest.h>

#include <string>

#include "arcos.h"
#include "scoped_env.h"

namespace {

int BuiltInEntry() { return 7; }

using EntryFn = int (*)();

TEST(DynLib, EmptyHandleGivesTheCallersDefault) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    ArcLLibHandle h = ArcOS_LoadLibrary(name);
    ASSERT_NE(h, nullptr);
    // Whatever name is asked for, no lookup happens: even a symbol that exists in the
    // process comes back as the default.
    EXPECT_EQ(ArcOS_GetProcAddress(h, "vek_test_entry", BuiltInEntry), BuiltInEntry);
    EXPECT_EQ(ArcOS_GetProcAddress(h, "malloc", BuiltInEntry), BuiltInEntry);
    EXPECT_EQ(ArcOS_GetProcAddress(h, "malloc", nullptr), nullptr);
    EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
  }
}

TEST(DynLib, RealLibraryYieldsItsEntryOrNull) {
  ScopedEnv flags("VEK_DLL_LOAD_FLAGS", nullptr);
  ArcLLibHandle h = ArcOS_LoadLibrary(TEST_PLUGIN);
  ASSERT_NE(h, nullptr);
  ArcLLIBFunc entry = ArcOS_GetProcAddress(h, "vek_test_entry", BuiltInEntry);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry, BuiltInEntry);
  EXPECT_EQ(ArcOS_FuncCast<EntryFn>(entry)(), 42);
  EXPECT_EQ(ArcOS_GetProcAddress(h, "vek_test_no_such_entry", BuiltInEntry), nullptr);
  EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
}

TEST(DynLib, SystemLibraryByName) {
  ArcLLibHandle h = ArcOS_LoadLibrary("libm.so.6");
  ASSERT_NE(h, nullptr);
  using CosFn = double (*)(double);
  auto cos_fn = ArcOS_FuncCast<CosFn>(ArcOS_GetProcAddress(h, "cos", nullptr));
  ASSERT_NE(cos_fn, nullptr);
  EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);
  EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
}

TEST(DynLib, FailedLoadPrintsTheLoaderMessage) {
  testing::internal::CaptureStderr();
  ArcLLibHandle h = ArcOS_LoadLibrary("/nonexistent/libvek_none.so");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(err.find("/nonexistent/libvek_none.so"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
}

TEST(DynLib, LoadFlagsComeFromTheEnvironment) {
  {
    // Unset: lazy binding, so the unresolved call does not stop the load.
    ScopedEnv flags("VEK_DLL_LOAD_FLAGS", nullptr);
    ArcLLibHandle h = ArcOS_LoadLibrary(TEST_UNRESOLVED);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(ArcOS_GetProcAddress(h, "vek_test_calls_missing", nullptr), nullptr);
    EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
  }
  {
    // 2 is immediate binding: every symbol must resolve at load time.
    ScopedEnv flags("VEK_DLL_LOAD_FLAGS", "2");
    testing::internal::CaptureStderr();
    ArcLLibHandle h = ArcOS_LoadLibrary(TEST_UNRESOLVED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(err.find("vek_test_missing_function"), std::string::npos) << err;
  }
}

TEST(DynLib, FreeingNullIsHarmless) { EXPECT_EQ(ArcOS_FreeLibrary(nullptr), 0); }

}  // namespace
