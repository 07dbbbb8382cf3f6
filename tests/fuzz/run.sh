#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from a small
# seed corpus of compiled descriptions and capability strings. Prints one
# line per target (runs, coverage, findings) and keeps libFuzzer's log in
# <build>/<target>.log. Fails when a target finds a crash, a leak or undefined
# behaviour; the input that did it is left in <build>/artifacts.
#
# Usage: tests/fuzz/run.sh [seconds per target]   (default 30)
# Environment: CXX (default clang++-14), SHR_FUZZ_BUILD (default build-fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-30}"
build="${SHR_FUZZ_BUILD:-$root/build-fuzz}"
cxx="${CXX:-clang++-14}"

if ! command -v "$cxx" >/dev/null; then
  echo "run.sh: $cxx not found (Debian: clang-14 libclang-rt-14-dev)" >&2
  exit 2
fi
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DSHR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# Seeds: installed descriptions in both forms, and capability strings with
# their parameters.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/terminfo_fuzz" "$seeds/tparm_fuzz"
for name in xterm-256color xterm linux vt100 screen tmux-256color rxvt-unicode-256color; do
  for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
    if [ -f "$dir/${name:0:1}/$name" ]; then cp "$dir/${name:0:1}/$name" "$seeds/terminfo_fuzz/"; break; fi
  done
done
if command -v tic >/dev/null; then
  printf '%s\n' 'big32|numbers in 32 bits,' '	colors#0x1000000, pairs#0x10000, Tc,' \
    '	setaf=\E[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm, sgr0=\E[m,' > "$seeds/big32.src"
  tic -x -o "$seeds/compiled" "$seeds/big32.src" 2>/dev/null && cp "$seeds/compiled/b/big32" "$seeds/terminfo_fuzz/"
fi
seed=0
add_capability() {  # parameter count, parameters as \x escapes, string
  printf "\\x0$1$2%s" "$3" > "$seeds/tparm_fuzz/$((seed += 1))"
}
add_capability 1 '\x01\x00\x00\x00' $'\e[3%p1%dm'
add_capability 1 '\xc8\x00\x00\x00' $'\e[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m'
add_capability 2 '\x05\x00\x00\x00\x07\x00\x00\x00' '%i%p1%:-#8.3x%p2%05o% d%PA%gA%c%?%p1%p2%>%t%{1}%e%{2}%;%!%~'
add_capability 0 '' "%'x'%c%{42}%p1%p2%*%/%m%&%|%^%=%<%A%O%l%s%%"
add_capability 3 '\xff\xff\xff\x7f\x00\x00\x00\x80\xff\xff\xff\xff' '%p1%p2%+%d%p2%p3%/%d%p2%p3%m%X'

# The targets run at once, one per processor, each for the whole time; then
# one summary line per target, with libFuzzer's own log kept beside it.
mkdir -p "$build/artifacts"
targets=(terminfo_fuzz tparm_fuzz)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  rm -f "$build/artifacts/$target-"*
  "$build/$target" -seed=1 -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$seeds/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  findings=$(find "$build/artifacts" -name "$target-*" | wc -l)
  echo "$target: ${seconds}s, ${runs:-?} runs, coverage ${coverage:-?} edges, $findings findings (log: $log)"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 40 "$log" >&2
    failed=1
  fi
done
exit "$failed"
