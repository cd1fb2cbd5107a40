// SQLite storage: one connection (the service runs its handlers on one thread), WAL, foreign keys,
// prepared statements cached by their SQL text, and versioned migrations per module.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zelto::db {

using Null = std::nullptr_t;

class Statement {
 public:
  // `busy` is the cache's in-use flag (null for a one-off statement, which is finalized at the end).
  Statement(sqlite3_stmt* stmt, bool* busy) : stmt_(stmt), busy_(busy) {}
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), busy_(other.busy_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement();  // resets the (cached) statement

  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bindInt(int index, std::int64_t value);
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void bind(int index, T value) {
    bindInt(index, static_cast<std::int64_t>(value));
  }
  void bind(int index, bool value) { bindInt(index, value ? 1 : 0); }
  void bind(int index, double value);
  void bind(int index, Null);
  void bind(int index, const std::optional<std::string>& value);

  template <class... Args>
  void bindAll(Args&&... args) {
    int i = 0;
    (bind(++i, std::forward<Args>(args)), ...);
  }

  // Advances to the next row; false when done. Throws on errors.
  bool step();

  std::string text(int column) const;
  std::optional<std::string> optText(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3_stmt* stmt_;
  bool* busy_;
};

class Database;

struct Migration {
  std::string module;                   // e.g. "core", "realtime", "slates"
  int version;                          // 1, 2, ... within the module, applied in order once
  std::string sql;                      // one or more statements
  std::function<void(Database&)> code;  // optional extra step run after `sql`
};

class Database {
 public:
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Registers a migration step; call before migrate(). Steps of one module run in version order;
  // modules run in the order in which their first step was registered.
  void addMigration(Migration migration);
  // Applies every registered step not yet applied (each in its own transaction).
  void migrate();

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  template <class... Args>
  Statement query(std::string_view sql, Args&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<Args>(args)...);
    return st;
  }
  // Runs a statement that returns no rows; answers the number of rows changed.
  template <class... Args>
  int run(std::string_view sql, Args&&... args) {
    auto st = query(sql, std::forward<Args>(args)...);
    st.step();
    return changes();
  }
  template <class... Args>
  std::optional<std::string> text(std::string_view sql, Args&&... args) {
    auto st = query(sql, std::forward<Args>(args)...);
    if (!st.step() || st.isNull(0)) return std::nullopt;
    return st.text(0);
  }
  // The first column of every row (ids of a listing, members of a channel, …).
  template <class... Args>
  std::vector<std::string> texts(std::string_view sql, Args&&... args) {
    auto st = query(sql, std::forward<Args>(args)...);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
  }
  template <class... Args>
  std::int64_t integer(std::string_view sql, Args&&... args) {
    auto st = query(sql, std::forward<Args>(args)...);
    return st.step() ? st.integer(0) : 0;
  }
  template <class... Args>
  bool exists(std::string_view sql, Args&&... args) {
    auto st = query(sql, std::forward<Args>(args)...);
    return st.step();
  }

  int changes() const;
  sqlite3* handle() { return db_; }

  // Runs `work` once the transaction under way has committed (at once when none is); dropped when
  // it rolls back. For what cannot be undone, such as removing a stored file.
  void afterCommit(std::function<void()> work);

 private:
  friend class Transaction;
  sqlite3* db_ = nullptr;
  int depth_ = 0;  // transaction nesting
  std::vector<std::function<void()>> afterCommit_;
  struct Cached {
    sqlite3_stmt* stmt;
    std::unique_ptr<bool> busy;
  };
  std::map<std::string, Cached, std::less<>> cache_;
  std::vector<Migration> migrations_;
};

// BEGIN IMMEDIATE … COMMIT; rolls back when destroyed without commit(). Nests: inner ones are no-ops.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool outer_;
  bool done_ = false;
  bool released_ = false;  // the nesting count no longer includes this one
};

class DbError : public std::runtime_error {
 public:
  DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  bool isConstraint() const;

 private:
  int code_;
};

}  // namespace zelto::db
