#!/usr/bin/env bash
# The files the interface build may read, one per line: every file of the checkout but those that
# belong to the programs, the tests, the benchmarks and the documents. Listed by exclusion, so that a
# folder of the interface added or moved is still part of it. `make ui` builds again when one of them
# is newer than the build, or when this list changes (a file added, removed or renamed).
set -euo pipefail
cd "$(dirname "$0")/.."
not_interface=(
  service shell tests bench docs .ci node_modules
  'tools/*.sh' 'tools/*.cpp' 'tools/*.mjs' 'tools/CMakeLists.txt' CMakeLists.txt
  '*.md' '*.test.ts' '*.test.tsx' vitest.setup.ts eslint.config.js '.prettierrc*' .prettierignore
  .clang-format .clang-tidy .gitignore
)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- . "${not_interface[@]/#/:!:}"
else
  # A copy without git: the same, from the folders git would not ignore.
  args=()
  for pattern in "${not_interface[@]}" build 'build-*' dist test-results .git; do
    args+=(-path "./$pattern" -prune -o -name "$pattern" -prune -o)
  done
  find . "${args[@]}" -type f -print | sed 's|^\./||'
fi | LC_ALL=C sort
