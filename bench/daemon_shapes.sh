#!/usr/bin/env bash
# The stand-in's daemon shapes: a listener whose double-forked daemon owns the
# messages and serves send, hook-check and its polls (QUARN_STANDIN_DAEMON),
# the claim made by the daemon or by the client (QUARN_STANDIN_DAEMON_CLAIM),
# correct or racy (QUARN_STANDIN_FAULT=racy; QUARN_STANDIN_RACY_PAUSE_US or
# _BUSY_US widen the racy window, nothing by default). Prints, per shape, how
# many runs of the registered check passed and how many delivered twice (a
# correct shape must pass every run), then, per shape and strategy, the stress
# program's runs, violations and runs not judged ("other"; there must be none).
# Every run gets a fresh TMPDIR.
#   usage: bench/daemon_shapes.sh [build-dir] [check-runs] [stress-runs] [strategy...]  (0 runs: that part left out)
#   (default: build 100 100 call-hold aligned uniform; CHECKS_AT_ONCE=4 checks run at a time)
set -euo pipefail
build=${1:-build}
check_runs=${2:-100}
stress_runs=${3:-100}
shift $(( $# < 3 ? $# : 3 ))
strategies=("$@")
[ ${#strategies[@]} -gt 0 ] || strategies=(call-hold aligned uniform)
at_once=${CHECKS_AT_ONCE:-4}
check="$build/stream_hook_race"
stress="$build/stream_hook_race_stress"
[ -x "$check" ] && [ -x "$stress" ] || { echo "no programs in $build (build them first)"; exit 1; }

# One check run in a fresh TMPDIR: prints pass, duplicate or failed.
one_check() {
  local tmp status=0 out
  tmp=$(mktemp -d)
  out=$(TMPDIR="$tmp" "$check" 2>&1) || status=$?
  rm -rf "$tmp"
  if [ "$status" -eq 0 ]; then echo pass
  elif grep -q 'stream_count=1 hook_count=1' <<<"$out"; then echo duplicate
  else echo failed; fi
}
export -f one_check
export check

shapes=()
for transport in unix tcp; do
  for side in daemon client; do
    for form in correct racy; do shapes+=("$transport $side $form"); done
  done
done

# Runs "$@" with the shape's knobs set.
with_shape() {  # transport side form, then the command
  local knobs=(QUARN_STANDIN_DAEMON="$1" QUARN_STANDIN_DAEMON_CLAIM="$2")
  [ "$3" = racy ] && knobs+=(QUARN_STANDIN_FAULT=racy)
  shift 3
  env -u QUARN_STANDIN_FAULT "${knobs[@]}" "$@"
}

[ "$check_runs" -gt 0 ] && echo "check: $check_runs runs per shape, $at_once at a time"
for shape in "${shapes[@]}"; do
  [ "$check_runs" -gt 0 ] || break
  read -r transport side form <<<"$shape"
  outcomes=$(seq "$check_runs" | with_shape "$transport" "$side" "$form" \
    xargs -P "$at_once" -I{} bash -c one_check | sort | uniq -c | tr '\n' ' ')
  printf '  %-4s %-6s %-7s %s\n' "$transport" "$side" "$form" "$outcomes"
done

[ "$stress_runs" -gt 0 ] || exit 0
echo "stress: $stress_runs runs per shape and strategy, 2 at once, seed 1"
for strategy in "${strategies[@]}"; do
  for shape in "${shapes[@]}"; do
    read -r transport side form <<<"$shape"
    tmp=$(mktemp -d)
    with_shape "$transport" "$side" "$form" env TMPDIR="$tmp" \
      "$stress" -n "$stress_runs" -p 2 --seed 1 --strategy "$strategy" --json "$tmp/runs.json" \
      >/dev/null 2>&1 || true
    summary=$(python3 -c '
import json, sys
s = [json.loads(line) for line in open(sys.argv[1]) if line.strip()][-1]
other = sum(s["totals"][k] for k in ("setup_failure", "product_failure", "bound_hit"))
runs, violations = s["runs"], s["violations"]
print(f"{runs} runs, {violations} violations, {other} other")
' "$tmp/runs.json" 2>/dev/null || echo "no summary")
    rm -rf "$tmp"
    printf '  %-9s %-4s %-6s %-7s %s\n' "$strategy" "$transport" "$side" "$form" "$summary"
  done
done
