// The table module and its tables: the search for a table file, the shared cache, the
// refusal of damaged files, the modifiers, substitution, and the class-specific rules
// (stateful EBCDIC shifts and modes, cut double-byte codes, invalid first bytes).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "modules_testing.h"
#include "scratch_dir_gtest.h"
#include "ucc.h"
#include "uctable.h"

namespace vek::iconv::modtest {
namespace {

namespace fs = std::filesystem;

// Reads the built table whole, in binary mode. A file that can't be opened gives an empty vector
// rather than an error, so a caller that is going to index into the bytes has to check for that
// first.
Bytes ReadTable(const std::string& cs_name) {
  std::ifstream in(std::string(VEK_BUILD_LOCALE_DIR) + "/uconvtab/" + cs_name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Table fields are read low byte first whatever the machine: bytes 34 12 give 0x1234. Nothing
// checks the range, so off + 1 must lie inside the table.
uint16_t Get16(const Bytes& t, size_t off) {
  return static_cast<uint16_t>(t[off] | t[off + 1] << 8);
}
// The inverse of Get16, with the same precondition: it overwrites two bytes in place and never
// grows the table.
void Set16(Bytes& t, size_t off, uint16_t v) {
  t[off] = static_cast<uint8_t>(v);
  t[off + 1] = static_cast<uint8_t>(v >> 8);
}

// A scratch locale directory with a uconvtab/ of its own.
class ScratchLocale {
 public:
  // The uconvtab/ level has to exist before the first Write, and the tests that put a FIFO or a
  // directory in a table's place also rely on it.
  ScratchLocale() {
    std::error_code ec;
    fs::create_directories(dir_.File("uconvtab"), ec);
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    dir_.Write("uconvtab/" + name,
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::string path() const { return dir_.path(); }

 private:
  vektest::TestScratchDir dir_{"iconv_modules_"};
};

// Counts by following the next links from the anchor, without taking a lock, so it belongs where
// no other thread is opening or closing converters on this record.
size_t CacheEntries(const XQIconvStartupPri& pri) {
  size_t n = 0;
  for (const _uc_table_t* e = pri._uc_table_anchor; e != nullptr; e = e->next) ++n;
  return n;
}

// The converters are held by pointer so that they can be closed one at a time, in a chosen order,
// with the list and its use counts checked in between.
TEST(TableCache, ConvertersOfOnePageShareOneLoadedTable) {
  auto pri = MakeStartup();
  auto a = std::make_unique<Conv>(pri.get(), "UCS-2", "ZEL-850");
  auto b = std::make_unique<Conv>(pri.get(), "ZEL-850", "UCS-2");
  ASSERT_TRUE(a->ok() && b->ok());
  ASSERT_EQ(1u, CacheEntries(*pri));
  // The two converters run in opposite directions, yet they hold one entry counted twice: a table
  // is shared by page, not by direction.
  EXPECT_EQ(2, pri->_uc_table_anchor->used_count);
  auto c = std::make_unique<Conv>(pri.get(), "ZEL-037", "UCS-2");
  auto d = std::make_unique<Conv>(pri.get(), "ZEL-939", "UCS-2");
  ASSERT_EQ(3u, CacheEntries(*pri));
  a.reset();
  // Closing one of the two users only lowers the count from 2 to 1. The entry must stay, because b
  // still converts through it.
  EXPECT_EQ(3u, CacheEntries(*pri));
  EXPECT_EQ(1, pri->_uc_table_anchor->used_count);
  // Dropping the head leaves every remaining entry anchored at the new head.
  b.reset();
  ASSERT_EQ(2u, CacheEntries(*pri));
  for (const _uc_table_t* e = pri->_uc_table_anchor; e != nullptr; e = e->next)
    EXPECT_EQ(pri->_uc_table_anchor, e->anchor);
  c.reset();
  d.reset();
  // The last close of each page removes its entry, so an empty cache is a null anchor and not an
  // entry with a count of zero.
  EXPECT_EQ(nullptr, pri->_uc_table_anchor);
}

TEST(TableCache, ConcurrentOpensShareTablesSafely) {
  auto pri = MakeStartup();
  const char* pages[] = {"ZEL-850", "ZEL-939", "ZEL-954"};
  // The code of the letter A in each page, in the order of pages; the EBCDIC page has it at 0xC1.
  const uint8_t letter_a[] = {0x41, 0xC1, 0x41};
  std::vector<std::thread> threads;
  // The threads only count their failures, and the one expectation is made after they have joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Neighbouring threads start on different pages and each moves to the next page every
        // round: thread 2 takes pages 2, 0, 1. As each converter closes at the end of its round,
        // loads, shared uses and releases of the same tables overlap.
        const int p = (t + i) % 3;
        Conv c(pri.get(), "UCS-2", pages[p]);
        // The test of ok() comes first so that a failed descriptor is never passed to xqiconv.
        if (!c.ok() || Call(c.get(), {letter_a[p]}, 4).out != Ucs2(u"A")) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  // Every converter was closed inside its thread, so a use count lost or added twice in a race
  // would show here as an entry left behind. After the joins the anchor can be read without a
  // lock.
  EXPECT_EQ(nullptr, pri->_uc_table_anchor);
}

TEST(TableCache, DamagedTablesAreRefusedWithEinvalAndNotCached) {
  struct Case {
    const char* what;
    const char* page;
    std::function<void(Bytes&)> damage;
  };
  // Finds the first byte that begins a longer code: its 16-bit length entry is neither 1 nor
  // kNoCode. The cases below damage the entries of that byte, since changing an unused byte's
  // entry might prove nothing. With no such byte it answers 0.
  auto first_lead = [](const Bytes& t) {
    for (unsigned b = 0; b < 256; ++b)
      if (Get16(t, kOffCodeLen + 2 * b) != 1 && Get16(t, kOffCodeLen + 2 * b) != kNoCode) return b;
    return 0u;
  };
  // Row numbers count units of four bytes from the start of the table, so 0xFFFF points at byte
  // 262140. The overhanging row is subtler: it starts about 100 bytes before the end, so its
  // beginning is inside the table and only its tail is not.
  const Case cases[] = {
      {"release 2", "ZEL-850", [](Bytes& t) { t[6] = 0x02; }},
      {"no byte-order mark", "ZEL-850",
       [](Bytes& t) {
         t[4] = 0xFF;
         t[5] = 0xFE;
       }},
      {"size beyond the end", "ZEL-850",
       [](Bytes& t) { Set16(t, 0, static_cast<uint16_t>(t.size() + 4)); }},
      {"size below the header", "ZEL-850", [](Bytes& t) { Set16(t, 0, 100); }},
      {"cut short", "ZEL-850", [](Bytes& t) { t.resize(1000); }},
      {"shorter than a header", "ZEL-850", [](Bytes& t) { t.resize(100); }},
      {"unknown class", "ZEL-850", [](Bytes& t) { Set16(t, kOffClass, 5); }},
      {"single-byte row past the end", "ZEL-850",
       [](Bytes& t) { Set16(t, kOffU2M + 2 * 0x12, 0xFFFF); }},
      {"single-byte row overhangs", "ZEL-850",
       [](Bytes& t) { Set16(t, kOffU2M, static_cast<uint16_t>((t.size() - 100) / 4)); }},
      {"double-byte lead row past the end", "ZEL-932",
       [&](Bytes& t) { Set16(t, kOffM2U + 2 * first_lead(t), 0xFFFF); }},
      {"double-byte single row past the end", "ZEL-932",
       [](Bytes& t) { Set16(t, kOffM2U, 0xFFFF); }},
      {"double-byte row from UCS-2 past the end", "ZEL-932",
       [](Bytes& t) { Set16(t, kOffU2M + 2 * 0x4E, 0xFFF0); }},
      {"multi-byte code length 0", "ZEL-954",
       [&](Bytes& t) { Set16(t, kOffCodeLen + 2 * first_lead(t), 0); }},
      {"multi-byte code length 40", "ZEL-954",
       [&](Bytes& t) { Set16(t, kOffCodeLen + 2 * first_lead(t), 40); }},
      {"multi-byte trie row past the end", "ZEL-954",
       [&](Bytes& t) { Set16(t, kOffM2U + 2 * first_lead(t), 0xFFFF); }},
      {"multi-byte trie row too long", "ZEL-954",
       [&](Bytes& t) { Set16(t, size_t{Get16(t, kOffM2U + 2 * first_lead(t))} * 4, 0xFFFE); }},
      {"multi-byte stem past the end", "ZEL-954",
       [](Bytes& t) {
         // The entry of U+4E00 writes a two-byte code through a stem.
         const size_t row = size_t{Get16(t, kOffU2M + 2 * 0x4E)} * 4;
         // Row 0x4E serves U+4E00 to U+4EFF, so the entry of U+4E00 is the first one of the row
         // and needs no column offset.
         Set16(t, row, 0x7FFF);
       }},
      {"stateful double-byte row past the end", "ZEL-939",
       [](Bytes& t) { Set16(t, kOffM2U + 2 * 0x41, 0xFFFF); }},
  };
  // Each case has its own directory and start-up record, so no table cached by an earlier case can
  // hide a refusal.
  for (const Case& c : cases) {
    ScratchLocale locale;
    Bytes t = ReadTable(c.page);
    ASSERT_FALSE(t.empty()) << c.page;
    c.damage(t);
    locale.Write(c.page, t);
    auto pri = MakeStartup(locale.path());
    // Every case opens towards UCS-2, even where the damage is in the rows that convert from
    // UCS-2. The refusal therefore has to come from checking the whole table at load, not from the
    // direction in use.
    Conv to(pri.get(), "UCS-2", c.page);
    EXPECT_FALSE(to.ok()) << c.what;
    EXPECT_EQ(EINVAL, to.open_errno()) << c.what;
    EXPECT_EQ(nullptr, pri->_uc_table_anchor) << c.what;
    // The sound table loads from the same place.
    locale.Write(c.page, ReadTable(c.page));
    // This uses the same start-up record as the refused open, so it also shows that a refusal
    // isn't remembered.
    Conv again(pri.get(), "UCS-2", c.page);
    EXPECT_TRUE(again.ok()) << c.what;
  }
}

// Only a regular file is read as a table, and the open never waits: a FIFO in a table's
// place (whose open would wait for a writer while the cache's mutex is held) and a
// directory are refused at once with EINVAL, and the sound table loads afterwards.
TEST(TableCache, ANonRegularFileIsRefusedWithoutWaiting) {
  struct Case {
    const char* what;
    // Creates the object at the path and answers 0 on success, as mkfifo and mkdir do.
    std::function<int(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0600); }},
      {"directory", [](const fs::path& p) { return mkdir(p.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    ScratchLocale locale;
    const fs::path path = fs::path(locale.path()) / "uconvtab" / "ZEL-850";
    ASSERT_EQ(0, c.make(path)) << c.what;
    auto pri = MakeStartup(locale.path());
    // The open runs on its own thread so that this one can give up waiting. The async policy is
    // needed: a deferred task would not start until get(), and wait_for would never report it
    // ready. The answers are copied out before the converter closes.
    auto open = std::async(std::launch::async, [&] {
      Conv to(pri.get(), "UCS-2", "ZEL-850");
      return std::make_pair(to.ok(), to.open_errno());
    });
    if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": the open waits";
      // A writer lets the waiting open go on, so the test ends.
      close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // The worker must be finished before the path is replaced below, or its open could find the
    // sound table instead.
    const auto [ok, err] = open.get();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(EINVAL, err) << c.what;
    EXPECT_EQ(nullptr, pri->_uc_table_anchor) << c.what;
    // Removes the FIFO or the empty directory, so that a regular file can take the same name.
    fs::remove(path);
    locale.Write("ZEL-850", ReadTable("ZEL-850"));
    Conv again(pri.get(), "UCS-2", "ZEL-850");
    EXPECT_TRUE(again.ok()) << c.what;
  }
}

TEST(TableCache, TheLocaleDirectoryIsSearchedInOrder) {
  ScratchLocale empty;
  // The locale directory is a colon-separated list. The first entry has a uconvtab/ without the
  // table, so the open succeeds only if the search goes on to the second.
  auto pri = MakeStartup(empty.path() + ":" + VEK_BUILD_LOCALE_DIR);
  Conv found(pri.get(), "UCS-2", "ZEL-850");
  EXPECT_TRUE(found.ok());
  Conv missing(pri.get(), "UCS-2", "ZEL-99999");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(EINVAL, missing.open_errno());
  // Simply appended to uconvtab/, this name would lead back to a real table, so the failure shows
  // that a name can't step out of the directory.
  Conv outside(pri.get(), "UCS-2", "../uconvtab/ZEL-850");
  EXPECT_FALSE(outside.ok());
  auto none = MakeStartup("");
  Conv nowhere(none.get(), "UCS-2", "ZEL-850");
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(EINVAL, nowhere.open_errno());
}

TEST(TableCache, OverlongPathsEndTheSearchWithTheirOwnErrors) {
  // The directory is 4086 characters long. With /uconvtab/ZEL-850 after it the path comes to 4103,
  // more than the 4096 bytes of Linux's PATH_MAX.
  auto pri = MakeStartup("/" + std::string(4085, 'a'));
  Conv deep(pri.get(), "UCS-2", "ZEL-850");
  EXPECT_FALSE(deep.ok());
  EXPECT_EQ(ENAMETOOLONG, deep.open_errno());
  auto ok = MakeStartup();
  // Here the directory is sound and the name alone is too long, which has an error number of its
  // own, different from that of an overlong directory.
  Conv long_name(ok.get(), "UCS-2", std::string(4090, 'Z'));
  EXPECT_FALSE(long_name.ok());
  EXPECT_EQ(E2BIG, long_name.open_errno());
}

TEST(TableModule, ModifiersAreCheckedAtOpen) {
  struct Case {
    const char* name;
    bool opens;
  };
  // Modifiers are key=value pairs split by commas. A key without a value, an empty value, a
  // repeated or unknown key and a key in capitals are all refused. The doubled backslash is only
  // C++ quoting: the module receives \x3F and decodes it itself, and \x100 fails because it
  // doesn't fit a byte.
  const Case cases[] = {
      {"ZEL-850@sub=yes", true},
      {"ZEL-850@map=irv,sub=no", true},
      {"ZEL-850@sub", false},
      {"ZEL-850@sub=", false},
      {"ZEL-850@sub=yes,sub=no", false},
      {"ZEL-850@color=red", false},
      {"ZEL-850@sub=maybe", false},
      {"ZEL-850@SUB=yes", false},
      {"ZEL-850@subchar=\\x3F", true},
      {"ZEL-850@subchar=\\x100", false},
      {"ZEL-850@subchar=\\q", false},
      {"ZEL-850@subchar=\\x", false},
      {"ZEL-850@subchar=?", true},
      {"ZEL-850@endian=b", true},
      {"ZEL-850@endian=little:big", true},
      {"ZEL-850@endian=big:l", false},
      {"ZEL-850@endian=middle", false},
      {"ZEL-850@", false},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.name, "UCS-2");
    EXPECT_EQ(c.opens, conv.ok()) << c.name;
    if (!c.opens) {
      EXPECT_EQ(EINVAL, conv.open_errno()) << c.name;
    }
  }
}

TEST(TableModule, SubstitutionWritesTheChosenBytesAndCountsThem) {
  struct Case {
    const char* target;
    std::u16string in;
    Bytes out;
    size_t subs;
  };
  // The count is of characters substituted, not of bytes written: a two-byte subchar for one
  // character counts 1. U+001A also comes out as 0x7F, but as an ordinary conversion, so it counts
  // 0.
  const Case cases[] = {
      {"ZEL-850", u"A\u4E00B", {0x41, 0x7F, 0x42}, 1},  // the table's default byte
      {"ZEL-850@subchar=\\x3F", u"\u4E00\u4E01", {0x3F, 0x3F}, 2},
      {"ZEL-850@subchar=\\d63", u"\u4E00", {0x3F}, 1},
      {"ZEL-850@sub=yes", u"\u001A", {0x7F}, 0},  // undef_uni owns the marking byte
      {"ZEL-971@subchar=\\x3F\\x40", u"\u0E01", {0x3F, 0x40}, 1},
      {"ZEL-971@map=irv,sub=yes", u"A\u0E01", {0x41, 0xAF, 0xFE}, 1},
      {"ZEL-939@subchar=\\x3F", u"\u6F22\u0E01", {}, 1},  // filled in below from ICU
  };
  auto pri = MakeStartup();
  Icu icu939("ibm-939");
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.target, "UCS-2");
    ASSERT_TRUE(conv.ok()) << c.target;
    Bytes want = c.out;
    if (want.empty()) {  // 939: the ideograph, a shift-in, then the single substitution byte
      // ICU answers 0E hi lo 0F for the ideograph alone. With the substitution byte added the
      // expected text is 0E hi lo 0F 3F: a one-byte subchar has to be written in the single-byte
      // state, hence the shift-in before it.
      want = *icu939.FromUcs2(u"\u6F22");
      want.back() = 0x0F;
      want.push_back(0x3F);
    }
    Step s = Call(conv.get(), Ucs2(c.in), 32);
    EXPECT_EQ(c.subs, s.rc) << c.target;
    EXPECT_EQ(want, s.out) << c.target;
  }
  // Without substitution the character stops the conversion.
  Conv none(pri.get(), "ZEL-850@sub=none", "UCS-2");
  Step s = Call(none.get(), Ucs2(u"A\u4E00B"), 32);
  EXPECT_EQ(EILSEQ, s.err);
  // Two bytes are the one UCS-2 unit of A. The input stays at the character that can't be
  // converted, so a caller can see where the conversion stopped.
  EXPECT_EQ(2u, s.in_used);
  EXPECT_EQ(Bytes{0x41}, s.out);
}

// The module's own init takes modifiers also when converting towards UCS-2 (the dispatcher
// never hands it any there).
xqiconv_t OpenToUcs(XQIconvStartupPri* pri, const char* modifiers, const char* page,
                    int mode = 'N') {
  // Goes to the module directly instead of through xqiconv_open. No Conv owns the result, so the
  // caller compares it with xqiconv_failed() and closes it with xqiconv_close.
  _LC_core_xqiconv_t* core = VekICONV_instantiate();
  return core->init(pri, core, modifiers, page, mode);
}

TEST(TableModule, SubstitutionTowardsUcs2WritesSub) {
  Icu icu("ibm-856");
  uint8_t hole = 0;
  // Asks ICU for the first byte from 0x80 up that has no character in this page. Zero can mean
  // "none found yet" because the search never tries byte 0.
  for (unsigned b = 0x80; b < 256 && hole == 0; ++b)
    if (!icu.ToUcs2({static_cast<uint8_t>(b)})) hole = static_cast<uint8_t>(b);
  ASSERT_NE(0, hole);
  auto pri = MakeStartup();
  xqiconv_t sub = OpenToUcs(pri.get(), "@sub=to-ucs", "ZEL-856");
  ASSERT_NE(xqiconv_failed(), sub);
  Step s = Call(sub, {0x41, hole}, 8);
  EXPECT_EQ(1u, s.rc);
  EXPECT_EQ(Ucs2(u"A\u001A"), s.out);
  xqiconv_close(pri.get(), sub);
  // The same bytes through an ordinary open: without substitution the conversion stops at the
  // hole, with only the A consumed.
  Conv plain(pri.get(), "UCS-2", "ZEL-856");
  s = Call(plain.get(), {0x41, hole}, 8);
  EXPECT_EQ(EILSEQ, s.err);
  EXPECT_EQ(1u, s.in_used);
}

TEST(TableModule, EndianModifierSwapsOnlyTheSideItNames) {
  auto pri = MakeStartup();
  // The two halves name the input and the output, in that order, not the page and UCS-2. Here the
  // output is big-endian, so A is written as 00 41.
  xqiconv_t to = OpenToUcs(pri.get(), "@endian=little:big", "ZEL-850");
  ASSERT_NE(xqiconv_failed(), to);
  EXPECT_EQ((Bytes{0x00, 0x41}), Call(to, {0x41}, 8).out);  // output swapped
  xqiconv_close(pri.get(), to);
  // In this direction UCS-2 is the input, so now the first half matters: 00 41 is read as U+0041.
  Conv from(pri.get(), "ZEL-850@endian=big:little", "UCS-2");
  EXPECT_EQ(Bytes{0x41}, Call(from.get(), {0x00, 0x41}, 8).out);  // input swapped
}

TEST(TableModule, OddUcs2ByteConvertsTheWholeUnitsThenReportsIncomplete) {
  auto pri = MakeStartup();
  Conv from(pri.get(), "ZEL-037", "UCS-2");
  Bytes in = Ucs2(u"AB");
  // The input is now five bytes. The two whole units are converted and consumed, and the fifth
  // byte is left for the caller to complete, which is why the error is EINVAL and not EILSEQ.
  in.push_back(0x43);
  Step s = Call(from.get(), in, 8);
  EXPECT_EQ(EINVAL, s.err);
  EXPECT_EQ(4u, s.in_used);
  EXPECT_EQ((Bytes{0xC1, 0xC2}), s.out);
}

TEST(TableModule, CutAndInvalidCodesStopAtTheirFirstByte) {
  auto pri = MakeStartup();
  Conv dbcs(pri.get(), "UCS-2", "ZEL-932");
  Step s = Call(dbcs.get(), {0x41, 0x81}, 16);  // a lead byte last
  EXPECT_EQ(EINVAL, s.err);
  EXPECT_EQ(1u, s.in_used);
  EXPECT_EQ(Ucs2(u"A"), s.out);
  // 0xA0 never starts an EUC-JP code: refused even when substituting towards UCS-2.
  xqiconv_t mbcs = OpenToUcs(pri.get(), "@sub=yes", "ZEL-954");
  ASSERT_NE(xqiconv_failed(), mbcs);
  s = Call(mbcs, {0x41, 0xA0, 0x41}, 16);
  EXPECT_EQ(EILSEQ, s.err);
  EXPECT_EQ(1u, s.in_used);
  // The descriptor is used again straight after an error, without a start call. A cut code
  // consumes nothing, not even its first byte, so the caller can offer it again with the rest
  // added.
  s = Call(mbcs, {0x8F, 0xB0}, 16);  // a three-byte code cut
  EXPECT_EQ(EINVAL, s.err);
  EXPECT_EQ(0u, s.in_used);
  xqiconv_close(pri.get(), mbcs);
}

TEST(TableModule, SubcharLongerThanTheClassAllowsFailsOnlyWhenSubstituting) {
  auto pri = MakeStartup();
  struct Case {
    const char* target;
    bool opens;
  };
  // The limit depends on the table's class: one byte for ZEL-850, two for ZEL-932, while ZEL-954
  // takes three. The length matters only if the subchar would be written, so sub=none and
  // sub=to-ucs let the same overlong value pass.
  const Case cases[] = {
      {"ZEL-932@subchar=abc", false},
      {"ZEL-932@subchar=abc,sub=none", true},
      {"ZEL-932@subchar=ab", true},
      {"ZEL-850@subchar=ab", false},
      {"ZEL-850@subchar=ab,sub=to-ucs", true},
      {"ZEL-954@subchar=abc", true},
  };
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.target, "UCS-2");
    EXPECT_EQ(c.opens, conv.ok()) << c.target;
    if (!c.opens) {
      EXPECT_EQ(EINVAL, conv.open_errno()) << c.target;
    }
  }
  _uc_ch_t* ch = nullptr;
  subchar_t three{{'a', 'b', 'c'}, 3};
  // Called below the open, the table module gives a reason of its own: 3 for a subchar that is too
  // long. The output pointer stays null and the table isn't left in the cache.
  EXPECT_EQ(3, UCCINIT(pri.get(), "ZEL-932", 0, kSubFromUcs, 'N', 0x1A, &three, &ch));
  EXPECT_EQ(nullptr, ch);
  EXPECT_EQ(nullptr, pri->_uc_table_anchor);
}

// A table whose default substitution bytes fill their field without a terminator has no
// usable default: only an open that substitutes from UCS-2 without its own subchar fails.
TEST(TableModule, UnterminatedDefaultSubcharFailsOnlyTheOpensThatNeedIt) {
  ScratchLocale locale;
  Bytes t = ReadTable("ZEL-850");
  // Fills all 32 bytes of the field, so no zero byte is left to mark where the default ends.
  std::fill_n(&t[kOffSubchar], 32, 0x3F);
  locale.Write("ZEL-850", t);
  auto pri = MakeStartup(locale.path());
  struct Case {
    const char* target;
    bool opens;
  };
  const Case cases[] = {
      {"ZEL-850", false},           {"ZEL-850@sub=yes", false},      {"ZEL-850@sub=none", true},
      {"ZEL-850@sub=to-ucs", true}, {"ZEL-850@subchar=\\x3F", true},
  };
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.target, "UCS-2");
    EXPECT_EQ(c.opens, conv.ok()) << c.target;
    if (!c.opens) {
      EXPECT_EQ(EINVAL, conv.open_errno()) << c.target;
    }
  }
  _uc_ch_t* ch = nullptr;
  // The null subchar asks for the table's own default, and the answer 4 tells this failure apart
  // from the 3 of an overlong subchar.
  EXPECT_EQ(4, UCCINIT(pri.get(), "ZEL-850", 0, kSubFromUcs, 'N', 0x1A, nullptr, &ch));
  EXPECT_EQ(nullptr, pri->_uc_table_anchor);
}

