// Report-distribution records: exact wire bytes (levels act only inside dates and the
// embedded user and printer records), arrays of banners, reports and recipients, and free
// mode after full and partial decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "arcrecs.h"
#include "arcrecs_rd.h"
#include "records_fixture.h"
#include "xdr_testing.h"

namespace {

using vek::records::testing::MakeRow;
using vek::records::testing::Row;
using vek::records::testing::RunRows;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::Decode;
using vek::xdr::testing::Encode;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel2114;
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::SameBytes;
using vek::xdr::testing::Set;
using vek::xdr::testing::Wire;

// Fills the who-and-when fields that banners, reports, schedules, bundles and distributions share.
// Stamps writes the same two ids and two dates as expected bytes, so a value changed here must
// change there too. Any record type with these four members works as T.
template <typename T>
void SetStamps(T& r) {
  Set(r.create_userid, "RDADMIN");
  r.create_date = 1600000000;
  Set(r.upd_userid, "ADMIN");
  r.upd_date = 1700000000;
}

// Appends what SetStamps stored, in wire order: creator, creation date, updater, update date. Only
// the dates depend on the levels. It is the last call for a record, because the stamps close the
// record, and it returns the same Wire so the result can go straight into a row.
Wire& Stamps(Wire& w, uint32_t levels) {
  return w.Str("RDADMIN").Date(1600000000, levels).Str("ADMIN").Date(1700000000, levels);
}

// Builds the 121 bytes of a banner's format block with marks at the first, middle and last
// offsets. A codec that stopped at a zero byte would lose the 'X' at 60, and one that was a byte
// short would lose the 0x01 at 120.
Bytes Format() {
  Bytes f(121, 0);
  f[0] = 0xFF;
  f[60] = 'X';
  f[120] = 0x01;  // zero bytes in between travel as they are
  return f;
}

// Builds the banner whose bytes BannerWire expects; the two must be edited together. Only the id
// varies, so the two banners of a bundle can be told apart.
ArcRDBanner Banner(int32_t id) {
  ArcRDBanner b{};
  b.ban_id = id;
  Set(b.name, "cover");
  Set(b.desc, "Cover page");
  b.type = 'H';
  b.seq = 2;
  Bytes f = Format();
  // Copied by size and not as text, since the block has a zero at offset 1 where a text copy would
  // end.
  std::memcpy(b.format, f.data(), f.size());
  SetStamps(b);
  return b;
}

// Appends to the caller's Wire instead of returning a new one, so the bundle row can nest banners
// between its own count words. For id 9 it gives 9, the two texts, 'H', 2, the format block and
// then the stamps.
Wire& BannerWire(Wire& w, int32_t id, uint32_t levels) {
  w.I(id).Str("cover").Str("Cover page").Byte('H').W(2).Raw(Format());
  return Stamps(w, levels);
}

// Builds the report on the heap, where make_unique zeroes it, and returns a copy. ReportWire lists
// the same values in wire order, from id 17 to application group CLM.
ArcRDReport Report() {
  auto r = std::make_unique<ArcRDReport>();
  r->rept_id = 17;
  Set(r->name, "daily");
  Set(r->desc, "Daily claims");
  r->must_match = 'Y';
  r->seq = 1;
  r->type = 'F';
  Set(r->query, "WHERE amount > 100");
  r->fid = 4;
  Set(r->folder, "Claims");
  r->agid = 5001;
  Set(r->applgroup, "CLM");
  SetStamps(*r);
  return *r;
}

// Expected bytes of Report(). Folder and application group each travel as a number followed by a
// name: 4 and Claims, then 5001 and CLM.
Wire& ReportWire(Wire& w, uint32_t levels) {
  w.W(17).Str("daily").Str("Daily claims").Byte('Y').W(1).Byte('F').Str("WHERE amount > 100");
  w.W(4).Str("Claims").W(5001).Str("CLM");
  return Stamps(w, levels);
}

// Compares two bundles by content. The pointers are nulled in shallow copies first, because a
// decoded bundle has its arrays at other addresses and would never match byte for byte. The counts
// are part of that first comparison, so the loops can index b's arrays with a's counts.
bool SameBundle(const ArcRDBundle& a, const ArcRDBundle& b) {
  ArcRDBundle x = a;
  ArcRDBundle y = b;
  x.banners = y.banners = nullptr;
  x.reports = y.reports = nullptr;
  if (!SameBytes(x, y)) return false;
  for (int i = 0; i < a.num_banners; ++i) {
    if (!SameBytes(a.banners[i], b.banners[i])) return false;
  }
  for (int i = 0; i < a.num_reports; ++i) {
    if (!SameBytes(a.reports[i], b.reports[i])) return false;
  }
  return true;
}

// Works like SameBundle for the single recipient array: the record without its pointer first,
// which also settles the count, then element by element.
bool SameDist(const ArcRDDist& a, const ArcRDDist& b) {
  ArcRDDist x = a;
  ArcRDDist y = b;
  x.recip_ids = y.recip_ids = nullptr;
  if (!SameBytes(x, y)) return false;
  for (int i = 0; i < a.num_recip_ids; ++i) {
    if (!SameBytes(a.recip_ids[i], b.recip_ids[i])) return false;
  }
  return true;
}

// Checks first that both sides have, or both lack, a user and a printer. After that a null test on
// a also covers b, so the last expression dereferences only pointers that are set.
bool SameRecipInfo(const ArcRDRecipInfo& a, const ArcRDRecipInfo& b) {
  if ((a.user == nullptr) != (b.user == nullptr)) return false;
  if ((a.printer == nullptr) != (b.printer == nullptr)) return false;
  return (a.user == nullptr || SameBytes(*a.user, *b.user)) &&
         (a.printer == nullptr || SameBytes(*a.printer, *b.printer));
}

// Each row pairs a record with its expected bytes and a comparison, once per level. Rows are only
// collected in the loops and run by the last statement, so whatever a record points at has to be
// declared outside the loop bodies.
TEST(DistributionRecords, WireBytesAtEachPeerLevel) {
  std::vector<Row> rows;
  // Arrays the bundle and distribution rows point at; they outlive the rows.
  ArcRDBanner banners[2] = {Banner(1), Banner(2)};
  // The last entry covers a negative id and a zero state byte.
  ArcRDRecipient recips[3] = {{1001, 'Y'}, {7, 'N'}, {-1, 0}};
  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    // A named Wire is needed because BannerWire takes a non-const reference, which a temporary
    // cannot bind to. Rows that only chain member calls can start from Wire() directly.
    Wire bw;
    rows.push_back(MakeRow<ArcRDBanner>("banner" + at, ArcXDR_ArcRDBanner, Banner(9), levels,
                                        BannerWire(bw, 9, levels), SameBytes<ArcRDBanner>));

    Wire rw;
    rows.push_back(MakeRow<ArcRDReport>("report" + at, ArcXDR_ArcRDReport, Report(), levels,
                                        ReportWire(rw, levels), SameBytes<ArcRDReport>));

    // The repeat word comes right after the retry byte, before day, hour and minute.
    ArcRDSchedule s{};
    s.sched_id = 3;
    Set(s.name, "nightly");
    Set(s.desc, "Every night");
    s.retry_if_not_ready = 'Y';
    s.sc_day = 1;
    s.sc_hour = 23;
    s.sc_min = 30;
    s.start_date = 19000;
    // A negative date shows the width and the sign: one FFFFFFFF word below level 2210, eight FF
    // bytes from it.
    s.end_date = -1;
    // The two flags together are the word 0xA expected below, that is bits 8 and 2.
    s.repeat = ARCRD_REPEAT_DAILY | ARCRD_REPEAT_UNTIL;
    SetStamps(s);
    Wire sw;
    sw.W(3).Str("nightly").Str("Every night").Byte('Y').W(0xA).W(1).W(23).W(30);
    sw.Date(19000, levels).Date(-1, levels);
    rows.push_back(MakeRow<ArcRDSchedule>("schedule" + at, ArcXDR_ArcRDSchedule, s, levels,
                                          Stamps(sw, levels), SameBytes<ArcRDSchedule>));

    ArcRDSystemOptions o{};
    o.run_state = 'R';
    o.interval = 60;
    // A negative value in a word field, expected as FFFFFFFB.
    o.load_window = -5;
    o.max_retries = 3;
    Set(o.smtp, "mail.example.com");
    Set(o.from, "rd@example.com");
    Set(o.replyto, "");
    Set(o.attach, "/tmp/rd");
    o.processlog_mask = 0x11;
    // This record carries only the update half of the stamps, so SetStamps and Stamps do not fit
    // it and both sides are written out.
    Set(o.upd_userid, "ADMIN");
    o.upd_date = 1700000000;
    rows.push_back(MakeRow<ArcRDSystemOptions>("system options" + at, ArcXDR_ArcRDSystemOptions, o,
                                               levels,
                                               Wire()
                                                   .Byte('R')
                                                   .W(60)
                                                   .I(-5)
                                                   .W(3)
                                                   .Str("mail.example.com")
                                                   .Str("rd@example.com")
                                                   .Str("")
                                                   .Str("/tmp/rd")
                                                   .W(0x11)
                                                   .Str("ADMIN")
                                                   .Date(1700000000, levels),
                                               SameBytes<ArcRDSystemOptions>));

    // Two banners and no reports: the count 2, two banners and the count 0.
    ArcRDBundle bundle{};
    bundle.bund_id = 8;
    Set(bundle.name, "claims");
    Set(bundle.desc, "Claims bundle");
    bundle.notify = 'N';
    bundle.notify_mask = 0x3;
    bundle.notify_id = 1001;
    bundle.format = ARCRD_BUNDLE_FORMAT_PDF;
    bundle.include_manifest = 'Y';
    Set(bundle.bundle_lang, "ENU");
    // Only the banner side is set. The report count and pointer stay zero from the initialiser,
    // which gives the lone count word 0 after the banners.
    bundle.num_banners = 2;
    bundle.banners = banners;
    SetStamps(bundle);
    Wire bundle_wire;
    bundle_wire.W(8).Str("claims").Str("Claims bundle").Byte('N').W(0x3).W(1001).W(1).Byte('Y');
    bundle_wire.Str("ENU").W(2);
    // Each nested banner carries its own complete stamps, coded at the same levels as the bundle,
    // so its dates widen together with the bundle's. The bundle's own stamps follow only after
    // both arrays.
    BannerWire(bundle_wire, 1, levels);
    BannerWire(bundle_wire, 2, levels);
    bundle_wire.W(0);
    rows.push_back(MakeRow<ArcRDBundle>("bundle" + at, ArcXDR_ArcRDBundle, bundle, levels,
                                        Stamps(bundle_wire, levels), SameBundle));

    ArcRDDist dist{};
    dist.dist_id = 77;
    dist.bund_id = 8;
    dist.sched_id = 3;
    dist.sched_state = 'Y';
    Set(dist.name, "to claims");
    Set(dist.desc, "");
    dist.delivery = 'E';
    dist.notify = 'N';
    dist.notify_mask = 0;
    dist.notify_id = 0;
    dist.num_recip_ids = 3;
    dist.recip_ids = recips;
    SetStamps(dist);
    Wire dist_wire;
    dist_wire.W(77).W(8).W(3).Byte('Y').Str("to claims").Str("").Byte('E').Byte('N').W(0).W(0);
    // The count 3 comes first, then an id word and a state byte for each recipient: 1001 'Y', 7
    // 'N', -1 and 0.
    dist_wire.W(3).W(1001).Byte('Y').W(7).Byte('N').I(-1).Byte(0);
    rows.push_back(MakeRow<ArcRDDist>("distribution" + at, ArcXDR_ArcRDDist, dist, levels,
                                      Stamps(dist_wire, levels), SameDist));

    ArcRDLoadInfo load{};
    load.agid = 5001;
    load.load_date = 19001;
    Set(load.load_id, "5001-1-0-7FAA");
    rows.push_back(MakeRow<ArcRDLoadInfo>("load info" + at, ArcXDR_ArcRDLoadInfo, load, levels,
                                          Wire().W(5001).Date(19001, levels).Str("5001-1-0-7FAA"),
                                          SameBytes<ArcRDLoadInfo>));

    ArcRDSchedInfo run{77, 3, 1700003600};
    rows.push_back(MakeRow<ArcRDSchedInfo>("planned run" + at, ArcXDR_ArcRDSchedInfo, run, levels,
                                           Wire().W(77).W(3).Date(1700003600, levels),
                                           SameBytes<ArcRDSchedInfo>));
  }

