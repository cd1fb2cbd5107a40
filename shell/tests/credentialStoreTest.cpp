/*
 * Tests how the credential store behaves when the system's store works, refuses or cannot be
 * reached. A fake backend keeps its entries in a map owned by the test and returns whatever
 * outcome the test sets for reads, writes and deletes. It calls back within the same call, so the
 * tests need no event loop to get an answer. The common thread is that tokens fall back to memory
 * when writing fails, while deletes still go to the backend.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "credentials/credentialStore.h"
#include "testApp.h"

namespace {

using zelto::CredentialBackend;
using Outcome = CredentialBackend::Outcome;

// A credential store that answers at once, holds what it was given, and fails on demand.
struct FakeBackend : CredentialBackend {
  // Not owned: the map belongs to the test, which can look at it after the backend has been moved
  // into the store.
  QMap<QString, QString>* entries;
  Outcome writes = Outcome::Ok, removes = Outcome::Ok, reads = Outcome::Ok;
  QStringList removed;
  explicit FakeBackend(QMap<QString, QString>* e) : entries(e) {}
  void read(const QString& key, Done done) override {
    if (reads != Outcome::Ok) return done({reads, {}, "no store"});
    if (!entries->contains(key)) return done({Outcome::NotFound, {}, {}});
    done({Outcome::Ok, entries->value(key), {}});
  }
  void write(const QString& key, const QString& value, Done done) override {
    // A refused write leaves the map as it was. The message is passed along even on success, so
    // the store has to go by the outcome and not by the text.
    if (writes == Outcome::Ok) entries->insert(key, value);
    done({writes, {}, "write refused"});
  }
  void remove(const QString& key, Done done) override {
    // Recorded first, so a delete that is then refused still shows as having reached the backend.
    removed << key;
    // Deleting an absent key reports NotFound, and a refused delete leaves the entry in place.
    if (removes == Outcome::Ok && !entries->remove(key)) return done({Outcome::NotFound, {}, {}});
    done({removes, {}, "delete refused"});
  }
};

QCoreApplication& app() { return testApp(); }

// Returns the error text, empty on success. Nothing waits here: the fake has answered by the time
// set() returns, and "no answer" remains if the callback never ran.
QString setAndWait(zelto::CredentialStore& store, const QString& key, const QString& value) {
  QString error = "no answer";
  store.set(key, value, [&](const QString& e) { error = e; });
  return error;
}
QString removeAndWait(zelto::CredentialStore& store, const QString& key) {
  QString error = "no answer";
  store.remove(key, [&](const QString& e) { error = e; });
  return error;
}

// A token written in an earlier run stays in the store; after a write fails this run keeps tokens
// in memory, but signing out must still delete the stored one, or it comes back at the next start.
TEST(CredentialStore, DeletesReachTheStoreAfterAFailedWrite) {
  app();
  QMap<QString, QString> entries{{"refresh_token", "from-last-run"}};
  auto backend = std::make_unique<FakeBackend>(&entries);
  // Ownership moves to the store on the next line; this pointer stays valid for as long as the
  // store lives and lets the test change outcomes later.
  auto* fake = backend.get();
  zelto::CredentialStore store(std::move(backend));
  fake->writes = Outcome::Failed;
  // The failed write is not an error for the caller, because the token is kept in memory for this
  // run.
  EXPECT_EQ(setAndWait(store, "access_token", "new"), "");
  EXPECT_TRUE(store.memoryOnly());
  EXPECT_EQ(store.snapshot().value("access_token").toString(), "new");

  EXPECT_EQ(removeAndWait(store, "refresh_token"), "");
  EXPECT_EQ(fake->removed, QStringList{"refresh_token"});
  EXPECT_FALSE(entries.contains("refresh_token"));
}

TEST(CredentialStore, ReportsDeletesTheStoreRefuses) {
  app();
  // NotFound counts as success, since the entry is gone either way. The other two failures are
  // reported with the key's name and the backend's own text.
  const struct {
    Outcome outcome;
    const char* error;
  } cases[] = {
      {Outcome::Ok, ""},
      {Outcome::NotFound, ""},
      {Outcome::Failed, "could not remove access_token from the credential store: delete refused"},
      {Outcome::Unreachable, "could not remove access_token from the credential store: delete refused"},
  };
  for (const auto& c : cases) {
    QMap<QString, QString> entries{{"access_token", "kept"}};
    auto backend = std::make_unique<FakeBackend>(&entries);
    backend->removes = c.outcome;
    zelto::CredentialStore store(std::move(backend));
    EXPECT_EQ(removeAndWait(store, "access_token").toStdString(), c.error);
    EXPECT_FALSE(store.snapshot().contains("access_token"));
  }
}

TEST(CredentialStore, KeepsTokensInMemoryWhereNoStoreAnswers) {
  app();
  QMap<QString, QString> entries;
  auto backend = std::make_unique<FakeBackend>(&entries);
  backend->reads = backend->writes = Outcome::Unreachable;
  zelto::CredentialStore store(std::move(backend));
  bool loaded = false;
  store.load(5000, [&] { loaded = true; });
  // load() must call back even when no store answers, or a start that waits for it would hang.
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(store.memoryOnly());
  EXPECT_EQ(setAndWait(store, "access_token", "t"), "");
  EXPECT_EQ(store.snapshot(), (QJsonObject{{"access_token", "t"}}));
  // The token stayed in memory and nothing reached the backend's map.
  EXPECT_TRUE(entries.isEmpty());
}

}  // namespace
