#!/usr/bin/env bash
# Regenerates resources/macos/zerivo.icns, the macOS bundle's icon, from zerivo.ico: its 256-pixel
# picture at the sizes an .icns holds. Needs ImageMagick and icnsutils (Debian: imagemagick
# icnsutils); not needed for building.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256; do
  convert "resources/icon/zerivo.ico[0]" -resize "${size}x${size}" "PNG32:$tmp/icon_$size.png"
done
png2icns resources/macos/zerivo.icns "$tmp"/icon_*.png >/dev/null
echo "resources/macos/zerivo.icns"
