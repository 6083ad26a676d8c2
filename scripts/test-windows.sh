#!/usr/bin/env bash
# The whole Windows program under wine, on a private Xvfb with one wine virtual desktop:
#   1. builds it (scripts/build-windows.sh: libraries from the cache, program, folder, zip,
#      installer);
#   2. the unit tests cross-built for Windows (the fake platform; Windows paths, UTF-16 file
#      names, CRLF files);
#   3. the portable folder's zerivo.exe: --version and --help in the console, a start without
#      tessdata/ (it says so and keeps running), a screenshot of its window, its resident size
#      idle, then end to end: a text group presses its key in a window of the test, and
#      background monitoring answers inside a covered window;
#   4. the installer: silent install, the installed program's --version, uninstall keeping the
#      user's configuration.
#   scripts/test-windows.sh [--no-build]
# The wine prefix is kept between runs (ZERIVO_WINEPREFIX, default ~/.cache/zerivo-wine-program).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/windows/wine.sh"

export ZERIVO_WIN_CACHE=${ZERIVO_WIN_CACHE:-${HOME:-/root}/.cache/zerivo/win64}
VERSION=$(sed -n 's/^project(ZerivoOCR VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FOLDER=$ROOT/dist/zerivo-ocr-$VERSION-win64
SETUP=$ROOT/dist/zerivo-ocr-$VERSION-win64-setup.exe
OUT=$ROOT/build-windows/test-windows
failures=0

say() { echo "test-windows: $*"; }
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}
step() {
  local what=$1
  shift
  local start=$SECONDS
  if "$@"; then
    say "$what passed in $((SECONDS - start)) s"
  else
    fail "$what (after $((SECONDS - start)) s)"
  fi
}

# Runs a Windows program and waits for it; its output in $OUT/<name>.out.
run_wine() {
  local name=$1
  shift
  timeout 120 wine "$@" >"$OUT/$name.out" 2>&1
}

command_line() {
  run_wine version "$FOLDER/zerivo.exe" --version || { cat "$OUT/version.out"; return 1; }
  grep -q "^Zerivo OCR $VERSION" "$OUT/version.out" || { cat "$OUT/version.out"; return 1; }
  run_wine help "$FOLDER/zerivo.exe" --help || { cat "$OUT/help.out"; return 1; }
  grep -q -- "--version" "$OUT/help.out" && grep -q "显示版本并退出" "$OUT/help.out" ||
    { cat "$OUT/help.out"; return 1; }
  # An unknown option is refused with status 2.
  local rc=0
  timeout 60 wine "$FOLDER/zerivo.exe" --no-such-option >"$OUT/bad.out" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] || { say "unknown option: exit $rc"; cat "$OUT/bad.out"; return 1; }
}

# Starts the folder's program in its own working folder, waits for its window.
# Sets PROGRAM_PID; the log is <work>/zerivo.log. Under wine a start now and then dies in Qt's
# first layout with a page fault inside Qt6Core (traced to Qt's font code on wine's GDI; not
# seen on Windows): such a start is made again, at most twice, and said so.
start_program() {
  local attempt
  for attempt in 1 2 3; do
    start_program_once "$@" && return 0
    grep -q "Unhandled page fault" "$2/stdout" 2>/dev/null || return 1
    kill -0 "$PROGRAM_WINE" 2>/dev/null && return 1
    [ "$attempt" -lt 3 ] && say "the program died at start with a page fault under wine; starting it again"
    sleep 2
  done
  return 1
}

start_program_once() {
  local folder=$1 work=$2
  rm -rf "$work"
  mkdir -p "$work"
  # Each start with no configuration (wine gives its programs its own %APPDATA%).
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/ZerivoOCR"
  (cd "$work" && exec wine "$folder/zerivo.exe" >"$work/stdout" 2>&1) &
  PROGRAM_WINE=$!
  local i
  for i in $(seq 1 600); do
    if grep -q "全局快捷键设置成功" "$work/zerivo.log" 2>/dev/null; then
      # wine runs the program in the process it was started as.
      PROGRAM_PID=$PROGRAM_WINE
      sleep 2  # the first paint
      return 0
    fi
    kill -0 "$PROGRAM_WINE" 2>/dev/null || break
    sleep 0.1
  done
  say "the program did not come up"
  cat "$work/zerivo.log" "$work/stdout" 2>/dev/null | tail -30
  return 1
}

