#!/usr/bin/env bash
# Makes the Debian package from an already built tree (cpack, no second compile), installs it
# with apt-get, and tries the installed program: its files are where they belong, `zerivo` on
# the PATH opens its window (title "Zerivo OCR v<version>", with its icon) on a private Xvfb +
# openbox with a fresh home, writes its log in the folder it was started in, finds its sounds,
# and ends with status 0 within a few seconds of SIGTERM; `zerivo --version` answers without a
# display. The package is removed again at the end unless it was installed before.
#   test-package.sh           uses the tree "build" (scripts/build.sh default)
#   ZERIVO_BUILD_DIR=<dir>    another configured and built tree
set -euo pipefail
cd "$(dirname "$0")/.."

# The part that runs inside the private X server (tests/desktop/with_x.sh sets DISPLAY).
if [ "${1:-}" = "--inside-x" ]; then
  title=$2
  work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-package.XXXXXX")
  pid=""
  # shellcheck disable=SC2317  # run by the trap
  cleanup_x() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap cleanup_x EXIT
  fail() {
    echo "test-package: $*" >&2
    [ -f "$work/out.txt" ] && sed 's/^/  program: /' "$work/out.txt" >&2
    exit 1
  }
  mkdir -p "$work/home" "$work/cwd"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=xcb
  unset OMP_THREAD_LIMIT  # the program sets it for itself
  (cd "$work/cwd" && exec zerivo) >"$work/out.txt" 2>&1 &
  pid=$!

  win=$(timeout 30 xdotool search --sync --name "^${title//./\\.}\$" | head -n 1) ||
    fail "no window titled \"$title\" within 30 s"
  # The icon read from icon/zerivo.ico beside the real executable: its first picture, 256 x 256,
  # leads the property (without it Qt falls back to a 48 x 48 theme icon).
  xprop -id "$win" -notype 32c _NET_WM_ICON | grep -q '= 256, 256,' ||
    fail "the window does not show icon/zerivo.ico"
  log=$work/cwd/zerivo.log
  grep -q "日志文件路径: $log" "$log" 2>/dev/null || fail "no log in the working folder ($log)"
  # The first start saves the default alarm sound, the one beside the real executable.
  config=$XDG_CONFIG_HOME/ZerivoOCR/zerivo_config.json
  for _ in $(seq 1 100); do
    [ -s "$config" ] && break
    sleep 0.1
  done
  sound=/usr/lib/zerivo-ocr/voice/alarm.mp3
  if ! grep -q "\"sound\": \"$sound\"" "$config" 2>/dev/null || [ ! -f "$sound" ]; then
    fail "the saved alarm sound is not the installed $sound: $(grep '"sound"' "$config" 2>&1)"
  fi

  kill -TERM "$pid"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 5 s after SIGTERM"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "ended with status $status after SIGTERM"
  grep -q "程序正在退出..." "$log" || fail "the log does not say the program is ending"
  echo "test-package: window, icon, log, sounds and SIGTERM ok"
  exit 0
fi

tree=$(cd "${ZERIVO_BUILD_DIR:-build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=zerivo-ocr_${version}_${arch}.deb

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=(sudo -n env DEBIAN_FRONTEND=noninteractive)
  else
    echo "test-package: installing the package needs root or password-less sudo" >&2
    exit 1
  fi
else
  SUDO=(env DEBIAN_FRONTEND=noninteractive)
fi

# (a) The package, from the built tree.
rm -f "$tree/$deb"
(cd "$tree" && cpack -G DEB >cpack.log 2>&1) || {
  cat "$tree/cpack.log" >&2
  exit 1
}
[ -f "$tree/$deb" ] || {
  echo "test-package: cpack wrote no $deb" >&2
  exit 1
}
# Only the program and its files.
unexpected=$(dpkg-deb -c "$tree/$deb" | awk '{print $6}' |
  grep -vE '^\./(usr/?|usr/(bin|lib|share)/?|usr/bin/zerivo|usr/lib/zerivo-ocr/.*|usr/share/(applications|icons)/.*)$' || true)
if [ -n "$unexpected" ]; then
  echo "test-package: the package holds more than the program:" >&2
  echo "$unexpected" >&2
  exit 1
fi

# (b) Installed as a user would. --reinstall: a package of the same version left by an earlier
# run is replaced by this build.
was_installed=0
dpkg-query -W -f='${Status}' zerivo-ocr 2>/dev/null | grep -q "install ok installed" && was_installed=1
# shellcheck disable=SC2317  # run by the trap
remove_package() {
  if [ "$was_installed" -eq 0 ]; then
    "${SUDO[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=600 zerivo-ocr >/dev/null
  fi
}
trap remove_package EXIT
"${SUDO[@]}" apt-get install -y -qq --reinstall --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "$tree/$deb" >"$tree/apt-install.log" 2>&1 || {
  cat "$tree/apt-install.log" >&2
  exit 1
}
[ "$(command -v zerivo)" = /usr/bin/zerivo ] || {
  echo "test-package: zerivo on the PATH is \"$(command -v zerivo)\", not /usr/bin/zerivo" >&2
  exit 1
}
for f in /usr/lib/zerivo-ocr/zerivo /usr/lib/zerivo-ocr/voice/alarm.mp3 \
  /usr/lib/zerivo-ocr/icon/zerivo.ico /usr/share/applications/zerivo-ocr.desktop \
  /usr/share/icons/hicolor/256x256/apps/zerivo-ocr.png; do
  [ -f "$f" ] || {
    echo "test-package: $f is not installed" >&2
    exit 1
  }
done

# (c) The installed program's window.
tests/desktop/with_x.sh scripts/test-package.sh --inside-x "Zerivo OCR v$version"

# (d) The version, with no display at all.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY zerivo --version)
[ "$got" = "Zerivo OCR $version" ] || {
  echo "test-package: zerivo --version printed \"$got\"" >&2
  exit 1
}
echo "test-package: $deb installs and runs"
