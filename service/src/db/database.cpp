#include "db/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zelto::db {

namespace {
[[noreturn]] void throwError(sqlite3* db, int code) {
  throw DbError(code, std::string("storage error: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}
// Copies the write-ahead log back into the database file on a thread and connection of its own.
// Left to SQLite, the commit that crosses the log's limit does the copy and its two fsyncs while
// every request waits on the one I/O thread (tens of milliseconds on a busy disk, every few dozen
// messages). A commit with synchronous=NORMAL is durable against a crash of the service once it
// is in the log; the copy keeps the log short and syncs the file as before, only elsewhere.
class Checkpointer {
 public:
  // Log pages past which a commit asks for a copy (SQLite's own default limit).
  static constexpr int kPages = 1000;
  // The log starts over only when a write begins with all of it copied, which steady writes
  // never allow while a copy runs beside them. Past this many pages the serving connection waits
  // for the copy under way and copies the rest itself (a few pages by then), so the log stays
  // bounded; the fsyncs this costs come once per several thousand pages, not per thousand.
  static constexpr int kMostPages = 4 * kPages;

  static std::unique_ptr<Checkpointer> start(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return std::unique_ptr<Checkpointer>(new Checkpointer(db));
  }

  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close(db_);
  }

  // The commit hook of the serving connection. Its argument is the checkpointer, or null where
  // none could start: then the connection copies as SQLite would by itself.
  static int committed(void* self, sqlite3* db, const char* name, int pages) {
    if (pages < kPages) return SQLITE_OK;
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (!checkpointer) {
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages < kMostPages) {
      checkpointer->request();
    } else {
      std::lock_guard pass(checkpointer->pass_);
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
  }

 private:
  explicit Checkpointer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}

  void request() {
    {
      std::lock_guard lock(mutex_);
      if (requested_) return;
      requested_ = true;
    }
    wake_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return requested_ || stopping_; });
      if (stopping_) return;
      requested_ = false;
      lock.unlock();
      {
        // Passive: copies what no reader still needs and never holds up the serving connection;
        // the writer starts the log over once all of it is copied.
        std::lock_guard pass(pass_);
        const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
          std::cerr << "warning: storage checkpoint: " << sqlite3_errmsg(db_) << std::endl;
      }
      lock.lock();
    }
  }

  sqlite3* db_;
  std::mutex mutex_;
  std::mutex pass_;  // held while a copy runs
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace

bool DbError::isConstraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

Statement::~Statement() {
  if (!stmt_) return;
  if (busy_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *busy_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::bind(int i, std::string_view v) {
  sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void Statement::bindInt(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
void Statement::bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
void Statement::bind(int i, Null) { sqlite3_bind_null(stmt_, i); }
void Statement::bind(int i, const std::optional<std::string>& v) {
  if (v)
    bind(i, std::string_view(*v));
  else
    bind(i, nullptr);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwError(sqlite3_db_handle(stmt_), rc);
}

std::string Statement::text(int c) const {
  auto p = sqlite3_column_text(stmt_, c);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
}
std::optional<std::string> Statement::optText(int c) const {
  if (isNull(c)) return std::nullopt;
  return text(c);
}
std::int64_t Statement::integer(int c) const { return sqlite3_column_int64(stmt_, c); }
double Statement::real(int c) const { return sqlite3_column_double(stmt_, c); }
bool Statement::isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }

Database::Database(const std::string& path) {
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(rc, "cannot open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  // The hook takes the place of SQLite's automatic checkpoints. It owns the checkpointer, taken
  // back (and stopped) in the destructor.
  sqlite3_wal_hook(db_, &Checkpointer::committed,
                   text("PRAGMA journal_mode") == "wal" ? Checkpointer::start(path).release() : nullptr);
  exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (module TEXT NOT NULL, version INTEGER NOT NULL,"
      " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), PRIMARY KEY (module, "
      "version))");
}

Database::~Database() {
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  if (db_) {
    // Stopped before the last copy, which this connection makes itself.
    std::unique_ptr<Checkpointer> checkpointer(
        static_cast<Checkpointer*>(sqlite3_wal_hook(db_, nullptr, nullptr)));
    checkpointer.reset();
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
}

void Database::exec(std::string_view sql) {
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError(rc, "storage error: " + message);
  }
}

Statement Database::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end() && !*it->second.busy) {
    *it->second.busy = true;
    return Statement(it->second.stmt, it->second.busy.get());
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) throwError(db_, rc);
  if (it != cache_.end()) return Statement(stmt, nullptr);  // the cached one is in use (nested query)
  auto [pos, inserted] = cache_.emplace(std::string(sql), Cached{stmt, std::make_unique<bool>(true)});
  return Statement(stmt, pos->second.busy.get());
}

int Database::changes() const { return sqlite3_changes(db_); }

void Database::addMigration(Migration migration) { migrations_.push_back(std::move(migration)); }

void Database::migrate() {
  std::vector<std::string> order;
  for (const auto& m : migrations_)
    if (std::find(order.begin(), order.end(), m.module) == order.end()) order.push_back(m.module);
  for (const auto& module : order) {
    std::vector<const Migration*> steps;
    for (const auto& m : migrations_)
      if (m.module == module) steps.push_back(&m);
    std::sort(steps.begin(), steps.end(), [](auto* a, auto* b) { return a->version < b->version; });
    for (const auto* step : steps) {
      if (exists("SELECT 1 FROM schema_migrations WHERE module = ? AND version = ?", step->module,
                 step->version))
        continue;
      Transaction tx(*this);
      if (!step->sql.empty()) exec(step->sql);
      if (step->code) step->code(*this);
      run("INSERT INTO schema_migrations (module, version) VALUES (?, ?)", step->module, step->version);
      tx.commit();
    }
  }
}

void Database::afterCommit(std::function<void()> work) {
  if (depth_ == 0) return work();
  afterCommit_.push_back(std::move(work));
}

Transaction::Transaction(Database& db) : db_(db), outer_(db.depth_ == 0) {
  if (outer_) db_.run("BEGIN IMMEDIATE");
  ++db_.depth_;
}

Transaction::~Transaction() {
  if (!released_) --db_.depth_;
  if (outer_ && !done_) {
    db_.afterCommit_.clear();
    try {
      db_.run("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  if (done_) return;
  if (outer_) db_.run("COMMIT");  // when this throws, the destructor rolls back
  done_ = true;
  if (!outer_) return;
  --db_.depth_;
  released_ = true;
  for (auto& work : std::exchange(db_.afterCommit_, {})) work();
}

}  // namespace zelto::db
