#!/usr/bin/env bash
# Prints the stress program's throughput against the correct stand-in at
# P = 1, 2 and 4, next to the floor its fixed pauses allow: P runs per
# (500 ms settle + the mean gap), 30 ms for the default gap 0..60. Then the
# peak resident memory at P = 8. The wall time includes the program's start.
#   usage: bench/stress_throughput.sh [build-dir] [runs-per-worker]
set -euo pipefail
command -v /usr/bin/time >/dev/null || { echo 'needs /usr/bin/time (Debian package time)'; exit 1; }
build=${1:-build}
per_worker=${2:-20}
stress="$build/stream_hook_race_stress"
[ -x "$stress" ] || { echo "no program at $stress (build it first)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset QUARN_STANDIN_FAULT
fixed_seconds=0.530

echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
for p in 1 2 4; do
  runs=$((p * per_worker))
  TMPDIR="$tmp" /usr/bin/time -o "$tmp/time" -f '%e %M' "$stress" -n "$runs" -p "$p" --seed 1 >/dev/null 2>&1
  read -r seconds kib <"$tmp/time"
  awk -v p="$p" -v n="$runs" -v s="$seconds" -v f="$fixed_seconds" 'BEGIN {
    rate = n / s; floor = p / f
    printf "P=%d: %d runs in %.1f s: %.2f runs/s; floor %.2f runs/s; %.2f of the floor\n", p, n, s, rate, floor, rate / floor }'
done
runs=$((8 * per_worker / 2))
TMPDIR="$tmp" /usr/bin/time -o "$tmp/time" -f '%e %M' "$stress" -n "$runs" -p 8 --seed 1 >/dev/null 2>&1
read -r seconds kib <"$tmp/time"
awk -v k="$kib" -v n="$runs" -v s="$seconds" 'BEGIN {
  printf "P=8: %d runs in %.1f s; peak resident memory %.1f MiB (aim: under 100 MiB)\n", n, s, k / 1024 }'
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
