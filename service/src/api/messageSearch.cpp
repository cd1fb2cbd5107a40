// Message search over the full-text index `message_search` (rowid = messages.rowid).
//
// The index is walked newest first (by rowid: messages are stored as they are sent) and each match
// is checked against the channels the person may read, so a search stops after `limit` readable
// matches instead of collecting and sorting every match of a common word.
#include "api/messageSearch.hpp"

#include <cctype>

#include "core/rules.hpp"

namespace zelto::api {

namespace {

bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// Rebuilds the index with prefix indexes of two and three characters: a search for the first letters
// of a word then reads one list instead of merging the lists of every word that starts so.
const char* const kPrefixIndex = R"SQL(
DROP TABLE message_search;
CREATE VIRTUAL TABLE message_search USING fts5 (body, filenames, tokenize = 'unicode61 remove_diacritics 2',
  prefix = '2 3');
INSERT INTO message_search (rowid, body, filenames)
  SELECT m.rowid, m.body,
         coalesce((SELECT group_concat(a.filename, ' ') FROM attachments a WHERE a.message_id = m.id), '')
  FROM messages m;
)SQL";

}  // namespace

void registerMessageSearch(App& app) { app.db.addMigration({"search", 1, kPrefixIndex, {}}); }

std::string ftsQuery(std::string_view text) {
  std::string out;
  std::size_t words = 0;
  std::size_t i = 0;
  while (i < text.size() && words < kMaxSearchWords) {
    while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    auto start = i;
    while (i < text.size() && isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) break;
    auto word = text.substr(start, i - start);
    if (!out.empty()) out += ' ';
    // A word holds only letters, digits and bytes of multi-byte characters: no quote to escape.
    out += '"';
    out += word;
    out += rules::codePoints(word) > 1 ? "\"*" : "\"";
    ++words;
  }
  return out;
}

std::vector<std::string> searchMessageIds(db::Database& db, const std::string& orgId,
                                          const std::string& userId, std::string_view text, int limit) {
  auto match = ftsQuery(text);
  if (match.empty() || limit <= 0) return {};
  // CROSS JOIN keeps the index as the outer loop, so ORDER BY rowid DESC is its own walk order and
  // LIMIT ends the walk. The readable channels are one small set, built once per search.
  return db.texts(
      "SELECT id FROM ("
      " SELECT m.id, m.created_at FROM message_search CROSS JOIN messages m ON m.rowid = message_search.rowid"
      " WHERE message_search MATCH ?1 AND m.channel_id IN ("
      "  SELECT id FROM channels WHERE organization_id = ?2 AND type = 'public'"
      "  UNION ALL"
      "  SELECT c.id FROM channel_members cm JOIN channels c ON c.id = cm.channel_id"
      "  WHERE cm.user_id = ?3 AND c.organization_id = ?2 AND c.type != 'public')"
      " ORDER BY message_search.rowid DESC LIMIT ?4)"
      " ORDER BY created_at DESC, id DESC",
      match, orgId, userId, limit);
}

}  // namespace zelto::api
