// Runs the assembly and the list reader once for every allocation they make, with that one
// allocation failing, and checks that each run reports one of the memory codes (or a code of
// the layers below) and leaves nothing allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "arccfg.h"
#include "installed_ini.h"

namespace {
// -1: no failure armed; otherwise the number of allocations still to succeed.
std::atomic<long> g_countdown{-1};
std::atomic<bool> g_failed{false};

void* Allocate(size_t n) {
  long left = g_countdown.load();
  while (left >= 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    g_failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// Runs `fn` with its k-th allocation failing, for k = 0, 1, ... until a run makes no
// failing allocation; returns the codes seen.
template <typename Fn>
std::set<int> SweepFailures(Fn fn) {
  std::set<int> codes;
  for (long k = 0;; ++k) {
    g_failed = false;
    g_countdown = k;
    const int rc = fn();
    g_countdown = -1;
    if (!g_failed) {
      EXPECT_EQ(0, rc) << "with no allocation failing";
      break;
    }
    codes.insert(rc);
  }
  return codes;
}

TEST(ServerConfigMemory, AssemblyReportsMemoryFailures) {
  InstalledIni installed(InstalledIni::Fixture("vek.ini"));
  const std::set<int> codes = SweepFailures([] {
    char* text = nullptr;
    const int rc = ArcCFG_InitEnvironment("LOCALSRV", &text);
    if (rc != 0) {
      EXPECT_EQ(nullptr, text) << rc;
    }
    std::free(text);
    return rc;
  });
  // The file lookups below give their default when memory is short, so a missing file name
  // (142) and a run that ends early with success (0) are possible answers too.
  const std::set<int> allowed = {0,
                                 ARCCFG_RC_FILE_OPEN,
                                 ARCCFG_RC_LINELIST_MEMORY,
                                 ARCCFG_RC_LINE_MEMORY,
                                 ARCCFG_RC_KEY_STORE,
                                 ARCCFG_RC_ENTRY_STORE};
  for (int rc : codes) EXPECT_TRUE(allowed.count(rc)) << rc;
  EXPECT_TRUE(codes.count(ARCCFG_RC_LINELIST_MEMORY));
  EXPECT_TRUE(codes.count(ARCCFG_RC_LINE_MEMORY));
  EXPECT_TRUE(codes.count(ARCCFG_RC_KEY_STORE));
  EXPECT_TRUE(codes.count(ARCCFG_RC_ENTRY_STORE));
}

TEST(ServerConfigMemory, ListReaderReportsMemoryFailures) {
  const char text[] =
      "[DBFS]\nDBFS_NUM=3\nDBFS1=/var/varnel/db1\nDBFS2=/var/varnel/db2\n"
      "DBFS3=/var/varnel/db3\n";
  const std::set<int> codes = SweepFailures([&] {
    int32_t count = -1;
    char** args = reinterpret_cast<char**>(&count);
    const int rc = ArcCFG_ParseCfgBufferArgs(text, "DBFS", "DBFS_NUM", "DBFS%d", &count, &args);
    if (rc != 0) {
      EXPECT_EQ(0, count);
      EXPECT_EQ(nullptr, args);
    } else {
      EXPECT_EQ(3, count);
    }
    ArcCFG_FreeCfgArgs(count, args);
    return rc;
  });
  EXPECT_EQ((std::set<int>{ARCCFG_RC_ARGLIST_MEMORY, ARCCFG_RC_ARG_MEMORY}), codes);
}

}  // namespace
