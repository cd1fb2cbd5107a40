#include "sign-in/oauthModule.h"

#include <QDebug>
#include <QUrl>

#include <system_error>

#include "bridge/pageBridge.h"
#include "sign-in/loopbackListener.h"

namespace zelto {

namespace {

// A listener ends by itself this long after it started, even if no page stops it: the sign-in
// it serves gives up after five minutes.
constexpr auto kListenerLifetime = std::chrono::minutes(6);

std::vector<std::uint16_t> fixedPorts(const Args& args) {
  std::vector<std::uint16_t> ports;
  if (!args.has(QStringLiteral("config"))) return ports;
  const QJsonObject config = args.object(QStringLiteral("config"));
  for (auto it = config.begin(); it != config.end(); ++it) {
    if (it.key() != QLatin1String("ports")) {
      args.fail(QStringLiteral("config"), QStringLiteral("unsupported listener option `%1`").arg(it.key()));
    }
  }
  const Args inner(args.command(), config);
  if (!inner.has(QStringLiteral("ports"))) return ports;
  for (const auto& value : inner.array(QStringLiteral("ports"))) {
    const double port = value.toDouble(-1);
    if (!value.isDouble() || port < 1 || port > 65535 || port != static_cast<int>(port)) {
      args.fail(QStringLiteral("config"), QStringLiteral("ports must be numbers from 1 to 65535"));
    }
    ports.push_back(static_cast<std::uint16_t>(port));
  }
  return ports;
}

}  // namespace

OAuthModule::OAuthModule(PageEventListeners& events) : events_(events) {}

OAuthModule::~OAuthModule() = default;

void OAuthModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("start")) {
    const auto ports = fixedPorts(args);
    // The listener hands over only the redirect of the sign-in that started it.
    const QString state = args.string(QStringLiteral("state"));
    if (state.isEmpty() || state.size() > 512) {
      args.fail(QStringLiteral("state"), QStringLiteral("expected the sign-in's state, 1 to 512 characters"));
    }
    const std::uint64_t id = nextId_++;
    std::unique_ptr<LoopbackListener> listener;
    try {
      // The accept thread reports back through the event loop, by the listener's id: its port may
      // belong to a newer listener by the time the report is handled.
      listener = std::make_unique<LoopbackListener>(
          ports, state.toStdString(),
          [this, id](std::optional<std::string> url) {
            QMetaObject::invokeMethod(
                &context_, [this, id, url] { finished(id, url); }, Qt::QueuedConnection);
          },
          [](const std::string& line) { qWarning().noquote() << "[oauth]" << QString::fromStdString(line); },
          kListenerLifetime);
    } catch (const std::system_error& e) {
      throw CommandError(e.what());
    }
    const auto port = listener->port();
    listeners_[port] = {id, std::move(listener)};
    reply(CommandResult::success(static_cast<double>(port)));
    return;
  }

  // cancel. Only this app's own listeners can be stopped: the page cannot make the shell send
  // anything to another program's port.
  const qint64 port = args.integer(QStringLiteral("port"));
  const auto it =
      port > 0 && port <= 65535 ? listeners_.find(static_cast<std::uint16_t>(port)) : listeners_.end();
  if (it == listeners_.end()) {
    throw CommandError(
        QStringLiteral("Connection refused: nothing listens on port %1").arg(port).toStdString());
  }
  listeners_.erase(it);  // stops it and waits for its thread
  reply(CommandResult::success());
}

void OAuthModule::stopAll() { listeners_.clear(); }

void OAuthModule::finished(std::uint64_t id, const std::optional<std::string>& url) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.second.id == id; });
  if (!url) return;
  // Invalid UTF-8 is replaced, never rejected: the address is parsed below.
  const QString text = QString::fromUtf8(url->data(), static_cast<qsizetype>(url->size()));
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid()) {
    events_.dispatch(QStringLiteral("oauth://url"), text);
  } else {
    events_.dispatch(QStringLiteral("oauth://invalid-url"), parsed.errorString());
  }
}

}  // namespace zelto
