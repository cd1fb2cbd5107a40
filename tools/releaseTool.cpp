// zelto-release: the signing half of publishing a desktop release.
//
//   zelto-release keygen --public-key FILE --secret-key FILE
//   zelto-release pubkey --public-key FILE
//   zelto-release sign --secret-key FILE [--password-file FILE] --package FILE --version VERSION
//                      --url URL [--notes TEXT] [--pub-date RFC3339] [--platform KEY]
//                      [--manifest FILE] [--legacy]
//
// Keys are minisign files (minisign -G makes them too; an encrypted secret key asks for its password
// on standard input unless --password-file names a file holding it). `sign` writes PACKAGE.minisig
// and the update manifest (default: manifest.json beside the package); a manifest of the same version
// keeps its other platforms. `pubkey` prints the value for the ZELTO_UPDATE_PUBKEY build setting.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "updates/minisign.h"
#include "updates/semanticVersion.h"

namespace {

namespace fs = std::filesystem;
namespace ms = zelto::minisign;
using json = nlohmann::ordered_json;

// Thrown for bad options and failed file access. It derives from std::runtime_error, so the single
// handler in main prints its message along with those of filesystem and JSON errors.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Binary mode matters because the package bytes read here are the ones that get signed.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes to a ".part" sibling and then renames it over the target, so a reader of the final path
// sees either the old content or the complete new one. Staying in the same directory keeps the
// rename within one filesystem.
void writeFile(const fs::path& path, const std::string& data, bool secret = false) {
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("cannot write " + path.string());
    // The mode is narrowed while the file is still empty, before the key text goes in, and the
    // rename carries it to the final name.
    if (secret) ::chmod(temporary.c_str(), 0600);
    out << data;
    // Flushing here turns a late write error, such as a full disk, into a failure before the
    // rename replaces the old file. The enclosing block then closes the stream.
    if (!out.flush()) throw Failure("cannot write " + path.string());
  }
  fs::rename(temporary, path);
}

// --name value pairs, and the flags listed in `flags`.
std::map<std::string, std::string> options(int argc, char** argv, const std::vector<std::string>& flags) {
  std::map<std::string, std::string> out;
  // Starts at 2 because argv[1] is the command.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--")) throw Failure("unexpected argument " + arg);
    // A flag is stored with an empty value, so callers test for it with contains(). A repeated
    // option keeps its last value.
    if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      out[arg] = "";
    } else if (i + 1 < argc) {
      // The next argument is taken as it stands, even if it begins with dashes: "--notes --legacy"
      // sets the notes to "--legacy" and leaves the flag unset.
      out[arg] = argv[++i];
    } else {
      throw Failure(arg + " needs a value");
    }
  }
  return out;
}

// An option given with an empty value counts as missing.
std::string need(const std::map<std::string, std::string>& opts, const std::string& name) {
  const auto it = opts.find(name);
  if (it == opts.end() || it->second.empty()) throw Failure(name + " is required");
  return it->second;
}

// Drops the line ending an editor leaves in a password file: "abc\r\n" gives "abc". Spaces are
// kept, since they may belong to the password.
std::string firstLine(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string askPassword() {
  termios saved{};
  // With piped input there is no prompt and no terminal change; the line is simply read. `saved`
  // is restored later only if tcgetattr filled it.
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    // The prompt goes to standard error, keeping standard output for results.
    std::cerr << "Password: " << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // With echo off the user's Enter does not show, so the line break is printed here.
    std::cerr << "\n";
  }
  return password;
}

// Gives the form that the date check in sign accepts, such as 1970-01-01T00:00:00Z: 20 characters
// plus the terminator, within the 32-byte buffer.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Describes the machine this tool was built for, not the package, so signing a package for another
// platform needs --platform.
std::string defaultPlatform() {
#if defined(__APPLE__)
  const std::string os = "darwin";
#else
  const std::string os = "linux";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#else
  throw Failure("--platform is required on this processor");
#endif
}

int keygen(const std::map<std::string, std::string>& opts) {
  const fs::path publicPath = need(opts, "--public-key"), secretPath = need(opts, "--secret-key");
  // Both paths are checked before anything is generated, so one existing file stops the run with
  // neither written.
  if (fs::exists(publicPath) || fs::exists(secretPath))
    throw Failure("refusing to overwrite an existing key file");
  const auto key = ms::generateSecretKey();
  // The secret goes first because the public key can be derived from it, but not the other way
  // round.
  writeFile(secretPath, ms::formatSecretKey(key), true);
  writeFile(publicPath, ms::formatPublicKey(key.publicKey()));
  std::cerr << "key " << ms::keyIdText(key.keyId) << ": keep " << secretPath.string()
            << " secret (it is not encrypted)\n";
  return 0;
}

