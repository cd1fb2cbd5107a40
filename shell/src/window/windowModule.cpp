#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "bridge/modules.h"
#include "platform/platform.h"
#include "window/mainWindow.h"

namespace zelto {

namespace {

QJsonObject physicalSize(QSize size, qreal ratio) {
  return {{QStringLiteral("width"), qRound(size.width() * ratio)},
          {QStringLiteral("height"), qRound(size.height() * ratio)}};
}

QJsonObject physicalPosition(QPoint point, qreal ratio) {
  return {{QStringLiteral("x"), qRound(point.x() * ratio)}, {QStringLiteral("y"), qRound(point.y() * ratio)}};
}

QJsonValue monitor(const QScreen* screen) {
  if (!screen) return QJsonValue();
  const qreal ratio = screen->devicePixelRatio();
  return QJsonObject{
      {QStringLiteral("name"), screen->name()},
      {QStringLiteral("size"), physicalSize(screen->geometry().size(), ratio)},
      {QStringLiteral("position"), physicalPosition(screen->geometry().topLeft(), ratio)},
      {QStringLiteral("workArea"),
       QJsonObject{
           {QStringLiteral("position"), physicalPosition(screen->availableGeometry().topLeft(), ratio)},
           {QStringLiteral("size"), physicalSize(screen->availableGeometry().size(), ratio)}}},
      {QStringLiteral("scaleFactor"), ratio},
  };
}

std::optional<Attention> attentionKind(const Args& args) {
  const QJsonValue value = args.value(QStringLiteral("value"));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  QString type;
  if (value.isObject())
    type = value.toObject().value(QStringLiteral("type")).toString();
  else if (value.isString())
    type = value.toString();
  else if (value.isDouble())
    type = value.toInt() == 1 ? QStringLiteral("Critical") : QStringLiteral("Informational");
  if (type == QLatin1String("Critical")) return Attention::Critical;
  if (type == QLatin1String("Informational")) return Attention::Informational;
  args.fail(QStringLiteral("value"),
            QStringLiteral("expected {type: \"Informational\" | \"Critical\"} or null"));
}

}  // namespace

QStringList WindowModule::commands() const {
  return {
      // Allowed by the permission table.
      "activity_name",
      "available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_badge_count",
      "set_overlay_icon",
      "start_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      // Known to the module but kept from the page.
      "center",
      "create",
      "destroy",
      "hide",
      "set_always_on_top",
      "set_closable",
      "set_decorations",
      "set_focus",
      "set_fullscreen",
      "set_icon",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_position",
      "set_resizable",
      "set_shadow",
      "set_size",
      "set_skip_taskbar",
      "set_title",
      "show",
      "start_resize_dragging",
      "unminimize",
  };
}

void WindowModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (auto label = args.optionalString(QStringLiteral("label")); label && *label != window_.label()) {
    throw CommandError(QStringLiteral("window not found: %1").arg(*label).toStdString());
  }
  MainWindow& w = window_;
  const qreal ratio = w.devicePixelRatioF();
  auto done = [&](QJsonValue value = QJsonValue()) { reply(CommandResult::success(std::move(value))); };

