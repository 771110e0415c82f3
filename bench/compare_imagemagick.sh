#!/usr/bin/env bash
# Makes the same animated GIFs with pellimo-cli and with ImageMagick, side by side in one
# run, and prints for each: wall time and peak memory (medians of RUNS runs, both pinned to
# one core), file size, and PSNR (pooled) / mean SSIM (luma) of the decoded frames against the
# source frames, with the ratios.
#   bench/compare_imagemagick.sh [RUNS] [WORKLOAD]   RUNS default 5; WORKLOAD 1080, 480 or all
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
workload=${2:-all}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli gif_quality >/dev/null
cli=build-release/app/cli/pellimo-cli
quality=build-release/tools/gif_quality

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wallpaper files are larger than their names say; fit each photo to the workload's
# size once, as 24-bit BMP, so that both tools read the same frames cheaply.
walls=/usr/share/wallpapers
mapfile -t photos < <(ls "$walls"/*/contents/images/2560x1600.jpg | sort)
fit() {  # fit SIZE COUNT PREFIX
  local size=$1 count=$2 prefix=$3 i
  for ((i = 0; i < count; i++)); do
    local out="$work/$prefix-$(printf %02d "$i").bmp"
    convert "${photos[i % ${#photos[@]}]}" $( ((i >= ${#photos[@]})) && echo -flop ) \
      -resize "$size^" -gravity center -extent "$size" -type TrueColor "bmp3:$out"
    echo "$out"
  done
}
mapfile -t photos1080 < <(fit 1920x1080 8 hd)
mapfile -t vga < <(fit 640x480 24 vga)

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME OUT COMMAND...: prints "median_wall_s median_peak_kb"
measure() {
  local out=$1; shift
  local walls="" peaks=""
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c 0 "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    read -r wall peak <"$work/time"
    walls+="$wall"$'\n'
    peaks+="$peak"$'\n'
  done
  echo "$(printf '%s' "$walls" | median) $(printf '%s' "$peaks" | median)"
}

report() {
  local name=$1; shift
  local files=("$@")
  local ours="$work/pellimo.gif" theirs="$work/imagemagick.gif"
  read -r ourWall ourPeak < <(measure "$ours" "$cli" -q -o "$ours" -d 100 "${files[@]}")
  read -r imWall imPeak < <(MAGICK_THREAD_LIMIT=1 measure "$theirs" \
    convert -delay 100 -loop 0 "${files[@]}" -dither FloydSteinberg -colors 256 "$theirs")
  read -r ourPsnr ourSsim < <("$quality" "${files[@]}" "$ours")
  read -r imPsnr imSsim < <("$quality" "${files[@]}" "$theirs")
  local ourSize imSize
  ourSize=$(stat -c %s "$ours")
  imSize=$(stat -c %s "$theirs")
  echo "== $name (${#files[@]} frames, medians of $runs runs, one core)"
  printf '%-12s %9s %10s %11s %9s %7s\n' "" "wall s" "peak MB" "file bytes" "PSNR dB" "SSIM"
  printf '%-12s %9.3f %10.1f %11d %9.3f %7.4f\n' pellimo-cli "$ourWall" "$(echo "$ourPeak/1024" | bc -l)" "$ourSize" "$ourPsnr" "$ourSsim"
  printf '%-12s %9.3f %10.1f %11d %9.3f %7.4f\n' ImageMagick "$imWall" "$(echo "$imPeak/1024" | bc -l)" "$imSize" "$imPsnr" "$imSsim"
  printf 'speed-up %.2fx, memory %.2fx, size %.3f, PSNR %+.3f dB, SSIM %+.4f\n' \
    "$(echo "$imWall/$ourWall" | bc -l)" "$(echo "$ourPeak/$imPeak" | bc -l)" \
    "$(echo "$ourSize/$imSize" | bc -l)" "$(echo "$ourPsnr-$imPsnr" | bc -l)" \
    "$(echo "$ourSsim-$imSsim" | bc -l)"
  echo
}

[[ $workload == all || $workload == 1080 ]] && report "photos 1920 x 1080" "${photos1080[@]}"
[[ $workload == all || $workload == 480 ]] && report "photos 640 x 480" "${vga[@]}"
exit 0