int pubkey(const std::map<std::string, std::string>& opts) {
  const std::string text = readFile(need(opts, "--public-key"));
  const auto key = ms::parsePublicKey(text);
  // Parsing and formatting again rejects a bad key file and yields the same text keygen writes.
  // The printed value is the base64 of that whole text, not only of its key line.
  const std::string configured = ms::formatPublicKey(key);
  std::cout << ms::toBase64({reinterpret_cast<const std::uint8_t*>(configured.data()), configured.size()})
            << "\n";
  return 0;
}

// Options are checked before the password is asked for, and both output files are written only
// after the signature has been verified.
int sign(const std::map<std::string, std::string>& opts) {
  const fs::path packagePath = need(opts, "--package");
  const std::string versionText = need(opts, "--version");
  const auto version = zelto::SemanticVersion::parse(versionText);
  if (!version) throw Failure("--version is not a semantic version: " + versionText);
  const std::string url = need(opts, "--url");
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    throw Failure("--url must be an http(s) address");
  const std::string pubDate = opts.contains("--pub-date") ? opts.at("--pub-date") : utcNow();
  // The zone is mandatory: 2025-01-02T03:04:05Z and 2025-01-02T03:04:05+02:00 match, but the same
  // time without a zone does not.
  static const std::regex rfc3339(
      R"(^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
  if (!std::regex_match(pubDate, rfc3339))
    throw Failure("--pub-date is not an RFC 3339 date-time: " + pubDate);
  const std::string platform = opts.contains("--platform") ? opts.at("--platform") : defaultPlatform();
  // For a bare name like app.zip the parent path is empty, so the manifest lands in the current
  // directory.
  const fs::path manifestPath = opts.contains("--manifest") ? fs::path(opts.at("--manifest"))
                                                            : packagePath.parent_path() / "manifest.json";

  const std::string secretText = readFile(need(opts, "--secret-key"));
  std::optional<std::string> password;
  if (ms::secretKeyIsEncrypted(secretText)) {
    password =
        opts.contains("--password-file") ? firstLine(readFile(opts.at("--password-file"))) : askPassword();
  }
  const auto key = ms::parseSecretKey(secretText, password);

  const std::string package = readFile(packagePath);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                            package.size());
  const bool prehashed = !opts.contains("--legacy");
  // Tab-separated fields, for example "timestamp:1700000000", "file:app.zip" and "hashed". Only
  // the file name is recorded, not the local directory.
  const std::string trusted = "timestamp:" + std::to_string(std::time(nullptr)) +
                              "\tfile:" + packagePath.filename().string() + (prehashed ? "\thashed" : "");
  // The result of the check that follows is not used, so it can stop the run only by throwing.
  const auto signature = ms::sign(key, bytes, trusted, prehashed);
  // Never publish a signature that would not verify.
  ms::verify(key.publicKey(), signature, bytes);
  const std::string signatureText = ms::formatSignature(signature, "signature from zelto-release secret key");
  writeFile(packagePath.string() + ".minisig", signatureText);

  json manifest;
  if (fs::exists(manifestPath)) {
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
    // such a manifest is replaced.
    const json existing = json::parse(readFile(manifestPath), nullptr, false);
    // With 1.2.0 on disk, signing 1.2.0 for a second platform keeps the first entry; signing 1.3.0
    // starts afresh, so a manifest never mixes versions.
    if (existing.is_object() && existing.value("version", "") == version->toString()) manifest = existing;
  }
  if (!manifest.is_object() || manifest.empty()) manifest = json{{"version", version->toString()}};
  // Without --notes, notes from a kept manifest remain, whereas the date below is replaced on each
  // run.
  if (opts.contains("--notes")) manifest["notes"] = opts.at("--notes");
  manifest["pub_date"] = pubDate;
  // Replaces an earlier entry for this platform. The signature field holds the whole .minisig text
  // in base64.
  manifest["platforms"][platform] = {
      {"url", url},
      {"signature",
       ms::toBase64({reinterpret_cast<const std::uint8_t*>(signatureText.data()), signatureText.size()})}};
  writeFile(manifestPath, manifest.dump(2) + "\n");
  std::cerr << "signed " << packagePath.string() << " with key " << ms::keyIdText(key.keyId) << "; manifest "
            << manifestPath.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command the string is empty, matches nothing below and leads to the usage text with
  // exit status 2; failures exit with 1.
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "keygen") return keygen(options(argc, argv, {}));
    if (command == "pubkey") return pubkey(options(argc, argv, {}));
    if (command == "sign") return sign(options(argc, argv, {"--legacy"}));
    std::cerr << "usage: zelto-release keygen|pubkey|sign [options] (see tools/releaseTool.cpp)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zelto-release: " << e.what() << "\n";
    return 1;
  }
}
