#include "bridge/modules.h"
#include "bridge/workerThreads.h"
#include "platform/loginItem.h"

namespace zelto {

QStringList AutostartModule::commands() const {
  return {QStringLiteral("enable"), QStringLiteral("disable"), QStringLiteral("is_enabled")};
}

void AutostartModule::invoke(const CallContext&, const QString& command, const Args&, const Reply& reply) {
  // The file is the setting: nothing is kept here, so every answer reflects the disk.
  runOnWorker(
      [item = item_, command]() -> CommandResult {
        if (command == QLatin1String("is_enabled")) return CommandResult::success(loginItemEnabled(item));
        if (command == QLatin1String("enable")) {
          enableLoginItem(item);
        } else {
          disableLoginItem(item);
        }
        return CommandResult::success();
      },
      reply);
}

}  // namespace zelto
