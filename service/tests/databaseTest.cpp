// The storage wrapper's own duties: the write-ahead log copied back into the database file off
// the serving thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "db/database.hpp"

using namespace zelto;

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/zelto-db-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Waits (generously: the machine may be busy) until `done` holds.
template <class Done>
bool eventually(Done done) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (done()) return true;
  return done();
}

TEST(Database, CopiesTheLogBackAndStartsItOver) {
  TempDir dir;
  const auto file = dir.path / "t.db", log = dir.path / "t.db-wal";
  db::Database db(file.string());
  db.exec("CREATE TABLE t (data BLOB NOT NULL)");
  const std::string row(16 * 1024, 'x');  // about four pages a commit
  auto write = [&](int commits) {
    for (int i = 0; i < commits; ++i) {
      db::Transaction tx(db);
      db.run("INSERT INTO t (data) VALUES (?)", row);
      tx.commit();
    }
  };
  // Past the log's limit: the rows reach the database file itself, without anyone asking.
  write(400);
  EXPECT_TRUE(eventually([&] { return std::filesystem::file_size(file) > 400 * row.size(); }))
      << std::filesystem::file_size(file);
  // Steady writes leave no moment for the log to start over beside a running copy, so past its
  // cap (4000 pages of about 4 KiB) the writer copies the rest itself: the log stays near that
  // size however much more is written.
  write(3000);
  EXPECT_LT(std::filesystem::file_size(log), 20u * 1024 * 1024);
  EXPECT_EQ(db.integer("SELECT count(*) FROM t"), 3400);
}

}  // namespace
