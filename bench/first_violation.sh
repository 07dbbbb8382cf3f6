#!/usr/bin/env bash
# The runs the stress program's default strategy needs to find a violation:
# under each of SEEDS seeds, the number of the first violating run (every run
# counted, the recording runs too; "none" when none of RUNS runs violated),
# and their median. The product and its knobs come from the environment the
# script is run in (QUARN_STANDIN_*, or PRODUCT=path for --product). Every
# campaign gets a fresh TMPDIR.
#   usage: [PRODUCT=path] [knobs...] bench/first_violation.sh [build-dir] [seeds] [runs] [label]
# A Windows build folder (build-windows) runs the program under Wine.
set -euo pipefail
build=${1:-build}
seeds=${2:-10}
runs=${3:-20}
label=${4:-racy claim}
# A Windows build's program runs under Wine, in the environment its tests use.
if [ -x "$build/wine-environment" ]; then
  stress=("$build/wine-environment" wine "$build/stream_hook_race_stress.exe")
else
  stress=("$build/stream_hook_race_stress")
fi
[ -e "${stress[-1]}" ] || { echo "no program at ${stress[-1]} (build it first)"; exit 1; }
product=()
[ -z "${PRODUCT:-}" ] || product=(--product "$PRODUCT")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

firsts=()
for seed in $(seq "$seeds"); do
  mkdir "$tmp/$seed"
  TMPDIR="$tmp/$seed" "${stress[@]}" "${product[@]}" --seed "$seed" -n "$runs" --fail-fast \
    --json "$tmp/$seed.json" >/dev/null 2>&1 || true
  firsts+=("$(python3 - "$tmp/$seed.json" <<'PY'
import json, sys
runs = [r for r in map(json.loads, open(sys.argv[1])) if r.get("type") == "run"]
bad = sorted(r["index"] for r in runs if r["class"] in ("duplicate", "lost"))
print(bad[0] + 1 if bad else "none")
PY
)")
done
python3 - "$runs" "$label" "${firsts[@]}" <<'PY'
import math, statistics, sys
limit, label, firsts = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
values = [int(f) if f != "none" else math.inf for f in firsts]
median = statistics.median(values)
print(f"{label}: runs to the first violation by seed: {' '.join(firsts)}; median "
      f"{'>' + str(limit) if median == math.inf else f'{median:g}'}")
PY
