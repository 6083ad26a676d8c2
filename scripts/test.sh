#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest: the unit and desktop
# tests of the program, then the Debian package (made from the build, installed and started),
# then the Windows platform layer under wine, then the whole Windows program under wine (when
# its cross-built libraries are in the cache), then each fuzz target for about a minute, then
# the tests again under the address, undefined-behaviour and thread sanitizers. Arguments are
# passed to the first ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache serves a clone in another folder too (CI builds a fresh clone): paths
# inside the tree are hashed relative, the working folder not at all.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}

stage() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "test: $name took $((SECONDS - start)) s"
}

# The Windows program needs its libraries cross-built from Debian's sources first, about an
# hour on two cores: that is done once by scripts/build-windows.sh, never here.
windows_program() {
  local cache=${ZERIVO_WIN_CACHE:-${HOME:-/root}/.cache/zerivo/win64}
  local missing
  missing=$(source scripts/windows/libraries.sh && { libraries_ready "$cache" || echo "${MISSING[*]}"; })
  if [ -n "$missing" ]; then
    echo "test: SKIPPED the Windows program under wine: its cross-built libraries are not in"
    echo "test: $cache (missing: $missing); scripts/build-windows.sh --libraries-only builds"
    echo "test: them once (about an hour on two cores), then this stage runs"
    return 0
  fi
  ./scripts/test-windows.sh
}

run_ctest() {
  (cd build && OMP_THREAD_LIMIT=1 ctest --output-on-failure -j "$(nproc)" "$@")
}

stage "install" ./scripts/install-deps.sh
stage "build" ./scripts/build.sh default
stage "unit and desktop tests" run_ctest "$@"
stage "Debian package" ./scripts/test-package.sh
stage "Windows layer under wine" ./scripts/test-wine.sh
stage "Windows program under wine" windows_program
stage "fuzzing" ./scripts/fuzz.sh "${ZERIVO_FUZZ_SECONDS:-60}"
stage "sanitizers" ./scripts/test-sanitizers.sh
echo "test: all green in $SECONDS s"
