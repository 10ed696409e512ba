#!/usr/bin/env bash
# Draws the viewer's icon (a sheet of log lines, the newest one marked red) with ImageMagick
# at the sizes the window and the notification area use. Run it here after changing it.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#1f4e79' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#f4f7fb' -draw 'roundrectangle 48,36 207,219 12,12' \
  -fill '#c0392b' -draw 'roundrectangle 68,60 187,84 6,6' \
  -fill '#5b7fa6' -draw 'roundrectangle 68,102 187,118 5,5' \
  -draw 'roundrectangle 68,134 163,150 5,5' \
  -draw 'roundrectangle 68,166 187,182 5,5' \
  -draw 'roundrectangle 68,198 143,206 4,4' \
  PNG32:DeRavIzirud-256.png
for size in 16 32 48 64 128; do
  convert DeRavIzirud-256.png -filter Lanczos -resize "${size}x${size}" -strip PNG32:"DeRavIzirud-$size.png"
done
