// Small pure rules of the service, kept apart so they can be tested on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::rules {

// A slug: 1..64 characters of a-z, 0-9 and "-", not starting or ending with "-".
bool isValidSlug(std::string_view slug);
// A plausible e-mail address (one "@", something on both sides, a dot in the domain, no spaces).
bool isPlausibleEmail(std::string_view email);
// Lower-cases ASCII and trims white space.
std::string normalizeEmail(std::string_view email);
// Page size from the `limit` parameter: default 50, at most 100; nullopt when not a positive integer.
std::optional<int> pageLimit(const std::optional<std::string>& raw);
// Channel managers (owner, admin) may add, remove and re-role members and delete the channel.
bool isChannelManager(std::string_view role);
// A channel member role a client may set.
bool isAssignableChannelRole(std::string_view role);
bool isNotificationPref(std::string_view pref);
// Whether a message body mentions the user: it holds "@{<user id>}".
bool mentions(std::string_view body, std::string_view userId);
// Text with at most `max` Unicode code points (UTF-8), counting code points.
std::size_t codePoints(std::string_view text);
// Valid UTF-8 (JSON strings from nlohmann are, but bodies could carry overlong forms).
bool isValidUtf8(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS.sssZ"-like timestamp accepted as a paging cursor.
bool isTimestamp(std::string_view text);

}  // namespace zelto::rules
