#!/usr/bin/env bash
# The default strategy against the correct stand-in, as it starts and as a
# product that starts slowly (50 ms before the listener and hook-check do
# anything): prints each campaign's violations (there must be none) and
# "other" runs (setup and product failures, bound hits; at most 1 % is the
# aim). Parallel = processors; every campaign gets a fresh TMPDIR.
#   usage: bench/stress_false_alarms.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-3000}
stress="$build/stream_hook_race_stress"
[ -x "$stress" ] || { echo "no program at $stress (build it first)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset QUARN_STANDIN_FAULT
for delay in 0 50; do
  started=$(date +%s)
  TMPDIR="$tmp" QUARN_STANDIN_START_DELAY_MS=$delay "$stress" -n "$runs" --seed 1 --json "$tmp/runs.json" \
    >/dev/null 2>&1 || true
  python3 - "$tmp/runs.json" "$delay" "$(($(date +%s) - started))" <<'PY'
import json, sys
import collections
records = [json.loads(line) for line in open(sys.argv[1])]
summary = [r for r in records if r.get("type") == "summary"][-1]
reasons = collections.Counter(f"{r['class']}: {(r.get('failure') or '').splitlines()[0] if r.get('failure') else ''}"
                              for r in records
                              if r.get("type") == "run" and r["class"] not in ("via_stream", "via_hook_check"))
t = summary["totals"]
other = t["setup_failure"] + t["product_failure"] + t["bound_hit"]
explored = summary.get("exploration") or {}
verdict = (f"; one-hold interleavings {explored['one_hold_judged']} of {explored['one_hold_total']} ran, "
           f"{explored['one_hold_unreached']} unreached" if explored else "")
print(f"correct stand-in, start delay {sys.argv[2]} ms: {summary['violations']} violations, "
      f"{other} other ({100 * other / summary['runs']:.2f} %) in {summary['runs']} runs "
      f"({summary['contended']} in which the claims met; {sys.argv[3]} s){verdict}")
for reason, count in reasons.most_common(3):
    print(f"  {count} x {reason[:160]}")
PY
done
