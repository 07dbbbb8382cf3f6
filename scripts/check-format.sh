#!/usr/bin/env bash
# Fails, naming the files, when a C++ source is not laid out as .clang-format says.
#   usage: scripts/check-format.sh   (CLANG_FORMAT overrides clang-format-14)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null || { echo "check-format.sh: $clang_format not found (Debian: clang-format-14)" >&2; exit 2; }
git ls-files -z '*.cpp' '*.hpp' | xargs -0 "$clang_format" --dry-run --Werror
