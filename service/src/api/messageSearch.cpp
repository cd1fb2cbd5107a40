// Message search over the full-text index `message_search` (rowid = messages.rowid).
//
// Each indexed message carries its organisation as a token of the `scope` column, so the full-text
// match itself stays inside the searcher's organisation: a common word is never walked through
// everyone else's messages. The organisation's matches are walked newest first (by rowid: messages
// are stored as they are sent), at most kMaxSearchWalk of them, and each is checked against the
// channels the person may read, so a search stops after `limit` readable matches instead of
// collecting and sorting every match of a common word.
#include "api/messageSearch.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <unordered_set>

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

// Adds the organisation scope: the index is rebuilt from the stored messages, and new messages are
// indexed with the organisation of their channel (messages never change channel).
const char* const kOrganizationScope = R"SQL(
DROP TABLE message_search;
CREATE VIRTUAL TABLE message_search USING fts5 (body, filenames, scope,
  tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3');
INSERT INTO message_search (rowid, body, filenames, scope)
  SELECT m.rowid, m.body,
         coalesce((SELECT group_concat(a.filename, ' ') FROM attachments a WHERE a.message_id = m.id), ''),
         'o' || replace(c.organization_id, '-', '')
  FROM messages m JOIN channels c ON c.id = m.channel_id;
DROP TRIGGER messages_search_insert;
CREATE TRIGGER messages_search_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_search (rowid, body, filenames, scope) VALUES (new.rowid, new.body, '',
    (SELECT 'o' || replace(organization_id, '-', '') FROM channels WHERE id = new.channel_id));
END;
)SQL";

// The scope token of an organisation, as a phrase (written as the index writes it).
std::string scopePhrase(std::string_view orgId) {
  std::string out = "\"o";
  for (char c : orgId)
    if (c != '-' && c != '"') out += c;
  return out + '"';
}

}  // namespace

void registerMessageSearch(App& app) {
  app.db.addMigration({"search", 1, kPrefixIndex, {}});
  app.db.addMigration({"search", 2, kOrganizationScope, {}});
}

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
  // The words are looked for in the text only, never in the scope.
  return out.empty() ? out : "{body filenames} : (" + out + ")";
}

std::vector<std::string> searchMessageIds(db::Database& db, const std::string& orgId,
                                          const std::string& userId, std::string_view text, int limit) {
  auto match = ftsQuery(text);
  if (match.empty() || limit <= 0) return {};
  // The scope narrows the match only where the service holds other organisations' messages; where
  // it holds one organisation, reading its token's list would be pure cost.
  if (db.exists("SELECT 1 FROM organizations WHERE id != ?", orgId))
    match += " AND scope : " + scopePhrase(orgId);
  // The readable channels are one small set, built once per search.
  const auto channels = db.texts(
      "SELECT id FROM channels WHERE organization_id = ?1 AND type = 'public'"
      " UNION ALL"
      " SELECT c.id FROM channel_members cm JOIN channels c ON c.id = cm.channel_id"
      " WHERE cm.user_id = ?2 AND c.organization_id = ?1 AND c.type != 'public'",
      orgId, userId);
  const std::unordered_set<std::string> readable(channels.begin(), channels.end());
  // CROSS JOIN keeps the index as the outer loop, so ORDER BY rowid DESC is its own walk order:
  // the walk ends after `limit` readable matches, or after kMaxSearchWalk of any kind.
  auto st = db.query(
      "SELECT m.id, m.created_at, m.channel_id FROM message_search"
      " CROSS JOIN messages m ON m.rowid = message_search.rowid"
      " WHERE message_search MATCH ? ORDER BY message_search.rowid DESC",
      match);
  std::vector<std::pair<std::string, std::string>> found;  // created_at, id
  for (int walked = 0; walked < kMaxSearchWalk && static_cast<int>(found.size()) < limit && st.step();
       ++walked) {
    if (readable.contains(st.text(2))) found.emplace_back(st.text(1), st.text(0));
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  std::vector<std::string> ids;
  ids.reserve(found.size());
  for (auto& [at, id] : found) ids.push_back(std::move(id));
  return ids;
}

}  // namespace zelto::api
