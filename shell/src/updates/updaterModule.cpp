/*
 * Serves the page's update commands: a check fetches the manifest and stores a newer release in
 * the resource table, and the id it answers is what the download and install commands take. A
 * download collects the package in memory, then either stores it under an id of its own or passes
 * it straight to the install step. Installing runs on a worker thread, where the signature is
 * verified before anything is unpacked. Network handlers and worker results come back through
 * `context_`, and `installing_` lets one install run at a time.
 */
#include "updates/updaterModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

#include "app/buildSettings.h"
#include "bridge/pageBridge.h"
#include "bridge/workerThreads.h"
#include "updates/boundedFetch.h"
#include "updates/minisign.h"

namespace zelto {

namespace {

// More than any release will weigh: a server that keeps sending is cut off.
constexpr qint64 kMaxPackageBytes = 1LL << 30;
// A download that stops moving for this long fails instead of hanging the notice forever.
constexpr int kStallTimeoutMs = 60'000;

QByteArray userAgent(const UpdaterSettings& settings) {
  return "zelto-chat-updater/" + QByteArray::fromStdString(settings.currentVersion.toString());
}

// The span only points into the array, so the array must outlive it and stay unmodified while it
// is in use.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The attribute is unset when no HTTP response arrived, which toInt() turns into 0. Callers read 0
// as a network failure, not as a status.
int httpStatus(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

// A release found by "check", with the request options it was found with.
struct UpdaterModule::Update : ResourceTable::Resource {
  // Empty until the manifest has been parsed; the other two fields are filled before the request
  // goes out, and download() uses them again.
  UpdateRelease release;
  QList<QPair<QByteArray, QByteArray>> headers;
  // Zero means the page gave none: the check then sets no transfer timeout of its own, and the
  // download uses kStallTimeoutMs.
  int timeoutMs = 0;
};

struct UpdaterModule::Bytes : ResourceTable::Resource {
  // Shared and const, so the table and a running install can hold the same package without copying
  // it, however large it is.
  std::shared_ptr<const QByteArray> bytes;
};

UpdaterSettings updaterSettingsForThisProgram() {
  const BuildSettings& build = buildSettings();
  UpdaterSettings settings;
  settings.endpoint = build.updateEndpoint;
  settings.publicKey = build.updatePublicKey;
  // A build version that does not parse becomes a default SemanticVersion instead of stopping the
  // program at start.
  settings.currentVersion = SemanticVersion::parse(build.version.toStdString()).value_or(SemanticVersion{});
  settings.platform = currentUpdatePlatform();
  // On macOS the program sits in "<name>.app/Contents/MacOS" and the package holds the whole bundle.
  settings.layout = installLayoutFor(QCoreApplication::applicationFilePath().toStdString());
  return settings;
}

// The signature covers the package bytes exactly as downloaded, so it is checked before
// installPackage reads the archive. Minisign errors are rethrown as UpdateError, leaving callers
// one error type for a refused signature and a failed install.
std::filesystem::path verifyAndInstall(const QByteArray& bytes, const UpdateRelease& release,
                                       const UpdaterSettings& settings) {
  try {
    const auto key = minisign::decodeConfiguredPublicKey(settings.publicKey.toStdString());
    const auto signature =
        minisign::parseSignature(minisign::fromBase64(release.signature.trimmed().toStdString()));
    minisign::verify(key, signature, bytesOf(bytes));
  } catch (const minisign::Error& e) {
    throw UpdateError(std::string("the update's signature was refused: ") + e.what());
  }
  return installPackage(bytesOf(bytes), settings.layout, release.version, settings.currentVersion);
}

void removeUpdateLeftoversInBackground(const InstallLayout& layout) {
  // A program that does not run from an install folder, such as one started from a build folder,
  // leaves its surroundings untouched.
  if (!installedVersion(layout.installDir)) return;
  runOnWorker(
      [dir = layout.installDir] {
        removeUpdateLeftovers(dir);
        return CommandResult::success();
      },
      [](const CommandResult&) {});
}

UpdaterModule::UpdaterModule(UpdaterSettings settings, ResourceTable& resources, PageBridge& bridge,
                             std::function<void(const QString&)> installed)
    : settings_(std::move(settings)),
      resources_(resources),
      bridge_(bridge),
      installed_(std::move(installed)) {}

QStringList UpdaterModule::commands() const {
  return {QStringLiteral("check"), QStringLiteral("download"), QStringLiteral("download_and_install"),
          QStringLiteral("install")};
}

// Throws CommandError for an id that yields no release, so callers can use the result without a
// null check. The shared pointer keeps the release alive through a download even if its table
// entry goes away meanwhile.
std::shared_ptr<const UpdaterModule::Update> UpdaterModule::update(const Args& args,
                                                                   const QString& key) const {
  auto found = resources_.get<Update>(args.integer(key));
  if (!found)
    throw CommandError(
        QStringLiteral("no update with the resource id %1").arg(args.integer(key)).toStdString());
  return found;
}

// "install" needs two ids, the release and the downloaded bytes, while both download commands need
// only the release. Whatever is not matched by name ends in the last branch, so a command added to
// commands() needs its own branch here.
void UpdaterModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("check")) {
    check(args, reply);
    return;
  }
  if (command == QLatin1String("install")) {
    const auto found = update(args, QStringLiteral("updateRid"));
    const auto bytes = resources_.get<Bytes>(args.integer(QStringLiteral("bytesRid")));
    if (!bytes) throw CommandError("no downloaded update with that resource id");
    install(found, bytes->bytes, reply);
    return;
  }
  const auto found = update(args, QStringLiteral("rid"));
  // Nothing is downloaded that could not be installed.
  if (command == QLatin1String("download_and_install")) requireInstallFolder(settings_.layout);
  const auto channel = args.has(QStringLiteral("onEvent"))
                           ? std::optional<qint64>(args.channel(QStringLiteral("onEvent")))
                           : std::nullopt;
  if (command == QLatin1String("download")) {
    download(
        found, channel,
        [this, reply](std::shared_ptr<const QByteArray> bytes) {
          auto resource = std::make_shared<Bytes>();
          resource->bytes = std::move(bytes);
          // Ids travel to the page as JSON numbers, hence the double.
          reply(CommandResult::success(static_cast<double>(resources_.add(resource))));
        },
        reply);
  } else {  // download_and_install
    download(
        found, channel,
        [this, found, reply](std::shared_ptr<const QByteArray> bytes) {
          // The reply is handed on: after a good download, install() is what answers the command.
          install(found, std::move(bytes), reply);
        },
        reply);
  }
}

void UpdaterModule::check(const Args& args, const Reply& reply) {
  if (args.has(QStringLiteral("allowDowngrades")) && args.boolean(QStringLiteral("allowDowngrades"))) {
    args.fail(QStringLiteral("allowDowngrades"), QStringLiteral("this app never installs an older version"));
  }
  if (args.has(QStringLiteral("proxy"))) {
    args.fail(QStringLiteral("proxy"), QStringLiteral("the updater uses the system's network settings"));
  }
  // Created before the request so that the headers and timeout are kept with the release and the
  // later download repeats them. It enters the resource table only if the release proves newer.
  auto update = std::make_shared<Update>();
  if (args.has(QStringLiteral("headers"))) {
    const QJsonObject headers = args.object(QStringLiteral("headers"));
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (!it.value().isString())
        args.fail(QStringLiteral("headers"), QStringLiteral("header values must be text"));
      if (!isPageSettableHeader(it.key())) {
        args.fail(QStringLiteral("headers"), QStringLiteral("the updater sets `%1` itself").arg(it.key()));
      }
      update->headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    }
  }
  update->timeoutMs = static_cast<int>(args.optionalInteger(QStringLiteral("timeout")).value_or(0));
  const auto target = args.optionalString(QStringLiteral("target"));
  if (target && !isOwnTarget(*target, settings_.platform)) {
    args.fail(QStringLiteral("target"), QStringLiteral("only this platform's updates can be installed (`%1`)")
                                            .arg(settings_.platform.plainKey()));
  }

