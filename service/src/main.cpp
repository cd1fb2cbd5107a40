// zelto-service: the local service. See service/README.md.
#include <malloc.h>

#include <filesystem>
#include <iostream>

#include "core/app.hpp"
#include "http/cors.hpp"
#include "http/server.hpp"
#include "seed/demo.hpp"
#include "web/staticFiles.hpp"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Answers of a few hundred kilobytes come and go with every page of messages: keep that memory
  // rather than hand it back to the system after each request and fault it in again for the next
  // (which costs more than writing the page).
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif
  zelto::Config config;
  if (auto error = zelto::parseCommandLine(argc, argv, config)) {
    std::cerr << "zelto-service: " << *error << '\n' << zelto::kUsage;
    return 2;
  }
  try {
    zelto::App app(config);
    zelto::registerModules(app);
    zelto::registerDemoAssets(app);
    // A trivial answer for health checks (and the benchmark's baseline).
    app.router.get("/api/v1/health", [](zelto::http::Request&, zelto::http::Response& res) {
      res.body = R"({"status":"ok"})";
    });
    app.db.migrate();
    if (config.seed && *config.seed == "demo") zelto::seedDemo(app);

    if (config.webDir) {
      auto root = *config.webDir;
      if (!std::filesystem::is_directory(root))
        std::cerr << "warning: --web " << root << " is not a directory\n";
      app.router.setFallback([root](zelto::http::Request& req, zelto::http::Response& res) {
        if (req.path == "/api" || req.path.rfind("/api/", 0) == 0) return res.error(404, "Not found.");
        zelto::serveStatic(root, req, res);
      });
    }

    auto cors = [&app](const zelto::http::Request& req, zelto::http::Response& res) {
      return zelto::http::applyCors(req, res, app.config.allowedOrigins, app.config.dev);
    };
    zelto::http::ServerHooks hooks;
    // Routing and signing in come before the body: only a signed-in caller of an upload route may
    // send more than the usual limit.
    hooks.plan = [&app](const zelto::http::Request& head) {
      zelto::http::BodyPlan plan{app.router.bodyLimit(head), {}, {}};
      if (plan.limit > zelto::http::kDefaultBodyLimit) {
        const auto token = zelto::Auth::requestToken(head);
        const auto userId = token ? app.auth.userForAccessToken(*token) : std::nullopt;
        if (!userId) {
          plan.refusal.emplace();
          plan.refusal->error(401, "Not signed in.");
        } else if (!(plan.hold = app.uploads.take(*userId))) {
          plan.refusal.emplace();
          plan.refusal->error(429, "Too many uploads at once. Try again when one has finished.");
        }
      }
      return plan;
    };
    hooks.handle = [&app, cors](zelto::http::Request& req, zelto::http::Response& res) {
      if (cors(req, res)) return;
      zelto::http::Response answer;
      app.router.dispatch(req, answer);
      // CORS headers computed above go on the final answer.
      for (auto& h : res.headers) answer.headers.push_back(h);
      res = std::move(answer);
    };
    hooks.decorate = [cors](const zelto::http::Request& req, zelto::http::Response& res) { cors(req, res); };

    // Leave room below the open-file limit for the database, stored files and the log.
    const std::size_t files = zelto::http::raiseOpenFileLimit();
    zelto::http::ServerOptions options;
    options.maxConnections =
        config.maxConnections.value_or(std::min<std::size_t>(1024, files > 128 ? files - 64 : files / 2));
    options.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    zelto::http::Server server(app.router, std::move(hooks), options);
    app.server = &server;
    auto port = server.listen(config.host, config.port);
    std::cout << "listening on http://" << config.host << ':' << port << std::endl;
    server.run();
    app.server = nullptr;
    std::cout << "stopped" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "zelto-service: " << e.what() << std::endl;
    return 1;
  }
}
