// Linux desktop services: the launcher badge through the Unity LauncherEntry D-Bus signal (honoured
// by GNOME docks, KDE and others), urgency hints for attention, the desktop's default handlers
// through xdg-open, the freedesktop notification service, XDG autostart entries and the
// FileManager1 interface to reveal files.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <pthread.h>
#include <csignal>

#include "app/appIcon.h"
#include "platform/freedesktopNotifications.h"
#include "platform/platform.h"

namespace zelto {
namespace {

// How long xdg-open may run before the address counts as taken: it waits for some handlers (a
// browser that was not running yet) until they end.
constexpr int kOpenerGraceMs = 5000;

// Hands `url` to xdg-open, which picks the desktop's default handler for its scheme. Answers with
// its exit status, or as accepted when it is still running after the grace period.
void xdgOpen(const QUrl& url, Completion done) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    done(QDesktopServices::openUrl(url) ? QString()
                                        : QStringLiteral("no program opens %1").arg(url.toString()));
    return;
  }
  auto* process = new QProcess(qApp);
  // The shell blocks its quit signals in every thread; the handler must not inherit that.
  process->setChildProcessModifier([] {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
  });
  process->setProgram(program);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto answer = std::make_shared<Completion>(std::move(done));
  auto settle = [answer](const QString& error) {
    if (*answer) std::exchange(*answer, nullptr)(error);
  };
  const QString shown = url.toString();
  QObject::connect(process, &QProcess::finished, process,
                   [process, settle, shown](int code, QProcess::ExitStatus status) {
                     settle(status == QProcess::NormalExit && code == 0
                                ? QString()
                                : QStringLiteral("the system could not open %1").arg(shown));
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, settle, shown](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     settle(QStringLiteral("the system could not open %1").arg(shown));
                     process->deleteLater();
                   });
  QTimer::singleShot(kOpenerGraceMs, process, [settle] { settle(QString()); });
  process->start();
}

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform()
      : notifications_(QApplication::applicationDisplayName(), QGuiApplication::desktopFileName(),
                       defaultWindowIcon()) {}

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

  void openUrl(const QUrl& url, Completion done) override { xdgOpen(url, std::move(done)); }

  void showNotification(const QString& title, const QString& body, Completion done) override {
    notifications_.show(title, body, std::move(done));
  }

  LoginItem loginItem(const QString& productName, const QString& executable) const override {
    return xdgAutostartEntry(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                             productName, executable);
  }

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

 private:
  FreedesktopNotifications notifications_;
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace zelto
