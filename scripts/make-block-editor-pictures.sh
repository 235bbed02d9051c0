#!/bin/sh
# Draws the pictures of the block editors' image check boxes
# (resources/quillon/blockeditors/) with ImageMagick, each labelled with what
# it stands for:
#
#   1406 anykind_analog   23 x 23  blue gradient square: analog sources only
#   1404 anykind_digital  23 x 23  red gradient square: digital sources only
#   1405 anykind_any      23 x 23  square split red and blue: every kind
#   106  edge_rising      50 x 24  arrow into a rising step
#   105  edge_falling     50 x 24  arrow into a falling step
#   195  output_normal    48 x 48  "Normal" over a buffer
#   196  output_invert    48 x 48  "Invert" over an inverter
#   208  contact_no       68 x 53  "N.O." over a normally open contact
#   209  contact_nc       68 x 53  "N.C." over a normally closed contact
#   1446 pulse_positive   50 x 24  positive pulse with an arrow
#   1447 pulse_negative   50 x 24  negative pulse with an arrow
#   1448 action_reverse   48 x 48  "Reverse" over a falling line
#   1449 action_direct    48 x 48  "Direct" over a rising line
#   246  clock_days      224 x 16  the day names Mon … Sun, 32 pixels each
#   1443 powered_by      120 x 30  the weather service's credit: a cloud and "weather service"
#
#   make-block-editor-pictures.sh [folder]
set -e
out=${1:-$(dirname "$0")/../resources/quillon/blockeditors}
mkdir -p "$out"
font=DejaVu-Sans
small="-font $font -pointsize 8 -fill black -stroke none"

gradient() { # name, top colour, bottom colour, letter
  convert -size 21x21 gradient:"$2"-"$3" -bordercolor black -border 1 \
    -font $font -pointsize 10 -fill white -gravity center -annotate +0+0 "$4" -strip "$out/$1.png"
}
gradient anykind_analog '#8080ff' '#080880' A
gradient anykind_digital '#ff8080' '#800808' D
convert -size 21x21 xc:'#800808' -fill '#080880' -draw 'polygon 21,0 21,21 0,21' \
  -bordercolor black -border 1 -font $font -pointsize 9 -fill white -gravity center -annotate +0+0 '*' \
  -strip "$out/anykind_any.png"

step() { # name, path of the step, label
  convert -size 50x24 xc:white -fill none -stroke black -strokewidth 1 -draw "$2" \
    -draw 'line 4,12 14,12' -draw 'polygon 14,9 18,12 14,15' $small -annotate +30+22 "$3" -strip "$out/$1.png"
}
step edge_rising 'polyline 20,18 30,18 30,5 46,5' rise
step edge_falling 'polyline 20,5 30,5 30,18 46,18' fall

convert -size 48x48 xc:white -fill none -stroke black -draw 'polygon 12,20 12,44 34,32' \
  -draw 'line 2,32 12,32' -draw 'line 34,32 46,32' $small -gravity north -annotate +0+2 Normal \
  -strip "$out/output_normal.png"
convert -size 48x48 xc:white -fill none -stroke black -draw 'polygon 10,20 10,44 30,32' \
  -draw 'circle 34,32 37,32' -draw 'line 2,32 10,32' -draw 'line 38,32 46,32' \
  $small -gravity north -annotate +0+2 Invert -strip "$out/output_invert.png"

convert -size 68x53 xc:white -fill none -stroke black -strokewidth 2 -draw 'line 4,36 24,36' \
  -draw 'line 44,36 64,36' -draw 'line 24,36 42,26' $small -gravity north -annotate +0+3 N.O. \
  -strip "$out/contact_no.png"
convert -size 68x53 xc:white -fill none -stroke black -strokewidth 2 -draw 'line 4,36 24,36' \
  -draw 'line 44,36 64,36' -draw 'line 24,36 44,36' -draw 'line 30,28 38,44' \
  $small -gravity north -annotate +0+3 N.C. -strip "$out/contact_nc.png"

pulse() { # name, path, label
  convert -size 50x24 xc:white -fill none -stroke black -draw "$2" \
    -draw 'line 4,12 10,12' -draw 'polygon 10,9 14,12 10,15' $small -annotate +34+22 "$3" -strip "$out/$1.png"
}
pulse pulse_positive 'polyline 16,18 22,18 22,4 32,4 32,18 46,18' '+'
pulse pulse_negative 'polyline 16,4 22,4 22,18 32,18 32,4 46,4' '-'

convert -size 48x48 xc:white -fill none -stroke black -strokewidth 2 -draw 'line 6,18 42,44' \
  $small -gravity north -annotate +0+2 Reverse -strip "$out/action_reverse.png"
convert -size 48x48 xc:white -fill none -stroke black -strokewidth 2 -draw 'line 6,44 42,18' \
  $small -gravity north -annotate +0+2 Direct -strip "$out/action_direct.png"

# The clock editor's day buttons: one strip cut into seven images.
args=""
x=16
for day in Mon Tue Wed Thu Fri Sat Sun; do
  args="$args -annotate +$((x - 16))+0 $day"
  x=$((x + 32))
done
convert -size 224x16 xc:'#f0f0f0' -font $font -pointsize 10 -fill black -gravity west $args \
  -strip "$out/clock_days.png"

# The weather editors' "Powered by" picture: a neutral cloud and a caption.
convert -size 120x30 xc:white -fill '#8fb5e0' -stroke '#4a6f9a' \
  -draw 'circle 14,18 14,9' -draw 'circle 24,14 24,5' -draw 'circle 32,19 32,12' -draw 'rectangle 10,18 36,25' \
  -stroke none -fill '#4a6f9a' -font $font -pointsize 10 -annotate +42+19 'weather service' \
  -strip "$out/powered_by.png"
