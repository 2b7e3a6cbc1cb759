// Field-by-field writer and reader of the saved-state images: little-endian integers of the
// records' 32-bit widths, pointers as 4-byte presence words, text fields as NUL-terminated
// character arrays of a fixed width with zero bytes after the text, pad bytes as zero.
// Private to com/.
#ifndef VEK_COM_IMAGE_IO_H_
#define VEK_COM_IMAGE_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vek::com::image {

// Writes into `out`, or only counts when `out` is null; the count of a counting pass is
// the exact number of bytes the writing pass puts down.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}

  size_t size() const { return pos_; }

  void U8(uint8_t v) { Put(&v, 1); }
  void U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Put(b, 4);
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void F32(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  // A pointer word: 0 for none, 1 for one; the address itself means nothing elsewhere.
  void Ptr(const void* p) { U32(p != nullptr ? 1 : 0); }
  void Pad(size_t n) {
    if (out_ != nullptr) std::memset(out_ + pos_, 0, n);
    pos_ += n;
  }
  // A text field of `width` bytes: at most width - 1 characters of `s`, then zero bytes.
  void Text(const char* s, size_t width) {
    const size_t n = s == nullptr || width == 0 ? 0 : strnlen(s, width - 1);
    Put(s, n);
    Pad(width - n);
  }
  template <size_t N>
  void Text(const char (&s)[N]) {
    Text(s, N);
  }
  // A text item of a variable part: the text and its NUL.
  void Str(const char* s) {
    const size_t n = s == nullptr ? 0 : std::strlen(s);
    Put(s, n);
    Pad(1);
  }
  void Bytes(const void* p, size_t n) { Put(p, n); }
  // A big-endian 32-bit word at an earlier place of the image.
  void PatchBE32(size_t at, uint32_t v) {
    if (out_ == nullptr) return;
    out_[at] = static_cast<uint8_t>(v >> 24);
    out_[at + 1] = static_cast<uint8_t>(v >> 16);
    out_[at + 2] = static_cast<uint8_t>(v >> 8);
    out_[at + 3] = static_cast<uint8_t>(v);
  }

 private:
  void Put(const void* p, size_t n) {
    if (out_ != nullptr && n > 0) std::memcpy(out_ + pos_, p, n);
    pos_ += n;
  }
  uint8_t* out_;
  size_t pos_ = 0;
};

// Reads within the image's size; a read past the end yields zeros and marks the reader
// failed, so a damaged image is refused whole instead of read beyond its buffer.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(p == nullptr ? 0 : n), failed_(p == nullptr) {}

  bool ok() const { return !failed_; }
  void Fail() { failed_ = true; }
  size_t pos() const { return pos_; }
  size_t left() const { return n_ - pos_; }
  // Whether `count` entries of `each` bytes can still follow; a negative count never can.
  bool Fits(int64_t count, size_t each) {
    if (count < 0 || (each != 0 && static_cast<uint64_t>(count) > left() / each)) failed_ = true;
    return !failed_;
  }

  uint8_t U8() {
    uint8_t b = 0;
    Get(&b, 1);
    return b;
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Get(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    Get(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    const uint64_t lo = U32();
    return lo | (static_cast<uint64_t>(U32()) << 32);
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  double F64() {
    const uint64_t bits = U64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  float F32() {
    const uint32_t bits = U32();
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A pointer word as a presence flag.
  bool Ptr() { return U32() != 0; }
  void Skip(size_t n) {
    if (n > left()) {
      failed_ = true;
      pos_ = n_;
      return;
    }
    pos_ += n;
  }
  // A text field of `width` bytes into `dst` of `dst_width` bytes, always terminated.
  void Text(char* dst, size_t dst_width, size_t width) {
    if (width > left()) {
      failed_ = true;
      pos_ = n_;
      if (dst_width > 0) dst[0] = '\0';
      return;
    }
    const char* src = reinterpret_cast<const char*>(p_ + pos_);
    size_t n = strnlen(src, width);
    if (dst_width > 0) {
      if (n > dst_width - 1) n = dst_width - 1;
      std::memcpy(dst, src, n);
      std::memset(dst + n, 0, dst_width - n);
    }
    pos_ += width;
  }
  template <size_t N>
  void Text(char (&dst)[N]) {
    Text(dst, N, N);
  }
  // A text item of a variable part, which must end within the image; null when it does not.
  const char* Str() {
    const char* s = reinterpret_cast<const char*>(p_ + pos_);
    const size_t n = strnlen(s, left());
    if (n == left()) {
      failed_ = true;
      pos_ = n_;
      return nullptr;
    }
    pos_ += n + 1;
    return s;
  }
  // The same, copied into memory of malloc (which the record codecs free); null when the
  // text does not end within the image or memory is missing.
  char* StrDup() {
    const char* s = Str();
    if (s == nullptr) return nullptr;
    char* d = strdup(s);
    if (d == nullptr) failed_ = true;
    return d;
  }
  const uint8_t* Here() const { return p_ + pos_; }
  uint32_t BE32() {
    uint8_t b[4] = {};
    Get(b, 4);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
  }

 private:
  void Get(void* dst, size_t n) {
    if (n > left()) {
      failed_ = true;
      pos_ = n_;
      return;
    }
    std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool failed_;
};

}  // namespace vek::com::image

#endif  // VEK_COM_IMAGE_IO_H_
