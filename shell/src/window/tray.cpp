/*
 * Shows the tray icon and turns menu choices and clicks on it into two callbacks, one to show the
 * window and one to exit. Menu items are told apart by object name, not by label.
 */
#include "window/tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

#include "app/appIcon.h"

namespace zelto {

Tray::Tray(std::function<void()> showMainWindow, std::function<void(int)> exitApp, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
  auto* show = menu_->addAction(QStringLiteral("Show Zelto Chat"));
  show->setObjectName(QStringLiteral("show"));
  auto* quit = menu_->addAction(QStringLiteral("Quit Zelto Chat"));
  quit->setObjectName(QStringLiteral("quit"));
  connect(menu_.get(), &QMenu::triggered, this, [showMainWindow, exitApp](QAction* action) {
    if (action->objectName() == QLatin1String("show"))
      showMainWindow();
    else if (action->objectName() == QLatin1String("quit"))
      exitApp(0);
  });

  const QImage image = defaultWindowIcon();
  // The icon is shown only at the end, so a failure here leaves nothing in the tray.
  if (image.isNull()) throw std::runtime_error("no default window icon for the tray");
  icon_->setObjectName(id());
  icon_->setIcon(QIcon(QPixmap::fromImage(image)));
  icon_->setToolTip(QStringLiteral("Zelto Chat"));
  // The icon does not take ownership of the menu, which is why menu_ holds it.
  icon_->setContextMenu(menu_.get());
  // A primary click (reported on release) shows the window; the menu opens on the secondary click.
  connect(icon_, &QSystemTrayIcon::activated, this,
          [showMainWindow](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) showMainWindow();
          });
  icon_->show();
}

// Defined here because destroying menu_ needs the complete QMenu type, which the header only
// declares.
Tray::~Tray() = default;

}  // namespace zelto
