#!/usr/bin/env bash
# Makes the same animated GIFs with pellimo-cli and with ImageMagick, side by side in one
# run, and prints for each: wall time, processor time (user + system) and peak memory
# (medians of RUNS runs, both pinned to one core, ImageMagick limited to one thread; on a
# machine shared with other work the processor time is the fairer figure), file size, and
# PSNR (pooled), mean SSIM (luma)
# and PSNR after a blur of sigma 1 of the decoded frames against the source frames, all from
# tools/gif_quality, with the ratios.
#   bench/compare_imagemagick.sh [RUNS] [WORKLOAD] [FORMAT]
#     RUNS default 5; WORKLOAD 1080 (8 photos), 480 (24), 4000 (4 of 4000 x 3000) or all;
#     FORMAT png (default) or bmp, the format both tools read the frames from.
#   PELLIMO_CLI=path runs that pellimo-cli instead of this tree's; PELLIMO_BEFORE=path adds a
#   row for an older pellimo-cli, measured in the same run, for a before/after table.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
workload=${2:-all}
format=${3:-png}

tools/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target pellimo-cli gif_quality >/dev/null
cli=${PELLIMO_CLI:-build-release/app/cli/pellimo-cli}
quality=build-release/tools/gif_quality

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wallpaper files are larger than their names say; fit each photo to the workload's
# size once, as 24-bit PNG or BMP, so that both tools read the same frames.
walls=/usr/share/wallpapers
mapfile -t photos < <(ls "$walls"/*/contents/images/2560x1600.jpg | sort)
fit() {  # fit SIZE COUNT PREFIX
  local size=$1 count=$2 prefix=$3 i
  for ((i = 0; i < count; i++)); do
    local out="$work/$prefix-$(printf %02d "$i").$format"
    local kind=bmp3
    [[ $format == png ]] && kind=png24
    /usr/bin/convert "${photos[i % ${#photos[@]}]}" $( ((i >= ${#photos[@]})) && echo -flop ) \
      -resize "$size^" -gravity center -extent "$size" -type TrueColor "$kind:$out"
    echo "$out"
  done
}
want() { [[ $workload == all || $workload == "$1" ]]; }
want 1080 && mapfile -t photos1080 < <(fit 1920x1080 8 hd)
want 480 && mapfile -t vga < <(fit 640x480 24 vga)
# Upscaled from the 2560 x 1600 files: smoother than a camera's own 12 megapixels.
want 4000 && mapfile -t large < <(fit 4000x3000 4 large)

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure OUT COMMAND...: prints "median_wall_s median_peak_kb median_cpu_s"
measure() {
  local out=$1; shift
  local walls="" peaks="" cpus=""
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" taskset -c 0 "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    read -r wall peak user system <"$work/time"
    walls+="$wall"$'\n'
    peaks+="$peak"$'\n'
    cpus+="$(echo "$user+$system" | bc -l)"$'\n'
  done
  echo "$(printf '%s' "$walls" | median) $(printf '%s' "$peaks" | median)" \
    "$(printf '%s' "$cpus" | median)"
}

report() {
  local name=$1; shift
  local files=("$@")
  local ours="$work/pellimo.gif" theirs="$work/imagemagick.gif"
  read -r ourWall ourPeak ourCpu < <(measure "$ours" "$cli" -q -o "$ours" -d 100 "${files[@]}")
  read -r imWall imPeak imCpu < <(measure "$theirs" env MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 \
    /usr/bin/convert -delay 100 -loop 0 "${files[@]}" -dither FloydSteinberg -colors 256 "$theirs")
  read -r ourPsnr ourSsim ourBlur < <("$quality" "${files[@]}" "$ours")
  read -r imPsnr imSsim imBlur < <("$quality" "${files[@]}" "$theirs")
  if [[ -n ${PELLIMO_BEFORE:-} ]]; then
    local before="$work/before.gif"
    read -r beWall bePeak beCpu < <(measure "$before" "$PELLIMO_BEFORE" -q -o "$before" -d 100 "${files[@]}")
    read -r bePsnr beSsim beBlur < <("$quality" "${files[@]}" "$before")
  fi
  local ourSize imSize
  ourSize=$(stat -c %s "$ours")
  imSize=$(stat -c %s "$theirs")
  echo "== $name (${#files[@]} frames read as $format, medians of $runs runs, one core)"
  printf '%-12s %9s %8s %10s %11s %9s %7s %9s\n' "" "wall s" "cpu s" "peak MB" "file bytes" "PSNR dB" "SSIM" "blur dB"
  printf '%-12s %9.3f %8.3f %10.1f %11d %9.3f %7.4f %9.3f\n' pellimo-cli "$ourWall" "$ourCpu" "$(echo "$ourPeak/1024" | bc -l)" "$ourSize" "$ourPsnr" "$ourSsim" "$ourBlur"
  [[ -n ${PELLIMO_BEFORE:-} ]] &&
    printf '%-12s %9.3f %8.3f %10.1f %11d %9.3f %7.4f %9.3f\n' before "$beWall" "$beCpu" "$(echo "$bePeak/1024" | bc -l)" "$(stat -c %s "$before")" "$bePsnr" "$beSsim" "$beBlur"
  printf '%-12s %9.3f %8.3f %10.1f %11d %9.3f %7.4f %9.3f\n' ImageMagick "$imWall" "$imCpu" "$(echo "$imPeak/1024" | bc -l)" "$imSize" "$imPsnr" "$imSsim" "$imBlur"
  printf 'speed-up %.2fx (processor time %.2fx), memory %.2fx, size %.3f, PSNR %+.3f dB, SSIM %+.4f, blurred PSNR %+.3f dB\n' \
    "$(echo "$imWall/$ourWall" | bc -l)" "$(echo "$imCpu/$ourCpu" | bc -l)" \
    "$(echo "$ourPeak/$imPeak" | bc -l)" \
    "$(echo "$ourSize/$imSize" | bc -l)" "$(echo "$ourPsnr-$imPsnr" | bc -l)" \
    "$(echo "$ourSsim-$imSsim" | bc -l)" "$(echo "$ourBlur-$imBlur" | bc -l)"
  [[ -n ${PELLIMO_BEFORE:-} ]] &&
    printf 'before: speed-up %.2fx (processor time %.2fx)\n' "$(echo "$imWall/$beWall" | bc -l)" \
      "$(echo "$imCpu/$beCpu" | bc -l)"
  echo
}

want 1080 && report "photos 1920 x 1080" "${photos1080[@]}"
want 480 && report "photos 640 x 480" "${vga[@]}"
want 4000 && report "photos 4000 x 3000" "${large[@]}"
exit 0
