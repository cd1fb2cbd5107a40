// Everything a module needs: configuration, storage, routes, events, sign-in, and the hooks that
// later modules fill in. One instance per process, created by main().
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/auth.hpp"
#include "core/config.hpp"
#include "core/events.hpp"
#include "core/userQuota.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

namespace zelto {

namespace http {
class Server;
}

struct MailboxEntry {
  std::string email;
  std::string otp;
  std::string purpose;  // "login" or "register"
  std::string sentAt;
};

struct App {
  explicit App(Config cfg);

  Config config;
  db::Database db;
  http::Router router;
  EventBus events;
  RevocationBus revocations;  // ended grants: the socket modules close what they admitted
  Auth auth;
  std::deque<MailboxEntry> mailbox;             // --dev only; kept in memory, newest last
  http::Server* server = nullptr;               // set once listening
  UserQuota sockets{config.maxSocketsPerUser};  // realtime and slate sockets, per user
  UserQuota uploads{config.maxUploadsPerUser};  // uploads being sent, per user

  // Hooks filled by the realtime and slate modules; until then the defaults below answer.
  std::function<std::vector<std::string>(const std::string& orgId)> onlineUsers = [](const std::string&) {
    return std::vector<std::string>{};
  };
  std::function<int(const std::string& sessionId)> activeConnections = [](const std::string&) { return 0; };
  // Called once a notification for `userId` is stored and committed, with its record (`title`,
  // `body`, `payload`); the push module delivers it to the user's push subscriptions.
  std::function<void(const std::string& userId, const nlohmann::json& notification)> notificationCreated =
      [](const std::string&, const nlohmann::json&) {};
};

// Registers every module's migrations and routes (src/modules.cpp).
void registerModules(App& app);

}  // namespace zelto
