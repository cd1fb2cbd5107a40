// Writes JSON text straight into a string, for the records the service sends most (message pages,
// message events): building a document first and serialising it costs more than the rest of such
// a request. Text is written as UTF-8; invalid sequences become U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The name of the next member of the object being written.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& string(const std::string& text) { return string(std::string_view(text)); }
  JsonWriter& string(const char* text) { return string(std::string_view(text)); }
  JsonWriter& string(const std::optional<std::string>& text);  // null when absent
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A value that is JSON text already.
  JsonWriter& raw(std::string_view json);

 private:
  void beforeValue();

  std::string& out_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
};

// `text` as a JSON string literal (quotes included).
std::string jsonString(std::string_view text);

}  // namespace zelto
