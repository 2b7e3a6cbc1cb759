/*
 * Implements the in-memory stream and the byte builders that the codec tests share. MemStream
 * stores itself in the stream's resv1, and the static callbacks get it back from there to read the
 * fed bytes or append to the output. Wire builds expected bytes independently of the codecs, and
 * its methods return the object so that calls chain.
 */
#include "xdr_testing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vek::xdr::testing {

Bytes Hex(std::string_view hex) {
  Bytes out;
  // -1 means no digit is pending; for "1F" the first digit is held as 1 and the second completes 1
  // * 16 + 15 = 0x1F.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '|' || c == '\n') continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i > 0) s += (i % 4 == 0) ? " | " : " ";
    s += buf;
  }
  return s;
}

namespace {

struct EngineHolder {
  ArcIconvStartupHandle handle = nullptr;
  EngineHolder() {
    if (ArcICONV_Startup(&handle, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) handle = nullptr;
  }
  ~EngineHolder() { ArcICONV_Shutdown(handle); }
};

}  // namespace

ArcIconvStartupHandle Engine() {
  // A function-local static starts the engine on the first call and shuts it down at program exit;
  // a failed start yields null.
  static EngineHolder engine;
  return engine.handle;
}

MemStream::MemStream(ArcXDROps op, uint32_t levels, ArcIconvCP cp, ArcIconvCP network) : cp_(cp) {
  // Create has to come first, since it sets x_op to ARCXDR_OP_FREE and would undo the operation
  // chosen below.
  created_ = ArcXDR_Create(&xdrs_, Engine(), cp, network) != 0;
  xdrs_.x_op = op;
  xdrs_.resv1 = this;
  xdrs_.resv3 = levels;
  xdrs_.get_bytes = &GetBytes;
  xdrs_.put_bytes = &PutBytes;
  xdrs_.bytes_left = &BytesLeft;
}

MemStream::~MemStream() {
  if (created_) ArcXDR_Destroy(&xdrs_, cp_);
}

int MemStream::GetBytes(ArcXDR* xdrs, void* addr, uint32_t len) {
  auto* self = static_cast<MemStream*>(xdrs->resv1);
  // Recorded before the length check, so refused reads show up in reads() too; a refused read
  // consumes nothing.
  self->reads_.push_back(len);
  if (self->left() < len) return 0;
  std::memcpy(addr, self->in_.data() + self->pos_, len);
  self->pos_ += len;
  return 1;
}

int MemStream::PutBytes(ArcXDR* xdrs, const void* addr, uint32_t len) {
  auto* self = static_cast<MemStream*>(xdrs->resv1);
  const auto* p = static_cast<const uint8_t*>(addr);
  self->out_.insert(self->out_.end(), p, p + len);
  return 1;
}

uint32_t MemStream::BytesLeft(ArcXDR* xdrs) {
  auto* self = static_cast<MemStream*>(xdrs->resv1);
  return static_cast<uint32_t>(std::min<size_t>(self->left(), UINT32_MAX));
}

Wire& Wire::W(uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) b_.push_back(static_cast<uint8_t>(word >> shift));
  return *this;
}

Wire& Wire::Str(const char* latin1) {
  if (latin1 == nullptr) return W(0);
  const size_t n = std::strlen(latin1);
  // For "ab" the length word is 2 * (2 + 1) = 6, followed by 00 61 00 62 00 00 and two bytes of
  // padding that the length does not count.
  W(static_cast<uint32_t>(2 * (n + 1)));
  for (size_t i = 0; i < n; ++i) {
    b_.push_back(0);
    b_.push_back(static_cast<uint8_t>(latin1[i]));
  }
  b_.push_back(0);
  b_.push_back(0);
  while (b_.size() % 4 != 0) b_.push_back(0);
  return *this;
}

Wire& Wire::Byte(uint8_t b) {
  b_.push_back(b);
  b_.insert(b_.end(), 3, 0);
  return *this;
}

Wire& Wire::Date(int64_t value, uint32_t levels) {
  // Shifting as unsigned keeps negative dates well defined: -1 gives FFFFFFFF in both words.
  if (levels & ARCXDR_LEVEL_2210) W(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
  return W(static_cast<uint32_t>(value));
}

Wire& Wire::Raw(const Bytes& bytes) {
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  while (b_.size() % 4 != 0) b_.push_back(0);
  return *this;
}

Wire& Wire::Append(const Bytes& bytes) {
  // Unlike Raw, adds no padding.
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace vek::xdr::testing
