#!/usr/bin/env bash
# Prints the runner's overhead on 10,000 trivial checks (1 and 2 workers),
# the floor of creating and joining as many threads, and the cost of the
# program's --list next to a one-test GoogleTest listing. Wall time and peak
# memory are the median of several runs.
#   usage: bench/runner_overhead.sh [build-dir]
set -euo pipefail
command -v /usr/bin/time >/dev/null || { echo 'needs /usr/bin/time (Debian package time)'; exit 1; }
build=${1:-build}
count=10000
runs=5
bench="$build/bench/runner_overhead"
reference="$build/bench/one_test_listing"
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT

# Prints "<seconds> <peak KiB>" medians for a command.
measure() {
  local times=() memories=()
  for _ in $(seq $runs); do
    local line
    /usr/bin/time -o "$figures" -f '%e %M' "$@" >/dev/null 2>&1 || true
    line=$(tail -n 1 "$figures")
    times+=("${line% *}") memories+=("${line#* }")
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")" \
                   "$(printf '%s\n' "${memories[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")"
}

# Prints one figure line and keeps its seconds in $seconds.
report() {  # label, then the command
  local label=$1; shift
  read -r seconds kib < <(measure "$@")
  printf '%-36s %8.3f s %9d KiB\n' "$label" "$seconds" "$kib"
}

echo "runner overhead, $count trivial checks, median of $runs runs"
report "floor (create+join $count threads)" "$bench" $count --floor; floor=$seconds
report "run, 1 worker" "$bench" $count --test-threads 1; one=$seconds
report "run, 2 workers" "$bench" $count --test-threads 2; two=$seconds
awk -v f="$floor" -v o="$one" -v t="$two" 'BEGIN {
  if (f > 0) printf "ratio to floor: 1 worker %.2fx, 2 workers %.2fx (aim: within 1.2x)\n", o / f, t / f }'
report "--list of $count checks" "$bench" $count --list
echo
"$(dirname "$0")/listing_cost.py" 300 "$build/stream_hook_race" "$reference"
