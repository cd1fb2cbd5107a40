// Session tokens in the operating system's credential store. The values are read once at start
// and mirrored in memory so they can be handed to the page before its scripts run. Where no
// credential store is reachable the tokens live in memory for this run only (one warning is
// logged); they are never written to disk in the clear.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelto {

// The operating system's credential store as CredentialStore uses it: QtKeychain in the app
// (keychainBackend.cpp), a stand-in in tests. Each call answers exactly once, on the main thread.
class CredentialBackend {
 public:
  enum class Outcome { Ok, NotFound, Unreachable, Failed };
  struct Answer {
    Outcome outcome = Outcome::Ok;
    QString value;  // what a read found
    QString error;  // why it failed
  };
  using Done = std::function<void(const Answer&)>;

  virtual ~CredentialBackend() = default;
  virtual void read(const QString& key, Done done) = 0;
  virtual void write(const QString& key, const QString& value, Done done) = 0;
  virtual void remove(const QString& key, Done done) = 0;
};

class KeyringRead;

class CredentialStore : public QObject {
  Q_OBJECT

 public:
  // The only keys the page may store: the token helpers' keys.
  static const QStringList& allowedKeys();

  // `started`: the tokens' read begun at process start (KeyringRead::start), if there is one.
  explicit CredentialStore(std::unique_ptr<CredentialBackend> backend,
                           std::shared_ptr<KeyringRead> started = nullptr, QObject* parent = nullptr);
  ~CredentialStore() override;

  // Reads every allowed key (or takes the started read's values); `done` runs once all reads
  // finished or after `timeoutMs`.
  void load(int timeoutMs, std::function<void()> done);
  // Keeps the value; a store that cannot take it leaves it in memory for this run (no error).
  void set(const QString& key, const QString& value, std::function<void(QString error)> done);
  // Removes the value here and always from the credential store too, so that a token removed at
  // sign-out cannot come back at the next start; answers the store's failure as the error.
  void remove(const QString& key, std::function<void(QString error)> done);

  // The stored values (absent keys omitted).
  QJsonObject snapshot() const;
  bool memoryOnly() const { return memoryOnly_; }

 signals:
  void changed();

 private:
  void fallBackToMemory(const QString& reason);

  std::unique_ptr<CredentialBackend> backend_;
  std::shared_ptr<KeyringRead> started_;
  QMap<QString, QString> values_;
  bool memoryOnly_ = false;
};

}  // namespace zelto