stop_program() {
  # The close button's way: WM_CLOSE to its windows, through wine's taskkill.
  wine taskkill /im zerivo.exe >/dev/null 2>&1 || true
  local i
  for i in $(seq 1 200); do
    kill -0 "$PROGRAM_WINE" 2>/dev/null || return 0
    sleep 0.1
  done
  wine taskkill /f /im zerivo.exe >/dev/null 2>&1 || true
  wait "$PROGRAM_WINE" 2>/dev/null || true
  return 1
}

window_and_idle_size() {
  local work=$OUT/window
  rm -rf "$work"
  start_program "$FOLDER" "$work" || return 1
  import -window root "$OUT/zerivo-wine.png"
  say "screenshot: $OUT/zerivo-wine.png"
  # Resident size after a quiet while (the program idle, nothing started).
  sleep 20
  local rss
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$PROGRAM_PID/status" 2>/dev/null || echo "?")
  say "zerivo.exe idle under wine: VmRSS ${rss} KiB"
  local ok=0
  grep -q "Tesseract OCR引擎就绪" "$work/zerivo.log" || { say "engine not ready"; ok=1; }
  stop_program || { say "did not end on WM_CLOSE"; ok=1; }
  grep -q "程序正在退出..." "$work/zerivo.log" || { say "no exit line"; ok=1; }
  [ "$ok" -eq 0 ] || tail -20 "$work/zerivo.log"
  return "$ok"
}

# A folder without tessdata/: the engine check says why and the program keeps running.
without_tessdata() {
  local work=$OUT/no-tessdata
  rm -rf "$work" "$OUT/folder-no-tessdata"
  cp -r "$FOLDER" "$OUT/folder-no-tessdata"
  rm -rf "$OUT/folder-no-tessdata/tessdata"
  start_program "$OUT/folder-no-tessdata" "$work" || return 1
  local ok=0
  grep -q "功能测试失败" "$work/zerivo.log" || { say "no engine failure line"; ok=1; }
  grep -q "Tesseract OCR引擎就绪" "$work/zerivo.log" && { say "engine ready without data"; ok=1; }
  kill -0 "$PROGRAM_WINE" 2>/dev/null || { say "the program ended"; ok=1; }
  stop_program || ok=1
  [ "$ok" -eq 0 ] || cat "$work/zerivo.log"
  rm -rf "$OUT/folder-no-tessdata"
  return "$ok"
}

# The test programs of the build tree find Qt's and the C++ runtime's DLLs and Qt's plugins
# where the libraries were built (the program folder has its own copies), the engine's language
# data in Debian's folder, and the fonts of Qt's offscreen platform in one folder of the host's.
ctest_wine() {
  local prefix=$ZERIVO_WIN_CACHE/prefix fonts=$OUT/fonts
  mkdir -p "$fonts"
  ln -sf /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/opentype/noto/NotoSansCJK-*.ttc \
    "$fonts/"
  WINEPATH="$(winepath -w "$prefix/bin");$(winepath -w /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winepath -w /usr/x86_64-w64-mingw32/lib)" \
    QT_PLUGIN_PATH="$(winepath -w "$prefix/plugins")" \
    QT_QPA_FONTDIR="$(winepath -w "$fonts")" \
    TESSDATA_PREFIX="$(winepath -w /usr/share/tesseract-ocr/5/tessdata)" \
    ctest --preset windows --output-on-failure "$@"
}

inside_x() {
  wine_prepare_prefix
  step "unit tests under wine" ctest_wine -L unit -j 2
  step "command line (--version, --help, an unknown option)" command_line
  step "window, screenshot and idle size" window_and_idle_size
  step "a folder without tessdata" without_tessdata
  step "end to end: text group, background group" ctest_wine -L desktop
  wineserver -k || true
  step "installer" "$ROOT/scripts/windows/test-installer.sh" "$SETUP" "$VERSION"
}

main() {
  if [ "${1:-}" != "--no-build" ]; then
    "$ROOT/scripts/build-windows.sh"
  fi
  wine_use_prefix "${ZERIVO_WINEPREFIX:-${HOME:-/root}/.cache/zerivo-wine-program}"
  rm -rf "$OUT"
  mkdir -p "$OUT"
  trap 'stop_private_x' EXIT
  start_private_x "$OUT/x"
  inside_x
  if [ "$failures" -ne 0 ]; then
    say "$failures stage(s) failed"
    exit 1
  fi
  say "all passed"
}

main "$@"
