// Users, groups, permission entries, printers and print-option sets: exact wire bytes at
// each peer level where their fields differ, and the short widths of older peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "arcrecs.h"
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
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::kLevel2219;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::kLevel7112;
using vek::xdr::testing::SameBytes;
using vek::xdr::testing::Set;
using vek::xdr::testing::Wire;

ArcUser User() {
  ArcUser u{};
  u.uid = 1001;
  Set(u.userid, "JSMITH");
  Set(u.passwd, "Geheim42");
  Set(u.desc, "Claims clerk");
  Set(u.name, "Jo Smith");
  Set(u.acct_info, "ACCT-9");
  Set(u.company, "Varnel");
  Set(u.title, "Clerk");
  Set(u.addr1, "1 Main St");
  Set(u.addr2, "");
  Set(u.addr3, "Springfield");
  Set(u.addr4, "");
  Set(u.dept, "Claims");
  Set(u.building, "B");
  Set(u.room, "101");
  Set(u.phone, "555-0100");
  Set(u.fax, "555-0101");
  Set(u.cover_page, "std");
  u.pid = 7;
  u.admin = 0x0005;
  u.last_pw_chng = 19000;
  u.time_out = -1;
  u.id_perms = 0x0000000F;
  Set(u.email, "jo@example.com");
  Set(u.upd_userid, "ADMIN");
  u.upd_date = 1700000000;
  return u;
}

Bytes UserWire(uint32_t levels) {
  Wire w;
  w.W(1001).Str("JSMITH").Str("Geheim42").Str("Claims clerk").Str("Jo Smith").Str("ACCT-9");
  w.Str("Varnel").Str("Clerk").Str("1 Main St").Str("").Str("Springfield").Str("");
  w.Str("Claims").Str("B").Str("101").Str("555-0100").Str("555-0101").Str("std");
  w.W(7).W(5).Date(19000, levels);
  if (levels & ARCXDR_LEVEL_2210) {
    w.Date(-1, levels).W(0xF);
    if (levels & ARCXDR_LEVEL_7100) w.Str("jo@example.com").Str("ADMIN").Date(1700000000, levels);
  }
  return w;
}

// The user as a decode at `levels` gives it back: fields that did not travel stay zero.
ArcUser UserAt(uint32_t levels) {
  ArcUser u = User();
  if (!(levels & ARCXDR_LEVEL_2210)) {
    u.time_out = 0;
    u.id_perms = 0;
  }
  if (!(levels & ARCXDR_LEVEL_2210) || !(levels & ARCXDR_LEVEL_7100)) {
    std::memset(u.email, 0, sizeof u.email);
    std::memset(u.upd_userid, 0, sizeof u.upd_userid);
    u.upd_date = 0;
  }
  return u;
}

TEST(UserRecords, WireBytesAtEachPeerLevel) {
  ArcGroup g{};
  g.gid = 55;
  g.id = 1001;
  Set(g.name, "CLAIMS");
  Set(g.desc, "Claims team");
  Set(g.upd_userid, "ADMIN");
  g.upd_date = 1700000000;
  ArcGroup g_short = g;
  std::memset(g_short.upd_userid, 0, sizeof g_short.upd_userid);
  g_short.upd_date = 0;

  ArcUsrGrpId perm{1001, 55, 0x80000001u};

  ArcPrinter p{};
  p.pid = 7;
  Set(p.name, "floor2");
  Set(p.desc, "Second floor laser");
  Set(p.queue, "LP2Q");
  p.type = 'P';
  Set(p.upd_userid, "ADMIN");
  p.upd_date = -2;
  ArcPrinter p_short = p;
  std::memset(p_short.upd_userid, 0, sizeof p_short.upd_userid);
  p_short.upd_date = 0;

  auto same_options = [](const ArcPrinterOptions& a, const ArcPrinterOptions& b) {
    if (a.id != b.id || std::strcmp(a.name, b.name) != 0 || a.type != b.type) return false;
    if (a.buf == nullptr || b.buf == nullptr) return a.buf == b.buf;
    return std::strcmp(a.buf, b.buf) == 0;
  };
  ArcPrinterOptions opts{};
  opts.id = 3;
  Set(opts.name, "duplex");
  opts.type = 'O';
  opts.buf = const_cast<char*>("[PRINT]\nDUPLEX=1\n");
  ArcPrinterOptions no_buf = opts;
  no_buf.buf = nullptr;

  std::vector<Row> rows;
  // Below 2210 the user ends after its last password change, whatever 7100 says: the last
  // set is 7100 without 2210.
  std::vector<uint32_t> user_levels(std::begin(kEveryLevel), std::end(kEveryLevel));
  user_levels.push_back(ARCXDR_LEVEL_7100);
  for (uint32_t levels : user_levels) {
    rows.push_back(MakeRow<ArcUser>("user at " + std::to_string(levels), ArcXDR_ArcUser, User(),
                                    UserAt(levels), levels, UserWire(levels), SameBytes<ArcUser>));
  }

  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    const bool v7100 = (levels & ARCXDR_LEVEL_7100) != 0;

    // Below 7100 a group carries exactly gid, id, name and desc.
    Wire gw;
    gw.W(55).W(1001).Str("CLAIMS").Str("Claims team");
    if (v7100) gw.Str("ADMIN").Date(1700000000, levels);
    rows.push_back(MakeRow<ArcGroup>("group" + at, ArcXDR_ArcGroup, g, v7100 ? g : g_short, levels,
                                     gw, SameBytes<ArcGroup>));

    rows.push_back(MakeRow<ArcUsrGrpId>("permission entry" + at, ArcXDR_ArcUsrGrpId, perm, levels,
                                        Wire().W(1001).W(55).W(0x80000001u),
                                        SameBytes<ArcUsrGrpId>));

    Wire pw;
    pw.W(7).Str("floor2").Str("Second floor laser").Str("LP2Q").Byte('P');
    if (v7100) pw.Str("ADMIN").Date(-2, levels);
    rows.push_back(MakeRow<ArcPrinter>("printer" + at, ArcXDR_ArcPrinter, p, v7100 ? p : p_short,
                                       levels, pw, SameBytes<ArcPrinter>));

    rows.push_back(MakeRow<ArcPrinterOptions>(
        "print options" + at, ArcXDR_ArcPrinterOptions, opts, levels,
        Wire().W(3).Str("duplex").Byte('O').Str("[PRINT]\nDUPLEX=1\n"), same_options));
    rows.push_back(MakeRow<ArcPrinterOptions>(
        "print options without buffer" + at, ArcXDR_ArcPrinterOptions, no_buf, levels,
        Wire().W(3).Str("duplex").Byte('O').W(0), same_options));
  }
  RunRows(rows);
}

