#!/usr/bin/env bash
# Installs what Zerivo OCR needs to build, run and test on Debian 12.
# Only missing packages are installed; the dpkg lock is waited for, not fought.
#   install-deps.sh                  the native build and its tests
#   install-deps.sh --windows-cross  only what the Windows cross build and its tests under wine
#                                    need (scripts/test-wine.sh)
#   install-deps.sh --windows        what the whole Windows program needs: its libraries built
#                                    from Debian's sources, the folder, zip and installer, and
#                                    its tests under wine (scripts/build-windows.sh, test-windows.sh)
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 6 (Widgets, Network, Test) and its X11 / offscreen platform plugins
  qt6-base-dev qt6-qpa-plugins libgl-dev
  # Qt's own texts (file dialogs, standard buttons) in Chinese
  qt6-translations-l10n
  # vision and OCR
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libtesseract-dev libleptonica-dev tesseract-ocr
  tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  # sound
  libsdl2-dev libsdl2-mixer-dev
  # JSON and tests
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # X11 platform layer
  libx11-dev libxtst-dev libxi-dev libxext-dev libxrandr-dev libxcomposite-dev
  # desktop tests: a real X server, a window manager, tools and fonts
  xvfb xauth openbox xdotool x11-utils imagemagick
  fonts-noto-cjk fonts-noto-color-emoji
  # the release check's tests make their own certificate authority
  openssl
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # the small-text benchmark renders its lines in DejaVu Sans and DejaVu Serif
  fonts-dejavu-core
  # the Debian package (scripts/test-package.sh): cpack's dependency scan (dpkg-shlibdeps)
  dpkg-dev
)

# Windows platform layer: cross-built with mingw-w64 (POSIX threads, for std::thread), its
# tests run under wine on a private Xvfb. GoogleTest is built for mingw from Debian's sources.
WINDOWS_CROSS_PACKAGES=(
  cmake ninja-build ccache
  g++-mingw-w64-x86-64-posix wine wine64
  googletest xvfb
)

# The whole Windows program. Sources come through apt-get source (dpkg-dev unpacks them, with
# the archive's keyring); Qt's cross build uses the host's Qt tools of the same version; the
# program's data (Tesseract's languages, Qt's Chinese translations) is taken from Debian's
# packages as it is; wine shows Chinese with a host CJK font.
WINDOWS_PACKAGES=(
  "${WINDOWS_CROSS_PACKAGES[@]}"
  dpkg-dev debian-archive-keyring xz-utils perl python3 nasm libz-mingw-w64-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nlohmann-json3-dev
  tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  nsis zip unzip binutils-mingw-w64-x86-64
  xauth imagemagick fonts-noto-cjk fonts-dejavu-core xdotool x11-utils
)

case "${1:-}" in
  "") ;;
  --windows-cross) PACKAGES=("${WINDOWS_CROSS_PACKAGES[@]}") ;;
  --windows) PACKAGES=("${WINDOWS_PACKAGES[@]}") ;;
  *)
    echo "usage: install-deps.sh [--windows-cross | --windows]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

cmd=(apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=(sudo -n env DEBIAN_FRONTEND=noninteractive)
  else
    echo "install-deps: these packages are missing: ${missing[*]}"
    echo "Run as root:"
    echo "  apt-get update && DEBIAN_FRONTEND=noninteractive ${cmd[*]}"
    exit 1
  fi
else
  SUDO=(env DEBIAN_FRONTEND=noninteractive)
fi

echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${SUDO[@]}" "${cmd[@]}"
