#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
# The terminfo parser and expander under the fuzzer with sanitizers, bounded in time.
tests/fuzz/run.sh 30
# The Windows build, cross-compiled and run under Wine.
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
