#!/usr/bin/env bash
# The stress program's default strategy against the test product that claims
# in an embedded database (build/tests/support/sqlite_product): for the racy
# claim, the runs to the first violation under each of SEEDS seeds (every run
# counted, the recording runs too) and their median; for the correct claim,
# the violations, the runs not judged and the verdict of one campaign of
# CORRECT_RUNS runs. Every campaign gets a fresh TMPDIR; parallel = processors.
#   usage: bench/stress_database.sh [build-dir] [seeds] [racy-runs] [correct-runs]
set -euo pipefail
build=${1:-build}
seeds=${2:-10}
racy_runs=${3:-20}
correct_runs=${4:-300}
stress="$build/stream_hook_race_stress"
product="$build/tests/support/sqlite_product"
for program in "$stress" "$product"; do
  [ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

PRODUCT="$product" SQLITE_PRODUCT_CLAIM=racy "$(dirname "$0")/first_violation.sh" "$build" "$seeds" "$racy_runs" \
  "racy claim"

mkdir "$tmp/correct"
started=$(date +%s.%N)
TMPDIR="$tmp/correct" "$stress" --product "$product" --seed 1 -n "$correct_runs" --json "$tmp/correct.json" \
  >"$tmp/correct.out" 2>&1 || true
ended=$(date +%s.%N)
python3 - "$tmp/correct.json" "$started" "$ended" <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
summary = records[-1]
totals = summary["totals"]
other = sum(totals.get(k, 0) for k in ("setup_failure", "product_failure", "bound_hit"))
explored = summary.get("exploration") or {}
runs = summary["runs"]
print(f"correct claim: {summary['violations']} violations, {other} runs not judged, in {runs} runs "
      f"({float(sys.argv[3]) - float(sys.argv[2]):.0f} s); exploration: complete {explored.get('complete')}, "
      f"{explored.get('one_hold_judged')} of {explored.get('one_hold_total')} one-hold schedules judged")
PY
tail -n 2 "$tmp/correct.out"
