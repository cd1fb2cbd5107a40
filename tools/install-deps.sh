#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Runs as root on a fresh machine;
# a no-op (no apt-get at all) when everything is already present.
set -euo pipefail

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
