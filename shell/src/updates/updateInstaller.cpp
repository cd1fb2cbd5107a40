#include "updates/updateInstaller.h"

#include <QFile>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/system.h"
#include "updates/updateManifest.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingTag = ".update-";
constexpr std::string_view kPreviousTag = ".previous-";
// Inside a staging folder: the installed version, moved aside while the new one takes its place.
constexpr char kAsideName[] = "installed";

// The first bytes of a program, enough to tell the machine it was built for.
std::string programHead(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

#if defined(__APPLE__)
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
#endif

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

[[noreturn]] void refuse(const std::string& why) {
  throw UpdateError("the update package was refused: " + why);
}

// The entry's path inside the archive, relative and normalised, or a refusal.
fs::path checkedEntryPath(const char* raw, std::string_view topFolder) {
  if (!raw || !*raw) refuse("an entry has no name");
  const std::string name(raw);
  if (name.front() == '/') refuse("absolute path " + name);
  fs::path path;
  for (const auto& part : fs::path(name)) {
    if (part == "..") refuse("path " + name + " leaves the folder");
    if (part.empty() || part == ".") continue;
    path /= part;
  }
  if (path.empty() || *path.begin() != topFolder)
    refuse(name + " is outside " + std::string(topFolder) + "/");
  return path;
}

// A symbolic link may point only at something inside the top folder, and never upwards: a ".." is
// read through whatever links came before it (`d -> .` then `x -> d/..`), which a check of the text
// cannot see.
void checkLinkTarget(const fs::path& entry, const char* target, std::string_view topFolder) {
  if (!target || !*target) refuse("link " + entry.string() + " has no target");
  if (target[0] == '/') refuse("link " + entry.string() + " points to the absolute path " + target);
  for (const auto& part : fs::path(target)) {
    if (part == "..") refuse("link " + entry.string() + " points upwards (" + target + ")");
  }
  const fs::path resolved = (entry.parent_path() / target).lexically_normal();
  if (resolved.empty() || *resolved.begin() != topFolder) {
    refuse("link " + entry.string() + " points outside the folder (" + target + ")");
  }
}

std::string archiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// A fresh folder next to `near`, named after it with `tag` and a random suffix.
fs::path makeSibling(const fs::path& near, std::string_view tag) {
  std::string pattern =
      (near.parent_path() / ("." + near.filename().string() + std::string(tag) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      throw UpdateError("app installation needs admin privileges");
    throw UpdateError("could not create a staging folder beside the app: " +
                      std::string(std::strerror(errno)));
  }
  return pattern;
}

std::optional<SemanticVersion> readVersionFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return SemanticVersion::parse(text);
}

// CFBundleShortVersionString of an XML property list: the string that follows that key in the
// top-level dictionary.
std::optional<SemanticVersion> readBundleVersion(const fs::path& plist) {
  constexpr qint64 kMaxPlistBytes = 1 << 20;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(plist, ec))) return std::nullopt;
  QFile file(QString::fromStdString(plist.string()));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlistBytes) return std::nullopt;
  QXmlStreamReader xml(&file);
  // <plist> is at depth 1, its dictionary at 2, the dictionary's keys and values at 3.
  int depth = 0;
  bool versionNext = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      --depth;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    if (depth == 2 && xml.name() != QLatin1String("dict")) return std::nullopt;
    if (depth != 3) continue;
    if (versionNext) {
      if (xml.name() != QLatin1String("string")) return std::nullopt;
      return SemanticVersion::parse(xml.readElementText().trimmed().toStdString());
    }
    const bool isKey = xml.name() == QLatin1String("key");
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    --depth;  // the text was read up to the element's end
    versionNext = isKey && text == QLatin1String("CFBundleShortVersionString");
  }
  return std::nullopt;
}