  // Without a target the address gets the bare system name, such as "linux", while
  // parseUpdateManifest is still passed no target and looks for "linux-x86_64" and its fallback.
  const QString address =
      expandEndpoint(settings_.endpoint, QString::fromStdString(settings_.currentVersion.toString()),
                     settings_.platform, target.value_or(settings_.platform.os));
  QNetworkRequest request{QUrl(address)};
  request.setRawHeader("Accept", "application/json");
  request.setHeader(QNetworkRequest::UserAgentHeader, userAgent(settings_));
  // setRawHeader replaces a header of the same name. The isPageSettableHeader test above is what
  // keeps Accept and User-Agent as set here.
  for (const auto& [name, value] : update->headers) request.setRawHeader(name, value);
  if (update->timeoutMs > 0) request.setTransferTimeout(update->timeoutMs);
  fetchBounded(
      network_, request, kMaxSmallBodyBytes, &context_,
      [this, update, target, reply](const FetchedBody& answer) {
        // Tested before the status, so a body that was cut off is never parsed, even when it came
        // with status 200.
        if (answer.tooLarge) {
          reply(CommandResult::failure(QStringLiteral("update check failed: %1").arg(answer.error)));
          return;
        }
        const int status = answer.status;
        if (status == 0) {
          reply(CommandResult::failure(QStringLiteral("update check failed: %1").arg(answer.error)));
          return;
        }
        // 204 is the server's way to say there is no update. It gets the same empty success as a
        // manifest whose version is not newer.
        if (status == 204) {
          reply(CommandResult::success());
          return;
        }
        if (status < 200 || status > 299) {
          reply(CommandResult::failure(
              QStringLiteral("update endpoint did not respond with a successful status code")));
          return;
        }
        try {
          update->release = parseUpdateManifest(answer.body, settings_.platform, target);
        } catch (const UpdateError& e) {
          reply(CommandResult::failure(QString::fromStdString(e.what())));
          return;
        }
        // An equal version counts as up to date: running 1.4.0 and being offered 1.4.0 answers
        // with no update, and 1.4.1 goes on.
        if (update->release.version <= settings_.currentVersion) {
          reply(CommandResult::success());
          return;
        }
        const qint64 rid = resources_.add(update);
        const auto& release = update->release;
        // The page gets null for an absent date. It also gets null for `body` when the manifest
        // has no "notes" key at all, but text, possibly empty, when the key is there.
        reply(CommandResult::success(QJsonObject{
            {QStringLiteral("rid"), static_cast<double>(rid)},
            {QStringLiteral("currentVersion"), QString::fromStdString(settings_.currentVersion.toString())},
            {QStringLiteral("version"), QString::fromStdString(release.version.toString())},
            {QStringLiteral("date"), release.date ? QJsonValue(*release.date) : QJsonValue()},
            {QStringLiteral("body"),
             release.raw.contains(QStringLiteral("notes")) ? QJsonValue(release.notes) : QJsonValue()},
            {QStringLiteral("rawJson"), release.raw},
        }));
      });
}