  // A resolved recipient carries the user and printer records with their own levels.
  ArcUser user{};
  user.uid = 1001;
  Set(user.userid, "JSMITH");
  Set(user.email, "jo@example.com");
  // What a decode can give back below 7100: the email does not travel there, so the expected
  // record has it zeroed while the encoded one keeps it.
  ArcUser user_short = user;
  std::memset(user_short.email, 0, sizeof user_short.email);
  ArcRDRecipInfo info{&user, nullptr};
  ArcRDRecipInfo info_short{&user_short, nullptr};
  // Expected bytes of a recipient with a user and no printer. The 7100 fields are nested in the
  // 2210 branch because they follow that branch's date and word. With neither level bit set the
  // user ends after the first date. The closing Absent is the marker for the missing printer.
  auto user_wire = [](uint32_t levels) {
    Wire w;
    w.Present().W(1001).Str("JSMITH");
    for (int i = 0; i < 16; ++i) w.Str("");  // passwd to cover_page
    w.W(0).W(0).Date(0, levels);
    if (levels & ARCXDR_LEVEL_2210) {
      w.Date(0, levels).W(0);
      if (levels & ARCXDR_LEVEL_7100) w.Str("jo@example.com").Str("").Date(0, levels);
    }
    return w.Absent();
  };
  ArcPrinter printer{};
  printer.pid = 7;
  Set(printer.queue, "LP2Q");
  printer.type = 'P';
  Set(printer.upd_userid, "ADMIN");
  // Only the updater id needs clearing here; the update date that travels with it from 7100 was
  // never set and is already zero.
  ArcPrinter printer_short = printer;
  std::memset(printer_short.upd_userid, 0, sizeof printer_short.upd_userid);
  ArcRDRecipInfo to_printer{nullptr, &printer};
  ArcRDRecipInfo to_printer_short{nullptr, &printer_short};
  ArcRDRecipInfo nobody{nullptr, nullptr};
  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    const bool v7100 = (levels & ARCXDR_LEVEL_7100) != 0;
    // The row takes both the record to encode and the one a decode should yield, since below 7100
    // they differ by the email.
    rows.push_back(MakeRow<ArcRDRecipInfo>("recipient user" + at, ArcXDR_ArcRDRecipInfo, info,
                                           v7100 ? info : info_short, levels, user_wire(levels),
                                           SameRecipInfo));
    Wire pw;
    // The user's absence marker comes before the printer. The queue is the third text, so the two
    // empty ones in front of it still take their places.
    pw.Absent().Present().W(7).Str("").Str("").Str("LP2Q").Byte('P');
    if (v7100) pw.Str("ADMIN").Date(0, levels);
    rows.push_back(MakeRow<ArcRDRecipInfo>("recipient printer" + at, ArcXDR_ArcRDRecipInfo,
                                           to_printer, v7100 ? to_printer : to_printer_short,
                                           levels, pw, SameRecipInfo));
    rows.push_back(MakeRow<ArcRDRecipInfo>("no recipient" + at, ArcXDR_ArcRDRecipInfo, nobody,
                                           levels, Wire().Absent().Absent(), SameRecipInfo));
  }
  RunRows(rows);
}

