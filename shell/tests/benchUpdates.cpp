// Benchmarks of installing an update, each against a baseline measured in the same run:
//   1. verifying the signature of a 100 MB package, against `minisign -V` on the same files;
//   2. installing (unpacking + swapping in) the real app's package, against `tar -xzf` of it.
// Run from the repository root after `make build` (tools/run-benchmarks.sh does).
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "updates/minisign.h"
#include "updates/updateInstaller.h"

namespace {

namespace fs = std::filesystem;
namespace ms = zelto::minisign;
using Clock = std::chrono::steady_clock;

// An odd number of runs gives the median a true middle value: with 5 sorted times, index 5 / 2 = 2
// is the third smallest, so one slow run cannot shift the result much.
constexpr int kRuns = 5;

// The median time of `runs` calls of `work`, in milliseconds.
double medianMs(const std::function<void()>& work, int runs = kRuns) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // An even count would take the upper of the two middle times. At least one run is needed,
  // because an empty list has no element to return.
  return times[times.size() / 2];
}

// Sizes the buffer from the file first and fills it in one read. file_size throws for a missing
// path, and main's handler reports that.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data(fs::file_size(path), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// The temporary stream closes at the end of the statement, so the data is flushed before a tool or
// a later read opens the file.
void write(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Only a view: the string must outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Throws on a non-zero exit, so a tool that failed early is never counted as a fast run.
void mustRun(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void benchVerify(const fs::path& dir) {
  constexpr std::size_t kSize = 100 * 1024 * 1024;
  std::string package(kSize, '\0');
  randombytes_buf(package.data(), package.size());
  const fs::path file = dir / "package.tar.gz";
  write(file, package);
  // A key pair made just for this run. The signature is named after the package plus .minisig,
  // which is where minisign looks when no signature file is given.
  const auto key = ms::generateSecretKey();
  write(dir / "package.tar.gz.minisig",
        ms::formatSignature(ms::sign(key, bytesOf(package), "timestamp:0\tfile:package.tar.gz\thashed"),
                            "bench"));
  write(dir / "release.pub", ms::formatPublicKey(key.publicKey()));
  package.clear();
  package.shrink_to_fit();

  // Both read the package in pieces from the (cached) file, with its signature and key.
  const double ours = medianMs([&] {
    // Key and signature are read and parsed inside the timed part, because every minisign process
    // has to do that too.
    ms::Verifier verifier(ms::parsePublicKey(read(dir / "release.pub")),
                          ms::parseSignature(read(dir / "package.tar.gz.minisig")));
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(64 * 1024);
    // A short last read sets the stream's fail state but still delivers bytes, so gcount() decides
    // whether there is a piece left. Here 100 MiB is exactly 1600 pieces of 64 KiB, and the read
    // after them gets 0 bytes and ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      verifier.update(
          {reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<std::size_t>(in.gcount())});
    }
    verifier.finish();
  });
  const std::string reference =
      "minisign -V -q -p '" + (dir / "release.pub").string() + "' -m '" + file.string() + "'";
  // An untimed trial run. Where the tool is absent or rejects the files, our own time is still
  // printed and the benchmark goes on without a ratio.
  if (std::system((reference + " >/dev/null 2>&1").c_str()) != 0) {
    std::cout << "verify 100 MB: ours " << ours << " ms; minisign -V missing or failing, no ratio\n";
    return;
  }
  const double tool = medianMs([&] { mustRun(reference + " >/dev/null"); });
  // Both sides process the same bytes, so the throughput ratio is the inverse of the time ratio:
  // 200 ms for ours and 180 ms for the tool give 180 / 200 = 0.90, at 500 MB/s for ours.
  std::printf(
      "verify a 100 MB package: ours %.0f ms (%.0f MB/s), minisign -V %.0f ms (%.0f MB/s); "
      "throughput ratio ours/minisign %.2f (want >= 0.80)\n",
      ours, 100 / (ours / 1000), tool, 100 / (tool / 1000), tool / ours);
}

void benchInstall(const fs::path& dir) {
  const fs::path program = "build/bin/zelto-chat";
  // Both paths are relative, so the working directory decides whether they are found. A miss skips
  // this benchmark without failing the run.
  if (!fs::exists(program) || !fs::exists("tools/package.sh")) {
    std::cout << "install: run from the repository root after `make build`\n";
    return;
  }
  mustRun("tools/package.sh --allow-dev-key --program " + program.string() + " --out '" +
          (dir / "release").string() + "' >/dev/null");
  fs::path archive;
  for (const auto& entry : fs::directory_iterator(dir / "release")) {
    // The suffix test passes over names such as package.tar.gz.minisig. If no archive is found the
    // path stays empty, and read() throws.
    if (entry.path().string().ends_with(".tar.gz")) archive = entry.path();
  }
  // Loaded once before the timing: our runs unpack from memory, while tar opens the archive file
  // each time.
  const std::string bytes = read(archive);
  const auto version = zelto::installedVersion(dir / "release" / "zelto-chat");

  // Shared by both timed bodies and never reset, so every run gets a new folder: apps-0 to apps-4
  // for ours, then tar-5 to tar-9.
  int round = 0;
  const double ours = medianMs([&] {
    const fs::path installDir = dir / ("apps-" + std::to_string(round++)) / "zelto-chat";
    fs::create_directories(installDir);
    // The folder begins as an installation with nothing but this version file, which agrees with
    // the 0.0.1 passed to installPackage.
    write(installDir / "VERSION", "0.0.1\n");
    zelto::installPackage(bytesOf(bytes), {installDir}, *version, *zelto::SemanticVersion::parse("0.0.1"));
    // Clearing up after the swap is part of the measured time.
    zelto::removeUpdateLeftovers(installDir);
  });
  const double tar = medianMs([&] {
    const fs::path target = dir / ("tar-" + std::to_string(round++));
    fs::create_directories(target);
    mustRun("tar -xzf '" + archive.string() + "' -C '" + target.string() + "'");
  });
  std::printf(
      "install the app's %.1f MB package (unpack + swap): ours %.0f ms, tar -xzf %.0f ms; "
      "time ratio ours/tar %.2f\n",
      static_cast<double>(bytes.size()) / (1024 * 1024), ours, tar, ours / tar);
}

}  // namespace

int main() {
  // Must come before any other libsodium call. It returns 1 when the library is already
  // initialised, so only a negative value is a failure.
  if (sodium_init() < 0) return 1;
  std::string pattern = (fs::temp_directory_path() / "zelto-bench-updates-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string.
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = fs::canonical(pattern);
  int status = 0;
  try {
    benchVerify(dir);
    // An exception from either benchmark ends up in the handler below, so the temporary folder
    // with its large files is still removed and the exit status becomes 1.
    benchInstall(dir);
  } catch (const std::exception& e) {
    std::cerr << "bench-updates: " << e.what() << "\n";
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