// Returns at once; the outcome arrives in the finished handler, which calls either `reply` with a
// failure or `then` with the whole package, not both. The shared pointers below hold the state
// that the two signal handlers have in common after this function has returned.
void UpdaterModule::download(const std::shared_ptr<const Update>& update, std::optional<qint64> channel,
                             std::function<void(std::shared_ptr<const QByteArray>)> then,
                             const Reply& reply) {
  QNetworkRequest request{QUrl(update->release.url)};
  request.setRawHeader("Accept", "application/octet-stream");
  request.setHeader(QNetworkRequest::UserAgentHeader, userAgent(settings_));
  for (const auto& [name, value] : update->headers) request.setRawHeader(name, value);
  // Qt's transfer timeout counts time without any bytes moving, not total time. With the default
  // of 60,000 ms a ten-minute download succeeds as long as data keeps arriving.
  request.setTransferTimeout(update->timeoutMs > 0 ? update->timeoutMs : kStallTimeoutMs);
  QNetworkReply* answer = network_.get(request);

  auto bytes = std::make_shared<QByteArray>();
  auto started = std::make_shared<bool>(false);
  auto tooLarge = std::make_shared<bool>(false);
  auto errorBodyBytes = std::make_shared<qint64>(0);
  auto progress = [this, channel](const QString& event, const QJsonObject& data) {
    // The page may leave out `onEvent`; the download then runs the same way without events.
    if (!channel) return;
    QJsonObject message{{QStringLiteral("event"), event}};
    if (!data.isEmpty()) message.insert(QStringLiteral("data"), data);
    bridge_.sendToCallback(*channel, message);
  };
  auto start = [answer, started, progress] {
    // Both handlers call this, and exchange() answers the earlier value, so only the first call
    // sends "Started". The finished handler's call covers a reply that ends without a successful
    // readyRead, so "Started" still comes before "Finished".
    if (std::exchange(*started, true)) return;
    // A server may send no Content-Length; the page then gets null and can't work out a
    // percentage.
    const QVariant length = answer->header(QNetworkRequest::ContentLengthHeader);
    progress(QStringLiteral("Started"), {{QStringLiteral("contentLength"),
                                          length.isValid() ? QJsonValue(length.toDouble()) : QJsonValue()}});
  };
  QObject::connect(answer, &QNetworkReply::readyRead, &context_,
                   [answer, bytes, tooLarge, errorBodyBytes, start, progress] {
                     const int status = httpStatus(answer);
                     if (status < 200 || status > 299) {
                       // Reported by its status when finished; its body is read only to be dropped, and not
                       // for long.
                       *errorBodyBytes += answer->readAll().size();
                       // The abort leaves `tooLarge` unset, so the finished handler still reports
                       // the HTTP status and not an oversized package.
                       if (*errorBodyBytes > kMaxSmallBodyBytes) answer->abort();
                       return;
                     }
                     start();
                     const QByteArray chunk = answer->readAll();
                     // Checked before appending, so the buffer doesn't grow past the limit here. A
                     // total of exactly 1,073,741,824 bytes still passes; one more is refused.
                     if (bytes->size() + chunk.size() > kMaxPackageBytes) {
                       *tooLarge = true;
                       // abort() can emit finished before it returns, so the flag must already be
                       // set for that handler to give the right reason.
                       answer->abort();
                       return;
                     }
                     bytes->append(chunk);
                     // Each event carries the size of this chunk alone, so the page has to add
                     // them up to show progress.
                     progress(QStringLiteral("Progress"),
                              {{QStringLiteral("chunkLength"), static_cast<double>(chunk.size())}});
                   });
  QObject::connect(
      answer, &QNetworkReply::finished, &context_, [answer, bytes, tooLarge, start, progress, then, reply] {
        // The reply is still emitting its signal here, so it is deleted from the event loop and
        // not directly.
        answer->deleteLater();
        const int status = httpStatus(answer);
        // The order picks the message. An oversized download was aborted and also has a 2xx status
        // and an error, so its flag comes first. A bad status comes next, and last a connection
        // that never answered or broke off after a good status.
        if (*tooLarge) {
          reply(CommandResult::failure(QStringLiteral("update download failed: the package is too large")));
        } else if (status != 0 && (status < 200 || status > 299)) {
          reply(CommandResult::failure(QStringLiteral("update download failed with status %1").arg(status)));
        } else if (status == 0 || answer->error() != QNetworkReply::NoError) {
          reply(CommandResult::failure(
              QStringLiteral("update download failed: %1").arg(answer->errorString())));
        } else {
          start();
          // Takes whatever arrived since the last readyRead; without it the package could lack its
          // end and fail the signature check.
          bytes->append(answer->readAll());
          progress(QStringLiteral("Finished"), {});
          then(bytes);
        }
      });
}

