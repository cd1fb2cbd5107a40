/*
 * Serves the page's event commands by checking the arguments, turning the target into a plain
 * window label and passing the work to the shared PageEventListeners, which keeps the
 * registrations and delivers the messages. An empty label means "any target" both on a
 * registration and on an emit. The arguments are checked before the listener table is touched, so
 * a refused request changes nothing there.
 */
#include "bridge/modules.h"

namespace zelto {

namespace {

QString eventName(const Args& args) {
  const QString name = args.string(QStringLiteral("event"));
  if (!isValidEventName(name)) throw CommandError(kEventNameError);
  return name;
}

// A target is {kind: "Any"} or a kind naming a window with its `label`; a bare text is a label.
QString targetLabel(const Args& args) {
  // A missing target counts as any target, and so does an empty bare text. An object without a
  // `kind` is not "Any", so it must carry a label.
  const QJsonValue target = args.value(QStringLiteral("target"));
  if (target.isUndefined() || target.isNull()) return {};
  if (target.isString()) return target.toString();
  if (!target.isObject()) args.fail(QStringLiteral("target"), QStringLiteral("expected an event target"));
  const QJsonObject object = target.toObject();
  const QString kind = object.value(QStringLiteral("kind")).toString();
  if (kind == QLatin1String("Any")) return {};
  const QString label = object.value(QStringLiteral("label")).toString();
  if (label.isEmpty()) args.fail(QStringLiteral("target"), QStringLiteral("expected a target label"));
  return label;
}

}  // namespace

QStringList EventModule::commands() const {
  return {QStringLiteral("emit"), QStringLiteral("emit_to"), QStringLiteral("listen"),
          QStringLiteral("unlisten")};
}

void EventModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("listen")) {
    const QString event = eventName(args);
    const QString label = targetLabel(args);
    const qint64 handler = args.integer(QStringLiteral("handler"));
    // The page gets back the registration number; the same number arrives as `id` in each
    // delivered message and is what "unlisten" expects as `eventId`.
    reply(CommandResult::success(static_cast<double>(listeners_.listen(event, label, handler))));
  } else if (command == QLatin1String("unlisten")) {
    const QString event = eventName(args);
    listeners_.unlisten(event, args.integer(QStringLiteral("eventId")));
    reply(CommandResult::success());
  } else if (command == QLatin1String("emit")) {
    const QString event = eventName(args);
    // An undefined value put into a QJsonObject drops its key, so an absent payload becomes null
    // to keep `payload` in the message.
    listeners_.dispatch(event, args.value(QStringLiteral("payload")).isUndefined()
                                   ? QJsonValue()
                                   : args.value(QStringLiteral("payload")));
    reply(CommandResult::success());
  } else {  // emit_to
    // This branch takes whatever is left, so a command added to commands() needs its own branch
    // above it.
    const QString event = eventName(args);
    const QString label = targetLabel(args);
    listeners_.dispatch(event,
                        args.value(QStringLiteral("payload")).isUndefined()
                            ? QJsonValue()
                            : args.value(QStringLiteral("payload")),
                        label);
    reply(CommandResult::success());
  }
}

}  // namespace zelto
