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

# Builds a preset and runs its suite. Built from clean, each target is
# compiled as one unit: the presets' batches of 8 sources suit rebuilding
# after an edit, one batch per target suits building everything once.
preset() {  # preset name
  step "$1 configure" cmake --preset "$1" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 &&
    step "$1 build" cmake --build --preset "$1" &&
    step "$1 tests" ctest --preset "$1"
}

# The code is laid out as .clang-format says.
step "format" scripts/check-format.sh

preset default
# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
preset dev
# ThreadSanitizer over the unit and end-to-end tests.
preset tsan
# The terminfo parser and expander under the fuzzer with sanitizers, bounded in time.
step "fuzz" tests/fuzz/run.sh 30
# The Windows build, cross-compiled and run under Wine.
preset windows

if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
