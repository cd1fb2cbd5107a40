#!/usr/bin/env bash
# `make package`: the desktop app's install folder and the archive an update is made of.
#
#   tools/package.sh [--program PATH] [--out DIR] [--shape folder|app] [--folder-only] [--allow-dev-key]
#
# Two shapes, both installed by the same update code (shell/src/updates/updateInstaller.h):
#   folder (Linux, the default there): DIR/zelto-chat/ with the program "zelto-chat", the engine's
#     helper program "zelto-chat-engine" and the spelling dictionaries "qtwebengine_dictionaries/"
#     built beside it, and the file VERSION naming its version;
#   app (macOS, the default there): the app bundle DIR/Zelto Chat.app/ with the programs in
#     Contents/MacOS/, the icon and the spelling dictionaries in Contents/Resources/ and the version
#     in Contents/Info.plist (CFBundleShortVersionString).
# Unless --folder-only, DIR/zelto-chat-<version>-<os>-<arch>.tar.gz holds that folder. The archive is
# reproducible: sorted names, no owners, fixed times. Sign it with `zelto-release sign`.
#
# A program that trusts the build's development update key (release-keys/dev.pub beside its build
# folder, whose secret half lies unprotected in that folder) is refused unless --allow-dev-key is
# given: `make run` and the tests ask for it, a release never should.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/bin/zelto-chat
out=build/package
archive=1
allow_dev_key=0
case "$(uname -s)" in
  Darwin) shape=app ;;
  *) shape=folder ;;
esac
usage="usage: tools/package.sh [--program PATH] [--out DIR] [--shape folder|app] [--folder-only] [--allow-dev-key]"
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --shape) shape=$2; shift 2 ;;
    --folder-only) archive=0; shift ;;
    --allow-dev-key) allow_dev_key=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$shape" in
  folder | app) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

[ -x "$program" ] || { echo "no program at $program: run \`make build\` first" >&2; exit 1; }
version=$("$program" --version | awk '{print $NF}')
[ -n "$version" ] || { echo "$program did not tell its version" >&2; exit 1; }

# The development keys: the one made for the program's build folder, and the one a build without
# minisign trusts (its secret half is kept nowhere, so such a package could never be updated).
dev_keys=("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTdBNzg0Q0E1NDcxQUI4ClJXUzRHa2VsVEhoNkNraDdMOUtMNkR6anpDVXpBRTN6bGJ4NnJscUxPUnMvdlNabVRJSDdJMVlOCg==")
dev_pub="$(dirname "$program")/../release-keys/dev.pub"
[ -f "$dev_pub" ] && dev_keys+=("$(base64 < "$dev_pub" | tr -d '\n')")
if [ $allow_dev_key = 0 ]; then
  for key in "${dev_keys[@]}"; do
    if grep -qF -- "$key" "$program"; then
      echo "$program trusts a development update key: its updates could be signed by anyone who can read" >&2
      echo "the build folder. Configure the build with -DZELTO_UPDATE_PUBKEY=<your release key>, or pass" >&2
      echo "--allow-dev-key to package it for local use anyway." >&2
      exit 1
    fi
  done
fi

# The engine's helper program the app runs beside itself (shell/src/app/engineProcess.cpp).
helper="$(dirname "$program")/zelto-chat-engine"
if [ $shape = folder ]; then
  top=zelto-chat
  programs="$out/$top"
else
  top="Zelto Chat.app"
  programs="$out/$top/Contents/MacOS"
fi
folder="$out/$top"
rm -rf "$folder"
mkdir -p "$programs"
install -m 0755 "$program" "$programs/zelto-chat"
if [ -x "$helper" ]; then
  install -m 0755 "$helper" "$programs/zelto-chat-engine"
else
  echo "warning: no zelto-chat-engine beside $program: the package's app runs the engine's stock helper" >&2
fi
# The spelling dictionaries built beside the program, where the engine looks for them (a bundle's
# resources on macOS).
dictionaries="$(dirname "$program")/qtwebengine_dictionaries"
if compgen -G "$dictionaries/*.bdic" > /dev/null; then
  [ $shape = folder ] && into="$programs" || into="$folder/Contents/Resources"
  install -d -m 0755 "$into/qtwebengine_dictionaries"
  install -m 0644 "$dictionaries"/*.bdic "$into/qtwebengine_dictionaries/"
else
  echo "warning: no spelling dictionaries in $dictionaries: the package's app checks no spelling" >&2
fi
if [ $shape = folder ]; then
  printf '%s\n' "$version" > "$folder/VERSION"
else
  mkdir -p "$folder/Contents/Resources"
  cp assets/zelto_chat.png "$folder/Contents/Resources/AppIcon.png"
  cat > "$folder/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleDevelopmentRegion</key>
  <string>en</string>
  <key>CFBundleDisplayName</key>
  <string>Zelto Chat</string>
  <key>CFBundleExecutable</key>
  <string>zelto-chat</string>
  <key>CFBundleIconFile</key>
  <string>AppIcon.png</string>
  <key>CFBundleIdentifier</key>
  <string>com.zelto.chat</string>
  <key>CFBundleInfoDictionaryVersion</key>
  <string>6.0</string>
  <key>CFBundleName</key>
  <string>Zelto Chat</string>
  <key>CFBundlePackageType</key>
  <string>APPL</string>
  <key>CFBundleShortVersionString</key>
  <string>$version</string>
  <key>CFBundleVersion</key>
  <string>$version</string>
  <key>LSMinimumSystemVersion</key>
  <string>12.0</string>
  <key>NSHighResolutionCapable</key>
  <true/>
</dict>
</plist>
PLIST
  # On a Mac, the Qt frameworks and the web engine go into the bundle (Contents/Frameworks).
  if [ "$(uname -s)" = Darwin ] && command -v macdeployqt > /dev/null; then
    macdeployqt "$folder" -verbose=0
  fi
fi
echo "install folder: $folder ($version)"
[ $archive = 1 ] || exit 0

case "$(uname -m)" in
  x86_64 | amd64) arch=x86_64 ;;
  aarch64 | arm64) arch=aarch64 ;;
  *) arch=$(uname -m) ;;
esac
[ $shape = app ] && os=darwin || os=linux
name="zelto-chat-$version-$os-$arch.tar.gz"
# GNU tar (on macOS Homebrew's gnu-tar, "gtar"): the reproducible archive needs its options.
gnu_tar=tar
command -v gtar > /dev/null && gnu_tar=gtar
"$gnu_tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@"${SOURCE_DATE_EPOCH:-0}" \
  -C "$out" -cf - "$top" | gzip -9n > "$out/$name.part"
mv "$out/$name.part" "$out/$name"
echo "package: $out/$name"
