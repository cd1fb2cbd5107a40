/*
 * Builds the page's modules and adds them to the dispatcher, handing each the services it acts on.
 * Modules share some of these: the resource table goes to several, and one restart request goes to
 * both the process module and the updater's callback, so a program set by an update is the one a
 * later restart starts.
 */
#include "app/registerModules.h"

#include <QApplication>
#include <QFileInfo>

#include "app/compiledConfig.h"
#include "app/restartRequest.h"
#include "bridge/modules.h"
#include "platform/platform.h"
#include "sign-in/oauthModule.h"
#include "updates/updaterModule.h"

namespace zelto {

void registerModules(Dispatcher& dispatcher, const ModuleServices& s) {
  dispatcher.addModule(std::make_shared<EventModule>(s.events));
  dispatcher.addModule(std::make_shared<WindowModule>(s.window, s.platform, s.resources));
  dispatcher.addModule(std::make_shared<WebviewModule>(s.window));
  dispatcher.addModule(std::make_shared<AppModule>());
  dispatcher.addModule(std::make_shared<ResourcesModule>(s.resources));
  dispatcher.addModule(std::make_shared<ImageModule>(s.resources));
  dispatcher.addModule(std::make_shared<OpenerModule>(s.platform));
  dispatcher.addModule(std::make_shared<ProcessModule>(s.restart));
  dispatcher.addModule(std::make_shared<NotificationModule>(s.platform));
  // The canonical path has symbolic links resolved, so the login item is given the real program
  // file.
  dispatcher.addModule(std::make_shared<AutostartModule>(s.platform.loginItem(
      s.config.productName, QFileInfo(QApplication::applicationFilePath()).canonicalFilePath())));
  dispatcher.addModule(std::make_shared<CredentialsModule>(s.credentials));
  dispatcher.addModule(s.oauth);
  // The callback binds to the restart request itself, not to `s`, so it stays valid after this
  // function returns.
  dispatcher.addModule(std::make_shared<UpdaterModule>(
      s.updaterSettings, s.resources, s.pageBridge,
      [&restart = s.restart](const QString& program) { restart.setProgram(program); }));
}

}  // namespace zelto
