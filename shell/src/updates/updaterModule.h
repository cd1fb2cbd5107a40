// "updater": finds a newer release through the update manifest, downloads its package, verifies
// the package's minisign signature against the key compiled into the program and installs it.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <memory>

#include "bridge/bridge.h"
#include "updates/updateInstaller.h"
#include "updates/updateManifest.h"

namespace zelto {

class PageBridge;
class ResourceTable;

struct UpdaterSettings {
  QString endpoint;
  QString publicKey;  // Base64 of the minisign public-key file
  SemanticVersion currentVersion;
  UpdatePlatform platform;
  InstallLayout layout;
};

// The settings of this program: the build's endpoint and key, the install folder it runs from.
UpdaterSettings updaterSettingsForThisProgram();

class UpdaterModule final : public Module {
 public:
  // `installed` is told the new program's path after a successful install.
  UpdaterModule(UpdaterSettings settings, ResourceTable& resources, PageBridge& bridge,
                std::function<void(const QString&)> installed);

  QString name() const override { return QStringLiteral("updater"); }
  QStringList commands() const override;
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

 private:
  struct Update;
  struct Bytes;

  void check(const Args& args, const Reply& reply);
  void download(const std::shared_ptr<const Update>& update, std::optional<qint64> channel,
                std::function<void(std::shared_ptr<const QByteArray>)> then, const Reply& reply);
  void install(const std::shared_ptr<const Update>& update, std::shared_ptr<const QByteArray> bytes,
               const Reply& reply);
  std::shared_ptr<const Update> update(const Args& args, const QString& key) const;

  UpdaterSettings settings_;
  ResourceTable& resources_;
  PageBridge& bridge_;
  std::function<void(const QString&)> installed_;
  QObject context_;  // worker results come back to the main thread through it
  QNetworkAccessManager network_;
  bool installing_ = false;
};

// Verifies `bytes` against the release's signature and `publicKey`, then installs them. Runs on a
// worker thread; throws UpdateError. Answers the new program's path.
std::filesystem::path verifyAndInstall(const QByteArray& bytes, const UpdateRelease& release,
                                       const UpdaterSettings& settings);

// Once the program has started, what an earlier install left beside its folder is removed.
void removeUpdateLeftoversInBackground(const InstallLayout& layout);

}  // namespace zelto
