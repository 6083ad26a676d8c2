#!/usr/bin/env bash
# Builds the Windows program on Debian 12 and lays out what a Windows user downloads:
#   dist/zerivo-ocr-<version>-win64/            the program folder (runs as it is)
#   dist/zerivo-ocr-<version>-win64.zip         the same folder, zipped (the portable program)
#   dist/zerivo-ocr-<version>-win64-setup.exe   the per-user installer
# Its libraries (Qt, OpenCV, Tesseract, Leptonica, SDL2 and SDL2_mixer, libpng, libjpeg) are
# cross-built with mingw-w64 from Debian's own source packages into a cache
# (ZERIVO_WIN_CACHE, default ~/.cache/zerivo/win64): about an hour the first time on two
# cores, then only the program is built. Each step's time is printed.
#   scripts/build-windows.sh [--libraries-only]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Compiler cache hits across clones in other folders: paths inside the tree are hashed
# relative, the working folder not at all.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}

export ZERIVO_WIN_CACHE=${ZERIVO_WIN_CACHE:-${HOME:-/root}/.cache/zerivo/win64}
PROGRAM_VERSION=$(sed -n 's/^project(ZerivoOCR VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
NAME=zerivo-ocr-$PROGRAM_VERSION-win64
DIST=$ROOT/dist
FOLDER=$DIST/$NAME
BUILD=$ROOT/build-windows
MINGW=x86_64-w64-mingw32
GCC_DLLS=/usr/lib/gcc/$MINGW/12-posix

step() {
  local what=$1
  shift
  local start=$SECONDS
  "$@"
  echo "build-windows: $what took $((SECONDS - start)) s"
}

# shellcheck source=windows/libraries.sh
source "$ROOT/scripts/windows/libraries.sh"

configure_and_build() {
  cmake --preset windows >"$ZERIVO_WIN_CACHE/configure-program.log" 2>&1 || {
    tail -40 "$ZERIVO_WIN_CACHE/configure-program.log" >&2
    die "configuring the program failed (log: $ZERIVO_WIN_CACHE/configure-program.log)"
  }
  nice cmake --build --preset windows -j "$JOBS"
}

# The DLLs a Windows binary imports, by name.
imports_of() {
  "$MINGW-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# Copies into the folder every DLL that the binaries there import and that is not part of
# Windows: Qt's, and the C++ runtime Qt and the program share. Anything else unresolved is an
# error, so a missing DLL shows here and not on a user's machine.
copy_imported_dlls() {
  local folder=$1
  local -a queue
  mapfile -t queue < <(find "$folder" -iname '*.exe' -o -iname '*.dll')
  declare -A seen=()
  local bin dll lower found dir
  while [ ${#queue[@]} -gt 0 ]; do
    bin=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports_of "$bin"); do
      lower=${dll,,}
      [ -n "${seen[$lower]:-}" ] && continue
      seen[$lower]=1
      if [ -e "$folder/$dll" ]; then
        continue
      fi
      found=""
      for dir in "$PREFIX/bin" "$GCC_DLLS" "/usr/$MINGW/lib"; do
        if [ -f "$dir/$dll" ]; then
          found=$dir/$dll
          break
        fi
      done
      if [ -n "$found" ]; then
        cp "$found" "$folder/"
        queue+=("$folder/$dll")
      elif ! is_windows_dll "$lower"; then
        die "$(basename "$bin") needs $dll, which was found nowhere"
      fi
    done
  done
}

# DLLs every Windows 10/11 has (the system's own and the API sets).
is_windows_dll() {
  case $1 in
    api-ms-win-*|ext-ms-*) return 0 ;;
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|\
    comdlg32.dll|comctl32.dll|ws2_32.dll|winmm.dll|imm32.dll|version.dll|setupapi.dll|\
    dwmapi.dll|uxtheme.dll|shlwapi.dll|msvcrt.dll|ntdll.dll|crypt32.dll|secur32.dll|\
    bcrypt.dll|ncrypt.dll|iphlpapi.dll|dnsapi.dll|netapi32.dll|userenv.dll|winspool.drv|\
    mpr.dll|wtsapi32.dll|d3d9.dll|d3d11.dll|d3d12.dll|dxgi.dll|d2d1.dll|dwrite.dll|\
    shcore.dll|authz.dll|cfgmgr32.dll|hid.dll|dinput8.dll|xinput1_4.dll|rpcrt4.dll|\
    oleacc.dll|usp10.dll|msimg32.dll|wininet.dll|winhttp.dll|psapi.dll|powrprof.dll|\
    dbghelp.dll|normaliz.dll|wldap32.dll|mswsock.dll|ntdsapi.dll|opengl32.dll) return 0 ;;
  esac
  return 1
}

lay_out_folder() {
  rm -rf "$FOLDER" "$FOLDER.tmp"
  local f=$FOLDER.tmp
  mkdir -p "$f"
  cp "$BUILD/bin/zerivo.exe" "$f/"
  cp -r "$BUILD/bin/voice" "$BUILD/bin/icon" "$f/"
  # The engine's command-line program and its data beside the program: text groups work
  # without a Tesseract installed separately (the in-process engine reads with the same data).
  cp "$PREFIX/bin/tesseract.exe" "$f/"
  mkdir -p "$f/tessdata"
  local lang
  for lang in eng chi_sim chi_tra; do
    cp "/usr/share/tesseract-ocr/5/tessdata/$lang.traineddata" "$f/tessdata/"
  done
  # Qt's plugins and translations, found through qt.conf beside the program.
  mkdir -p "$f/plugins/platforms" "$f/plugins/styles" "$f/plugins/imageformats" "$f/plugins/tls" \
    "$f/translations"
  cp "$PREFIX/plugins/platforms/qwindows.dll" "$f/plugins/platforms/"
  cp "$PREFIX"/plugins/styles/*.dll "$f/plugins/styles/" 2>/dev/null || true
  cp "$PREFIX"/plugins/imageformats/{qico,qjpeg,qgif}.dll "$f/plugins/imageformats/" 2>/dev/null || true
  cp "$PREFIX/plugins/tls/qschannelbackend.dll" "$f/plugins/tls/"
  cp /usr/share/qt6/translations/qt_zh_CN.qm /usr/share/qt6/translations/qt_zh_TW.qm \
    /usr/share/qt6/translations/qtbase_zh_CN.qm /usr/share/qt6/translations/qtbase_zh_TW.qm \
    "$f/translations/" 2>/dev/null || true
  printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$f/qt.conf"
  copy_imported_dlls "$f"
  # Symbols are of no use on a user's machine (the C++ runtime alone carries 20 MB of them).
  find "$f" \( -iname '*.exe' -o -iname '*.dll' \) -exec "$MINGW-strip" --strip-unneeded {} +
  # The third-party licences, as Debian states them.
  mkdir -p "$f/licenses"
  local pkg
  for pkg in "${!VERSION[@]}"; do
    local src=$CACHE/src/$pkg-${VERSION[$pkg]//:/_}
    [ -f "$src/debian/copyright" ] && cp "$src/debian/copyright" "$f/licenses/$pkg.txt"
  done
  cp /usr/share/doc/tesseract-ocr-eng/copyright "$f/licenses/tessdata.txt" 2>/dev/null || true
  mv "$f" "$FOLDER"
}

make_zip() {
  rm -f "$DIST/$NAME.zip"
  (cd "$DIST" && zip -qr -9 "$NAME.zip.tmp" "$NAME" && mv "$NAME.zip.tmp" "$NAME.zip")
}

make_installer() {
  rm -f "$DIST/$NAME-setup.exe"
  makensis -V2 -WX -DVERSION="$PROGRAM_VERSION" -DSOURCE_DIR="$FOLDER" \
    -DOUTFILE="$DIST/$NAME-setup.exe" -DICON="$ROOT/resources/icon/zerivo.ico" \
    "$ROOT/scripts/windows/installer.nsi"
}

main() {
  local libraries_only=false
  case "${1:-}" in
    "") ;;
    --libraries-only) libraries_only=true ;;
    *) die "usage: build-windows.sh [--libraries-only]" ;;
  esac
  step "installing packages" "$ROOT/scripts/install-deps.sh" --windows
  step "the libraries" build_libraries "$ZERIVO_WIN_CACHE"
  $libraries_only && return 0
  mkdir -p "$DIST"
  step "the program" configure_and_build
  step "the program folder" lay_out_folder
  step "the zip" make_zip
  step "the installer" make_installer
  echo "build-windows: $(du -sh "$FOLDER" | cut -f1) in $FOLDER"
  ls -l "$DIST/$NAME.zip" "$DIST/$NAME-setup.exe" | awk '{print "build-windows: " $5 " bytes " $NF}'
}

main "$@"
