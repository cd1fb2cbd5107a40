/*
 * Turns the command line into a `Config`. A single pass over the arguments matches each option,
 * takes its value where it has one, checks it and stores it; the first problem ends the pass with
 * a message. Options that are not given keep the defaults of `Config`, and the two required ones
 * are checked after the pass, so order does not matter.
 */
#include "core/config.hpp"

#include <charconv>
#include <string_view>

namespace zelto {

const char* const kUsage =
    "usage: zelto-service --listen HOST:PORT --data DIR [--web DIR] [--dev] [--seed demo]\n"
    "                     [--access-ttl SECONDS] [--updates DIR] [--allow-origin ORIGIN]...\n"
    "                     [--vapid-subject mailto:ADDRESS|https://URL] [--max-connections N]\n"
    "                     [--max-connections-per-address N] [--max-sockets-per-user N]\n"
    "                     [--push-allow-loopback]\n";

namespace {
// The whole text must be a number: "80x" fails because parsing stops before the end, and so do "",
// "+5" and " 5". On failure `out` keeps its value.
bool parseInt(std::string_view s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

std::optional<std::string> parseCommandLine(int argc, const char* const* argv, Config& out) {
  bool haveListen = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Advances `i` past the value, so the loop does not read it as the next option. Answers
    // nullopt when the option is the last argument.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--dev") {
      out.dev = true;
    } else if (arg == "--push-allow-loopback") {
      out.pushAllowLoopback = true;
    } else if (arg == "--listen") {
      auto v = value();
      if (!v) return "--listen needs HOST:PORT";
      // The last colon separates the port, so an IPv6 host may contain colons itself: "[::1]:8787"
      // gives the host "[::1]" and the port 8787.
      auto colon = v->rfind(':');
      long long port = -1;
      if (colon == std::string::npos || !parseInt(std::string_view(*v).substr(colon + 1), port) || port < 0 ||
          port > 65535)
        return "--listen needs HOST:PORT, e.g. 127.0.0.1:8787";
      out.host = v->substr(0, colon);
      // Strips the brackets of an IPv6 address, "[::1]" becoming "::1". A bare "[]" is left as it
      // is.
      if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
      // The range check above makes this cast lossless; port 0 is accepted too.
      out.port = static_cast<std::uint16_t>(port);
      haveListen = true;
    } else if (arg == "--data") {
      auto v = value();
      if (!v || v->empty()) return "--data needs a directory";
      out.dataDir = *v;
    } else if (arg == "--web") {
      auto v = value();
      if (!v) return "--web needs a directory";
      out.webDir = *v;
    } else if (arg == "--updates") {
      auto v = value();
      if (!v) return "--updates needs a directory";
      out.updatesDir = *v;
    } else if (arg == "--seed") {
      auto v = value();
      if (!v || *v != "demo") return "--seed supports only: demo";
      out.seed = *v;
    } else if (arg == "--access-ttl") {
      auto v = value();
      long long ttl = 0;
      // The upper limit is 30 days, 2592000 seconds, which fits an int. Zero is refused, so a
      // token never expires the moment it is issued.
      if (!v || !parseInt(*v, ttl) || ttl < 1 || ttl > 30LL * 24 * 3600)
        return "--access-ttl needs a number of seconds (1 to 2592000)";
      out.accessTtlSeconds = static_cast<int>(ttl);
    } else if (arg == "--max-connections") {
      auto v = value();
      long long n = 0;
      if (!v || !parseInt(*v, n) || n < 1 || n > 1000000)
        return "--max-connections needs a number (1 to 1000000)";
      out.maxConnections = static_cast<std::size_t>(n);
    } else if (arg == "--max-connections-per-address" || arg == "--max-sockets-per-user") {
      // Two options with the same rules share this branch; `arg` names the right one in the
      // message and selects the field to set.
      auto v = value();
      long long n = 0;
      if (!v || !parseInt(*v, n) || n < 1 || n > 1000000)
        return std::string(arg) + " needs a number (1 to 1000000)";
      (arg == "--max-sockets-per-user" ? out.maxSocketsPerUser : out.maxConnectionsPerAddress) =
          static_cast<std::size_t>(n);
    } else if (arg == "--allow-origin") {
      auto v = value();
      if (!v || v->empty()) return "--allow-origin needs an origin";
      // Appends, so the option may be repeated to allow several origins.
      out.allowedOrigins.push_back(*v);
    } else if (arg == "--vapid-subject") {
      auto v = value();
      if (!v || !(v->starts_with("mailto:") || v->starts_with("https://")) || v->size() > 200)
        return "--vapid-subject needs a mailto: or https: address";
      out.vapidSubject = *v;
    } else {
      return "unknown option: " + std::string(arg);
    }
  }
  // `port` and `host` have defaults, so only this flag can tell whether the address was really
  // given.
  if (!haveListen) return "--listen is required";
  if (out.dataDir.empty()) return "--data is required";
  return std::nullopt;
}

}  // namespace zelto
