#!/usr/bin/env bash
# Runs the randomised convergence test (tests/e2e/convergence.test.ts) once for each of N seeds, one
# after another, and ends with "convergence: N seeds, N operations, N divergences". The seeds follow on
# from FIRST_SEED (random unless given); each run's seed is printed, and ZELTO_SEED=<seed> repeats it.
# A run that ends without reaching its comparison counts as one divergence.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seeds=${1:-10}
first=${FIRST_SEED:-$(((RANDOM << 15 | RANDOM) % 1000000))}
results=test-results/convergence
mkdir -p "$results"

# The interface is built once (with the test hooks) and served by every run.
web=$(mktemp -d /tmp/zelto-web-soak-XXXXXX)
trap 'rm -rf "$web"' EXIT
ZELTO_API_BASE_URL='' ZELTO_E2E_HOOKS=1 NODE_ENV=production npx vite build --outDir "$web" --logLevel error ||
  exit 1

operations=0
divergences=0
failed=()
for ((i = 0; i < seeds; i++)); do
  seed=$((first + i))
  rm -f "$results/$seed.json"
  echo "=== seed $seed ($((i + 1))/$seeds) ==="
  ZELTO_SEED=$seed ZELTO_CONVERGENCE_WEB=$web npx vitest run --project e2e --retry 0 \
    tests/e2e/convergence.test.ts >"$results/$seed.log" 2>&1
  rc=$?
  if [[ -f "$results/$seed.json" ]]; then
    read -r ops div < <(node -e 'const r = require(process.argv[1]); console.log(r.operations, r.divergences)' \
      "$PWD/$results/$seed.json")
  else
    ops=0 div=1
  fi
  if ((rc != 0 && div == 0)); then div=1; fi
  operations=$((operations + ops))
  divergences=$((divergences + div))
  echo "seed $seed: $ops operations, $div divergences (log: $results/$seed.log)"
  if ((div > 0)); then
    failed+=("$seed")
    if [[ -f "$results/$seed.json" ]]; then
      node -e 'for (const d of require(process.argv[1]).details.slice(0, 10)) console.log(`  ${d}`)' \
        "$PWD/$results/$seed.json"
    else
      tail -n 20 "$results/$seed.log" | sed 's/^/  /'
    fi
  fi
done
((${#failed[@]})) && echo "seeds with divergences: ${failed[*]}"
echo "convergence: $seeds seeds, $operations operations, $divergences divergences"
((divergences == 0))
