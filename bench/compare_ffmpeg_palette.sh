#!/usr/bin/env bash
# pellimo-cli against ffmpeg's GIF encoder on frames that already have 256 colours or fewer
# (palette PNGs), where neither reduces colours: both read the same files, pinned to one
# core, ffmpeg held to one thread. Prints the median processor time (user + system) and
# wall time of RUNS runs, the file sizes and the ratio.
#   bench/compare_ffmpeg_palette.sh [RUNS]   RUNS default 5
#     photos: 8 photos of 1920 x 1080 dithered to 256 colours by ImageMagick
#     screen: 30 screen-recording-like frames of 1920 x 1440, 256 colours, not dithered
#   PELLIMO_CLI=path runs that pellimo-cli instead of this tree's.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli >/dev/null
cli=${PELLIMO_CLI:-build-release/app/cli/pellimo-cli}
convert=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t walls < <(ls /usr/share/wallpapers/*/contents/images/2560x1600.jpg | sort)
mkdir -p "$work/photos" "$work/screen"
for ((i = 0; i < 8; i++)); do
  $convert "${walls[i % ${#walls[@]}]}" -resize '1920x1080^' -gravity center -extent 1920x1080 \
    -dither FloydSteinberg -colors 256 "PNG8:$work/photos/$i.png" 2>/dev/null
done
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
for ((i = 0; i < 30; i++)); do
  args=()
  for ((j = 0; j <= i / 2 && j < 20; j++)); do
    [[ -n $font ]] && args+=(-font "$font" -pointsize 30 -fill '#101010'
      -annotate "+110+$((220 + j * 44))" "line $j: the quick brown fox jumps over the lazy dog")
  done
  $convert -size 1920x1440 xc:'#3a6ea5' -fill '#f0f0f0' -draw 'rectangle 80,140 1800,1320' \
    -fill '#d0d8e8' -draw 'rectangle 80,140 1800,208' "${args[@]}" \
    -fill white -stroke black -draw "polygon $((300 + i * 40)),$((1200 - i * 27)) $((336 + i * 40)),$((1236 - i * 27)) $((300 + i * 40)),$((1254 - i * 27))" \
    -colors 256 +dither "PNG8:$work/screen/$i.png"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# measure OUT COMMAND...: "median_cpu_s median_wall_s"
measure() {
  local out=$1; shift
  local cpus="" walls="" r
  for ((r = 0; r < runs; r++)); do
    rm -f "$out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c 0 "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    read -r wall user system <"$work/time"
    cpus+="$(echo "$user+$system" | bc -l)"$'\n'
    walls+="$wall"$'\n'
  done
  echo "$(printf '%s' "$cpus" | median) $(printf '%s' "$walls" | median)"
}

for set in photos screen; do
  n=$(ls "$work/$set" | wc -l)
  files=()
  for ((i = 0; i < n; i++)); do files+=("$work/$set/$i.png"); done
  read -r ourCpu ourWall < <(measure "$work/ours.gif" "$cli" -q -d 10 -o "$work/ours.gif" "${files[@]}")
  read -r ffCpu ffWall < <(measure "$work/ffmpeg.gif" ffmpeg -hide_banner -nostdin -loglevel error \
    -threads 1 -framerate 10 -i "$work/$set/%d.png" -filter_threads 1 -y "$work/ffmpeg.gif")
  echo "== $set ($n palette PNG frames, medians of $runs runs, one core)"
  printf '%-12s %8s %8s %10s\n' "" "cpu s" "wall s" "bytes"
  printf '%-12s %8.3f %8.3f %10d\n' pellimo-cli "$ourCpu" "$ourWall" "$(stat -c %s "$work/ours.gif")"
  printf '%-12s %8.3f %8.3f %10d\n' ffmpeg "$ffCpu" "$ffWall" "$(stat -c %s "$work/ffmpeg.gif")"
  printf 'ffmpeg / pellimo-cli processor time: %.2f\n\n' "$(echo "$ffCpu / $ourCpu" | bc -l)"
done
