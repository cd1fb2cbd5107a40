#!/usr/bin/env bash
# Runs every test layer and ends with one line "N passed, N failed, N skipped" summing them all.
# A layer that cannot run at all (build error, crash before reporting) counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."
out=build/test-results
rm -rf "$out" && mkdir -p "$out"

layer() { # name, command...
  local name=$1; shift
  echo "=== $name ==="
  "$@"
  echo $? > "$out/$name.rc"
}

# 1. C++ unit and integration tests (GoogleTest through CTest).
layer ctest ctest --test-dir build --output-on-failure --timeout 300 -j2 --output-junit "$PWD/$out/ctest.xml"

# 2. The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan, clang),
#    then every fuzz target for a few seconds from its seed corpus.
sanitized() {
  tools/build-sanitized.sh &&
    ctest --test-dir build-asan --output-on-failure --timeout 600 -j2 --output-junit "$PWD/$out/sanitizers.xml"
}
layer sanitizers sanitized
layer fuzz tools/run-fuzz.sh 5 "$out/fuzz.json"

# 3-5. Interface unit tests, integration tests against the real service, end-to-end tests.
for project in unit integration e2e; do
  layer "$project" npx vitest run --project "$project" --passWithNoTests \
    --reporter=default --reporter=json --outputFile.json="$out/$project.json"
done

node tools/test-summary.mjs "$out"
