/*
 * Checks how request paths are resolved against an asset table: exact entries, page names without
 * .html, the fallback to the index page, and the error when there is no index. A small in-memory
 * table stands in for the built one, and the cases compare status, resolved path, content type and
 * body. Percent decoding is also tested by itself.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "assets/assetTable.h"

namespace {

// A small table shaped like the generated one.
class Fixture {
 public:
  void add(std::string path, std::string content) {
    paths_.push_back(std::move(path));
    blobs_.push_back(std::move(content));
    // The entry is built from the strings just stored. A deque does not move its elements when it
    // grows at the end, so views into them stay valid; a vector of strings could relocate them.
    entries_.push_back({paths_.back(), blobs_.back()});
  }
  std::span<const zelto::AssetEntry> table() const { return entries_; }

 private:
  std::deque<std::string> paths_;
  std::deque<std::string> blobs_;
  std::vector<zelto::AssetEntry> entries_;
};

const std::string kIndex = "<!doctype html><title>Zelto Chat</title>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

Fixture site() {
  Fixture f;
  // The index page has to be added first, because a later test compares a body with table()[0].
  f.add("/index.html", kIndex);
  f.add("/assets/index-abc.js", "console.log('hi')");
  f.add("/assets/index-abc.css", "body{}");
  f.add("/favicon.svg", "<svg/>");
  f.add("/zelto_chat.png", kPng);
  f.add("/assets/geist.woff2", "wOF2....");
  f.add("/blob", "just bytes");
  f.add("/about.html", "<p>about</p>");
  f.add("/docs/index.html", "<p>docs</p>");
  f.add("/with space.txt", "spaced");
  return f;
}

struct Case {
  const char* request;
  const char* entry;
  const char* contentType;
};

// Paths that match nothing, such as /chat/abc/, get the index page with status 200. /%61bout
// decodes to /about and then finds /about.html, so decoding comes before the lookup.
TEST(AssetTable, AnswersEachPathWithItsEntryAndType) {
  const Fixture f = site();
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/chat/0b5e2c1a-77aa-4e61-9f0e-1f6f0c2d9a10", "/index.html", "text/html"},
      {"/chat/abc/", "/index.html", "text/html"},
      {"/chat/pinned", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/zelto_chat.png", "/zelto_chat.png", "image/png"},
      {"/assets/geist.woff2", "/assets/geist.woff2", "font/woff2"},
      {"/blob", "/blob", "application/octet-stream"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/with%20space.txt", "/with space.txt", "application/octet-stream"},
      {"/%61bout", "/about.html", "text/html"},
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto response = zelto::serveAsset(f.table(), c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.resolvedPath(), c.entry);
    EXPECT_EQ(response.contentType, c.contentType);
  }
}

TEST(AssetTable, AnswersTheStoredBytesWithoutCopyingThem) {
  const Fixture f = site();
  const auto page = zelto::serveAsset(f.table(), "/chat/abc");
  EXPECT_EQ(page.body(), kIndex);
  // Equal pointers, not just equal text, show that the body is the table's own memory.
  EXPECT_EQ(page.body().data(), f.table()[0].body.data());
  EXPECT_EQ(zelto::serveAsset(f.table(), "/zelto_chat.png").body(), kPng);
}

// The error text names the decoded path without its outer slashes: /a%20b/ is reported as "a b",
// and / as index.html.
TEST(AssetTable, WithoutIndexAMissingPathIs400) {
  Fixture f;
  f.add("/assets/index-abc.js", "x");
  const struct {
    const char* request;
    const char* text;
  } cases[] = {
      {"/chat/abc", "asset not found: chat/abc"},
      {"/", "asset not found: index.html"},
      {"/a%20b/", "asset not found: a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto response = zelto::serveAsset(f.table(), c.request);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_EQ(response.body(), c.text);
    EXPECT_EQ(response.resolvedPath(), "");
  }
  // An entirely empty table gives the same status.
  EXPECT_EQ(zelto::serveAsset(Fixture().table(), "/").status, 400);
}

TEST(AssetTable, PercentDecodingKeepsMalformedEscapes) {
  EXPECT_EQ(zelto::percentDecode("%41%62c"), "Abc");
  EXPECT_EQ(zelto::percentDecode("100%"), "100%");
  EXPECT_EQ(zelto::percentDecode("%4"), "%4");
  // The bad escape is kept as written and decoding carries on after it, so the following %20 still
  // becomes a space.
  EXPECT_EQ(zelto::percentDecode("%zz%20"), "%zz ");
}

}  // namespace