// Round trip of a record whose one width-limited field holds `len` characters; true when
// the decode succeeds, and then the text came back whole.
template <typename T, size_t N>
bool RoundTrip(int (*codec)(ArcXDR*, T*), char (T::*field)[N], size_t len, uint32_t levels) {
  T rec{};
  const std::string text(len, 'q');
  Set(rec.*field, text.c_str());
  const Bytes wire = Encode(codec, rec, levels);
  // Encoding is never cut: the text travels whole, as length word and UCS-2 units.
  const Bytes whole = Wire().Str(text.c_str());
  EXPECT_NE(wire.end(), std::search(wire.begin(), wire.end(), whole.begin(), whole.end()));
  T back{};
  const bool ok = Decode(codec, wire, back, levels);
  if (ok) {
    EXPECT_EQ(text, back.*field);
  }
  ArcXDR_Free(codec, &back);
  return ok;
}

TEST(UserRecords, LongIdsEncodeWholeButOlderPeersCannotDecodeThem) {
  // The short forms hold 20 characters of a user id or group name and 16 of a printer
  // queue (21 and 17 bytes with the terminator); the long forms 128 and 60.
  struct Case {
    const char* what;
    size_t len;
    uint32_t levels;
    bool decodes;
  };
  const Case ids[] = {
      {"20 at 2219", 20, kLevel2219, true},   {"21 at 2219", 21, kLevel2219, false},
      {"30 at 2219", 30, kLevel2219, false},  {"30 at 7100", 30, kLevel7100, true},
      {"128 at 7100", 128, kLevel7100, true},
  };
  for (const Case& c : ids) {
    EXPECT_EQ(c.decodes, RoundTrip(ArcXDR_ArcUser, &ArcUser::userid, c.len, c.levels))
        << "user id " << c.what;
    EXPECT_EQ(c.decodes, RoundTrip(ArcXDR_ArcUser, &ArcUser::passwd, c.len, c.levels))
        << "password " << c.what;
    EXPECT_EQ(c.decodes, RoundTrip(ArcXDR_ArcGroup, &ArcGroup::name, c.len, c.levels))
        << "group name " << c.what;
  }
  const Case queues[] = {
      {"16 at 2209", 16, kLevel2209, true},  {"17 at 2209", 17, kLevel2209, false},
      {"20 at 2219", 20, kLevel2219, false}, {"20 at 7100", 20, kLevel7100, true},
      {"60 at 7112", 60, kLevel7112, true},
  };
  for (const Case& c : queues) {
    EXPECT_EQ(c.decodes, RoundTrip(ArcXDR_ArcPrinter, &ArcPrinter::queue, c.len, c.levels))
        << "queue " << c.what;
  }
}

TEST(UserRecords, PasswordsNeverLeaveTheStream) {
  // Codecs write nothing but the stream: a full and a failed decode and free mode of a
  // record carrying a password print nothing anywhere.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ArcUser u = User();
  Bytes wire = Encode(ArcXDR_ArcUser, u, kLevel7100);
  ArcUser back{};
  EXPECT_TRUE(Decode(ArcXDR_ArcUser, wire, back, kLevel7100));
  EXPECT_STREQ("Geheim42", back.passwd);
  ArcXDR_Free(ArcXDR_ArcUser, &back);
  ArcUser partial{};
  EXPECT_FALSE(Decode(ArcXDR_ArcUser, Bytes(wire.begin(), wire.begin() + 40), partial, kLevel7100));
  ArcXDR_Free(ArcXDR_ArcUser, &partial);
  std::fflush(stdout);
  std::fflush(stderr);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

}  // namespace
