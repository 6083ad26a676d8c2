#!/usr/bin/env bash
# Cross-builds the libraries of the Windows program from Debian's own source packages with
# mingw-w64, into a cache:
#   <cache>/toolchain.cmake   the toolchain every build here uses (and Qt records)
#   <cache>/prefix/           the installed libraries (static, Qt shared)
#   <cache>/src/, build/      sources and build trees (a library's tree goes once it is installed)
#   <cache>/apt/              a private apt source list and state: the machine's own apt setup
#                             is never read for sources nor changed
# Each library has a stamp named by a key (its source version, its recipe below, the
# toolchain, and the keys of what it builds on) written after its install: a build that was
# killed halfway is redone, a changed recipe rebuilds that library and what builds on it.
#
#   scripts/windows/libraries.sh <cache>
#
# Sourced by scripts/build-windows.sh, which installs the packages this needs first.
set -euo pipefail

ZERIVO_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
MINGW=x86_64-w64-mingw32
JOBS=${ZERIVO_JOBS:-$(nproc)}

# The exact source versions (those the Linux build uses).
declare -A VERSION=(
  [libpng1.6]=1.6.39-2+deb12u5
  [libjpeg-turbo]=1:2.1.5-2
  [leptonlib]=1.82.0-3
  [tesseract]=5.3.0-2
  [opencv]=4.6.0+dfsg-12
  [libsdl2]=2.26.5+dfsg-1
  [libsdl2-mixer]=2.6.2+dfsg-2
  [qt6-base]=6.4.2+dfsg-10
)

log() { echo "build-windows: $*"; }
die() {
  echo "build-windows: $*" >&2
  exit 1
}

# --- sources ------------------------------------------------------------------------------

# Writes a private deb-src list from the Debian archives apt already uses here (so no mirror
# is named in this script), and fetches the source indexes into the cache.
apt_private() {
  local dir=$CACHE/apt
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  APT=(apt-get -q -o "Dir::Etc::sourcelist=$dir/sources.list" -o Dir::Etc::sourceparts=-
       -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
       -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User=root)
  if [ -s "$dir/sources.list" ] && [ -n "$(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mtime -7 2>/dev/null)" ]; then
    return 0
  fi
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$keyring" ] || die "Debian's archive keyring ($keyring) is missing: apt-get install debian-archive-keyring"
  apt-cache policy 2>/dev/null | awk -v key="$keyring" '
    $1 ~ /^[0-9]+$/ && $2 ~ /^https?:\/\// && $NF == "Packages" { uri = $2; split($3, sc, "/"); next }
    uri != "" && $1 == "release" {
      if ($2 ~ /(^|,)o=Debian(,|$)/) print "deb-src [signed-by=" key "] " uri " " sc[1] " " sc[2]
      uri = ""
    }' | sort -u >"$dir/sources.list.new"
  [ -s "$dir/sources.list.new" ] || die "no Debian archive found in apt's configuration (apt-cache policy)"
  mv "$dir/sources.list.new" "$dir/sources.list"
  log "source indexes from: $(awk '{print $3, $4}' "$dir/sources.list" | tr '\n' ' ')"
  "${APT[@]}" update >"$dir/update.log" 2>&1 || {
    cat "$dir/update.log" >&2
    die "apt could not fetch or verify the source indexes (above)"
  }
}

