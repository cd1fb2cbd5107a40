// System notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), which every Linux desktop provides.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace zelto {

class FreedesktopNotifications : public QObject {
 public:
  // `desktopEntry` names the app's desktop file (without ".desktop"); `icon` is shown with each
  // notification.
  FreedesktopNotifications(QString appName, QString desktopEntry, QImage icon, QObject* parent = nullptr);

  void show(const QString& title, const QString& body, Completion done);

 private:
  void notify(const QString& title, const QString& body, const Completion& done);

  QString appName_;
  QString desktopEntry_;
  QImage icon_;  // RGBA8888
  // Whether the service reads the body as markup; asked once, before the first notification.
  std::optional<bool> markup_;
  std::vector<std::function<void()>> waitingForCapabilities_;
};

}  // namespace zelto
