// A stand-in for the desktop's notification service, for the end-to-end tests: it takes the name
// org.freedesktop.Notifications on the session bus, claims body markup like the common desktops
// do, and prints every notification it receives as one JSON line on standard output.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <cstdio>

namespace {

// Compact JSON holds no line breaks, so one line is one message. The flush matters because output
// to a pipe is buffered in blocks, and a waiting test would otherwise not see the line in time.
void print(const QJsonObject& line) {
  std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
  std::fflush(stdout);
}

// Hints as JSON; the image as its size and whether its pixels fill it.
QJsonObject hintsJson(const QVariantMap& hints) {
  QJsonObject out;
  for (auto it = hints.begin(); it != hints.end(); ++it) {
    // Qt leaves structures it has no registered type for as a QDBusArgument, while simple hints
    // arrive as ordinary values and take the other branch.
    if (it.value().canConvert<QDBusArgument>()) {
      const auto argument = it.value().value<QDBusArgument>();
      int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
      bool alpha = false;
      QByteArray pixels;
      argument.beginStructure();
      // The fields must be taken in exactly the order they have on the wire, since each read moves
      // on to the next one.
      argument >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
      argument.endStructure();
      // The pixels themselves are not printed. An image 2 pixels wide and 2 high with a stride of
      // 8 is complete at 8 * 2 = 16 bytes.
      out.insert(it.key(), QJsonObject{{"width", width},
                                       {"height", height},
                                       {"channels", channels},
                                       {"complete", pixels.size() == stride * height}});
    } else {
      out.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
  }
  return out;
}

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  QStringList GetCapabilities() { return {"body", "body-markup", "persistence"}; }

  // Qt sends the return value first and then each non-const reference parameter as a further
  // result, so the caller gets name, vendor, version and specification version in that order.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = "Zelto tests";
    version = "1";
    specVersion = "1.2";
    return "fake-notifications";
  }

  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    // The JSON value type has no unsigned constructor, hence the cast of the id.
    print({{"app_name", appName},
           {"replaces_id", static_cast<int>(replacesId)},
           {"app_icon", appIcon},
           {"summary", summary},
           {"body", body},
           {"actions", QJsonArray::fromStringList(actions)},
           {"hints", hintsJson(hints)},
           {"expire_timeout", expireTimeout}});
    // Ids start at 1, because 0 in replaces_id means that nothing is being replaced.
    return ++lastId_;
  }

  // Does nothing, but has to exist so that a caller gets a normal reply instead of an
  // unknown-method error.
  void CloseNotification(uint) {}

 private:
  uint lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Notifications service;
  auto bus = QDBusConnection::sessionBus();
  // The object is registered before the name, so a client that sees the name appear can call it at
  // once. Taking the name fails when another notification service already holds it on this bus.
  if (!bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    std::fprintf(stderr, "could not take org.freedesktop.Notifications: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  // Printed only once the name is taken, so a test can wait for this line before it sends
  // anything.
  print({{"ready", true}});
  return app.exec();
}

#include "fakeNotificationDaemon.moc"
