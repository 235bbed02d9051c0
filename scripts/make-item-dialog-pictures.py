#!/usr/bin/env python3
"""Draws the band colour bitmap of the analog item form that the program's
other pictures do not hold already:

  resources/quillon/itemdialogs/band_blue.png  the first band colour (242)

The yellow and red bands (244, 243) are the thermostat parameter dialog's.
Run from the repository root; needs python3-pil."""
from PIL import Image, ImageDraw

image = Image.new("RGB", (16, 12), (192, 192, 192))
draw = ImageDraw.Draw(image)
draw.rectangle([1, 1, 14, 10], fill=(40, 70, 200), outline=(0, 0, 0))
image.save("resources/quillon/itemdialogs/band_blue.png")
