// The list of modules: each adds its migrations and routes. Order matters only for migrations
// (a module's tables may refer to tables of modules above it).
#include "api/modules.hpp"
#include "api/messageSearch.hpp"
#include "core/app.hpp"
#include "core/schema.hpp"
#include "files/module.hpp"
#include "oauth/module.hpp"
#include "push/module.hpp"
#include "realtime/module.hpp"
#include "slates/module.hpp"

namespace zelto {

void registerModules(App& app) {
  registerCoreSchema(app);
  api::registerMessageSearch(app);
  api::registerAuthRoutes(app);
  api::registerUserRoutes(app);
  api::registerOrganizationRoutes(app);
  api::registerChannelRoutes(app);
  api::registerMessageRoutes(app);
  api::registerNotificationRoutes(app);
  api::registerPushRoutes(app);
  push::registerPush(app);
  api::registerCodeSessionRoutes(app);
  // Realtime, slates, files, OAuth and update hosting register below.
  realtime::registerRealtime(app);
  slates::registerSlates(app);
  files::registerFiles(app);
  files::registerUpdateHosting(app);
  oauth::registerOAuth(app);
}

}  // namespace zelto
