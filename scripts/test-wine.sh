#!/usr/bin/env bash
# The Windows platform layer: installs the cross compiler and wine when missing, cross-builds
# the platform library and its tests with mingw-w64 (preset "windows-cross"), and runs them
# through ctest under wine, in a wine prefix of its own on a private Xvfb.
#   scripts/test-wine.sh [ctest arguments...]
# The wine prefix is kept between runs (ZERIVO_WINEPREFIX, by default ~/.cache/zerivo-wine);
# a fresh one takes about half a minute to make.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside-x" ]; then
  shift
  # DISPLAY is the private X server started below.
  marker="$WINEPREFIX/.zerivo-ready"
  if [ ! -f "$marker" ]; then
    echo "test-wine: making the wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait
    # One virtual desktop of 1920x1080: windows, capture and input stay inside wine's own
    # desktop window, whatever window manager the X server has.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f >/dev/null 2>&1
    wineserver --wait
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "test-wine: wine could not make its prefix" >&2
      exit 1
    fi
    touch "$marker"
  fi
  # A wine server kept running makes each test process start quickly. Wine's own services
  # and desktop start with the first program; started here, they do not hold ctest's output
  # pipes open after a test has ended.
  wineserver -p
  wine reg query 'HKCU\Software\Wine\Explorer' >/dev/null 2>&1
  status=0
  OMP_THREAD_LIMIT=1 ctest --preset windows-cross -j 2 "$@" || status=$?
  wineserver -k || true
  exit "$status"
fi

./scripts/install-deps.sh --windows-cross

export WINEPREFIX="${ZERIVO_WINEPREFIX:-${HOME:-/root}/.cache/zerivo-wine}"
export WINEARCH=win64
# No Mono or Gecko install prompts; wine's own diagnostics off (test output stays readable).
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

cmake --preset windows-cross
cmake --build --preset windows-cross

# A private X server without a window manager: wine's virtual desktop is then one plain X
# window that nothing moves or decorates while the tests aim the pointer into it.
work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-wine-x.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 1 200); do
  display=$(tr -d '[:space:]' <"$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "test-wine: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" "$PWD/scripts/test-wine.sh" --inside-x "$@" || status=$?
exit "$status"
