// The file header field by field, the numeric key transforms and the collation keys.
#include <bit>
#include <cstring>
#include <mutex>

#include "arcos_icu.h"
#include "isam.h"

namespace vek::sadb::isam {

namespace {

// Header fields, least significant byte first, at the offsets the engine's readers use.
struct Field32 {
  // Byte offset within the 128-byte header. The member pointer beside it lets one table drive both
  // encoding and decoding, so the two directions cannot drift apart.
  size_t at;
  uint32_t FileHeader::*member;
};
struct Field16 {
  size_t at;
  uint16_t FileHeader::*member;
};
struct Field8 {
  size_t at;
  uint8_t FileHeader::*member;
};

// The three tables and the four bytes at kCretrnAt cover each of the 128 bytes exactly once: 84 +
// 32 + 8 + 4. A changed offset or width must keep that sum and overlap no neighbour.
constexpr Field32 kFields32[] = {
    {0, &FileHeader::phyrec},   {4, &FileHeader::delstk},   {8, &FileHeader::numrec},
    {12, &FileHeader::reshdr},  {16, &FileHeader::lstmbr},  {20, &FileHeader::sernum},
    {24, &FileHeader::nument},  {28, &FileHeader::root},    {32, &FileHeader::fileid},
    {36, &FileHeader::servid},  {72, &FileHeader::lanchr},  {76, &FileHeader::supid},
    {80, &FileHeader::hdrpos},  {84, &FileHeader::sihdr},   {88, &FileHeader::timeid},
    {100, &FileHeader::defrel}, {104, &FileHeader::hghtrn}, {108, &FileHeader::hdrseq},
    {112, &FileHeader::tstamp}, {116, &FileHeader::camanc}, {120, &FileHeader::xtdhdr},
};
constexpr Field16 kFields16[] = {
    {40, &FileHeader::verson}, {42, &FileHeader::recszh}, {44, &FileHeader::reclen},
    {46, &FileHeader::extsiz}, {48, &FileHeader::flmode}, {50, &FileHeader::logtyp},
    {52, &FileHeader::maxkbl}, {54, &FileHeader::maxkbn}, {64, &FileHeader::clstyp},
    {66, &FileHeader::length}, {68, &FileHeader::nmem},   {70, &FileHeader::kmem},
    {92, &FileHeader::suptyp}, {94, &FileHeader::maxmrk}, {96, &FileHeader::namlen},
    {98, &FileHeader::xflmod},
};
constexpr Field8 kFields8[] = {
    {56, &FileHeader::updflg}, {57, &FileHeader::ktype},  {58, &FileHeader::autodup},
    {59, &FileHeader::deltyp}, {60, &FileHeader::keypad}, {61, &FileHeader::flflvr},
    {62, &FileHeader::flalgn}, {63, &FileHeader::flpntr},
};
// Copied as raw bytes, not as a number, because the version's bytes keep their own order.
constexpr size_t kCretrnAt = 124;

// The root collator, opened once, with its attributes set here and nowhere else: default
// (tertiary) strength, no normalisation pass, ICU's defaults for the rest. ICU is loaded on
// the first key; without it no collator opens.
struct Collator {
  const vek::os::icu::Api* icu = nullptr;
  UCollator* coll = nullptr;
};

// The static is initialised once, even when several threads arrive together. A failure is kept as
// well: a null collator stays null for the life of the process and is not retried.
const Collator& RootCollator() {
  static const Collator root = [] {
    Collator r;
    const vek::os::icu::Api* icu = vek::os::icu::Load();
    if (icu == nullptr) return r;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = icu->ucol_open("", &status);
    if (U_FAILURE(status)) return r;
    icu->ucol_setAttribute(c, UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
    icu->ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_OFF, &status);
    // One check serves both calls, since ICU functions return at once when status already holds a
    // failure.
    if (U_FAILURE(status)) {
      icu->ucol_close(c);
      return r;
    }
    // Both pointers are set together and only on full success, so a non-null coll implies a usable
    // icu.
    r.icu = icu;
    r.coll = c;
    return r;
  }();
  return root;
}

}  // namespace

void EncodeHeader(const FileHeader& h, std::span<uint8_t, kHeaderSize> out) {
  std::memset(out.data(), 0, out.size());
  for (const Field32& f : kFields32) PutLe32(out, f.at, h.*f.member);
  for (const Field16& f : kFields16) PutLe16(out, f.at, h.*f.member);
  for (const Field8& f : kFields8) out[f.at] = h.*f.member;
  std::memcpy(out.data() + kCretrnAt, h.cretrn, 4);
}

// Takes the bytes as they are and checks nothing; judging the version, lengths and positions is
// left to the caller.
FileHeader DecodeHeader(std::span<const uint8_t, kHeaderSize> in) {
  FileHeader h;
  for (const Field32& f : kFields32) h.*f.member = GetLe32(in, f.at);
  for (const Field16& f : kFields16) h.*f.member = GetLe16(in, f.at);
  for (const Field8& f : kFields8) h.*f.member = in[f.at];
  std::memcpy(h.cretrn, in.data() + kCretrnAt, 4);
  return h;
}

void KeyOfInt(int32_t v, std::span<uint8_t, 4> out) {
  // Flipping the sign bit makes bytewise order equal numeric order: -1 becomes 7F FF FF FF, 0
  // becomes 80 00 00 00 and 1 becomes 80 00 00 01.
  PutBe32(out, 0, static_cast<uint32_t>(v) ^ 0x80000000u);
}

void KeyOfShort(int16_t v, std::span<uint8_t, 2> out) {
  const uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
  out[0] = static_cast<uint8_t>(u >> 8);
  out[1] = static_cast<uint8_t>(u);
}

void KeyOfDouble(double v, std::span<uint8_t, 8> out) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  // A negative double has all its bits inverted, because a larger magnitude must sort lower;
  // others only gain the top bit. So -2.0 starts 3F FF, -1.0 starts 40 0F and 1.0 starts BF F0.
  // -0.0 and 0.0 get different, adjacent keys.
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

void KeyOfBigInt(int64_t v, std::span<uint8_t, 8> out) {
  const uint64_t u = static_cast<uint64_t>(v);
  // Low byte first, so bytewise comparison does not follow value: 256 (00 01 ...) sorts before 1
  // (01 00 ...).
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t IntOfKey(std::span<const uint8_t, 4> key) {
  return static_cast<int32_t>(GetBe32(key, 0) ^ 0x80000000u);
}

int16_t ShortOfKey(std::span<const uint8_t, 2> key) {
  return static_cast<int16_t>(((key[0] << 8) | key[1]) ^ 0x8000);
}

double DoubleOfKey(std::span<const uint8_t, 8> key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | key[i];
  // The top bit of a key is set for non-negative values, the reverse of a double's own sign bit,
  // so the test picks the opposite branch from KeyOfDouble.
  bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

int64_t BigIntOfKey(std::span<const uint8_t, 8> key) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | key[i];
  return static_cast<int64_t>(u);
}

int32_t CollationKey(std::u16string_view text, std::span<uint8_t> room) {
  // Cleared before any early return, so a failed call also leaves zeros and no bytes of an earlier
  // key.
  std::memset(room.data(), 0, room.size());
  const Collator& root = RootCollator();
  if (root.coll == nullptr || text.size() > INT32_MAX) return -1;
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  // The whole key first: a key cut by the collator itself need not be a prefix of it.
  uint8_t small[512];
  // ucol_getSortKey returns the length of the whole key even when the buffer is too small, so this
  // call both makes short keys and measures long ones.
  int32_t need = root.icu->ucol_getSortKey(root.coll, src, len, small, sizeof small);
  if (need <= 0) return -1;
  if (need <= static_cast<int32_t>(sizeof small)) {
    // A 40-byte key with 30 bytes of room is cut to its first 30 and 30 is returned; a key of
    // exactly 30 bytes returns the same, so the result does not tell a cut key from a whole one.
    const size_t n = std::min<size_t>(static_cast<size_t>(need), room.size());
    std::memcpy(room.data(), small, n);
    return static_cast<int32_t>(n);
  }
  std::vector<uint8_t> whole(static_cast<size_t>(need));
  need = root.icu->ucol_getSortKey(root.coll, src, len, whole.data(),
                                   static_cast<int32_t>(whole.size()));
  // The second call must fit the length the first one gave; otherwise the buffer does not hold a
  // whole key.
  if (need <= 0 || static_cast<size_t>(need) > whole.size()) return -1;
  const size_t n = std::min<size_t>(static_cast<size_t>(need), room.size());
  std::memcpy(room.data(), whole.data(), n);
  return static_cast<int32_t>(n);
}

std::array<uint8_t, 4> CollatorVersion() {
  std::array<uint8_t, 4> v{};
  if (const Collator& root = RootCollator(); root.coll != nullptr) {
    UVersionInfo info;
    root.icu->ucol_getVersion(root.coll, info);
    for (int i = 0; i < 4; ++i) v[i] = info[i];
  }
  return v;
}

}  // namespace vek::sadb::isam
