// The login item that starts the app when the user logs in: a file whose existence is the setting.
// Linux uses an XDG autostart entry, macOS a per-user launch agent; both are built here so they can
// be checked on any system.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

struct LoginItem {
  QString path;         // the file; it exists exactly while starting at login is on
  QByteArray contents;  // what enabling writes there
};

// "$XDG_CONFIG_HOME/autostart/<product name>.desktop", running the executable without arguments.
LoginItem xdgAutostartEntry(const QString& configHome, const QString& productName, const QString& executable);

// "~/Library/LaunchAgents/<product name>.plist" with Label, ProgramArguments and RunAtLoad.
LoginItem launchAgent(const QString& home, const QString& productName, const QString& executable);

// One argument of a desktop entry's Exec key, quoted and escaped so that it reaches the program
// exactly as given. Throws std::invalid_argument for text an Exec key cannot carry (line breaks).
QString desktopExecArgument(const QString& argument);

// Writes, removes or finds the login item's file. Errors are thrown as std::runtime_error with the
// text for the page.
void enableLoginItem(const LoginItem& item);
void disableLoginItem(const LoginItem& item);
bool loginItemEnabled(const LoginItem& item);

}  // namespace zelto
