/*
 * Mirrors session tokens in a map and passes reads, writes and removals to a backend. load takes
 * its values from a read already begun when the constructor was given one, and otherwise asks the
 * backend key by key; a timer bounds both ways. set and remove update the map and emit changed
 * before calling the backend, so snapshot does not wait for it. An unreachable store raises
 * memoryOnly_, after which set stays in the map while remove still goes to the backend.
 */
#include "credentials/credentialStore.h"

#include "credentials/keyringRead.h"

#include <QPointer>
#include <QTimer>

namespace zelto {

using Outcome = CredentialBackend::Outcome;

const QStringList& CredentialStore::allowedKeys() {
  static const QStringList keys{QStringLiteral("access_token"), QStringLiteral("auth_token"),
                                QStringLiteral("refresh_token")};
  return keys;
}

CredentialStore::CredentialStore(std::unique_ptr<CredentialBackend> backend,
                                 std::shared_ptr<KeyringRead> started, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), started_(std::move(started)) {}

CredentialStore::~CredentialStore() {
  // The read runs on a thread of its own and may finish later; cancel drops its pointer to this
  // object and the callback.
  if (started_) started_->cancel();
}

void CredentialStore::fallBackToMemory(const QString& reason) {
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
  auto state = std::make_shared<State>(State{static_cast<int>(allowedKeys().size()), false, std::move(done)});
  auto finish = [state] {
    if (state->finished) return;
    state->finished = true;
    state->done();
  };
  QTimer::singleShot(timeoutMs, this, [state, finish] {
    // A slow store (a keyring still starting, say) must not hold the window back; the page starts
    // without the stored tokens and later writes still go to the store.
    if (!state->finished) qWarning("credential store did not answer in time; starting without stored tokens");
    finish();
  });
  // Backend callbacks are not tied to this object's lifetime, so they check this pointer before
  // touching members.
  QPointer<CredentialStore> self(this);
  if (started_) {
    // If the read has already finished, the callback runs inside this call, so done can run before
    // load returns.
    started_->whenDone(this, [self, finish, state](const KeyringValues& read) {
      if (!self || state->finished) return;
      if (read.reached) {
        self->values_.insert(read.values);
      } else {
        self->fallBackToMemory(read.error);
      }
      finish();
    });
    return;
  }
  for (const auto& key : allowedKeys()) {
    backend_->read(key, [self, key, state, finish](const CredentialBackend::Answer& answer) {
      if (!self || state->finished) return;
      if (answer.outcome == Outcome::Ok && !answer.value.isEmpty()) {
        self->values_.insert(key, answer.value);
      } else if (answer.outcome == Outcome::Unreachable) {
        self->fallBackToMemory(answer.error);
      }
      // Counts NotFound, empty and failed answers as well: three keys go 3, 2, 1, 0, and the last
      // one calls finish.
      if (--state->remaining == 0) finish();
    });
  }
}

void CredentialStore::set(const QString& key, const QString& value, std::function<void(QString)> done) {
  values_.insert(key, value);
  emit changed();
  if (memoryOnly_) {
    done({});
    return;
  }
  QPointer<CredentialStore> self(this);
  backend_->write(key, value, [self, done](const CredentialBackend::Answer& answer) {
    // Any write failure, Failed included, switches to memory-only mode, unlike load, where a
    // single key's answer does so only for Unreachable.
    if (self && answer.outcome != Outcome::Ok) self->fallBackToMemory(answer.error);
    done({});
  });
}

void CredentialStore::remove(const QString& key, std::function<void(QString)> done) {
  values_.remove(key);
  emit changed();
  // Even in memory-only mode: an earlier write (this run or a past one) may have reached the store.
  backend_->remove(key, [key, done](const CredentialBackend::Answer& answer) {
    // An entry that was never stored counts as removed.
    if (answer.outcome == Outcome::Ok || answer.outcome == Outcome::NotFound) return done({});
    done(QStringLiteral("could not remove %1 from the credential store: %2").arg(key, answer.error));
  });
}

QJsonObject CredentialStore::snapshot() const {
  QJsonObject object;
  for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) object.insert(it.key(), it.value());
  return object;
}

}  // namespace zelto
