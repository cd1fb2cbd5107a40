#include <QApplication>
#include <QTimer>

#include "app/restartRequest.h"
#include "bridge/modules.h"

namespace zelto {

void ProcessModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("exit")) {
    const qint64 code = args.has(QStringLiteral("code")) ? args.integer(QStringLiteral("code")) : 0;
    reply(CommandResult::success());
    // Quit through the event loop so the web profile writes its storage out.
    QTimer::singleShot(0, qApp, [code] { QApplication::exit(static_cast<int>(code)); });
    return;
  }
  // restart: this process ends first (its profile must be released), then `run` starts a fresh
  // copy with the same arguments. The page gets no answer.
  restart_.request();
  QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
}

}  // namespace zelto
