// The tray icon "main-tray" with its two-item menu.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace zelto {

class Tray : public QObject {
  Q_OBJECT

 public:
  // Builds the tray; throws std::runtime_error when it cannot (no icon).
  Tray(std::function<void()> showMainWindow, std::function<void(int)> exitApp, QObject* parent = nullptr);
  ~Tray() override;

  QString id() const { return QStringLiteral("main-tray"); }
  QMenu* menu() const { return menu_.get(); }

 private:
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace zelto
