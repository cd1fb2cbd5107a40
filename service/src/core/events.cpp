/*
 * Wraps a payload that is already JSON text in the frame for sockets, so one rendering can serve
 * many recipients.
 */
#include "core/events.hpp"

#include "core/jsonWriter.hpp"

namespace zelto {

std::string Event::envelope(std::string_view payload) const {
  std::string out;
  // The 48 covers the 35 characters of keys and punctuation.
  out.reserve(payload.size() + type.size() + channelId.size() + 48);
  JsonWriter w(out);
  w.beginObject().key("type").string(type);
  if (!channelId.empty()) w.key("channel_id").string(channelId);
  w.key("data").raw(payload).endObject();
  return out;
}

}  // namespace zelto
