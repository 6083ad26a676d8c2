#!/usr/bin/env bash
# The soak run (not part of CI): builds the program and the soak driver, then lets the program
# work with every kind of group against a window of its own on a private X server for the given
# number of minutes, stopping and restarting it every cycle. Prints the memory growth, the
# missed stops and the held keys; exits non-zero when the run was not clean.
#
#   ./scripts/soak.sh <minutes> [--cycle SECONDS]
#
# It builds in build/ with the default preset; ZERIVO_BUILD_DIR=<dir> uses an already
# configured tree instead (e.g. a Debug tree).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/soak.sh <minutes> [--cycle SECONDS]" >&2
  exit 2
fi
minutes=$1
shift
build_dir=${ZERIVO_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  build_dir=build
fi
cmake --build "$build_dir" -j "$(nproc)" --target zerivo zerivo_soak
export OMP_THREAD_LIMIT=1
exec tests/desktop/with_x.sh "$build_dir/bin/zerivo_soak" --minutes "$minutes" "$@"
