// Installing a verified update package: a gzip-compressed tar archive of the app's install folder,
// in one of two shapes. On Linux the folder "zelto-chat/" holds the program "zelto-chat" and the file
// "VERSION" at its top; on macOS the app bundle "Zelto Chat.app/" holds the program in
// "Contents/MacOS/", its resources in "Contents/Resources/" and its version in "Contents/Info.plist"
// (CFBundleShortVersionString). The same code installs both: the archive is unpacked into a staging
// folder beside the installed app, checked, and swapped in with one atomic exchange (two renames
// where the file system has none); the old version stays beside it until the new one has started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updates/semanticVersion.h"

namespace zelto {

struct InstallLayout {
  std::filesystem::path installDir;  // the install folder: the Linux folder or the app bundle
  std::string topFolder = "zelto-chat";
  std::string executable = "zelto-chat";  // the program's path inside the install folder
};

// The layout of the install folder `program` runs from: the app bundle when it sits in
// "<name>.app/Contents/MacOS/", else the folder it sits in.
InstallLayout installLayoutFor(const std::filesystem::path& program);

// The file at the top of a Linux install folder that names its version, and the app bundle's
// property list whose CFBundleShortVersionString does. Either marks a folder as one the updater may
// replace.
inline constexpr char kVersionFileName[] = "VERSION";
inline constexpr char kBundleInfoFile[] = "Contents/Info.plist";

// The version an install folder of either shape holds, or nullopt when it is not an install folder.
std::optional<SemanticVersion> installedVersion(const std::filesystem::path& dir);
// The installed version; UpdateError when the program does not run from an install folder.
SemanticVersion requireInstallFolder(const InstallLayout& layout);

// Unpacks `archive` into the existing folder `staging`. Every entry must lie inside `topFolder`;
// absolute paths, "..", hard links, device and other special files, and symbolic links that point
// outside the folder are refused with UpdateError, and nothing is written outside `staging`.
void extractPackage(std::span<const std::uint8_t> archive, const std::filesystem::path& staging,
                    std::string_view topFolder);

// Replaces `layout.installDir` with the package's folder. The package must hold exactly the
// `announced` version, newer than both the running and the installed one. Throws UpdateError; on
// any failure the installed folder is left as it was. Answers the new program's path.
std::filesystem::path installPackage(std::span<const std::uint8_t> archive, const InstallLayout& layout,
                                     const SemanticVersion& announced, const SemanticVersion& running);

// Whether `program` is built for the machine and system this program runs on (ELF class, byte order
// and machine on Linux; a Mach-O of this processor, or a universal program holding one, on macOS).
bool runsOnThisMachine(const std::filesystem::path& program);

// Run at start, before anything else looks at the install folder: an install stopped by a crash
// between the two renames of the fallback swap (no atomic exchange on the file system) left the
// installed version in a staging folder beside `installDir`; it is put back. When the new version had
// already taken its place, the old one is left as the previous version for removeUpdateLeftovers.
void recoverInterruptedInstall(const std::filesystem::path& installDir);

// Removes what earlier installs left beside `installDir`: the previous version and unfinished
// staging folders.
void removeUpdateLeftovers(const std::filesystem::path& installDir);

}  // namespace zelto
