#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest: the unit and desktop
# tests of the program, then the Debian package (made from the build, installed and started),
# then the Windows platform layer under wine, then each fuzz target for about a minute, then
# the tests again under the address, undefined-behaviour and thread sanitizers. Arguments are
# passed to the first ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "test: $name took $((SECONDS - start)) s"
}

run_ctest() {
  (cd build && OMP_THREAD_LIMIT=1 ctest --output-on-failure -j "$(nproc)" "$@")
}

stage "install" ./scripts/install-deps.sh
stage "build" ./scripts/build.sh default
stage "unit and desktop tests" run_ctest "$@"
stage "Debian package" ./scripts/test-package.sh
stage "Windows layer under wine" ./scripts/test-wine.sh
stage "fuzzing" ./scripts/fuzz.sh "${ZERIVO_FUZZ_SECONDS:-60}"
stage "sanitizers" ./scripts/test-sanitizers.sh
echo "test: all green in $SECONDS s"
