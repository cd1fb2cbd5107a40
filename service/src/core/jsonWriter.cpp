/*
 * Writes JSON straight into a string the caller supplies, without building a document first. Each
 * value and key passes through `beforeValue`, which decides on the comma from a stack with one
 * flag per open container. Text goes through `appendEscaped`, which also replaces invalid UTF-8,
 * so that the output stays valid. Callers must pair each begin with its end and follow each key
 * with one value, as the writer does not check this.
 */
#include "core/jsonWriter.hpp"

#include <charconv>

namespace zelto {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8Sequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Testing the index first makes a sequence cut off at the end of the text count as invalid
  // instead of reading past it.
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  // The bytes 80 to BF only continue a sequence, and C0 and C1 could only start overlong ones, so
  // all of them fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;  // overlong, beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Alternates between copying a plain run and handling the one character that ended it. For a"b it
// copies a, writes the escaped quote, then copies b.
void appendEscaped(std::string& out, std::string_view text) {
  static const char* const hex = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs that need no escaping are copied at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8Sequence(text.substr(i));
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD
        // Skips just the one bad byte, so what follows is examined afresh: E2 41 gives U+FFFD and
        // then the letter A.
        ++i;
      } else {
        out.append(text.data() + i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

}  // namespace

// A value straight after its key needs no comma and only clears the flag. Otherwise a comma goes
// before everything but the container's first entry. In {"a":1,"b":2} the key a finds the flag
// true and clears it, 1 follows its key, and b gets the comma. At the top level the stack is empty
// and nothing is written.
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_.push_back('}');
  // Uncovers the flag of the enclosing container, already false since this object began, so the
  // next sibling gets its comma.
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

// The comma belongs before the key, so `beforeValue` runs here, and `afterKey_` then keeps the
// value from adding another.
JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendEscaped(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  appendEscaped(out_, text);
  return *this;
}

JsonWriter& JsonWriter::string(const std::optional<std::string>& text) {
  // The explicit view selects the overload for plain text; nullopt becomes a JSON null, not an
  // empty string.
  return text ? string(std::string_view(*text)) : null();
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  beforeValue();
  // The longest 64-bit value, with its sign, takes 20 characters, so the conversion always fits
  // and `ec` needs no check.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

// The text is copied unchecked and unescaped, so it must be exactly one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_.append(json);
  return *this;
}

std::string jsonString(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; the string grows by itself if escapes need more.
  out.reserve(text.size() + 2);
  appendEscaped(out, text);
  return out;
}

}  // namespace zelto
