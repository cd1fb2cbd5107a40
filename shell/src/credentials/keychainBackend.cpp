/*
 * Carries out credential reads, writes and removals as QtKeychain jobs, one job per call. Each
 * operation first asks reachable, which on Linux answers the caller itself when there is no
 * session bus; otherwise it builds its job and hands it to run. run sets the key, starts the job
 * and translates the finished job into an Answer, so the callback is called from either reachable
 * or run, not both.
 */
#include "credentials/keychainBackend.h"

#include <qt6keychain/keychain.h>

namespace zelto {

namespace {

using Outcome = CredentialBackend::Outcome;

Outcome outcomeOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return Outcome::Ok;
    case QKeychain::EntryNotFound:
      return Outcome::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
      return Outcome::Unreachable;
    // During a load this outcome only skips the one key, where Unreachable turns the whole store
    // memory-only.
    default:
      return Outcome::Failed;
  }
}

class KeychainBackend final : public CredentialBackend {
 public:
  explicit KeychainBackend(QString service) : service_(std::move(service)) {}

  void read(const QString& key, Done done) override {
    if (!reachable(done)) return;
    auto* job = new QKeychain::ReadPasswordJob(service_);
    run(
        job, key, [job](Answer& answer) { answer.value = job->textData(); }, std::move(done));
  }
  void write(const QString& key, const QString& value, Done done) override {
    if (!reachable(done)) return;
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(value);
    run(job, key, {}, std::move(done));
  }
  void remove(const QString& key, Done done) override {
    if (!reachable(done)) return;
    run(new QKeychain::DeletePasswordJob(service_), key, {}, std::move(done));
  }

 private:
  // The credential store is a D-Bus service on Linux; without a session bus there is nothing to ask.
  static bool reachable(const Done& done) {
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
      // Runs done inside the caller's own call, before read, write or remove returns.
      done(Answer{Outcome::Unreachable, {}, QStringLiteral("no D-Bus session bus")});
      return false;
    }
#endif
    return true;
  }

  static void run(QKeychain::Job* job, const QString& key, std::function<void(Answer&)> read, Done done) {
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [read, done](QKeychain::Job* j) {
      Answer answer{outcomeOf(j->error()), {}, j->errorString()};
      // Only a read passes this callback; write and remove pass an empty function, which must not
      // be called.
      if (answer.outcome == Outcome::Ok && read) read(answer);
      done(answer);
    });
    job->start();
  }

  QString service_;
};

}  // namespace

std::unique_ptr<CredentialBackend> makeKeychainBackend(QString service) {
  return std::make_unique<KeychainBackend>(std::move(service));
}

}  // namespace zelto
