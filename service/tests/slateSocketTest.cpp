// The slate stream of the whole service in process, over a real socket on loopback: a slate
// socket that says nothing is closed like an idle realtime socket.
#include <utility>  // Boost 1.74's Asio needs it first with GCC 12 in C++20

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "api/common.hpp"
#include "core/app.hpp"
#include "http/server.hpp"

using namespace zelto;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

namespace {

struct RunningService {
  std::filesystem::path dir;
  std::optional<App> app;
  std::optional<http::Server> server;
  std::thread thread;
  std::uint16_t port = 0;

  explicit RunningService(Config config) {
    char tmpl[] = "/tmp/zelto-slate-socket-XXXXXX";
    dir = mkdtemp(tmpl);
    config.dataDir = dir.string();
    app.emplace(config);
    registerModules(*app);
    app->db.migrate();
  }
  // Serves from now on; the storage belongs to the server's thread from here.
  void start() {
    http::ServerHooks hooks;
    hooks.handle = [this](http::Request& req, http::Response& res) { app->router.dispatch(req, res); };
    server.emplace(app->router, std::move(hooks));
    app->server = &*server;
    port = server->listen("127.0.0.1", 0);
    thread = std::thread([this] { server->run(); });
  }
  ~RunningService() {
    if (server) {
      server->stop();
      thread.join();
    }
    server.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }

  nlohmann::json post(const std::string& token, const std::string& target, const nlohmann::json& body) {
    http::Request r;
    r.method = "POST";
    r.target = r.path = target;
    r.headers["authorization"] = "Bearer " + token;
    r.body = body.dump();
    http::Response res;
    app->router.dispatch(r, res);
    return nlohmann::json::parse(res.body);
  }
};

}  // namespace

TEST(SlateSocket, ClosesASocketThatSaysNothing) {
  Config config;
  config.slateIdleLimit = 500ms;
  RunningService service(config);
  const auto ann = api::createUser(*service.app, "ann@example.com", std::nullopt);
  const auto token = service.app->auth.signIn(ann).accessToken;
  const auto org = api::createOrganization(*service.app, "Org", "org", ann);
  const std::string orgPath = "/api/v1/organizations/" + org;
  const std::string channel =
      service.post(token, orgPath + "/channels", {{"name", "c"}, {"type", "public"}})["id"];
  const std::string slate = service.post(token, orgPath + "/channels/" + channel + "/code-sessions",
                                         {{"title", "Idle"}, {"language", "plaintext"}})["id"];
  service.start();

  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), service.port});
  ws.handshake("127.0.0.1", orgPath + "/code-sessions/" + slate + "/ws?token=" + token);
  beast::flat_buffer buffer;
  beast::error_code ec;
  std::function<void()> readNext = [&] {
    ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
      if (e) {
        ec = e;
        return;
      }
      buffer.clear();  // the greeting; then nothing comes until the close
      readNext();
    });
  };
  readNext();
  // A guard only: a socket the service never closes fails the test rather than hanging it.
  io.run_for(30s);
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(ws.reason().code, websocket::close_code::normal);
  EXPECT_EQ(ws.reason().reason, "idle");
}
