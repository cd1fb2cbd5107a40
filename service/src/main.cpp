// zelto-service: the local service. See service/README.md.
#include <filesystem>
#include <iostream>

#include "core/app.hpp"
#include "http/cors.hpp"
#include "http/server.hpp"
#include "seed/demo.hpp"
#include "web/static_files.hpp"

int main(int argc, char** argv) {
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

    auto handle = [&app](zelto::http::Request& req, zelto::http::Response& res) {
      if (zelto::http::applyCors(req, res, app.config.allowedOrigins, app.config.dev)) return;
      zelto::http::Response answer;
      app.router.dispatch(req, answer);
      // CORS headers computed above go on the final answer.
      for (auto& h : res.headers) answer.headers.push_back(h);
      res = std::move(answer);
    };
    zelto::http::Server server(app.router, handle);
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
