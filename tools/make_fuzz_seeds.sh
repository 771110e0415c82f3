#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into fuzz/corpus/: tiny valid files of every kind the
# decoders claim to read, made with ImageMagick. Run again after adding a variant; the
# output is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v convert >/dev/null || tools/install-deps.sh --test

out=fuzz/corpus
# The folders also hold what fuzzing runs added (hash-named files): seeds are rewritten in
# place, never the folders removed.
mkdir -p "$out/picture" "$out/gif_player" "$out/delay" "$out/writer"
p=$out/picture
src="-size 13x9 gradient:#ff2000-#0040e0"
alpha="-size 13x9 gradient:#ff2000-#0040e0 ( -size 13x9 gradient:white-black ) -alpha off -compose copy_opacity -composite"

# PNG: every colour type and bit depth, interlaced, palette with tRNS.
for d in 1 2 4 8 16; do convert $src -colorspace gray -define png:color-type=0 -define png:bit-depth=$d "$p/grey$d.png"; done
for d in 8 16; do convert $src -define png:color-type=2 -define png:bit-depth=$d "$p/rgb$d.png"; done
for d in 1 2 4 8; do convert $src -colors $((1 << d < 256 ? 1 << d : 256)) -define png:color-type=3 -define png:bit-depth=$d "$p/palette$d.png"; done
for d in 8 16; do convert $alpha -colorspace gray -define png:color-type=4 -define png:bit-depth=$d "$p/greyalpha$d.png"; done
for d in 8 16; do convert $alpha -define png:color-type=6 -define png:bit-depth=$d "$p/rgba$d.png"; done
convert $src -interlace PNG "$p/interlaced.png"
convert $src -colors 8 -transparent "#ff2000" -define png:color-type=3 "$p/palette-trns.png"
convert $src -colorspace gray -transparent black -define png:color-type=0 "$p/grey-trns.png"

# JPEG: baseline, progressive, grey, CMYK, subsampling variants, restart markers.
convert $src -quality 80 "$p/baseline.jpg"
convert $src -interlace JPEG "$p/progressive.jpg"
convert $src -colorspace gray "$p/grey.jpg"
convert $src -colorspace CMYK "$p/cmyk.jpg"
convert $src -colorspace CMYK -interlace JPEG "$p/cmyk-progressive.jpg"
convert $src -sampling-factor 2x2 "$p/420.jpg"
convert $src -sampling-factor 1x1 "$p/444.jpg"
convert $src -define jpeg:restart-interval=1 "$p/restart.jpg"

# Photos with an orientation tag: ImageMagick writes none, so the Exif data (IFD0 with tag
# 0x0112 only) goes in by hand, an APP1 segment after JFIF's APP0 and an eXIf chunk after IHDR.
python3 - "$p" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
def tiff(order, value):
    f = '<' if order == b'II' else '>'
    return (order + struct.pack(f + 'HI', 42, 8) + struct.pack(f + 'H', 1)
            + struct.pack(f + 'HHIHH', 0x0112, 3, 1, value, 0) + b'\0\0\0\0')
jpeg = open(f'{folder}/baseline.jpg', 'rb').read()
body = b'Exif\0\0' + tiff(b'MM', 6)
at = 4 + struct.unpack('>H', jpeg[4:6])[0]
open(f'{folder}/oriented-6.jpg', 'wb').write(
    jpeg[:at] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + jpeg[at:])
png = open(f'{folder}/rgb8.png', 'rb').read()
data = tiff(b'II', 5)
chunk = struct.pack('>I', len(data)) + b'eXIf' + data + struct.pack('>I', zlib.crc32(b'eXIf' + data))
open(f'{folder}/oriented-5.png', 'wb').write(png[:33] + chunk + png[33:])
PY

# BMP: OS/2 and Windows headers, every depth, bitfields, RLE8, top-down.
for d in 1 4 8 24; do convert $src -colors $((d == 24 ? 256 : 1 << d)) -type $([[ $d == 24 ]] && echo TrueColor || echo Palette) "bmp2:$p/os2-$d.bmp"; done
for d in 1 4 8; do convert $src -colors $((1 << d)) -type Palette "bmp3:$p/win-$d.bmp"; done
convert $src -type TrueColor "bmp3:$p/win-24.bmp"
convert $alpha "bmp3:$p/win-32.bmp"
convert $src -define bmp:subtype=RGB565 "bmp:$p/bitfields-565.bmp"
convert $src -define bmp:subtype=ARGB4444 "bmp:$p/bitfields-4444.bmp"
convert $alpha "bmp:$p/v4-32.bmp"
convert $alpha "bmp:$p/v5-32.bmp"
convert $src -colors 16 -type Palette -compress RLE "bmp3:$p/rle8.bmp"
python3 - "$p/win-24.bmp" "$p/topdown-24.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
off, = struct.unpack_from('<I', data, 10)
w, h = struct.unpack_from('<ii', data, 18)
stride = (w * 3 + 3) & ~3
rows = [data[off + i * stride: off + (i + 1) * stride] for i in range(h)]
data[off:off + stride * h] = b''.join(reversed(rows))
struct.pack_into('<i', data, 22, -h)
open(sys.argv[2], 'wb').write(data)
PY

# GIF: offsets, local tables, interlace, transparency, disposal 3, loop counts.
g=$out/gif_player
convert $src -colors 32 "$p/still.gif"
convert -dispose None -delay 0 -size 16x12 xc:navy \
  -dispose Previous -delay 2 -page 16x12+3+2 -size 6x5 xc:yellow \
  -dispose Background -delay 5 -page 16x12+8+6 -size 7x5 xc:red \
  -dispose None -delay 7 -page 16x12+1+1 -size 4x4 xc:lime \
  -loop 2 "$g/disposals.gif"
convert -delay 10 $src -colors 16 \( $src -flop -colors 64 \) \( $src -flip -colors 4 \) -loop 0 "$g/local-tables.gif"
convert -delay 3 $src -colors 16 -interlace GIF \( $src -negate -colors 16 \) -loop 0 "$g/interlaced.gif"
convert -delay 4 -dispose Background $alpha -colors 16 \( $alpha -flop -colors 16 \) "$g/transparent.gif"
convert -page 20x20+5+5 $src -colors 8 "$g/offset-single.gif"
cp "$g/disposals.gif" "$g/offset-single.gif" "$p/"

# Delay texts as users type them.
d=$out/delay
i=0
for text in '' '100,100,100,100' '20,50' ' 20 , 30' '20,' ',20' '20,,30' '-5' '70000' '2147483648' \
    '-2147483648' '+20,$14,0x14,x14' '"20",30' '"20,30' '"2""0"x,3' '$FFFFFFFF' '-$80000000' \
    '５０，２０' '＂１，２＂，－５，０ｘ１Ｆ，＄ａ,5０　３'; do
  printf '%s' "$text" >"$d/text$((i++))"
done

# Writer round trips: header bytes (width, height, frames, clear point, delay length), then
# the delay text and pixel bytes.
w=$out/writer
printf '\x07\x05\x01\x00\x00\x03100\xff\xff\xff\x00\x00\x00' >"$w/two-colours"
printf '\x2f\x2f\x02\x10\x10\x0520,30' >"$w/black-cleared"
[[ -f "$w/noise" ]] || head -c 600 /dev/urandom >"$w/noise"
python3 -c "import sys; sys.stdout.buffer.write(bytes([31,31,2,0,0,0]) + bytes(range(256))*3)" >"$w/gradient"

ls -l "$out"/* | awk '{ s += $5 } END { print "seed bytes:", s }'
