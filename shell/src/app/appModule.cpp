/*
 * Answers the page's commands about the application and its web view. Each module lists its
 * command names and picks the answer by comparing the name it is given, replying through the
 * callback before it returns. The application answers come from QApplication's properties, which
 * have to be set before a command arrives; the web view answers are read from the window at the
 * time of the call.
 */
#include <QApplication>
#include <QJsonArray>
#include <QWebEngineView>

#include "bridge/modules.h"
#include "window/mainWindow.h"

namespace zelto {

QStringList AppModule::commands() const {
  return {"bundle_type",
          "identifier",
          "name",
          "version",
          "register_listener",
          "remove_listener",
          "supports_multiple_windows",
          "toolkit_version",
          "hide",
          "show",
          "set_app_theme",
          "default_window_icon"};
}

void AppModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("name")) {
    reply(CommandResult::success(QApplication::applicationDisplayName()));
  } else if (command == QLatin1String("version")) {
    reply(CommandResult::success(QApplication::applicationVersion()));
  } else if (command == QLatin1String("identifier")) {
    // The start-up code stores the configured identifier as the organization domain, so this gives
    // "com.zelto.chat" and the module needs no configuration of its own.
    reply(CommandResult::success(QApplication::organizationDomain()));
  } else if (command == QLatin1String("bundle_type")) {
    // How the program was packaged; a plain build has no bundle type.
    reply(CommandResult::success());
  } else if (command == QLatin1String("supports_multiple_windows")) {
    reply(CommandResult::success(false));
  } else if (command == QLatin1String("toolkit_version")) {
    // qVersion() names the Qt library loaded at run time, which can differ from the one compiled
    // against.
    reply(CommandResult::success(QString::fromLatin1(qVersion())));
  } else if (command == QLatin1String("register_listener")) {
    // The app module raises no events in this shell: a listener is accepted and never called.
    args.string(QStringLiteral("event"));
    // Both values are read only to check them and are then dropped; an ArgumentError thrown here
    // leaves before the success reply.
    args.integer(QStringLiteral("handler"));
    reply(CommandResult::success());
  } else {  // remove_listener
    args.string(QStringLiteral("event"));
    reply(CommandResult::success());
  }
}

QStringList WebviewModule::commands() const {
  return {"get_all_webviews", "internal_toggle_devtools",
          "webview_position", "webview_size",
          "create_webview",   "webview_close",
          "set_webview_size", "set_webview_position",
          "set_webview_zoom", "webview_hide",
          "webview_show",     "clear_all_browsing_data"};
}

void WebviewModule::invoke(const CallContext&, const QString& command, const Args&, const Reply& reply) {
  // Qt measures widgets in device-independent pixels, and the page is given physical ones. At a
  // ratio of 1.5 a width of 801 becomes 1201.5, which qRound turns into 1202.
  const qreal ratio = window_.devicePixelRatioF();
  if (command == QLatin1String("get_all_webviews")) {
    // One window holds one view, so the list has a single entry and both fields carry the same
    // label.
    reply(CommandResult::success(QJsonArray{QJsonObject{{QStringLiteral("label"), window_.label()},
                                                        {QStringLiteral("windowLabel"), window_.label()}}}));
  } else if (command == QLatin1String("webview_position")) {
    // For a child widget pos() is relative to its parent, not to the screen.
    const QPoint p = window_.view()->pos();
    reply(CommandResult::success(QJsonObject{{QStringLiteral("x"), qRound(p.x() * ratio)},
                                             {QStringLiteral("y"), qRound(p.y() * ratio)}}));
  } else if (command == QLatin1String("webview_size")) {
    const QSize s = window_.view()->size();
    reply(CommandResult::success(QJsonObject{{QStringLiteral("width"), qRound(s.width() * ratio)},
                                             {QStringLiteral("height"), qRound(s.height() * ratio)}}));
  } else {  // internal_toggle_devtools
    window_.toggleDevTools();
    reply(CommandResult::success());
  }
}

}  // namespace zelto
