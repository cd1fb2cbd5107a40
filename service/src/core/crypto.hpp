// Randomness, identifiers, token hashing and timestamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// `bytes` random bytes as unpadded base64url (tokens, secrets).
std::string randomToken(std::size_t bytes = 32);
// A uniformly random six-digit code, "000000".."999999".
std::string randomDigits(int count);
// Lower-case hex BLAKE2b-256 of a token: tokens are stored only as this hash.
std::string hashToken(std::string_view token);
// Constant-time equality of two texts of equal length (false when lengths differ).
bool constantTimeEquals(std::string_view a, std::string_view b);
// A new lower-case UUID, time-ordered (version 7): ids made later compare greater as text, which
// keeps ties between equal timestamps in creation order.
std::string newId();

// Milliseconds since the epoch, never going backwards within this process.
std::int64_t nowMillis();
// ISO 8601 UTC with milliseconds, fixed width: "2026-01-02T03:04:05.678Z".
std::string isoFromMillis(std::int64_t ms);
std::string nowIso();
// Parses the fixed form above (and without fraction or "Z" variants of it); -1 when malformed.
std::int64_t millisFromIso(std::string_view iso);

std::string base64UrlEncode(std::string_view bytes);
// Decodes base64url with or without "=" padding; nullopt when the text is not base64url.
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace zelto
