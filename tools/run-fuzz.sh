#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitizer build for SECONDS each (default: FUZZ_SECONDS, else
# 60), starting from its seed corpus (service/fuzz/seeds/<name>, shell/fuzz/seeds/<name>), and
# prints the executions and crashes of each. New inputs go to build-asan/fuzz-corpus/<name>,
# crashing ones to build-asan/fuzz-crashes/<name>/. With REPORT, writes {"passed", "failed"} there.
# Exits non-zero when a target crashed.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
report=${2:-}
tools/build-sanitized.sh || exit 1

passed=0
failed=0
for target in build-asan/bin/fuzz-*; do
  name=${target##*/fuzz-}
  seeds=$(ls -d service/fuzz/seeds/"$name" shell/fuzz/seeds/"$name" 2>/dev/null | head -1)
  corpus=build-asan/fuzz-corpus/$name
  crashes=build-asan/fuzz-crashes/$name
  log=build-asan/fuzz-$name.log
  rm -rf "$crashes"
  mkdir -p "$corpus" "$crashes"
  # -max_len: slate and upload inputs are worth fuzzing at some length; the rest stays quick.
  "$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=16384 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(find "$crashes" -type f | wc -l)
  if [ $rc -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  printf '%-26s %10s executions in %ss, %s crashes\n' "fuzz-$name" "${runs:-?}" "$seconds" "$found"
  if [ "$found" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -40 "$log"
    echo "inputs that crash it: $crashes/"
  fi
done
[ -n "$report" ] && printf '{"passed": %d, "failed": %d}\n' "$passed" "$failed" >"$report"
[ $failed -eq 0 ]