class StatefulEbcdic : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bytes = Icu("ibm-939").FromUcs2(u"\u6F22");  // 0E hi lo 0F
    // A fatal failure here keeps the test body from running, so no test goes on with hi_ and lo_
    // still zero.
    ASSERT_TRUE(bytes && bytes->size() == 4);
    hi_ = (*bytes)[1];
    lo_ = (*bytes)[2];
  }
  // Belongs to the fixture so that it outlives the converters in the test bodies, which need it
  // when they close.
  std::unique_ptr<XQIconvStartupPri> pri_ = MakeStartup();
  uint8_t hi_ = 0, lo_ = 0;
};

TEST_F(StatefulEbcdic, ShiftsAroundTheDoubleByteCharacters) {
  Conv from(pri_.get(), "ZEL-939", "UCS-2");
  Step s = Call(from.get(), Ucs2(u"A\u6F22B"), 16);
  EXPECT_EQ(0u, s.rc);
  EXPECT_EQ((Bytes{0xC1, 0x0E, hi_, lo_, 0x0F, 0xC2}), s.out);
}

TEST_F(StatefulEbcdic, ModesRenderTheShiftBytes) {
  struct Case {
    int mode;
    std::u16string out;
  };
  // N and 2 drop the shift bytes. Mode 1 puts a space where each one stood, and 3 writes both
  // spaces after the double-byte run, so the text has the same length in 1 and 3 but not the same
  // layout.
  const Case cases[] = {{'N', u"\u6F22"}, {'2', u"\u6F22"}, {'1', u" \u6F22 "}, {'3', u"\u6F22  "}};
  for (const Case& c : cases) {
    Conv to(pri_.get(), "UCS-2", "ZEL-939", c.mode);
    ASSERT_TRUE(to.ok());
    Step s = Call(to.get(), {0x0E, hi_, lo_, 0x0F}, 32);
    EXPECT_EQ(0u, s.rc);
    EXPECT_EQ(Ucs2(c.out), s.out) << char(c.mode);
  }
}