// Swaps the new folder in for the installed one; afterwards `fresh` holds the old version.
void swapInto(const fs::path& fresh, const fs::path& installDir, const fs::path& staging) {
  switch (sys::exchangePaths(fresh.c_str(), installDir.c_str())) {
    case sys::Exchange::Done:
      return;
    case sys::Exchange::Failed:
      throw UpdateError("Failed to move the new app into place: " + std::string(std::strerror(errno)));
    case sys::Exchange::Unsupported:
      break;
  }
  // No atomic exchange on this file system: two renames, undone when the second fails. A crash
  // between them leaves the old version in `aside` and no install folder; recoverInterruptedInstall
  // puts it back.
  const fs::path aside = staging / kAsideName;
  std::error_code ec;
  fs::rename(installDir, aside, ec);
  if (ec) throw UpdateError("Failed to move the new app into place: " + ec.message());
  fs::rename(fresh, installDir, ec);
  if (ec) {
    std::error_code back;
    fs::rename(aside, installDir, back);
    throw UpdateError("Failed to move the new app into place: " + ec.message());
  }
  fs::rename(aside, fresh, ec);
}

}  // namespace

bool runsOnThisMachine(const fs::path& program) {
  const std::string head = programHead(program);
#if defined(__APPLE__)
#if defined(__aarch64__)
  constexpr std::uint32_t kCpuType = 0x0100000C;  // CPU_TYPE_ARM64
#else
  constexpr std::uint32_t kCpuType = 0x01000007;  // CPU_TYPE_X86_64
#endif
  if (littleEndian32(head, 0) == 0xFEEDFACF) return littleEndian32(head, 4) == kCpuType;  // thin, 64-bit
  const std::uint32_t magic = bigEndian32(head, 0);
  if (magic != 0xCAFEBABE && magic != 0xCAFEBABF) return false;  // universal: one of its slices
  const std::size_t entrySize = magic == 0xCAFEBABE ? 20 : 32;
  const std::uint32_t count = bigEndian32(head, 4);
  for (std::uint32_t i = 0; i < count && i < 64; ++i) {
    if (bigEndian32(head, 8 + i * entrySize) == kCpuType) return true;
  }
  return false;
#else
  // An ELF program for the same word size, byte order and machine as the one running.
  const std::string self = programHead("/proc/self/exe");
  constexpr std::size_t kClass = 4, kData = 5, kMachine = 18;
  if (head.size() < kMachine + 2 || self.size() < kMachine + 2 ||
      head.compare(0, 4,
                   "\x7f"
                   "ELF") != 0) {
    return false;
  }
  return head[kClass] == self[kClass] && head[kData] == self[kData] &&
         head.compare(kMachine, 2, self, kMachine, 2) == 0;
#endif
}

void recoverInterruptedInstall(const fs::path& installDir) {
  const std::string prefix = "." + installDir.filename().string() + std::string(kStagingTag);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(installDir.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path aside = entry.path() / kAsideName;
    if (!name.starts_with(prefix) || !installedVersion(aside)) continue;
    if (installedVersion(installDir)) {
      // The new version got in before the crash: the old one is what an install leaves behind.
      std::error_code ignored;
      fs::rename(entry.path(),
                 installDir.parent_path() / ("." + installDir.filename().string() +
                                             std::string(kPreviousTag) + name.substr(prefix.size())),
                 ignored);
      continue;
    }
    // Stopped between the two renames: the installed version goes back where it was.
    std::error_code moved;
    fs::rename(aside, installDir, moved);
    if (!moved) return;
  }
}

SemanticVersion requireInstallFolder(const InstallLayout& layout) {
  const auto version = installedVersion(layout.installDir);
  if (!version) {
    throw UpdateError("this copy of the app was not installed from a package (no " +
                      std::string(kVersionFileName) + " beside " + layout.executable + " nor " +
                      kBundleInfoFile + " naming its version), so it is not updated in place");
  }
  return *version;
}

std::optional<SemanticVersion> installedVersion(const fs::path& dir) {
  if (auto version = readVersionFile(dir / kVersionFileName)) return version;
  return readBundleVersion(dir / kBundleInfoFile);
}

InstallLayout installLayoutFor(const fs::path& program) {
  const fs::path programDir = program.parent_path();
  const fs::path contents = programDir.parent_path();
  const fs::path bundle = contents.parent_path();
  InstallLayout layout;
  if (programDir.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
    layout.installDir = bundle;
    layout.executable = "Contents/MacOS/" + program.filename().string();
  } else {
    layout.installDir = programDir;
    layout.executable = program.filename().string();
  }
  layout.topFolder = layout.installDir.filename().string();
  return layout;
}

