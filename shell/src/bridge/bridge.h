// The command side of the desktop bridge: the per-launch key, module lookup, the permission table,
// the opener scope and argument decoding, in that order, before a command's handler runs.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bridge/permissions.h"

namespace zelto {

struct CommandResult {
  bool ok = true;
  QJsonValue value;  // null for "no result"
  QString error;

  static CommandResult success(QJsonValue v = QJsonValue()) { return {true, std::move(v), {}}; }
  static CommandResult failure(QString e) { return {false, QJsonValue(), std::move(e)}; }
};

using Reply = std::function<void(const CommandResult&)>;

// A missing or ill-typed argument; its text names the command and the argument.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command's failure, answered to the page as its error text.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed access to a command's argument object. Every accessor throws ArgumentError.
class Args {
 public:
  Args(QString command, QJsonObject object) : command_(std::move(command)), object_(std::move(object)) {}

  bool has(const QString& key) const;  // present and not null
  bool boolean(const QString& key) const;
  QString string(const QString& key) const;
  std::optional<QString> optionalString(const QString& key) const;
  double number(const QString& key) const;
  qint64 integer(const QString& key) const;
  std::optional<qint64> optionalInteger(const QString& key) const;
  QJsonObject object(const QString& key) const;
  QJsonArray array(const QString& key) const;
  // A page channel: the bridge sends `{__channel: id}` (a bare id is accepted too); answers the
  // callback id that PageBridge::sendToCallback delivers to, in order.
  qint64 channel(const QString& key) const;
  QJsonValue value(const QString& key) const { return object_.value(key); }
  const QJsonObject& raw() const { return object_; }
  const QString& command() const { return command_; }

  [[noreturn]] void fail(const QString& key, const QString& why) const;

 private:
  QString command_;
  QJsonObject object_;
};

struct CallContext {
  QString windowLabel;
};

// One native module ("window", "event", …). `commands` is its whole command set, including the
// commands the permission table keeps from the page.
class Module {
 public:
  virtual ~Module() = default;
  virtual QString name() const = 0;
  virtual QStringList commands() const = 0;
  // Runs an allowed command. Synchronous commands call `reply` before returning; asynchronous ones
  // later, on the main thread. May throw ArgumentError or CommandError.
  virtual void invoke(const CallContext& context, const QString& command, const Args& args,
                      const Reply& reply) = 0;
};

using CommandHandler = std::function<void(const CallContext&, const Args&, const Reply&)>;

class Dispatcher {
 public:
  Dispatcher(QString key, PermissionTable table);

  void addModule(std::shared_ptr<Module> module);
  void addCommand(const QString& name, CommandHandler handler);  // the shell's own plain commands
  Module* module(const QString& name) const;

  // Handles one request from the page and answers exactly once through `reply`.
  void handle(const QString& key, const CallContext& context, const QString& command, const QJsonObject& args,
              const Reply& reply) const;

  const QString& key() const { return key_; }
  const PermissionTable& table() const { return table_; }

 private:
  QString key_;
  PermissionTable table_;
  std::map<QString, std::shared_ptr<Module>> modules_;
  std::map<QString, CommandHandler> commands_;
};

// A fresh random key for this launch (hex of 32 random bytes).
QString makeBridgeKey();

// Event names may hold only letters, digits, "-", "/", ":" and "_".
bool isValidEventName(const QString& name);
extern const char* const kEventNameError;

}  // namespace zelto
