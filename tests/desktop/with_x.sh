#!/usr/bin/env bash
# Runs a command inside a private X server: Xvfb (1920x1080x24, or the size ZERIVO_XVFB_SCREEN
# gives) on a free display, with the openbox window manager. Both are stopped afterwards whatever
# happens, and the command's exit status is returned. Extra Xvfb arguments (e.g.
# "-extension MIT-SHM") come from ZERIVO_XVFB_EXTRA. A missing Xvfb or openbox is a failure,
# never a silent pass.
set -u

if [ $# -eq 0 ]; then
  echo "usage: with_x.sh <command> [args...]" >&2
  exit 2
fi
for tool in Xvfb openbox xprop xev; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with_x: $tool not found (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-x.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd: the server picks a free display and writes its number once it accepts clients.
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 "${ZERIVO_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
  +extension XTEST +extension Composite +extension RANDR +extension MIT-SHM \
  ${ZERIVO_XVFB_EXTRA:-} 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

display=""
for _ in $(seq 1 200); do
  if [ -s "$work/display" ]; then
    display=$(tr -d '[:space:]' <"$work/display")
    [ -n "$display" ] && break
  fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with_x: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

mkdir -p "$work/config" "$work/cache"
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" \
  >"$work/openbox.log" 2>&1 &
wm_pid=$!

ready=0
for _ in $(seq 1 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    ready=1
    break
  fi
  if ! kill -0 "$wm_pid" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ "$ready" -ne 1 ]; then
  echo "with_x: openbox did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

# openbox announces itself before it manages new windows; a window mapped in between stays
# unframed. Map probe windows until one gets managed, then remove it again.
managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "0x"; }
ready=0
for _ in $(seq 1 20); do
  xev -geometry 10x10+0+0 -name zerivo-wm-probe >/dev/null 2>&1 &
  probe=$!
  for _ in $(seq 1 20); do
    if managed; then
      ready=1
      break
    fi
    sleep 0.05
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  [ "$ready" -eq 1 ] && break
done
if [ "$ready" -ne 1 ]; then
  echo "with_x: openbox does not manage windows" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi
for _ in $(seq 1 100); do
  managed || break
  sleep 0.02
done

"$@"
status=$?
exit "$status"
