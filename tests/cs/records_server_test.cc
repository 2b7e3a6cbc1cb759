// The logon records and the server record: exact wire bytes at each peer level where
// their fields differ.
#include <gtest/gtest.h>

#include <cstring>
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
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel2219;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::SameBytes;
using vek::xdr::testing::Set;
using vek::xdr::testing::Wire;

// A null text equals only another null, not an empty text; strcmp is reached only when both are
// set.
bool SameText(const char* a, const char* b) {
  return (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
}

// Compared field by field, because ids is a pointer and a decoded record holds its text at another
// address. The time-out is included, so a sent record must have 0 there to match what a decode
// leaves.
bool SameSecId(const ArcSecId& a, const ArcSecId& b) {
  return a.uid == b.uid && SameText(a.ids, b.ids) && a.admin == b.admin &&
         a.last_used == b.last_used && a.usr_time_out == b.usr_time_out;
}

// The fields of the server record that travel.
bool SameServer(const ArcServer& a, const ArcServer& b) {
  if (a.con_info.flags1 != b.con_info.flags1 || a.clnt_flags != b.clnt_flags ||
      a.os_clnt.os != b.os_clnt.os || a.os_clnt.cp != b.os_clnt.cp ||
      !SameBytes(a.msg_info, b.msg_info)) {
    return false;
  }
  // If either identity is missing, the records match only when both are. Otherwise the identities
  // are compared by content.
  if (a.sec_id == nullptr || b.sec_id == nullptr) return a.sec_id == b.sec_id;
  return SameSecId(*a.sec_id, *b.sec_id);
}

const char kLongId[] = "a_user_id_of_25_character";  // 25 characters
const char kCutId[] = "a_user_id_of_25_char";        // its first 20

// Sets every field SystemWire expects. The last two, updater and date, are the ones that travel
// only from 7100.
ArcSystem System() {
  ArcSystem s{};
  s.passwd_exp = 90;
  s.passwd_min_len = 6;
  s.time_out = 3600;
  s.syslog_mask = 0x1F;
  s.exitlog_mask = 0x2;
  s.sys_mask = 0x3;
  Set(s.upd_userid, "ADMIN");
  s.upd_date = 1700000000;
  return s;
}

// The time-out is coded like a date, so it widens from one word to two at level 2210 although it
// holds only 3600. At 2209 the whole record is six words: 90, 6, 3600, 0x1F, 2 and 3.
Bytes SystemWire(uint32_t levels) {
  Wire w;
  w.I(90).W(6).Date(3600, levels).W(0x1F).W(0x2).W(0x3);
  if (levels & ARCXDR_LEVEL_7100) w.Str("ADMIN").Date(1700000000, levels);
  return w;
}

// Builds the records once, then adds a row per record and level and runs them all at the end.
// Where a level drops or shortens a field, the row gets a second record that states what a decode
// should return.
TEST(LogonRecords, WireBytesAtEachPeerLevel) {
  ArcOSInfo os{ARC_OS_LINUX_INTEL, 819};

  ArcSecId sec{};
  sec.uid = 42;
  // The field is a plain char pointer, so the literal needs the cast; nothing may write to this
  // record's text or free it.
  sec.ids = const_cast<char*>("G1,G2");
  sec.admin = 0x8003;
  // All bits set makes the two widths visible: eight FF bytes in the current form from 2210, one
  // FFFFFFFF word in the old form.
  sec.last_used = -1;
  sec.usr_time_out = 0;  // never travels
  ArcSecId no_ids = sec;
  // Missing ids still take a word on the wire, the 0 between 42 and 0x8003.
  no_ids.ids = nullptr;

  ArcSystem sys = System();
  // The system record as it decodes below 7100, with the two fields that stay behind zeroed.
  ArcSystem sys_short = sys;
  std::memset(sys_short.upd_userid, 0, sizeof sys_short.upd_userid);
  sys_short.upd_date = 0;

  ArcMsgInfo msg{};
  Set(msg.userid, kLongId);
  Set(msg.acct_info, "dept 7");
  msg.log_id = 12345;
  ArcMsgInfo msg_cut = msg;
  // Clears the whole field before the shorter id goes in, so none of the five characters past the
  // twentieth can remain and upset a byte comparison.
  std::memset(msg_cut.userid, 0, sizeof msg_cut.userid);
  Set(msg_cut.userid, kCutId);

  ArcServerVersion ver{};
  Set(ver.version, "7.1.1.2");
  Set(ver.os, "Linux");
  Set(ver.os_level, "6.1.0");
  Set(ver.db, "");
  Set(ver.db_level, "1");
  Set(ver.sm, "HOLMEK");
  Set(ver.sm_level, "8.1");

  // The server record: only flags1, clnt_flags, os_clnt, the short message identity and
  // the optional old-form security identity travel.
  ArcServer srvr{};
  Set(srvr.name, "archive1");
  srvr.con_info.flags1 = SRVR_FLAGS_CLOSE_AFTER_REQUEST | SRVR_FLAGS_VERSION_2114;
  srvr.con_info.flags2 = SRVR_FLAGS2_VERSION_2209;  // never travels
  srvr.clnt_flags = ARC_CLNT_FLAGS_SKIP_OLD_LEVELS;
  srvr.os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr.msg_info = msg;
  srvr.support = 0x7;  // never travels
  // Starts empty and takes over only what travels, so name, flags2 and support stay zero as in a
  // fresh decoded record.
  ArcServer srvr_expect{};
  srvr_expect.con_info.flags1 = srvr.con_info.flags1;
  srvr_expect.clnt_flags = srvr.clnt_flags;
  srvr_expect.os_clnt = srvr.os_clnt;
  // The cut id is expected at each level here, unlike in the message info rows.
  srvr_expect.msg_info = msg_cut;
  // The part both server rows share, up to the marker for the security identity: flags1
  // 0x00100001, client flags 8, system 18, code page 819, then the short message identity.
  const Bytes srvr_head =
      Wire().W(0x00100001).W(0x8).W(18).W(819).Str(kCutId).Str("dept 7").W(12345);
  ArcServer with_sec = srvr;
  with_sec.sec_id = &sec;
  ArcServer with_sec_expect = srvr_expect;
  // Both records point at the same identity; SameServer looks at its content, so the decoded one
  // may live elsewhere.
  with_sec_expect.sec_id = &sec;

  std::vector<Row> rows;
  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    const bool v7100 = (levels & ARCXDR_LEVEL_7100) != 0;

    rows.push_back(MakeRow<ArcOSInfo>("os info" + at, ArcXDR_ArcOSInfo, os, levels,
                                      Wire().W(18).W(819), SameBytes<ArcOSInfo>));

    rows.push_back(MakeRow<ArcSecId>("security id" + at, ArcXDR_ArcSecId, sec, levels,
                                     Wire().W(42).Str("G1,G2").W(0x8003).Date(-1, levels),
                                     SameSecId));
    // Inside the server record the last-used time stays one word at every level.
    rows.push_back(MakeRow<ArcSecId>("old security id" + at, ArcXDR_ArcSecIdOld, sec, levels,
                                     Wire().W(42).Str("G1,G2").W(0x8003).W(0xFFFFFFFF), SameSecId));
    rows.push_back(MakeRow<ArcSecId>("security id without ids" + at, ArcXDR_ArcSecId, no_ids,
                                     levels, Wire().W(42).W(0).W(0x8003).Date(-1, levels),
                                     SameSecId));

    // Below 7100 the system record ends after sys_mask.
    rows.push_back(MakeRow<ArcSystem>("system" + at, ArcXDR_ArcSystem, sys, v7100 ? sys : sys_short,
                                      levels, SystemWire(levels), SameBytes<ArcSystem>));

    // A user id of 25 characters travels cut to 20 below 7100 and whole at 7100.
    rows.push_back(MakeRow<ArcMsgInfo>(
        "message info" + at, ArcXDR_ArcMsgInfo, msg, v7100 ? msg : msg_cut, levels,
        Wire().Str(v7100 ? kLongId : kCutId).Str("dept 7").W(12345), SameBytes<ArcMsgInfo>));

    rows.push_back(MakeRow<ArcServerVersion>(
        "server version" + at, ArcXDR_ArcServerVersion, ver, levels,
        Wire().Str("7.1.1.2").Str("Linux").Str("6.1.0").Str("").Str("1").Str("HOLMEK").Str("8.1"),
        SameBytes<ArcServerVersion>));

    // The message identity in the server record is the short form even at 7100.
    rows.push_back(MakeRow<ArcServer>("server without security id" + at, ArcXDR_ArcServer, srvr,
                                      srvr_expect, levels, Wire().Append(srvr_head).Absent(),
                                      SameServer));
    // After the Present marker comes the old form of the identity, which ends in a single FFFFFFFF
    // word even where the stream's dates have eight bytes.
    rows.push_back(MakeRow<ArcServer>(
        "server with security id" + at, ArcXDR_ArcServer, with_sec, with_sec_expect, levels,
        Wire().Append(srvr_head).Present().W(42).Str("G1,G2").W(0x8003).W(0xFFFFFFFF), SameServer));
  }
  RunRows(rows);
}

