// `make package` (tools/package.sh) with stand-in programs: what the install folder and the archive
// hold, and the refusal of a program that trusts a development update key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updates/updateInstaller.h"

namespace {

namespace fs = std::filesystem;

// `status` is the wait status from pclose, or -1 if the shell could not be started, so only its
// comparison with zero is meaningful. `output` holds what the command printed.
struct Outcome {
  int status;
  std::string output;
};

Outcome shell(const std::string& command) {
  Outcome run{-1, {}};
  // The redirection is added at the end of the text, so in a pipeline it covers only the last
  // program.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  // Reads to the end of the output before pclose, which closes the pipe and could cut off a
  // program that is still writing.
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.output.append(buffer.data(), got);
  run.status = ::pclose(pipe);
  return run;
}

// Each test gets a small build tree in its own temporary folder: programs and a dictionary in
// build/bin, a development key in build/release-keys. The script's results go to root/out, which
// SetUp does not create, so its existence shows that the script has written something.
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
    // Puts the whole key file into one Base64 line, the form in which a build holds its key. tr
    // removes the line breaks that base64 may insert into long output.
    devKey = shell("base64 < '" + (root / "build/release-keys/dev.pub").string() + "' | tr -d '\\n'").output;
    writeProgram("zelto-chat-engine", "helper");
    fs::create_directories(root / "build/bin/qtwebengine_dictionaries");
    std::ofstream(root / "build/bin/qtwebengine_dictionaries/en-US.bdic") << "BDic";
  }
  void TearDown() override { fs::remove_all(root); }

  // A stand-in program that tells its version and holds `key` among its bytes, as a build holds the
  // key it trusts.
  void writeProgram(const std::string& name, const std::string& key) {
    const fs::path path = root / "build/bin" / name;
    // The key stands behind "#", so it is among the file's bytes while running the file prints
    // just the version.
    std::ofstream(path) << "#!/bin/sh\necho 'Zelto Chat 0.6.0'\n# " << key << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  Outcome package(const std::string& flags) {
    // ZELTO_SOURCE_DIR has to be a string literal, since it is joined with its neighbours at
    // compile time. The paths are quoted for the shell, but `flags` is not, so "--shape app"
    // arrives as two arguments and "" as none.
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
  // Two sources are covered: the key file lying in the build tree, and a fixed key that is in no
  // file there.
  for (const auto& key : {devKey, placeholderKey}) {
    SCOPED_TRACE(key);
    writeProgram("zelto-chat", key);
    const Outcome refused = package("");
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("--allow-dev-key"), std::string::npos) << refused.output;
    // The refusal has to come before the output folder is made, so that no partial result is left
    // behind.
    EXPECT_FALSE(fs::exists(root / "out"));
    const Outcome allowed = package("--allow-dev-key");
    EXPECT_EQ(allowed.status, 0) << allowed.output;
    EXPECT_TRUE(fs::exists(root / "out/zelto-chat/zelto-chat"));
    // Without this the next key's check that nothing was written would find this round's folder.
    fs::remove_all(root / "out");
  }
}

TEST_F(PackageScript, CarriesTheEngineHelperBesideTheProgram) {
  writeProgram("zelto-chat", "RWReleaseKeyOfSomeone");
  const Outcome made = package("");
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* name : {"zelto-chat", "zelto-chat-engine", "VERSION"})
    EXPECT_TRUE(fs::exists(root / "out/zelto-chat" / name)) << name;
  fs::path archive;
  // The archive is found by its ending, because its full name depends on the version and the
  // platform.
  for (const auto& entry : fs::directory_iterator(root / "out"))
    if (entry.path().string().ends_with(".tar.gz")) archive = entry.path();
  ASSERT_FALSE(archive.empty());
  const Outcome listing = shell("tar -tzvf '" + archive.string() + "'");
  EXPECT_NE(listing.output.find("rwxr-xr-x 0/0"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("zelto-chat/zelto-chat-engine\n"), std::string::npos) << listing.output;
  // The newline in the pattern marks the end of the name; without it the line for
  // zelto-chat-engine would match as well.
  EXPECT_NE(listing.output.find("zelto-chat/zelto-chat\n"), std::string::npos) << listing.output;
}

// Each shape the script makes is one the installer reads: its version, its program where the
// installer looks for it, the spelling dictionaries where the engine looks for them, and the archive
// holding the whole folder.
TEST_F(PackageScript, MakesTheLinuxFolderAndTheMacAppBundle) {
  writeProgram("zelto-chat", "RWReleaseKeyOfSomeone");
  const struct {
    const char* flags;
    const char* top;
    std::vector<std::string> files;  // the first is the program
    // Only the start of the file name, as the rest varies with the machine that builds it.
    const char* archive;
  } shapes[] = {
      {"--shape folder",
       "zelto-chat",
       {"zelto-chat/zelto-chat", "zelto-chat/zelto-chat-engine", "zelto-chat/VERSION",
        "zelto-chat/qtwebengine_dictionaries/en-US.bdic"},
       "zelto-chat-0.6.0-linux-"},
      {"--shape app",
       "Zelto Chat.app",
       {"Zelto Chat.app/Contents/MacOS/zelto-chat", "Zelto Chat.app/Contents/MacOS/zelto-chat-engine",
        "Zelto Chat.app/Contents/Info.plist", "Zelto Chat.app/Contents/Resources/AppIcon.png",
        "Zelto Chat.app/Contents/Resources/qtwebengine_dictionaries/en-US.bdic"},
       "zelto-chat-0.6.0-darwin-"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.flags);
    const Outcome made = package(shape.flags);
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path out = root / "out";
    const auto version = zelto::installedVersion(out / shape.top);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->toString(), "0.6.0");
    // Goes the other way: from the program's path back to the folder to replace. For the app
    // bundle that means climbing from Contents/MacOS/zelto-chat to "Zelto Chat.app".
    const auto layout = zelto::installLayoutFor(out / shape.files.front());
    EXPECT_EQ(layout.installDir, out / shape.top);
    EXPECT_EQ(layout.topFolder, shape.top);

    fs::path archive;
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().filename().string().starts_with(shape.archive)) archive = entry.path();
    ASSERT_FALSE(archive.empty()) << made.output;
    const Outcome listing = shell("tar -tzf '" + archive.string() + "'");
    for (const auto& file : shape.files) {
      EXPECT_TRUE(fs::exists(out / file)) << file;
      EXPECT_NE(listing.output.find(file + "\n"), std::string::npos) << listing.output;
    }
    EXPECT_TRUE((fs::status(out / shape.files.front()).permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    // Clears the first shape's results, so the second shape's checks cannot be met by them.
    fs::remove_all(out);
  }
}

}  // namespace
