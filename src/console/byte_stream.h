#pragma once
// Little-endian bytes for a saved game: a writer that appends and a reader
// that never reads past the end (a short read sets `failed` and gives 0).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qor {

class ByteWriter {
 public:
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void flag(bool v) { u8(v ? 1 : 0); }
  // A length (32 bits) and the bytes.
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  void raw(std::string_view s) { out_.append(s); }
  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}
  uint8_t u8() { return static_cast<uint8_t>(get(1)); }
  uint16_t u16() { return static_cast<uint16_t>(get(2)); }
  uint32_t u32() { return static_cast<uint32_t>(get(4)); }
  uint64_t u64() { return get(8); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() { return std::bit_cast<double>(u64()); }
  // A flag byte: anything but 0 or 1 marks the input as damaged.
  bool flag() {
    const uint8_t v = u8();
    if (v > 1) failed = true;
    return v == 1;
  }
  // A text of at most `limit` bytes.
  std::string text(size_t limit = 4096) {
    const uint32_t n = u32();
    if (failed || n > limit || n > in_.size() - at_) {
      failed = true;
      return {};
    }
    std::string s(in_.substr(at_, n));
    at_ += n;
    return s;
  }
  size_t left() const { return in_.size() - at_; }
  bool done() const { return !failed && at_ == in_.size(); }

  bool failed = false;

 private:
  uint64_t get(int n) {
    if (failed || in_.size() - at_ < static_cast<size_t>(n)) {
      failed = true;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[at_ + static_cast<size_t>(i)]))
           << (8 * i);
    at_ += static_cast<size_t>(n);
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
};

}  // namespace qor