TEST_F(StatefulEbcdic, ShiftIntoTheCurrentStateIsInvalid) {
  Conv to(pri_.get(), "UCS-2", "ZEL-939");
  // A converter begins in the single-byte state, so a shift-in after C1 changes nothing and is
  // refused. Only C1 counts as consumed.
  Step s = Call(to.get(), {0xC1, 0x0F}, 16);
  EXPECT_EQ(EILSEQ, s.err);
  EXPECT_EQ(1u, s.in_used);
  // A fresh converter for each input, so that the state left by a refused text can't affect the
  // next one.
  Conv to2(pri_.get(), "UCS-2", "ZEL-939");
  s = Call(to2.get(), {0x0E, hi_, lo_, 0x0E}, 16);
  EXPECT_EQ(EILSEQ, s.err);
  EXPECT_EQ(3u, s.in_used);
  Conv to3(pri_.get(), "UCS-2", "ZEL-939");
  s = Call(to3.get(), {0x0E, hi_}, 16);  // a double-byte code cut
  EXPECT_EQ(EINVAL, s.err);
  // The shift-out is consumed and only the cut code is left, so the caller resumes at hi_ with the
  // converter already in the double-byte state.
  EXPECT_EQ(1u, s.in_used);
}

// The spaces of a shift byte that do not fit are not lost: the shift byte stays unread.
TEST_F(StatefulEbcdic, ShiftSpacesThatDoNotFitAreWrittenOnTheNextCall) {
  Conv to(pri_.get(), "UCS-2", "ZEL-939", '3');
  const Bytes in{0x0E, hi_, lo_, 0x0F, 0xC1};
  // Four bytes hold two units. The ideograph takes one, and the shift-in needs two more for its
  // spaces in mode 3, so it is put off whole instead of writing one space.
  Step s = Call(to.get(), in, 4);  // the ideograph and one space would fit, not two
  EXPECT_EQ(E2BIG, s.err);
  EXPECT_EQ(3u, s.in_used);
  EXPECT_EQ(Ucs2(u"\u6F22"), s.out);
  // Resumes at the unread shift-in, offset 3, with no start call in between: the converter must
  // still be in the double-byte state for 0F to be valid here.
  Step rest = Call(to.get(), in, 16, s.in_used);
  EXPECT_EQ(0u, rest.rc);
  EXPECT_EQ(Ucs2(u"  A"), rest.out);
}

