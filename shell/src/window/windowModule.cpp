/*
 * Answers the page's window commands by name. One table maps each name to a handler or to null;
 * commands() lists its names and invoke() looks a call up in it, bundles the window, services,
 * arguments and reply into a WindowCall and runs the handler. Handlers either throw before
 * replying or reply once through done(). Sizes and positions are multiplied by a device pixel
 * ratio before they go out.
 */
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

// Width and height are rounded separately: 1281 by 800 at 1.5 gives 1921.5 and 1200, sent as 1922
// and 1200.
QJsonObject physicalSize(QSize size, qreal ratio) {
  return {{QStringLiteral("width"), qRound(size.width() * ratio)},
          {QStringLiteral("height"), qRound(size.height() * ratio)}};
}

QJsonObject physicalPosition(QPoint point, qreal ratio) {
  return {{QStringLiteral("x"), qRound(point.x() * ratio)}, {QStringLiteral("y"), qRound(point.y() * ratio)}};
}

QJsonValue monitor(const QScreen* screen) {
  // No screen becomes JSON null, so callers can pass on a failed screen lookup as it is.
  if (!screen) return QJsonValue();
  // A screen is scaled by its own ratio, not by that of the window in the call.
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

// Reads the attention level in three forms: an object with a type, a bare string or a number.
// Missing or null gives nullopt. The number 1 means Critical and other numbers Informational.
// Names are case-sensitive, so "critical" fails, as do a boolean and an object without a type. The
// function ends on args.fail and so relies on that call not returning.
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

// One window command's call: the window, the services it may use, its arguments and its answer.
struct WindowCall {
  // The members are references to what invoke() was given, so a handler must finish with them
  // before it returns and not keep them for later work.
  MainWindow& w;
  Platform& platform;
  ResourceTable& resources;
  const Args& args;
  const Reply& reply;
  // The window's device pixel ratio, read once at the start of the call.
  qreal ratio;

  // Without a value the answer is a success carrying JSON null.
  void done(QJsonValue value = QJsonValue()) const { reply(CommandResult::success(std::move(value))); }
};

using WindowHandler = void (*)(const WindowCall&);

struct WindowCommand {
  QLatin1StringView name;
  // Null for the commands the module knows but keeps from the page (the permission table lists only
  // the others).
  WindowHandler handler;
};

constexpr WindowHandler kKeptFromPage = nullptr;

void toggleMaximize(const WindowCall& c) {
  c.w.toggleMaximize();
  c.done();
}
// Fixed answers for properties this window does not look up at run time; is_decorated is false
// because the window is frameless.
void answerFalse(const WindowCall& c) { c.done(false); }
void answerTrue(const WindowCall& c) { c.done(true); }
// Mobile concepts: no activity or scene on a desktop.
void answerNothing(const WindowCall& c) { c.done(); }

// The single source for both commands() and invoke(). Handlers are plain function pointers, so a
// lambda here cannot capture and takes what it needs from the WindowCall. The lookup stops at the
// first matching name, so a second entry with the same name would not be reached.
const WindowCommand kCommands[] = {
    {QLatin1StringView("activity_name"), answerNothing},
    {QLatin1StringView("available_monitors"),
     [](const WindowCall& c) {
       QJsonArray list;
       for (const QScreen* screen : QGuiApplication::screens()) list.append(monitor(screen));
       c.done(list);
     }},
    {QLatin1StringView("close"),
     [](const WindowCall& c) {
       // The close request: hidden or closed by the window's close handling.
       QMetaObject::invokeMethod(&c.w, &QWidget::close, Qt::QueuedConnection);
       // The close is queued, so this reply is made before the window handles it; closing directly
       // could hide the window or end the app first.
       c.done();
     }},
    {QLatin1StringView("current_monitor"), [](const WindowCall& c) { c.done(monitor(c.w.screen())); }},
    {QLatin1StringView("cursor_position"),
     [](const WindowCall& c) { c.done(physicalPosition(QCursor::pos(), c.ratio)); }},
    {QLatin1StringView("get_all_windows"), [](const WindowCall& c) { c.done(QJsonArray{c.w.label()}); }},
    {QLatin1StringView("inner_position"),
     [](const WindowCall& c) { c.done(physicalPosition(c.w.geometry().topLeft(), c.ratio)); }},
    {QLatin1StringView("inner_size"), [](const WindowCall& c) { c.done(physicalSize(c.w.size(), c.ratio)); }},
    {QLatin1StringView("internal_toggle_maximize"), toggleMaximize},
    {QLatin1StringView("is_always_on_top"), answerFalse},
    {QLatin1StringView("is_closable"), answerTrue},
    {QLatin1StringView("is_decorated"), answerFalse},
    {QLatin1StringView("is_enabled"), [](const WindowCall& c) { c.done(c.w.isEnabled()); }},
    {QLatin1StringView("is_focused"), [](const WindowCall& c) { c.done(c.w.isActiveWindow()); }},
    {QLatin1StringView("is_fullscreen"), [](const WindowCall& c) { c.done(c.w.isFullScreen()); }},
    {QLatin1StringView("is_maximizable"), answerTrue},
    {QLatin1StringView("is_maximized"), [](const WindowCall& c) { c.done(c.w.isMaximized()); }},
    {QLatin1StringView("is_minimizable"), answerTrue},
    {QLatin1StringView("is_minimized"), [](const WindowCall& c) { c.done(c.w.isMinimized()); }},
    {QLatin1StringView("is_resizable"), answerTrue},
    {QLatin1StringView("is_visible"), [](const WindowCall& c) { c.done(c.w.isVisible()); }},
    {QLatin1StringView("maximize"),
     [](const WindowCall& c) {
       c.w.showMaximized();
       c.done();
     }},
    {QLatin1StringView("minimize"),
     [](const WindowCall& c) {
       c.w.showMinimized();
       c.done();
     }},
    {QLatin1StringView("monitor_from_point"),
     [](const WindowCall& c) {
       // Screen coordinates fit an int by far; rounding anything larger to one would be undefined.
       auto coordinate = [&c](const QString& key) {
         const double v = c.args.number(key);
         // The comparison is negated so that NaN fails too: NaN <= 1e9 is false, and the negation
         // rejects it. A plain "greater than" test would let it through to qRound.
         if (!(std::abs(v) <= 1e9)) c.args.fail(key, QStringLiteral("expected a screen coordinate"));
         return qRound(v);
       };
       const QPoint point(coordinate(QStringLiteral("x")), coordinate(QStringLiteral("y")));
       // A point on no screen gives a null pointer, which is answered as JSON null and not as an
       // error.
       c.done(monitor(QGuiApplication::screenAt(point)));
     }},
    {QLatin1StringView("outer_position"),
     [](const WindowCall& c) { c.done(physicalPosition(c.w.frameGeometry().topLeft(), c.ratio)); }},
    {QLatin1StringView("outer_size"),
     [](const WindowCall& c) { c.done(physicalSize(c.w.frameGeometry().size(), c.ratio)); }},
    {QLatin1StringView("primary_monitor"),
     [](const WindowCall& c) { c.done(monitor(QGuiApplication::primaryScreen())); }},
    {QLatin1StringView("request_user_attention"),
     [](const WindowCall& c) {
       // The arguments are checked while this call is being prepared, so a bad value fails before
       // the platform is asked for anything.
       c.platform.requestUserAttention(&c.w, attentionKind(c.args));
       c.done();
     }},
    {QLatin1StringView("scale_factor"), [](const WindowCall& c) { c.done(c.ratio); }},
    {QLatin1StringView("scene_identifier"), answerNothing},
    {QLatin1StringView("set_badge_count"),
     [](const WindowCall& c) {
       auto count = c.args.optionalInteger(QStringLiteral("value"));
       // Zero and a missing count both pass, and they reach the platform as different values: 0
       // and an empty optional.
       if (count && *count < 0)
         c.args.fail(QStringLiteral("value"), QStringLiteral("expected a count of 0 or more"));
       c.platform.setBadgeCount(count);
       c.done();
     }},
    {QLatin1StringView("set_overlay_icon"),
     [](const WindowCall& c) {
       std::optional<QImage> icon;
       // A missing value passes an empty optional on. An id that names no image is an error raised
       // before the platform is called, so the current overlay stays as it was.
       if (auto rid = c.args.optionalInteger(QStringLiteral("value"))) {
         const auto* image = c.resources.image(*rid);
         if (!image) throw CommandError(QStringLiteral("resource %1 not found").arg(*rid).toStdString());
         icon = image->image;
       }
       c.platform.setOverlayIcon(icon);
       c.done();
     }},
    {QLatin1StringView("start_dragging"),
     [](const WindowCall& c) {
       // This is false when the window has no native handle or the system declines the move, and
       // the page then gets an error instead of a success.
       if (!c.w.startSystemMove()) throw CommandError("the window system did not start a window move");
       c.done();
     }},
    {QLatin1StringView("theme"),
     [](const WindowCall& c) {
       // The theme is derived from the window background colour. Lightness runs from 0 to 255, so
       // 127 counts as dark and 128 as light.
       c.done(qApp->palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                        : QStringLiteral("light"));
     }},
    {QLatin1StringView("title"), [](const WindowCall& c) { c.done(c.w.windowTitle()); }},
    {QLatin1StringView("toggle_maximize"), toggleMaximize},
    {QLatin1StringView("unmaximize"),
     [](const WindowCall& c) {
       // showNormal() would also restore a minimised or full-screen window, so the call is limited
       // to the maximised state.
       if (c.w.isMaximized()) c.w.showNormal();
       c.done();
     }},
    {QLatin1StringView("center"), kKeptFromPage},
    {QLatin1StringView("create"), kKeptFromPage},
    {QLatin1StringView("destroy"), kKeptFromPage},
    {QLatin1StringView("hide"), kKeptFromPage},
    {QLatin1StringView("set_always_on_top"), kKeptFromPage},
    {QLatin1StringView("set_closable"), kKeptFromPage},
    {QLatin1StringView("set_decorations"), kKeptFromPage},
    {QLatin1StringView("set_focus"), kKeptFromPage},
    {QLatin1StringView("set_fullscreen"), kKeptFromPage},
    {QLatin1StringView("set_icon"), kKeptFromPage},
    {QLatin1StringView("set_max_size"), kKeptFromPage},
    {QLatin1StringView("set_maximizable"), kKeptFromPage},
    {QLatin1StringView("set_min_size"), kKeptFromPage},
    {QLatin1StringView("set_minimizable"), kKeptFromPage},
    {QLatin1StringView("set_position"), kKeptFromPage},
    {QLatin1StringView("set_resizable"), kKeptFromPage},
    {QLatin1StringView("set_shadow"), kKeptFromPage},
    {QLatin1StringView("set_size"), kKeptFromPage},
    {QLatin1StringView("set_skip_taskbar"), kKeptFromPage},
    {QLatin1StringView("set_title"), kKeptFromPage},
    {QLatin1StringView("show"), kKeptFromPage},
    {QLatin1StringView("start_resize_dragging"), kKeptFromPage},
    {QLatin1StringView("unminimize"), kKeptFromPage},
};

}  // namespace

// Lists the names with a null handler too, so this is what the module knows and not what the page
// may call.
QStringList WindowModule::commands() const {
  QStringList names;
  for (const auto& command : kCommands) names << QString(command.name);
  return names;
}

void WindowModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  // A call without a label means this window; any other label than its own is refused before the
  // command is looked up.
  if (auto label = args.optionalString(QStringLiteral("label")); label && *label != window_.label()) {
    throw CommandError(QStringLiteral("window not found: %1").arg(*label).toStdString());
  }
  for (const auto& entry : kCommands) {
    if (entry.name != command) continue;
    // Leaving the loop here reaches the same error as an unknown name, so a caller gets one kind
    // of answer for both.
    if (!entry.handler) break;
    entry.handler({window_, platform_, resources_, args, reply, window_.devicePixelRatioF()});
    return;
  }
  throw CommandError(
      QStringLiteral("Command plugin:window|%1 not allowed by ACL").arg(command).toStdString());
}

}  // namespace zelto
