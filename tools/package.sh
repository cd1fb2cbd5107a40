#!/usr/bin/env bash
# `make package`: the desktop app's install folder and the archive an update is made of.
#
#   tools/package.sh [--program PATH] [--out DIR] [--folder-only]
#
# Writes DIR/zelto-chat/ (the program "zelto-chat" and the file VERSION naming its version) and,
# unless --folder-only, DIR/zelto-chat-<version>-<os>-<arch>.tar.gz holding that folder. The archive
# is reproducible: sorted names, no owners, fixed times. Sign it with `zelto-release sign`.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/bin/zelto-chat
out=build/package
archive=1
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --folder-only) archive=0; shift ;;
    *) echo "usage: tools/package.sh [--program PATH] [--out DIR] [--folder-only]" >&2; exit 2 ;;
  esac
done

[ -x "$program" ] || { echo "no program at $program: run \`make build\` first" >&2; exit 1; }
version=$("$program" --version | awk '{print $NF}')
[ -n "$version" ] || { echo "$program did not tell its version" >&2; exit 1; }

folder="$out/zelto-chat"
rm -rf "$folder"
mkdir -p "$folder"
install -m 0755 "$program" "$folder/zelto-chat"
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
