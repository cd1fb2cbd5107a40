// Binary primitives of the Yjs / y-protocols wire formats: variable-length unsigned integers
// (7 bits per byte, least significant group first), length-prefixed byte arrays and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::yjs {

using Bytes = std::vector<std::uint8_t>;

// Thrown for input that does not follow the format; callers at the socket edge drop the message.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Clocks and lengths are JavaScript numbers on the other side; anything beyond 2^53 is garbage.
inline constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool done() const { return pos_ >= data_.size(); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

  std::uint8_t readUint8();
  std::uint64_t readVarUint();
  std::span<const std::uint8_t> readBytes(std::size_t n);
  std::span<const std::uint8_t> readVarUint8Array();
  std::string readVarString();
  // Skips one value of lib0's self-describing "any" encoding.
  void skipAny(int depth = 0);
  // The bytes between two positions of this reader.
  std::span<const std::uint8_t> slice(std::size_t from, std::size_t to) const {
    return data_.subspan(from, to - from);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

class Writer {
 public:
  void writeUint8(std::uint8_t v) { out_.push_back(v); }
  void writeVarUint(std::uint64_t v);
  void writeBytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void writeVarUint8Array(std::span<const std::uint8_t> b) {
    writeVarUint(b.size());
    writeBytes(b);
  }
  void writeVarString(std::string_view s) {
    writeVarUint8Array({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  Bytes& bytes() { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// UTF-8 <-> UTF-16 as the JavaScript side sees text: invalid input becomes U+FFFD, lone
// surrogates are written as U+FFFD (what TextEncoder does).
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

}  // namespace zelto::yjs
