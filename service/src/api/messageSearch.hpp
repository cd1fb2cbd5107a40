// Message search: free text to a safe full-text query, and the newest matches a person may read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "db/database.hpp"

namespace zelto::api {

// The search index's own migrations (after the core tables, whose triggers keep it current).
void registerMessageSearch(App& app);

// Most words a search uses; the rest of a longer text is ignored.
constexpr std::size_t kMaxSearchWords = 8;
// Most hits one search answers.
constexpr int kSearchLimit = 50;
// Most of the organisation's matches one search walks (newest first) looking for readable ones:
// matches in channels the person cannot read count too, so one search has a bounded cost.
constexpr int kMaxSearchWalk = 5000;

// The full-text query for free text: every word must occur, each quoted so that no character of the
// input acts as query syntax. Words of two or more characters match as prefixes ("plan" finds
// "planning"); a single character matches only itself, since as a prefix it would match most of
// the index. The words are looked for in the message text and file names only. Empty when the text
// holds no word.
std::string ftsQuery(std::string_view text);

// Ids of the newest messages of the organisation that match `text` and that `userId` may read
// (public channels, and private channels and conversations the user is a member of), newest
// first, at most `limit`, among the organisation's newest kMaxSearchWalk matches.
std::vector<std::string> searchMessageIds(db::Database& db, const std::string& orgId,
                                          const std::string& userId, std::string_view text,
                                          int limit = kSearchLimit);

}  // namespace zelto::api
