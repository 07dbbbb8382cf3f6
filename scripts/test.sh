#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Each step's
# wall time is printed at its end. A failing step does not stop the others;
# the script fails at the end, naming every step that failed.
#
# Builds keep both processors busy, while the sanitized suites mostly wait on
# the programs they drive; so each sanitized suite runs in the background
# while the next build goes on, and its output is printed whole when it ends.
# The uninstrumented native suite and the Wine suite, whose timings are
# closest to a product's, run with the machine to themselves.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1

failed=()

# Runs one step and prints how long it took.
step() {  # label, then the command
  local label=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== $label: $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || failed+=("$label")
  return "$status"
}

# Configures and builds a preset; fails when either does.
build() {  # preset name
  step "$1 configure" cmake --preset "$1" && step "$1 build" cmake --build --preset "$1"
}

# Whether a step of this label failed.
has_failed() {  # label
  local label
  for label in "${failed[@]}"; do [ "$label" = "$1" ] && return 0; done
  return 1
}

# Runs a preset's suite in the background, unless its build failed.
background_pid="" background_preset="" background_start=0 background_log=""
# A suite left running when the script ends early is ended with it.
trap '[ -z "$background_pid" ] || kill "$background_pid" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_suite() {  # preset name
  if has_failed "$1 configure" || has_failed "$1 build"; then return; fi
  background_preset=$1 background_start=$SECONDS background_log=$(mktemp)
  ctest --preset "$1" >"$background_log" 2>&1 &
  background_pid=$!
}

# Waits for the suite in the background, then prints its output and time.
finish_suite() {
  [ -n "$background_pid" ] || return 0
  wait "$background_pid" || failed+=("$background_preset tests")
  cat "$background_log"
  rm -f "$background_log"
  echo "== $background_preset tests: $((SECONDS - background_start)) s (in the background)"
  background_pid=""
}

# Runs a preset's suite in the foreground, unless its build failed.
suite() {  # preset name
  if has_failed "$1 configure" || has_failed "$1 build"; then return; fi
  step "$1 tests" ctest --preset "$1"
}

# The code is laid out as .clang-format says.
step "format" scripts/check-format.sh

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
build dev
start_suite dev
# ThreadSanitizer over the unit and end-to-end tests.
build tsan
finish_suite
start_suite tsan
# The native release build.
build default
finish_suite
suite default
# The terminfo parser and expander under the fuzzer with sanitizers, bounded in time.
step "fuzz" tests/fuzz/run.sh 30
# The Windows build, cross-compiled and run under Wine.
build windows
suite windows

if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
