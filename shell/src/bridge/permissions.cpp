/*
 * Decides which commands and which URLs a window may use. compiledPermissionTable() builds one
 * Capability, a set of full command names plus URL patterns, and grants it under a window label;
 * the query methods then look the label up and refuse when there is no entry. URL checks go
 * through urlInScope(), which screens and parses the text before globMatch() compares it with each
 * pattern.
 */
#include "bridge/permissions.h"

#include <QUrl>

namespace zelto {

void PermissionTable::grant(const QString& windowLabel, Capability capability) {
  byLabel_.insert(windowLabel, std::move(capability));
}

// `command` must be the full name, as in "plugin:event|emit"; a plain "emit" is not found.
bool PermissionTable::allows(const QString& windowLabel, const QString& command) const {
  auto it = byLabel_.constFind(windowLabel);
  return it != byLabel_.constEnd() && it->commands.contains(command);
}

bool PermissionTable::openerAllows(const QString& windowLabel, const QString& url) const {
  auto it = byLabel_.constFind(windowLabel);
  return it != byLabel_.constEnd() && urlInScope(it->openerScope, url);
}

// Counts granted commands only, not the opener patterns; an unknown label gives 0.
int PermissionTable::commandCount(const QString& windowLabel) const {
  auto it = byLabel_.constFind(windowLabel);
  return it == byLabel_.constEnd() ? 0 : static_cast<int>(it->commands.size());
}

// The pattern must cover the whole text, not just a part of it. Comparison is case-sensitive, and
// "*" matches any run of characters, including "/" and the empty run.
bool globMatch(QStringView pattern, QStringView text) {
  // Iterative wildcard match with back-tracking to the last "*".
  qsizetype p = 0, t = 0, star = -1, mark = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so "*" in a pattern is always a wildcard, even where
    // the text has a "*" as well. The star first tries to match nothing.
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star >= 0) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "a*c" and "abcc" the star first takes "b", then "bc" when the text has a "c" left over,
      // and the match succeeds. Earlier stars need no retry, because a later star can absorb
      // whatever they would have taken.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Anything left here needs text that has run out: "abc" against "ab" stops at 2 of 3 and fails,
  // while "tel:*" matches "tel:".
  return p == pattern.size();
}

// An empty scope allows nothing, since a URL needs at least one matching pattern.
bool urlInScope(const QStringList& scope, const QString& url) {
  for (QChar c : url) {
    // The plain space is caught by isSpace(), which also covers Unicode white space.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace()) return false;
  }
  const QUrl parsed(url, QUrl::StrictMode);
  // A non-empty scheme also means that the text has a colon, which the split below depends on.
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
  // Normalise only the scheme's case; the rest is matched as written.
  const auto colon = url.indexOf(u':');
  // "MailTo:Box" becomes "mailto:Box" and so matches "mailto:*". Patterns must therefore write
  // their scheme in lower case.
  const QString normalised = url.left(colon).toLower() + url.mid(colon);
  for (const auto& pattern : scope) {
    if (globMatch(pattern, normalised)) return true;
  }
  return false;
}

// The names on the left must equal each module's name() and those on the right its command names.
// A command added to a module stays refused until it is listed here too.
PermissionTable compiledPermissionTable() {
  const QList<std::pair<QString, QStringList>> modules = {
      {"app",
       {"bundle_type", "identifier", "name", "version", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
      {"oauth", {"start", "cancel"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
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
        "unmaximize"}},
      // Session tokens go to the operating system's credential store through this module.
      {"credentials", {"set", "delete"}},
  };

  Capability main;
  // A plain shell command, so it has no "plugin:" prefix and is added outside the loop.
  main.commands.insert(QStringLiteral("set_run_in_background"));
  for (const auto& [module, commands] : modules) {
    // The pair "window" and "close" gives "plugin:window|close". Passing both to one arg() call
    // fills both places at once.
    for (const auto& command : commands)
      main.commands.insert(QStringLiteral("plugin:%1|%2").arg(module, command));
  }
  // Any other scheme, such as "file:", matches none of these and is refused. The web patterns also
  // require the two slashes.
  main.openerScope = {QStringLiteral("mailto:*"), QStringLiteral("tel:*"), QStringLiteral("http://*"),
                      QStringLiteral("https://*")};

  PermissionTable table;
  // "main" is the only label granted, so a window with another label gets no commands and no URLs.
  // The capability is moved into the table and must not be used afterwards.
  table.grant(QStringLiteral("main"), std::move(main));
  return table;
}

}  // namespace zelto
