#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit and desktop) through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default
export OMP_THREAD_LIMIT=1
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
