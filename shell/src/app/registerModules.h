// The bridge's modules and the shell's own command: everything the page can call, wired to the
// objects that carry it out.
#pragma once

#include <memory>

namespace zelto {

class CredentialStore;
class Dispatcher;
class PageEventListeners;
class MainWindow;
class OAuthModule;
class PageBridge;
class Platform;
class ResourceTable;
class RestartRequest;
struct CompiledConfig;
struct UpdaterSettings;

// What the modules act on; each lives as long as the dispatcher.
struct ModuleServices {
  const CompiledConfig& config;
  MainWindow& window;
  Platform& platform;
  PageBridge& pageBridge;
  PageEventListeners& events;
  ResourceTable& resources;
  CredentialStore& credentials;
  std::shared_ptr<OAuthModule> oauth;
  const UpdaterSettings& updaterSettings;
  RestartRequest& restart;
};

void registerModules(Dispatcher& dispatcher, const ModuleServices& services);

}  // namespace zelto
