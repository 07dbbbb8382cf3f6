#!/usr/bin/env bash
# Prints the wall time of passing runs of the check against the stand-in
# product: each run, then the median next to the 550 ms of fixed pauses the
# scenario holds (500 ms before info.json is read, 50 ms before hook-check)
# and the ratio of the two. Every run gets a fresh TMPDIR; a run that does not
# pass stops the benchmark.
#   usage: bench/race_check_wall_time.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
program="$build/stream_hook_race"
floor_ms=550
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }

times=()
for i in $(seq "$runs"); do
  tmp=$(mktemp -d)
  start=$(date +%s%N)
  status=0
  env -u QUARN_STANDIN_FAULT TMPDIR="$tmp" "$program" >/dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  rm -rf "$tmp"
  [ "$status" -eq 0 ] || { echo "run $i ended with status $status; the check must pass to be timed"; exit 1; }
  ms=$(( (end - start) / 1000000 ))
  times+=("$ms")
  printf 'run %2d: %5d ms\n' "$i" "$ms"
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(sed -n "$(( (runs + 1) / 2 ))p" <<<"$sorted")
echo "passing check against the stand-in, $runs runs"
printf 'median %d ms (min %d, max %d); floor %d ms; ratio %.2fx; above the floor %d ms\n' \
  "$median" "$(head -n 1 <<<"$sorted")" "$(tail -n 1 <<<"$sorted")" "$floor_ms" \
  "$(awk -v m="$median" -v f="$floor_ms" 'BEGIN { print m / f }')" "$(( median - floor_ms ))"
