// The native bridge modules of the shell.
#pragma once

#include <functional>
#include <memory>

#include "bridge/bridge.h"
#include "bridge/pageBridge.h"
#include "platform/loginItem.h"

namespace zelto {

// Forward declarations are enough for these because the modules hold them only by reference; a
// source file that calls into them needs the full header. LoginItem is held by value, so its
// header is included above.
class MainWindow;
class Platform;
class CredentialStore;
class RestartRequest;

// "window": each command's handler in one table (window/windowModule.cpp), which gives the command
// list too; commands without a handler are known but kept from the page.
class WindowModule final : public Module {
 public:
  // The caller keeps ownership of all three objects, and they must outlive this module, which the
  // Dispatcher holds through a shared_ptr.
  WindowModule(MainWindow& window, Platform& platform, ResourceTable& resources)
      : window_(window), platform_(platform), resources_(resources) {}
  QString name() const override { return QStringLiteral("window"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  MainWindow& window_;
  Platform& platform_;
  ResourceTable& resources_;
};

// Turns the page's "plugin:event|…" commands into calls on the listener table. It keeps no
// registrations itself, so clearing that table is enough to forget a page's listeners.
class EventModule final : public Module {
 public:
  explicit EventModule(PageEventListeners& listeners) : listeners_(listeners) {}
  QString name() const override { return QStringLiteral("event"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  PageEventListeners& listeners_;
};

// Creates images from pixels, encoded bytes or a file and reads them back by number. Those numbers
// have meaning only in the ResourceTable given here.
class ImageModule final : public Module {
 public:
  explicit ImageModule(ResourceTable& resources) : resources_(resources) {}
  QString name() const override { return QStringLiteral("image"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  ResourceTable& resources_;
};

// Releases what other modules stored. It must be given the same ResourceTable as they are, or the
// numbers they handed to the page would not be found or would name something else.
class ResourcesModule final : public Module {
 public:
  explicit ResourcesModule(ResourceTable& resources) : resources_(resources) {}
  QString name() const override { return QStringLiteral("resources"); }
  QStringList commands() const override { return {QStringLiteral("close")}; }
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  ResourceTable& resources_;
};

// The URL patterns that go with this module are not kept here but in the Capability's openerScope,
// which PermissionTable::openerAllows() consults.
class OpenerModule final : public Module {
 public:
  explicit OpenerModule(Platform& platform) : platform_(platform) {}
  QString name() const override { return QStringLiteral("opener"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  // Not owned; the platform object must outlive the module.
  Platform& platform_;
};

// Works through the same kind of Platform reference as the opener, with the same lifetime rule.
class NotificationModule final : public Module {
 public:
  explicit NotificationModule(Platform& platform) : platform_(platform) {}
  QString name() const override { return QStringLiteral("notification"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  Platform& platform_;
};

// Start at login: the platform's login item for the running executable.
class AutostartModule final : public Module {
 public:
  explicit AutostartModule(LoginItem item) : item_(std::move(item)) {}
  QString name() const override { return QStringLiteral("autostart"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  // Held by value, so unlike the modules built on references this one does not depend on the
  // lifetime of an object passed in.
  LoginItem item_;
};

// Both command names must match compiledPermissionTable() letter for letter, since allows() looks
// up the joined text, such as "plugin:process|restart".
class ProcessModule final : public Module {
 public:
  explicit ProcessModule(RestartRequest& restart) : restart_(restart) {}
  QString name() const override { return QStringLiteral("process"); }
  QStringList commands() const override { return {QStringLiteral("exit"), QStringLiteral("restart")}; }
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  // A reference to the caller's object, so whoever owns the request can still look at it after a
  // command has run.
  RestartRequest& restart_;
};

// Has no fields and takes nothing at construction, so no state of its own carries over from one
// command to the next.
class AppModule final : public Module {
 public:
  QString name() const override { return QStringLiteral("app"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;
};

// Separate from WindowModule although both hold a MainWindow: the module name is part of the
// permission key, so "webview" and "window" commands are granted apart.
class WebviewModule final : public Module {
 public:
  explicit WebviewModule(MainWindow& window) : window_(window) {}
  QString name() const override { return QStringLiteral("webview"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  MainWindow& window_;
};

// The command list offers "set" and "delete" but nothing that reads an entry back. Whatever a
// command replies goes to page script, so weigh that before adding one.
class CredentialsModule final : public Module {
 public:
  explicit CredentialsModule(CredentialStore& store) : store_(store) {}
  QString name() const override { return QStringLiteral("credentials"); }
  QStringList commands() const override { return {QStringLiteral("set"), QStringLiteral("delete")}; }
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  CredentialStore& store_;
};

// Decodes "plugin:image|new" arguments: `rgba` (bytes as numbers), `width`, `height`.
QImage decodeRgbaImage(const Args& args);

}  // namespace zelto
