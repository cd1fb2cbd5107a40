/*
 * Runs the update installer against real folders below a fresh temporary root and checks both what
 * it puts there and what it refuses to touch. The packages are gzip tar archives that TarBuilder
 * writes into memory; their bytes go to extractPackage or installPackage, and the test then
 * compares the thrown text and the folder tree with a snapshot taken beforehand. The program
 * inside a package is normally just the head of this test's own binary, enough to pass the check
 * for the right machine but not something to run. A successful install keeps the old version
 * beside the new one, so tests that expect a tidy tree call removeUpdateLeftovers first. Several
 * tests loop over cases inside one root, so each pass has to use its own subfolder or put the
 * starting state back.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "updates/updateInstaller.h"
#include "updates/updateManifest.h"

namespace {

namespace fs = std::filesystem;
using zelto::SemanticVersion;

// The head of a program built for this machine (this test's own), or for another one.
std::string programFor(bool thisMachine) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  // 64 bytes hold a whole 64-bit ELF header. The machine field is the two bytes at offsets 18 and
  // 19, low byte first on a little-endian machine.
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (!thisMachine) {
    // e_machine: x86-64 (62) becomes AArch64 (183) and anything else x86-64.
    const bool x86 = static_cast<unsigned char>(head[18]) == 62;
    // 183 does not fit a signed char, which is why the comparison above goes through unsigned
    // char. Only the machine field changes, so the result is still a well-formed header and a
    // refusal can come from nothing but the machine.
    head[18] = static_cast<char>(x86 ? 183 : 62);
    // The high byte is cleared too, so the field reads exactly 183 or 62 whatever this machine's
    // own number was.
    head[19] = 0;
  }
  return head;
}

// Builds a gzip-compressed tar archive in memory, entry by entry.
class TarBuilder {
 public:
  // The filter and format have to be chosen before the archive is opened. Opening hands libarchive
  // the address of bytes_, which append gets back on each call, so a builder must stay where it
  // was made: a copy would share the handle and still write into the first builder's bytes.
  TarBuilder() {
    archive_ = archive_write_new();
    archive_write_add_filter_gzip(archive_);
    archive_write_set_format_pax_restricted(archive_);
    archive_write_open(archive_, &bytes_, nullptr, &TarBuilder::append, nullptr);
  }
  // Freeing an archive that was not finished closes it first, which can still call append. That
  // works because bytes_ is destroyed after this body has run.
  ~TarBuilder() { archive_write_free(archive_); }

  // The mode goes into the header as given, set-id bits included, so a test can ask for 04755 and
  // see what the extraction makes of it.
  TarBuilder& file(const std::string& path, const std::string& content, int mode = 0644) {
    return add(path, AE_IFREG, mode, content);
  }
  TarBuilder& dir(const std::string& path) { return add(path, AE_IFDIR, 0755); }
  // The target is stored as plain text and is not checked here, so it may point anywhere or at
  // nothing. The lambda may capture by reference because add calls it before returning.
  TarBuilder& symlink(const std::string& path, const std::string& target) {
    return add(path, AE_IFLNK, 0777, {},
               [&](archive_entry* e) { archive_entry_set_symlink(e, target.c_str()); });
  }
  // In a tar archive a hard link is a regular entry that names another path and carries no data,
  // hence the file type together with an empty content.
  TarBuilder& hardlink(const std::string& path, const std::string& target) {
    return add(path, AE_IFREG, 0644, {},
               [&](archive_entry* e) { archive_entry_set_hardlink(e, target.c_str()); });
  }
  TarBuilder& special(const std::string& path, unsigned type) {
    return add(path, type, 0644, {}, [](archive_entry* e) { archive_entry_set_rdev(e, makedev(1, 3)); });
  }
  // A release of the app: the program and its VERSION file.
  TarBuilder& release(const std::string& version) {
    // The program is only the 64-byte head from programFor, and VERSION ends in a newline as an
    // installed one does, so a reader has to strip it: "0.6.0\n" must come out as 0.6.0.
    return dir("zelto-chat")
        .file("zelto-chat/zelto-chat", programFor(true), 0755)
        .file("zelto-chat/VERSION", version + "\n");
  }

  // Call it once, after the last entry. Closing writes the end of the tar and the gzip trailer
  // through append, so bytes_ is incomplete before that. A builder without entries still yields a
  // valid, empty archive.
  std::vector<std::uint8_t> finish() {
    archive_write_close(archive_);
    return bytes_;
  }

 private:
  // libarchive's write callback, with the byte vector as its client data. Returning the full size
  // reports the whole block as taken; a smaller count would mean the rest is still to be written.
  static la_ssize_t append(archive*, void* out, const void* data, size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                  static_cast<const std::uint8_t*>(data) + size);
    return static_cast<la_ssize_t>(size);
  }

  // The default type for Extra is needed because a template parameter cannot be deduced from a
  // default argument. The empty lambda captures nothing, so it converts to that function pointer.
  template <class Extra = void (*)(archive_entry*)>
  TarBuilder& add(
      const std::string& path, unsigned type, int mode, const std::string& content = {},
      Extra extra = [](archive_entry*) {}) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, static_cast<mode_t>(mode));
    // Tar stores the length in the header, ahead of the data, so it must be set before the header
    // is written; data beyond it would be cut off.
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    // Runs after the common fields and before the header is written, the last moment at which a
    // link target or device number can still reach the archive.
    extra(entry);
    archive_write_header(archive_, entry);
    if (!content.empty()) archive_write_data(archive_, content.data(), content.size());
    archive_entry_free(entry);
    return *this;
  }

  archive* archive_;
  std::vector<std::uint8_t> bytes_;
};

// A file that is missing or cannot be opened reads as an empty string, so a comparison with real
// content fails instead of throwing.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  // The walk does not enter linked folders, but fs::relative resolves links before comparing. A
  // link is therefore listed under the path it leads to: zelto-chat/current pointing at lib/data
  // adds zelto-chat/lib/data, and one leading out of root would show up as a path starting with
  // "..". Only names are collected, so a change of content needs a check of its own.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    paths.insert(fs::relative(entry.path(), root).string());
  return paths;
}

// Gives each test a folder of its own with a random name, so that runs side by side do not meet.
class UpdateInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelto-install-XXXXXX").string();
    // mkdtemp writes the random letters over the X's in place, so it needs the string's own
    // writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Links in the temporary path are resolved here, so paths the installer hands back can be
    // compared with ones built from root.
    root = fs::canonical(pattern);
  }
  void TearDown() override {
    // A folder without owner rights would stop remove_all. The loop body runs before the iterator
    // opens the folder it has just reached, so the rights are there in time for the descent.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::error_code ec;
      // is_directory follows links, so links are ruled out separately; otherwise the change of
      // permissions would land on the link's target, which may lie outside root.
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(root);
  }

  // An installed app: <root>/apps/zelto-chat with its program and VERSION.
  fs::path install(const std::string& version) {
    // Writing over an earlier install is fine: both files are truncated and rewritten, which lets
    // a loop call this on each pass.
    const fs::path dir = root / "apps" / "zelto-chat";
    fs::create_directories(dir);
    std::ofstream(dir / "zelto-chat") << "old program " << version;
    fs::permissions(dir / "zelto-chat", fs::perms::owner_all);
    std::ofstream(dir / "VERSION") << version << "\n";
    return dir;
  }

  fs::path root;
};

// Each package is unpacked into <case>/nested. Afterwards whatever is new below root has to lie
// under that folder, and the two spots the escaping entries aim at, <case>/escaped and a file in
// the temporary folder, must not exist.
TEST_F(UpdateInstaller, RefusesEveryEntryThatCouldReachOutsideStaging) {
  const struct {
    const char* name;
    std::function<void(TarBuilder&)> entries;
  } cases[] = {
      {"path escape", [](TarBuilder& t) { t.dir("zelto-chat").file("zelto-chat/../../escaped", "x"); }},
      {"parent at the start", [](TarBuilder& t) { t.file("../escaped", "x"); }},
      {"absolute path",
       [](TarBuilder& t) { t.file((fs::temp_directory_path() / "zelto-escaped").string(), "x"); }},
      {"outside the top folder", [](TarBuilder& t) { t.file("other/escaped", "x"); }},
      {"symlink escape",
       [](TarBuilder& t) {
         // The link sits in nested/zelto-chat, so "../.." leads to the case's own folder. Writing
         // through it would create <case>/escaped, which is looked for below.
         t.dir("zelto-chat").symlink("zelto-chat/out", "../..").file("zelto-chat/out/escaped", "x");
       }},
      {"absolute symlink", [](TarBuilder& t) { t.dir("zelto-chat").symlink("zelto-chat/etc", "/etc"); }},
      // Each link's text stays inside, but read through the first, the second names the staging folder.
      {"link upwards through a link to its own folder",
       [](TarBuilder& t) {
         t.dir("zelto-chat").symlink("zelto-chat/d", ".").symlink("zelto-chat/x", "d/..");
       }},
      {"link upwards through two links",
       [](TarBuilder& t) {
         // d is zelto-chat itself, so d/d and with it e are zelto-chat as well. e/../VERSION then
         // names a VERSION beside the top folder, although as text it seems to stay inside.
         t.dir("zelto-chat")
             .symlink("zelto-chat/d", ".")
             .symlink("zelto-chat/e", "d/d")
             .symlink("zelto-chat/x", "e/../VERSION");
       }},
      {"link upwards that comes back in",
       [](TarBuilder& t) {
         // lib is a real folder, so this link would end at zelto-chat/VERSION, inside the package.
         // It has to be refused all the same.
         t.dir("zelto-chat").dir("zelto-chat/lib").symlink("zelto-chat/x", "lib/../VERSION");
       }},
      {"link to the parent", [](TarBuilder& t) { t.dir("zelto-chat").symlink("zelto-chat/up", ".."); }},
      {"hard link",
       [](TarBuilder& t) { t.release("0.6.0").hardlink("zelto-chat/again", "zelto-chat/VERSION"); }},
      {"hard link outside",
       [](TarBuilder& t) { t.dir("zelto-chat").hardlink("zelto-chat/passwd", "/etc/passwd"); }},
      {"character device", [](TarBuilder& t) { t.dir("zelto-chat").special("zelto-chat/null", AE_IFCHR); }},
      {"block device", [](TarBuilder& t) { t.dir("zelto-chat").special("zelto-chat/disk", AE_IFBLK); }},
      {"fifo", [](TarBuilder& t) { t.dir("zelto-chat").special("zelto-chat/pipe", AE_IFIFO); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path staging = root / c.name;
    fs::create_directories(staging / "nested");  // so that "../.." from the top folder stays inside root
    const fs::path work = staging / "nested";
    TarBuilder builder;
    c.entries(builder);
    // Taken once the staging folders exist, so that they do not count as something the package
    // created.
    const auto before = tree(root);
    try {
      zelto::extractPackage(builder.finish(), work, "zelto-chat");
      ADD_FAILURE() << "extracted";
    } catch (const zelto::UpdateError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("the update package was refused: ")) << e.what();
    }
    for (const auto& path : tree(root)) {
      if (!before.contains(path)) {
        // Entries that came before the refused one may stay behind, as long as they are under the
        // folder the caller gave.
        EXPECT_TRUE(path.starts_with(fs::relative(work, root).string())) << path;
      }
    }
    EXPECT_FALSE(fs::exists(staging / "escaped"));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "zelto-escaped"));
  }
}

// The counterpart to the refusals: a relative link to a file below the top folder is accepted and
// keeps its text as written.
TEST_F(UpdateInstaller, UnpacksAnOrdinaryRelease) {
  TarBuilder builder;
  builder.release("0.6.0")
      .dir("zelto-chat/lib")
      .file("zelto-chat/lib/data", "d", 04755)
      .symlink("zelto-chat/current", "lib/data");
  zelto::extractPackage(builder.finish(), root, "zelto-chat");
  EXPECT_EQ(read(root / "zelto-chat/VERSION"), "0.6.0\n");
  EXPECT_EQ(fs::read_symlink(root / "zelto-chat/current"), "lib/data");
  // No set-id bits survive.
  EXPECT_EQ(fs::status(root / "zelto-chat/lib/data").permissions(), static_cast<fs::perms>(0755));
}

TEST_F(UpdateInstaller, SwapsTheNewFolderInAndKeepsTheOldUntilLeftoversGo) {
  const fs::path dir = install("0.5.0");
  TarBuilder builder;
  // The announced version comes first and the running one second. Both have the same type, so the
  // compiler would not notice them swapped.
  const auto program =
      zelto::installPackage(builder.release("0.6.0").finish(), {dir}, *SemanticVersion::parse("0.6.0"),
                            *SemanticVersion::parse("0.5.0"));
  EXPECT_EQ(program, dir / "zelto-chat");
  EXPECT_EQ(read(dir / "VERSION"), "0.6.0\n");
  EXPECT_EQ(zelto::installedVersion(dir)->toString(), "0.6.0");
  // The old version waits beside it, until the new one has started.
  std::vector<fs::path> aside;
  // The suffix of the set-aside folder is random, so it is found by leaving out the install
  // folder. Exactly one other entry also means that no separate staging folder stayed behind.
  for (const auto& entry : fs::directory_iterator(dir.parent_path())) {
    if (entry.path() != dir) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with(".zelto-chat.previous-")) << aside[0];
  // The first zelto-chat is the old install folder, now inside the set-aside one; the second is
  // its program.
  EXPECT_EQ(read(aside[0] / "zelto-chat/zelto-chat"), "old program 0.5.0");
  zelto::removeUpdateLeftovers(dir);
  EXPECT_EQ(tree(dir.parent_path()),
            (std::set<std::string>{"zelto-chat", "zelto-chat/VERSION", "zelto-chat/zelto-chat"}));
}

TEST_F(UpdateInstaller, LeavesTheInstalledAppAloneWhenItRefuses) {
  // The package has to be newer than the running version and also match the announced one. The
  // texts pin the order of the checks too: the case without VERSION has the program "p", which is
  // not built for this machine either, yet the complaint must be about the version.
  const struct {
    const char* name;
    std::function<void(TarBuilder&)> entries;
    const char* announced;
    const char* running;
    const char* error;
  } cases[] = {
      {"older than running", [](TarBuilder& t) { t.release("0.4.0"); }, "0.4.0", "0.5.0", "is not newer"},
      {"same as running", [](TarBuilder& t) { t.release("0.5.0"); }, "0.5.0", "0.5.0", "is not newer"},
      {"announced newer, holds older", [](TarBuilder& t) { t.release("0.4.0"); }, "0.6.0", "0.5.0",
       "holds version 0.4.0, not the announced 0.6.0"},
      {"no program", [](TarBuilder& t) { t.dir("zelto-chat").file("zelto-chat/VERSION", "0.6.0"); }, "0.6.0",
       "0.5.0", "holds no program zelto-chat/zelto-chat"},
      {"program is a link",
       [](TarBuilder& t) {
         // The link leads to a regular file that exists, so a check that followed it would find
         // something. The program entry itself has to be a file.
         t.dir("zelto-chat").file("zelto-chat/VERSION", "0.6.0").symlink("zelto-chat/zelto-chat", "VERSION");
       },
       "0.6.0", "0.5.0", "holds no program"},
      {"no version", [](TarBuilder& t) { t.dir("zelto-chat").file("zelto-chat/zelto-chat", "p", 0755); },
       "0.6.0", "0.5.0", "names no version"},
      {"program for another machine",
       [](TarBuilder& t) {
         t.dir("zelto-chat")
             .file("zelto-chat/zelto-chat", programFor(false), 0755)
             .file("zelto-chat/VERSION", "0.6.0");
       },
       "0.6.0", "0.5.0", "is not built for this machine"},
      {"program that is a script",
       [](TarBuilder& t) {
         // The entry is executable and a shell could run it, but it has no program header, so the
         // machine check turns it down.
         t.dir("zelto-chat")
             .file("zelto-chat/zelto-chat", "#!/bin/sh\necho 0.6.0\n", 0755)
             .file("zelto-chat/VERSION", "0.6.0");
       },
       "0.6.0", "0.5.0", "is not built for this machine"},
      {"not an archive", [](TarBuilder&) {}, "0.6.0", "0.5.0", "the update package"},
      {"damaged archive", [](TarBuilder& t) { t.release("0.6.0").special("zelto-chat/dev", AE_IFCHR); },
       "0.6.0", "0.5.0", "the update package was refused: special file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = install("0.5.0");
    // The snapshot covers the whole root, so a staging folder left beside the app after a refusal
    // fails the comparison below, not just a change in the app itself.
    const auto before = tree(root);
    TarBuilder builder;
    c.entries(builder);
    auto bytes = builder.finish();
    // An empty builder would still give a readable archive, so these bytes are put in by hand. The
    // case is recognised by its name, and renaming it there means renaming it here.
    if (std::string(c.name) == "not an archive") bytes = {'n', 'o', 'p', 'e'};
    try {
      zelto::installPackage(bytes, {dir}, *SemanticVersion::parse(c.announced),
                            *SemanticVersion::parse(c.running));
      ADD_FAILURE() << "installed";
    } catch (const zelto::UpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(tree(root), before);
    // The tree holds names only; reading VERSION shows that the files were not replaced under the
    // same names.
    EXPECT_EQ(read(dir / "VERSION"), "0.5.0\n");
  }
}

TEST_F(UpdateInstaller, PutsBackAnInstallACrashCutShort) {
  const fs::path apps = root / "apps";
  const fs::path dir = apps / "zelto-chat";
  auto installAt = [](const fs::path& at, const std::string& version) {
    fs::create_directories(at);
    std::ofstream(at / "VERSION") << version << "\n";
    std::ofstream(at / "zelto-chat") << "program " << version;
  };

  // Stopped between the fallback's two renames: no install folder, the old version set aside.
  installAt(apps / ".zelto-chat.update-AAAAAA" / "installed", "0.5.0");
  installAt(apps / ".zelto-chat.update-AAAAAA" / "zelto-chat", "0.6.0");
  // The folder named installed inside the staging folder is the old version, and it is the one
  // moved back, even though a newer unpacked 0.6.0 lies right beside it. That one stays until the
  // leftovers are removed.
  zelto::recoverInterruptedInstall(dir);
  EXPECT_EQ(zelto::installedVersion(dir)->toString(), "0.5.0");
  EXPECT_EQ(read(dir / "zelto-chat"), "program 0.5.0");
  zelto::removeUpdateLeftovers(dir);
  EXPECT_EQ(tree(apps), (std::set<std::string>{"zelto-chat", "zelto-chat/VERSION", "zelto-chat/zelto-chat"}));

  // Stopped after the new version took its place: it stays, the old one becomes the previous one.
  fs::remove_all(dir);
  installAt(dir, "0.6.0");
  installAt(apps / ".zelto-chat.update-BBBBBB" / "installed", "0.5.0");
  zelto::recoverInterruptedInstall(dir);
  EXPECT_EQ(zelto::installedVersion(dir)->toString(), "0.6.0");
  // The staging folder is renamed as a whole and keeps its suffix, so update-BBBBBB turns into
  // previous-BBBBBB with installed still inside.
  EXPECT_EQ(read(apps / ".zelto-chat.previous-BBBBBB/installed/zelto-chat"), "program 0.5.0");

  // A staging folder with only an unpacked package is an install that never swapped: left to the
  // leftover removal, the installed version untouched.
  fs::remove_all(dir);
  installAt(apps / ".zelto-chat.update-CCCCCC" / "zelto-chat", "0.7.0");
  zelto::recoverInterruptedInstall(dir);
  // The install folder was deleted just above, so this would catch a recovery that promotes the
  // unpacked 0.7.0 although no old version was ever set aside.
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(UpdateInstaller, KnowsProgramsBuiltForThisMachine) {
  // The cut-off header keeps bytes 0 to 17 and ends right before the machine field at 18, so the
  // answer must be no instead of a read past the end.
  const struct {
    const char* name;
    std::string head;
    bool runs;
  } cases[] = {
      {"this machine's program", programFor(true), true},
      {"another machine's program", programFor(false), false},
      {"a script", "#!/bin/sh\nexit 0\n", false},
      {"empty", "", false},
      {"a cut-off header", programFor(true).substr(0, 18), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = root / "program";
    // The same file serves all cases, so it is truncated: a short head must not be followed by the
    // rest of a longer one. The stream is a temporary and closes at the end of the statement,
    // before the file is read.
    std::ofstream(program, std::ios::binary | std::ios::trunc) << c.head;
    EXPECT_EQ(zelto::runsOnThisMachine(program), c.runs);
  }
}

TEST_F(UpdateInstaller, NeverReplacesAFolderThatIsNotAnInstallFolder) {
  // A development build (no VERSION beside the program) is left alone.
  const fs::path loose = root / "build" / "bin";
  fs::create_directories(loose);
  std::ofstream(loose / "zelto-service") << "another program";
  const auto before = tree(root);
  // The package itself is a good, newer release, so the folder is the only thing left to object
  // to.
  TarBuilder builder;
  try {
    zelto::installPackage(builder.release("0.6.0").finish(), {loose}, *SemanticVersion::parse("0.6.0"),
                          *SemanticVersion::parse("0.5.0"));
    ADD_FAILURE() << "installed";
  } catch (const zelto::UpdateError& e) {
    EXPECT_NE(std::string(e.what()).find("not installed from a package"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tree(root), before);
}

// The app bundle's property list, naming `version` as the bundle's short version (or not at all).
std::string infoPlist(const std::string& version) {
  // The nested dictionary repeats the version key with 9.9.9 ahead of the real one, so a reader
  // that takes the first match gives the wrong version. With an empty version only the nested key
  // is left, and that must count as no version at all.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleExecutable</key>\n  <string>zelto-chat</string>\n"
         "  <key>Nested</key>\n  <dict><key>CFBundleShortVersionString</key><string>9.9.9</string></dict>\n" +
         (version.empty() ? std::string()
                          : "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n") +
         "  <key>NSHighResolutionCapable</key>\n  <true/>\n</dict>\n</plist>\n";
}

// Both shapes of an install folder, installed over by the same code: the Linux folder with VERSION
// at its top, and the macOS app bundle with its program in Contents/MacOS and its version in
// Contents/Info.plist.
TEST_F(UpdateInstaller, InstallsBothShapes) {
  const struct {
    const char* top;
    const char* program;  // inside the top folder
    const char* versionFile;
    std::function<std::string(const std::string&)> versionText;
  } shapes[] = {
      {"zelto-chat", "zelto-chat", "VERSION", [](const std::string& v) { return v + "\n"; }},
      {"Zelto Chat.app", "Contents/MacOS/zelto-chat", "Contents/Info.plist", infoPlist},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.top);
    const fs::path dir = root / "apps" / shape.top;
    fs::create_directories((dir / shape.program).parent_path());
    std::ofstream(dir / shape.program) << "old program";
    fs::permissions(dir / shape.program, fs::perms::owner_all);
    std::ofstream(dir / shape.versionFile) << shape.versionText("0.5.0");
    EXPECT_EQ(zelto::installedVersion(dir)->toString(), "0.5.0");

    // The layout is worked out from the program's path alone: for the bundle, three levels above
    // zelto-chat is the install folder, and Contents/MacOS/zelto-chat is what remains as the
    // executable.
    const zelto::InstallLayout layout = zelto::installLayoutFor(dir / shape.program);
    EXPECT_EQ(layout.installDir, dir);
    EXPECT_EQ(layout.topFolder, shape.top);
    EXPECT_EQ(layout.executable, shape.program);

    // Each shape's package, and the other shape's, which lacks the program where this one has it.
    const auto package = [&](const auto& packaged, const std::string& version) {
      TarBuilder builder;
      builder.dir(shape.top);
      const std::string top = std::string(shape.top) + "/";
      if (fs::path(packaged.program).has_parent_path()) {
        builder.dir(top + "Contents").dir(top + "Contents/MacOS").dir(top + "Contents/Resources");
      }
      builder.file(top + packaged.program, programFor(true), 0755)
          .file(top + packaged.versionFile, packaged.versionText(version));
      return builder.finish();
    };
    const auto& other = &shape == &shapes[0] ? shapes[1] : shapes[0];
    // Both refusals run against the same folder that the real install below then replaces, so they
    // must leave it in a state that can still be updated.
    for (const auto& [bytes, error] : {std::pair{package(other, "0.6.0"), "holds no program"},
                                       std::pair{package(shape, ""), "names no version"}}) {
      try {
        zelto::installPackage(bytes, layout, *SemanticVersion::parse("0.6.0"),
                              *SemanticVersion::parse("0.5.0"));
        ADD_FAILURE() << "installed";
      } catch (const zelto::UpdateError& e) {
        EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
      }
    }

    const auto program = zelto::installPackage(
        package(shape, "0.6.0"), layout, *SemanticVersion::parse("0.6.0"), *SemanticVersion::parse("0.5.0"));
    EXPECT_EQ(program, dir / shape.program);
    EXPECT_EQ(read(program), programFor(true));
    EXPECT_EQ(zelto::installedVersion(dir)->toString(), "0.6.0");
    zelto::removeUpdateLeftovers(dir);
    // Takes away the whole parent, so the next shape starts without anything from this one.
    fs::remove_all(root / "apps");
  }
}

}  // namespace
