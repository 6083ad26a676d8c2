#!/usr/bin/env bash
# The real program's idle cost (not part of CI): builds the program and the benchmark, then runs
# the program twice on a private X server over a still, game-like picture, first with its 30
# groups (15 text, 15 image, 400x300 regions, 5 s interval) switched off and then on, and prints
# the CPU share of one core and the resident size of each pass and their ratios.
#
#   ./scripts/program-idle.sh [minutes per pass, default 3] [--warmup SECONDS]
#
# It builds in build/ with the default preset (RelWithDebInfo, as the user runs the program);
# ZERIVO_BUILD_DIR=<dir> uses an already configured tree instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ZERIVO_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  build_dir=build
fi
cmake --build "$build_dir" -j "$(nproc)" --target zerivo bench_program_idle
exec tests/desktop/with_x.sh "$build_dir/bin/bench_program_idle" "$@"