void extractPackage(std::span<const std::uint8_t> bytes, const fs::path& staging,
                    std::string_view topFolder) {
  std::unique_ptr<archive, ArchiveCloser> in(archive_read_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    throw UpdateError("the update package is not a gzip-compressed tar archive: " + archiveError(in.get()));
  }
  std::unique_ptr<archive, DiskCloser> out(archive_write_disk_new());
  // Entries are rooted under `staging` here, so libarchive sees absolute paths: its check for them
  // is replaced by checkedEntryPath. The others still guard against ".." and writing through links.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) throw UpdateError("the update package is damaged: " + archiveError(in.get()));

    const fs::path path = checkedEntryPath(archive_entry_pathname(entry), topFolder);
    if (archive_entry_hardlink(entry)) refuse("hard link " + path.string());
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      checkLinkTarget(path, archive_entry_symlink(entry), topFolder);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      refuse("special file " + path.string());
    }
    // Plain permissions only: no set-id bits, nothing writable by others.
    const bool executable = type == AE_IFDIR || (archive_entry_perm(entry) & 0111) != 0;
    archive_entry_set_perm(entry, executable ? 0755 : 0644);
    archive_entry_set_pathname(entry, (staging / path).c_str());

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      throw UpdateError("could not unpack " + path.string() + ": " + archiveError(out.get()));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = archive_read_data_block(in.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) throw UpdateError("the update package is damaged: " + archiveError(in.get()));
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
        throw UpdateError("could not unpack " + path.string() + ": " + archiveError(out.get()));
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      throw UpdateError("could not unpack " + path.string() + ": " + archiveError(out.get()));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    throw UpdateError("could not unpack the update: " + archiveError(out.get()));
  }
}

fs::path installPackage(std::span<const std::uint8_t> archive, const InstallLayout& layout,
                        const SemanticVersion& announced, const SemanticVersion& running) {
  std::error_code ec;
  // Canonical, because libarchive refuses to write through any symbolic link on the way.
  const fs::path installDir = fs::canonical(layout.installDir, ec);
  if (ec) throw UpdateError("the installed app's folder cannot be found: " + ec.message());
  const SemanticVersion installed = requireInstallFolder({installDir, layout.topFolder, layout.executable});
  if (::access(installDir.parent_path().c_str(), W_OK) != 0) {
    throw UpdateError("app installation needs admin privileges");
  }

  const fs::path staging = makeSibling(installDir, kStagingTag);
  try {
    extractPackage(archive, staging, layout.topFolder);
    const fs::path fresh = staging / layout.topFolder;
    if (!fs::is_directory(fs::symlink_status(fresh, ec)))
      refuse("it holds no " + layout.topFolder + "/ folder");
    const auto program = fs::symlink_status(fresh / layout.executable, ec);
    if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
      refuse("it holds no program " + layout.topFolder + "/" + layout.executable);
    }
    const auto packaged = installedVersion(fresh);
    if (!packaged) refuse("it names no version in " + layout.topFolder + "/");
    if (*packaged != announced) {
      refuse("it holds version " + packaged->toString() + ", not the announced " + announced.toString());
    }
    if (*packaged <= running || *packaged <= installed) {
      refuse("version " + packaged->toString() + " is not newer than the installed " +
             std::max(running, installed).toString());
    }
    // A package built for another machine would install and then never start.
    if (!runsOnThisMachine(fresh / layout.executable)) {
      refuse("its program " + layout.topFolder + "/" + layout.executable + " is not built for this machine");
    }
    swapInto(fresh, installDir, staging);
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }

  // The old version stays until the new one has started (see removeUpdateLeftovers).
  const std::string stagingName = staging.filename().string();
  const std::string suffix = stagingName.substr(stagingName.rfind('-') + 1);
  fs::rename(
      staging,
      installDir.parent_path() / ("." + installDir.filename().string() + std::string(kPreviousTag) + suffix),
      ec);
  // Let the system notice the new version.
  ::utimensat(AT_FDCWD, installDir.c_str(), nullptr, 0);
  return installDir / layout.executable;
}

void removeUpdateLeftovers(const fs::path& installDir) {
  const std::string prefix = "." + installDir.filename().string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(installDir.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    if (rest.starts_with(kStagingTag) || rest.starts_with(kPreviousTag)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace zelto
