// Operating-system services the shell needs beyond what Qt offers everywhere. Each platform has one
// implementation file: platformLinux.cpp (freedesktop conventions) and platformMac.mm (Cocoa).
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/loginItem.h"

class QMainWindow;
class QWidget;

namespace zelto {

enum class Attention { Informational, Critical };

// Answers an asynchronous platform operation: an empty text once done, else why it failed.
using Completion = std::function<void(const QString& error)>;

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
  // Hands an address to the system's default handler for its scheme; done once the system took it.
  virtual void openUrl(const QUrl& url, Completion done) = 0;
  // Posts a system notification on the app's behalf, without sound; done once it is posted.
  virtual void showNotification(const QString& title, const QString& body, Completion done) = 0;
  // The login item of this platform for the running executable.
  virtual LoginItem loginItem(const QString& productName, const QString& executable) const = 0;
  // Shows a file or folder in the file manager.
  virtual bool revealItem(const QString& path) = 0;
};

std::unique_ptr<Platform> makePlatform();

}  // namespace zelto
