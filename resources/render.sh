#!/bin/sh
# Renders the PNGs from their SVG sources. The PNGs are committed, so a build needs neither
# renderer; run this after changing a drawing. Needs rsvg-convert (librsvg2-bin) and
# ImageMagick's convert.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The product picture: 24-bit colour, no alpha channel.
rsvg-convert images/velkopad.svg -o "$tmp/velkopad.png"
convert "$tmp/velkopad.png" -background white -alpha remove -alpha off -strip \
  -define png:color-type=2 -define png:bit-depth=8 PNG24:images/velkopad.png

# The maker's logo: a palette of at most 256 colours.
rsvg-convert images/varnel-logo.svg -o "$tmp/logo.png"
convert "$tmp/logo.png" -background white -alpha remove -alpha off +dither -colors 256 -strip \
  PNG8:images/varnel-logo.png

# The icon in the hicolor theme's sizes; the small sizes come from the simplified drawing.
app=example.varnel.TstVelkoWin
for size in 16 22 24 32 48 64 128 256; do
  src=icons/tstvelkowin.svg
  [ "$size" -le 24 ] && src=icons/tstvelkowin-small.svg
  dir=icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$src" -o "$tmp/icon.png"
  convert "$tmp/icon.png" -strip PNG32:"$dir/$app.png"
done
