#!/usr/bin/env bash
# Installs the build and test dependencies on Debian 12 (as root, or through
# sudo). With every package present it installs nothing and calls neither
# apt-get nor sudo, so it runs anywhere the dependencies are in place.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libdw-dev libseccomp-dev libsqlite3-dev
  python3 libxml2-utils ncurses-bin time
  clang-14 libclang-rt-14-dev clang-format-14
  g++-mingw-w64-x86-64-posix wine wine64
)

# Fails naming the missing packages and why they cannot be installed here.
cannot_install() {  # reason
  echo "install-deps.sh: missing packages: ${missing[*]}; $1" >&2
  exit 1
}

missing=()
command -v dpkg-query >/dev/null || { missing=("${packages[@]}"); cannot_install "dpkg-query is not available to tell which are installed"; }
for p in "${packages[@]}"; do
  # The status is read whole before it is looked at: a reader that stops at
  # the first match (grep -q in a pipe) could end dpkg-query with SIGPIPE,
  # which pipefail would take for a missing package.
  status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null) || status=""
  grep -qx "install ok installed" <<<"$status" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || cannot_install "installing them needs root, and sudo is not available"
  as_root=(sudo)
fi
command -v apt-get >/dev/null || cannot_install "apt-get is not available to install them"
echo "install-deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
