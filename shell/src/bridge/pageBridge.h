// The WebChannel object the page's bridge talks to, and the page-side state that lives as long as
// one page: event listeners and resources. Both are dropped when the page goes away.
#pragma once

#include <QImage>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "bridge/bridge.h"

class QWebEnginePage;

namespace zelto {

class PageBridge : public QObject {
  Q_OBJECT

 public:
  PageBridge(const Dispatcher& dispatcher, QString windowLabel,
             std::function<bool(const QUrl&)> trustedOrigin, QObject* parent = nullptr);

  void setPage(QWebEnginePage* page);

  // Called by the page's bridge: runs one command and answers through `settled`.
  Q_INVOKABLE void invoke(const QString& key, const QString& command, const QString& argsJson, double callId);

  // Called once by each new document's bridge: what the previous page registered is dropped.
  Q_INVOKABLE void attach(const QString& key);

  // Delivers a message to a page callback (events, channels).
  void sendToCallback(qint64 callbackId, const QJsonValue& message);

 signals:
  void settled(double callId, bool ok, const QString& json);
  void callback(double callbackId, const QString& json);
  void pageAttached();

 private:
  const Dispatcher& dispatcher_;
  QString windowLabel_;
  std::function<bool(const QUrl&)> trustedOrigin_;
  QPointer<QWebEnginePage> page_;
};

// Listeners registered by the page ("plugin:event|listen"), and event delivery to them.
class PageEventListeners {
 public:
  struct Listener {
    QString event;
    QString targetLabel;  // empty: any
    qint64 handler;
  };

  explicit PageEventListeners(PageBridge& bridge) : bridge_(bridge) {}

  qint64 listen(const QString& event, const QString& targetLabel, qint64 handler);
  void unlisten(const QString& event, qint64 eventId);
  // Emits to every listener of `event` (targetLabel empty) or to the listeners of one window label
  // and the listeners of any target.
  void dispatch(const QString& event, const QJsonValue& payload, const QString& targetLabel = {});
  void clear() { listeners_.clear(); }

 private:
  PageBridge& bridge_;
  std::map<qint64, Listener> listeners_;
  qint64 nextId_ = 1;
};

// Shell-side objects handed to the page by number: images, updates, downloaded bytes.
class ResourceTable {
 public:
  struct Resource {
    virtual ~Resource() = default;
  };
  struct Image : Resource {
    explicit Image(QImage i) : image(std::move(i)) {}
    QImage image;  // RGBA8888
  };

  qint64 add(std::shared_ptr<Resource> resource);
  // The resource `rid` when it is a T, else null.
  template <class T>
  std::shared_ptr<T> get(qint64 rid) const {
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  qint64 addImage(QImage image) { return add(std::make_shared<Image>(std::move(image))); }
  const Image* image(qint64 rid) const { return get<Image>(rid).get(); }
  bool close(qint64 rid) { return resources_.erase(rid) > 0; }
  void clear() { resources_.clear(); }

 private:
  std::map<qint64, std::shared_ptr<Resource>> resources_;
  qint64 nextId_ = 1;
};

}  // namespace zelto
