// The session tokens read from the desktop's secret service in one request, on a worker thread
// started before the web engine: the engine's start-up (a second or more) covers the keyring's
// answer, and the page's navigation need not wait for reads made one after another once the event
// loop runs. The entries are the ones the credential store writes through the keychain library
// (its schema and attributes), so tokens stored by earlier versions are found as they are.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace zelto {

struct KeyringValues {
  bool reached = false;  // false: the secret service could not be asked (`error` says why)
  QMap<QString, QString> values;
  QString error;
};

class KeyringRead {
 public:
  // Starts reading `keys` of `service`, or returns null where the keychain library would keep them
  // somewhere else (a KDE session's wallet, another chosen back end) or there is no session bus:
  // the credential store then reads them itself.
  static std::shared_ptr<KeyringRead> start(const QString& service, const QStringList& keys);

  // Runs `done` at once if the read has finished, else in `context`'s thread (from its event loop)
  // once it does. Call once, with the application running.
  void whenDone(QObject* context, std::function<void(const KeyringValues&)> done);
  // `done` is not run after this: its context is going away.
  void cancel();

 private:
  void finish(KeyringValues values);

  std::mutex mutex_;
  bool finished_ = false;
  KeyringValues values_;
  QObject* context_ = nullptr;
  std::function<void(const KeyringValues&)> done_;
};

}  // namespace zelto
