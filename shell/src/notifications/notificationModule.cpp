#include "bridge/modules.h"
#include "platform/platform.h"

namespace zelto {

QStringList NotificationModule::commands() const {
  // Exactly these: the shell reports no notification events, so "register_listener" and every
  // other command of the module is unknown here.
  return {QStringLiteral("is_permission_granted"), QStringLiteral("request_permission"),
          QStringLiteral("notify")};
}

void NotificationModule::invoke(const CallContext&, const QString& command, const Args& args,
                                const Reply& reply) {
  // The shell asks no permission of its own; the system's settings for the app decide what shows.
  if (command == QLatin1String("is_permission_granted")) {
    reply(CommandResult::success(true));
  } else if (command == QLatin1String("request_permission")) {
    reply(CommandResult::success(QStringLiteral("granted")));
  } else {  // notify
    const Args options(args.command(), args.object(QStringLiteral("options")));
    const QString title = options.string(QStringLiteral("title"));
    const QString body = options.optionalString(QStringLiteral("body")).value_or(QString());
    // `extra` (the interface puts the channel there) is accepted and not used: the shell reports
    // no activation.
    platform_.showNotification(title, body, [reply](const QString& error) {
      reply(error.isEmpty() ? CommandResult::success() : CommandResult::failure(error));
    });
  }
}

}  // namespace zelto
