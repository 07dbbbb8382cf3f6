#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Each step's
# wall time is printed at its end. A failing step does not stop the others
# (a preset whose build failed skips its tests); the script fails at the end,
# naming every step that failed.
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

# Each preset is built and tested through its `test-` counterpart in
# CMakePresets.json: the same settings, but one unity batch per target and a
# folder of its own, build-test/<preset>/. The presets' batches of 8 sources
# suit rebuilding after an edit, one batch per target suits building
# everything once; the folder of its own leaves the developer's build*/
# folders as their presets make them.
configure() {  # preset name
  cmake --preset "test-$1"
}

# Builds a preset and runs its suite; `configured` when its configure step
# has run already.
preset() {  # preset name [configured]
  { [ "${2:-}" = configured ] || step "$1 configure" configure "$1"; } &&
    step "$1 build" cmake --build --preset "test-$1" &&
    step "$1 tests" ctest --preset "test-$1"
}

# The Windows configure step mostly waits on Wine preparing its prefix, so it
# runs in the background while the next native build keeps the processors
# busy; its output is printed when it is waited for. It runs in a process
# group of its own (job control on for its start), whose id is its pid: an
# early end of this script ends the whole group, cmake and Wine's processes
# with it. Being outside the terminal's group, it would not get a Ctrl-C.
windows_log=$(mktemp) windows_pid=""
end_windows_configure() {
  [ -n "$windows_pid" ] || return 0
  kill -TERM -- "-$windows_pid" 2>/dev/null
  wait "$windows_pid" 2>/dev/null
  windows_pid=""
}
trap 'end_windows_configure; rm -f "$windows_log"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
windows_configure_in_background() {
  set -m
  (
    start=$SECONDS status=0
    configure windows || status=$?
    echo "== windows configure: $((SECONDS - start)) s (in the background)"
    exit "$status"
  ) >"$windows_log" 2>&1 &
  windows_pid=$!
  set +m
}
windows_configure_done() {
  local status=0
  wait "$windows_pid" || status=$?
  windows_pid=""
  cat "$windows_log"
  [ "$status" -eq 0 ] || failed+=("windows configure")
  return "$status"
}

# The code is laid out as .clang-format says.
step "format" scripts/check-format.sh

preset default
windows_configure_in_background
# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
preset dev
# ThreadSanitizer over the unit and end-to-end tests.
preset tsan
# The terminfo parser and expander under the fuzzer with sanitizers, bounded in time.
step "fuzz" tests/fuzz/run.sh 30
# The Windows build, cross-compiled and run under Wine.
windows_configure_done && preset windows configured

if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
