/*
 * Wires the hub into the application. Published events and session revocations flow into it
 * through subscriptions, and `admit` decides which upgrade requests may join. An admitted socket
 * gets its callbacks first and is then added to the hub, which from there on handles its frames
 * until `onClosed` removes it.
 */
#include "realtime/module.hpp"

#include "core/app.hpp"
#include "core/closeCodes.hpp"
#include "realtime/hub.hpp"
#include "realtime/webSocket.hpp"

namespace zelto::realtime {

namespace {

// The join ties the channel to the organisation: a channel id from another organisation gives no
// rows, so neither its events nor typing cross over.
std::vector<std::string> channelMemberIds(App& app, const std::string& orgId, const std::string& channelId) {
  return app.db.texts(
      "SELECT cm.user_id FROM channel_members cm JOIN channels c ON c.id = cm.channel_id "
      "WHERE cm.channel_id = ? AND c.organization_id = ?",
      channelId, orgId);
}

void requireOrgMemberOrFail(App& app, const http::Request& req) {
  const auto userId = app.auth.requireUser(req);
  if (!app.db.exists("SELECT 1 FROM org_members WHERE organization_id = ? AND user_id = ?",
                     req.param("orgId"), userId))
    http::fail(403, "You are not a member of this workspace.");
}

}  // namespace

std::shared_ptr<Hub> registerRealtime(App& app) {
  // Holds `app` by reference, so the application must outlive the hub and whatever shares it.
  auto hub = std::make_shared<Hub>([&app](const std::string& orgId, const std::string& channelId) {
    return channelMemberIds(app, orgId, channelId);
  });
  app.events.subscribe([hub](const Event& event) { hub->deliver(event); });
  app.revocations.subscribe([hub](const Revocation& r) {
    // Other kinds of revocation leave the sockets alone here.
    if (r.kind == Revocation::Kind::Session) hub->closeSession(r.sessionId, kCloseUnauthorized);
  });
  app.onlineUsers = [hub](const std::string& orgId) { return hub->onlineUsers(orgId); };

  // Shared because `admit` is stored as a `std::function`, which may be copied: the copies must
  // see one flag, or each could start a sweep of its own.
  auto sweeping = std::make_shared<bool>(false);
  auto admit = [&app, hub, sweeping](const http::Request& request) -> Admission {
    const auto token = Auth::requestToken(request, TokenFrom::HeaderOrQuery);
    const auto grant = token ? app.auth.grantForAccessToken(*token) : std::nullopt;
    if (!grant) return {kCloseUnauthorized, {}, {}};
    const std::string orgId = request.param("orgId");
    if (!app.db.exists("SELECT 1 FROM org_members WHERE organization_id = ? AND user_id = ?", orgId,
                       grant->userId)) {
      return {kCloseForbidden, {}, {}};
    }
    // Taken after the token and membership checks, so a request refused there uses up no place.
    auto place = app.sockets.take(grant->userId);
    if (!place) return {kCloseTryAgainLater, "too many sockets", {}};
    // The sweep starts with the first admitted socket that finds `app.server` set, and the flag
    // keeps it to one timer. With a sweep every 5 seconds, a silent socket goes about 90 to 95
    // seconds after its last frame.
    if (!*sweeping && app.server) {
      *sweeping = true;
      runEvery(*app.server, std::chrono::seconds(5), [hub] { hub->closeIdle(Hub::Clock::now()); });
    }
    return {std::nullopt, {}, [hub, orgId, grant = *grant, place](std::shared_ptr<WebSocket> socket) {
              // A raw pointer on purpose: a shared one inside the socket's own callbacks would be
              // a cycle that keeps the socket alive.
              const Connection* raw = socket.get();
              socket->onMessage = [hub, raw](std::string_view frame) {
                hub->receive(raw, frame, Hub::Clock::now());
              };
              // The user's socket place goes with the socket.
              socket->onClosed = [hub, raw, place] {
                (void)place;
                hub->remove(raw);
              };
              // Last, because `add` may send to this socket at once and the callbacks should be in
              // place by then.
              hub->add(socket, orgId, grant.userId, Hub::Clock::now(), grant.sessionId);
            }};
  };
  app.router.addWebSocket("/api/v1/organizations/{orgId}/chat/ws", webSocketHandler({}, admit));

  // Baselines of the benchmarks on the same server (--dev only): a bare echo, and the same bytes
  // sent to every socket of an organisation without any of the work behind a real event.
  if (app.config.dev) {
    app.router.post("/api/v1/dev/broadcast/{orgId}", [&app, hub](http::Request& req, http::Response& res) {
      requireOrgMemberOrFail(app, req);
      hub->broadcast(req.param("orgId"), std::make_shared<const std::string>(std::move(req.body)));
      res.noContent();
    });
    app.router.addWebSocket("/api/v1/dev/echo", webSocketHandler({}, [](const http::Request&) -> Admission {
                              // The echo does not join the hub, so it has no presence and the idle
                              // sweep does not reach it.
                              return {std::nullopt, {}, [](std::shared_ptr<WebSocket> socket) {
                                        WebSocket* raw = socket.get();
                                        socket->onMessage = [raw](std::string_view frame) {
                                          raw->send(std::make_shared<const std::string>(frame));
                                        };
                                      }};
                            }));
  }
  return hub;
}

}  // namespace zelto::realtime
