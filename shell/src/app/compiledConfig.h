// What the program knows about itself at build time: identity, the main window and the
// permission table. Built once at start on its own thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "bridge/permissions.h"
#include "window/windowSettings.h"

namespace zelto {

struct CompiledConfig {
  QString productName = QStringLiteral("Zelto Chat");
  QString version;  // this program's, from its build settings
  QString identifier = QStringLiteral("com.zelto.chat");
  QString entryPage = QStringLiteral("index.html");
  WindowSettings mainWindow;
  PermissionTable permissions;
};

CompiledConfig buildCompiledConfig();

// Runs `build` on a dedicated thread with an 8 MiB stack and waits for it. Answers nullopt with
// `threadError` set when the thread cannot be created, and rethrows what `build` threw.
std::optional<CompiledConfig> buildOnLargeStack(const std::function<CompiledConfig()>& build,
                                                bool* threadError);

}  // namespace zelto
