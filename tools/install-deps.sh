#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Runs as root on a fresh machine;
# a no-op (no apt-get at all) when everything is already present.
set -euo pipefail

# macOS: the same programs from Homebrew (shell/README.md, "Building on macOS"); nothing is installed
# without asking.
if [ "$(uname -s)" = Darwin ]; then
  BREW=(cmake ninja pkg-config qt qtkeychain googletest boost sqlite nlohmann-json libsodium openssl@3 brotli
        libarchive minisign node gnu-tar)
  command -v brew > /dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
  missing=()
  for p in "${BREW[@]}"; do brew list --formula "$p" > /dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "missing Homebrew packages: brew install ${missing[*]}" >&2
  exit 1
fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qtkeychain-qt6-dev
  libboost-dev libboost-system-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libsodium-dev
  libssl-dev libbrotli-dev libarchive-dev libsecret-1-dev minisign libjemalloc-dev
  chromium xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools trayer xdotool xdg-utils
  fonts-dejavu-core hunspell-en-us hunspell-en-gb
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
