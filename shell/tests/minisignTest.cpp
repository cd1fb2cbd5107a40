/*
 * Checks signing and verifying of packages in the minisign format: keys and signatures made by
 * this code against each other, malformed texts, and exchange with the minisign command-line
 * program in both directions. The table test starts from a good signature text, changes one thing
 * in the text, the data or the key, and compares the start of the error message. The fixture for
 * the command-line program gives each test its own temporary folder with a package in it, and run,
 * read and write work inside that folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/buildSettings.h"
#include "updates/minisign.h"

namespace {

namespace fs = std::filesystem;
namespace ms = zelto::minisign;

// The span points into `s` and copies nothing, so the string has to outlive it. A temporary, as in
// bytes(read(...)), lasts until the end of the full expression, which is enough for a call that
// uses the span there and then.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Works on its own copy. `at` has to lie inside the string, and `mask` must not be zero or nothing
// changes.
std::string flipped(std::string s, std::size_t at, char mask = 0x01) {
  s[at] = static_cast<char>(s[at] ^ mask);
  return s;
}

// Changes one byte inside the Base64 line `line` (0-based) of a key or signature file.
std::string tamperLine(const std::string& text, int line, std::size_t byte, char mask = 0x01) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  // The line has to end in a newline: with npos here, text.substr(end) below would throw
  // std::out_of_range.
  const std::size_t end = text.find('\n', start);
  const std::string raw = ms::fromBase64(text.substr(start, end - start));
  return text.substr(0, start) + ms::toBase64(bytes(flipped(raw, byte, mask))) + text.substr(end);
}

TEST(Minisign, VerifiesOnlyTheExactSignedPackage) {
  const auto key = ms::generateSecretKey();
  const auto other = ms::generateSecretKey();
  auto sameIdOtherKey = ms::generateSecretKey();
  // With equal ids the comparison of ids passes, so this case is decided by the signature check
  // alone.
  sameIdOtherKey.keyId = key.keyId;
  const std::string package(100'000, 'z');

  const struct {
    const char* name;
    bool prehashed;
    // Left empty in rows that use the good text unchanged; calling an empty std::function would
    // throw, hence the test before the call below.
    std::function<std::string(const std::string& signature)> signatureText;  // from the good one
    std::string data;
    ms::PublicKey trusted;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"pre-hashed", true, {}, package, key.publicKey(), nullptr},
      {"legacy", false, {}, package, key.publicKey(), nullptr},
      {"another key's id", true, {}, package, other.publicKey(), "the signature was made with key "},
      {"another key with the same id",
       true,
       {},
       package,
       sameIdOtherKey.publicKey(),
       "the signature does not match the data"},
      {"a flipped byte in the package",
       true,
       {},
       flipped(package, 4242),
       key.publicKey(),
       "the signature does not match the data"},
      {"a flipped byte in a legacy package",
       false,
       {},
       flipped(package, 0),
       key.publicKey(),
       "the signature does not match the data"},
      {"a flipped byte in the signature", true, [](const std::string& s) { return tamperLine(s, 1, 40); },
       package, key.publicKey(), "the signature does not match the data"},
      {"a flipped byte in the trusted comment", true,
       [](const std::string& s) {
         std::string t = s;
         // The 10 characters of "timestamp:" are skipped, so the flip turns the "1" after them
         // into "0". The comment remains well-formed and just the global signature over it stops
         // matching.
         t[t.find("timestamp:") + 10] ^= 0x01;
         return t;
       },
       package, key.publicKey(), "the signature's trusted comment does not verify"},
      {"a flipped byte in the global signature", true,
       [](const std::string& s) { return tamperLine(s, 3, 7); }, package, key.publicKey(),
       "the signature's trusted comment does not verify"},
      // "ED" -> "Ed": the digest's signature checked against the raw package.
      {"a pre-hashed signature relabelled as legacy", true,
       [](const std::string& s) { return tamperLine(s, 1, 1, 0x20); }, package, key.publicKey(),
       "the signature does not match the data"},
      {"an unknown algorithm", true, [](const std::string& s) { return tamperLine(s, 1, 0); }, package,
       key.publicKey(), "the signature uses an unknown algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs the untouched package in every row. A row about damaged data brings the damage in
    // through `c.data`, which is used for verifying alone.
    const auto signature = ms::sign(key, bytes(package), "timestamp:1\tfile:zelto.tar.gz", c.prehashed);
    std::string text = ms::formatSignature(signature, "signature from a test key");
    if (c.signatureText) text = c.signatureText(text);
    // In one piece, and in two as a download arrives.
    const auto whole = [&] { ms::verify(c.trusted, ms::parseSignature(text), bytes(c.data)); };
    const auto pieces = [&] {
      // The signature is parsed inside the lambda, as in `whole`, so an error from parsing lands
      // in the same catch as one from verifying. A new Verifier is made for the run because
      // update() and finish() build on what it has taken in.
      ms::Verifier verifier(c.trusted, ms::parseSignature(text));
      verifier.update(bytes(c.data).first(1000));
      verifier.update(bytes(c.data).subspan(1000));
      verifier.finish();
    };
    // Each lambda has a type of its own; wrapping both in std::function lets one list hold them.
    for (const auto& check : {std::function<void()>(whole), std::function<void()>(pieces)}) {
      try {
        check();
        // Reached only when nothing was thrown, which is right just for rows without an expected
        // error.
        EXPECT_EQ(c.error, nullptr) << "verified, but should not have";
      } catch (const ms::Error& e) {
        // Has to stop the test here, because starts_with below must not be given a null pointer.
        // The comparison covers only the beginning since a message may go on, for instance with
        // the key's id.
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
      }
    }
  }
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  const auto key = ms::generateSecretKey();
  const std::string good = ms::formatSignature(ms::sign(key, bytes("x"), "t"), "u");
  const std::string noTrusted = good.substr(0, good.find("trusted comment:"));
  for (const std::string& text : std::vector<std::string>{
           std::string(), noTrusted, "untrusted comment: u\nnot base64!\ntrusted comment: t\nAA==\n",
           "comment: u\n" + good.substr(good.find('\n') + 1)}) {
    // The last text differs from the good one only in its first line, "comment:" in place of
    // "untrusted comment:", so that prefix is required.
    EXPECT_THROW(ms::parseSignature(text), ms::Error) << text;
  }
  EXPECT_THROW(ms::decodeConfiguredPublicKey("bm90IGEga2V5"), ms::Error);
  // The algorithm letters "Ed" are right, but the 8 bytes of "Ed short" cannot hold a key id and a
  // key.
  EXPECT_THROW(ms::parsePublicKey("untrusted comment: x\n" + ms::toBase64(bytes("Ed short"))), ms::Error);
}

TEST(Minisign, ReadsTheConfiguredKeyAndItsOwnKeyFiles) {
  // The build's key is the Base64 form of a public-key file.
  const auto configured = ms::decodeConfiguredPublicKey(zelto::buildSettings().updatePublicKey.toStdString());
  // 39 is the length of the fixed text with its final space. What follows depends on the build's
  // key and is left open.
  EXPECT_EQ(ms::formatPublicKey(configured).substr(0, 39), "untrusted comment: minisign public key ");

  const auto key = ms::generateSecretKey();
  const auto again = ms::parseSecretKey(ms::formatSecretKey(key), std::nullopt);
  EXPECT_EQ(again.key, key.key);
  EXPECT_EQ(again.keyId, key.keyId);
  EXPECT_EQ(ms::parsePublicKey(ms::formatPublicKey(key.publicKey())).key, key.publicKey().key);
  // Byte 100 lies within the secret key, so the parser has to notice the damage rather than return
  // a different key.
  EXPECT_THROW(ms::parseSecretKey(tamperLine(ms::formatSecretKey(key), 1, 100), std::nullopt), ms::Error);
}

// Interoperability with the reference tool: both directions, both signature forms.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0)
        << "minisign is missing: run tools/install-deps.sh";
    // mkdtemp replaces the six X in place, so it needs a writable string, and `pattern` holds the
    // real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zelto-minisign-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::ofstream(dir / "package.tar.gz", std::ios::binary) << std::string(300'000, 'p') << "end";
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(const std::string& command) {
    // The cd happens in the child shell and leaves the test process where it was. The result is
    // the status from system(), zero only if both the cd and the command succeeded.
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // following run() reads it.
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  fs::path dir;
};

TEST_F(MinisignTool, PackagesItSignsVerifyHere) {
  // -W makes a key without a password, so the program does not prompt and the key file can be read
  // below with nullopt.
  ASSERT_EQ(run("minisign -G -W -p tool.pub -s tool.key"), 0);
  const auto key = ms::parsePublicKey(read("tool.pub"));
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    ASSERT_EQ(run(std::string("minisign -S -s tool.key -m package.tar.gz -t 'release 9.9.9'") +
                  (legacy ? " -l" : "")),
              0);
    // Read again in each round, because signing writes to the same .minisig file.
    const auto signature = ms::parseSignature(read("package.tar.gz.minisig"));
    EXPECT_EQ(signature.prehashed, !legacy);
    EXPECT_EQ(signature.trustedComment, "release 9.9.9");
    EXPECT_NO_THROW(ms::verify(key, signature, bytes(read("package.tar.gz"))));
    EXPECT_THROW(ms::verify(key, signature, bytes(read("package.tar.gz") + "x")), ms::Error);
  }
  // Its secret key signs here too.
  const auto secret = ms::parseSecretKey(read("tool.key"), std::nullopt);
  EXPECT_EQ(secret.publicKey().key, key.key);
}

TEST_F(MinisignTool, SignaturesMadeHereVerifyWithIt) {
  const auto key = ms::generateSecretKey();
  write("ours.pub", ms::formatPublicKey(key.publicKey()));
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "pre-hashed" : "legacy");
    write("package.tar.gz.minisig",
          ms::formatSignature(
              ms::sign(key, bytes(read("package.tar.gz")), "timestamp:1\tfile:package.tar.gz", prehashed),
              "signature from zelto-release secret key"));
    EXPECT_EQ(run("minisign -V -p ours.pub -m package.tar.gz"), 0);
    // The extra byte stays in the file. The second round therefore reads and signs a package one
    // byte longer, and the last check below works on one that is two bytes longer.
    write("package.tar.gz", read("package.tar.gz") + "x");
    EXPECT_NE(run("minisign -V -p ours.pub -m package.tar.gz"), 0);
  }
  // And so do keys written here, used by the tool itself.
  write("ours.key", ms::formatSecretKey(key));
  ASSERT_EQ(run("minisign -S -s ours.key -m package.tar.gz"), 0);
  EXPECT_NO_THROW(ms::verify(key.publicKey(), ms::parseSignature(read("package.tar.gz.minisig")),
                             bytes(read("package.tar.gz"))));
}

}  // namespace
