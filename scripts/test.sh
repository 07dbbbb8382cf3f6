#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Each step's
# wall time is printed at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# Runs one step and prints how long it took.
step() {  # label, then the command
  local label=$1 start=$SECONDS
  shift
  "$@"
  echo "== $label: $((SECONDS - start)) s"
}

# Builds a preset and runs its suite.
preset() {  # preset name
  step "$1 configure" cmake --preset "$1"
  step "$1 build" cmake --build --preset "$1"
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