  if (command == QLatin1String("minimize")) {
    w.showMinimized();
    done();
  } else if (command == QLatin1String("maximize")) {
    w.showMaximized();
    done();
  } else if (command == QLatin1String("unmaximize")) {
    if (w.isMaximized()) w.showNormal();
    done();
  } else if (command == QLatin1String("toggle_maximize") ||
             command == QLatin1String("internal_toggle_maximize")) {
    w.toggleMaximize();
    done();
  } else if (command == QLatin1String("close")) {
    // The close request: hidden or closed by the window's close handling.
    QMetaObject::invokeMethod(&w, &QWidget::close, Qt::QueuedConnection);
    done();
  } else if (command == QLatin1String("start_dragging")) {
    if (!w.startSystemMove()) throw CommandError("the window system did not start a window move");
    done();
  } else if (command == QLatin1String("request_user_attention")) {
    platform_.requestUserAttention(&w, attentionKind(args));
    done();
  } else if (command == QLatin1String("set_badge_count")) {
    auto count = args.optionalInteger(QStringLiteral("value"));
    if (count && *count < 0)
      args.fail(QStringLiteral("value"), QStringLiteral("expected a count of 0 or more"));
    platform_.setBadgeCount(count);
    done();
  } else if (command == QLatin1String("set_overlay_icon")) {
    std::optional<QImage> icon;
    if (auto rid = args.optionalInteger(QStringLiteral("value"))) {
      const auto* image = resources_.image(*rid);
      if (!image) throw CommandError(QStringLiteral("resource %1 not found").arg(*rid).toStdString());
      icon = image->image;
    }
    platform_.setOverlayIcon(icon);
    done();
  } else if (command == QLatin1String("is_maximized")) {
    done(w.isMaximized());
  } else if (command == QLatin1String("is_minimized")) {
    done(w.isMinimized());
  } else if (command == QLatin1String("is_fullscreen")) {
    done(w.isFullScreen());
  } else if (command == QLatin1String("is_focused")) {
    done(w.isActiveWindow());
  } else if (command == QLatin1String("is_visible")) {
    done(w.isVisible());
  } else if (command == QLatin1String("is_enabled")) {
    done(w.isEnabled());
  } else if (command == QLatin1String("is_decorated") || command == QLatin1String("is_always_on_top")) {
    done(false);
  } else if (command == QLatin1String("is_closable") || command == QLatin1String("is_maximizable") ||
             command == QLatin1String("is_minimizable") || command == QLatin1String("is_resizable")) {
    done(true);
  } else if (command == QLatin1String("inner_size")) {
    done(physicalSize(w.size(), ratio));
  } else if (command == QLatin1String("outer_size")) {
    done(physicalSize(w.frameGeometry().size(), ratio));
  } else if (command == QLatin1String("inner_position")) {
    done(physicalPosition(w.geometry().topLeft(), ratio));
  } else if (command == QLatin1String("outer_position")) {
    done(physicalPosition(w.frameGeometry().topLeft(), ratio));
  } else if (command == QLatin1String("scale_factor")) {
    done(ratio);
  } else if (command == QLatin1String("title")) {
    done(w.windowTitle());
  } else if (command == QLatin1String("theme")) {
    done(qApp->palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                   : QStringLiteral("light"));
  } else if (command == QLatin1String("get_all_windows")) {
    done(QJsonArray{w.label()});
  } else if (command == QLatin1String("current_monitor")) {
    done(monitor(w.screen()));
  } else if (command == QLatin1String("primary_monitor")) {
    done(monitor(QGuiApplication::primaryScreen()));
  } else if (command == QLatin1String("available_monitors")) {
    QJsonArray list;
    for (const QScreen* screen : QGuiApplication::screens()) list.append(monitor(screen));
    done(list);
  } else if (command == QLatin1String("monitor_from_point")) {
    // Screen coordinates fit an int by far; rounding anything larger to one would be undefined.
    auto coordinate = [&args](const QString& key) {
      const double v = args.number(key);
      if (!(std::abs(v) <= 1e9)) args.fail(key, QStringLiteral("expected a screen coordinate"));
      return qRound(v);
    };
    const QPoint point(coordinate(QStringLiteral("x")), coordinate(QStringLiteral("y")));
    done(monitor(QGuiApplication::screenAt(point)));
  } else if (command == QLatin1String("cursor_position")) {
    done(physicalPosition(QCursor::pos(), ratio));
  } else if (command == QLatin1String("activity_name") || command == QLatin1String("scene_identifier")) {
    // Mobile concepts: no activity or scene on a desktop.
    done();
  } else {
    throw CommandError(
        QStringLiteral("Command plugin:window|%1 not allowed by ACL").arg(command).toStdString());
  }
}

}  // namespace zelto
