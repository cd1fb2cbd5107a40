/*
 * Shows notifications by asynchronous D-Bus calls, after learning whether the service reads the
 * body as markup. Until that is known, show queues its requests; the answer to GetCapabilities
 * sets markup_ and sends the queue through notify, and later requests go straight there. The
 * caller's completion runs when the Notify call has been answered or has failed.
 */
#include "platform/freedesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zelto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kCallTimeoutMs = 10000;

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, pixels.
QVariant imageData(const QImage& image) {
  QDBusArgument argument;
  argument.beginStructure();
  // The receiver reads these fields by position. Format_RGBA8888 makes 8 bits and 4 channels true,
  // so the constructor's conversion must stay: a 64x64 icon has a stride of 256 and 16384 bytes of
  // pixels.
  argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine())
           << image.hasAlphaChannel() << 8 << 4
           << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                         static_cast<int>(image.sizeInBytes()));
  argument.endStructure();
  return QVariant::fromValue(argument);
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QString appName, QString desktopEntry, QImage icon,
                                                   QObject* parent)
    : QObject(parent),
      appName_(std::move(appName)),
      desktopEntry_(std::move(desktopEntry)),
      icon_(icon.convertToFormat(QImage::Format_RGBA8888)) {}

void FreedesktopNotifications::show(const QString& title, const QString& body, Completion done) {
  // This failure is reported before show returns, while the D-Bus outcomes arrive later from the
  // event loop.
  if (!QDBusConnection::sessionBus().isConnected()) {
    done(QStringLiteral("notifications cannot be shown: there is no session bus"));
    return;
  }
  if (markup_) {
    notify(title, body, done);
    return;
  }
  // The request is queued before the size is tested, so the first one sees 1 and asks, and those
  // that follow see 2 or more and only wait.
  waitingForCapabilities_.push_back([this, title, body, done] { notify(title, body, done); });
  if (waitingForCapabilities_.size() > 1) return;  // already asking
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    // Without an answer the body goes as plain text; Notify reports whatever is wrong.
    markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
    // markup_ has to be set by now, since notify dereferences it. The queue is moved out first, so
    // a show called from a completion cannot change the list being walked.
    for (const auto& waiting : std::exchange(waitingForCapabilities_, {})) waiting();
  });
}

void FreedesktopNotifications::notify(const QString& title, const QString& body, const Completion& done) {
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
  hints.insert(QStringLiteral("suppress-sound"), true);
  if (!icon_.isNull()) hints.insert(QStringLiteral("image-data"), imageData(icon_));
  // The 0 asks for a new notification instead of replacing one, the empty strings and list mean no
  // named icon and no actions, and -1 leaves the display time to the service.
  QDBusMessage message = call(QStringLiteral("Notify"));
  // Message text is never markup: where the service reads markup, it is escaped.
  message << appName_ << 0u << QString() << title << (*markup_ ? body.toHtmlEscaped() : body) << QStringList()
          << hints << -1;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<uint> reply = *w;
    done(reply.isError()
             ? QStringLiteral("the notification could not be shown: %1").arg(reply.error().message())
             : QString());
  });
}

}  // namespace zelto
