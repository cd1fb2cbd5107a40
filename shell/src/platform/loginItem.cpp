/*
 * Builds the file that starts the app at login and puts it on disk or takes it away.
 * xdgAutostartEntry and launchAgent only compute a path and its contents, without touching the
 * disk; the resulting LoginItem is then handed to the enable, disable and query functions. These
 * keep no state of their own, so each call works on the file as it is at that moment.
 */
#include "platform/loginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace zelto {

QString desktopExecArgument(const QString& argument) {
  if (argument.contains(u'\n') || argument.contains(u'\r'))
    throw std::invalid_argument("a line break cannot be part of a desktop entry's command");
  // Quoted argument: ", `, $ and \ take a backslash. Then the string value's own escaping doubles
  // every backslash, and "%" is doubled so it is not read as a field code.
  QString quoted = QStringLiteral("\"");
  for (QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted += u'"';
  // Backslashes are doubled after the loop so that the ones it added are doubled too: a$b becomes
  // a\$b and then a\\$b, while a single backslash ends up as four. A name like 50% becomes 50%%.
  return quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("%%"));
}

LoginItem xdgAutostartEntry(const QString& configHome, const QString& productName,
                            const QString& executable) {
  if (productName.contains(u'\n')) throw std::invalid_argument("a line break cannot be part of a name");
  // Both values go into one arg call, which fills the places in a single pass: a %2 inside the
  // product name stays as text, where chained calls would replace it.
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Version=1.0\n"
                           "Name=%1\n"
                           "Exec=%2\n"
                           "Terminal=false\n"
                           "StartupNotify=false\n"
                           "X-GNOME-Autostart-enabled=true\n")
                           .arg(productName, desktopExecArgument(executable));
  return {configHome + QStringLiteral("/autostart/") + productName + QStringLiteral(".desktop"),
          text.toUtf8()};
}

// Both values are escaped for XML, so a path with & is written as &amp; and the file still parses.
// The file name takes the product name unescaped.
LoginItem launchAgent(const QString& home, const QString& productName, const QString& executable) {
  const QString text = QStringLiteral(
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<dict>\n"
                           "  <key>Label</key>\n"
                           "  <string>%1</string>\n"
                           "  <key>ProgramArguments</key>\n"
                           "  <array>\n"
                           "    <string>%2</string>\n"
                           "  </array>\n"
                           "  <key>RunAtLoad</key>\n"
                           "  <true/>\n"
                           "</dict>\n"
                           "</plist>\n")
                           .arg(productName.toHtmlEscaped(), executable.toHtmlEscaped());
  return {home + QStringLiteral("/Library/LaunchAgents/") + productName + QStringLiteral(".plist"),
          text.toUtf8()};
}

void enableLoginItem(const LoginItem& item) {
  const QString folder = QFileInfo(item.path).absolutePath();
  if (!QDir().mkpath(folder)) throw std::runtime_error(("could not create " + folder).toStdString());
  // Written aside and renamed into place: a half-written entry never starts anything.
  QSaveFile file(item.path);
  // The order matters: commit is reached only after a full write. On an earlier failure the
  // QSaveFile is destroyed uncommitted, which drops the temporary file and leaves an existing
  // entry as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(item.contents) != item.contents.size() || !file.commit())
    throw std::runtime_error(
        QStringLiteral("could not write %1: %2").arg(item.path, file.errorString()).toStdString());
}

void disableLoginItem(const LoginItem& item) {
  QFile file(item.path);
  // A file that is already gone counts as success, so disabling twice does not throw.
  if (file.exists() && !file.remove())
    throw std::runtime_error(
        QStringLiteral("could not remove %1: %2").arg(item.path, file.errorString()).toStdString());
}

// Only existence is tested: an entry whose contents differ from item.contents still counts as
// enabled.
bool loginItemEnabled(const LoginItem& item) { return QFileInfo::exists(item.path); }

}  // namespace zelto
