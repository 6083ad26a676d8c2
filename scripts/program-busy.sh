#!/usr/bin/env bash
# The real program on a changing, game-like screen (not part of CI), before and after a commit:
# builds the current program and the benchmark, builds the program as of BEFORE (default 18455bb,
# the last one before the changes to frame skipping, answer reuse and template search) from a
# git worktree in build-before/, then runs both on a private X server over a window whose HUD
# lines and sprites change every 0.7 s, with 30 groups (15 text, 15 image, 400x300 regions, 5 s
# interval). Prints for each the CPU share of one core, the resident size and the reads done
# against the reads due, and the ratios after/before.
#
#   ./scripts/program-busy.sh [minutes per pass, default 3] [--warmup SECONDS]
#                             [--only text|image] [--scene hud|line]
#
# ZERIVO_BUSY_BEFORE=<commit> picks another "before"; ZERIVO_BUILD_DIR=<dir> uses an already
# configured tree for the current program instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
before=${ZERIVO_BUSY_BEFORE:-18455bb}
build_dir=${ZERIVO_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  build_dir=build
fi
nice cmake --build "$build_dir" -j "$(nproc)" --target zerivo bench_program_busy

# The old program from its own sources: a detached worktree, configured as the default preset
# does, building only the program.
before_src=$root/build-before/src
if [ ! -e "$before_src/.git" ]; then
  mkdir -p build-before
  git worktree add --detach "$before_src" "$before"
else
  git -C "$before_src" checkout --quiet --detach "$before"
fi
cmake -S "$before_src" -B build-before/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZERIVO_BUILD_TESTS=OFF >/dev/null
nice cmake --build build-before/build -j "$(nproc)" --target zerivo

exec tests/desktop/with_x.sh "$build_dir/bin/bench_program_busy" "$@" \
  --program "before=$root/build-before/build/bin/zerivo" \
  --program "after=$(cd "$build_dir" && pwd)/bin/zerivo"
