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

namespace zelto {

class CredentialStore : public QObject {
  Q_OBJECT

 public:
  // The only keys the page may store: the token helpers' keys.
  static const QStringList& allowedKeys();

  explicit CredentialStore(QString service, QObject* parent = nullptr);

  // Reads every allowed key; `done` runs once all reads finished or after `timeoutMs`.
  void load(int timeoutMs, std::function<void()> done);
  void set(const QString& key, const QString& value, std::function<void(QString error)> done);
  void remove(const QString& key, std::function<void(QString error)> done);

  // The stored values (absent keys omitted).
  QJsonObject snapshot() const;
  bool memoryOnly() const { return memoryOnly_; }

 signals:
  void changed();

 private:
  void fallBackToMemory(const QString& reason);

  QString service_;
  QMap<QString, QString> values_;
  bool memoryOnly_ = false;
};

}  // namespace zelto
