// ICU loaded on first use: this program links no ICU, yet the keyed-file engine converts code
// pages and builds collation keys through it, and the data directory handed over before
// loading is ICU's afterwards. glibc's iconv is the oracle of the conversions. The cases run
// in order in one process (CTest runs each alone, where the first finds ICU not yet loaded).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "arcos_icu.h"
#include "icu_conv.h"
#include "isam.h"

namespace {

bool IcuLoaded() {
  void* h = dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

std::u16string Glibc(const char* from, const std::string& text) {
  iconv_t cd = iconv_open("UTF-16LE", from);
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
  std::vector<char> out(text.size() * 4 + 8);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = out.data();
  size_t o_left = out.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  std::u16string u;
  for (size_t i = 0; i + 1 < out.size() - o_left; i += 2)
    u.push_back(static_cast<char16_t>(static_cast<uint8_t>(out[i]) |
                                      (static_cast<uint8_t>(out[i + 1]) << 8)));
  return u;
}

std::vector<uint8_t> Key(std::u16string_view text) {
  std::vector<uint8_t> room(64);
  const int32_t n = vek::sadb::isam::CollationKey(text, room);
  EXPECT_GT(n, 0);
  room.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return room;
}

const std::string kDataDir = std::string(TEST_BINARY_DIR) + "/icu-data";

TEST(IcuOnFirstUse, EngineConvertsAndCollatesWithoutLinkingIcu) {
  if (IcuLoaded()) GTEST_SKIP() << "ICU was loaded by an earlier case of this process";
  vek::os::icu::SetDataDirectory(kDataDir.c_str());
  EXPECT_FALSE(IcuLoaded()) << "handing over the data directory loads nothing";

  struct Case {
    uint32_t codepage;
    const char* glibc;
    std::string text;
  };
  const Case cases[] = {
      {37, "IBM037", "\xC8\x85\x93\x93\x96@\xA6\x96\x99\x93\x84"},
      {819, "ISO-8859-1", "Gr\xfc\xdf"},
      {500, "IBM500", "\xC1\xC2\xC3"},
  };
  for (const Case& c : cases) {
    std::u16string key_text;
    ASSERT_EQ(static_cast<int32_t>(c.text.size()), VekIcuKeyCnv(&key_text, c.codepage, c.text))
        << c.codepage;
    EXPECT_EQ(Glibc(c.glibc, c.text), key_text) << c.codepage;
    std::vector<char> back(c.text.size() + 4);
    ASSERT_EQ(static_cast<int32_t>(c.text.size()), VekIcu2Cp(back, c.codepage, key_text));
    EXPECT_EQ(c.text, std::string(back.data(), c.text.size())) << c.codepage;
  }
  EXPECT_TRUE(IcuLoaded());

  // The root collator's keys order as its tertiary strength says.
  EXPECT_LT(Key(u"apple"), Key(u"banana"));
  EXPECT_LT(Key(u"apple"), Key(u"Apple"));
  EXPECT_NE(vek::sadb::isam::CollatorVersion(), (std::array<uint8_t, 4>{}));

  const vek::os::icu::Api* icu = vek::os::icu::Load();
  ASSERT_NE(nullptr, icu);
  EXPECT_STREQ(kDataDir.c_str(), icu->u_getDataDirectory());
}

// A Java host's threads may reach ICU first all at once: they share one load and one
// table, and each converts and collates as a lone caller does.
TEST(IcuOnFirstUse, ThreadsArrivingTogetherShareOneLoad) {
  if (IcuLoaded()) GTEST_SKIP() << "ICU was loaded by an earlier case of this process";
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const vek::os::icu::Api*> tables(kThreads);
  std::vector<std::u16string> texts(kThreads);
  std::vector<std::vector<uint8_t>> keys(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Half the threads come in through the converter, half through the collator.
      if (i % 2 == 0) {
        VekIcuKeyCnv(&texts[i], 37, "\xC1\xC2");
        keys[i] = Key(u"apple");
      } else {
        keys[i] = Key(u"apple");
        VekIcuKeyCnv(&texts[i], 37, "\xC1\xC2");
      }
      tables[i] = vek::os::icu::Load();
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(nullptr, tables[0]);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(tables[0], tables[i]) << i;
    EXPECT_EQ(u"AB", texts[i]) << i;
    EXPECT_EQ(keys[0], keys[i]) << i;
  }
  EXPECT_FALSE(keys[0].empty());
}

TEST(IcuOnFirstUse, DataDirectoryHandedOverAfterLoadingIsSetAtOnce) {
  const vek::os::icu::Api* icu = vek::os::icu::Load();
  ASSERT_NE(nullptr, icu);
  const std::string other = kDataDir + "-later";
  vek::os::icu::SetDataDirectory(other.c_str());
  EXPECT_STREQ(other.c_str(), icu->u_getDataDirectory());
  // An empty directory changes nothing.
  vek::os::icu::SetDataDirectory("");
  vek::os::icu::SetDataDirectory(nullptr);
  EXPECT_STREQ(other.c_str(), icu->u_getDataDirectory());
}

// Without ICU (its libraries hidden by a preloaded stand-in for dlopen, in a child run of this
// program) every call fails as it fails for a code page ICU does not know, and one line on
// stderr says why.
TEST(IcuOnFirstUse, WithoutIcuEveryCallFailsAndOneLineSaysWhy) {
  if (std::getenv("VEK_ICU_HIDDEN_CHILD") != nullptr) {
    EXPECT_EQ(-1, openIcuConv(37));
    std::u16string text = u"left alone";
    EXPECT_EQ(-1, VekIcuKeyCnv(&text, 37, "\xC1"));
    uint8_t uni[8] = {};
    EXPECT_EQ(0, VekIcu2Uni(uni, 819, "A"));
    char cp[8] = {};
    EXPECT_EQ(0, VekIcu2Cp(cp, 819, u"A"));
    EXPECT_EQ(0, minUniCharSize(819));
    std::vector<uint8_t> room(16, 0xFF);
    EXPECT_EQ(-1, vek::sadb::isam::CollationKey(u"a", room));
    EXPECT_EQ(std::vector<uint8_t>(16, 0), room);
    EXPECT_EQ(vek::sadb::isam::CollatorVersion(), (std::array<uint8_t, 4>{}));
    vek::os::icu::SetDataDirectory(kDataDir.c_str());
    EXPECT_EQ(nullptr, vek::os::icu::Load());
    EXPECT_FALSE(IcuLoaded());
    return;
  }
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The sanitizer runtime would refuse a library preloaded ahead of it.
  const std::string command = std::string("env VEK_ICU_HIDDEN_CHILD=1 LD_PRELOAD=") +
                              ICU_HIDDEN_PRELOAD + " ASAN_OPTIONS=" + (asan ? asan : "") +
                              ":verify_asan_link_order=0 " + self +
                              " --gtest_filter=IcuOnFirstUse.WithoutIcu* 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, child);
  std::string output;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) output.append(buf, n);
  EXPECT_EQ(0, pclose(child)) << output;
  const std::string line = "ICU could not be loaded (/nonexistent/libicuuc.so." U_ICU_VERSION_SHORT;
  const size_t at = output.find(line);
  ASSERT_NE(std::string::npos, at) << output;
  EXPECT_EQ(std::string::npos, output.find("ICU could not be loaded", at + 1)) << output;
  EXPECT_NE(std::string::npos,
            output.find("code-page conversions and collation keys of the local archive fail"));
  EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test")) << output;
}

}  // namespace
