#!/usr/bin/env bash
# `make test`: builds what the tests need, runs every test layer and ends with one line
# "N passed, N failed, N skipped" summing them all, after each layer's count and time. A layer that
# cannot run at all (build error, crash before reporting) counts as one failure.
#
# Two lanes run side by side, to use both cores of a two-core machine:
#   - the main lane: the programs and the interface (`make build`, only what changed), the C++ tests,
#     the interface's unit tests, the integration tests, the two interfaces the end-to-end tests
#     serve (built once for the whole run, without the compressed copies only shipping needs), and
#     the end-to-end tests, one file after another (several share the service's default port);
#   - the sanitizer lane: the clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#     (niced, so that it takes the time the main lane leaves idle and never slows a test), then the
#     same C++ tests under it, then every fuzz target for a few seconds.
# The sanitizer lane's output is printed once it is done, in one piece.
set -uo pipefail
cd "$(dirname "$0")/.."
out=build/test-results
rm -rf "$out" && mkdir -p "$out"
started=$SECONDS

layer() { # name, command...
  local name=$1 start=$SECONDS
  shift
  echo "=== $name ==="
  "$@"
  echo $? >"$out/$name.rc"
  echo $((SECONDS - start)) >"$out/$name.seconds"
}

# Not a test layer: a step that the layers after it need. It fails the run when it fails.
step() { # name, command...
  layer "$@"
  [ "$(cat "$out/$1.rc")" = 0 ]
}

web=$(mktemp -d /tmp/zelto-web-run-XXXXXX)
lane=
cleanup() {
  [ -n "$lane" ] && kill "$lane" 2>/dev/null
  rm -rf "$web"
}
trap cleanup EXIT

sanitizer_lane() {
  sanitized() {
    SANITIZER_JOBS=2 tools/build-sanitized.sh &&
      ctest --test-dir build-asan --output-on-failure --timeout 600 -j2 --output-junit "$PWD/$out/sanitizers.xml"
  }
  layer sanitizers sanitized
  layer fuzz tools/run-fuzz.sh 5 "$out/fuzz.json"
}
sanitizer_lane >"$out/sanitizer-lane.log" 2>&1 &
lane=$!

# The interfaces the end-to-end tests serve: with no API base (calls go to the page's own origin),
# as shipped and with the test hooks (tests/support/webBuild.ts).
test_interfaces() {
  local settings=(ZELTO_API_BASE_URL= NODE_ENV=production PRECOMPRESS=0)
  env "${settings[@]}" npx vite build --outDir "$web/plain" --logLevel error &&
    env "${settings[@]}" ZELTO_E2E_HOOKS=1 npx vite build --outDir "$web/hooks" --logLevel error
}

vitest_layer() { # project
  layer "$1" npx vitest run --project "$1" --passWithNoTests \
    --reporter=default --reporter=json --outputFile.json="$out/$1.json"
}

if step build make --no-print-directory build; then
  # 1. C++ unit and integration tests (GoogleTest through CTest).
  layer ctest ctest --test-dir build --output-on-failure --timeout 300 -j2 --output-junit "$PWD/$out/ctest.xml"
  # 2. Interface unit tests, integration tests against the real service, end-to-end tests.
  vitest_layer unit
  vitest_layer integration
  if step e2e-interfaces test_interfaces; then
    ZELTO_E2E_WEB=$web/plain ZELTO_E2E_WEB_HOOKS=$web/hooks vitest_layer e2e
  fi
else
  vitest_layer unit
fi

wait "$lane"
lane=
echo "=== sanitizer lane (beside the above) ==="
cat "$out/sanitizer-lane.log"
echo $((SECONDS - started)) >"$out/total.seconds"
node tools/test-summary.mjs "$out"
