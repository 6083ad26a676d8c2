#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers:
#   asan  address + undefined behaviour: every unit and desktop test;
#   tsan  thread sanitizer: the unit tests (the non-GUI libraries, where the threads are),
#         except those of the release check (label unit-network), whose only thread is Qt's own.
# Reports inside system libraries are suppressed in tests/lsan.supp and tests/tsan.supp.
# Benchmarks are not built. Arguments after the
# script name are passed to both ctest runs (e.g. -R or --repeat). Exits non-zero on the first
# build or test failure; each stage prints its wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# nproc counts OMP_THREAD_LIMIT in, so the processors are counted without it (and before it is set).
jobs=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
export OMP_THREAD_LIMIT=1

stage() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "test-sanitizers: $name took $((SECONDS - start)) s"
}

stage "asan configure" cmake --preset asan >/dev/null
stage "asan build" cmake --build --preset asan -j "$jobs"
stage "asan tests" ctest --preset asan -j "$jobs" "$@"

stage "tsan configure" cmake --preset tsan >/dev/null
stage "tsan build" cmake --build --preset tsan -j "$jobs" --target unit_tests
stage "tsan tests" ctest --preset tsan -j "$jobs" -L '^unit$' "$@"

echo "test-sanitizers: all green in $SECONDS s"
