/*
 * Checks the decisions made before a package is downloaded, all on strings in memory: which
 * manifest entry fits this platform, which targets and headers a page may ask for, how versions
 * compare and how an endpoint address is filled in. parseUpdateManifest either returns a complete
 * release or throws UpdateError, and the tests match the start of its text, so a reworded message
 * shows up here. Most of them pass kLinux as the platform, so the results do not depend on the
 * machine that runs them.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "updates/semanticVersion.h"
#include "updates/updateManifest.h"

namespace {

using zelto::SemanticVersion;
using zelto::UpdatePlatform;

// System, architecture and package type. Joined with dashes they give the two keys looked up in a
// manifest, linux-x86_64 first and linux-x86_64-tgz after it.
const UpdatePlatform kLinux{"linux", "x86_64", "tgz"};

// The body is pasted in as raw JSON after a trailing comma, so it must hold at least one member
// and must not bring the closing brace.
QByteArray manifest(const QString& body) {
  return (QStringLiteral(R"({"version": "0.6.0", "notes": "Faster.", "pub_date": "2025-03-01T10:00:00Z", )") +
          body + u'}')
      .toUtf8();
}

TEST(UpdateManifest, PicksThisPlatformsEntry) {
  const auto entry = [](const char* url) {
    return QStringLiteral(R"({"url": "%1", "signature": "c2ln"})").arg(QLatin1String(url));
  };
  // A case has either a url or an error. When url is null the error must be set, because its text
  // is handed to starts_with.
  const struct {
    const char* name;
    QByteArray body;
    const char* url;              // nullptr: the check fails
    const char* error = nullptr;  // the start of its text
  } cases[] = {
      {"plain key", manifest(R"("platforms": {"linux-x86_64": )" + entry("https://r/plain") + "}"),
       "https://r/plain"},
      {"fallback key only", manifest(R"("platforms": {"linux-x86_64-tgz": )" + entry("https://r/fb") + "}"),
       "https://r/fb"},
      {"plain key before fallback",
       manifest(R"("platforms": {"linux-x86_64-tgz": )" + entry("https://r/fb") + R"(, "linux-x86_64": )" +
                entry("https://r/plain") + "}"),
       "https://r/plain"},
      {"one platform per address", manifest(R"("url": "https://r/flat", "signature": "c2ln")"),
       "https://r/flat"},
      {"other platforms only",
       manifest(R"("platforms": {"darwin-x86_64": )" + entry("https://r/mac") + R"(, "linux-aarch64": )" +
                entry("https://r/arm") + "}"),
       nullptr,
       "the update manifest has no entry for this platform (looked for `linux-x86_64`, `linux-x86_64-tgz`"},
      {"entry without signature", manifest(R"("platforms": {"linux-x86_64": {"url": "https://r/x"}})"),
       nullptr, "the update manifest has no `signature` for `linux-x86_64`"},
      {"package address of another scheme",
       manifest(R"("platforms": {"linux-x86_64": )" + entry("file:///etc/passwd") + "}"), nullptr,
       "invalid value for `url` for `linux-x86_64`"},
      {"bad pub_date",
       R"({"version": "0.6.0", "pub_date": "yesterday", "url": "https://r/x", "signature": "c2ln"})", nullptr,
       "invalid value for `pub_date`: yesterday"},
      {"impossible pub_date",
       R"({"version": "0.6.0", "pub_date": "2025-02-30T10:00:00Z", "url": "https://r/x", "signature": "c2ln"})",
       nullptr, "invalid value for `pub_date`"},
      {"no version", R"({"url": "https://r/x", "signature": "c2ln"})", nullptr,
       "the update manifest has no `version`"},
      {"not semantic", R"({"version": "6", "url": "https://r/x", "signature": "c2ln"})", nullptr,
       "invalid value for `version`: 6"},
      {"not JSON", "<html>", nullptr, "the update manifest is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const auto release = zelto::parseUpdateManifest(c.body, kLinux);
      // Stops a case that should have been refused before its null url is compared with the
      // result.
      ASSERT_NE(c.url, nullptr) << "accepted";
      EXPECT_EQ(release.url.toStdString(), c.url);
      EXPECT_EQ(release.signature, "c2ln");
    } catch (const zelto::UpdateError& e) {
      ASSERT_EQ(c.url, nullptr) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
    }
  }
}

TEST(UpdateManifest, HandsOverVersionNotesDateAndTheRawManifest) {
  const auto release = zelto::parseUpdateManifest(
      R"({"version": "v0.6.0", "notes": "Faster.", "pub_date": "2025-03-01T10:00:00.5+01:00",
          "platforms": {"linux-x86_64": {"url": "https://r/p.tar.gz", "signature": "c2ln"}}, "extra": 1})",
      kLinux);
  // The leading v is accepted on input but is not part of the version's text.
  EXPECT_EQ(release.version.toString(), "0.6.0");
  EXPECT_EQ(release.notes, "Faster.");
  // The date is handed on exactly as written, with its fraction and offset, not converted to UTC.
  EXPECT_EQ(release.date, QStringLiteral("2025-03-01T10:00:00.5+01:00"));
  // Members the parser has no use for are still there in the raw manifest.
  EXPECT_EQ(release.raw.value("extra").toInt(), 1);
  // A target names the one key to use.
  EXPECT_THROW(
      zelto::parseUpdateManifest(R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://r",
      "signature": "c2ln"}}})",
                                 kLinux, QStringLiteral("linux-riscv64")),
      zelto::UpdateError);
}

TEST(UpdateManifest, LetsThePageAskOnlyForThisPlatformsPackage) {
  for (const char* own : {"linux", "linux-x86_64", "linux-x86_64-tgz"})
    EXPECT_TRUE(zelto::isOwnTarget(own, kLinux)) << own;
  // The match is exact: case and a trailing space count, and the right system with another package
  // type, as in linux-x86_64-app, is still someone else's.
  for (const char* other : {"linux-aarch64", "darwin", "darwin-x86_64", "darwin-aarch64-app",
                            "windows-x86_64", "linux-x86_64-app", "", "Linux", "linux "}) {
    EXPECT_FALSE(zelto::isOwnTarget(other, kLinux)) << other;
  }
  const UpdatePlatform mac{"darwin", "aarch64", "app"};
  EXPECT_TRUE(zelto::isOwnTarget("darwin-aarch64-app", mac));
  EXPECT_FALSE(zelto::isOwnTarget("linux-x86_64", mac));

  // Headers that say what is asked for and who asks are the updater's own.
  for (const char* name : {"Accept", "user-agent", "HOST", "Range", "If-Range", "Accept-Encoding", " Accept ",
                           "Connection", "Content-Length", "Transfer-Encoding", ""}) {
    // Names are compared without regard to case, and spaces around one do not get it past the
    // list. An empty name is refused as well.
    EXPECT_FALSE(zelto::isPageSettableHeader(name)) << name;
  }
  for (const char* name : {"Authorization", "X-Channel", "Accept-Language"})
    EXPECT_TRUE(zelto::isPageSettableHeader(name)) << name;
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.5.0",      "0.5.1",        "0.6.0-alpha",   "0.6.0-alpha.1", "0.6.0-alpha.beta",
                           "0.6.0-beta", "0.6.0-beta.2", "0.6.0-beta.11", "0.6.0-rc.1",    "0.6.0",
                           "0.10.0",     "1.0.0",        "v2.0.0"};
  // Comparing neighbours covers the rules one by one: a longer pre-release is higher than its own
  // beginning (alpha, alpha.1), numbers rank below words (alpha.1, alpha.beta), numbers compare by
  // value (beta.2, beta.11), and a pre-release is below its release.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto lower = SemanticVersion::parse(ordered[i]), higher = SemanticVersion::parse(ordered[i + 1]);
    ASSERT_TRUE(lower && higher) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(*higher, *lower);
  }
  // Build metadata after the plus sign plays no part in the comparison, nor does the leading v.
  EXPECT_EQ(*SemanticVersion::parse("1.0.0+build.5"), *SemanticVersion::parse("v1.0.0+other"));
  // Three numbers are required, without leading zeros, and no part after a dash or plus may be
  // empty. The last one has twenty digits and exceeds 64 bits, so it must be refused, not wrapped
  // round.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0-a..b",
                          "x1.0.0", "1.0.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

TEST(UpdateManifest, FillsTheEndpointsPlaceholders) {
  // Values are percent-encoded as they go in, so the space in "0.5.0-rc 1" becomes %20. The last
  // argument fills {{target}}; the architecture and package type come from the platform.
  EXPECT_EQ(zelto::expandEndpoint("https://u/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}",
                                  "0.5.0-rc 1", kLinux, "linux"),
            "https://u/linux/x86_64/tgz?v=0.5.0-rc%201");
  // An address without placeholders comes back unchanged.
  EXPECT_EQ(zelto::expandEndpoint("http://127.0.0.1:8787/updates/manifest.json", "0.5.0", kLinux, "linux"),
            "http://127.0.0.1:8787/updates/manifest.json");
}

}  // namespace