void UpdaterModule::install(const std::shared_ptr<const Update>& update,
                            std::shared_ptr<const QByteArray> bytes, const Reply& reply) {
  // The flag is read and set here and cleared in the result callback, both on the main thread, so
  // a plain bool is enough. A second request is refused at once, not queued.
  if (installing_) {
    reply(CommandResult::failure(QStringLiteral("an update is already being installed")));
    return;
  }
  installing_ = true;
  runOnWorker(
      [bytes, release = update->release, settings = settings_] {
        return CommandResult::success(
            QString::fromStdString(verifyAndInstall(*bytes, release, settings).string()));
      },
      [this, alive = QPointer<QObject>(&context_), reply](const CommandResult& result) {
        // `context_` is a member, so the pointer turns null when the module is destroyed. This
        // test must come before any use of `this`.
        if (!alive) return;  // the app is ending
        // Cleared for success and failure alike, so a failed install can be tried again without
        // restarting the program.
        installing_ = false;
        if (!result.ok) {
          qWarning().noquote() << "[updater]" << result.error;
          reply(result);
          return;
        }
        // The new program's path goes to the `installed_` callback only, and before the reply; the
        // page just learns that the install succeeded.
        installed_(result.value.toString());
        reply(CommandResult::success());
      });
}

}  // namespace zelto