// The record codes its message and security identities in their old forms even on a 7100 stream.
// The level word in resv3 must read the same afterwards, or later records on the stream would be
// coded in the wrong form.
TEST(LogonRecords, TheServerRecordLeavesTheStreamLevelsAsTheyWere) {
  ArcServer srvr{};
  vek::xdr::testing::MemStream e(ARCXDR_OP_ENCODE, kLevel7100);
  ASSERT_NE(0, ArcXDR_ArcServer(e.get(), &srvr));
  EXPECT_EQ(kLevel7100, e.get()->resv3);
}

// The id is one character over the 20 that fit below 7100. The same bytes are refused at 2219 and
// accepted at 7100, so a decode rejects an overlong id while an encode cuts it.
TEST(LogonRecords, ALongUserIdCannotBeDecodedBelow7100) {
  ArcMsgInfo msg{};
  Bytes wire = Wire().Str("twenty_one_characters").Str("").W(0);
  EXPECT_FALSE(vek::xdr::testing::Decode(ArcXDR_ArcMsgInfo, wire, msg, kLevel2219));
  EXPECT_TRUE(vek::xdr::testing::Decode(ArcXDR_ArcMsgInfo, wire, msg, kLevel7100));
  EXPECT_STREQ("twenty_one_characters", msg.userid);
}

