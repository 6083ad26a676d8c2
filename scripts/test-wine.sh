#!/usr/bin/env bash
# The Windows platform layer: installs the cross compiler and wine when missing, cross-builds
# the platform library and its tests with mingw-w64 (preset "windows-cross"), and runs them
# through ctest under wine, in a wine prefix of its own on a private Xvfb.
#   scripts/test-wine.sh [ctest arguments...]
# The wine prefix is kept between runs (ZERIVO_WINEPREFIX, by default ~/.cache/zerivo-wine);
# a fresh one takes about half a minute to make.
set -euo pipefail
cd "$(dirname "$0")/.."

source "$PWD/scripts/windows/wine.sh"

if [ "${1:-}" = "--inside-x" ]; then
  shift
  # DISPLAY is the private X server started below.
  wine_prepare_prefix
  status=0
  OMP_THREAD_LIMIT=1 ctest --preset windows-cross -j 2 "$@" || status=$?
  wineserver -k || true
  exit "$status"
fi

./scripts/install-deps.sh --windows-cross

wine_use_prefix "${ZERIVO_WINEPREFIX:-${HOME:-/root}/.cache/zerivo-wine}"

cmake --preset windows-cross
cmake --build --preset windows-cross

work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-wine-x.XXXXXX")
cleanup() {
  stop_private_x
  rm -rf "$work"
}
trap cleanup EXIT
start_private_x "$work"
status=0
"$PWD/scripts/test-wine.sh" --inside-x "$@" || status=$?
exit "$status"
