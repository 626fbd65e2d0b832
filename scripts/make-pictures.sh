#!/usr/bin/env bash
# Makes the splash window's pictures in resources/: the splash JPEG (with
# ImageMagick) and the program icon (written byte by byte, since ImageMagick
# does not reliably write a 16-colour ICO). The results are committed; run
# this only to change them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$here/.." && pwd)/resources
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Splash, 307 x 207 ---------------------------------------------------
# The splash window writes over the picture: a white status line at
# (16,152)-(300,170) wants a dark band, the magenta name at (200,24)-(262,40)
# a light sheet, and the icon sits at (264,8). No text is drawn here.

books=()
x=20
# width, height, colour of each spine on the shelf (bottom edge at y=138)
for book in "11 62 #2f7f86" "14 74 #c8b58a" "9 56 #46607d" "13 70 #8a4b3f" \
            "10 66 #5f8f7a" "16 78 #d9cfb4" "12 60 #3b6f96" "9 52 #a5895a" \
            "14 72 #6b7f8f" "11 64 #2c5d63" "15 76 #b9a27a" "10 58 #7a5468"; do
  set -- $book
  w=$1 h=$2 c=$3
  top=$((138 - h))
  books+=(-fill "$c" -draw "rectangle $x,$top $((x + w - 1)),137")
  # a paler band where a spine carries its label
  books+=(-fill 'rgba(255,255,255,0.22)' -draw "rectangle $((x + 2)),$((top + 8)) $((x + w - 3)),$((top + 13))")
  books+=(-fill 'rgba(0,0,0,0.18)' -draw "rectangle $((x + w - 2)),$top $((x + w - 1)),137")
  x=$((x + w + 1))
done

columns=()
# three columns of ruled lines under the masthead
for cx in 196 229 262; do
  for y in $(seq 50 5 92); do
    len=28
    [ $(((y + cx) % 3)) -eq 0 ] && len=20
    columns+=(-fill 'rgba(70,80,90,0.55)' -draw "rectangle $cx,$y $((cx + len)),$((y + 1))")
  done
done

convert -size 307x207 xc: \
  -sparse-color Bilinear '0,0 #15425f 306,0 #1d6c73 0,206 #061729 306,206 #0a2a40' \
  \( -size 307x207 xc:none -fill 'rgba(255,255,255,0.07)' -draw 'circle 96,64 96,150' -blur 0x18 \) \
  -composite \
  "${books[@]}" \
  -fill 'rgba(0,0,0,0.35)' -draw 'rectangle 190,17 303,104' \
  -fill '#c3ccd0' -draw 'rectangle 184,20 294,106' \
  -fill '#ece7da' -draw 'rectangle 188,12 300,100' \
  -fill 'rgba(60,60,60,0.75)' -draw 'rectangle 194,44 294,45' \
  -fill 'rgba(60,60,60,0.35)' -draw 'rectangle 194,47 294,47' \
  "${columns[@]}" \
  -fill '#3a7f88' -draw 'rectangle 262,68 290,92' \
  -fill '#b33a2e' -draw 'rectangle 192,22 195,40' \
  -fill '#d9cfb4' -draw 'rectangle 200,132 288,137' \
  -fill '#4f7d91' -draw 'rectangle 204,126 284,131' \
  -fill '#a5895a' -draw 'rectangle 198,120 282,125' \
  -fill '#2f7f86' -draw 'rectangle 206,114 290,119' \
  -fill 'rgba(255,255,255,0.25)' -draw 'rectangle 12,138 296,139' \
  -fill 'rgba(2,10,22,0.55)' -draw 'rectangle 0,146 306,206' \
  -fill 'rgba(120,200,210,0.35)' -draw 'rectangle 0,146 306,146' \
  -strip -interlace none -sampling-factor 2x2 -quality 88 \
  "$work/splash.jpg"
cp "$work/splash.jpg" "$out/splash.jpg"

# --- Icon, one 32 x 32 image in 16 colours with a mask ---------------------
python3 - "$out/Morvanthelic.ico" <<'PY'
import struct, sys

# The standard 16-colour palette (RGB), as every display shows it.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, TEAL, SILVER, GREY, RED, WHITE = 0, 1, 4, 6, 7, 8, 9, 15
CLEAR = None

img = [[CLEAR] * 32 for _ in range(32)]

def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c

def outline(x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img[y0][x] = img[y1][x] = c
    for y in range(y0, y1 + 1):
        img[y][x0] = img[y][x1] = c

# A periodical behind, a newspaper in front with its corner turned down.
rect(8, 1, 28, 25, SILVER)
outline(8, 1, 28, 25, GREY)
rect(3, 5, 23, 29, WHITE)
outline(3, 5, 23, 29, BLACK)
for i in range(5):                      # the top right corner turned down
    for j in range(5):
        x, y = 19 + j, 5 + i
        if j > i:
            img[y][x] = SILVER          # the page behind shows through
        elif j == i or x == 19 or y == 9:
            img[y][x] = BLACK
        else:
            img[y][x] = WHITE
rect(5, 7, 16, 9, NAVY)                 # masthead
rect(5, 11, 21, 11, BLACK)
for y in range(13, 28, 2):              # two columns of text
    rect(5, y, 12, y, GREY)
    if y < 19:
        rect(14, y, 21, y, GREY)
rect(14, 19, 21, 27, TEAL)              # a photograph
# The red mark: a round stamp over the lower right, leaving the page.
for y in range(32):
    for x in range(32):
        d = (x - 25) ** 2 + (y - 25) ** 2
        if d <= 36:
            img[y][x] = RED if d <= 20 or d > 30 else WHITE
        elif d <= 42:
            img[y][x] = MAROON

xor = bytearray()
mask = bytearray()
for y in reversed(range(32)):           # DIB rows, bottom first
    row = img[y]
    for x in range(0, 32, 2):
        a, b = (c if c is not None else 0 for c in row[x:x + 2])
        xor.append(a << 4 | b)
    bits = 0
    for x in range(32):
        bits = bits << 1 | (row[x] is None)
    mask += struct.pack(">I", bits)

header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
body = header + colours + bytes(xor) + bytes(mask)
entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(body), 6 + 16)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + entry + body)
PY

identify "$out/splash.jpg" "$out/Morvanthelic.ico"
