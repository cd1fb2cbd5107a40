// `make package` (tools/package.sh) with stand-in programs: what the install folder and the archive
// hold, and the refusal of a program that trusts a development update key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;
};

Outcome shell(const std::string& command) {
  Outcome run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.output.append(buffer.data(), got);
  run.status = ::pclose(pipe);
  return run;
}

class PackageScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelto-package-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "build/bin");
    fs::create_directories(root / "build/release-keys");
    std::ofstream(root / "build/release-keys/dev.pub")
        << "untrusted comment: minisign public key 0123456789ABCDEF\nRWTestKeyOnlyForThisTest\n";
    devKey = shell("base64 < '" + (root / "build/release-keys/dev.pub").string() + "' | tr -d '\\n'").output;
    writeProgram("zelto-chat-engine", "helper");
  }
  void TearDown() override { fs::remove_all(root); }

  // A stand-in program that tells its version and holds `key` among its bytes, as a build holds the
  // key it trusts.
  void writeProgram(const std::string& name, const std::string& key) {
    const fs::path path = root / "build/bin" / name;
    std::ofstream(path) << "#!/bin/sh\necho 'Zelto Chat 0.6.0'\n# " << key << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  Outcome package(const std::string& flags) {
    return shell("'" ZELTO_SOURCE_DIR "/tools/package.sh' --program '" +
                 (root / "build/bin/zelto-chat").string() + "' --out '" + (root / "out").string() + "' " +
                 flags);
  }

  fs::path root;
  std::string devKey;
};

TEST_F(PackageScript, RefusesADevelopmentKeyUnlessAskedFor) {
  const std::string placeholderKey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTdBNzg0Q0E1NDcxQUI4ClJXUzRHa2VsVEhoNkNraDdMOUtMNk"
      "R6an"
      "pDVXpBRTN6bGJ4NnJscUxPUnMvdlNabVRJSDdJMVlOCg==";
  for (const auto& key : {devKey, placeholderKey}) {
    SCOPED_TRACE(key);
    writeProgram("zelto-chat", key);
    const Outcome refused = package("");
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("--allow-dev-key"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(root / "out"));
    const Outcome allowed = package("--allow-dev-key");
    EXPECT_EQ(allowed.status, 0) << allowed.output;
    EXPECT_TRUE(fs::exists(root / "out/zelto-chat/zelto-chat"));
    fs::remove_all(root / "out");
  }
}

TEST_F(PackageScript, CarriesTheEngineHelperAndTheDictionariesBesideTheProgram) {
  writeProgram("zelto-chat", "RWReleaseKeyOfSomeone");
  fs::create_directories(root / "build/bin/qtwebengine_dictionaries");
  std::ofstream(root / "build/bin/qtwebengine_dictionaries/en-US.bdic") << "BDic";
  const Outcome made = package("");
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* name :
       {"zelto-chat", "zelto-chat-engine", "VERSION", "qtwebengine_dictionaries/en-US.bdic"})
    EXPECT_TRUE(fs::exists(root / "out/zelto-chat" / name)) << name;
  fs::path archive;
  for (const auto& entry : fs::directory_iterator(root / "out"))
    if (entry.path().string().ends_with(".tar.gz")) archive = entry.path();
  ASSERT_FALSE(archive.empty());
  const Outcome listing = shell("tar -tzvf '" + archive.string() + "'");
  EXPECT_NE(listing.output.find("rwxr-xr-x 0/0"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("zelto-chat/zelto-chat-engine\n"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("zelto-chat/zelto-chat\n"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("zelto-chat/qtwebengine_dictionaries/en-US.bdic\n"), std::string::npos)
      << listing.output;
}

}  // namespace