// Each whole text starts in the single-byte state and ends with its shift-in, so a text
// that ends inside a double-byte run does not spoil the next text on the same converter.
TEST_F(StatefulEbcdic, EachWholeTextStartsAndEndsInTheSingleByteState) {
  Conv from(pri_.get(), "ZEL-939", "UCS-2");
  EXPECT_EQ((Bytes{0xC1, 0x0E, hi_, lo_, 0x0F}), Whole(from.get(), Ucs2(u"A\u6F22")));
  // The end call of the text before wrote its 0F, so this text needs no shift byte of its own.
  EXPECT_EQ(Bytes{0xC2}, Whole(from.get(), Ucs2(u"B")));
  Conv to(pri_.get(), "UCS-2", "ZEL-939");
  // A text cut inside its double-byte run, then a plain one.
  EXPECT_EQ(Ucs2(u"A\u6F22"), Whole(to.get(), {0xC1, 0x0E, hi_, lo_}));
  // The text before never had its shift-in, so C2 and C3 are read as single bytes only because the
  // start call put the state back.
  EXPECT_EQ(Ucs2(u"BC"), Whole(to.get(), {0xC2, 0xC3}));
  // The end call needs room for its shift-in.
  ASSERT_EQ(0u, xqiconv(from.get(), nullptr, nullptr, nullptr, nullptr));
  Bytes in = Ucs2(u"\u6F22");
  // Exactly the room for 0E hi lo. The text itself fits and leaves nothing for the closing
  // shift-in.
  Bytes out(3);
  const char* ip = reinterpret_cast<const char*>(in.data());
  size_t il = in.size();
  char* op = reinterpret_cast<char*>(out.data());
  size_t ol = out.size();
  ASSERT_EQ(0u, xqiconv(from.get(), &ip, &il, &op, &ol));
  // A null input with an output buffer is the end call. It has one byte to write and no room left,
  // so it must fail rather than drop the shift-in silently.
  EXPECT_EQ(kXqiconvError, xqiconv(from.get(), nullptr, nullptr, &op, &ol));
  EXPECT_EQ(E2BIG, errno);
}

}  // namespace
}  // namespace vek::iconv::modtest
