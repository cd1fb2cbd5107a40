#include <QApplication>
#include <QTimer>

#include <atomic>

#include "bridge/modules.h"

namespace zelto {

namespace {
std::atomic<bool> restartWanted{false};
QString updatedProgram;  // main thread only
}  // namespace

bool restartRequested() { return restartWanted.load(); }

QString restartProgram(const QString& fallback) {
  return updatedProgram.isEmpty() ? fallback : updatedProgram;
}

void setRestartProgram(const QString& program) { updatedProgram = program; }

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
  restartWanted = true;
  QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
}

}  // namespace zelto
