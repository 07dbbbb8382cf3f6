#!/usr/bin/env bash
# How fast the stress program finds the stand-in's racy fault, by strategy,
# as the race window narrows and the product starts slowly.
#
# First, how often the registered check catches racy (15 ms window) in
# CHECK_RUNS runs. Then a table: one row per racy window (15 ms, 1 ms,
# 200 us, 50 us, each a pause, and 0: the mark right after the check) and
# start delay of the listener and hook-check (0, 50 ms); one column per
# strategy. Each cell runs RUNS runs under each of
# SEEDS seeds and shows the per-run detection rate (violations / runs, with
# its 95 % Wilson interval) and the median over the seeds of the runs to the
# first violation (">RUNS" when more than half the seeds saw none), counting
# every run, the strategy's own measuring or recording runs too. Last, the
# runs per second of each strategy over the whole table. Every run gets a
# fresh TMPDIR; parallel = processors.
#   usage: bench/stress_detection.sh [build-dir] [check-runs] [seeds] [runs] [strategies]
set -euo pipefail
build=${1:-build}
check_runs=${2:-20}
seeds=${3:-10}
runs=${4:-10}
strategies=${5:-uniform aligned call-hold}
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
echo "registered check against racy: caught $caught of $check_runs runs"

# Appends "<strategy> <window_us> <delay_ms> <seed> <runs> <violations> <first or none> <seconds>" per campaign.
results="$tmp/results"
for window in 15000 1000 200 50 0; do
  for delay in 0 50; do
    for strategy in $strategies; do
      for seed in $(seq "$seeds"); do
        started=$(date +%s.%N)
        TMPDIR="$tmp" QUARN_STANDIN_RACY_PAUSE_US=$window QUARN_STANDIN_START_DELAY_MS=$delay \
          "$stress" --strategy "$strategy" --seed "$seed" -n "$runs" --json "$tmp/runs.json" >/dev/null 2>&1 || true
        ended=$(date +%s.%N)
        python3 - "$tmp/runs.json" "$strategy $window $delay $seed" "$started" "$ended" >>"$results" <<'PY'
import json, sys
runs = [r for r in map(json.loads, open(sys.argv[1])) if r.get("type") == "run"]
bad = sorted(r["index"] for r in runs if r["class"] in ("duplicate", "lost"))
print(sys.argv[2], len(runs), len(bad), bad[0] + 1 if bad else "none", float(sys.argv[4]) - float(sys.argv[3]))
PY
      done
    done
  done
done

python3 - "$results" "$runs" <<'PY'
import math, statistics, sys
from collections import defaultdict
cells, time = defaultdict(list), defaultdict(lambda: [0, 0.0])
for line in open(sys.argv[1]):
    strategy, window, delay, seed, n, bad, first, seconds = line.split()
    cells[(int(window), int(delay), strategy)].append((int(n), int(bad), first))
    time[strategy][0] += int(n)
    time[strategy][1] += float(seconds)
limit = int(sys.argv[2])

def wilson(k, n, z=1.96):
    if n == 0:
        return 0.0, 0.0, 1.0
    p = k / n
    centre, half = p + z * z / (2 * n), z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
    return p, max(0.0, (centre - half) / (1 + z * z / n)), min(1.0, (centre + half) / (1 + z * z / n))

def cell(entries):
    n, k = sum(e[0] for e in entries), sum(e[1] for e in entries)
    p, lo, hi = wilson(k, n)
    firsts = sorted(int(e[2]) if e[2] != "none" else math.inf for e in entries)
    median = statistics.median(firsts)
    shown = f">{limit}" if median == math.inf else f"{median:g}"
    return f"{100 * p:5.1f} % [{100 * lo:4.1f}-{100 * hi:5.1f}] med {shown:>4}"

strategies = [s for s in ("uniform", "aligned", "call-hold") if time[s][0]]
print(f"window   delay  " + "".join(f"{s:<34}" for s in strategies))
for window in (15000, 1000, 200, 50, 0):
    for delay in (0, 50):
        label = f"{window / 1000:g} ms" if window >= 1000 else f"{window} us"
        row = [cell(cells[(window, delay, s)]) if cells[(window, delay, s)] else "-" for s in strategies]
        print(f"{label:<8} {delay:>2} ms  " + "".join(f"{r:<34}" for r in row))
for strategy in strategies:
    n, seconds = time[strategy]
    print(f"{strategy}: {n / seconds:.2f} runs/s ({n} runs in {seconds:.0f} s)")
PY
