#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the Kestrix mark and word logo from scratch with ImageMagick and
# writes the three images beside this script. Run it again after changing a
# colour or a size; the images are committed, so builds do not need it.
set -euo pipefail
cd "$(dirname "$0")"

teal='#0f6e84'
amber='#f2a33a'
ink='#16313b'
font_bold='DejaVu-Sans-Bold'

# The mark: a teal rounded tile holding a white battery outline with an amber
# charge bar, drawn on a 128 px grid, magnified by $3 (default 1) before it
# is scaled to its size, so that a large icon is as sharp as a small one.
mark() {  # $1: output file, $2: size in pixels, $3: magnification
  local scale=${3:-1}
  local grid=$((128 * scale))
  convert -size "${grid}x${grid}" xc:none \
    -fill "$teal" -draw "scale $scale,$scale roundrectangle 4,4 123,123 22,22" \
    -fill none -stroke white -strokewidth 8 -draw "scale $scale,$scale roundrectangle 26,40 94,88 8,8" \
    -stroke none -fill white -draw "scale $scale,$scale rectangle 97,54 106,74" \
    -fill "$amber" -draw "scale $scale,$scale rectangle 36,50 60,78" \
    -fill white -draw "scale $scale,$scale polygon 70,46 62,66 72,66 66,84 84,60 74,60 80,46" \
    -resize "$2x$2" -depth 8 "PNG32:$1"
}

mark kestrix_logo_128x128.png 128

# The word logo: the mark, then the name and a thin rule under it.
mark /tmp/kestrix_mark_59.png 59
convert -size 300x59 xc:none \
  /tmp/kestrix_mark_59.png -geometry +0+0 -composite \
  -font "$font_bold" -pointsize 34 -fill "$ink" -annotate +70+40 'KESTRIX' \
  -fill "$amber" -draw 'rectangle 71,47 226,50' \
  -depth 8 PNG32:kestrix_logo_full_300x59.png
rm -f /tmp/kestrix_mark_59.png

# The icon: the mark at the sizes a desktop asks for.
convert kestrix_logo_128x128.png -define icon:auto-resize=64,48,32,16 kestrix_icon.ico

# The installed icon at the usual sizes, drawn large and scaled down so that
# 256 px is as sharp as 16; packwarden.svg is the same mark as a drawing.
mkdir -p icons
for size in 16 32 48 64 128 256; do
  mark "icons/packwarden_$size.png" "$size" 4
done
