#!/usr/bin/env bash
# pellimo-cli with and without -O against other GIF makers, on three animations in which
# little changes between frames (30 frames of 640 x 480 each, delay 10):
#   ball       a ball moving over a still photo, under a title bar
#   slideshow  five photos, each held for six frames, a fixed title and a growing progress bar
#   screen     a screen-recording-like set: flat window, lines typed one by one, a moving pointer
#   photos     ten different photos, which change everywhere: -O must cost nothing
# For each maker: file size, mean SSIM against the source frames (ffmpeg's ssim filter decodes
# the GIF, resampled to 10 frames per second, so that makers that merge equal frames are judged
# frame for frame too) and the median wall time of RUNS runs, every maker pinned to one core.
# Then a check with cleared pixels (-c) that come and go: -O's frames against the plain
# mode's, decoded by ffmpeg, by ImageMagick and, where it can run, by Chromium's own GIF
# decoder (tools/browser_frames.js, through WebCodecs), with each frame's delay.
#   bench/compare_optimize.sh [RUNS]   RUNS default 3
# gifski is optional: GIFSKI=/path/to/gifski, or the npm package in ~/.cache/pellimo-bench
# (npm install --prefix ~/.cache/pellimo-bench gifski); skipped when it cannot run.
# The browser check needs Debian's chromium and playwright-core from npm
# (npm install --prefix ~/.cache/pellimo-bench playwright-core); skipped without them.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/moving_subject.sh
source bench/moving_subject.sh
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

export NODE_PATH=${NODE_PATH:-$HOME/.cache/pellimo-bench/node_modules}
browser=""
if command -v node >/dev/null && [[ -x /usr/bin/chromium ]] &&
  node -e 'require("playwright-core")' 2>/dev/null; then
  browser=chromium
else
  echo "(chromium or playwright-core not found: the browser check is left out)" >&2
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
# Every picture is written as PNG24: ffmpeg misjudges a sequence in which a grey photo's PNG
# changes the pixel format midway.
photo() {  # photo INDEX SIZE OUT: a photo fitted to SIZE, or a plasma picture without wallpapers
  local size=$2 out=$3
  if ((${#photos[@]} > 0)); then
    $convert "${photos[$1 % ${#photos[@]}]}" -resize "$size^" -gravity center -extent "$size" \
      "PNG24:$out"
  else
    $convert -size "$size" -seed "$1" plasma:fractal -blur 0x2 "$out"
  fi
}

make_ball() {
  make_moving_subject "$work/ball" "${photos[0]:-}"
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
      "PNG24:$dir/$(printf %02d "$i").png"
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
      "PNG24:$dir/$(printf %02d "$i").png"
  done
}

make_photos() {  # frames that change everywhere: -O must cost nothing here
  local dir=$work/photos i
  mkdir -p "$dir"
  for ((i = 0; i < 10; i++)); do photo $((i + 5)) 640x480 "$dir/$(printf %02d "$i").png"; done
}

# Clears for the check: cleared pixels that come and go where other frames show something.
clears() {
  local i
  case $1 in
    ball)  # the ball in every other frame, and a part of the photo in the first frame only
      echo -c 0:600,400
      for ((i = 1; i < 30; i += 2)); do
        echo -c "$i:$((40 + i * 18)),$(awk -v i="$i" 'BEGIN { printf "%d", 260 + 110 * sin(i * 0.35) }')"
      done ;;
    slideshow)  # the title bar during the second slide
      for ((i = 6; i < 12; i++)); do echo -c "$i:2,2"; done ;;
    screen)  # the desktop in every frame, the window in frame 10
      echo -c 5,5
      echo -c 10:320,300 ;;
    photos)
      echo -c 3:10,10 ;;
  esac
}

# decode DECODER GIF PREFIX: the frames as a player composes them, as PNG with alpha
decode() {
  if [[ $1 == ffmpeg ]]; then
    ffmpeg -hide_banner -nostdin -loglevel error -i "$2" -vsync 0 -pix_fmt rgba -start_number 0 "$3-%03d.png"
  elif [[ $1 == chromium ]]; then
    node tools/browser_frames.js "$2" "$3" >"$3.delays"
  else
    $convert "$2" -coalesce "$3-%03d.png"
  fi
}

# check SET FRAMES...: with the set's clears, -O against the plain mode in ffmpeg and in
# ImageMagick: frame counts, pixels whose transparency differs (must be 0), the worst frame's
# PSNR of the colours over black; and the two decoders against each other on the -O file.
check() {
  local set=$1; shift
  local args plain=$work/check-plain.gif optimized=$work/check-O.gif d
  mapfile -t args < <(clears "$set" | tr ' ' '\n')
  "$cli" -q -d 10 "${args[@]}" -o "$plain" "$@"
  "$cli" -q -O -d 10 "${args[@]}" -o "$optimized" "$@"
  compare_frames() {  # compare_frames PREFIX_A PREFIX_B: "frames alpha-differing worst-PSNR"
    local a b n=0 alpha=0 worst=inf
    for a in "$1"-*.png; do
      b=$2-${a##*-}
      [[ -f $b ]] || { echo "missing $b" >&2; return; }
      n=$((n + 1))
      alpha=$((alpha + $($convert "$a" "$b" -alpha extract -metric AE -compare \
        -format '%[distortion]' info: 2>/dev/null | cut -d. -f1)))
      d=$($convert "$a" "$b" -background black -alpha remove -metric PSNR -compare \
        -format '%[distortion]' info: 2>/dev/null)
      if [[ $d != inf ]] && { [[ $worst == inf ]] || (($(echo "$d < $worst" | bc -l))); }; then
        worst=$d
      fi
    done
    echo "$n $alpha $worst"
  }
  for d in ffmpeg imagemagick $browser; do
    decode $d "$plain" "$work/$d-plain"
    decode $d "$optimized" "$work/$d-O"
    read -r n alpha worst < <(compare_frames "$work/$d-plain" "$work/$d-O")
    printf 'check with clears, %-11s: -O vs plain %d/%d frames, %d pixels differ in transparency, worst frame PSNR %s dB\n' \
      "$d" "$n" "$(ls "$work/$d-plain"-*.png | wc -l)" "$alpha" "$worst"
  done
  for d in imagemagick $browser; do
    read -r n alpha worst < <(compare_frames "$work/ffmpeg-O" "$work/$d-O")
    printf 'check with clears, -O in ffmpeg vs in %-11s: %d frames, %d pixels differ in transparency, worst PSNR %s dB\n' \
      "$d" "$n" "$alpha" "$worst"
  done
  if [[ -n $browser ]]; then
    # Every frame's delay as Chromium reads it, the same in both files.
    if cmp -s "$work/chromium-plain.delays" "$work/chromium-O.delays"; then
      echo "check with clears, chromium: delays and loop count the same ($(head -1 "$work/chromium-O.delays"))"
    else
      echo "check with clears, chromium: DELAYS DIFFER"
      diff "$work/chromium-plain.delays" "$work/chromium-O.delays" | head -5
    fi
  fi
  rm -f "$work"/ffmpeg-*.png "$work"/imagemagick-*.png "$work"/chromium-*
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

row() {  # row NAME GIF WALL DIR
  printf '%-14s %10d %8.4f %8.2f\n' "$1" "$(stat -c %s "$2")" "$(ssim "$2" "$4")" "$3"
}

for set in ball slideshow screen photos; do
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
  check "$set" "${frames[@]}"
  echo
done
