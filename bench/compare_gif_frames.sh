#!/usr/bin/env bash
# The frames that GIFを読み込んで編集… and pellimo-cli --frames take from a GIF
# (frames::ComposeGifFrames, written out by tools/gif_frames) against the frames Chromium's own
# GIF decoder composes (tools/browser_frames.js, through WebCodecs), pixel for pixel with
# alpha, for GIFs made by ImageMagick, ffmpeg, gifsicle and pellimo-cli, and copies of one of
# them with the disposal of a middle frame set to each of 2, 3, 4, 5 and 7. Prints one line per
# file: frames compared and how many differ; and where the delays differ (Chromium reports a
# delay of 0 as 0, which the frames take as 10, the time browsers show it for).
#   bench/compare_gif_frames.sh [WORKDIR]
# Needs Debian's chromium and playwright-core from npm
# (npm install --prefix ~/.cache/pellimo-bench playwright-core).
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d)}
mkdir -p "$work"

tools/install-deps.sh --bench
cmake --preset dev >/dev/null
cmake --build --preset dev --target pellimo-cli gif_frames >/dev/null
cli=$PWD/build/app/cli/pellimo-cli
frames=$PWD/build/tools/gif_frames
browser=$PWD/tools/browser_frames.js
convert=/usr/bin/convert
export NODE_PATH=${NODE_PATH:-$HOME/.cache/pellimo-bench/node_modules}
if ! command -v node >/dev/null || [[ ! -x /usr/bin/chromium ]] ||
  ! node -e 'require("playwright-core")' 2>/dev/null; then
  echo "chromium or playwright-core not found" >&2
  exit 77
fi

cd "$work"
$convert -size 60x40 xc:none -fill red -draw 'circle 30,20 30,5' -dispose None \
  \( -size 20x20 xc:blue -repage +5+5 -dispose Background \) \
  \( -size 25x15 xc:'#00ff0080' -repage +30+20 -dispose Previous \) \
  \( -size 10x10 xc:yellow -repage +45+2 -dispose None \) -set delay 7 -loop 2 im_disposal.gif
$convert -size 64x48 gradient:red-blue \( +clone -flip \) \( -size 64x48 plasma:fractal -seed 3 \) \
  -set delay 20 -loop 0 im_photo.gif
$convert -size 40x40 xc:white -fill black -draw 'rectangle 0,0 20,20' \
  \( -size 40x40 xc:none -fill green -draw 'circle 20,20 20,5' \) -layers Optimize im_opt.gif
$convert -size 40x40 xc:none -fill blue -draw 'circle 20,20 20,8' \( +clone -roll +8+0 \) \
  \( +clone -roll +8+0 \) -set dispose Background -interlace GIF -set delay 5 im_interlaced_bg.gif
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -y ff_plain.gif
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -vf \
  "split[a][b];[a]palettegen=reserve_transparent=1:stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" \
  -y ff_trans.gif
ffmpeg -v error -f lavfi -i \
  "color=c=red@0.0:size=64x48:rate=5:duration=1,format=rgba,drawbox=x=t*40:y=10:w=12:h=12:c=blue@1:t=fill" \
  -vf "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128" \
  -gifflags +transdiff -y ff_alpha.gif
gifsicle -O3 im_photo.gif >gs_O3.gif 2>/dev/null
gifsicle --disposal previous im_disposal.gif >gs_prev.gif
gifsicle -O3 im_interlaced_bg.gif >gs_bg_O3.gif
gifsicle -O2 --lossy=30 ff_plain.gif >gs_lossy.gif
gifsicle --unoptimize ff_trans.gif >gs_unopt.gif 2>/dev/null
for x in 10 30 40; do
  $convert -size 48x32 xc:skyblue -fill red -draw "circle $x,16 $x,6" "p$x.png"
done
$cli -q -c 0,0 -o pc_plain.gif p10.png p30.png p40.png
$cli -q -O -o pc_opt.gif p10.png p30.png p40.png
$cli -q -O -c 0,0 -o pc_optclear.gif p10.png p30.png p40.png
# The disposal of the second frame (and, for 3 on the first, of the first) set by hand.
python3 - <<'PY'
source = open('im_disposal.gif', 'rb').read()
def patch(disposals, name):
    data, at, index = bytearray(source), 0, 0
    while (at := data.find(b'\x21\xf9\x04', at)) >= 0:
        if index in disposals:
            data[at + 3] = (data[at + 3] & ~(7 << 2)) | (disposals[index] << 2)
        index, at = index + 1, at + 1
    open(name, 'wb').write(data)
for value in (2, 3, 4, 5, 7):
    patch({1: value, 2: 1}, f'hand_mid{value}.gif')
patch({0: 3, 1: 1, 2: 2}, 'hand_first3.gif')
PY

for gif in *.gif; do
  name=${gif%.gif}
  out=$work/out/$name
  rm -rf "$out" && mkdir -p "$out"
  node "$browser" "$gif" "$out/chromium" >"$out/chromium.txt"
  "$frames" "$gif" "$out/ours" >"$out/ours.txt"
  compared=0 differing=0 notes=""
  for png in "$out"/chromium-*.png; do
    i=${png##*-}
    i=${i%.png}
    if [[ ! -f $out/ours-$i.pam ]]; then
      notes+=" frame $i missing"
      continue
    fi
    $convert "$png" -depth 8 "rgba:$out/c.rgba"
    $convert "$out/ours-$i.pam" -depth 8 "rgba:$out/o.rgba"
    compared=$((compared + 1))
    if ! cmp -s "$out/c.rgba" "$out/o.rgba"; then
      differing=$((differing + 1))
      notes+=" frame $i"
    fi
  done
  echo "$name: $(head -1 "$out/chromium.txt") / ours $(head -1 "$out/ours.txt"):" \
    "$compared frames compared, $differing differ$notes"
  paste -d' ' <(tail -n +2 "$out/chromium.txt" | awk '{print $2 / 10000}') \
    <(tail -n +2 "$out/ours.txt" | awk '{print $2}') |
    awk '$1 != $2 { d++ } END { if (d) print "  delays differ in " d " frames (Chromium, ours: " $0 ")" }'
done
