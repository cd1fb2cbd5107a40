// Serving an asset from the table (a lookup; the reply reads the bytes where they lie) against
// decoding a Brotli copy of it per request, as the shell did before, measured in the same run.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assetTable.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string brotliCompress(std::string_view input) {
  // The size goes in as the buffer's capacity and comes back as the number of bytes written, which
  // the resize below cuts the string to.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                        reinterpret_cast<const uint8_t*>(input.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The caller has to supply the original size, because the one-shot decoder writes into a buffer of
// fixed length and does not grow it.
std::string brotliDecompress(const std::string& compressed, std::size_t originalSize) {
  std::string out(originalSize, '\0');
  std::size_t decoded = out.size();
  BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &decoded,
                          reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace

int main() {
  auto table = zelto::embeddedAssets();
  // Stopping here also keeps the per-request divisions below from dividing by zero.
  if (table.empty()) {
    std::puts("asset table is empty (run `make ui` before building); nothing to measure");
    return 0;
  }
  // Compression happens before either clock starts, and brotli[j] belongs to table[j], which the
  // second loop relies on.
  std::vector<std::string> brotli;
  std::size_t stored = 0, compressed = 0;
  for (const auto& entry : table) {
    brotli.push_back(brotliCompress(entry.body));
    stored += entry.body.size();
    compressed += brotli.back().size();
  }

  const int rounds = 200;
  // Both loops add their results to this sum and it is printed at the end, so the compiler cannot
  // drop the measured work as unused.
  std::size_t sink = 0;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (const auto& entry : table) {
      const auto response = zelto::serveAsset(table, entry.path);
      sink += response.body().size() + response.contentType.size();
    }
  }
  const double tableMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t j = 0; j < table.size(); ++j) {
      // The lookup is timed here as well, so both sides pay for finding the entry. The path comes
      // from the table itself, so the result is used without a null check.
      const zelto::AssetEntry* found = zelto::findAsset(table, table[j].path);
      const std::string body = brotliDecompress(brotli[j], found->body.size());
      sink += body.size() + zelto::contentTypeFor(found->path, body).size();
    }
  }
  const double brotliMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  // With 50 files and 200 rounds the time is divided by 10000 requests.
  const double perRequestTable = tableMs / (rounds * table.size());
  const double perRequestBrotli = brotliMs / (rounds * table.size());
  std::printf("asset table: %zu files, %zu bytes (a Brotli copy would be %zu bytes, %.1f%%)\n", table.size(),
              stored, compressed, 100.0 * compressed / stored);
  std::printf("serve from the table: %.4f ms/request; decoding a Brotli copy per request: %.4f ms/request\n",
              perRequestTable, perRequestBrotli);
  // A ratio below 1 means the table is faster; 0.01 would be a hundredth of the decoding time.
  std::printf("ratio table/brotli: %.5fx (checksum %zu)\n", perRequestTable / perRequestBrotli, sink % 10);
  return 0;
}