// A 100-character updater id must survive a round trip at an old, a middle and a new level. This
// differs from the user id of the logon message, which is cut to 20 characters below 7100.
TEST(DistributionRecords, UpdateUserIdsKeepTheirLongFormAtEveryLevel) {
  const std::string long_id(100, 'u');
  ArcRDBanner b = Banner(1);
  Set(b.upd_userid, long_id.c_str());
  for (uint32_t levels : {kLevel2114, kLevel2209, kLevel7100}) {
    ArcRDBanner back{};
    EXPECT_TRUE(Decode(ArcXDR_ArcRDBanner, Encode(ArcXDR_ArcRDBanner, b, levels), back, levels));
    EXPECT_EQ(long_id, back.upd_userid);
  }
}

TEST(DistributionRecords, ABundleWithReportsDecodesAndFreesWhole) {
  // This array belongs to the test and is released with delete[] below. The decoded copy is a
  // separate allocation that goes through ArcXDR_Free; the two ways of releasing must not be
  // mixed.
  ArcRDReport* reports = new ArcRDReport[2]{Report(), Report()};
  // Different from the 17 of the first report, so the check after decoding shows that the second
  // element was really read.
  reports[1].rept_id = 18;
  ArcRDBundle bundle{};
  bundle.num_reports = 2;
  bundle.reports = reports;
  Bytes wire = Encode(ArcXDR_ArcRDBundle, bundle, kLevel7100);
  // Zeroed, so both array pointers are null before the decode fills them.
  auto back = std::make_unique<ArcRDBundle>();
  ASSERT_TRUE(Decode(ArcXDR_ArcRDBundle, wire, *back, kLevel7100));
  ASSERT_EQ(2, back->num_reports);
  EXPECT_EQ(18, back->reports[1].rept_id);
  EXPECT_STREQ("WHERE amount > 100", back->reports[1].query);
  // A count of 0 leaves no array behind.
  EXPECT_EQ(nullptr, back->banners);
  ArcXDR_Free(ArcXDR_ArcRDBundle, back.get());
  // Free mode also nulls the pointer, so the record does not keep a stale address.
  EXPECT_EQ(nullptr, back->reports);
  delete[] reports;
  // Uses the encoded bytes, which do not depend on the deleted array, to check decodes that break
  // off part way and the freeing after them.
  vek::xdr::testing::ExpectPrefixesFailAndFree(ArcXDR_ArcRDBundle, wire, kLevel7100);
}

}  // namespace
