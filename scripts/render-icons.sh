#!/usr/bin/env bash
# Renders desktop/icons/quorvent.svg into the PNG sizes that are kept beside
# it (for the icon theme and the window). Run after changing the drawing;
# needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
icons=$(cd "$(dirname "$0")/../desktop/icons" && pwd)
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$icons/quorvent.svg" -o "$icons/${size}x${size}/quorvent.png"
done
