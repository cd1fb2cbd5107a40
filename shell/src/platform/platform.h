// Operating-system services the shell needs beyond what Qt offers everywhere. Each platform has one
// implementation file: platformLinux.cpp (freedesktop conventions) and platformMac.mm (Cocoa).
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QMainWindow;
class QWidget;

namespace zelto {

enum class Attention { Informational, Critical };

class Platform {
 public:
  virtual ~Platform() = default;

  // The application menu (macOS menu bar; window shortcuts elsewhere).
  virtual void installApplicationMenu(QWidget* mainWindow) = 0;
  // The dock / launcher badge; nullopt removes it.
  virtual void setBadgeCount(std::optional<qint64> count) = 0;
  // The taskbar overlay icon; has no visible effect where the platform has none.
  virtual void setOverlayIcon(const std::optional<QImage>& icon) = 0;
  // Asks for the user's attention; nullopt cancels a pending request.
  virtual void requestUserAttention(QWidget* window, std::optional<Attention> kind) = 0;
  // Hands an address to the system's default handler for its scheme.
  virtual bool openUrl(const QUrl& url) = 0;
  // Shows a file or folder in the file manager.
  virtual bool revealItem(const QString& path) = 0;
};

std::unique_ptr<Platform> makePlatform();

}  // namespace zelto
