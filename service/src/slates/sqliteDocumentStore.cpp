/*
 * Keeps one slate's Yjs document as rows of slate_updates, reached through the DocumentStore
 * interface. Updates are appended as new rows, and load() hands them back in id order; replace()
 * swaps all of a session's rows for one, so a merged state gets a lower id than updates appended
 * after it. Each call prepares its own statement and drops it on return, so the database reference
 * and the session id are the only state held between calls.
 */
#include "slates/sqliteDocumentStore.hpp"

#include <sqlite3.h>

namespace zelto::slates {

namespace {

// The index on (session_id, id) gives load() one session's rows already in id order. The cascade
// takes effect only on connections where SQLite's foreign keys are switched on.
const char* const kSlatesV1 = R"SQL(
-- A slate's Yjs document: one merged state plus the updates received since it was merged.
CREATE TABLE slate_updates (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES code_sessions(id) ON DELETE CASCADE,
  data BLOB NOT NULL
);
CREATE INDEX slate_updates_session ON slate_updates (session_id, id);
)SQL";

// Binary rows need the blob calls, which the shared statement wrapper does not offer.
class SqliteDocumentStore : public DocumentStore {
 public:
  SqliteDocumentStore(db::Database& db, std::string sessionId) : db_(db), sessionId_(std::move(sessionId)) {}

  std::vector<yjs::Bytes> load() override {
    std::vector<yjs::Bytes> out;
    Stmt st(db_, "SELECT data FROM slate_updates WHERE session_id = ? ORDER BY id");
    sqlite3_bind_text(st.s, 1, sessionId_.data(), static_cast<int>(sessionId_.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st.s) == SQLITE_ROW) {
      // SQLite owns this memory and may reuse it at the next step, so the bytes are copied into
      // `out` before the loop goes on.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.s, 0));
      const int n = sqlite3_column_bytes(st.s, 0);
      out.emplace_back(p, p + n);
    }
    return out;
  }

  void append(const yjs::Bytes& update) override { insert(update); }

  void replace(const yjs::Bytes& state) override {
    // One transaction around both steps: a delete that lasted without its insert would lose the
    // document.
    db::Transaction tx(db_);
    db_.run("DELETE FROM slate_updates WHERE session_id = ?", sessionId_);
    insert(state);
    tx.commit();
  }

 private:
  struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(db::Database& db, const char* sql) {
      // When preparing fails SQLite leaves `s` null, so nothing is left to finalize although the
      // destructor does not run after this throw.
      if (sqlite3_prepare_v2(db.handle(), sql, -1, &s, nullptr) != SQLITE_OK) {
        throw db::DbError(sqlite3_errcode(db.handle()), sqlite3_errmsg(db.handle()));
      }
    }
    ~Stmt() { sqlite3_finalize(s); }
  };

  void insert(const yjs::Bytes& data) {
    Stmt st(db_, "INSERT INTO slate_updates (session_id, data) VALUES (?, ?)");
    sqlite3_bind_text(st.s, 1, sessionId_.data(), static_cast<int>(sessionId_.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st.s, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_DONE) {
      throw db::DbError(sqlite3_errcode(db_.handle()), sqlite3_errmsg(db_.handle()));
    }
  }

  // Not owned; the database must outlive the store.
  db::Database& db_;
  std::string sessionId_;
};

}  // namespace

void addDocumentStoreMigrations(db::Database& db) { db.addMigration({"slates", 1, kSlatesV1, {}}); }

std::unique_ptr<DocumentStore> makeSqliteDocumentStore(db::Database& db, std::string sessionId) {
  return std::make_unique<SqliteDocumentStore>(db, std::move(sessionId));
}

}  // namespace zelto::slates
