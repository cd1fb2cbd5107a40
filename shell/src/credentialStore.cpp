/*
 * Keeps session tokens in a map and copies changes through to QtKeychain jobs. load fills the map
 * with one read job per allowed key and reports completion once, either when the last job answers
 * or when the timer fires. set and remove change the map and emit changed before the store has
 * answered, so snapshot reflects a change at once. The methods share the flag memoryOnly_: once
 * raised it is not lowered again, and set then answers without starting a job.
 */
#include "credentialStore.h"

#include <qt6keychain/keychain.h>
#include <QTimer>

#include <memory>

namespace zelto {

namespace {

// Errors that mean the store as a whole cannot be used, not just that one entry is missing; during
// load they switch to memory-only mode.
bool storeUnreachable(QKeychain::Error error) {
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
         error == QKeychain::OtherError || error == QKeychain::AccessDeniedByUser ||
         error == QKeychain::AccessDenied;
}

}  // namespace

const QStringList& CredentialStore::allowedKeys() {
  static const QStringList keys{QStringLiteral("access_token"), QStringLiteral("auth_token"),
                                QStringLiteral("refresh_token")};
  return keys;
}

CredentialStore::CredentialStore(QString service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

void CredentialStore::fallBackToMemory(const QString& reason) {
  // Three failing reads, one per key, therefore log a single warning.
  if (memoryOnly_) return;
  memoryOnly_ = true;
  qWarning("credential store unavailable (%s); session tokens are kept in memory for this run only",
           qPrintable(reason));
}

void CredentialStore::load(int timeoutMs, std::function<void()> done) {
  struct State {
    int remaining;
    bool finished = false;
    std::function<void()> done;
  };
  // Shared by the timer and the job handlers; with three keys remaining starts at 3, and the third
  // answer brings it to 0.
  auto state = std::make_shared<State>(State{static_cast<int>(allowedKeys().size()), false, std::move(done)});
  auto finish = [state] {
    if (state->finished) return;
    state->finished = true;
    state->done();
  };
#if defined(Q_OS_LINUX)
  // The credential store is a D-Bus service; without a session bus there is nothing to ask.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    fallBackToMemory(QStringLiteral("no D-Bus session bus"));
    // done runs here before load returns, and no timer is started.
    finish();
    return;
  }
#endif
  QTimer::singleShot(timeoutMs, this, [state, finish] {
    // A slow store (a keyring still starting, say) must not hold the window back; the page starts
    // without the stored tokens and later writes still go to the store.
    if (!state->finished) qWarning("credential store did not answer in time; starting without stored tokens");
    finish();
  });
  for (const auto& key : allowedKeys()) {
    auto* job = new QKeychain::ReadPasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key, state, finish](QKeychain::Job* j) {
      auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
      // An answer after the timeout is dropped: it neither overwrites newer values nor switches to
      // memory-only mode.
      if (state->finished) return;
      if (read->error() == QKeychain::NoError) {
        if (!read->textData().isEmpty()) values_.insert(key, read->textData());
      } else if (read->error() != QKeychain::EntryNotFound && storeUnreachable(read->error())) {
        fallBackToMemory(read->errorString());
      }
      // Missing, empty and failed reads count down too, or done would wait for the timeout.
      if (--state->remaining == 0) finish();
    });
    job->start();
  }
}

void CredentialStore::set(const QString& key, const QString& value, std::function<void(QString)> done) {
  values_.insert(key, value);
  emit changed();
  if (memoryOnly_) {
    done({});
    return;
  }
  auto* job = new QKeychain::WritePasswordJob(service_, this);
  job->setAutoDelete(true);
  job->setKey(key);
  job->setTextData(value);
  connect(job, &QKeychain::Job::finished, this, [this, done](QKeychain::Job* j) {
    // A failed write is not an error for the caller: the value is already in the map, so done gets
    // an empty string.
    if (j->error() != QKeychain::NoError) fallBackToMemory(j->errorString());
    done({});
  });
  job->start();
}

void CredentialStore::remove(const QString& key, std::function<void(QString)> done) {
  values_.remove(key);
  emit changed();
  if (memoryOnly_) {
    done({});
    return;
  }
  auto* job = new QKeychain::DeletePasswordJob(service_, this);
  job->setAutoDelete(true);
  job->setKey(key);
  connect(job, &QKeychain::Job::finished, this, [this, done](QKeychain::Job* j) {
    if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound) {
      // A token that can't be removed from the store must not come back at the next start.
      done(QStringLiteral("could not remove %1 from the credential store: %2")
               .arg(static_cast<QKeychain::DeletePasswordJob*>(j)->key(), j->errorString()));
      return;
    }
    done({});
  });
  job->start();
}

QJsonObject CredentialStore::snapshot() const {
  QJsonObject object;
  for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) object.insert(it.key(), it.value());
  return object;
}

}  // namespace zelto
