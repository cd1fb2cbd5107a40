// Linux desktop services: the launcher badge through the Unity LauncherEntry D-Bus signal (honoured
// by GNOME docks, KDE and others), urgency hints for attention, xdg-open semantics through Qt, and
// the freedesktop FileManager1 interface to reveal files.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QVariantMap>
#include <QWidget>

#include "platform.h"

namespace zelto {
namespace {

class LinuxPlatform final : public Platform {
 public:
  void installApplicationMenu(QWidget* window) override {
    // No global menu bar here; the frameless window gets the standard window shortcuts instead.
    auto* quit = new QAction(window);
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, qApp, [] { QApplication::exit(0); });
    auto* close = new QAction(window);
    close->setShortcut(QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    auto* minimize = new QAction(window);
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    QObject::connect(minimize, &QAction::triggered, window, [window] { window->showMinimized(); });
    auto* fullScreen = new QAction(window);
    fullScreen->setShortcut(QKeySequence::FullScreen);
    QObject::connect(fullScreen, &QAction::triggered, window,
                     [window] { window->setWindowState(window->windowState() ^ Qt::WindowFullScreen); });
    for (auto* action : {quit, close, minimize, fullScreen}) {
      action->setShortcutContext(Qt::WindowShortcut);
      window->addAction(action);
    }
  }

  void setBadgeCount(std::optional<qint64> count) override {
    auto message = QDBusMessage::createSignal(QStringLiteral("/com/zelto/chat/launcher"),
                                              QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                              QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count.value_or(0));
    properties.insert(QStringLiteral("count-visible"), count.has_value() && *count > 0);
    message << QStringLiteral("application://zelto-chat.desktop") << properties;
    QDBusConnection::sessionBus().send(message);
  }

  void setOverlayIcon(const std::optional<QImage>&) override {
    // Linux task bars have no overlay icons; the launcher badge carries the count.
  }

  void requestUserAttention(QWidget* window, std::optional<Attention> kind) override {
    // The urgency hint stays until the window is activated; there is nothing to cancel early.
    if (kind) QApplication::alert(window, 0);
  }

  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

  bool revealItem(const QString& path) override {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    auto answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() == QDBusMessage::ReplyMessage) return true;
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
  }
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace zelto
