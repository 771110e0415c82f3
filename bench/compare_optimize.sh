#!/usr/bin/env bash
# pellimo-cli with and without -O against other GIF makers, on three animations in which
# little changes between frames (30 frames of 640 x 480 each, delay 10):
#   ball       a ball moving over a still photo, under a title bar
#   slideshow  five photos, each held for six frames, a fixed title and a growing progress bar
#   screen     a screen-recording-like set: flat window, lines typed one by one, a moving pointer
# For each maker: file size, mean SSIM against the source frames (ffmpeg's ssim filter decodes
# the GIF, resampled to 10 frames per second, so that makers that merge equal frames are judged
# frame for frame too) and the median wall time of RUNS runs, every maker pinned to one core.
# Then -O's decoded frames against the plain mode's, by ffmpeg and by ImageMagick: PSNR and
# the frame count.
#   bench/compare_optimize.sh [RUNS]   RUNS default 3
# gifski is optional: GIFSKI=/path/to/gifski, or the npm package in ~/.cache/pellimo-bench
# (npm install --prefix ~/.cache/pellimo-bench gifski); skipped when it cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli >/dev/null
cli=$PWD/build-release/app/cli/pellimo-cli
convert=/usr/bin/convert

gifski=${GIFSKI:-$HOME/.cache/pellimo-bench/node_modules/gifski/bin/debian/gifski}
if ! "$gifski" --version >/dev/null 2>&1; then
  echo "(gifski not found or not runnable: left out)" >&2
  gifski=""
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
text() {  # text X Y SIZE COLOUR WORDS: -annotate arguments, none without a font
  [[ -n $font ]] && printf '%s\n' -font "$font" -pointsize "$3" -fill "$4" -annotate "+$1+$2" "$5"
}

