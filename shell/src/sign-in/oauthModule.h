// "oauth": the loopback listener of the desktop sign-in ("start" {state, config?}, "cancel") and its
// event "oauth://url", sent only for a redirect that carries the sign-in's state.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.h"

namespace zelto {

class PageEventListeners;
class LoopbackListener;

class OAuthModule final : public Module {
 public:
  explicit OAuthModule(PageEventListeners& events);
  ~OAuthModule() override;

  QString name() const override { return QStringLiteral("oauth"); }
  QStringList commands() const override { return {QStringLiteral("start"), QStringLiteral("cancel")}; }
  void invoke(const CallContext& context, const QString& command, const Args& args,
              const Reply& reply) override;

  // The page that started the listeners went away: none of them may outlive its flow.
  void stopAll();

 private:
  void finished(std::uint64_t id, const std::optional<std::string>& url);

  struct Running {
    std::uint64_t id;
    std::unique_ptr<LoopbackListener> listener;
  };

  PageEventListeners& events_;
  QObject context_;                             // receives the accept threads' results on the main thread
  std::map<std::uint16_t, Running> listeners_;  // by port
  std::uint64_t nextId_ = 1;
};

}  // namespace zelto
