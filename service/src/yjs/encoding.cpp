/*
 * Reads and writes the primitives the Yjs messages are built from, and converts text between UTF-8
 * and UTF-16. Reader moves a position through bytes it does not own and throws DecodeError rather
 * than read past their end; its spans point into those bytes, so the input must outlive them. The
 * length-prefixed reads build on readVarUint and readBytes, and skipAny uses them to step over a
 * value without keeping it.
 */
#include "yjs/encoding.hpp"

namespace zelto::yjs {

std::uint8_t Reader::readUint8() {
  if (pos_ >= data_.size()) throw DecodeError("unexpected end of data");
  return data_[pos_++];
}

// Bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300. The shift limit allows ten bytes at most, and a
// result above kMaxSafeInteger is refused.
std::uint64_t Reader::readVarUint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = readUint8();
    value |= std::uint64_t{b & 0x7fu} << shift;
    if ((b & 0x80u) == 0) {
      if (value > kMaxSafeInteger) throw DecodeError("integer out of range");
      return value;
    }
  }
  throw DecodeError("integer too long");
}

std::span<const std::uint8_t> Reader::readBytes(std::size_t n) {
  // Compared with what is left, not as pos_ + n, which could wrap for a huge n.
  if (n > remaining()) throw DecodeError("unexpected end of data");
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::span<const std::uint8_t> Reader::readVarUint8Array() {
  const auto n = readVarUint();
  // Checked while still 64 bits wide, before the cast to size_t could cut the length short.
  if (n > remaining()) throw DecodeError("byte array longer than the data");
  return readBytes(static_cast<std::size_t>(n));
}

// Copies the bytes without checking that they are valid UTF-8; utf8ToUtf16 deals with bad
// sequences.
std::string Reader::readVarString() {
  auto b = readVarUint8Array();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void Reader::skipAny(int depth) {
  // Objects and arrays recurse, so the depth is capped to keep nested input from using up the
  // stack.
  if (depth > 64) throw DecodeError("value nested too deeply");
  const std::uint8_t tag = readUint8();
  switch (tag) {
    case 127:  // undefined
    case 126:  // null
    case 121:  // false
    case 120:  // true
      return;
    case 125: {  // signed var int: continuation bit 0x80 on every byte but the last
      std::uint8_t b;
      int n = 0;
      do {
        b = readUint8();
        if (++n > 10) throw DecodeError("integer too long");
      } while (b & 0x80u);
      return;
    }
    case 124:
      readBytes(4);
      return;  // float32
    case 123:  // float64
    case 122:
      readBytes(8);
      return;  // bigint64
    case 119:
      readVarUint8Array();
      return;    // string
    case 118: {  // object
      const auto n = readVarUint();
      // The count needs no check of its own: each round reads at least two bytes, so a false count
      // soon runs into the end of the data and throws.
      for (std::uint64_t i = 0; i < n; ++i) {
        readVarUint8Array();
        skipAny(depth + 1);
      }
      return;
    }
    case 117: {  // array
      const auto n = readVarUint();
      for (std::uint64_t i = 0; i < n; ++i) skipAny(depth + 1);
      return;
    }
    case 116:
      readVarUint8Array();
      return;  // binary
    default:
      throw DecodeError("unknown value tag");
  }
}

// 300 becomes 0xAC 0x02, and zero still writes one byte.
void Writer::writeVarUint(std::uint64_t v) {
  while (v > 0x7f) {
    out_.push_back(static_cast<std::uint8_t>(0x80u | (v & 0x7fu)));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Also false past the end, so a sequence cut short counts as invalid.
  auto cont = [&](std::size_t k) { return k < n && (p[k] & 0xC0u) == 0x80u; };
  while (i < n) {
    const unsigned c = p[i];
    char32_t cp = 0xFFFD;
    // A byte that starts no valid sequence becomes one U+FFFD, and reading resumes at the next
    // byte.
    std::size_t len = 1;
    if (c < 0x80) {
      // Lead bytes 0xC0 and 0xC1 are left out below because they could only begin overlong forms.
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
      len = 4;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // The low half is looked at only if there is one; a high surrogate at the end of the text
    // falls through to U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace zelto::yjs