photos=()
for f in /usr/share/wallpapers/*/contents/images/2560x1600.jpg; do
  [[ -f $f ]] && photos+=("$f")
done
photo() {  # photo INDEX OUT: a photo fitted to SIZE, or a plasma picture without wallpapers
  local size=$2 out=$3
  if ((${#photos[@]} > 0)); then
    $convert "${photos[$1 % ${#photos[@]}]}" -resize "$size^" -gravity center -extent "$size" \
      -type TrueColor "$out"
  else
    $convert -size "$size" -seed "$1" plasma:fractal -blur 0x2 "$out"
  fi
}

make_ball() {
  local dir=$work/ball i
  mkdir -p "$dir"
  photo 0 640x432 "$dir/photo.png"
  mapfile -t title < <(text 16 34 26 white "Pellimo — summer trip")
  $convert -size 640x480 xc:'#203040' "$dir/photo.png" -geometry +0+48 -composite \
    "${title[@]}" "$dir/still.png"
  for ((i = 0; i < 30; i++)); do
    local x y
    x=$((40 + i * 18))
    y=$(awk -v i="$i" 'BEGIN { printf "%d", 260 + 110 * sin(i * 0.35) }')
    $convert "$dir/still.png" -fill 'radial-gradient:' \
      \( -size 64x64 radial-gradient:'#ffe070-#c03010' \( -size 64x64 xc:black -fill white \
      -draw 'circle 32,32 32,2' \) -alpha off -compose copyopacity -composite \) \
      -geometry "+$((x - 32))+$((y - 32))" -compose over -composite \
      -type TrueColor "$dir/$(printf %02d "$i").png"
  done
}

make_slideshow() {
  local dir=$work/slideshow i
  mkdir -p "$dir"
  mapfile -t title < <(text 16 34 26 white "Pellimo slides")
  for ((i = 0; i < 30; i++)); do
    local slide=$((i / 6))
    [[ -f $dir/slide$slide.png ]] || photo $((slide + 1)) 640x412 "$dir/slide$slide.png"
    $convert -size 640x480 xc:'#202020' "$dir/slide$slide.png" -geometry +0+48 -composite \
      "${title[@]}" -fill '#40a0ff' -draw "rectangle 0,462 $((640 * (i + 1) / 30)),479" \
      -type TrueColor "$dir/$(printf %02d "$i").png"
  done
}

make_screen() {
  local dir=$work/screen i j
  mkdir -p "$dir"
  mapfile -t heading < <(text 70 98 16 '#202020' "notes.txt — Editor")
  $convert -size 640x480 xc:'#3a6ea5' \
    -fill '#f0f0f0' -draw 'rectangle 40,70 600,440' \
    -fill '#d0d8e8' -draw 'rectangle 40,70 600,104' \
    -fill '#e04040' -draw 'circle 580,87 588,87' \
    -fill '#202830' -draw 'rectangle 0,456 640,480' \
    "${heading[@]}" "$dir/desktop.png"
  for ((i = 0; i < 30; i++)); do
    local args=()
    for ((j = 0; j <= i / 2 && j < 14; j++)); do
      local words="line $j: the quick brown fox jumps over the lazy dog"
      local len=$((j == i / 2 ? (i % 2 + 1) * ${#words} / 2 : ${#words}))
      mapfile -t -O "${#args[@]}" args < <(text 56 $((130 + j * 22)) 15 '#101010' "${words:0:len}")
    done
    local px=$((100 + i * 14)) py=$((400 - i * 9))
    $convert "$dir/desktop.png" "${args[@]}" -fill white -stroke black \
      -draw "polygon $px,$py $((px + 12)),$((py + 12)) $((px + 5)),$((py + 13)) $px,$((py + 18))" \
      -type TrueColor "$dir/$(printf %02d "$i").png"
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# seconds OUT COMMAND...: median wall time of RUNS runs on core 0
seconds() {
  local out=$1; shift
  local walls=""
  for ((r = 0; r < runs; r++)); do
    rm -f "$out"
    /usr/bin/time -f '%e' -o "$work/time" taskset -c 0 "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; return 1; }
    walls+="$(cat "$work/time")"$'\n'
  done
  printf '%s' "$walls" | median
}

# ssim GIF DIR: mean SSIM (ffmpeg, "All") of the GIF's frames against DIR/NN.png
ssim() {
  ffmpeg -hide_banner -nostdin -i "$1" -framerate 10 -i "$2/%02d.png" -lavfi \
    "[0:v]fps=10,format=rgb24,setpts=N/(10*TB)[a];[1:v]format=rgb24,setpts=N/(10*TB)[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}

# psnr A B: ffmpeg's PSNR (average) between the decoded frames of two GIFs
psnr() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi \
    "[0:v]format=rgba,setpts=N/(10*TB)[a];[1:v]format=rgba,setpts=N/(10*TB)[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}

row() {  # row NAME GIF WALL DIR
  printf '%-14s %10d %8.4f %8.2f\n' "$1" "$(stat -c %s "$2")" "$(ssim "$2" "$4")" "$3"
}

for set in ball slideshow screen; do
  "make_$set"
  dir=$work/$set
  mapfile -t frames < <(ls "$dir"/[0-9][0-9].png)
  echo "== $set (${#frames[@]} frames of 640 x 480, medians of $runs runs, one core)"
  printf '%-14s %10s %8s %8s\n' "" "bytes" "SSIM" "wall s"
  plain=$work/$set-plain.gif
  optimized=$work/$set-O.gif
  tPlain=$(seconds "$plain" "$cli" -q -d 10 -o "$plain" "${frames[@]}")
  row "pellimo" "$plain" "$tPlain" "$dir"
  tO=$(seconds "$optimized" "$cli" -q -O -d 10 -o "$optimized" "${frames[@]}")
  row "pellimo -O" "$optimized" "$tO" "$dir"
  if [[ -n $gifski ]]; then
    out=$work/$set-gifski.gif
    t=$(seconds "$out" "$gifski" --quiet --fps 10 -o "$out" "${frames[@]}")
    row "gifski" "$out" "$t" "$dir"
  fi
  out=$work/$set-ffmpeg.gif
  t=$(seconds "$out" ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -framerate 10 \
    -i "$dir/%02d.png" -filter_threads 1 \
    -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" -y "$out")
  row "ffmpeg" "$out" "$t" "$dir"
  out=$work/$set-im.gif
  t=$(MAGICK_THREAD_LIMIT=1 seconds "$out" $convert -delay 10 -loop 0 "${frames[@]}" \
    -layers Optimize "$out")
  row "ImageMagick" "$out" "$t" "$dir"
  printf 'size -O / plain %.3f, time -O / plain %.2f\n' \
    "$(echo "$(stat -c %s "$optimized") / $(stat -c %s "$plain")" | bc -l)" \
    "$(echo "$tO / $tPlain" | bc -l)"
  # The same picture at every frame: -O against the plain mode, decoded by two decoders.
  imPlain=$($convert "$plain" -coalesce "$work/p-%02d.png" && ls "$work"/p-*.png | wc -l)
  imO=$($convert "$optimized" -coalesce "$work/o-%02d.png" && ls "$work"/o-*.png | wc -l)
  worst=inf
  for ((i = 0; i < imPlain; i++)); do
    d=$($convert "$work/p-$(printf %02d "$i").png" "$work/o-$(printf %02d "$i").png" \
      -metric PSNR -compare -format '%[distortion]' info: 2>/dev/null || echo 0)
    if [[ $worst == inf ]] || { [[ $d != inf ]] && (($(echo "$d < $worst" | bc -l))); }; then
      [[ $d == inf ]] || worst=$d
    fi
  done
  rm -f "$work"/p-*.png "$work"/o-*.png
  printf 'decoded -O vs plain: ffmpeg PSNR %s dB; ImageMagick frames %d vs %d, worst frame PSNR %s dB\n\n' \
    "$(psnr "$plain" "$optimized")" "$imO" "$imPlain" "$worst"
done
