// Helpers of the XDR and record-codec tests: a stream over memory, hex byte strings, a
// builder that spells out the archive's wire form unit by unit, and round trips of records
// at a given set of peer levels.
#ifndef VEK_TESTS_XDR_XDR_TESTING_H_
#define VEK_TESTS_XDR_XDR_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arcxdr.h"
#include "vekiconv.h"

namespace vek::xdr::testing {

using Bytes = std::vector<uint8_t>;

// Peer levels as negotiation sets them: each level with every lower one.
inline constexpr uint32_t kBelow2114 = 0x00;
inline constexpr uint32_t kLevel2114 = 0x01;
inline constexpr uint32_t kLevel2208 = 0x03;
inline constexpr uint32_t kLevel2209 = 0x07;
inline constexpr uint32_t kLevel2210 = 0x0F;
inline constexpr uint32_t kLevel2219 = 0x1F;
inline constexpr uint32_t kLevel7100 = 0x3F;
inline constexpr uint32_t kLevel7110 = 0x7F;
inline constexpr uint32_t kLevel7112 = 0xFF;
// Every level a peer may speak, oldest first: record tables run each row at all of them.
inline constexpr uint32_t kEveryLevel[] = {kBelow2114, kLevel2114, kLevel2208,
                                           kLevel2209, kLevel2210, kLevel2219,
                                           kLevel7100, kLevel7110, kLevel7112};

// "00 61 FF" (blanks and '|' ignored) to bytes, and back.
Bytes Hex(std::string_view hex);
std::string ToHex(const Bytes& bytes);

// The code-page engine started once on the build tree's locale directory.
ArcIconvStartupHandle Engine();

// A stream over memory with client page `cp` (0: no converters) and network page `network`.
// Decoding reads what Feed gave it and tells how much is left, unless HideLength makes it
// behave like the transport, which cannot tell.
class MemStream {
 public:
  explicit MemStream(ArcXDROps op, uint32_t levels = 0, ArcIconvCP cp = 819,
                     ArcIconvCP network = 13488);
  ~MemStream();
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;

  ArcXDR* get() { return &xdrs_; }
  bool created() const { return created_; }
  void Feed(Bytes in) {
    in_ = std::move(in);
    pos_ = 0;
  }
  void HideLength() { xdrs_.bytes_left = nullptr; }
  const Bytes& out() const { return out_; }
  size_t left() const { return in_.size() - pos_; }
  // Sizes of the reads asked of the stream, in order.
  const std::vector<uint32_t>& reads() const { return reads_; }

 private:
  static int GetBytes(ArcXDR* xdrs, void* addr, uint32_t len);
  static int PutBytes(ArcXDR* xdrs, const void* addr, uint32_t len);
  static uint32_t BytesLeft(ArcXDR* xdrs);

  ArcXDR xdrs_;
  ArcIconvCP cp_;
  bool created_ = false;
  Bytes in_;
  size_t pos_ = 0;
  Bytes out_;
  std::vector<uint32_t> reads_;
};

// The wire form written out unit by unit, for fixtures that read like the field lists.
class Wire {
 public:
  Wire& W(uint32_t word);
  Wire& I(int32_t value) { return W(static_cast<uint32_t>(value)); }
  // Text of an 8-bit Latin page: its length word (terminator included), big-endian UCS-2
  // and the two terminator bytes, padded; null is the length word 0 alone.
  Wire& Str(const char* latin1);
  Wire& Byte(uint8_t b);  // the byte, then three zero bytes
  // A date: two words at level 2210 and above, else its low word.
  Wire& Date(int64_t value, uint32_t levels);
  Wire& Raw(const Bytes& bytes);  // the bytes, padded to a word
  Wire& Absent() { return W(1); }
  Wire& Present() { return W(0); }
  Wire& Append(const Bytes& bytes);
  const Bytes& bytes() const { return b_; }
  operator Bytes() const { return b_; }

 private:
  Bytes b_;
};

template <typename T>
using Codec = int (*)(ArcXDR*, T*);

// Encodes `rec` at `levels`; fails the test when the codec does.
template <typename T>
Bytes Encode(Codec<T> codec, T& rec, uint32_t levels) {
  MemStream s(ARCXDR_OP_ENCODE, levels);
  EXPECT_TRUE(s.created());
  EXPECT_NE(0, codec(s.get(), &rec));
  return s.out();
}

// Decodes `wire` into `rec` at `levels`; true when the codec succeeds and uses every byte.
template <typename T>
bool Decode(Codec<T> codec, const Bytes& wire, T& rec, uint32_t levels) {
  MemStream s(ARCXDR_OP_DECODE, levels);
  s.Feed(wire);
  return codec(s.get(), &rec) != 0 && s.left() == 0;
}

// Every proper prefix of `wire` fails to decode at `levels`, over a stream that tells its
// length and over one that does not; free mode then releases whatever the failed decode
// allocated (the leak checker reports anything left).
template <typename T>
void ExpectPrefixesFailAndFree(Codec<T> codec, const Bytes& wire, uint32_t levels) {
  for (int hide = 0; hide < 2; ++hide) {
    for (size_t n = 0; n < wire.size(); ++n) {
      T rec{};
      MemStream s(ARCXDR_OP_DECODE, levels);
      if (hide) s.HideLength();
      s.Feed(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n)));
      EXPECT_EQ(0, codec(s.get(), &rec)) << "prefix of " << n << " bytes";
      ArcXDR_Free(codec, &rec);
    }
  }
}

// Bytewise equality of two records without pointers (both started zeroed).
template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Copies `text` into a record's character array.
template <size_t N>
void Set(char (&arr)[N], const char* text) {
  std::strncpy(arr, text, N - 1);
  arr[N - 1] = '\0';
}

}  // namespace vek::xdr::testing

#endif  // VEK_TESTS_XDR_XDR_TESTING_H_
