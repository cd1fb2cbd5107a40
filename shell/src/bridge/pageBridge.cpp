/*
 * Carries calls from the page to the Dispatcher, and sends answers and events back as signals
 * holding JSON text. A call passes the origin check and argument parsing, then goes on with a
 * reply that emits `settled` under the caller's callId; events go from PageEventListeners through
 * sendToCallback() to `callback`. setPage() must come first, because without a page calls are
 * refused and attach() does nothing. Listener and resource numbers only count up, even across
 * clear(), so an old number never names a newer entry.
 */
#include "bridge/pageBridge.h"

#include <QJsonDocument>
#include <QWebEnginePage>

namespace zelto {

PageBridge::PageBridge(const Dispatcher& dispatcher, QString windowLabel,
                       std::function<bool(const QUrl&)> trustedOrigin, QObject* parent)
    : QObject(parent),
      dispatcher_(dispatcher),
      windowLabel_(std::move(windowLabel)),
      trustedOrigin_(std::move(trustedOrigin)) {}

namespace {
QString toJson(const QJsonValue& value) {
  // QJsonDocument only wraps arrays and objects; wrap scalars in an array and strip it.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  // The number 5 is written as "[5]" and returned as "5"; cutting one byte at each end relies on
  // the compact form.
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
}  // namespace

void PageBridge::invoke(const QString& key, const QString& command, const QString& argsJson, double callId) {
  // An asynchronous command may answer after this object is gone; the QPointer is then null and
  // the answer is dropped.
  QPointer<PageBridge> self(this);
  auto reply = [self, callId](const CommandResult& result) {
    if (!self) return;
    emit self->settled(callId, result.ok, toJson(result.ok ? result.value : QJsonValue(result.error)));
  };

  // Only the app's own page may use the bridge, whatever frame or origin got hold of the channel.
  if (!page_ || !trustedOrigin_(page_->url())) {
    reply(CommandResult::failure(QStringLiteral("The bridge is not available to this page")));
    return;
  }

  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(argsJson.toUtf8(), &error);
  QJsonObject args;
  // Empty text means "no arguments" and gives an empty object; the parse error it causes is never
  // looked at.
  if (!argsJson.isEmpty()) {
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      reply(CommandResult::failure(
          QStringLiteral("invalid args for command `%1`: the arguments must be an object").arg(command)));
      return;
    }
    args = document.object();
  }
  dispatcher_.handle(key, CallContext{windowLabel_}, command, args, reply);
}

void PageBridge::setPage(QWebEnginePage* page) { page_ = page; }

void PageBridge::attach(const QString& key) {
  // A failed check is ignored without an answer, so existing registrations stay.
  if (page_ && trustedOrigin_(page_->url()) && key == dispatcher_.key()) emit pageAttached();
}

void PageBridge::sendToCallback(qint64 callbackId, const QJsonValue& message) {
  emit callback(static_cast<double>(callbackId), toJson(message));
}

qint64 PageEventListeners::listen(const QString& event, const QString& targetLabel, qint64 handler) {
  const qint64 id = nextId_++;
  listeners_[id] = Listener{event, targetLabel, handler};
  return id;
}

void PageEventListeners::unlisten(const QString& event, qint64 eventId) {
  // The number alone is not enough: the event name must match too, otherwise nothing is removed
  // and no error is raised.
  auto it = listeners_.find(eventId);
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

void PageEventListeners::dispatch(const QString& event, const QJsonValue& payload,
                                  const QString& targetLabel) {
  // Copy first: a handler may unlisten while we deliver.
  const auto listeners = listeners_;
  // The map is ordered by number, so listeners are served in the order they registered. An emit to
  // "main" reaches listeners labelled "main" and those with no label; an emit without a label
  // reaches every listener of the event.
  for (const auto& [id, listener] : listeners) {
    if (listener.event != event) continue;
    if (!targetLabel.isEmpty() && !listener.targetLabel.isEmpty() && listener.targetLabel != targetLabel)
      continue;
    bridge_.sendToCallback(listener.handler, QJsonObject{{QStringLiteral("event"), event},
                                                         {QStringLiteral("id"), id},
                                                         {QStringLiteral("payload"), payload}});
  }
}

qint64 ResourceTable::add(std::shared_ptr<Resource> resource) {
  const qint64 id = nextId_++;
  resources_[id] = std::move(resource);
  return id;
}

}  // namespace zelto
