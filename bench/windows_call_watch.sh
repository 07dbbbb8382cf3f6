#!/usr/bin/env bash
# What the call watch costs on Windows, under Wine: a watched call's cost to
# the product (bench/watched_call_cost.cpp: unwatched, watched outside the
# root, watched under it), then the stress program's time per run against
# the correct stand-in with call-hold beside aligned (RUNS runs, one at once,
# wall time including the program's start). Configures the Windows build
# with the benchmarks on and builds what it runs.
#   usage: bench/windows_call_watch.sh [iterations] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
iterations=${1:-2000}
runs=${2:-20}
build=build-windows
cmake --preset windows -DSHR_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$build" -j 4 --target watched_call_cost file_claims_child stream_hook_race_stress quarn-standin > /dev/null
wine_run() { "$build/wine-environment" wine "$@"; }
wine_run "$build/bench/watched_call_cost.exe" "$iterations"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo
echo "stress program, $runs runs one at once against the correct stand-in:"
for strategy in call-hold aligned; do
  start=$(date +%s%N)
  TMPDIR=$tmp wine_run "$build/stream_hook_race_stress.exe" -n "$runs" -p 1 --seed 1 --strategy "$strategy" \
    > "$tmp/$strategy.out" 2>&1 || { cat "$tmp/$strategy.out"; exit 1; }
  end=$(date +%s%N)
  awk -v s="$strategy" -v ns=$((end - start)) -v n="$runs" \
    'BEGIN { printf "%-10s %8.1f s in all, %7.0f ms per run\n", s, ns / 1e9, ns / 1e6 / n }'
done
