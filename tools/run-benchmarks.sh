#!/usr/bin/env bash
# Runs every benchmark under bench/ (each prints its own figures as ratios to a same-run baseline).
set -uo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
found=0
for b in bench/*.mjs; do
  found=1
  echo "=== $b ==="
  node "$b"
done
for b in build/bin/bench-*; do
  found=1
  echo "=== $b ==="
  "$b"
done
[ $found = 1 ] || echo "no benchmarks yet"
