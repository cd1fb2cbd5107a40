#!/usr/bin/env bash
# `make package`: the desktop app's install folder and the archive an update is made of.
#
#   tools/package.sh [--program PATH] [--out DIR] [--folder-only] [--allow-dev-key]
#
# Writes DIR/zelto-chat/ (the program "zelto-chat", the engine's helper program "zelto-chat-engine"
# built beside it, and the file VERSION naming its version) and, unless --folder-only,
# DIR/zelto-chat-<version>-<os>-<arch>.tar.gz holding that folder. The archive is reproducible: sorted
# names, no owners, fixed times. Sign it with `zelto-release sign`.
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
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --folder-only) archive=0; shift ;;
    --allow-dev-key) allow_dev_key=1; shift ;;
    *) echo "usage: tools/package.sh [--program PATH] [--out DIR] [--folder-only] [--allow-dev-key]" >&2; exit 2 ;;
  esac
done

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

folder="$out/zelto-chat"
rm -rf "$folder"
mkdir -p "$folder"
install -m 0755 "$program" "$folder/zelto-chat"
# The engine's helper program the app runs beside itself (shell/src/app/engineProcess.cpp).
helper="$(dirname "$program")/zelto-chat-engine"
if [ -x "$helper" ]; then
  install -m 0755 "$helper" "$folder/zelto-chat-engine"
else
  echo "warning: no zelto-chat-engine beside $program: the package's app runs the engine's stock helper" >&2
fi
printf '%s\n' "$version" > "$folder/VERSION"
echo "install folder: $folder ($version)"
[ $archive = 1 ] || exit 0

case "$(uname -m)" in
  x86_64 | amd64) arch=x86_64 ;;
  aarch64 | arm64) arch=aarch64 ;;
  *) arch=$(uname -m) ;;
esac
case "$(uname -s)" in
  Darwin) os=darwin ;;
  *) os=linux ;;
esac
name="zelto-chat-$version-$os-$arch.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@"${SOURCE_DATE_EPOCH:-0}" \
  -C "$out" -cf - zelto-chat | gzip -9n > "$out/$name.part"
mv "$out/$name.part" "$out/$name"
echo "package: $out/$name"
