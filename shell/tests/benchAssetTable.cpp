// Serving an asset from the Brotli table (decompressing per request, as the shell does) against
// serving it from an uncompressed in-memory copy, measured in the same run.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "assetTable.h"

using Clock = std::chrono::steady_clock;

int main() {
  auto table = zelto::embeddedAssets();
  if (table.empty()) {
    std::puts("asset table is empty (run `make ui` before building); nothing to measure");
    return 0;
  }
  std::map<std::string, std::string, std::less<>> plain;
  std::size_t compressed = 0, original = 0;
  for (const auto& entry : table) {
    plain.emplace(std::string(entry.path), *zelto::brotliDecompress(entry));
    compressed += entry.size;
    original += entry.originalSize;
  }

  const int rounds = 200;
  std::size_t sink = 0;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (const auto& entry : table) sink += zelto::serveAsset(table, entry.path).body.size();
  }
  const double brotliMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (const auto& entry : table) {
      const zelto::AssetEntry* found = zelto::findAsset(table, entry.path);
      std::string body = plain.find(found->path)->second;  // a copy, as a response would make
      sink += body.size();
    }
  }
  const double plainMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  const double perRequestBrotli = brotliMs / (rounds * table.size());
  const double perRequestPlain = plainMs / (rounds * table.size());
  std::printf("asset table: %zu files, %zu bytes stored for %zu bytes (%.1f%%)\n", table.size(), compressed,
              original, 100.0 * compressed / original);
  std::printf("serve from Brotli table: %.4f ms/request; from uncompressed copy: %.4f ms/request\n",
              perRequestBrotli, perRequestPlain);
  std::printf("ratio brotli/uncompressed: %.1fx (checksum %zu)\n", perRequestBrotli / perRequestPlain,
              sink % 10);
  return 0;
}
