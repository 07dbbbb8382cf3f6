#!/usr/bin/env bash
# Against the stand-in's racy fault (a claim with a race window), prints how
# often the registered check catches it in 100 runs, next to how many runs
# the stress program needs to find it: runs to the first violation (its run
# index + 1) under --fail-fast, median over 10 seeds. Every run gets a fresh
# TMPDIR.
#   usage: bench/stress_detection.sh [build-dir] [check-runs] [seeds]
set -euo pipefail
build=${1:-build}
check_runs=${2:-100}
seeds=${3:-10}
check="$build/stream_hook_race"
stress="$build/stream_hook_race_stress"
for program in "$check" "$stress"; do
  [ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QUARN_STANDIN_FAULT=racy

caught=0
for _ in $(seq "$check_runs"); do
  TMPDIR="$tmp" "$check" >/dev/null 2>&1 || caught=$((caught + 1))
done
echo "registered check against racy: caught $caught of $check_runs runs ($((100 * caught / check_runs)) %)"

firsts=()
for seed in $(seq "$seeds"); do
  TMPDIR="$tmp" "$stress" --seed "$seed" --fail-fast -n 1000 --json "$tmp/runs.json" >/dev/null 2>&1 || true
  first=$(python3 -c '
import json, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if "\"type\":\"run\"" in l]
bad = [r["index"] for r in runs if r["class"] in ("duplicate", "lost")]
print(min(bad) + 1 if bad else "none")' "$tmp/runs.json")
  firsts+=("$first")
  echo "stress seed $seed: first violation at run $first"
done
# The middle value, or the mean of the two middle values; a seed that found
# nothing in 1000 runs counts as above every other.
median=$(printf '%s\n' "${firsts[@]}" | sed 's/none/inf/' | sort -g | awk '{ v[NR] = $1 }
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "stress program against racy: runs to the first violation, median over $seeds seeds: $median" \
     "(default gap 0..60 ms, parallel = processors)"