# fetch <package>: the verified source package, unpacked once into src/<package>.
fetch() {
  local pkg=$1 ver=${VERSION[$1]}
  local dest=$CACHE/src/$pkg-${ver//:/_}
  if [ -f "$dest/.zerivo-unpacked" ]; then
    SRC=$dest
    return 0
  fi
  apt_private
  rm -rf "$dest" "$CACHE/src/.get-$pkg"
  mkdir -p "$CACHE/src/.get-$pkg"
  log "fetching the source of $pkg $ver"
  # apt checks every file against the signed index; an unverifiable one is refused.
  if ! (cd "$CACHE/src/.get-$pkg" && "${APT[@]}" source --download-only "$pkg=$ver") \
      >"$CACHE/src/.get-$pkg.log" 2>&1; then
    cat "$CACHE/src/.get-$pkg.log" >&2
    die "the source of $pkg $ver could not be fetched or verified (above)"
  fi
  local dsc
  dsc=$(ls "$CACHE/src/.get-$pkg"/*.dsc)
  # The signature is apt's to check (above); dpkg-source checks the files against the .dsc.
  dpkg-source -x "$dsc" "$dest.tmp" >/dev/null 2>"$CACHE/src/.get-$pkg.log" || {
    cat "$CACHE/src/.get-$pkg.log" >&2
    die "the source of $pkg $ver could not be unpacked (above)"
  }
  # dpkg-source leaves the upstream tarballs beside the tree.
  rm -rf "$CACHE/src/.get-$pkg" "$CACHE/src/.get-$pkg.log" "$CACHE/src/${pkg}_"*.orig*.tar.*
  mv "$dest.tmp" "$dest"
  touch "$dest/.zerivo-unpacked"
  SRC=$dest
}

# --- one library (zlib is Debian's static mingw build, never its DLL) --------------------------------------------------------------------------

cmake_cross() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DZLIB_LIBRARY=/usr/$MINGW/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$MINGW/include \
    "$@" >"$build.configure.log" 2>&1 || {
    tail -40 "$build.configure.log" >&2
    die "configuring $(basename "$build") failed (log: $build.configure.log)"
  }
  nice cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || {
    grep -B2 -A12 -m3 -E "error|Error" "$build.build.log" >&2 || tail -40 "$build.build.log" >&2
    die "building $(basename "$build") failed (log: $build.build.log)"
  }
  cmake --install "$build" >"$build.install.log" 2>&1 || {
    tail -20 "$build.install.log" >&2
    die "installing $(basename "$build") failed"
  }
}

declare -A KEY=()
# library <name> <package> [<depends on>...]: builds with recipe_<name> unless its stamp is there.
library() {
  local name=$1 pkg=$2
  shift 2
  local dep deps=""
  for dep in "$@"; do deps+="${KEY[$dep]} "; done
  local key
  key=$( (echo "$pkg ${VERSION[$pkg]} $deps"; declare -f cmake_cross "recipe_$name"
          cat "$CACHE/toolchain.cmake") |
    sha256sum | cut -c1-16)
  KEY[$name]=$key
  if [ -f "$PREFIX/.stamps/$name-$key" ]; then
    return 0
  fi
  if [ -n "${CHECK_ONLY:-}" ]; then
    MISSING+=("$name")
    return 0
  fi
  local start=$SECONDS
  rm -f "$PREFIX/.stamps/$name"-*
  fetch "$pkg"
  local build=$CACHE/build/$name
  rm -rf "$build"
  mkdir -p "$build" "$PREFIX/.stamps"
  log "building $name (${VERSION[$pkg]})"
  # From inside the cache: a recipe's relative install paths (libjpeg-turbo's documents) land
  # there, never in the caller's folder.
  (cd "$CACHE/build" && "recipe_$name" "$SRC" "$build")
  rm -rf "$build" "$build".*.log
  touch "$PREFIX/.stamps/$name-$key"
  log "$name built in $((SECONDS - start)) s"
}

# --- the recipes (a change here rebuilds that library) ------------------------------------

recipe_png() {
  cmake_cross "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON
}

recipe_jpeg() {
  cmake_cross "$1" "$2" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_DOCDIR=share/doc/libjpeg-turbo \
    -DCMAKE_INSTALL_MANDIR=share/man
}

recipe_leptonica() {
  # Images are read through zlib, PNG and JPEG (the engine's own checks read PNG); the other
  # codecs are left out.
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_PROG=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" \
    -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a"
}

recipe_tesseract() {
  # mingw's import libraries are lower case; a case-sensitive file system needs the same.
  sed -i 's/\bWs2_32\b/ws2_32/g' "$1/CMakeLists.txt"
  # No -march=native: the program runs on any x86-64; the SIMD kernels are chosen at run time.
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF \
    -DBUILD_TESTS=OFF -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DGRAPHICS_DISABLED=ON \
    -DOPENMP_BUILD=OFF -DENABLE_LTO=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    -DLeptonica_DIR="$PREFIX/lib/cmake/leptonica"
}

recipe_opencv() {
  local off=()
  local o
  for o in ZLIB PNG JPEG TIFF WEBP OPENJPEG JASPER OPENEXR PROTOBUF IPP_IW ITT TBB CUDA_STUBS \
           TESTS PERF_TESTS EXAMPLES DOCS JAVA opencv_apps opencv_python3 opencv_python2 \
           opencv_java FAT_JAVA_LIB ZLIB_NG; do
    off+=("-DBUILD_$o=OFF")
  done
  for o in TIFF WEBP OPENJPEG JASPER OPENEXR GDAL GDCM IMGCODEC_HDR IMGCODEC_SUNRASTER \
           IMGCODEC_PXM IMGCODEC_PFM IPP ITT OPENCL OPENCL_SVM OPENCLAMDFFT OPENCLAMDBLAS EIGEN \
           LAPACK PROTOBUF QUIRC ADE FFMPEG GSTREAMER MSMF MSMF_DXVA DSHOW WIN32UI VTK CUDA VA \
           VA_INTEL 1394 GTK QT OPENGL OPENMP TBB HPX OPENVX OBSENSOR DIRECTX OPENNI OPENNI2 \
           CAROTENE ONNX FLATBUFFERS; do
    off+=("-DWITH_$o=OFF")
  done
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_LIST=core,imgproc,imgcodecs \
    "${off[@]}" -DWITH_PNG=ON -DWITH_JPEG=ON \
    -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" \
    -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include" \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_ENABLE_NONFREE=OFF -DENABLE_PRECOMPILED_HEADERS=OFF \
    -DOPENCV_SKIP_PYTHON_LOADER=ON -DINSTALL_CREATE_DISTRIB=OFF
}

recipe_sdl2() {
  cmake_cross "$1" "$2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF
}

recipe_sdl2_mixer() {
  # The program's sounds are MP3 (dr_mp3, inside the source) and WAV; nothing else.
  cmake_cross "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_VENDORED=OFF \
    -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_WAVE=ON \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_GME=OFF -DSDL2MIXER_WAVPACK=OFF \
    -DSDL2_DIR="$PREFIX/lib/cmake/SDL2"
}

recipe_qtbase() {
  local sys=()
  local l
  for l in pcre2 zlib libpng libjpeg freetype harfbuzz doubleconversion md4c sqlite; do
    sys+=("-DFEATURE_system_$l=OFF")
  done
  # OpenGL off the way -no-opengl does it (FEATURE_opengl=OFF alone leaves dynamicgl on);
  # Debian's source has no wintab headers (tablet events off); direct2d stays on (the
  # DirectWrite font database needs it); TLS through Windows' own schannel.
  cmake_cross "$1" "$2" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DINPUT_opengl=no \
    -DFEATURE_ssl=ON -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_testlib=ON "${sys[@]}"
}

all_libraries() {
  library png libpng1.6
  library jpeg libjpeg-turbo
  library leptonica leptonlib png jpeg
  library tesseract tesseract leptonica
  library opencv opencv png jpeg
  library sdl2 libsdl2
  library sdl2_mixer libsdl2-mixer sdl2
  library qtbase qt6-base
}

# Whether every library of the current recipes is in the cache (nothing is built): the names
# of those missing in MISSING.
libraries_ready() {
  CHECK_ONLY=1 build_libraries "$1"
  [ ${#MISSING[@]} -eq 0 ]
}

# --- all of them --------------------------------------------------------------------------

build_libraries() {
  CACHE=$1
  PREFIX=$CACHE/prefix
  MISSING=()
  if [ -n "${CHECK_ONLY:-}" ]; then
    if [ ! -f "$CACHE/toolchain.cmake" ] ||
      ! cmp -s "$ZERIVO_SOURCE_DIR/cmake/toolchains/mingw-w64-x86_64-program.cmake" \
        "$CACHE/toolchain.cmake"; then
      MISSING=(toolchain)
      return 0
    fi
    all_libraries
    return 0
  fi
  mkdir -p "$CACHE/src" "$CACHE/build" "$PREFIX"
  # The toolchain is copied into the cache: Qt's consumers chain-load the file Qt was built
  # with, which must outlive the clone that built it.
  if ! cmp -s "$ZERIVO_SOURCE_DIR/cmake/toolchains/mingw-w64-x86_64-program.cmake" \
      "$CACHE/toolchain.cmake"; then
    cp "$ZERIVO_SOURCE_DIR/cmake/toolchains/mingw-w64-x86_64-program.cmake" "$CACHE/toolchain.cmake"
  fi
  # Only the libraries of this prefix are seen by pkg-config.
  export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig
  export PKG_CONFIG_PATH=""

  all_libraries
  # Written last: the program build takes the prefix only when every library is in it.
  local all
  all=$(for k in png jpeg leptonica tesseract opencv sdl2 sdl2_mixer qtbase; do echo "${KEY[$k]}"; done |
    sha256sum | cut -c1-16)
  if [ ! -f "$PREFIX/.stamps/complete-$all" ]; then
    rm -f "$PREFIX/.stamps/complete-"*
    touch "$PREFIX/.stamps/complete-$all"
  fi
  LIBRARIES_KEY=$all
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -eq 1 ] || die "usage: libraries.sh <cache folder>"
  build_libraries "$1"
fi
