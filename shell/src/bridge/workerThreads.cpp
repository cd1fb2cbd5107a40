/*
 * Runs blocking work on Qt's global thread pool and queues its result back to the application
 * object's thread.
 */
#include "bridge/workerThreads.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace zelto {

void runOnWorker(std::function<CommandResult()> work, Reply reply) {
  // Both callables are moved into the task, so they outlive this call.
  QThreadPool::globalInstance()->start([work = std::move(work), reply = std::move(reply)] {
    CommandResult result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = CommandResult::failure(QString::fromStdString(e.what()));
    }
    QMetaObject::invokeMethod(
        qApp, [reply, result] { reply(result); }, Qt::QueuedConnection);
  });
}

}  // namespace zelto
