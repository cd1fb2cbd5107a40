/*
 * Carries a call from the page to the code that performs it. `Dispatcher::handle` checks the
 * bridge key, finds the module or own command, asks the permission table, and only then runs the
 * handler; a call that fails a check gets a failure reply and goes no further. `Args` wraps the
 * call's JSON object, and its readers throw on a missing or mistyped value, so handlers need no
 * checks of their own: `handle` turns the exception into the reply.
 */
#include "bridge/bridge.h"

#include <QRandomGenerator>

#include <cmath>

namespace zelto {

const char* const kEventNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Does not return: the readers below rely on the throw to stop before they convert a value of the
// wrong type.
void Args::fail(const QString& key, const QString& why) const {
  throw ArgumentError(
      QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command_, why).toStdString());
}

// JSON null counts as absent here and in the readers, so an optional argument may be left out or
// sent as null.
bool Args::has(const QString& key) const {
  auto v = object_.value(key);
  return !v.isUndefined() && !v.isNull();
}

namespace {
QString missing(const QString& key) { return QStringLiteral("command requires key %1").arg(key); }
}  // namespace

bool Args::boolean(const QString& key) const {
  auto v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (!v.isBool()) fail(key, QStringLiteral("expected a boolean"));
  return v.toBool();
}

QString Args::string(const QString& key) const {
  auto v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (!v.isString()) fail(key, QStringLiteral("expected a string"));
  return v.toString();
}

std::optional<QString> Args::optionalString(const QString& key) const {
  if (!has(key)) return std::nullopt;
  // Optional means absent or null; a value of the wrong type still throws.
  return string(key);
}

double Args::number(const QString& key) const {
  auto v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (!v.isDouble()) fail(key, QStringLiteral("expected a number"));
  return v.toDouble();
}

qint64 Args::integer(const QString& key) const {
  const double d = number(key);
  // Only whole numbers that a double carries exactly. The range comes first: converting a double
  // beyond what qint64 holds is undefined.
  constexpr double kLargestExact = 9007199254740991.0;  // 2^53 - 1
  // The range test is written as a negation so that NaN, which fails both comparisons, is refused
  // too. 3.0 passes and 3.5 does not; 2^53 is out because 2^53 + 1 would round to the same double.
  if (!(d >= -kLargestExact && d <= kLargestExact) || d != std::trunc(d)) {
    fail(key, QStringLiteral("expected an integer"));
  }
  return static_cast<qint64>(d);
}

std::optional<qint64> Args::optionalInteger(const QString& key) const {
  if (!has(key)) return std::nullopt;
  return integer(key);
}

QJsonObject Args::object(const QString& key) const {
  auto v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (!v.isObject()) fail(key, QStringLiteral("expected an object"));
  return v.toObject();
}

QJsonArray Args::array(const QString& key) const {
  auto v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (!v.isArray()) fail(key, QStringLiteral("expected an array"));
  return v.toArray();
}

// A channel comes either as an object, {"__channel": 7}, or as the bare number 7; both give 7. The
// object form is read through a second `Args`, so its range errors name `__channel` rather than
// `key`.
qint64 Args::channel(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, missing(key));
  if (v.isObject() && v.toObject().value(QStringLiteral("__channel")).isDouble()) {
    return Args(command_, v.toObject()).integer(QStringLiteral("__channel"));
  }
  if (v.isDouble()) return integer(key);
  fail(key, QStringLiteral("expected a channel"));
}

Dispatcher::Dispatcher(QString key, PermissionTable table) : key_(std::move(key)), table_(std::move(table)) {}

void Dispatcher::addModule(std::shared_ptr<Module> module) {
  // The name is read before the pointer is moved from. A module added under a name already in use
  // replaces the earlier one.
  const QString name = module->name();
  modules_[name] = std::move(module);
}

void Dispatcher::addCommand(const QString& name, CommandHandler handler) {
  commands_[name] = std::move(handler);
}

Module* Dispatcher::module(const QString& name) const {
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.get();
}

void Dispatcher::handle(const QString& key, const CallContext& context, const QString& command,
                        const QJsonObject& args, const Reply& reply) const {
  // The empty test matters if the dispatcher itself was given an empty key: an empty key from the
  // page would otherwise match it.
  if (key.isEmpty() || key != key_) {
    reply(CommandResult::failure(QStringLiteral("Invalid bridge key")));
    return;
  }

  Module* target = nullptr;
  QString moduleCommand;
  const CommandHandler* own = nullptr;
  if (command.startsWith(QLatin1String("plugin:"))) {
    const auto bar = command.indexOf(u'|');
    // For "plugin:process|restart" the bar is at 14, so 7 characters from position 7 give
    // "process" and the rest is "restart". Without a bar, the whole remainder is the module name
    // and the call ends as "not found" below.
    const QString moduleName = command.mid(7, bar < 0 ? -1 : bar - 7);
    target = module(moduleName);
    if (!target) {
      reply(CommandResult::failure(QStringLiteral("plugin %1 not found").arg(moduleName)));
      return;
    }
    moduleCommand = bar < 0 ? QString() : command.mid(bar + 1);
    // A module is reached only for commands it lists, so a new command must be added to its
    // `commands()` as well as to its `invoke`.
    if (bar < 0 || !target->commands().contains(moduleCommand)) {
      reply(CommandResult::failure(QStringLiteral("Command %1 not found").arg(command)));
      return;
    }
  } else {
    auto it = commands_.find(command);
    if (it == commands_.end()) {
      reply(CommandResult::failure(QStringLiteral("Command %1 not found").arg(command)));
      return;
    }
    own = &it->second;
  }

  // Permission is asked with the full command name, "plugin:" prefix included, and for the window
  // the call came from.
  if (!table_.allows(context.windowLabel, command)) {
    reply(CommandResult::failure(QStringLiteral("Command %1 not allowed by ACL").arg(command)));
    return;
  }

  // `decoded` ends with this call: a handler that replies later must copy out the values it needs.
  const Args decoded(command, args);
  try {
    // Opening an address needs a second permission, for the address itself. It is checked inside
    // the `try` because reading `url` may throw.
    if (command == QLatin1String("plugin:opener|open_url")) {
      const QString url = decoded.string(QStringLiteral("url"));
      if (!table_.openerAllows(context.windowLabel, url)) {
        reply(CommandResult::failure(QStringLiteral("Not allowed to open url %1").arg(url)));
        return;
      }
    }
    if (own) {
      (*own)(context, decoded, reply);
    } else {
      target->invoke(context, moduleCommand, decoded, reply);
    }
  } catch (const std::exception& e) {
    reply(CommandResult::failure(QString::fromStdString(e.what())));
  }
}

QString makeBridgeKey() {
  QByteArray bytes(32, Qt::Uninitialized);
  // The 32 bytes are filled as eight 32-bit numbers from the system's random source, giving a key
  // of 64 hex characters.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toHex());
}

bool isValidEventName(const QString& name) {
  if (name.isEmpty()) return false;
  // The ranges are spelled out to keep to ASCII; `QChar::isLetter` would also let through letters
  // such as "é".
  for (QChar c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'-' || c == u'/' || c == u':' || c == u'_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zelto