// Each case gives a code page, an id and the text expected back. Cutting purely by byte count
// could split a character of several bytes, so the cut may have to fall earlier.
TEST(LogonRecords, BelowLevel7100AUserIdIsCutOnACharacterBoundary) {
  for (const vek::records::testing::MultiByteCut& c : vek::records::testing::MultiByteCuts()) {
    SCOPED_TRACE(c.cp);
    ArcMsgInfo msg{};
    Set(msg.userid, c.text.c_str());
    // Encoder and decoder get the same level and code page, since where a character ends depends
    // on the code page.
    vek::xdr::testing::MemStream e(ARCXDR_OP_ENCODE, kLevel2219, c.cp);
    ASSERT_TRUE(e.created());
    ASSERT_NE(0, ArcXDR_ArcMsgInfo(e.get(), &msg));
    EXPECT_EQ(c.text, msg.userid);  // the record keeps the whole id
    vek::xdr::testing::MemStream d(ARCXDR_OP_DECODE, kLevel2219, c.cp);
    d.Feed(e.out());
    ArcMsgInfo got{};
    ASSERT_NE(0, ArcXDR_ArcMsgInfo(d.get(), &got));
    // The shortened id has to be accepted by a decode at the same level and match the case's
    // expected text.
    EXPECT_EQ(c.read_back, got.userid);
  }
}

}  // namespace
