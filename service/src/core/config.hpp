#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

struct Config {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;
  std::string dataDir;
  std::optional<std::string> webDir;
  std::optional<std::string> updatesDir;
  bool dev = false;
  std::optional<std::string> seed;  // "demo"
  int accessTtlSeconds = 900;
  int refreshTtlSeconds = 30 * 24 * 3600;
  // Origins granted CORS with credentials besides the service's own (e.g. the desktop asset origin).
  std::vector<std::string> allowedOrigins;
  // The contact push services see in the VAPID token of every push message.
  std::string vapidSubject = "mailto:push@zelto.com";
  // Push endpoints on this machine's loopback address (http or https) are accepted: for tests and
  // local development only, never implied by `dev`.
  bool pushAllowLoopback = false;
  // Open connections at most; unset: 1024, or fewer where the open-file limit is lower.
  std::optional<std::size_t> maxConnections;
  // Open connections from one address at most (an IPv6 address counts by its /64).
  std::size_t maxConnectionsPerAddress = 256;
  // Realtime and slate sockets one user may have open at once, all organisations together.
  std::size_t maxSocketsPerUser = 32;
  // Uploads one user may be sending at once.
  std::size_t maxUploadsPerUser = 4;
  // A slate socket that sends nothing for this long is closed, as the realtime hub closes its own;
  // an open slate page renews its presence every 15 s, so only an abandoned socket goes.
  std::chrono::milliseconds slateIdleLimit = std::chrono::seconds(90);
};

// Parses the command line. Answers an error message (and leaves `out` partly filled) on bad input.
std::optional<std::string> parseCommandLine(int argc, const char* const* argv, Config& out);
extern const char* const kUsage;

}  // namespace zelto
