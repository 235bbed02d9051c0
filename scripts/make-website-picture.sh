#!/bin/sh
# Draws the picture of the web site dialogs (bitmap 1463,
# resources/quillon/websites/website.png): a blue globe with its meridians
# and parallels over a white page with a browser's title strip.
#
#   make-website-picture.sh [folder]
set -e
out=${1:-$(dirname "$0")/../resources/quillon/websites}
mkdir -p "$out"
convert -size 72x72 xc:white \
  -fill '#d8d8d8' -stroke '#808080' -draw 'rectangle 2,2 69,69' \
  -fill '#3c6eb4' -stroke none -draw 'rectangle 3,3 68,11' \
  -fill white -draw 'circle 8,7 10,7' -draw 'circle 15,7 17,7' \
  -fill '#5a9be6' -stroke '#1e4b8c' -strokewidth 2 -draw 'circle 36,42 36,18' \
  -fill none -stroke '#dceaff' -strokewidth 1 \
  -draw 'ellipse 36,42 10,24 0,360' -draw 'line 36,18 36,66' \
  -draw 'line 12,42 60,42' -draw 'line 15,31 57,31' -draw 'line 15,53 57,53' \
  -strip "$out/website.png"
